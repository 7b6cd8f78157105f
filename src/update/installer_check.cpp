#include "update/installer_check.h"

#include "base/ascii.h"
#include "shell/launch_log.h"
#include "base/text.h"
#include "update/update_reasons.h"

namespace kalvo_lib::update {
namespace {

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }
bool is_ascii_letter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

}  // namespace

bool is_absolute_windows_path(std::wstring_view p) noexcept {
  // C:\...
  if (p.size() >= 3 && is_ascii_letter(p[0]) && p[1] == L':' && is_separator(p[2])) return true;
  if (p.size() < 2 || !is_separator(p[0]) || !is_separator(p[1])) return false;
  // End of the non-empty name that starts at i, or npos when there is none.
  const auto name_end = [p](std::size_t i) -> std::size_t {
    std::size_t j = i;
    while (j < p.size() && !is_separator(p[j])) ++j;
    return j > i ? j : std::wstring_view::npos;
  };
  // End of the server and share names that start at i (a UNC prefix names both), or npos.
  const auto share_end = [p, name_end](std::size_t i) -> std::size_t {
    const std::size_t server = name_end(i);
    if (server == std::wstring_view::npos || server == p.size()) return std::wstring_view::npos;
    return name_end(server + 1);
  };
  std::size_t end;
  if (p.size() >= 4 && (p[2] == L'?' || p[2] == L'.') && is_separator(p[3])) {
    end = name_end(4);  // \\?\C:\..., \\.\device\...: the prefix names one thing
    // ...except \\?\UNC\server\share\..., whose prefix goes on to a server and a share.
    if (end != std::wstring_view::npos && end < p.size() &&
        kbase::ascii::iequals(p.substr(4, end - 4), L"UNC"))
      end = share_end(end + 1);
  } else {
    end = share_end(2);  // \\server\share\...
  }
  // The root separator must follow the prefix.
  return end != std::wstring_view::npos && end < p.size();
}

bool is_installer_name(std::string_view name) noexcept {
  if (name.size() < 15) return false;  // prefix and suffix never overlap
  const std::string upper = kbase::ascii::upper(name);
  const std::string_view u = upper;
  return (u.starts_with("KALVO-") || u.starts_with("KALVO_")) && u.ends_with("SETUP.EXE");
}

std::optional<std::string_view> installer_name_refusal(std::wstring_view name) {
  const auto utf8 = kbase::utf8_strict(name);
  if (!utf8) return REASON_NAME_UNREADABLE;
  if (!is_installer_name(*utf8)) return REASON_FOREIGN_NAME;
  return std::nullopt;
}

bool is_not_a_file(DWORD attributes, DWORD reparse_tag) noexcept {
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return true;
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(reparse_tag);
}

std::vector<std::wstring_view> path_components(std::wstring_view path) {
  std::vector<std::wstring_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || is_separator(path[i])) {
      if (i > start) parts.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

bool is_direct_child(std::wstring_view folder, std::wstring_view child) {
  const auto parent = path_components(folder);
  const auto parts = path_components(child);
  if (parts.size() != parent.size() + 1) return false;
  for (std::size_t i = 0; i < parent.size(); ++i) {
    if (parts[i] != parent[i]) return false;  // exact: both sides come from the file system
  }
  return true;
}

std::vector<std::uint8_t> new_hash_buffer() {
  return std::vector<std::uint8_t>(HASH_CHUNK_BYTES, 0);
}

std::string digest_hex(std::span<const std::uint8_t> digest) { return shell::hex_lower(digest); }

}  // namespace kalvo_lib::update

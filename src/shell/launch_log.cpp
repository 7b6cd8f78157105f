#include "shell/launch_log.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <mutex>
#include <system_error>

#include "base/text.h"
#include "base/win_handle.h"

namespace kalvo_lib::shell {

void append_backend_log(const std::filesystem::path& log_folder, std::string_view message) {
  std::error_code ignored;
  std::filesystem::create_directories(log_folder, ignored);  // a failure still lets the open try

  const std::filesystem::path file = log_folder / LAUNCH_LOG_FILE_NAME;
  // FILE_APPEND_DATA alone: every write lands at the end of the file as it is then. Wine
  // does not make such appends atomic (two handles can write at one offset and a line is
  // lost), so the program's own threads also take turns; the file is never held between lines.
  static std::mutex one_writer;
  const std::lock_guard<std::mutex> turn(one_writer);
  kbase::UniqueHandle h(::CreateFileW(file.c_str(), FILE_APPEND_DATA,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) return;
  std::string line;
  line.reserve(message.size() + 1);
  line.append(message);
  line.push_back('\n');
  DWORD written = 0;
  (void)::WriteFile(h.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

namespace {

std::optional<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
  kbase::UniqueCoTaskMem<wchar_t> raw;
  if (FAILED(::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, raw.put()))) return std::nullopt;
  return strip_verbatim_prefix(std::filesystem::path(raw.get()));
}

}  // namespace

std::optional<UserFolders> user_folders() {
  auto profile = known_folder(FOLDERID_Profile);
  if (!profile) return std::nullopt;
  auto roaming = known_folder(FOLDERID_RoamingAppData);
  if (!roaming) return std::nullopt;
  auto local = known_folder(FOLDERID_LocalAppData);
  if (!local) return std::nullopt;
  return UserFolders{std::move(*profile), std::move(*roaming), std::move(*local)};
}

std::filesystem::path strip_verbatim_prefix(std::filesystem::path path) {
  const std::wstring lossy = kbase::utf16_lossy(kbase::utf8_lossy(path.native()));
  constexpr std::wstring_view prefix = L"\\\\?\\";
  std::wstring_view text = lossy;
  if (text.starts_with(prefix) && !text.substr(prefix.size()).starts_with(L"UNC")) {
    return std::filesystem::path(std::wstring(text.substr(prefix.size())));
  }
  return path;
}

void hex_lower(std::span<const std::uint8_t> bytes, std::string& out) {
  static constexpr char digits[] = "0123456789abcdef";
  out.reserve(out.size() + bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0x0F]);
  }
}

std::string hex_lower(std::span<const std::uint8_t> bytes) {
  std::string out;
  hex_lower(bytes, out);
  return out;
}

}  // namespace kalvo_lib::shell

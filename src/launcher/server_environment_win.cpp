// The file-system probes of the environment rules.
#include <windows.h>

#include <filesystem>
#include <system_error>

#include "launcher/server_environment.h"
#include "base/text.h"
#include "base/win_handle.h"

namespace kalvo_lib::launcher {
namespace {

// Attributes of what the path names, links followed; absent when it cannot be read.
std::optional<DWORD> final_attributes(const std::string& path) {
  auto wide = kbase::utf16_strict(path);
  if (!wide) return std::nullopt;
  const DWORD own = ::GetFileAttributesW(wide->c_str());
  if (own == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  // Only a link's own attributes differ from its target's: open it to follow it. Opening
  // every path would cost far more than reading attributes (each PATH entry is tested).
  if ((own & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return own;
  // No access right asked for: reading metadata needs none, and a folder needs
  // FILE_FLAG_BACKUP_SEMANTICS to be opened at all.
  kbase::UniqueHandle h(::CreateFileW(wide->c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h.get(), &info)) return std::nullopt;
  return info.dwFileAttributes;
}

}  // namespace

bool is_existing_folder(const std::string& path) {
  auto attributes = final_attributes(path);
  return attributes && (*attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool path_exists(const std::string& path) { return final_attributes(path).has_value(); }

void create_folder_ignoring_errors(const std::string& path) {
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(kbase::utf16_lossy(path)), ignored);
}

}  // namespace kalvo_lib::launcher

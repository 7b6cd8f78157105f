// Win32 side of the hand-off checks: the marker file, the clock, the Windows folder, and
// the adapter that takes the inputs from the running application.
#include <windows.h>

#include "framework/app_handle.h"
#include "base/text.h"
#include "base/windows_folder.h"
#include "update/update_reasons.h"
#include "update/prepare_update.h"

namespace kalvo_lib::update {
kbase::Result<std::string> read_marker_file(const std::filesystem::path& path) {
  // Metadata first, links followed; folders open too, so that a folder in the marker's
  // place is refused as unreadable rather than as missing.
  std::uint64_t size = 0;
  {
    kbase::UniqueHandle meta(::CreateFileW(
        path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    FILE_STANDARD_INFO info{};
    if (!meta ||
        !::GetFileInformationByHandleEx(meta.get(), FileStandardInfo, &info, sizeof info)) {
      return refuse(REASON_NO_MARKER);
    }
    size = static_cast<std::uint64_t>(info.EndOfFile.QuadPart);
  }
  if (size > MARKER_MAX_BYTES) return refuse(REASON_MARKER_TOO_BIG);  // refused unread

  kbase::UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) return refuse(REASON_MARKER_UNREADABLE);
  // One byte more than the limit is asked for, so a file that grew after the size test
  // is still refused instead of being cut.
  std::string text(MARKER_MAX_BYTES + 1, '\0');
  std::size_t filled = 0;
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file.get(), text.data() + filled, static_cast<DWORD>(text.size() - filled),
                    &got, nullptr)) {
      return refuse(REASON_MARKER_UNREADABLE);
    }
    if (got == 0) break;
    filled += got;
    if (filled == text.size()) return refuse(REASON_MARKER_TOO_BIG);
  }
  text.resize(filled);
  if (!kbase::utf16_strict(text)) return refuse(REASON_MARKER_UNREADABLE);
  return text;
}

std::optional<std::uint64_t> system_clock_seconds() {
  FILETIME ft{};
  ::GetSystemTimeAsFileTime(&ft);
  const std::uint64_t ticks =
      (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  constexpr std::uint64_t EPOCH_TICKS = 116444736000000000ULL;  // 1970-01-01 in 100 ns since 1601
  if (ticks < EPOCH_TICKS) return std::nullopt;
  return (ticks - EPOCH_TICKS) / 10000000ULL;
}

kbase::Result<UpdatePlan> prepare_update(const kfw::AppHandle& app) {
  UpdateInputs inputs;
  inputs.folders = shell::user_folders();  // resolved afresh for every hand-off
  inputs.program_version = app.package().version.to_string();
  inputs.windows_folder = kbase::windows_dir();
  inputs.processes = &app.state<launcher::BridgeProcesses>();
  return prepare_update(inputs);
}

}  // namespace kalvo_lib::update

#pragma once
// Helpers of the launcher tests: the current account's SID, Unix commands on the files
// of the test prefix, child processes with a chosen error output.

#include <windows.h>

#include <filesystem>
#include <string>

#include "launcher/access_audit.h"
#include "base/win_handle.h"

namespace launcher_test {

// The SID text of the account that runs the test.
inline std::string current_user_sid() {
  kbase::UniqueHandle token;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put())) return {};
  alignas(8) unsigned char buf[256] = {};
  DWORD size = 0;
  if (!::GetTokenInformation(token.get(), TokenUser, buf, sizeof buf, &size)) return {};
  return kalvo_lib::launcher::sid_to_string(reinterpret_cast<TOKEN_USER*>(buf)->User.Sid)
      .value_or("");
}

// The Unix path of a Windows path (Wine's own kernel32 export).
inline std::string unix_path(const std::filesystem::path& path) {
  using Fn = char*(__cdecl*)(const wchar_t*);
  auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (fn == nullptr) return {};
  char* raw = fn(path.c_str());
  if (raw == nullptr) return {};
  std::string out(raw);
  ::HeapFree(::GetProcessHeap(), 0, raw);
  return out;
}

// Runs a Unix shell command on the files of the prefix (Wine starts ELF programs as Unix
// processes, but their handle does not tell when they end: the command touches a marker
// file when done, and this waits for it). False when it did not finish within 10 s.
inline bool run_unix_shell(const std::string& script, const std::filesystem::path& marker_folder) {
  const std::filesystem::path marker = marker_folder / L"unix-done.marker";
  std::error_code ec;
  std::filesystem::remove(marker, ec);
  const std::string full = script + " && : > '" + unix_path(marker_folder) + "/unix-done.marker'";
  std::wstring cmd = L"\"Z:\\bin\\sh\" -c \"" + std::wstring(full.begin(), full.end()) + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi))
    return false;
  kbase::UniqueHandle process(pi.hProcess), thread(pi.hThread);
  for (int i = 0; i < 1000; ++i) {
    if (std::filesystem::exists(marker, ec)) {
      std::filesystem::remove(marker, ec);
      return true;
    }
    ::Sleep(10);
  }
  return false;
}

}  // namespace launcher_test

#pragma once
// Helpers of the update tests: digests computed apart from the code under test, Unix
// symbolic links, and marker texts.

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/sha256.h"
#include "shell/launch_log.h"

namespace kalvo_update_test {

// SHA-256 of the bytes as 64 lower-case hex digits, straight from CNG.
inline std::string sha256_hex(const std::string& bytes) {
  return kalvo_lib::shell::hex_lower(kbase::sha256(bytes).value());
}

// The Unix path that Wine maps the Windows path to.
inline std::optional<std::string> unix_path(const std::filesystem::path& windows_path) {
  using Fn = char*(CDECL*)(LPCWSTR);
  auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
  if (!fn) return std::nullopt;
  char* raw = fn(windows_path.c_str());
  if (!raw) return std::nullopt;
  std::string out(raw);
  ::HeapFree(::GetProcessHeap(), 0, raw);
  return out;
}

// Makes `link` a Unix symbolic link to `target`. Wine creates no links of its own
// (CreateSymbolicLinkW does nothing), but the test runs in a Linux process, so the
// Linux system call does it.
inline bool make_unix_symlink(const std::filesystem::path& target,
                              const std::filesystem::path& link) {
  auto t = unix_path(target);
  auto l = unix_path(link);
  if (!t || !l) return false;
  long ret = -1;
  const char* tp = t->c_str();
  const char* lp = l->c_str();
  asm volatile("syscall"
               : "=a"(ret)
               : "a"(88L /* symlink */), "D"(tp), "S"(lp)
               : "rcx", "r11", "memory");
  return ret == 0;
}

// Removes a Unix symbolic link itself (Wine's DeleteFileW follows it), through the
// Linux system call like make_unix_symlink.
inline bool remove_unix_symlink(const std::filesystem::path& link) {
  auto l = unix_path(link);
  if (!l) return false;
  long ret = -1;
  const char* lp = l->c_str();
  asm volatile("syscall" : "=a"(ret) : "a"(87L /* unlink */), "D"(lp) : "rcx", "r11", "memory");
  return ret == 0;
}

// A Unix symbolic link for the lifetime of the value.
class UnixSymlink {
 public:
  UnixSymlink(const std::filesystem::path& target, const std::filesystem::path& link)
      : link_(link), made_(make_unix_symlink(target, link)) {}
  ~UnixSymlink() {
    if (made_) remove_unix_symlink(link_);
  }
  UnixSymlink(const UnixSymlink&) = delete;
  UnixSymlink& operator=(const UnixSymlink&) = delete;
  [[nodiscard]] bool made() const { return made_; }

 private:
  std::filesystem::path link_;
  bool made_;
};

// A JSON string literal of the text (backslashes and quotes escaped).
inline std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

inline std::string json_string(const std::filesystem::path& path) {
  std::string utf8;
  for (char8_t c : path.u8string()) utf8 += static_cast<char>(c);
  return json_string(utf8);
}

// "YYYY-MM-DDTHH:MM:SSZ" of the seconds since the epoch.
inline std::string timestamp(std::uint64_t seconds) {
  const std::uint64_t ticks = seconds * 10000000ULL + 116444736000000000ULL;
  FILETIME ft{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME st{};
  ::FileTimeToSystemTime(&ft, &st);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02uT%02u:%02u:%02uZ", st.wYear, st.wMonth, st.wDay,
                st.wHour, st.wMinute, st.wSecond);
  return buf;
}

struct MarkerFields {
  std::string posee;
  std::string chemin;  // JSON text
  std::string sha256;
  std::string octets;  // JSON text
  std::string version = "0.5.0";
};

inline std::string marker_text(const MarkerFields& f) {
  return "{\"posee\":" + json_string(f.posee) + ",\"chemin\":" + f.chemin +
         ",\"sha256\":" + json_string(f.sha256) + ",\"octets\":" + f.octets +
         ",\"version\":" + json_string(f.version) + "}";
}

}  // namespace kalvo_update_test

namespace kalvo_update_test {

// Sets a variable of this process's environment for its lifetime, then removes it.
class ScopedEnv {
 public:
  ScopedEnv(const wchar_t* name, const std::wstring& value) : name_(name) {
    ::SetEnvironmentVariableW(name, value.c_str());
  }
  ~ScopedEnv() { ::SetEnvironmentVariableW(name_, nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const wchar_t* name_;
};

}  // namespace kalvo_update_test

#pragma once
// Standard handles and synchronous byte I/O on them.

#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kalvo_lib::dpapi {

// Owner of one kernel handle; an empty owner holds nothing.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE h) : h_(h) {}
  ~UniqueHandle() { reset(); }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  void reset(HANDLE h = nullptr);

 private:
  HANDLE h_ = nullptr;
};

// The process's standard handle `which`, or null when there is none.
[[nodiscard]] HANDLE std_handle(DWORD which);

// Duplicates the standard handle `which` into `out` (same access, not inheritable), so
// that closing it never closes the process's own. With no standard handle `out` stays
// empty and the call succeeds; false when the duplication fails.
[[nodiscard]] bool duplicate_std_handle(DWORD which, UniqueHandle& out);

// One synchronous read of at most `room` bytes into `buffer`; `got` = 0 at end of input
// (end of file, or a pipe whose writer has gone). False on any other error, and always
// without a handle.
[[nodiscard]] bool read_some(HANDLE h, unsigned char* buffer, DWORD room, DWORD& got);

// Writes all `size` bytes, continuing short writes. False on an error, a write of zero
// bytes, or no handle; what was written before stays written.
[[nodiscard]] bool write_all(HANDLE h, const unsigned char* data, std::size_t size);

// One message on standard error: through WriteConsoleW when standard error is a console
// whose output code page is not UTF-8, else as the UTF-8 bytes. Dropped when it cannot
// be written.
void write_message(std::string_view utf8);

// The arguments of the process's command line, program name first.
[[nodiscard]] std::vector<std::wstring> command_line_arguments();

}  // namespace kalvo_lib::dpapi

#include "io_win.h"

#include <winternl.h>

#include "command_line.h"

// Not declared by the user-mode headers; both are plain ntdll exports.
extern "C" {
NTSTATUS NTAPI NtReadFile(HANDLE file, HANDLE event, PIO_APC_ROUTINE apc, PVOID apc_context,
                          PIO_STATUS_BLOCK io_status, PVOID buffer, ULONG length,
                          PLARGE_INTEGER byte_offset, PULONG key);
NTSTATUS NTAPI NtWriteFile(HANDLE file, HANDLE event, PIO_APC_ROUTINE apc, PVOID apc_context,
                           PIO_STATUS_BLOCK io_status, PVOID buffer, ULONG length,
                           PLARGE_INTEGER byte_offset, PULONG key);
}

namespace kalvo_lib::dpapi {
namespace {

constexpr NTSTATUS pending_status = static_cast<NTSTATUS>(STATUS_PENDING);

// The caller may hand us a handle opened for overlapped I/O (pipes of an asynchronous
// parent often are). Then the system answers "pending"; wait on the handle itself and
// take the operation's final status, so every read and write stays synchronous.
NTSTATUS finish(HANDLE h, NTSTATUS status, IO_STATUS_BLOCK& io) {
  if (status != pending_status) return status;
  if (::WaitForSingleObject(h, INFINITE) != WAIT_OBJECT_0) {
    // Cannot happen on a handle we own; never leave the operation writing into `io`.
    ::CancelIoEx(h, nullptr);
    ::WaitForSingleObject(h, INFINITE);
  }
  return io.Status;
}

bool no_handle(HANDLE h) { return h == nullptr || h == INVALID_HANDLE_VALUE; }

}  // namespace

void UniqueHandle::reset(HANDLE h) {
  if (h_ != nullptr) ::CloseHandle(h_);
  h_ = h;
}

HANDLE std_handle(DWORD which) {
  HANDLE h = ::GetStdHandle(which);
  // A parent that passed no handle leaves INVALID_HANDLE_VALUE (Windows) or null (Wine,
  // or no console at all): both mean there is none.
  return no_handle(h) ? nullptr : h;
}

bool duplicate_std_handle(DWORD which, UniqueHandle& out) {
  out.reset();
  HANDLE source = std_handle(which);
  if (source == nullptr) return true;
  HANDLE self = ::GetCurrentProcess();
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(self, source, self, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    return false;
  }
  out.reset(copy);
  return true;
}

bool read_some(HANDLE h, unsigned char* buffer, DWORD room, DWORD& got) {
  got = 0;
  if (no_handle(h)) return false;
  IO_STATUS_BLOCK io{};
  NTSTATUS status =
      finish(h, NtReadFile(h, nullptr, nullptr, nullptr, &io, buffer, room, nullptr, nullptr), io);
  if (NT_SUCCESS(status)) {
    got = static_cast<DWORD>(io.Information);
    return true;
  }
  switch (::RtlNtStatusToDosError(status)) {
    case ERROR_HANDLE_EOF:
    case ERROR_BROKEN_PIPE:  // 109: the writer closed its end
    case ERROR_NO_DATA:      // 232: the pipe is being closed
      return true;
    default:
      return false;
  }
}

bool write_all(HANDLE h, const unsigned char* data, std::size_t size) {
  if (no_handle(h)) return false;
  std::size_t done = 0;
  while (done < size) {
    const std::size_t left = size - done;
    const ULONG ask = left > 0x40000000u ? 0x40000000u : static_cast<ULONG>(left);
    IO_STATUS_BLOCK io{};
    NTSTATUS status =
        finish(h,
               NtWriteFile(h, nullptr, nullptr, nullptr, &io,
                           const_cast<unsigned char*>(data + done), ask, nullptr, nullptr),
               io);
    if (!NT_SUCCESS(status) || io.Information == 0) return false;
    done += io.Information;
  }
  return true;
}

void write_message(std::string_view utf8) {
  HANDLE h = std_handle(STD_ERROR_HANDLE);
  if (h == nullptr) return;
  DWORD mode = 0;
  if (::GetConsoleMode(h, &mode) && ::GetConsoleOutputCP() != CP_UTF8) {
    // The console would read UTF-8 bytes in its own code page: hand it UTF-16 instead.
    const int n =
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (n <= 0) return;
    std::wstring wide(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    DWORD done = 0;
    while (done < static_cast<DWORD>(n)) {
      DWORD wrote = 0;
      if (!::WriteConsoleW(h, wide.data() + done, static_cast<DWORD>(n) - done, &wrote, nullptr) ||
          wrote == 0) {
        return;
      }
      done += wrote;
    }
    return;
  }
  (void)write_all(h, reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size());
}

std::vector<std::wstring> command_line_arguments() {
  const wchar_t* raw = ::GetCommandLineW();
  std::wstring_view line = raw != nullptr ? std::wstring_view(raw) : std::wstring_view();
  if (!line.empty()) return split_command_line(line);
  // An empty command line still names the program: its own path, and no mode word.
  std::wstring path(MAX_PATH, L'\0');
  while (true) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) {
      path.clear();
      break;
    }
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  return {path};
}

}  // namespace kalvo_lib::dpapi

#include "filter.h"

#include <windows.h>

#include <wincrypt.h>  // after windows.h, whose types it needs

#include <optional>

#include "io_win.h"
#include "messages.h"
#include "mode.h"
#include "wipe.h"

namespace kalvo_lib::dpapi {
namespace {

// One more byte than the largest input: holding it is how an oversized input shows.
constexpr std::size_t INPUT_BUFFER_BYTES = MAX_INPUT_BYTES + 1;

struct CallOutcome {
  bool succeeded = false;
  DWORD error = 0;           // GetLastError right after a failed call
  bool copy_failed = false;  // the result copy could not be obtained
};

// Seals or opens `count` bytes of `input` in the current user's scope, never with a
// prompt. A non-empty result lands in `result`; the system's own block is wiped and
// freed before this returns.
CallOutcome call_service(DpapiMode mode, unsigned char* input, std::size_t count,
                         SecretBuffer& result) {
  DATA_BLOB in{static_cast<DWORD>(count), input};  // the buffer's address even for 0 bytes
  DATA_BLOB out{0, nullptr};
  BOOL ok = FALSE;
  if (mode == DpapiMode::Protect) {
    ok = ::CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out);
  } else {
    ok = ::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                              &out);
  }
  CallOutcome outcome;
  if (!ok) {
    outcome.error = ::GetLastError();  // before any other system call
    return outcome;
  }
  outcome.succeeded = true;
  if (out.pbData == nullptr) return outcome;
  if (out.cbData != 0) {
    if (result.allocate(out.cbData)) {
      CopyMemory(result.data(), out.pbData, out.cbData);
    } else {
      outcome.copy_failed = true;
    }
    wipe_bytes(out.pbData, out.cbData);
  }
  ::LocalFree(out.pbData);
  return outcome;
}

const char* call_name(DpapiMode mode) {
  return mode == DpapiMode::Protect ? "CryptProtectData" : "CryptUnprotectData";
}

}  // namespace

DpapiExitCode dpapi_filter_main() {
  // Mode word; a usage error touches neither standard input nor standard output.
  const std::optional<DpapiMode> mode = decide_mode(command_line_arguments());
  if (!mode) {
    write_message(USAGE_MESSAGE);
    return DpapiExitCode::Usage;
  }

  // Our own duplicate of standard input (none when the process has no handle).
  UniqueHandle input;
  if (!duplicate_std_handle(STD_INPUT_HANDLE, input)) {
    write_message(READ_FAILURE_MESSAGE);
    return DpapiExitCode::IoFailure;
  }

  // The one input buffer, made before the first read and never grown.
  SecretBuffer buffer;
  if (!buffer.allocate(INPUT_BUFFER_BYTES)) {
    input.reset();
    write_message(OUT_OF_MEMORY_MESSAGE);
    return DpapiExitCode::IoFailure;
  }

  // Read until end of input or until the buffer is full; a full buffer ends reading at
  // once, so an oversized input is never read past one byte over the limit.
  std::size_t count = 0;
  while (count < buffer.size()) {
    DWORD got = 0;
    if (!read_some(input.get(), buffer.data() + count, static_cast<DWORD>(buffer.size() - count),
                   got)) {
      input.reset();
      buffer.wipe(count);
      buffer.release();
      write_message(READ_FAILURE_MESSAGE);
      return DpapiExitCode::IoFailure;
    }
    if (got == 0) break;
    count += got;
  }

  // Done with standard input, whatever was read.
  input.reset();

  // Too much input.
  if (count > MAX_INPUT_BYTES) {
    buffer.wipe(buffer.size());
    buffer.release();
    write_message(TOO_LARGE_MESSAGE);
    return DpapiExitCode::IoFailure;
  }

  // The data-protection call.
  SecretBuffer result;
  const CallOutcome outcome = call_service(*mode, buffer.data(), count, result);

  // The input is wiped whatever the outcome.
  buffer.wipe(count);

  // A failed call.
  if (!outcome.succeeded) {
    write_message(failure_line(call_name(*mode), outcome.error));
    buffer.release();
    return DpapiExitCode::CallFailed;
  }
  if (outcome.copy_failed) {
    buffer.release();
    write_message(OUT_OF_MEMORY_MESSAGE);
    return DpapiExitCode::IoFailure;
  }

  // Our own duplicate of standard output.
  UniqueHandle output;
  if (!duplicate_std_handle(STD_OUTPUT_HANDLE, output)) {
    result.wipe(result.size());
    write_message(WRITE_FAILURE_MESSAGE);
    result.release();
    buffer.release();
    return DpapiExitCode::IoFailure;
  }

  // The result, whole; an empty one is not written, so it needs no handle.
  bool written = true;
  if (!result.empty()) written = write_all(output.get(), result.data(), result.size());

  // Closed after the last write, failed or not.
  output.reset();

  // The copy is wiped before any message, and every block before its release.
  result.wipe(result.size());
  if (!written) write_message(WRITE_FAILURE_MESSAGE);
  result.release();
  buffer.release();
  return written ? DpapiExitCode::Ok : DpapiExitCode::IoFailure;
}

}  // namespace kalvo_lib::dpapi

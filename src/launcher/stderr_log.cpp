#include "launcher/stderr_log.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace kalvo_lib::launcher {
namespace {

// One read of the pipe: the byte count, or absent at the end of the stream or on an
// error. A read cancelled by CancelSynchronousIo is the interrupted read: tried again.
std::optional<DWORD> read_chunk(HANDLE pipe, std::array<char, PIPE_READ_CHUNK>& buffer) {
  for (;;) {
    DWORD got = 0;
    if (::ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
      if (got == 0) return std::nullopt;
      return got;
    }
    if (::GetLastError() != ERROR_OPERATION_ABORTED)
      return std::nullopt;  // 109: the writer is gone
  }
}

bool write_all(HANDLE file, const char* data, std::size_t size) {
  while (size > 0) {
    DWORD written = 0;
    if (!::WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr) || written == 0)
      return false;
    data += written;
    size -= written;
  }
  return true;
}

// The loop shared by copy_pipe_to_file and drain_pipe; file is null when draining.
void pump(HANDLE pipe, HANDLE file, std::size_t max_bytes,
          std::chrono::steady_clock::duration window) {
  const auto deadline = std::chrono::steady_clock::now() + window;
  std::size_t written = 0;
  std::array<char, PIPE_READ_CHUNK> buffer;
  while (auto got = read_chunk(pipe, buffer)) {
    // The deadline is tested once per chunk, after the read. Reading goes on past the
    // limit and the deadline so that the server never blocks on a full pipe.
    if (file == nullptr || written >= max_bytes || std::chrono::steady_clock::now() >= deadline)
      continue;
    const std::size_t n = std::min<std::size_t>(max_bytes - written, *got);
    written = write_all(file, buffer.data(), n) ? written + n : max_bytes;
  }
}

// Creates the file, or replaces the one an earlier launch left, whatever its attributes:
// the boot probe must never take an old launch's output for this one's.
kbase::UniqueHandle open_emptied(const std::filesystem::path& path) {
  // Default sharing, so that the boot probe can read the file while the pump holds it.
  const auto create = [&path] {
    return kbase::UniqueHandle(::CreateFileW(
        path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  };
  kbase::UniqueHandle file = create();
  if (file || ::GetLastError() != ERROR_ACCESS_DENIED) return file;
  // A hidden, system or read-only file refuses to be replaced by a plain one: it loses
  // those attributes first. A folder of that name is left alone.
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) ||
      !::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL))
    return file;
  return create();
}

}  // namespace

void copy_pipe_to_file(kbase::UniqueHandle pipe, kbase::UniqueHandle file, std::size_t max_bytes,
                       std::chrono::steady_clock::duration window) {
  pump(pipe.get(), file.get(), max_bytes, window);
  file.reset();
  pipe.reset();
}

void drain_pipe(kbase::UniqueHandle pipe, std::size_t max_bytes,
                std::chrono::steady_clock::duration window) {
  pump(pipe.get(), nullptr, max_bytes, window);
  pipe.reset();
}

void child_output_pump(std::optional<kbase::UniqueHandle> file, kbase::UniqueHandle pipe,
                       StderrLogLimits limits) {
  if (file) {
    copy_pipe_to_file(std::move(pipe), std::move(*file), limits.max_bytes, limits.window);
  } else {
    drain_pipe(std::move(pipe), limits.max_bytes, limits.window);
  }
}

void start_stderr_log(kbase::UniqueHandle pipe, const std::filesystem::path& log_folder,
                      StderrLogLimits limits) {
  std::error_code ignored;
  std::filesystem::create_directories(log_folder, ignored);
  kbase::UniqueHandle opened = open_emptied(log_folder / STDERR_LOG_FILE_NAME);
  std::optional<kbase::UniqueHandle> file;
  if (opened) file = std::move(opened);
  try {
    std::thread(child_output_pump, std::move(file), std::move(pipe), limits).detach();
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "impossible de démarrer le fil du journal d'erreurs du serveur : %s\n",
                 e.what());
    std::abort();
  }
}

}  // namespace kalvo_lib::launcher

#pragma once
// "node-demarrage.log": the beginning of the server's error output, copied by a worker
// thread that then keeps reading until the stream ends, so the server never blocks.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/win_handle.h"

namespace kalvo_lib::launcher {

inline constexpr std::wstring_view STDERR_LOG_FILE_NAME = L"node-demarrage.log";
inline constexpr std::size_t STDERR_LOG_MAX_BYTES = 16384;
inline constexpr std::chrono::steady_clock::duration STDERR_LOG_WINDOW = std::chrono::seconds(60);
inline constexpr std::size_t PIPE_READ_CHUNK = 4096;

// What the pump may write: at most max_bytes, only for chunks read within window.
struct StderrLogLimits {
  std::size_t max_bytes = STDERR_LOG_MAX_BYTES;
  std::chrono::steady_clock::duration window = STDERR_LOG_WINDOW;
};

// Empties (or creates) the file in the log folder and starts the detached pump on the
// pipe, which it owns from here on. A folder or file that cannot be made is silent: the
// pipe is then only drained. A thread that cannot be started ends the program.
void start_stderr_log(kbase::UniqueHandle pipe, const std::filesystem::path& log_folder,
                      StderrLogLimits limits = {});

// Thread body: copies into the file when there is one, else drains.
void child_output_pump(std::optional<kbase::UniqueHandle> file, kbase::UniqueHandle pipe,
                       StderrLogLimits limits = {});

// Reads the pipe in chunks of PIPE_READ_CHUNK until the end of the stream or a read
// error. A chunk read before the deadline is written within the byte limit; a write
// failure stops writing for good. Closes the file, then the pipe.
void copy_pipe_to_file(kbase::UniqueHandle pipe, kbase::UniqueHandle file, std::size_t max_bytes,
                       std::chrono::steady_clock::duration window);

// The same loop, writing nothing; closes the pipe.
void drain_pipe(kbase::UniqueHandle pipe, std::size_t max_bytes,
                std::chrono::steady_clock::duration window);

}  // namespace kalvo_lib::launcher

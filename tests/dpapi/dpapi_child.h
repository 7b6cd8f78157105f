#pragma once
// Starts kalvo-dpapi.exe with an exact raw command line and chosen standard handles, and
// captures what it did. Shared by the black-box tests and the benchmark.

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace kalvo_test {

enum class InputKind {
  Pipe,           // a pipe fed with `input`, closed by the writer when all is written
  LatePipe,       // an overlapped named pipe whose data only comes after a pause
  File,           // the file `input_file`, opened for reading
  WriteOnlyFile,  // the file `input_file`, opened for writing only: every read fails
  None,           // no handle at all (INVALID_HANDLE_VALUE)
};

enum class OutputKind {
  Pipe,          // captured
  LatePipe,      // an overlapped named pipe with a small buffer, drained after a pause
  ReaderClosed,  // a pipe whose reading end is closed before the child starts
  None,          // no handle at all
};

struct DpapiRun {
  std::wstring command_line = L"kalvo-dpapi.exe protect";
  InputKind input_kind = InputKind::Pipe;
  std::string input;
  std::filesystem::path input_file;
  OutputKind output_kind = OutputKind::Pipe;
  bool stderr_handle = true;  // false: no standard-error handle
  // When set, standard error is this console handle of ours, and the child shares our
  // console instead of getting a hidden one of its own.
  HANDLE stderr_console = nullptr;
};

struct DpapiResult {
  DWORD exit_code = 0xFFFFFFFF;
  std::string out;
  std::string err;
  std::uint64_t input_written = 0;   // bytes the pipe writer got rid of
  std::int64_t input_position = -1;  // the input file's position after the run
};

std::filesystem::path dpapi_exe();

// Runs the child to its end; one still running after 30 s is ended with status 99.
DpapiResult run_dpapi(const DpapiRun& run);

}  // namespace kalvo_test

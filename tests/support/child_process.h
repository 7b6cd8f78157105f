#pragma once
// Starts a child program with chosen standard handles. The child inherits exactly those
// handles, and any others named, and nothing else this test process holds, so a pipe's
// end of stream shows as soon as the child and the caller have closed their ends.

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "launcher/server_process.h"
#include "base/environment.h"
#include "base/result.h"
#include "base/win_handle.h"

namespace kalvo_test {

// One standard stream of the child: a handle the caller keeps owning (the child gets an
// inheritable copy of it), or the null device when nothing is given.
class StdStream {
 public:
  StdStream() = default;
  StdStream(HANDLE handle) : handle_(handle), null_device_(false) {}  // NOLINT: implicit by design
  static StdStream null_device() { return StdStream(); }

  bool is_null_device() const { return null_device_; }
  HANDLE handle() const { return handle_; }

 private:
  HANDLE handle_ = nullptr;
  bool null_device_ = true;
};

struct ChildCommand {
  ChildCommand(std::filesystem::path program, std::wstring argument_text)
      : exe(std::move(program)), arguments(std::move(argument_text)) {}

  std::filesystem::path exe;  // started as given, never searched for
  std::wstring arguments;     // the command line after the quoted program path
  StdStream std_in, std_out, std_err;
  std::optional<std::wstring> environment;  // a whole block: "NAME=value\0...\0\0"
  std::optional<std::filesystem::path> working_folder;
  DWORD creation_flags = 0;
  std::vector<HANDLE> inherit_also;  // inheritable handles passed on as they are
};

struct StartedChild {
  kbase::UniqueHandle process;
  kbase::UniqueHandle thread;
  DWORD pid = 0;
};

[[nodiscard]] inline kbase::Result<StartedChild> start_child(const ChildCommand& command) {
  const StdStream* streams[3] = {&command.std_in, &command.std_out, &command.std_err};
  const char* names[3] = {"standard input", "standard output", "error output"};

  // The child's copies live until it has been started: closing them afterwards leaves the
  // caller's own handles as the only ones on our side.
  kbase::UniqueHandle null_dev;
  std::vector<kbase::UniqueHandle> copies;
  std::vector<HANDLE> inherit;
  HANDLE given[3] = {};
  for (int i = 0; i < 3; ++i) {
    const StdStream& stream = *streams[i];
    if (stream.is_null_device()) {
      if (!null_dev) {
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        null_dev.reset(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0,
                                     nullptr));
        if (!null_dev) return kbase::system_error("CreateFileW(NUL)", ::GetLastError());
        inherit.push_back(null_dev.get());
      }
      given[i] = null_dev.get();
      continue;
    }
    if (!kbase::KernelHandleTraits::valid(stream.handle())) {
      return kbase::Error{std::string("no handle given for the child's ") + names[i]};
    }
    for (int j = 0; j < i; ++j) {
      if (!streams[j]->is_null_device() && streams[j]->handle() == stream.handle())
        given[i] = given[j];
    }
    if (given[i] != nullptr) continue;
    HANDLE copy = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), stream.handle(), ::GetCurrentProcess(), &copy, 0,
                           TRUE, DUPLICATE_SAME_ACCESS)) {
      return kbase::system_error("DuplicateHandle", ::GetLastError());
    }
    copies.emplace_back(copy);
    inherit.push_back(copy);
    given[i] = copy;
  }

  inherit.insert(inherit.end(), command.inherit_also.begin(), command.inherit_also.end());

  kalvo_lib::launcher::ProcessCommand process;
  process.program = command.exe;
  process.arguments = command.arguments;
  process.creation_flags = command.creation_flags;
  if (command.environment) {
    auto& entries = process.environment.emplace();
    for (std::wstring_view entry : kbase::environment_entries(*command.environment))
      entries.emplace_back(entry);
  }
  process.working_folder = command.working_folder;
  auto started =
      kalvo_lib::launcher::start_process(process, {given[0], given[1], given[2]}, inherit);
  if (!started) return kbase::Error{"CreateProcessW: " + started.message()};
  return StartedChild{std::move(started->process), std::move(started->main_thread), started->pid};
}

}  // namespace kalvo_test

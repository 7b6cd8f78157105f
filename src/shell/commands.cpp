// The shell's commands: exact names, arguments through the framework, no logging.

#include "shell/commands.h"

#include "shell/boot_progress.h"
#include "shell/reveal.h"

namespace kalvo_lib::shell {

bool invoke_handler(kfw::Invoke& call) {
  const std::string& command = call.command();
  if (command == "get_app_version") {
    call.resolve(call.app().package().version.to_string());
    return true;
  }
  if (command == "app_ready") {
    reveal_main_window(call.app());
    call.resolve(nullptr);
    return true;
  }
  if (command == "boot_progress") {
    auto phase = call.string_arg("phase");
    if (!phase.ok()) {
      call.reject(phase.message());
      return true;
    }
    // A name that is no boot step is no error: nothing changes.
    if (auto step = boot_step_from_name(*phase)) raise_progress_for_step(call.app(), *step);
    call.resolve(nullptr);
    return true;
  }
  return false;
}

bool invoke_handler_call_once(kfw::Invoke&& call) { return invoke_handler(call); }

}  // namespace kalvo_lib::shell

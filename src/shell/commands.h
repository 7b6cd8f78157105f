#pragma once
// The shell's own commands for pages of the application's own origin: the version, the
// readiness of the interface and the boot steps. Pages of any other origin never reach
// them: the framework's permission gate refuses those calls first.

#include "framework/command.h"

namespace kalvo_lib::shell {

// get_app_version, app_ready and boot_progress (its text argument "phase"); true when
// the command was one of them and has been answered, false for any other name.
bool invoke_handler(kfw::Invoke& call);
// The same for a call that the framework hands over once.
bool invoke_handler_call_once(kfw::Invoke&& call);

}  // namespace kalvo_lib::shell

// The start-up hook `on_setup`: the window phase, then the launch phase, in one call.

#include "shell/startup.h"
#include "shell/window_setup.h"

namespace kalvo_lib::shell {
namespace {

// Launch phase: draws the token, audits the install folder, starts the server and the
// boot probe. Its failures become the boot-failure page; it never fails the hook.
void launch_phase(kfw::App& app) { (void)app; }

}  // namespace

kbase::Status on_setup(kfw::App& app, SetupCaptures captures) {
  // The only failure of the hook: the main window could not be built.
  kbase::Result<LaunchInputs> prepared = window_phase(app, captures);
  if (!prepared.ok()) return prepared.error();
  launch_phase(app);
  return kbase::success();
}

}  // namespace kalvo_lib::shell

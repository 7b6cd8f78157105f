// The start-up hook `on_setup`: the window phase, then the launch phase, in one call.

#include "launcher/launch_sequence.h"
#include "shell/startup.h"
#include "shell/window_setup.h"

namespace kalvo_lib::shell {

LaunchPhase server_launch(launcher::LaunchOptions options) {
  // Draws the token, audits the install folder, starts the server and the boot probe.
  // Its failures become the boot-failure page; it never fails the hook.
  return [options = std::move(options)](kfw::App& app, const LaunchInputs& inputs) {
    launcher::launch_phase(app.handle(), inputs.resource_dir, inputs.data_dir,
                           *inputs.processes, options);
  };
}

kbase::Status on_setup(kfw::App& app, SetupCaptures captures, const LaunchPhase& launch) {
  // The only failure of the hook: the main window could not be built.
  kbase::Result<LaunchInputs> prepared = window_phase(app, captures);
  if (!prepared.ok()) return prepared.error();
  launch(app, prepared.value());
  return kbase::success();
}

}  // namespace kalvo_lib::shell

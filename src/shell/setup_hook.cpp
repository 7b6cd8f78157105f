// The start-up hook `on_setup`: the window phase, then the launch phase, in one call.

#include "launcher/launch_sequence.h"
#include "shell/launch_log.h"
#include "shell/startup.h"

namespace kalvo_lib::shell {
namespace {

// Window phase: builds the hidden main window with its guards, dresses every window,
// raises the progress to "setup", logs the captures and starts the splash pump. Until
// that is built in, the splash window that the framework made at start is all there is.
kbase::Status window_phase(kfw::App& app, const SetupCaptures& captures) {
  (void)app;
  (void)captures;
  return kbase::success();
}

// The folders and the server state that the window phase hands to the launch phase.
launcher::LaunchInputs launch_inputs(kfw::App& app) {
  launcher::LaunchInputs in;
  auto resource = app.path().resource_dir();
  in.resource_dir =
      strip_verbatim_prefix(resource.ok() ? resource.value() : std::filesystem::path(L"."));
  auto data = app.path().app_data_dir();
  in.data_dir = data.ok() ? data.value() : in.resource_dir;
  in.bridge = &app.state<launcher::BridgeProcesses>();
  return in;
}

// Launch phase: draws the token, audits the install folder, starts the server and the
// boot probe. Its failures become the boot-failure page; it never fails the hook.
void launch_phase(kfw::App& app, const launcher::LaunchInputs& inputs,
                  const launcher::LaunchOptions& options) {
  launcher::launch_phase(app.handle(), inputs, options);
}

}  // namespace

kbase::Status on_setup(kfw::App& app, SetupCaptures captures,
                       const launcher::LaunchOptions& launch) {
  if (kbase::Status s = window_phase(app, captures); !s.ok()) return s;
  launch_phase(app, launch_inputs(app), launch);
  return kbase::success();
}

}  // namespace kalvo_lib::shell

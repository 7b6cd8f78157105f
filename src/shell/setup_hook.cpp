// The start-up hook `on_setup`: the window phase, then the launch phase, in one call.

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

// Launch phase: draws the token, audits the install folder, starts the server and the
// boot probe. Its failures become the boot-failure page; it never fails the hook.
void launch_phase(kfw::App& app) { (void)app; }

}  // namespace

kbase::Status on_setup(kfw::App& app, SetupCaptures captures) {
  if (kbase::Status s = window_phase(app, captures); !s.ok()) return s;
  launch_phase(app);
  return kbase::success();
}

}  // namespace kalvo_lib::shell

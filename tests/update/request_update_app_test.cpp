// The hand-off inside a running application: the internal route's call on the main
// thread, the worker, the exit with code 0 and the exit stop that finds nothing left.
#include <gtest/gtest.h>

#include "framework/app.h"
#include "base/text.h"
#include "tree/tree_process.h"
#include "update/installer_launch.h"
#include "update_scene.h"

using namespace kalvo_lib::update;
using namespace kalvo_test;
using namespace kalvo_update_test;

namespace {

kfw::AppContext context() {
  kfw::AppContext ctx;
  ctx.config.identifier = "com.kalvo.update-test";
  kfw::WindowSettings main;
  main.label = "main";
  main.visible = false;
  main.url = "about:blank";
  ctx.config.windows = {main};
  ctx.package.version = *kfw::SemVer::parse("0.4.0");
  return ctx;
}

}  // namespace

TEST(RequestUpdateInTheApplication, StopsTheServerStartsTheInstallerAndExitsWithZero) {
  UPDATE_IN_PROGRESS = false;  // a hand-off of an earlier run of this test leaves it set
  ScratchDir scratch(L"app-update");
  ScopedEnv record(L"KALVO_TASKKILL_RECORD", (scratch.path() / L"taskkill.txt").native());
  ScopedEnv linger(L"INSTALLER_FIXTURE_LINGER_MS", L"300");
  UpdateScene scene;
  const auto installer = scene.installer_from(exe_dir() / L"installer_fixture.exe", L"app");
  scene.fields().posee =
      timestamp(*system_clock_seconds() - 5);  // the application reads the real clock
  scene.write_marker();
  scene.remember(installer.native() + L".record");

  StartedTree server = start_tree(scratch.path() / L"pids.txt");
  ASSERT_NE(server.leaf_pid, 0u);
  kbase::UniqueHandle leaf = watch_pid(server.leaf_pid);
  auto child =
      std::make_shared<std::optional<kalvo_lib::launcher::ServerChild>>(std::move(server.child));

  const std::filesystem::path app_data = scratch.path() / L"app-data";
  kfw::Builder builder;
  builder.manage<kalvo_lib::launcher::BridgeProcesses>();
  builder.path_resolver(
      kfw::PathResolver([&] { return kbase::Result<std::filesystem::path>(scratch.path()); },
                        [&] { return kbase::Result<std::filesystem::path>(app_data); }));
  builder.setup([child](kfw::App& app) {
    app.state<kalvo_lib::launcher::BridgeProcesses>().store(std::move(**child));
    return kbase::success();
  });
  auto app = std::move(builder).build(context());
  ASSERT_TRUE(app.ok()) << app.message();

  bool empty_at_exit = false;
  auto code = app->run_return([&](const kfw::AppHandle& handle, const kfw::RunEvent& event) {
    if (std::holds_alternative<kfw::ReadyEvent>(event)) request_update(handle);
    if (std::holds_alternative<kfw::ExitEvent>(event)) {
      empty_at_exit = !handle.state<kalvo_lib::launcher::BridgeProcesses>().lock()->has_value();
      kalvo_lib::launcher::stop_server_on_exit(
          handle.state<kalvo_lib::launcher::BridgeProcesses>());
    }
  });
  ASSERT_TRUE(code.ok()) << code.message();
  EXPECT_EQ(code.value(), 0);
  EXPECT_TRUE(empty_at_exit);

  const auto installed = installer_record(installer);
  ASSERT_FALSE(installed.empty());
  const std::string pid = installed.front().substr(4);  // "pid=<n>"
  EXPECT_EQ(read_lines(app_data / L"backend-spawn.log"),
            std::vector<std::string>{"[maj] installeur lance pid=" + pid});
  EXPECT_EQ(read_lines(scratch.path() / L"taskkill.txt"),
            std::vector<std::string>{"/PID " + std::to_string(server.parent_pid) + " /T /F"});
  EXPECT_EQ(exit_code_when_ended(leaf.get()), 1u);
  EXPECT_TRUE(UPDATE_IN_PROGRESS.load());
  EXPECT_TRUE(wait_pid_gone(static_cast<DWORD>(std::stoul(pid))));
}

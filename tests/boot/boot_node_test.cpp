// The boot against the real Windows Node.js runtime and the sample server: what the
// substitute server cannot show, how a real node.exe takes the emptied environment, the
// pipe on its standard input and the discarded output.
#include <gtest/gtest.h>

#include "install_folder.h"

using namespace boot_test;
using nlohmann::json;

TEST(RealNode, BootsTheSampleServerShowsItAndEndsItOnExit) {
  const std::filesystem::path runtime = KALVO_NODE_RUNTIME, script = KALVO_SAMPLE_SERVER_JS;
  ASSERT_TRUE(std::filesystem::is_regular_file(runtime))
      << runtime.string() << " is missing: run scripts/setup.sh";
  json timings = fast_timings();
  timings["listen_wait"] = 60000;  // the runtime takes a few seconds to start under Wine
  Install install(L"vrai-node", nullptr, json{{"timings", timings}});
  std::filesystem::copy_file(runtime, install.runtime(),
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::copy_file(script, install.root() / L"server" / L"server.js",
                             std::filesystem::copy_options::overwrite_existing);
  install.start();
  ASSERT_TRUE(
      install.wait_log("[boot] navigation vers http://127.0.0.1:3000/", std::chrono::seconds(90)));
  EXPECT_TRUE(install.wait_status("main_url", "http://127.0.0.1:3000/"));
  EXPECT_TRUE(install.wait_status("main_visible", "1"));
  EXPECT_NE(install.launch_log().find("[boot] cookie de lancement pose dans la webview et relu"),
            std::string::npos);

  // The server's pid, from its launch line; it lives until the program's exit ends it.
  const std::string log = install.launch_log();
  const auto at = log.find("[spawn] node lance pid=");
  ASSERT_NE(at, std::string::npos);
  const DWORD pid = static_cast<DWORD>(std::stoul(log.substr(at + 23)));
  EXPECT_TRUE(pid_alive(pid));
  EXPECT_EQ(install.close_and_wait(), 0u);
  EXPECT_TRUE(wait_pid_gone(pid, 10000));
}

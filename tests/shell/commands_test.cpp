// Who reaches which command: the 97 framework grants only from own pages of the window
// "main", the shell's three commands from own pages of either window, and every other
// caller refused with the framework's text before any handler runs.

#include <gtest/gtest.h>

#include "command_app.h"
#include "granted_commands.h"
#include "shell/reveal.h"
#include "shell/boot_progress.h"
#include "shell/startup.h"

namespace {

using kalvo_test::CommandApp;
using kalvo_test::with_command_app;
namespace shell = kalvo_lib::shell;

// The exact text of the permission gate. It differs from the "not available here" and "not found"
// errors, and that difference tells the tests how far a call got.
std::string refusal(const std::string& key) { return "Command " + key + " not allowed by ACL"; }

// Arguments that let a carried-out command succeed.
nlohmann::json args_for(const std::string& key) {
  // The two commands with required arguments get valid ones. The link is the one that the recorder
  // is later expected to hold.
  if (key == "plugin:window|monitor_from_point") return {{"x", 0}, {"y", 0}};
  if (key == "plugin:shell|open") return {{"path", "https://kalvo.example/aide"}};
  return nlohmann::json::object();
}

TEST(FrameworkCommands, EveryGrantPassesTheGateFromAnOwnPageOfMain) {
  with_command_app([](CommandApp& app) {
    const std::string close = "plugin:window|close";  // last: it takes the page away
    // The grants come as a sorted set, which would place close among the others and leave the
    // later calls without a window.
    std::vector<std::string> order;
    for (const std::string& key : kalvo_test::granted_keys())
      if (key != close) order.push_back(key);
    order.push_back(close);
    for (const std::string& key : order) {
      const kfw::CommandReply r = app.call("main", key, args_for(key));
      // A grant outside CARRIED_OUT still passes the gate, but ends in an error that says it is
      // not available here. Getting that text instead of the refusal proves the permission.
      if (kalvo_test::CARRIED_OUT.count(key)) {
        EXPECT_TRUE(r.ok) << key << ": " << r.error;
      } else {
        EXPECT_FALSE(r.ok) << key;
        EXPECT_EQ(r.error, "command " + key + " is not available here");
      }
    }
    // Exactly one link, so the open command ran once and no other command opened anything.
    EXPECT_EQ(app.recorder().opened(), std::vector<std::string>{"https://kalvo.example/aide"});
  });
}

// The keys added to the grants are ones that main does not hold either, one of them for a plugin
// that does not exist. They must get the same refusal, so the answer does not tell a caller which
// commands exist.
TEST(FrameworkCommands, EveryGrantIsRefusedToEveryOtherPage) {
  std::set<std::string> keys = kalvo_test::granted_keys();
  for (const char* other : {"plugin:window|set_title", "plugin:dialog|message",
                            "plugin:fs|read_file", "plugin:shell|execute", "plugin:nowhere|x"})
    keys.insert(other);
  struct Page {
    const char* window;
    const char* url;
  };
  // The first row is an own page in the wrong window, the others are foreign pages in the right
  // one. The blob URL contains the own origin in its text but still does not count as an own page.
  const Page pages[] = {
      {"splashscreen", kalvo_test::SPLASH_PAGE},
      {"main", kalvo_test::SERVER_PAGE},
      {"main", "https://kalvo.example/console"},
      {"main", "blob:http://kfw.localhost/6f1c0d52-7a55-4f0e-9a43-3b8b5a1d2c11"},
      {"main", "data:text/html,<p>x</p>"},
  };
  with_command_app([&](CommandApp& app) {
    for (const Page& page : pages) {
      app.show(page.window, page.url);
      for (const std::string& key : keys) {
        const kfw::CommandReply r = app.call(page.window, key, args_for(key));
        EXPECT_FALSE(r.ok) << key << " from " << page.url;
        EXPECT_EQ(r.error, refusal(key)) << page.url;
      }
    }
    // A refusal must come before the handler: a command that ran and then reported an error would
    // have left a trace in the recorder.
    EXPECT_TRUE(app.recorder().opened().empty());
    EXPECT_TRUE(app.recorder().dialogs.empty());
  });
}

TEST(ShellCommands, AnswerOwnPagesOfEitherWindowOnly) {
  with_command_app([](CommandApp& app) {
    // Progress is a global that only rises, so it is reset here for the exact value 16 below to
    // mean something.
    shell::BOOT_PROGRESS = 0;
    for (const char* window : {"main", "splashscreen"}) {
      const auto r = app.call(window, "get_app_version");
      EXPECT_TRUE(r.ok) << window << ": " << r.error;
      EXPECT_EQ(r.value, "0.4.0") << window;
    }
    EXPECT_TRUE(app.call("splashscreen", "boot_progress", {{"phase", "server_spawned"}}).ok);
    EXPECT_EQ(shell::BOOT_PROGRESS.load(), 16u);

    // Names are exact: other letter case or a trailing blank is no command of the shell.
    for (const char* name : {"Get_App_Version", "get_app_version ", "APP_READY", "bootprogress"}) {
      const auto r = app.call("main", name);
      EXPECT_EQ(r.error, std::string("command ") + name + " not found");
    }

    // The server's page: refused before the handler, so nothing changes.
    const bool revealed_before = shell::WINDOW_REVEALED.load();
    // Main leaves its own page here, so the checks that need an own page in main have to come
    // before this line.
    app.show("main", kalvo_test::SERVER_PAGE);
    for (const char* name : {"get_app_version", "app_ready", "boot_progress"}) {
      // The phase "ready" would lift the progress to 100 if boot_progress ran. It staying at 16,
      // and the splash window staying open, show that neither handler was reached.
      const auto r = app.call("main", name, {{"phase", "ready"}});
      EXPECT_FALSE(r.ok) << name;
      EXPECT_EQ(r.error, refusal(name));
    }
    EXPECT_EQ(shell::BOOT_PROGRESS.load(), 16u);
    EXPECT_EQ(shell::WINDOW_REVEALED.load(), revealed_before);
    EXPECT_TRUE(app.handle().get_webview_window("splashscreen"));
  });
}

// The rows share one application, so each starts from the progress the row before left. The first
// lifts it to 72, unknown names and bad arguments keep it there, and only the exact name "ready"
// brings it to 100. An unknown name is a success with a null value, while a missing or non-text
// phase is an error.
TEST(ShellCommands, BootProgressTakesATextPhaseAndIgnoresNamesThatAreNoStep) {
  struct Case {
    nlohmann::json args;
    const char* error;  // "" for an empty success
    std::uint32_t progress_after;
  };
  const std::string bad = "invalid args `phase` for command `boot_progress`: ";
  const Case cases[] = {
      {{{"phase", "stores_loading"}}, "", 72},
      {{{"phase", "setup"}}, "", 72},  // never lowers
      {{{"phase", "Ready"}}, "", 72},
      {{{"phase", ""}}, "", 72},
      {{{"phase", "ready "}}, "", 72},
      {nlohmann::json::object(), "missing required key phase", 72},
      {{{"phase", 3}}, "invalid type: number, expected a string", 72},
      {{{"phase", nullptr}}, "invalid type: null, expected a string", 72},
      {{{"phase", {{"name", "ready"}}}}, "invalid type: object, expected a string", 72},
      {{{"phase", "ready"}}, "", 100},
  };
  with_command_app([&](CommandApp& app) {
    shell::BOOT_PROGRESS = 0;
    for (const Case& c : cases) {
      const auto r = app.call("main", "boot_progress", c.args);
      if (*c.error == '\0') {
        EXPECT_TRUE(r.ok) << c.args.dump() << ": " << r.error;
        EXPECT_TRUE(r.value.is_null()) << c.args.dump();
      } else {
        EXPECT_FALSE(r.ok) << c.args.dump();
        EXPECT_EQ(r.error, bad + c.error);
      }
      EXPECT_EQ(shell::BOOT_PROGRESS.load(), c.progress_after) << c.args.dump();
    }
    // Each raise pushes the value to the splash page, also when it did not change.
    std::vector<std::string> pushes;
    (void)app.handle().get_webview_window("splashscreen")->with_webview([&](kfw::WebView& v) {
      for (const auto& s : kfw::PageDriver(v).evaluated_scripts()) pushes.push_back(s.script);
    });
    const std::string at72 = "window.__kalvoBoot&&window.__kalvoBoot(0.72,0.86);";
    // The two pushes come from "stores_loading", which raises the value to 72, and "setup", which
    // leaves it there. Unknown names and bad arguments push nothing, or the count would be higher.
    EXPECT_EQ(std::count(pushes.begin(), pushes.end(), at72), 2);
    ASSERT_FALSE(pushes.empty());
    EXPECT_EQ(pushes.back(), "window.__kalvoBoot&&window.__kalvoBoot(1,1);");
  });
}

TEST(ShellCommands, AppReadyRevealsTheMainWindowOnEveryCall) {
  with_command_app([](CommandApp& app) {
    // Hidden first, because the test application shows both windows from the start and a reveal
    // would otherwise change nothing visible.
    ASSERT_TRUE(app.handle().get_webview_window("main")->hide().ok());
    // From the splash page first, which the reveal closes under it; then from main.
    for (const char* caller : {"splashscreen", "main"}) {
      // The splash page must still get its reply, although the reveal it asked for closes its
      // window.
      const auto r = app.call(caller, "app_ready");
      EXPECT_TRUE(r.ok) << caller << ": " << r.error;
      EXPECT_TRUE(r.value.is_null());
      const auto state = app.handle().get_webview_window("main")->state();
      ASSERT_TRUE(state.ok());
      EXPECT_TRUE(state->visible);
      EXPECT_TRUE(state->maximized);
      EXPECT_TRUE(shell::WINDOW_REVEALED.load());
      // Hidden again, so that the second call has to show the window itself and cannot pass on the
      // first one's result.
      ASSERT_TRUE(app.handle().get_webview_window("main")->hide().ok());
    }
    // Each call told the page in main.
    std::vector<std::string> told;
    (void)app.handle().get_webview_window("main")->with_webview([&](kfw::WebView& v) {
      for (const auto& s : kfw::PageDriver(v).evaluated_scripts())
        if (s.script == shell::REVEAL_SCRIPT) told.push_back(s.page_url);
    });
    // Two entries, one for each call, both run in the main window's own page.
    EXPECT_EQ(told, std::vector<std::string>(2, kalvo_test::MAIN_PAGE));
    // Waits at most 100 times 10 ms, about a second, for the splash window to close.
    for (int i = 0; i < 100 && app.handle().get_webview_window("splashscreen"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(app.handle().get_webview_window("splashscreen"));
  });
}

}  // namespace

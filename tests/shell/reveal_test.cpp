// The reveal of the main window, in a running application with the program's two windows.

#include "shell/reveal.h"

#include <gtest/gtest.h>

#include "shell_app.h"

namespace {

using namespace kalvo_lib::shell;
using namespace kalvo_shell_test;

// What the main window looked like when the splash window's close request came.
struct AtSplashClose {
  bool seen = false;
  bool revealed_flag = false;
  kfw::WindowState main{};
  std::size_t reveal_scripts = 0;
};

kfw::RunEventHandler watch_splash_close(AtSplashClose& at) {
  return [&at](const kfw::AppHandle& h, const kfw::RunEvent& e) {
    const auto* w = std::get_if<kfw::WindowEvent>(&e);
    if (!w || w->label != "splashscreen" || w->event != kfw::WindowEventKind::close_requested)
      return;
    at.seen = true;
    at.revealed_flag = WINDOW_REVEALED.load();
    at.main = h.get_webview_window("main")->state().value();
    at.reveal_scripts = reveal_count(h);
  };
}

TEST(Reveal, ShowsTheMainWindowAndTellsItsPageBeforeTheSplashCloses) {
  clear_flags();
  AtSplashClose at;
  const int code = kfw_test::run_with_body(
      kfw::Builder(), two_windows(),
      [](const kfw::AppHandle& h) {
        auto main = *h.get_webview_window("main");
        EXPECT_FALSE(main.state()->visible);
        reveal_main_window(h);
        ASSERT_TRUE(eventually([&] { return !h.get_webview_window("splashscreen"); }));

        // A second reveal repeats every step on a window the user has since restored.
        ASSERT_TRUE(main.unmaximize().ok());
        ASSERT_TRUE(main.minimize().ok());
        reveal_main_window(h);
        const auto s = main.state().value();
        EXPECT_TRUE(s.visible);
        EXPECT_TRUE(s.maximized);
        EXPECT_FALSE(s.minimized);
        EXPECT_TRUE(s.focused);
        EXPECT_EQ(reveal_count(h), 2u);
      },
      watch_splash_close(at));
  EXPECT_EQ(code, 0);  // the reveal's own close of the splash window did not end it early
  ASSERT_TRUE(at.seen);
  EXPECT_TRUE(at.revealed_flag);
  EXPECT_TRUE(at.main.visible);
  EXPECT_TRUE(at.main.maximized);
  EXPECT_TRUE(at.main.focused);
  EXPECT_EQ(at.reveal_scripts, 1u);
}

TEST(Reveal, WithoutAMainWindowOnlySetsTheFlagAndClosesTheSplash) {
  clear_flags();
  kfw_test::run_with_body(kfw::Builder(), two_windows(false), [](const kfw::AppHandle& h) {
    reveal_main_window(h);
    EXPECT_TRUE(WINDOW_REVEALED.load());
    EXPECT_TRUE(eventually([&] { return !h.get_webview_window("splashscreen"); }));
  });
}

}  // namespace

// The reveal of the main window, in a running application with the program's two windows.

#include "shell/reveal.h"

#include <gtest/gtest.h>

#include "shell/boot_probe.h"
#include "shell/webview_guards.h"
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

TEST(Reveal, TheSplashFallbackRevealsOnlyWhileTheSplashIsStillOpen) {
  using namespace std::chrono_literals;
  const struct {
    const char* why;
    bool page_said_ready;
  } cases[] = {{"the page never said it was ready", false},
               {"the page said so through its ready route", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    clear_flags();
    kfw_test::run_with_body(kfw::Builder(), two_windows(), [&](const kfw::AppHandle& h) {
      auto main = *h.get_webview_window("main");
      if (c.page_said_ready) {
        const kfw::NavigationRequest ready{.url = *kfw::Url::parse(
                                               "http://127.0.0.1:3000/__kalvo/pret")};
        ASSERT_TRUE(h.run_on_loop([&] { EXPECT_FALSE(navigation_guard(h)(ready)); }).ok());
        ASSERT_TRUE(eventually([&] { return !h.get_webview_window("splashscreen"); }));
        // The user has since put the console aside.
        ASSERT_TRUE(main.minimize().ok());
      }
      splash_fallback(h, 20ms);  // the thread's body, run here
      ASSERT_TRUE(eventually([&] { return !h.get_webview_window("splashscreen"); }));
      ASSERT_TRUE(h.run_on_loop([] {}).ok());  // every request of the fallback is carried out
      EXPECT_EQ(reveal_count(h), 1u);
      const auto s = main.state().value();
      EXPECT_TRUE(s.visible);
      EXPECT_EQ(s.minimized, c.page_said_ready);  // not maximized and focused again
    });
  }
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

// The window phase of the start-up hook in a running application with the program's own
// configuration: the main window, the folders, the dress of every window, the progress,
// the notes of `run` and the splash pump.

#include "shell/window_setup.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "shell_app.h"

namespace {

using namespace kalvo_lib::shell;
using namespace kalvo_shell_test;
using namespace std::chrono_literals;

// Matches whole strings, so a script that differs in a single digit is not counted.
std::size_t count(const std::vector<std::string>& v, const std::string& item) {
  return static_cast<std::size_t>(std::count(v.begin(), v.end(), item));
}

// Looks at the state the hook leaves behind. The icon and background checks run over each window
// in turn and carry its label, so a window that was skipped shows up by name.
TEST(WindowPhase, BuildsTheHiddenMainWindowAndDressesEveryWindowWithoutALogLine) {
  ProgramApp app;
  app.run([&](const kfw::AppHandle& h) {
    ASSERT_EQ(h.webview_windows().size(), 2u);
    EXPECT_FALSE(h.get_webview_window("main")->state()->visible);
    for (const auto& [label, window] : h.webview_windows()) {
      const auto s = window.state().value();
      EXPECT_EQ(kalvo_test::icon_width(s.big_icon), 256)
          << label;  // the program's icon, not a default
      // Compares handles rather than pictures: both sizes must be the very icon whose width was
      // just read as 256.
      EXPECT_EQ(s.small_icon, s.big_icon) << label;
      EXPECT_EQ(s.background, WINDOW_BACKGROUND) << label;
      EXPECT_EQ(s.webview_background, WINDOW_BACKGROUND) << label;
    }
    // "setup" is pushed by the raise, then again by the pump's first round.
    const std::string setup_push = "window.__kalvoBoot&&window.__kalvoBoot(0.08,0.16);";
    // The pump works on its own time, so the test polls instead of looking once. Progress 8 is
    // written as 0.08, with a second value 8 hundredths further on, 0.16.
    EXPECT_TRUE(eventually([&] { return count(scripts_in(h, "splashscreen"), setup_push) >= 2; }));
    EXPECT_EQ(BOOT_PROGRESS.load(), 8u);
    // The guards are in place: the start page of the main window's settings was refused.
    EXPECT_EQ(h.get_webview_window("main")->url().value(), "about:blank");
    // This test sets no captures, so there is nothing to note and even an empty log file would
    // fail here.
    EXPECT_FALSE(std::filesystem::exists(app.data() / L"backend-spawn.log"));
  });
  ASSERT_TRUE(app.inputs);
  EXPECT_EQ(app.inputs->resource_dir, app.dir.path());
  EXPECT_EQ(app.inputs->data_dir, app.data());
  EXPECT_NE(app.inputs->processes, nullptr);
}

TEST(WindowPhase, WritesTheNotesOfRunInTheirOrderAndLetterCase) {
  ProgramApp app;
  // Set before `run`, because the notes are written during start-up. The three names share one
  // line and keep their given spelling; the failed DLL call adds a second line.
  app.captures = {
      .removed_webview2_names = {"WEBVIEW2_USER_DATA_FOLDER", "webview2_browser_executable_folder",
                                 "WebView2_Release_Channel_Preference"},
      .dll_dir_ok = false};
  app.run([](const kfw::AppHandle&) {});
  EXPECT_EQ(
      log_lines(app.data()),
      (std::vector<std::string>{
          "[boot] variables WEBVIEW2_* héritées de l'environnement, retirées : WEBVIEW2_USER_DATA_FOLDER, webview2_browser_executable_folder, WebView2_Release_Channel_Preference",
          "[boot] SetDllDirectoryW a échoué : le dossier courant reste dans la recherche des DLL"}));
}

TEST(WindowPhase, FoldersFallBackAndOnlyTheResourceFolderLosesTheVerbatimPrefix) {
  using Lookup = kfw::PathResolver::Lookup;
  // The lambda holds its own copy of the path, so a lookup stays valid after the argument is gone.
  auto gives = [](std::wstring p) -> Lookup {
    return [p] { return kbase::Result<std::filesystem::path>(std::filesystem::path(p)); };
  };
  const Lookup fails = [] { return kbase::Result<std::filesystem::path>(kbase::Error{"x"}); };
  // A failed resource lookup gives "."; a failed data lookup takes the resource folder after its
  // prefix was cut, so \\?\C:\kalvo yields C:\kalvo for both. The UNC form keeps its prefix, since
  // cutting it would leave the relative path UNC\srv\share.
  struct Case {
    Lookup resources, data;
    std::wstring resource_dir, data_dir;
  } cases[] = {
      {fails, fails, L".", L"."},
      {gives(L"\\\\?\\C:\\kalvo"), fails, L"C:\\kalvo", L"C:\\kalvo"},
      {gives(L"\\\\?\\C:\\kalvo"), gives(L"\\\\?\\C:\\users\\x\\data"), L"C:\\kalvo",
       L"\\\\?\\C:\\users\\x\\data"},
      {gives(L"\\\\?\\UNC\\srv\\share"), gives(L"C:\\d"), L"\\\\?\\UNC\\srv\\share", L"C:\\d"},
  };
  for (const auto& c : cases) {
    ProgramApp app;
    app.paths = kfw::PathResolver(c.resources, c.data);
    app.run([](const kfw::AppHandle&) {});
    ASSERT_TRUE(app.inputs);
    // The native strings are compared, so the prefix and each separator must match character for
    // character.
    EXPECT_EQ(app.inputs->resource_dir.native(), c.resource_dir);
    EXPECT_EQ(app.inputs->data_dir.native(), c.data_dir);
  }
}

TEST(WindowPhase, WithoutMainSettingsTheSplashIsStillDressedAndPumped) {
  ProgramApp app;
  app.adjust = [](kfw::AppContext& ctx) {
    // Runs on the configuration before start-up, so the hook finds no settings to build `main`
    // from.
    std::erase_if(ctx.config.windows, [](const auto& w) { return w.label == "main"; });
  };
  app.run([&](const kfw::AppHandle& h) {
    ASSERT_EQ(h.webview_windows().size(), 1u);
    const auto s = h.get_webview_window("splashscreen")->state().value();
    EXPECT_EQ(kalvo_test::icon_width(s.big_icon), 256);
    EXPECT_EQ(s.background, WINDOW_BACKGROUND);
    EXPECT_EQ(BOOT_PROGRESS.load(), 8u);
    EXPECT_TRUE(eventually([&] { return scripts_in(h, "splashscreen").size() >= 2; }));
  });
  EXPECT_FALSE(std::filesystem::exists(app.data() / L"backend-spawn.log"));
}

TEST(WindowPhase, AMainWindowThatCannotBeBuiltFailsTheHookAndLeavesNoWindow) {
  ProgramApp app;
  app.adjust = [](kfw::AppContext& ctx) {
    // Marking `main` for creation makes the framework build it from its settings, so the hook's
    // own attempt meets a label already in use.
    for (auto& w : ctx.config.windows) w.create = w.create || w.label == "main";
  };
  bool body_ran = false;
  // `start` hands back the outcome, which this test needs in order to read the failure message.
  auto code = app.start([&](const kfw::AppHandle&) { body_ran = true; });
  ASSERT_FALSE(code.ok());
  EXPECT_EQ(code.message(), "a window with the label `main` already exists");
  EXPECT_FALSE(body_ran);
  EXPECT_EQ(BOOT_PROGRESS.load(), 0u);  // nothing after the main window was tried
}

TEST(WindowPhase, AProgressAlreadyPastSetupStaysAndIsPushedAsItIs) {
  ProgramApp app;
  // 26 is above the 8 that this phase raises to, so the raise must leave it alone.
  app.progress_at_start = 26;
  app.run([&](const kfw::AppHandle& h) {
    EXPECT_EQ(BOOT_PROGRESS.load(), 26u);
    const auto pushes = scripts_in(h, "splashscreen");
    ASSERT_FALSE(pushes.empty());
    // The first push already carries the higher value: 26 becomes 0.26, and 8 hundredths more make
    // 0.34. A push of 0.08 would move the bar backwards.
    EXPECT_EQ(pushes.front(), "window.__kalvoBoot&&window.__kalvoBoot(0.26,0.34);");
  });
}

}  // namespace

// The framework commands that act for real here, from an own page of the window "main":
// links through the link rule to the system's handler, the file-open dialog, and the
// calling window maximized, minimized and closed.

#include <gtest/gtest.h>

#include "command_app.h"

namespace {

using kalvo_test::CommandApp;
using kalvo_test::with_command_app;

TEST(LinkPlugin, OpensOnlyLinksThatMatchTheRule) {
  struct Case {
    const char* link;
    bool opened;
  };
  const Case cases[] = {
      {"https://kalvo.example/aide", true},
      {"http://a1", true},
      {"https://ab", true},
      {"mailto:ab", true},
      {"mailto:support@kalvo.example", true},
      {"tel:0791234567", true},
      {"tel:1+", true},
      {"https://a", false},  // a word character, then nothing more
      {"https://", false},
      {"https://-x.example/", false},
      {"mailto:a", false},
      {"mailto:@kalvo.example", false},
      {"tel:+41791234567", false},
      {"HTTPS://kalvo.example/", false},
      {" https://kalvo.example/", false},
      {"ftp://files.example/x", false},
      {"file:///C:/windows/win.ini", false},
      {"C:\\windows\\notepad.exe", false},
      {"javascript:alert(1)", false},
      {"https://a\n", false},
      {"", false},
  };
  with_command_app([&](CommandApp& app) {
    // Collects the accepted links in the order of the table. The comparison after the loop thus
    // shows both that each one reached the handler once and that no refused link did.
    std::vector<std::string> expected;
    for (const Case& c : cases) {
      const auto r = app.call("main", "plugin:shell|open", {{"path", c.link}});
      EXPECT_EQ(r.ok, c.opened) << c.link << ": " << r.error;
      if (c.opened) {
        expected.push_back(c.link);
      } else {
        EXPECT_EQ(
            r.error,
            R"(the link does not match the allowed pattern ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)")
            << c.link;
      }
    }
    EXPECT_EQ(app.recorder().opened(), expected);

    // The page names no program, and the link is a text.
    auto with = app.call("main", "plugin:shell|open",
                         {{"path", "https://kalvo.example/"}, {"with", "C:\\evil.exe"}});
    EXPECT_EQ(with.error, "opening a link with a chosen program is not available here");
    auto number = app.call("main", "plugin:shell|open", {{"path", 7}});
    EXPECT_EQ(number.error,
              "invalid args `path` for command `plugin:shell|open`: invalid type: number, "
              "expected a string");
    // The list is the same as before the two calls, so neither the chosen program nor the number
    // led to an opened link.
    EXPECT_EQ(app.recorder().opened(), expected);
  });
}

// A click can end in three ways: the page script turns it into a command, a new window is
// requested, or the page navigates. The script chooses by scheme and target alone; the stricter
// link rule is applied afterwards by the command, which is why a click can become a command and
// still be refused.
TEST(LinkPlugin, PageScriptTurnsNewWindowLinksOfTheFourSchemesIntoOpenRequests) {
  using Kind = kfw::LinkClickOutcome::Kind;
  struct Case {
    const char* href;
    const char* target;
    Kind kind;
    bool ok;  // the command's answer, or the handler's
  };
  const Case cases[] = {
      {"https://kalvo.example/aide", "_blank", Kind::command, true},
      {"http://kalvo.example/", "_blank", Kind::command, true},
      {"mailto:support@kalvo.example", "_blank", Kind::command, true},
      {"tel:0791234567", "_blank", Kind::command, true},
      // The script sends it, the rule refuses it.
      {"https://-x.example/", "_blank", Kind::command, false},
      {"ftp://files.example/x", "_blank", Kind::new_window, true},
      {"https://kalvo.example/ailleurs", "", Kind::navigation, true},
  };
  with_command_app([&](CommandApp& app) {
    for (const Case& c : cases) {
      // The page is shown again before each click, so that no case starts from what an earlier
      // click left behind.
      app.show("main", kalvo_test::MAIN_PAGE);
      const auto out = app.click("main", c.href, c.target);
      EXPECT_EQ(out.kind, c.kind) << c.href;
      // The outcome's kind decides which field counts: a command carries a reply, while the other
      // two kinds carry the handler's verdict in allowed.
      if (c.kind == Kind::command) {
        ASSERT_TRUE(out.reply) << c.href;
        EXPECT_EQ(out.reply->ok, c.ok) << c.href << ": " << out.reply->error;
      } else {
        EXPECT_EQ(out.allowed, c.ok) << c.href;
      }
    }
    // Five clicks become commands but four links are opened, since the rule turns down the host
    // that begins with a hyphen.
    const std::vector<std::string> opened = {"https://kalvo.example/aide", "http://kalvo.example/",
                                             "mailto:support@kalvo.example", "tel:0791234567"};
    EXPECT_EQ(app.recorder().opened(), opened);

    // On the server's page the same click meets the permission gate.
    app.show("main", kalvo_test::SERVER_PAGE);
    // The link is one that was opened from the program's own page above, so the refusal comes from
    // the page that asks and not from the link.
    const auto out = app.click("main", "https://kalvo.example/aide", "_blank");
    ASSERT_TRUE(out.reply);
    EXPECT_EQ(out.reply->error, "Command plugin:shell|open not allowed by ACL");
    EXPECT_EQ(app.recorder().opened(), opened);
  });
}

// A long link once overflowed the rule's stack and took the program down with the
// server's tree still running.
TEST(LinkPlugin, JudgesATenMegabyteLinkFromTheCommandAndFromAClick) {
  // The fixed part has 22 characters and the tail 10485760, all of which the pattern's last part
  // has to run through. A matcher that recurses for each character would exhaust the stack here.
  const std::string link = "https://kalvo.example/" + std::string(10 * 1024 * 1024, 'a');
  with_command_app([&](CommandApp& app) {
    const auto r = app.call("main", "plugin:shell|open", {{"path", link}});
    EXPECT_TRUE(r.ok) << r.error.substr(0, 200);
    // Dropping the first five characters removes https and keeps the rest, so this is an ftp link
    // of nearly the same length.
    const auto refused = app.call("main", "plugin:shell|open", {{"path", "ftp" + link.substr(5)}});
    EXPECT_FALSE(refused.ok);

    app.show("main", kalvo_test::MAIN_PAGE);
    const auto out = app.click("main", link, "_blank");
    ASSERT_TRUE(out.reply);
    // The error text is cut to 200 characters, so that a failure which quotes the link does not
    // print megabytes.
    EXPECT_TRUE(out.reply->ok) << out.reply->error.substr(0, 200);
    EXPECT_EQ(app.recorder().opened(), (std::vector<std::string>{link, link}));
  });
}

TEST(DialogPlugin, OpenShowsTheDialogOverTheCallingWindowWithThePagesOptions) {
  with_command_app([](CommandApp& app) {
    kalvo_test::Recorder& rec = app.recorder();
    const HWND main = app.handle().get_webview_window("main")->hwnd().value();

    // No answer has been set yet, which plays a user who cancels: the command succeeds with null
    // and reports no error.
    auto cancelled = app.call("main", "plugin:dialog|open");
    EXPECT_TRUE(cancelled.ok) << cancelled.error;
    EXPECT_TRUE(cancelled.value.is_null());

    rec.dialog_answer = {"C:\\users\\root\\a.txt", "C:\\users\\root\\b.txt"};
    // The JSON library reads a brace list of pairs that start with a string as an object. The
    // extra pair of braces around the filter is what makes filters an array with one object in it.
    const nlohmann::json options = {
        {"title", "Choisir"},
        {"multiple", true},
        {"defaultPath", "C:\\users\\root"},
        {"filters", {{{"name", "Textes"}, {"extensions", {"txt", "md"}}}}}};
    auto many = app.call("main", "plugin:dialog|open", {{"options", options}});
    // The shape of the answer follows the multiple option: with it the page gets an array of both
    // paths, without it a bare string holding the first path, although the same two paths are
    // still set.
    EXPECT_EQ(many.value, nlohmann::json(rec.dialog_answer));
    auto one = app.call("main", "plugin:dialog|open", {{"options", {{"directory", true}}}});
    EXPECT_EQ(one.value, "C:\\users\\root\\a.txt");

    ASSERT_EQ(rec.dialogs.size(), 3u);
    // The dialog is owned by the window whose page made the call. Without options the flags stay
    // off, as the first request shows.
    EXPECT_EQ(rec.dialogs[0].owner, main);
    EXPECT_FALSE(rec.dialogs[0].multiple);
    const kfw::OpenDialogRequest& asked = rec.dialogs[1];
    EXPECT_EQ(asked.title, "Choisir");
    EXPECT_TRUE(asked.multiple);
    EXPECT_FALSE(asked.directory);
    EXPECT_EQ(asked.default_path, "C:\\users\\root");
    ASSERT_EQ(asked.filters.size(), 1u);
    EXPECT_EQ(asked.filters[0].name, "Textes");
    EXPECT_EQ(asked.filters[0].extensions, (std::vector<std::string>{"txt", "md"}));
    EXPECT_TRUE(rec.dialogs[2].directory);

    // Options of the wrong shape never reach the dialog.
    for (const nlohmann::json& bad :
         {nlohmann::json{{"options", "x"}}, nlohmann::json{{"options", {{"multiple", "yes"}}}},
          nlohmann::json{{"options", {{"filters", {{{"name", "n"}}}}}}}}) {
      // The three shapes are a text in place of the options, a text in place of a flag, and a
      // filter without extensions. Each error names the whole options argument first.
      auto r = app.call("main", "plugin:dialog|open", bad);
      EXPECT_FALSE(r.ok) << bad.dump();
      EXPECT_TRUE(r.error.starts_with("invalid args `options` for command `plugin:dialog|open`: "))
          << r.error;
    }
    EXPECT_EQ(rec.dialogs.size(), 3u);
  });
}

TEST(WindowCommands, QueriesAnswerForTheCallingWindow) {
  with_command_app([](CommandApp& app) {
    const auto main = app.handle().get_webview_window("main");
    // The expected numbers come from the window itself and not from the configuration, so the test
    // holds wherever the window was placed. Width and height are differences of the client
    // rectangle's edges.
    const auto state = main->state().value();
    EXPECT_EQ(app.call("main", "plugin:window|title").value, "KALVO");
    EXPECT_EQ(app.call("main", "plugin:window|inner_size").value,
              nlohmann::json({{"width", state.client.right - state.client.left},
                              {"height", state.client.bottom - state.client.top}}));
    EXPECT_EQ(app.call("main", "plugin:window|outer_position").value,
              nlohmann::json({{"x", state.outer.left}, {"y", state.outer.top}}));
    // The web view is expected to fill the client area, hence the same size from both commands.
    EXPECT_EQ(app.call("main", "plugin:webview|webview_size").value,
              app.call("main", "plugin:window|inner_size").value);
    EXPECT_EQ(app.call("main", "plugin:window|get_all_windows").value,
              nlohmann::json({"main", "splashscreen"}));
    EXPECT_EQ(app.call("main", "plugin:window|is_visible").value, true);
    EXPECT_EQ(app.call("main", "plugin:window|is_resizable").value, true);
    EXPECT_EQ(app.call("main", "plugin:window|is_closable").value, true);
    // A factor of 1.0 belongs to 96 DPI; on a display scaled to 150 percent, a DPI-aware window
    // would report 1.5.
    EXPECT_EQ(app.call("main", "plugin:window|scale_factor").value, 1.0);
    const auto theme = app.call("main", "plugin:window|theme").value;
    EXPECT_TRUE(theme == "light" || theme == "dark") << theme.dump();
    const auto monitors = app.call("main", "plugin:window|available_monitors").value;
    // These two checks stop the test early, because taking the front of an empty array is
    // undefined.
    ASSERT_TRUE(monitors.is_array());
    ASSERT_FALSE(monitors.empty());
    EXPECT_EQ(app.call("main", "plugin:window|primary_monitor").value, monitors.front());
    auto no_point = app.call("main", "plugin:window|monitor_from_point", {{"x", 1}});
    // With x given and y left out, the error names the argument that is missing.
    EXPECT_EQ(no_point.error,
              "invalid args `y` for command `plugin:window|monitor_from_point`: expected a number");
    // The other platforms' queries are not answered with made-up values.
    EXPECT_EQ(app.call("main", "plugin:window|activity_name").error,
              "command plugin:window|activity_name is not available here");
  });
}

TEST(WindowCommands, MaximizeMinimizeAndCloseActOnTheCallingWindow) {
  with_command_app([](CommandApp& app) {
    const auto main = app.handle().get_webview_window("main");
    EXPECT_TRUE(app.call("main", "plugin:window|maximize").ok);
    EXPECT_TRUE(main->state()->maximized);
    EXPECT_EQ(app.call("main", "plugin:window|is_maximized").value, true);
    // The toggle depends on the state before it: the window was maximized just above, so this call
    // restores it.
    EXPECT_TRUE(app.call("main", "plugin:window|internal_toggle_maximize").ok);
    EXPECT_FALSE(main->state()->maximized);
    EXPECT_TRUE(app.call("main", "plugin:window|minimize").ok);
    EXPECT_TRUE(main->state()->minimized);
    EXPECT_EQ(app.call("main", "plugin:window|is_minimized").value, true);
    EXPECT_FALSE(app.handle().get_webview_window("splashscreen")->state()->minimized);

    const auto closed = app.call("main", "plugin:window|close");
    EXPECT_TRUE(closed.ok) << closed.error;
    // The close is answered before the window is gone, so the test polls for up to 200 times 10
    // ms, about two seconds, until the label no longer resolves.
    for (int i = 0; i < 200 && app.handle().get_webview_window("main"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(app.handle().get_webview_window("main"));
    EXPECT_TRUE(app.handle().get_webview_window("splashscreen"));
    // An empty task that the loop still carries out shows that closing this window did not end the
    // application.
    EXPECT_TRUE(app.handle().run_on_loop([] {}).ok());
    // The loop is still running and could add events, so the list is read under the recorder's
    // mutex.
    std::lock_guard lock(app.recorder().m);
    // The splash window is left: the application goes on.
    EXPECT_EQ(app.recorder().events,
              (std::vector<std::string>{"close_requested main", "destroyed main"}));
  });
}

TEST(WindowCommands, ALabelInTheArgumentsDoesNotSteerThemToAnotherWindow) {
  with_command_app([](CommandApp& app) {
    // Both handles are taken while the windows exist, since a label stops resolving once its
    // window is destroyed. Asking Windows by handle also keeps the checks independent of the
    // framework's own state.
    const HWND main = app.handle().get_webview_window("main")->hwnd().value();
    const HWND splash = app.handle().get_webview_window("splashscreen")->hwnd().value();
    const nlohmann::json other = {{"label", "splashscreen"}};
    struct Step {
      const char* command;
      bool main_zoomed, main_iconic;
    };
    // The steps build on each other: maximized, back to normal through the toggle, then minimized.
    // Each row holds the state expected of the calling window after its command, while the window
    // named in the label must stay visible and unchanged throughout.
    const Step steps[] = {
        {"plugin:window|maximize", true, false},
        {"plugin:window|internal_toggle_maximize", false, false},
        {"plugin:window|minimize", false, true},
    };
    for (const Step& s : steps) {
      const auto r = app.call("main", s.command, other);
      EXPECT_TRUE(r.ok) << s.command << ": " << r.error;
      // These Windows calls return an integer that is nonzero for yes, so it is turned into a bool
      // before it is compared.
      EXPECT_EQ(::IsZoomed(main) != FALSE, s.main_zoomed) << s.command;
      EXPECT_EQ(::IsIconic(main) != FALSE, s.main_iconic) << s.command;
      EXPECT_FALSE(::IsZoomed(splash)) << s.command;
      EXPECT_FALSE(::IsIconic(splash)) << s.command;
      EXPECT_TRUE(::IsWindowVisible(splash)) << s.command;
    }

    EXPECT_TRUE(app.call("main", "plugin:window|close", other).ok);
    for (int i = 0; i < 200 && ::IsWindow(main); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(::IsWindow(main));
    EXPECT_TRUE(::IsWindow(splash));
    EXPECT_TRUE(app.handle().get_webview_window("splashscreen"));
  });
}

}  // namespace

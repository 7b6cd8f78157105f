// Command dispatch: the permission gate in front of plugin commands and of the
// application's own commands for foreign pages, and the framework's error answers.

#include <gtest/gtest.h>

#include <span>

#include "app_fixture.h"
#include "framework/app.h"
#include "framework/command.h"

namespace {

using kfw::CallOrigin;

kfw::CommandGrant grant_for(kfw::GrantOrigin origin = {}) {
  kfw::CommandGrant grant;
  grant.window_patterns.push_back(*kfw::LabelPattern::compile("main"));
  grant.origin = std::move(origin);
  return grant;
}

kfw::PermissionTable main_window_grants(std::vector<std::string> keys) {
  kfw::PermissionTable table;
  for (const auto& key : keys) table.grants_by_command[key].push_back(grant_for());
  return table;
}

struct Call {
  const char* command;
  const char* window;
  CallOrigin origin;
  const char* answer;      // the value, or the error text
  const char* webview{};  // the calling web view's label, when not the window's
};

const CallOrigin own{CallOrigin::Kind::local, {}};
const CallOrigin server{CallOrigin::Kind::remote, "http://127.0.0.1:3000/"};

// An application whose handler knows get_app_version and whose dialog plugin answers
// every command with "picked", behind the given table; plays each call and compares the
// answer. Returns how many calls reached the handler.
int expect_answers(kfw::PermissionTable table, std::span<const Call> calls) {
  kfw::Builder builder;
  int handler_calls = 0;
  builder.invoke_handler([&](kfw::Invoke& call) {
    ++handler_calls;
    if (call.command() != "get_app_version") return false;
    call.resolve("0.4.0");
    return true;
  });
  builder.plugin(kfw::Plugin{.name = "dialog", .handler = [](kfw::Invoke& call) {
                               call.resolve("picked");
                               return true;
                             }});
  builder.plugin(kfw::shell_plugin());
  auto ctx = kfw_test::context({});
  ctx.authority = kfw::Authority({}, std::move(table));
  auto app = std::move(builder).build(std::move(ctx));
  if (!app.ok()) {
    ADD_FAILURE() << app.message();
    return -1;
  }
  for (const Call& c : calls) {
    kfw::InvokeRequest request{c.command, nlohmann::json::object(), c.window,
                               c.webview ? c.webview : c.window, c.origin};
    std::optional<kfw::InvokeAnswer> answer;
    kfw::dispatch_invoke(app->handle(), request,
                         [&](kfw::InvokeAnswer a) { answer.emplace(std::move(a)); });
    if (!answer) {
      ADD_FAILURE() << c.command << ": no answer";
      continue;
    }
    const std::string got = answer->ok() ? answer->value().dump() : answer->message();
    EXPECT_EQ(got, c.answer) << c.command << " from " << c.window;
  }
  return handler_calls;
}

TEST(CommandDispatch, GatesPluginCommandsAndForeignPagesAndAnswersWithTheFrameworksTexts) {
  const Call calls[] = {
      {"get_app_version", "main", own, "\"0.4.0\""},
      {"get_app_version", "splashscreen", own, "\"0.4.0\""},
      {"get_app_version", "main", server, "Command get_app_version not allowed by ACL"},
      {"Get_App_Version", "main", own, "command Get_App_Version not found"},
      {"plugin:dialog|open", "main", own, "\"picked\""},
      {"plugin:dialog|open", "mainx", own, "Command plugin:dialog|open not allowed by ACL"},
      {"plugin:dialog|open", "main", server, "Command plugin:dialog|open not allowed by ACL"},
      {"plugin:dialog|message", "main", own, "Command plugin:dialog|message not allowed by ACL"},
      {"plugin:shell|open", "main", own,
       "invalid args `path` for command `plugin:shell|open`: missing required key path"},
      {"plugin:shell|nope", "main", own, "command plugin:shell|nope not found"},
  };
  const int handler_calls = expect_answers(
      main_window_grants({"plugin:dialog|open", "plugin:shell|open", "plugin:shell|nope"}), calls);
  EXPECT_EQ(handler_calls, 3);  // foreign pages never reach the handler
}

TEST(CommandDispatch, ADenialRefusesAGrantedCommandToThePagesOfItsOrigin) {
  kfw::PermissionTable table =
      main_window_grants({"plugin:dialog|open", "plugin:dialog|save", "plugin:dialog|message"});
  table.denials_by_command["plugin:dialog|save"].push_back(grant_for());
  table.denials_by_command["plugin:dialog|message"].push_back(grant_for(kfw::GrantOrigin{
      .kind = CallOrigin::Kind::remote, .url_pattern = "http://127.0.0.1:3000/*"}));
  const Call calls[] = {
      {"plugin:dialog|save", "main", own, "Command plugin:dialog|save not allowed by ACL"},
      {"plugin:dialog|open", "main", own, "\"picked\""},
      // Denied to the server's pages only: the own page keeps its grant.
      {"plugin:dialog|message", "main", own, "\"picked\""},
  };
  expect_answers(std::move(table), calls);
}

TEST(CommandDispatch, AGrantMatchesByWebViewLabelOrRemoteUrlPatternAndTheGateCoversOwnCommands) {
  kfw::PermissionTable table;
  // Only a web-view pattern: the window's label plays no part.
  kfw::CommandGrant by_webview;
  by_webview.webview_patterns.push_back(*kfw::LabelPattern::compile("inner"));
  table.grants_by_command["plugin:dialog|open"].push_back(std::move(by_webview));
  // Pages of one remote site only.
  table.grants_by_command["plugin:dialog|save"].push_back(grant_for(kfw::GrantOrigin{
      .kind = CallOrigin::Kind::remote, .url_pattern = "https://kalvo.example/*"}));
  // With the gate on, the application's own commands need a grant of their own too.
  table.app_command_gate = true;
  table.grants_by_command["get_app_version"].push_back(grant_for());
  const CallOrigin site{CallOrigin::Kind::remote, "https://kalvo.example/console"};
  const CallOrigin other_site{CallOrigin::Kind::remote, "https://evil.example/kalvo.example/"};
  const Call calls[] = {
      {"plugin:dialog|open", "main", own, "\"picked\"", "inner"},
      {"plugin:dialog|open", "inner", own, "Command plugin:dialog|open not allowed by ACL", "main"},
      {"plugin:dialog|save", "main", site, "\"picked\""},
      {"plugin:dialog|save", "main", other_site, "Command plugin:dialog|save not allowed by ACL"},
      {"plugin:dialog|save", "main", server, "Command plugin:dialog|save not allowed by ACL"},
      {"plugin:dialog|save", "main", own, "Command plugin:dialog|save not allowed by ACL"},
      {"get_app_version", "main", own, "\"0.4.0\""},
      {"get_app_version", "splashscreen", own, "Command get_app_version not allowed by ACL"},
      {"Get_App_Version", "main", own, "Command Get_App_Version not allowed by ACL"},
  };
  EXPECT_EQ(expect_answers(std::move(table), calls), 1);
}

TEST(CommandArguments, TextArgumentErrorsNameTheArgumentAndTheCommand) {
  auto app = kfw::Builder().build(kfw_test::context({}));
  ASSERT_TRUE(app.ok());
  auto arg = [&](nlohmann::json args) {
    kfw::Invoke call(app->handle(),
                     kfw::InvokeRequest{"boot_progress", std::move(args), "main", "main", {}}, {});
    return call.string_arg("phase");
  };
  EXPECT_EQ(arg({{"phase", "ready"}}).value(), "ready");
  for (const auto& bad : {nlohmann::json::object(), nlohmann::json{{"phase", 3}},
                          nlohmann::json{{"phase", nullptr}}}) {
    auto r = arg(bad);
    ASSERT_FALSE(r.ok()) << bad.dump();
    EXPECT_EQ(r.message().rfind("invalid args `phase` for command `boot_progress`: ", 0), 0u)
        << r.message();
  }
}

TEST(LabelPattern, MatchesExactlyUnlessItHoldsWildcards) {
  auto main = *kfw::LabelPattern::compile("main");
  EXPECT_TRUE(main.matches("main"));
  EXPECT_FALSE(main.matches("Main"));
  EXPECT_FALSE(main.matches("main2"));
  auto any = *kfw::LabelPattern::compile("m*n?");
  EXPECT_TRUE(any.matches("main2"));
  EXPECT_FALSE(any.matches("main"));
  EXPECT_FALSE(kfw::LabelPattern::compile(""));
}

}  // namespace

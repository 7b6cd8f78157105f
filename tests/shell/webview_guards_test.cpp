// The main web view's guards: the internal routes and the navigation policy as tables,
// then the guards as the window phase installs them, in a running application with the
// program's own configuration and front-end folder.

#include "shell/webview_guards.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ostream>

#include "shell_app.h"
#include "update/installer_launch.h"

namespace kalvo_lib::shell {
// A failed route check names the route, not its bytes.
void PrintTo(const InternalRoute& route, std::ostream* os) {
  static const char* const kinds[] = {"progress", "ready", "quit", "update"};
  *os << kinds[static_cast<int>(route.kind)];
  if (route.kind == InternalRoute::Kind::progress) *os << " " << boot_step_name(route.step);
}
}  // namespace kalvo_lib::shell

namespace {

using namespace kalvo_lib::shell;
using namespace kalvo_shell_test;
using namespace std::chrono_literals;
using Kind = InternalRoute::Kind;

kfw::Url url(const std::string& text) {
  auto parsed = kfw::Url::parse(text);
  if (!parsed) ADD_FAILURE() << "no URL: " << text;
  return parsed.value_or(kfw::Url());
}

TEST(InternalRoutes, AreExactPathsOnTheLocalServerAddressOnly) {
  auto progress = [](BootStep s) { return InternalRoute{.kind = Kind::progress, .step = s}; };
  const std::pair<std::string, InternalRoute> routes[] = {
      {"/__kalvo/pret", InternalRoute{.kind = Kind::ready}},
      {"/__kalvo/quitter", InternalRoute{.kind = Kind::quit}},
      {"/__kalvo/mettre-a-jour", InternalRoute{.kind = Kind::update}},
      {"/__kalvo/progres/shell_painted", progress(BootStep::shell_painted)},
      {"/__kalvo/progres/page_painted", progress(BootStep::page_painted)},
      {"/__kalvo/progres/stores_loading", progress(BootStep::stores_loading)},
      {"/__kalvo/progres/stores_hydrated", progress(BootStep::stores_hydrated)},
      {"/__kalvo/progres/ready", progress(BootStep::ready)},
  };
  const std::string server = "http://127.0.0.1:3000";
  for (const auto& [path, route] : routes) {
    // Query and fragment are not part of the path.
    for (const char* tail : {"", "?x=1", "#haut", "?a=1#b"})
      EXPECT_EQ(classify_internal_route(url(server + path + tail)), route) << path << tail;

    // Near misses are ordinary pages of the server ("/__kalvo/quitter-confirm" does not
    // quit): a trailing slash, a longer or a shorter name, another case, the name
    // percent-encoded (paths are compared undecoded), the path elsewhere in the tree.
    const std::size_t name = path.rfind('/') + 1;
    std::string capital = path, upper = path, encoded = path.substr(0, name);
    capital[name] = static_cast<char>(std::toupper(static_cast<unsigned char>(capital[name])));
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    char escape[4];
    std::snprintf(escape, sizeof escape, "%%%02X", static_cast<unsigned char>(path[name]));
    encoded += escape + path.substr(name + 1);
    const std::string near_misses[] = {path + "/",
                                       path + "-confirm",
                                       path.substr(0, path.size() - 1),
                                       capital,
                                       upper,
                                       encoded,
                                       "/x" + path,
                                       path + "/x",
                                       "/" + path};
    for (const std::string& miss : near_misses)
      EXPECT_EQ(classify_internal_route(url(server + miss)), std::nullopt) << miss;

    // The same path on any other address.
    for (const char* other : {"http://localhost:3000", "http://127.0.0.1", "http://127.0.0.1:3001",
                              "https://127.0.0.1:3000", "http://kfw.localhost", "kfw://localhost",
                              "blob:http://127.0.0.1:3000"})
      EXPECT_EQ(classify_internal_route(url(other + path)), std::nullopt) << other << path;
  }

  // The shell's own steps, names that are no step, and the progress path without a name.
  for (const char* path : {"/__kalvo/progres/setup", "/__kalvo/progres/server_spawned",
                           "/__kalvo/progres/server_listening", "/__kalvo/progres/navigated",
                           "/__kalvo/progres/Ready", "/__kalvo/progres/", "/__kalvo/progres",
                           "/__kalvo/", "/__kalvo/progres//ready", "/__kalvo/progres/%72eady"})
    EXPECT_EQ(classify_internal_route(url(server + path)), std::nullopt) << path;
}

TEST(NavigationPolicy, AllowsTheBlankPageTheBootFailurePageAndTheLocalServer) {
  const std::pair<const char*, bool> cases[] = {
      {"about:blank", true},
      {"about:srcdoc", false},
      {"data:text/html,<p>x</p>", false},
      {"file:///C:/Windows/win.ini", false},
      {"javascript:alert(1)", false},
      {"ws://127.0.0.1:3000/", false},
      // The local server: any path, query or fragment; only that address.
      {"http://127.0.0.1:3000/", true},
      {"http://127.0.0.1:3000/app/settings?tab=2#x", true},
      {"http://127.0.0.1:3000/__kalvo/pret/", true},
      {"http://127.0.0.1/", false},
      {"http://127.0.0.1:3001/", false},
      {"https://127.0.0.1:3000/", false},
      {"http://localhost:3000/", false},
      {"http://[::1]:3000/", false},
      {"http://127.0.0.2:3000/", false},
      // The own origin: the boot-failure page only, with any query.
      {"http://kfw.localhost/erreur-demarrage.html?code=E-503&raison=muet&journal=C%3A", true},
      {"https://kfw.localhost/erreur-demarrage.html", true},
      {"kfw://localhost/erreur-demarrage.html", true},
      {"http://kfw.localhost:8080/erreur-demarrage.html", true},
      {"http://kfw.localhost/", false},
      {"http://kfw.localhost/index.html", false},
      {"kfw://localhost/index.html", false},
      {"kfw://localhost/splashscreen.html", false},
      {"http://kfw.localhost/erreur-demarrage.html/", false},
      {"http://kfw.localhost/Erreur-demarrage.html", false},
      {"kfw://other/erreur-demarrage.html", false},
      {"http://evil.test/erreur-demarrage.html", false},
      {"https://example.com/", false},
      // Blob URLs by the URL they wrap.
      {"blob:http://127.0.0.1:3000/6f1c-uuid", true},
      {"blob:http://127.0.0.1:3000/__kalvo/pret", true},  // policy only, never a route
      {"blob:https://kfw.localhost/erreur-demarrage.html", true},
      {"blob:kfw://localhost/erreur-demarrage.html", true},
      {"blob:http://kfw.localhost/index.html", false},
      {"blob:http://evil.test/6f1c-uuid", false},
      {"blob:http://127.0.0.1:3001/6f1c-uuid", false},
      {"blob:not-a-url", false},
      {"blob:about:blank", false},
      {"blob:blob:http://127.0.0.1:3000/x", false},
      {"blob:file:///C:/x", false},
  };
  for (const auto& [text, allowed] : cases)
    EXPECT_EQ(is_navigation_allowed(url(text)), allowed) << text;
  EXPECT_FALSE(deny_new_window({.url = url("http://127.0.0.1:3000/"), .features = "popup"}));
  EXPECT_FALSE(deny_download({.url = url("http://127.0.0.1:3000/f.zip")}));
}

// Plays the page in the main web view on the loop: true when the guard allowed it.
bool page_navigates(const kfw::AppHandle& h, const std::string& to) {
  bool allowed = true;
  (void)h.get_webview_window("main")->with_webview(
      [&](kfw::WebView& view) { allowed = kfw::PageDriver(view).navigate(to); });
  return allowed;
}

TEST(Guards, RoutesActAndAreCancelledNewWindowsAndDownloadsAreRefused) {
  ProgramApp app;
  app.run([&](const kfw::AppHandle& h) {
    auto main = *h.get_webview_window("main");
    EXPECT_FALSE(page_navigates(h, "http://127.0.0.1:3000/__kalvo/progres/stores_loading"));
    EXPECT_EQ(kalvo_lib::shell::BOOT_PROGRESS.load(), 72u);
    EXPECT_FALSE(page_navigates(h, "http://127.0.0.1:3000/__kalvo/progres/ready"));
    EXPECT_EQ(kalvo_lib::shell::BOOT_PROGRESS.load(), 100u);
    const auto pushes = scripts_in(h, "splashscreen");
    EXPECT_NE(
        std::find(pushes.begin(), pushes.end(), "window.__kalvoBoot&&window.__kalvoBoot(1,1);"),
        pushes.end());

    // The update request meets a hand-off under way: its refusal lands in the log.
    kalvo_lib::update::UPDATE_IN_PROGRESS = true;
    EXPECT_FALSE(page_navigates(h, "http://127.0.0.1:3000/__kalvo/mettre-a-jour"));
    kalvo_lib::update::UPDATE_IN_PROGRESS = false;
    EXPECT_EQ(log_lines(app.data()),
              std::vector<std::string>{"[maj] REFUS : une mise à jour est déjà en cours"});

    EXPECT_FALSE(main.state()->visible);
    EXPECT_FALSE(page_navigates(h, "http://127.0.0.1:3000/__kalvo/pret?x=1"));
    EXPECT_TRUE(main.state()->visible);
    EXPECT_FALSE(page_navigates(h, "http://127.0.0.1:3000/__kalvo/pret"));
    EXPECT_EQ(reveal_count(h), 2u);                // a repeated ready reveals again
    EXPECT_EQ(main.url().value(), "about:blank");  // no route ever loaded

    (void)main.with_webview([](kfw::WebView& view) {
      kfw::PageDriver page(view);
      EXPECT_FALSE(page.request_new_window("http://127.0.0.1:3000/", "noopener"));
      EXPECT_FALSE(page.request_new_window("https://example.com/"));
      EXPECT_FALSE(page.start_download("http://127.0.0.1:3000/export.zip"));
    });
  });
}

TEST(Guards, TheQuitRouteExitsWithZero) {
  ProgramApp app;
  std::atomic<bool> exit_asked{false};
  const int code = app.run(
      [&](const kfw::AppHandle& h) {
        EXPECT_FALSE(page_navigates(h, "http://127.0.0.1:3000/__kalvo/quitter"));
        EXPECT_TRUE(eventually([&] { return exit_asked.load(); }));
      },
      [&](const kfw::AppHandle&, const kfw::RunEvent& e) {
        if (auto* x = std::get_if<kfw::ExitRequestedEvent>(&e)) exit_asked = x->code == 0;
      });
  EXPECT_EQ(code, 0);
}

TEST(PageLoadGuard, OnlyAFinishedLoadOfTheBootFailurePageOnTheOwnOriginReveals) {
  using kfw::PageLoadEvent;
  struct Case {
    PageLoadEvent event;
    const char* url;
    bool reveals;
  };
  const Case cases[] = {
      {PageLoadEvent::Finished, "http://kfw.localhost/erreur-demarrage.html?code=E-503", true},
      {PageLoadEvent::Finished, "https://kfw.localhost/erreur-demarrage.html", true},
      {PageLoadEvent::Finished, "kfw://localhost/erreur-demarrage.html", true},
      {PageLoadEvent::Finished, "http://kfw.localhost:1430/erreur-demarrage.html", true},
      // The start of the same load does not count.
      {PageLoadEvent::Started, "http://kfw.localhost/erreur-demarrage.html?code=E-503", false},
      {PageLoadEvent::Started, "kfw://localhost/erreur-demarrage.html", false},
      // The page's path on another origin, and other pages of the own origin.
      {PageLoadEvent::Finished, "http://127.0.0.1:3000/erreur-demarrage.html", false},
      {PageLoadEvent::Finished, "http://localhost/erreur-demarrage.html", false},
      {PageLoadEvent::Finished, "http://evil.test/erreur-demarrage.html", false},
      {PageLoadEvent::Finished, "kfw://other/erreur-demarrage.html", false},
      {PageLoadEvent::Finished, "blob:http://kfw.localhost/erreur-demarrage.html", false},
      {PageLoadEvent::Finished, "http://kfw.localhost/index.html", false},
      {PageLoadEvent::Finished, "http://kfw.localhost/erreur-demarrage.html/", false},
      {PageLoadEvent::Finished, "about:blank", false},
  };
  clear_flags();
  kfw_test::run_with_body(kfw::Builder(), two_windows(), [&](const kfw::AppHandle& h) {
    const auto main = *h.get_webview_window("main");
    for (const Case& c : cases) {
      ERROR_PAGE_PENDING = true;
      const std::size_t before = reveal_count(h);
      const kfw::PageLoad load{.event = c.event, .url = url(c.url), .outcome = {}};
      ASSERT_TRUE(h.run_on_loop([&] { page_load_guard(main, load); }).ok());
      const std::string what =
          (c.event == PageLoadEvent::Started ? "started " : "finished ") + std::string(c.url);
      EXPECT_EQ(ERROR_PAGE_PENDING.load(), !c.reveals) << what;
      EXPECT_EQ(reveal_count(h) - before, c.reveals ? 1u : 0u) << what;
    }
  });
}

TEST(PageLoadGuard, TheFirstLoadOfTheServedPageRevealsAndALaterOneDoesNot) {
  ProgramApp app;
  app.run([&](const kfw::AppHandle& h) {
    auto main = *h.get_webview_window("main");
    // Another page's load does not take the flag.
    ERROR_PAGE_PENDING = true;
    ASSERT_TRUE(main.navigate("about:blank").ok());
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(ERROR_PAGE_PENDING.load());
    ERROR_PAGE_PENDING = false;

    afficher_erreur_demarrage(h, "E-504", "empreinte", app.data(), 300ms);
    ASSERT_TRUE(eventually([&] { return reveal_count(h) == 1; }));
    EXPECT_FALSE(ERROR_PAGE_PENDING.load());
    std::optional<kfw::LoadOutcome> load;
    (void)main.with_webview([&](kfw::WebView& v) { load = kfw::PageDriver(v).last_load(); });
    ASSERT_TRUE(load);
    EXPECT_EQ(load->http_status, 200);  // the page itself, from the front-end folder
    const std::string page = main.url().value();
    EXPECT_EQ(
        page.rfind(
            "http://kfw.localhost/erreur-demarrage.html?code=E-504&raison=empreinte&journal=", 0),
        0u);

    ASSERT_TRUE(main.navigate(page).ok());  // loaded again: the flag is already taken
    std::this_thread::sleep_for(450ms);     // past the watchdog's timeout
    EXPECT_EQ(reveal_count(h), 1u);
    EXPECT_EQ(log_lines(app.data()).size(), 2u);  // no watchdog line
  });
}

TEST(PageLoadGuard, AWatchdogThatComesFirstRevealsAndTheLateLoadDoesNot) {
  ProgramApp app;
  app.run([&](const kfw::AppHandle& h) {
    // The loop is kept busy past the watchdog's timeout, so the page's load comes late.
    ASSERT_TRUE(h.run_on_loop([&] {
                   afficher_erreur_demarrage(h, "E-503", "cookie", app.data(), 30ms);
                   std::this_thread::sleep_for(300ms);
                 }).ok());
    ASSERT_TRUE(eventually([&] { return reveal_count(h) == 1; }));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(reveal_count(h), 1u);
    EXPECT_FALSE(ERROR_PAGE_PENDING.load());
    const auto lines = log_lines(app.data());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], watchdog_line(30ms));
    EXPECT_EQ(h.get_webview_window("main")->url().value().rfind(
                  "http://kfw.localhost/erreur-demarrage.html?code=E-503&raison=cookie", 0),
              0u);
  });
}

}  // namespace

// The boot-failure page's address, the own origin and the watchdog, in a running
// application with the program's two windows.

#include "shell/boot_failure.h"

#include <gtest/gtest.h>

#include "shell_app.h"

namespace {

using namespace kalvo_lib::shell;
using namespace kalvo_shell_test;
using namespace std::chrono_literals;

// In form encoding a space becomes "+", letters, digits and "*-._" stay, and other characters
// become the percent-encoded bytes of their UTF-8 form: "É" gives %C3%89. A literal "+" must
// therefore become %2B. The unpaired surrogate has no UTF-8 form and turns into U+FFFD, %EF%BF%BD.
TEST(ErrorPageUrl, FormEncodesTheQueryByteForByte) {
  struct Case {
    const char* origin;
    const char* code;
    const char* raison;
    std::wstring journal;
    const char* url;
  } cases[] = {
      {"http://kfw.localhost", "E-503", "spawn", L"C:\\data\\backend-spawn.log",
       "http://kfw.localhost/erreur-demarrage.html?code=E-503&raison=spawn&journal=C%3A%5Cdata%5Cbackend-spawn.log"},
      // Spaces, accents, "&", "+" and an unpaired surrogate in the path; spaces in the reason.
      {"http://kfw.localhost", "E-504", "a b&c+d",
       L"C:\\Users\\Jo \u00C9t\u00E9\\A&B+C\\x\xD800y\\backend-spawn.log",
       "http://kfw.localhost/erreur-demarrage.html?code=E-504&raison=a+b%26c%2Bd&journal=C%3A%5CUsers%5CJo+%C3%89t%C3%A9%5CA%26B%2BC%5Cx%EF%BF%BDy%5Cbackend-spawn.log"},
      {"kfw://localhost", "E-503", "", L"",
       "kfw://localhost/erreur-demarrage.html?code=E-503&raison=&journal="},
      {"http://kfw.localhost:8080", "E-000", "*-._~'", L"/",
       "http://kfw.localhost:8080/erreur-demarrage.html?code=E-000&raison=*-._%7E%27&journal=%2F"},
  };
  for (const auto& c : cases) {
    auto url = error_page_url(c.origin, c.code, c.raison, c.journal);
    ASSERT_TRUE(url) << c.url;
    EXPECT_EQ(url->href(), c.url);
    // Read back as the page reads it: the same three values.
    const auto pairs = url->query_pairs();
    // Three pairs also for the reason "a b&c+d": an unescaped "&" would have split it into a
    // fourth. The count is asserted first because the next line indexes the pairs.
    ASSERT_EQ(pairs.size(), 3u);
    EXPECT_EQ(pairs[1].second, c.raison);
  }
}

// "/" and ":" are the ASCII neighbours of "0" and "9", so a range check that is off by one fails
// here.
TEST(ErrorPageUrl, EachOfTheThreeDigitsRunsFrom0To9AndNoFurther) {
  // Both ends of the digits, and the characters just outside them.
  const std::pair<char, bool> digits[] = {{'0', true}, {'9', true}, {'/', false}, {':', false}};
  // Positions 2 to 4 are the digits of "E-555". The code is built anew for each of the twelve
  // combinations, so just one character differs from a valid code.
  for (std::size_t at = 2; at < 5; ++at)
    for (const auto& [digit, valid] : digits) {
      std::string code = "E-555";
      code[at] = digit;
      EXPECT_EQ(error_page_url("http://kfw.localhost", code, "spawn", L"C:\\x").has_value(), valid)
          << code;
    }
}

TEST(ErrorPageUrl, IsNothingForAMalformedCodeOrAnOriginThatMakesNoUrl) {
  // The codes are too short, too long, or wrong in one character. The last has the right length
  // but ends in a byte above 0x7F, which is negative where char is signed.
  for (const char* code : {"E-50", "E-5030", "E-5a3", "e-503", "E_503", "X-503", "", "E-50\xD9"})
    EXPECT_FALSE(error_page_url("http://kfw.localhost", code, "spawn", L"C:\\x")) << code;
  // An empty text, an unclosed bracket in the host and a missing scheme: none of them parses as an
  // absolute URL.
  for (const char* origin : {"", "http://[", "kfw.localhost"})
    EXPECT_FALSE(error_page_url(origin, "E-503", "spawn", L"C:\\x")) << origin;
}

// Under http and https only the host kfw.localhost counts, under kfw only the host localhost, each
// with any port. A nullptr row means that the page is foreign and app_origin returns nothing, as
// for a subdomain, a trailing dot or a blob URL that merely contains the origin.
TEST(AppOrigin, AcceptsExactlyTheFormsTheFrameworkServesOn) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://kfw.localhost/erreur-demarrage.html?code=E-503", "http://kfw.localhost"},
      {"https://kfw.localhost/", "https://kfw.localhost"},
      {"kfw://localhost/index.html", "kfw://localhost"},
      {"http://kfw.localhost:8080/", "http://kfw.localhost:8080"},
      {"http://kfw.localhost:80/", "http://kfw.localhost"},  // the default port is dropped
      {"HTTP://KFW.LOCALHOST/", "http://kfw.localhost"},     // the parser lowers both
      {"kfw://localhost:9/", "kfw://localhost:9"},
      {"kfw://kfw.localhost/", nullptr},
      {"kfw://LOCALHOST/", nullptr},  // no special scheme: its host keeps its case
      {"http://localhost/", nullptr},
      {"https://localhost/", nullptr},
      {"http://sub.kfw.localhost/", nullptr},
      {"http://kfw.localhost./", nullptr},
      {"http://127.0.0.1:3000/", nullptr},
      {"ws://kfw.localhost/", nullptr},
      {"about:blank", nullptr},
      {"blob:http://kfw.localhost/uuid", nullptr},
      {"kfw:/erreur-demarrage.html", nullptr},
  };
  for (const auto& [text, origin] : cases) {
    auto url = kfw::Url::parse(text);
    ASSERT_TRUE(url) << text;
    auto got = app_origin(*url);
    if (origin == nullptr) {
      EXPECT_FALSE(got) << text << " gave " << got.value_or("");
    } else {
      // The substitute text makes a missing origin show up as a plain mismatch instead of reading
      // an empty optional.
      EXPECT_EQ(got.value_or("(nothing)"), origin) << text;
    }
  }
  EXPECT_EQ(fallback_origin(), "http://kfw.localhost");
  // The "3 s" in the text also pins ERROR_PAGE_TIMEOUT to three seconds.
  EXPECT_EQ(watchdog_line(ERROR_PAGE_TIMEOUT),
            "[boot] page d'erreur non chargee en 3 s : fenetre revelee telle quelle");
}

TEST(BootFailure, WithNoPageLoadReportedTheWatchdogRevealsOnceAfterItsTimeout) {
  // The flags are globals shared by the tests of this program, so what an earlier application left
  // in them has to go first.
  clear_flags();
  kalvo_test::ScratchDir dir(L"watchdog");
  kfw_test::run_with_body(kfw::Builder(), two_windows(), [&](const kfw::AppHandle& h) {
    const auto journal = dir.path() / L"backend-spawn.log";
    const std::string page =
        error_page_url("http://kfw.localhost", "E-503", "muet", journal)->href();
    // The last argument replaces the normal timeout. The call returns without waiting for it, so
    // the checks on the pending flag and the hidden window have to run within these 100 ms.
    afficher_erreur_demarrage(h, "E-503", "muet", dir.path(), 100ms);
    // Nothing here takes the flag but the watchdog: the window stays hidden until then.
    EXPECT_TRUE(ERROR_PAGE_PENDING.load());
    EXPECT_FALSE(h.get_webview_window("main")->state()->visible);
    // The watchdog acts later and on its own, so the reveal is polled for, not expected at once.
    ASSERT_TRUE(eventually([&] { return reveal_count(h) == 1; }));
    EXPECT_FALSE(ERROR_PAGE_PENDING.load());
    EXPECT_TRUE(h.get_webview_window("main")->state()->visible);
    EXPECT_EQ(h.get_webview_window("main")->url().value(), page);
    // The whole log is compared, so order and number of lines count too. The timeout appears in
    // seconds, 100 ms as "0.1 s".
    EXPECT_EQ(log_lines(dir.path()),
              (std::vector<std::string>{
                  "[boot] ECHEC E-503 (muet) — page d'erreur demandee",
                  "[boot] navigation demandee vers la page d'erreur : " + page,
                  "[boot] page d'erreur non chargee en 0.1 s : fenetre revelee telle quelle"}));
  });
}

TEST(BootFailure, ThePageTakesTheOwnOriginThatTheMainWindowShowsPortIncluded) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://kfw.localhost:1430/index.html", "http://kfw.localhost:1430"},
      {"https://kfw.localhost:8443/", "https://kfw.localhost:8443"},
      {"kfw://localhost/index.html", "kfw://localhost"},
      // Any other page: the fallback origin, without that page's port.
      {"http://127.0.0.1:1430/", "http://kfw.localhost"},
  };
  for (const auto& [current, origin] : cases) {
    SCOPED_TRACE(current);
    clear_flags();
    kalvo_test::ScratchDir dir(L"origin");
    kfw_test::run_with_body(kfw::Builder(), two_windows(), [&](const kfw::AppHandle& h) {
      const auto main = *h.get_webview_window("main");
      // Navigation takes effect some time after the call, so the URL is polled; ok() comes first
      // because value() needs a successful result.
      auto shows = [&](const std::string& url) {
        return eventually([&] { return main.url().ok() && main.url().value() == url; });
      };
      ASSERT_TRUE(main.navigate(current).ok());
      // This wait has to come before the failure is raised: the error page's origin is taken from
      // the URL that main shows at that moment.
      ASSERT_TRUE(shows(current));  // loaded or failed, the window shows that URL

      afficher_erreur_demarrage(h, "E-503", "cookie", dir.path(), 20ms);
      const std::string page =
          error_page_url(origin, "E-503", "cookie", dir.path() / L"backend-spawn.log")->href();
      EXPECT_TRUE(shows(page)) << main.url().value();
      // No page-load guard here: the watchdog reveals, and then nothing writes any more.
      ASSERT_TRUE(eventually([&] { return reveal_count(h) == 1; }));
      const auto lines = log_lines(dir.path());
      // Asserted before the index below, which would otherwise read past the end of a shorter log.
      ASSERT_EQ(lines.size(), 3u);
      EXPECT_EQ(lines[1], "[boot] navigation demandee vers la page d'erreur : " + page);
    });
  }
}

// Four ways to have no page: no window to show it in, two codes that make no URL, and a navigation
// that is turned down. In each of them the boot must still finish with the splash screen gone.
TEST(BootFailure, RevealsTheWindowBareWhenThereIsNoPageToShow) {
  struct Case {
    const char* name;
    // Also false for the refused navigation, since that row builds its main window in the body.
    bool main_at_start;
    const char* code;
    bool refuse_navigation;
    const char* last_line;
  } cases[] = {
      {"no main window", false, "E-503", false,
       "[boot] fenetre main absente : page d'erreur impossible"},
      {"code too short", true, "E-50", false,
       "[boot] page d'erreur indisponible pour E-50 : fenetre revelee nue"},
      {"letter among the digits", true, "E-5x3", false,
       "[boot] page d'erreur indisponible pour E-5x3 : fenetre revelee nue"},
      {"navigation refused", false, "E-503", true,
       "[boot] navigation vers la page d'erreur refusee : fenetre revelee nue"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clear_flags();
    kalvo_test::ScratchDir dir(L"bare");
    kfw_test::run_with_body(
        kfw::Builder(), two_windows(c.main_at_start), [&](const kfw::AppHandle& h) {
          if (c.refuse_navigation) {
            // The navigation handler can only be set on the builder, before the window exists.
            // Leaving main out at the start keeps its label free for this one.
            auto builder = kfw::WebviewWindowBuilder::from_config(h, main_settings(false));
            ASSERT_TRUE(builder.ok());
            builder->on_navigation([](const kfw::NavigationRequest&) { return false; });
            ASSERT_TRUE(builder->build().ok());
          }
          afficher_erreur_demarrage(h, c.code, "spawn", dir.path(), 50ms);
          // Checked without polling: in these cases the reveal happens before the call returns,
          // and the flag is set even when there is no main window.
          EXPECT_TRUE(WINDOW_REVEALED.load());
          EXPECT_FALSE(ERROR_PAGE_PENDING.load());
          if (auto main = h.get_webview_window("main")) {
            EXPECT_TRUE(main->state()->visible);
            // No navigation got through, so the window still shows its blank first page.
            EXPECT_EQ(main->url().value(), "about:blank");
          }
          // The splash window closes a little after the call, hence the polling.
          EXPECT_TRUE(eventually([&] { return !h.get_webview_window("splashscreen"); }));
          // Three times the 50 ms timeout passed above, long enough for a watchdog to have written
          // its line.
          std::this_thread::sleep_for(150ms);  // no watchdog was started: nothing more comes
          const auto lines = log_lines(dir.path());
          ASSERT_FALSE(lines.empty());
          EXPECT_EQ(lines.front(),
                    std::string("[boot] ECHEC ") + c.code + " (spawn) — page d'erreur demandee");
          EXPECT_EQ(lines.back(), c.last_line);
          // The refused navigation logs one line more than the other cases, which stop before a
          // navigation is requested.
          EXPECT_EQ(lines.size(), c.refuse_navigation ? 3u : 2u);
          // Without a main window there is nothing to show, so no reveal is counted although the
          // flag is set.
          EXPECT_EQ(reveal_count(h), h.get_webview_window("main") ? 1u : 0u);
        });
  }
}

}  // namespace

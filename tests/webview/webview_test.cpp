#include "framework/webview.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "framework/origin.h"
#include "framework/webview_driver.h"
#include "test_server.h"

namespace kfw {
namespace {

using namespace std::chrono_literals;
using kalvo_test::ServerAnswer;
using kalvo_test::TestLoop;
using kalvo_test::TestServer;

// The launch cookie as the boot probe stores it.
Cookie launch_cookie() {
  return Cookie{.name = "kalvo_boot",
                .value = "tok",
                .domain = "127.0.0.1",
                .path = "/api",
                .http_only = true,
                .same_site = SameSite::Strict};
}

// A web view on the test loop that records what its handlers saw, in order.
struct ViewFixture : ::testing::Test {
  TestLoop loop;
  std::vector<std::string> events;  // "nav <url>", "started <url>", "finished <url> <status>"
  std::function<bool(const NavigationRequest&)> allow = [](const NavigationRequest&) {
    return true;
  };
  std::vector<std::string> own_origin_requests;
  std::unique_ptr<WebView> view;
  // How the view reports back to the loop; empty: straight to it.
  std::function<void(std::function<void()>)> post_to_loop;

  void make(OwnOriginHandler own = {}) {
    view = make_webview(WebViewSetup{.label = "main",
                                     .post_to_loop = post_to_loop ? post_to_loop : loop.poster(),
                                     .own_origin_handler = std::move(own),
                                     .connect_timeout = 2000ms,
                                     .read_timeout = 3000ms});
    view->set_navigation_handler([this](const NavigationRequest& r) {
      const char* source = r.source == NavigationSource::Program ? "program"
                           : r.source == NavigationSource::Page  ? "page"
                                                                 : "redirect";
      events.push_back(std::string("nav ") + source + " " + r.url.href());
      return allow(r);
    });
    view->set_page_load_handler([this](const PageLoad& p) {
      if (p.event == PageLoadEvent::Started) {
        events.push_back("started " + p.url.href());
      } else {
        events.push_back("finished " + p.url.href() + " " +
                         (p.outcome->success ? std::to_string(p.outcome->http_status)
                                             : "failed: " + p.outcome->error));
      }
    });
  }
  void SetUp() override { make(); }

  size_t finished_count() const {
    return std::count_if(events.begin(), events.end(),
                         [](const std::string& e) { return e.rfind("finished ", 0) == 0; });
  }
  bool wait_finished(size_t n = 1) {
    return loop.run_until([&] { return finished_count() >= n; });
  }
};

TEST_F(ViewFixture, LoadsAPageWithEventsInOrderAndUpdatesTheCurrentUrl) {
  TestServer server(
      [](const std::string&) { return ServerAnswer{.bytes = TestServer::answer(200, "<p>")}; });
  EXPECT_EQ(view->current_url().href(), "about:blank");
  const std::string url = server.base() + "/";
  ASSERT_TRUE(view->navigate(url).ok());
  ASSERT_TRUE(wait_finished());
  EXPECT_EQ(events, (std::vector<std::string>{"nav program " + url, "started " + url,
                                              "finished " + url + " 200"}));
  EXPECT_EQ(view->current_url().href(), url);
  EXPECT_EQ(PageDriver(*view).last_load()->http_status, 200);
}

TEST_F(ViewFixture, ACancelledNavigationLoadsNothingAndKeepsTheCurrentUrl) {
  TestServer server(
      [](const std::string&) { return ServerAnswer{.bytes = TestServer::answer(200, "")}; });
  ASSERT_TRUE(view->navigate(server.base() + "/first").ok());
  ASSERT_TRUE(wait_finished());
  allow = [](const NavigationRequest&) { return false; };
  events.clear();
  // A cancelled navigation is reported to the program that asked for it.
  auto refused = view->navigate(server.base() + "/__kalvo/pret");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.message(), "navigation refusée par le gestionnaire de navigation");
  EXPECT_FALSE(PageDriver(*view).navigate(server.base() + "/other"));
  loop.run_until([] { return false; }, 200ms);
  EXPECT_EQ(events, (std::vector<std::string>{"nav program " + server.base() + "/__kalvo/pret",
                                              "nav page " + server.base() + "/other"}));
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(view->current_url().href(), server.base() + "/first");
  EXPECT_FALSE(view->navigate("not a url").ok());
}

TEST_F(ViewFixture, AGetCarriesExactlyTheMatchingCookies) {
  TestServer server(
      [](const std::string&) { return ServerAnswer{.bytes = TestServer::answer(200, "")}; });
  // The launch cookie, and neighbours that must stay home.
  ASSERT_TRUE(view->set_cookie(launch_cookie()).ok());
  ASSERT_TRUE(view->set_cookie(Cookie{.name = "lax", .value = "1", .domain = "127.0.0.1"}).ok());
  ASSERT_TRUE(
      view->set_cookie(Cookie{.name = "sec", .value = "1", .domain = "127.0.0.1", .secure = true})
          .ok());
  ASSERT_TRUE(view->set_cookie(Cookie{.name = "other", .value = "1", .domain = "localhost"}).ok());
  ASSERT_TRUE(
      view->set_cookie(
              Cookie{.name = "deep", .value = "1", .domain = "127.0.0.1", .path = "/api/v2"})
          .ok());

  ASSERT_TRUE(view->navigate(server.base() + "/api/x").ok());
  ASSERT_TRUE(wait_finished());
  ASSERT_TRUE(view->navigate(server.base() + "/").ok());
  ASSERT_TRUE(wait_finished(2));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0].find("\r\nCookie: kalvo_boot=tok; lax=1\r\n"), std::string::npos)
      << requests[0];
  EXPECT_NE(requests[1].find("\r\nCookie: lax=1\r\n"), std::string::npos) << requests[1];

  // The boot probe's read-back sees the HttpOnly cookie; page script does not.
  auto read = view->cookies_for_url(server.base() + "/api/");
  ASSERT_TRUE(read.ok());
  ASSERT_EQ(read->size(), 2u);
  EXPECT_EQ((*read)[0].name, "kalvo_boot");
  EXPECT_EQ(PageDriver(*view).document_cookie(), "lax=1");
  EXPECT_FALSE(view->cookies_for_url("::").ok());
}

TEST_F(ViewFixture, ACrossSitePageNavigationLeavesStrictCookiesBehind) {
  TestServer server(
      [](const std::string&) { return ServerAnswer{.bytes = TestServer::answer(200, "")}; });
  make([](const Url&) { return HttpResponse{.status = 200}; });
  ASSERT_TRUE(
      view
          ->set_cookie(Cookie{
              .name = "strict", .value = "1", .domain = "127.0.0.1", .same_site = SameSite::Strict})
          .ok());
  ASSERT_TRUE(view->set_cookie(Cookie{.name = "lax", .value = "1", .domain = "127.0.0.1"}).ok());
  ASSERT_TRUE(view->navigate(std::string(APP_ORIGIN) + "/page.html").ok());
  ASSERT_TRUE(wait_finished());
  PageDriver page(*view);
  ASSERT_TRUE(page.navigate(server.base() + "/"));  // from the application's origin: cross-site
  ASSERT_TRUE(wait_finished(2));
  ASSERT_TRUE(page.navigate("/again"));  // relative, from the server's own page: same-site
  ASSERT_TRUE(wait_finished(3));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0].find("\r\nCookie: lax=1\r\n"), std::string::npos) << requests[0];
  EXPECT_NE(requests[1].find("GET /again HTTP/1.1"), std::string::npos) << requests[1];
  EXPECT_NE(requests[1].find("\r\nCookie: strict=1; lax=1\r\n"), std::string::npos) << requests[1];
}

TEST_F(ViewFixture, APageFetchCarriesTheLaunchCookieOnlyFromTheServersOwnPages) {
  TestServer server([](const std::string&) {
    return ServerAnswer{.bytes = TestServer::answer(200, "{}", "Set-Cookie: seen=1\r\n")};
  });
  make([](const Url&) { return HttpResponse{.status = 200, .body = "own"}; });
  ASSERT_TRUE(view->set_cookie(launch_cookie()).ok());
  PageDriver page(*view);
  ASSERT_TRUE(view->navigate(std::string(APP_ORIGIN) + "/x.html").ok());
  ASSERT_TRUE(wait_finished());
  ASSERT_TRUE(page.fetch(server.base() + "/api/boot").ok());  // cross-site: no Strict cookie
  EXPECT_EQ(page.fetch("/y.js")->body, "own");
  ASSERT_TRUE(view->navigate(server.base() + "/").ok());
  ASSERT_TRUE(wait_finished(2));
  ASSERT_TRUE(page.fetch("/api/boot").ok());
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].find("Cookie:"), std::string::npos) << requests[0];
  // "seen" came twice: for /api from the first fetch, for / from the navigation.
  EXPECT_NE(requests[2].find("\r\nCookie: kalvo_boot=tok; seen=1; seen=1\r\n"), std::string::npos)
      << requests[2];
}

TEST_F(ViewFixture, SetCookieAnswersLandInTheStore) {
  TestServer server([](const std::string&) {
    return ServerAnswer{
        .bytes = TestServer::answer(
            200, "", "Set-Cookie: sid=42; HttpOnly; Path=/api\r\nSet-Cookie: theme=dark\r\n")};
  });
  ASSERT_TRUE(view->navigate(server.base() + "/login").ok());
  ASSERT_TRUE(wait_finished());
  PageDriver page(*view);
  auto all = page.cookie_store().all();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].name, "sid");
  EXPECT_TRUE(all[0].http_only);
  EXPECT_EQ(all[0].domain, "127.0.0.1");
  EXPECT_EQ(page.document_cookie(), "theme=dark");
  page.set_document_cookie("sid=forged");  // script cannot overwrite an HttpOnly cookie
  EXPECT_EQ(view->cookies_for_url(server.base() + "/api")->at(0).value, "42");
}

TEST_F(ViewFixture, OwnOriginPagesGoThroughTheHandlerAndNeverTheNetwork) {
  make([this](const Url& url) {
    own_origin_requests.push_back(url.href());
    return HttpResponse{.status = url.path() == "/erreur-demarrage.html" ? 200 : 404};
  });
  const std::string page = std::string(APP_ORIGIN) + "/erreur-demarrage.html?code=E-503";
  ASSERT_TRUE(view->navigate(page).ok());
  ASSERT_TRUE(view->navigate("kfw://localhost/missing.html").ok());
  ASSERT_TRUE(wait_finished(2));
  // The first load was superseded before its turn came: the handler never saw it.
  EXPECT_EQ(own_origin_requests, (std::vector<std::string>{"kfw://localhost/missing.html"}));
  EXPECT_EQ(events.back(), "finished kfw://localhost/missing.html 404");
  EXPECT_NE(std::find(events.begin(), events.end(),
                      "finished " + page + " failed: navigation interrompue"),
            events.end());

  make();  // no own-origin handler
  ASSERT_TRUE(view->navigate(page).ok());
  ASSERT_TRUE(wait_finished(3));
  EXPECT_EQ(events.back(),
            "finished " + page + " failed: aucun service pour l'origine de l'application");
}

TEST_F(ViewFixture, PagesWithoutNetworkFinishAtOnce) {
  struct Case {
    const char* url;
    const char* finished;
  } cases[] = {
      {"about:blank", "finished about:blank 0"},
      {"about:srcdoc", "finished about:srcdoc failed: page introuvable"},
      {"blob:http://127.0.0.1:3000/uuid",
       "finished blob:http://127.0.0.1:3000/uuid failed: blob introuvable"},
      {"https://127.0.0.1:3000/",
       "finished https://127.0.0.1:3000/ failed: https non pris en charge (pas de TLS)"},
      {"file:///C:/x", "finished file:///C:/x failed: schéma non pris en charge : file"},
  };
  size_t n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    ASSERT_TRUE(view->navigate(c.url).ok());
    ASSERT_TRUE(wait_finished(++n));
    EXPECT_EQ(events.back(), c.finished);
    EXPECT_EQ(view->current_url().href(), c.url);
  }
}

TEST_F(ViewFixture, ARefusedConnectionStillFinishesWithAFailedStatus) {
  std::string closed;
  {
    TestServer gone([](const std::string&) { return ServerAnswer{}; });
    closed = gone.base() + "/";
  }
  ASSERT_TRUE(view->navigate(closed).ok());
  ASSERT_TRUE(wait_finished());
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[2].rfind("finished " + closed + " failed: connexion à 127.0.0.1:", 0), 0u)
      << events[2];
  auto outcome = PageDriver(*view).last_load();
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(outcome->success);
  EXPECT_EQ(outcome->http_status, 0);
}

TEST_F(ViewFixture, TheLoadDoesNotBlockTheCallingThread) {
  TestServer server([](const std::string&) {
    return ServerAnswer{.bytes = TestServer::answer(200, "late"), .delay = 800ms};
  });
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(view->navigate(server.base() + "/slow").ok());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 300ms);
  ASSERT_TRUE(loop.run_until([&] { return events.size() >= 2; }));
  EXPECT_EQ(events[1], "started " + server.base() + "/slow");
  EXPECT_EQ(finished_count(), 0u);  // the loop turns while the answer is on its way
  ASSERT_TRUE(wait_finished());
  EXPECT_EQ(events.back(), "finished " + server.base() + "/slow 200");
}

TEST_F(ViewFixture, OneWorkerOfTheViewServesItsLoadsInTurnAndEndsWithIt) {
  TestServer server([](const std::string& request) {
    const bool slow = request.rfind("GET /slow ", 0) == 0;
    return ServerAnswer{.bytes = TestServer::answer(200, ""), .delay = slow ? 400ms : 0ms};
  });
  // A load reports its end from the thread that ran it: the poster takes a handle on the
  // thread of each report, so that the thread's life can be seen, and can hold it up.
  const DWORD loop_thread = ::GetCurrentThreadId();
  std::mutex mutex;
  std::vector<HANDLE> reporters;
  std::atomic<bool> hold{false};
  post_to_loop = [&, post = loop.poster()](std::function<void()> task) {
    if (::GetCurrentThreadId() != loop_thread) {
      std::lock_guard lock(mutex);
      reporters.push_back(::OpenThread(SYNCHRONIZE | THREAD_QUERY_LIMITED_INFORMATION, FALSE,
                                       ::GetCurrentThreadId()));
    }
    if (hold) std::this_thread::sleep_for(300ms);
    post(std::move(task));
  };
  make();
  events.clear();

  const std::string slow = server.base() + "/slow", b = server.base() + "/b",
                    c = server.base() + "/c";
  ASSERT_TRUE(view->navigate(slow).ok());
  ASSERT_TRUE(loop.run_until([&] { return server.requests().size() == 1; }));
  // Asked in one turn of the loop: /b is superseded before its turn and never goes out.
  ASSERT_TRUE(view->navigate(b).ok());
  ASSERT_TRUE(view->navigate(c).ok());
  ASSERT_TRUE(wait_finished(3));
  EXPECT_EQ(events, (std::vector<std::string>{
                        "nav program " + slow, "started " + slow, "nav program " + b,
                        "nav program " + c, "finished " + slow + " failed: navigation interrompue",
                        "started " + b, "finished " + b + " failed: navigation interrompue",
                        "started " + c, "finished " + c + " 200"}));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].rfind("GET /c ", 0), 0u) << requests[1];
  // The same worker serves the next loads, one after the other.
  for (const char* path : {"/d", "/e"}) {
    ASSERT_TRUE(view->navigate(server.base() + path).ok());
    ASSERT_TRUE(wait_finished(finished_count() + 1));
    EXPECT_EQ(events.back(), "finished " + server.base() + path + " 200");
  }
  EXPECT_EQ(server.requests().size(), 4u);
  {
    // Every load so far reported from one thread, which still runs: the view's worker.
    std::lock_guard lock(mutex);
    ASSERT_EQ(reporters.size(), 4u);
    for (HANDLE h : reporters) {
      EXPECT_EQ(::GetThreadId(h), ::GetThreadId(reporters[0]));
      EXPECT_EQ(::WaitForSingleObject(h, 0), static_cast<DWORD>(WAIT_TIMEOUT))
          << "a load ran on a thread that has ended";
    }
  }

  // Ended with the view in the middle of a load: the worker is joined, not left behind to
  // run on in a view that is gone. Its last report is held up, so a worker left running
  // would still be there once the view is gone.
  ASSERT_TRUE(view->navigate(slow).ok());
  ASSERT_TRUE(loop.run_until([&] { return server.requests().size() == 5; }));
  hold = true;
  view.reset();
  std::lock_guard lock(mutex);
  for (HANDLE h : reporters) {
    EXPECT_EQ(::WaitForSingleObject(h, 0), static_cast<DWORD>(WAIT_OBJECT_0))
        << "the worker still runs after its view is gone";
    ::CloseHandle(h);
  }
  loop.drain();
}

TEST_F(ViewFixture, RedirectsAskTheNavigationHandlerAgain) {
  TestServer server([](const std::string& request) {
    if (request.rfind("GET /start ", 0) == 0)
      return ServerAnswer{
          .bytes = "HTTP/1.1 302 Found\r\nLocation: /__kalvo/quitter\r\nContent-Length: 0\r\n\r\n"};
    return ServerAnswer{.bytes = TestServer::answer(200, "")};
  });
  ASSERT_TRUE(view->navigate(server.base() + "/start").ok());
  ASSERT_TRUE(wait_finished());
  EXPECT_EQ(events[2], "nav redirect " + server.base() + "/__kalvo/quitter");
  EXPECT_EQ(events[3], "finished " + server.base() + "/__kalvo/quitter 200");

  allow = [](const NavigationRequest& r) { return r.source != NavigationSource::Redirect; };
  ASSERT_TRUE(view->navigate(server.base() + "/start").ok());
  ASSERT_TRUE(wait_finished(2));
  EXPECT_EQ(events.back(), "finished " + server.base() + "/start failed: redirection annulée");
  EXPECT_EQ(view->current_url().href(), server.base() + "/__kalvo/quitter");  // unchanged
  EXPECT_EQ(server.requests().size(), 3u);
}

TEST_F(ViewFixture, DestroyingTheViewEndsALoadUnderWay) {
  TestServer server([](const std::string&) {
    return ServerAnswer{.bytes = "HTTP/1.1 200 OK\r\n", .keep_open = true};
  });
  ASSERT_TRUE(view->navigate(server.base() + "/hang").ok());
  loop.run_until([&] { return server.requests().size() == 1; }, 2000ms);
  const auto start = std::chrono::steady_clock::now();
  view.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms);
  loop.drain();  // tasks posted for the dead view do nothing
}

TEST_F(ViewFixture, TheDriverPlaysNewWindowsDownloadsAndScripts) {
  std::vector<std::string> seen;
  view->set_new_window_handler([&](const NewWindowRequest& r) {
    seen.push_back("window " + r.url.href() + " " + r.features);
    return false;
  });
  bool allow_download = false;
  view->set_download_handler([&](const DownloadRequest& r) {
    seen.push_back(std::string(r.event == DownloadEvent::Requested ? "download " : "downloaded ") +
                   r.url.href());
    return allow_download;
  });
  PageDriver page(*view);
  EXPECT_FALSE(page.request_new_window("https://example.com/", "width=10"));
  EXPECT_FALSE(page.start_download("http://127.0.0.1:3000/setup.exe"));
  allow_download = true;
  EXPECT_TRUE(page.start_download("http://127.0.0.1:3000/b.zip"));
  loop.drain();
  EXPECT_EQ(seen,
            (std::vector<std::string>{
                "window https://example.com/ width=10", "download http://127.0.0.1:3000/setup.exe",
                "download http://127.0.0.1:3000/b.zip", "downloaded http://127.0.0.1:3000/b.zip"}));
  EXPECT_TRUE(events.empty());  // neither opened a page

  ASSERT_TRUE(view->evaluate_script("window.__kalvoBoot(0.08, 0.16)").ok());
  auto scripts = page.evaluated_scripts();
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0].script, "window.__kalvoBoot(0.08, 0.16)");
  EXPECT_EQ(scripts[0].page_url, "about:blank");
}

TEST_F(ViewFixture, CommandCallsReachTheSinkWithTheCallingPage) {
  make([](const Url&) { return HttpResponse{.status = 200}; });
  PageDriver page(*view);
  EXPECT_FALSE(page.call_command("get_app_version", nlohmann::json::object())->ok);  // no sink yet

  std::vector<CommandCall> calls;
  view->set_command_sink([&](CommandCall call) {
    if (call.command == "later") {
      calls.push_back(std::move(call));
      return;
    }
    call.reply(CommandReply{
        .ok = call.command == "get_app_version",
        .value = "0.4.0",
        .error = call.command == "get_app_version" ? "" : "Command x not allowed by ACL"});
    call.reply(CommandReply{.ok = false});  // a second answer is ignored
  });
  ASSERT_TRUE(view->navigate(std::string(APP_ORIGIN) + "/index.html").ok());
  ASSERT_TRUE(wait_finished());
  auto reply = page.call_command("get_app_version", {{"a", 1}});
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->ok);
  EXPECT_EQ(reply->value, "0.4.0");

  EXPECT_FALSE(page.call_command("later", {{"phase", "ready"}}).has_value());
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].page_url.href(), std::string(APP_ORIGIN) + "/index.html");
  EXPECT_EQ(calls[0].webview_label, "main");
  EXPECT_EQ(calls[0].args["phase"], "ready");
  calls[0].reply(CommandReply{.ok = true});
  auto replies = page.command_replies();
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_TRUE(replies[2].ok);
}

}  // namespace
}  // namespace kfw

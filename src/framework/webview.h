#pragma once
// The web view that each window owns: navigation, current URL, script evaluation, cookies,
// and the four handlers the application installs. Made by make_webview.
//
// Threading: every member is called on the event-loop thread, and every handler runs
// there. The cookie calls may come from any thread (the store is thread-safe). Network
// loads run one after the other on the view's page-load worker, a thread started with the
// view, and report back through WebViewSetup::post_to_loop.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/cookie.h"
#include "framework/http_client.h"
#include "framework/url.h"
#include "base/result.h"

namespace kfw {

enum class PageLoadEvent { Started, Finished };

// Who asked for a navigation.
enum class NavigationSource {
  Program,   // WebView::navigate
  Page,      // page script or a link
  Redirect,  // an HTTP redirect of a navigation under way
};

struct NavigationRequest {
  Url url{};
  NavigationSource source = NavigationSource::Program;
};

// How a load ended. A failed load still finishes, like a browser showing its error page.
struct LoadOutcome {
  bool success = false;  // an answer arrived, whatever its status (about:blank: always)
  int http_status = 0;   // 0 when no HTTP answer arrived (refused, cancelled, no network scheme)
  std::string error{};   // French text when success is false
};

struct PageLoad {
  PageLoadEvent event = PageLoadEvent::Started;
  Url url{};
  std::optional<LoadOutcome> outcome{};  // set on Finished only
};

struct NewWindowRequest {
  Url url{};
  std::string features;  // as the page gave them ("" when none)
};

enum class DownloadEvent { Requested, Finished };

struct DownloadRequest {
  Url url{};
  DownloadEvent event = DownloadEvent::Requested;
};

// true allows, false cancels. Asked before every navigation, the program's own included.
using NavigationHandler = std::function<bool(const NavigationRequest&)>;
using PageLoadHandler = std::function<void(const PageLoad&)>;
// true allows, false denies; the shell always denies.
using NewWindowHandler = std::function<bool(const NewWindowRequest&)>;
using DownloadHandler = std::function<bool(const DownloadRequest&)>;

// A page's call of a command, handed to the command sink (the framework's dispatch).
struct CommandReply {
  bool ok = true;
  nlohmann::json value{};  // the answer on success (null for an empty success)
  std::string error{};     // the rejection text otherwise
};

struct CommandCall {
  std::string command{};
  nlohmann::json args{};        // an object of named arguments
  Url page_url{};               // the calling page; the dispatch tells its origin from it
  std::string webview_label{};  // label of the calling web view (= its window's label)
  // Answers the call; may be called later, from the event-loop thread, at most once.
  std::function<void(CommandReply)> reply{};
};
using CommandSink = std::function<void(CommandCall)>;

// A click on a link of the page, with its resolved address and its target ("" or "_blank").
struct LinkClick {
  Url url{};
  std::string target{};
};
// A command that page script calls in place of following a link.
struct PageCommand {
  std::string command{};
  nlohmann::json args = nlohmann::json::object();
};
// A plugin's page script for link clicks: the command it calls instead, or nothing.
using LinkClickScript = std::function<std::optional<PageCommand>(const LinkClick&)>;

// Serves pages of the application's own origin; runs on the event-loop thread.
using OwnOriginHandler = std::function<HttpResponse(const Url&)>;

struct EvaluatedScript {
  std::string script{};
  std::string page_url{};  // the page shown when it was evaluated
};

class WebView {
 public:
  virtual ~WebView() = default;

  [[nodiscard]] virtual const std::string& label() const = 0;

  // Asks the navigation handler first (before returning); when it allows, the page-load
  // events follow through the event loop. Cancelled: nothing loads, the current URL stays,
  // and the caller gets an error, as it does when the text is no absolute URL.
  [[nodiscard]] virtual kbase::Status navigate(std::string_view url) = 0;
  // The URL of the page shown: about:blank until a load finishes (failed loads included).
  [[nodiscard]] virtual Url current_url() const = 0;
  // Fire and forget; recorded with the page it was meant for.
  [[nodiscard]] virtual kbase::Status evaluate_script(std::string script) = 0;

  // The cookie manager; callable from any thread.
  [[nodiscard]] virtual kbase::Status set_cookie(const Cookie& cookie) = 0;
  // Every cookie that matches the URL (HttpOnly included); error when it is no URL.
  [[nodiscard]] virtual kbase::Result<std::vector<Cookie>> cookies_for_url(
      std::string_view url) = 0;

  virtual void set_navigation_handler(NavigationHandler handler) = 0;
  virtual void set_page_load_handler(PageLoadHandler handler) = 0;
  virtual void set_new_window_handler(NewWindowHandler handler) = 0;
  virtual void set_download_handler(DownloadHandler handler) = 0;
  virtual void set_command_sink(CommandSink sink) = 0;
};

struct WebViewSetup {
  // The window's label ("main", "splashscreen").
  std::string label{};
  // Runs a task on the event-loop thread, in the order posted. Called from the engine's
  // network threads; required.
  std::function<void(std::function<void()>)> post_to_loop{};
  // Pages of kfw::APP_ORIGIN (and the custom-scheme form) are answered by it; without one
  // they finish with a failed load.
  OwnOriginHandler own_origin_handler{};
  // The plugins' page scripts for link clicks, asked in order; the first command wins.
  std::vector<LinkClickScript> link_scripts{};
  // Shared between web views of one profile; a fresh store when absent.
  std::shared_ptr<CookieStore> cookie_store{};
  // Time-outs of http loads.
  std::chrono::milliseconds connect_timeout{5000};
  std::chrono::milliseconds read_timeout{10000};
};

// The engine stand-in: no script engine; tests play the page through PageDriver
// (webview_driver.h). Destroying it cancels its load under way and ends its page-load
// worker.
[[nodiscard]] std::unique_ptr<WebView> make_webview(WebViewSetup setup);

}  // namespace kfw

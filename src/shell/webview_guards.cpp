#include "shell/webview_guards.h"

#include "framework/origin.h"
#include "framework/window.h"
#include "shell/boot_failure.h"
#include "shell/reveal.h"
#include "update/installer_launch.h"

namespace kalvo_lib::shell {
namespace {

constexpr std::string_view PROGRESS_PREFIX = "/__kalvo/progres/";

// The steps the interface reports; the shell's own four are not among them.
bool reported_by_interface(BootStep step) {
  return step >= BootStep::shell_painted && step <= BootStep::ready;
}

// The rules of one URL that is not a blob. The own origin is told by the same rule the
// boot-failure page and the serving use, so the policy accepts exactly its forms.
bool is_plain_url_allowed(const kfw::Url& url) {
  if (url.scheme() == "about") return url.path() == "blank";
  if (app_origin(url)) return is_error_page_path(url);
  return is_local_server_url(url);
}

}  // namespace

bool is_local_server_url(const kfw::Url& url) {
  return url.scheme() == "http" && url.host() == SERVER_HOST && url.effective_port() == SERVER_PORT;
}

bool is_error_page_path(const kfw::Url& url) { return url.path() == ERROR_PAGE_PATH; }

std::optional<InternalRoute> classify_internal_route(const kfw::Url& url) {
  using Kind = InternalRoute::Kind;
  if (!is_local_server_url(url)) return std::nullopt;
  const std::string path = url.path();
  if (path == "/__kalvo/mettre-a-jour") return InternalRoute{.kind = Kind::update};
  if (path == "/__kalvo/quitter") return InternalRoute{.kind = Kind::quit};
  if (path == "/__kalvo/pret") return InternalRoute{.kind = Kind::ready};
  if (path.starts_with(PROGRESS_PREFIX)) {
    const auto step = boot_step_from_name(std::string_view(path).substr(PROGRESS_PREFIX.size()));
    if (step && reported_by_interface(*step))
      return InternalRoute{.kind = Kind::progress, .step = *step};
  }
  return std::nullopt;
}

bool is_navigation_allowed(const kfw::Url& url) {
  if (url.scheme() != "blob") return is_plain_url_allowed(url);
  // A blob is judged by the URL it wraps, and only one of the network or own schemes.
  const auto inner = url.blob_inner();
  if (!inner) return false;
  const std::string scheme = inner->scheme();
  if (scheme != "http" && scheme != "https" && scheme != kfw::APP_SCHEME) return false;
  return is_plain_url_allowed(*inner);
}

bool NavigationGuard::operator()(const kfw::NavigationRequest& request) const {
  const auto route = classify_internal_route(request.url);
  if (!route) return is_navigation_allowed(request.url);
  switch (route->kind) {
    case InternalRoute::Kind::progress:
      raise_progress_for_step(app_, route->step);
      break;
    case InternalRoute::Kind::ready:
      reveal_main_window(app_);
      break;
    case InternalRoute::Kind::quit:
      app_.exit(0);
      break;
    case InternalRoute::Kind::update:
      update::request_update(app_);  // a clone of its own; returns at once
      break;
  }
  // Every route is cancelled after its action: the page stays where it was.
  return false;
}

kfw::NavigationHandler navigation_guard(kfw::AppHandle app) {
  return NavigationGuard(std::move(app));
}

void page_load_guard(const kfw::WebviewWindow& window, const kfw::PageLoad& load) {
  if (load.event != kfw::PageLoadEvent::Finished) return;
  if (!is_error_page_path(load.url) || !app_origin(load.url)) return;
  // Of this guard and the watchdog, only the one that takes the flag reveals.
  if (ERROR_PAGE_PENDING.exchange(false)) reveal_main_window(window.app_handle());
}

bool deny_new_window(const kfw::NewWindowRequest&) { return false; }

bool deny_download(const kfw::DownloadRequest&) { return false; }

}  // namespace kalvo_lib::shell

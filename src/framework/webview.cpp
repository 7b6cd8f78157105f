// The engine stand-in: navigations through the navigation handler, page loads from the
// own-origin handler or over HTTP on the view's page-load worker, page-load events and the
// records that tests read. Everything but the worker runs on the event loop.

#include "framework/webview_engine.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

#include "framework/origin.h"

namespace kfw {
namespace {

// Runs each navigation as a numbered load held in the engine's shared core. `begin` asks the
// navigation handler and records the load, `start_hop` fetches one URL, and `answered` either
// starts another hop for a redirect or ends the load through `finish`. Network answers come back
// from the worker as tasks posted to the loop, and each carries the load's number, so an answer to
// a superseded load is ignored. The page_ methods play the part of the page: they resolve text
// against the current URL and then use the same core, cookie store and handlers.
constexpr int kMaxRedirects = 20;

// Other 3xx answers, such as 304, end the load as ordinary answers.
bool is_redirect_status(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Status 0 stands for a failure without an HTTP answer, such as a refused scheme or a failed
// connection.
LoadOutcome failed(std::string error, int status = 0) {
  return LoadOutcome{.success = false, .http_status = status, .error = std::move(error)};
}

// One thread for every network load of a web view, started with the view: loads run one
// after the other, in the order they were asked for. A load superseded before its turn
// is skipped; one under way ends soon after its cancel flag turns true, so the next one
// waits at most that long. Stopping drops what is still queued and joins the thread.
class PageLoadWorker {
 public:
  // `cancel` must be set, as the worker reads it without a null test. It is the same flag as in
  // the load, which is how a newer navigation reaches a job already queued.
  struct Job {
    std::shared_ptr<std::atomic<bool>> cancel;
    std::function<void()> run;
  };

  PageLoadWorker() : thread_([this] { serve(); }) {}
  // The thread holds this object's address, so the object must stay where it is; deleting the
  // copies also rules out implicit moves.
  PageLoadWorker(const PageLoadWorker&) = delete;
  PageLoadWorker& operator=(const PageLoadWorker&) = delete;
  ~PageLoadWorker() { stop(); }

  // A job pushed after `stop` stays in the queue and is never run.
  void push(Job job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    // Notified after the lock is released, so the woken thread does not run straight into a held
    // mutex.
    wake_.notify_one();
  }

  // May be called twice, as happens when `shutdown` is followed by the destructor: the second call
  // finds nothing to join. It waits for the job under way, so set that job's cancel flag first.
  // Never call it from a job, since a thread cannot join itself.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      // Set under the mutex, so the worker cannot test the condition, miss the change and then
      // sleep through the notification.
      stopping_ = true;
      jobs_.clear();
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void serve() {
    for (;;) {
      // Declared outside the locked block: the job runs with the mutex free, and `push` does not
      // have to wait for a whole fetch.
      Job job;
      {
        std::unique_lock lock(mutex_);
        // The condition is tested before sleeping and after every wake, which covers a job pushed
        // before the wait began as well as spurious wake-ups.
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (stopping_) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      // Its outcome would go to a load that is no longer active: nothing to fetch.
      if (!job.cancel->load()) job.run();
    }
  }

  // Guards `jobs_` and `stopping_`, the two members that both threads touch.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::thread thread_;  // last: it starts once the members above exist
};

}  // namespace

// Always owned by a shared_ptr, because posted tasks and jobs hold weak references to it. Its load
// state has no lock and must be touched on the event loop only.
struct Engine::Core : std::enable_shared_from_this<Core> {
  // A navigation under way; a newer one supersedes it.
  struct Load {
    // Stays the same across redirects, so all hops of one navigation share one number and one
    // cancel flag.
    std::uint64_t id = 0;
    Url url{};
    bool same_site = true;  // every hop so far of the same site as the initiator
    std::optional<Url> initiator{};
    int redirects = 0;
    // Shared with the worker's job, which may still read it after this load has been replaced.
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  };

  WebViewSetup setup;
  // Shared because a job keeps its own reference while it stores cookies from the worker thread.
  std::shared_ptr<CookieStore> cookies;
  NavigationHandler on_navigation;
  PageLoadHandler on_page_load;
  NewWindowHandler on_new_window;
  DownloadHandler on_download;
  CommandSink command_sink;

  // The page shown, not the one loading: it changes when a load ends.
  Url current{};
  // Empty when nothing is loading. Testing it against a number is what separates a current answer
  // from a late one.
  std::optional<Load> active;
  std::uint64_t next_id = 1;
  // Written by record_and_raise alone, so the abort of a superseded load is reported as an event
  // but does not appear here.
  std::optional<LoadOutcome> last_outcome;
  std::vector<EvaluatedScript> scripts;
  std::vector<CommandReply> replies;
  // Declared last so that it is destroyed first: the thread is joined while the other members
  // still exist.
  PageLoadWorker loads;

  // `cookies` reads the `setup` member, not the moved-from parameter, which works because `setup`
  // is declared before it.
  explicit Core(WebViewSetup s) : setup(std::move(s)), cookies(setup.cookie_store) {
    if (!cookies) cookies = std::make_shared<CookieStore>();
    // Every load result travels through this function and no later call tests it, so an empty one
    // stops the program at once.
    if (!setup.post_to_loop) {
      std::fputs("kfw::make_webview: post_to_loop is required\n", stderr);
      std::abort();
    }
  }

  void post(std::function<void(Core&)> task) {
    std::weak_ptr<Core> weak = weak_from_this();
    setup.post_to_loop([weak, task = std::move(task)] {
      // The web view may be gone by the time the loop runs the task.
      if (auto core = weak.lock()) task(*core);
    });
  }

  void raise(PageLoad event) {
    if (on_page_load) on_page_load(event);
  }

  // Without a handler every navigation is allowed.
  bool ask(const Url& url, NavigationSource source) {
    return !on_navigation || on_navigation(NavigationRequest{.url = url, .source = source});
  }

  // Asks the handler, then starts the load. Returns the handler's answer.
  bool begin(const Url& url, NavigationSource source, std::optional<Url> initiator) {
    // Asked before anything is changed: a refused navigation leaves the load under way untouched.
    if (!ask(url, source)) return false;
    if (active) {
      // The page that was loading will not arrive: it finishes as aborted.
      active->cancel->store(true);
      // Queued ahead of the new load's Started event. The URL is copied because `active` is
      // overwritten a few lines below.
      post([url = active->url](Core& c) {
        c.raise(PageLoad{.event = PageLoadEvent::Finished,
                         .url = url,
                         .outcome = failed("navigation interrompue")});
      });
    }
    Load load;
    load.id = next_id++;
    load.url = url;
    load.initiator = initiator;
    // A navigation by the program has no initiator and counts as same-site.
    load.same_site = !initiator || is_same_site(*initiator, url);
    active = load;
    // Posted before start_hop queues any result, so on a loop that runs tasks in order Started
    // comes before Finished.
    post([url](Core& c) { c.raise(PageLoad{.event = PageLoadEvent::Started, .url = url}); });
    start_hop();
    return true;
  }

  // Loads active->url: at once for pages without network, on a thread for http.
  void start_hop() {
    // These references point into `active`, which may be replaced before a posted task runs; the
    // lambdas below therefore capture copies.
    const Load& load = *active;
    const Url& url = load.url;
    const std::uint64_t id = load.id;
    const std::string scheme = url.scheme();
    if (scheme == "about") {
      if (url.path() == "blank") {
        post([id](Core& c) { c.finish(id, LoadOutcome{.success = true}); });
      } else {
        post([id](Core& c) { c.finish(id, failed("page introuvable")); });
      }
      return;
    }
    // Tested before the schemes, so the application's own origin goes to its handler whatever
    // scheme it uses.
    if (is_own_origin(url)) {
      post([id, url](Core& c) {
        // Checked before the handler is called, so a superseded load neither triggers it nor
        // stores cookies.
        if (!c.is_active(id)) return;
        if (!c.setup.own_origin_handler) {
          c.finish(id, failed("aucun service pour l'origine de l'application"));
          return;
        }
        HttpResponse response = c.setup.own_origin_handler(url);
        // Stored before `answered`, which may start the next hop at once; that hop's Cookie header
        // then includes them.
        for (const auto& header : response.headers_named("set-cookie"))
          c.cookies->set_from_header(header, url, CookieAccess::Http);
        c.answered(id, response);
      });
      return;
    }
    // From here on only plain http goes on to the network. The failure is posted like any other
    // result, so the caller sees the same order of events.
    if (scheme != "http") {
      std::string why = scheme == "https"  ? "https non pris en charge (pas de TLS)"
                        : scheme == "blob" ? "blob introuvable"
                                           : "schéma non pris en charge : " + scheme;
      post([id, why](Core& c) { c.finish(id, failed(why)); });
      return;
    }
    HttpGetOptions options;
    options.connect_timeout = setup.connect_timeout;
    options.read_timeout = setup.read_timeout;
    // A limit on the whole request: with 2 s to connect and 5 s per read it is 2 + 6 × 5 = 32 s.
    options.total_timeout = setup.connect_timeout + 6 * setup.read_timeout;
    options.cancel = load.cancel.get();
    // Built on the loop for each hop, with that hop's URL and same-site state. Cookies set while
    // the job waits in the queue are not sent.
    const std::string cookie =
        cookies->cookie_header(url, CookieRequest{.access = CookieAccess::Http,
                                                  .same_site = load.same_site,
                                                  .top_level_navigation = true,
                                                  .safe_method = true});
    if (!cookie.empty()) options.extra_headers.emplace_back("Cookie", cookie);

    // Weak, because the core owns the worker and its queue: a strong reference in a job would be
    // an ownership cycle.
    std::weak_ptr<Core> weak = weak_from_this();
    // The job owns copies of all it uses, and the cancel flag through `keep`.
    auto run = [weak, id, url, options, store = cookies, post_fn = setup.post_to_loop,
                keep = load.cancel] {
      auto result = http_get(url, options);
      // The flag is read again because it may have turned during the fetch; a cancelled load
      // leaves no cookies behind.
      if (result && !keep->load())
        for (const auto& header : result->headers_named("set-cookie"))
          store->set_from_header(header, url, CookieAccess::Http);
      // Uses the copied post function, since the core may only be reached from the loop and may be
      // gone by then.
      post_fn([weak, id, result = std::move(result)]() mutable {
        auto core = weak.lock();
        if (!core) return;
        if (result)
          core->answered(id, *result);
        else
          core->finish(id, failed(result.message()));
      });
    };
    loads.push(PageLoadWorker::Job{.cancel = load.cancel, .run = std::move(run)});
  }

  bool is_active(std::uint64_t id) const { return active && active->id == id; }

  // An answer arrived for the active load: follow a redirect or finish.
  void answered(std::uint64_t id, const HttpResponse& response) {
    if (!is_active(id)) return;
    if (is_redirect_status(response.status)) {
      // Without a Location header, or with one that does not parse, the redirect status is kept as
      // the final answer and the load succeeds.
      if (auto location = response.header("location")) {
        if (auto next = Url::parse(*location, active->url)) {
          // The count starts at 0 and rises with each hop, so 20 redirects are followed and the
          // 21st fails with its own status.
          if (active->redirects >= kMaxRedirects) {
            finish(id, failed("trop de redirections", response.status));
            return;
          }
          // A redirect is a navigation too: the handler is asked again.
          if (!ask(*next, NavigationSource::Redirect)) {
            // Copied before the reset destroys it. The event names the URL that redirected, not
            // the refused target, and `current` stays on the previous page.
            Url url = active->url;
            active.reset();
            record_and_raise(url, failed("redirection annulée", response.status), false);
            return;
          }
          active->url = *next;
          active->redirects += 1;
          // Once false it stays false: a chain from site A to B and back to A is cross-site on its
          // last hop too.
          active->same_site =
              active->same_site && (!active->initiator || is_same_site(*active->initiator, *next));
          start_hop();
          return;
        }
      }
    }
    // Success means that an answer came, whatever its status: a 404 gives success with http_status
    // 404.
    finish(id, LoadOutcome{.success = true, .http_status = response.status});
  }

  void finish(std::uint64_t id, LoadOutcome outcome) {
    if (!is_active(id)) return;
    Url url = active->url;
    // Cleared before the event is raised, so a page-load handler that navigates starts a fresh
    // load and aborts nothing.
    active.reset();
    record_and_raise(url, std::move(outcome), true);
  }

  void record_and_raise(const Url& url, LoadOutcome outcome, bool shows_page) {
    // A failed load still shows its (error) page at that URL, like a browser.
    if (shows_page) current = url;
    // Stored before the event, so a handler that reads last_load sees this outcome.
    last_outcome = outcome;
    raise(PageLoad{.event = PageLoadEvent::Finished, .url = url, .outcome = std::move(outcome)});
  }

  // The flag is set first, or the join would wait for the running fetch to end by itself. The
  // dropped load raises no Finished event.
  void shutdown() {
    if (active) active->cancel->store(true);
    active.reset();
    loads.stop();
  }
};

Engine::Engine(WebViewSetup setup) : core_(std::make_shared<Core>(std::move(setup))) {}

// Called explicitly because a running task may hold the core a little longer, for instance when a
// handler destroys the engine.
Engine::~Engine() { core_->shutdown(); }

const std::string& Engine::label() const { return core_->setup.label; }

// Needs an absolute URL, as there is no base. Success means that the load was started; how it
// ended comes with the Finished event and last_load.
kbase::Status Engine::navigate(std::string_view text) {
  auto url = Url::parse(text);
  if (!url) return kbase::Error{"URL invalide : " + std::string(text)};
  if (!core_->begin(*url, NavigationSource::Program, std::nullopt))
    return kbase::Error{"navigation refusée par le gestionnaire de navigation"};
  return kbase::success();
}

Url Engine::current_url() const { return core_->current; }

// The script is only recorded, never run. During a load it is filed under the page still shown.
kbase::Status Engine::evaluate_script(std::string script) {
  core_->scripts.push_back(
      EvaluatedScript{.script = std::move(script), .page_url = core_->current.href()});
  return kbase::success();
}

kbase::Status Engine::set_cookie(const Cookie& cookie) { return core_->cookies->set(cookie); }

kbase::Result<std::vector<Cookie>> Engine::cookies_for_url(std::string_view text) {
  auto url = Url::parse(text);
  if (!url) return kbase::Error{"URL invalide : " + std::string(text)};
  return core_->cookies->cookies_for(*url, CookieRequest{.access = CookieAccess::Api});
}

void Engine::set_navigation_handler(NavigationHandler h) { core_->on_navigation = std::move(h); }
void Engine::set_page_load_handler(PageLoadHandler h) { core_->on_page_load = std::move(h); }
void Engine::set_new_window_handler(NewWindowHandler h) { core_->on_new_window = std::move(h); }
void Engine::set_download_handler(DownloadHandler h) { core_->on_download = std::move(h); }
void Engine::set_command_sink(CommandSink sink) { core_->command_sink = std::move(sink); }

// The page's own actions.

namespace {

// Page script resolves relative references against its own URL.
std::optional<Url> resolve(std::string_view text, const Url& page) {
  // Text that is absolute ignores the page. On about:blank a relative path such as "next.html" has
  // nothing to resolve against and gives no URL.
  if (auto absolute = Url::parse(text)) return absolute;
  return Url::parse(text, page);
}

}  // namespace

// False covers both text that does not parse and a refusal by the handler. The current page is
// passed as initiator, which decides the same-site state of the cookies.
bool Engine::page_navigate(std::string_view text) {
  auto url = resolve(text, core_->current);
  if (!url) return false;
  Url initiator = core_->current;
  return core_->begin(*url, NavigationSource::Page, std::move(initiator));
}

bool Engine::page_new_window(std::string_view text, std::string features) {
  auto url = resolve(text, core_->current);
  if (!url) return false;
  // Nothing opens here whatever the answer: the stand-in has no second view to make.
  return !core_->on_new_window ||
         core_->on_new_window(NewWindowRequest{.url = *url, .features = std::move(features)});
}

LinkClickOutcome Engine::page_click_link(std::string_view text, std::string target) {
  auto url = resolve(text, core_->current);
  if (!url) return {};
  const LinkClick click{.url = *url, .target = target};
  // Scripts are tried in order and the first to return a command wins; later scripts and the
  // navigation are then skipped.
  for (const LinkClickScript& script : core_->setup.link_scripts) {
    if (!script) continue;
    if (auto call = script(click))
      return LinkClickOutcome{
          .kind = LinkClickOutcome::Kind::command,
          .reply = page_command(std::move(call->command), std::move(call->args))};
  }
  // Only the exact target "_blank" asks for a new window; any other name loads in this view.
  if (target == "_blank")
    return LinkClickOutcome{.kind = LinkClickOutcome::Kind::new_window,
                            .allowed = page_new_window(url->href(), {})};
  return LinkClickOutcome{.kind = LinkClickOutcome::Kind::navigation,
                          .allowed = page_navigate(url->href())};
}

bool Engine::page_download(std::string_view text) {
  auto url = resolve(text, core_->current);
  if (!url) return false;
  auto& handler = core_->on_download;
  // No handler means the download is accepted.
  if (handler && !handler(DownloadRequest{.url = *url, .event = DownloadEvent::Requested}))
    return false;
  // Nothing is written; the download only reports its end.
  core_->post([url = *url](Core& c) {
    // Tested again because the handler may have been replaced or removed before this task runs.
    if (c.on_download) c.on_download(DownloadRequest{.url = url, .event = DownloadEvent::Finished});
  });
  return true;
}

// Returns the reply only if the sink answers before it returns. A later answer is added to
// `replies` alone, and the caller gets an empty optional.
std::optional<CommandReply> Engine::page_command(std::string command, nlohmann::json args) {
  struct Slot {
    bool answered = false;
    std::optional<CommandReply> reply{};
  };
  auto slot = std::make_shared<Slot>();
  if (!core_->command_sink) {
    CommandReply none{
        .ok = false, .value = nullptr, .error = "aucune commande servie : " + command};
    core_->replies.push_back(none);
    return none;
  }
  // Shared with the reply function, which may outlive this call; it tells an immediate answer from
  // a late one.
  auto returned_flag = std::make_shared<bool>(false);
  std::weak_ptr<Core> weak = core_;
  CommandCall call{.command = std::move(command),
                   .args = std::move(args),
                   .page_url = core_->current,
                   .webview_label = core_->setup.label,
                   .reply = [weak, slot, returned_flag](CommandReply reply) {
                     if (slot->answered) return;  // one answer per call
                     slot->answered = true;
                     // A reply that arrives after the view has gone is dropped.
                     if (auto core = weak.lock()) core->replies.push_back(reply);
                     if (!*returned_flag) slot->reply = std::move(reply);
                   }};
  core_->command_sink(std::move(call));
  *returned_flag = true;
  return slot->reply;
}

// Blocks the caller until the answer is in, without using the worker. It leaves `active` and
// `current` alone, raises no events and hands back a redirect answer without following it here.
kbase::Result<HttpResponse> Engine::page_fetch(std::string_view text) {
  Core& c = *core_;
  auto url = resolve(text, c.current);
  if (!url) return kbase::Error{"URL invalide : " + std::string(text)};
  HttpResponse response;
  if (is_own_origin(*url)) {
    if (!c.setup.own_origin_handler)
      return kbase::Error{"aucun service pour l'origine de l'application"};
    response = c.setup.own_origin_handler(*url);
  } else {
    HttpGetOptions options;
    options.connect_timeout = c.setup.connect_timeout;
    options.read_timeout = c.setup.read_timeout;
    // Same-site is judged from the page shown to the target, and the request is marked as no
    // top-level navigation, unlike the one in start_hop.
    const std::string cookie =
        c.cookies->cookie_header(*url, CookieRequest{.access = CookieAccess::Http,
                                                     .same_site = is_same_site(c.current, *url),
                                                     .top_level_navigation = false});
    if (!cookie.empty()) options.extra_headers.emplace_back("Cookie", cookie);
    auto fetched = http_get(*url, options);
    if (!fetched) return fetched.error();
    response = std::move(*fetched);
  }
  // Runs for both branches, so answers from the own-origin handler set cookies as network answers
  // do.
  for (const auto& header : response.headers_named("set-cookie"))
    c.cookies->set_from_header(header, *url, CookieAccess::Http);
  return response;
}

// Asks with Script access, where loads and fetches use Http, so the store can tell the two apart.
std::string Engine::page_document_cookie() {
  return core_->cookies->cookie_header(core_->current,
                                       CookieRequest{.access = CookieAccess::Script});
}

void Engine::page_set_document_cookie(std::string_view cookie) {
  core_->cookies->set_from_header(cookie, core_->current, CookieAccess::Script);
}

// A copy, so a test can keep it while the engine goes on recording.
std::vector<EvaluatedScript> Engine::evaluated_scripts() const { return core_->scripts; }
std::vector<CommandReply> Engine::command_replies() const { return core_->replies; }
std::optional<LoadOutcome> Engine::last_load() const { return core_->last_outcome; }
CookieStore& Engine::cookie_store() { return *core_->cookies; }

std::unique_ptr<WebView> make_webview(WebViewSetup setup) {
  return std::make_unique<Engine>(std::move(setup));
}

}  // namespace kfw

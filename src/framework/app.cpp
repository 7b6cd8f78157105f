// The application builder, the application object and its handle.

#include "framework/app.h"

#include <windows.h>

#include <memory>

#include "framework/diagnostic.h"
#include "framework/runtime.h"

namespace kfw {

// --- runtime ----------------------------------------------------------------------------

namespace detail {

Runtime::~Runtime() {
  if (message_window != nullptr) ::DestroyWindow(message_window);
}

void Runtime::emit(const RunEvent& event) {
  if (run_handler) run_handler(handle(), event);
}

}  // namespace detail

// --- handle -----------------------------------------------------------------------------

namespace {

// The waiting side of a task handed to the loop: settled once, when the task has run or
// when the loop dropped it unrun. Slim lock and condition variable: under Wine they sleep
// and wake without a round trip through its server, which std::future's waits make.
class LoopWait {
 public:
  enum class Outcome { pending, ran, dropped };

  void settle(Outcome outcome) {
    ::AcquireSRWLockExclusive(&lock_);
    if (outcome_ == Outcome::pending) outcome_ = outcome;
    ::ReleaseSRWLockExclusive(&lock_);
    ::WakeAllConditionVariable(&settled_);
  }

  Outcome wait() {
    ::AcquireSRWLockExclusive(&lock_);
    while (outcome_ == Outcome::pending)
      ::SleepConditionVariableSRW(&settled_, &lock_, INFINITE, 0);
    const Outcome outcome = outcome_;
    ::ReleaseSRWLockExclusive(&lock_);
    return outcome;
  }

 private:
  SRWLOCK lock_ = SRWLOCK_INIT;
  CONDITION_VARIABLE settled_ = CONDITION_VARIABLE_INIT;
  Outcome outcome_ = Outcome::pending;
};

// Held by the queued task and its copies: when the last of them goes without the task
// having run (the loop ended first), the wait learns that it was dropped.
struct DroppedUnlessRan {
  explicit DroppedUnlessRan(std::shared_ptr<LoopWait> w) : wait(std::move(w)) {}
  DroppedUnlessRan(const DroppedUnlessRan&) = delete;
  DroppedUnlessRan& operator=(const DroppedUnlessRan&) = delete;
  ~DroppedUnlessRan() { wait->settle(LoopWait::Outcome::dropped); }
  std::shared_ptr<LoopWait> wait;
};

}  // namespace

AppHandle::AppHandle(std::shared_ptr<detail::Runtime> runtime) noexcept
    : runtime_(std::move(runtime)) {}

bool AppHandle::post(std::function<void()> task) const { return runtime_->post(std::move(task)); }

kbase::Status AppHandle::run_on_loop(std::function<void()> task) const {
  if (runtime_->loop_ended()) return kbase::Error{"the event loop has ended"};
  if (runtime_->on_loop_thread() || runtime_->loop_thread == 0) {
    task();
    return kbase::success();
  }
  auto wait = std::make_shared<LoopWait>();
  // Only the queued task holds it: the waiter keeps none, or a dropped task would never
  // tell it so.
  if (!runtime_->post([task = std::move(task), unrun = std::make_shared<DroppedUnlessRan>(wait)] {
        task();
        unrun->wait->settle(LoopWait::Outcome::ran);
      }))
    return kbase::Error{"the event loop has ended"};
  // Dropped: the loop ended before it reached the task.
  if (wait->wait() == LoopWait::Outcome::dropped) return kbase::Error{"the event loop has ended"};
  return kbase::success();
}

void AppHandle::exit(int code) const { runtime_->request_exit(code); }

std::optional<WebviewWindow> AppHandle::get_webview_window(std::string_view label) const {
  std::lock_guard lock(runtime_->windows_mutex);
  auto it = runtime_->windows.find(std::string(label));
  if (it == runtime_->windows.end()) return std::nullopt;
  return WebviewWindow(it->second, *this);
}

std::map<std::string, WebviewWindow> AppHandle::webview_windows() const {
  std::map<std::string, WebviewWindow> out;
  std::lock_guard lock(runtime_->windows_mutex);
  for (const auto& [label, core] : runtime_->windows)
    out.emplace(label, WebviewWindow(core, *this));
  return out;
}

const PathResolver& AppHandle::path() const noexcept { return runtime_->paths; }
const AppConfig& AppHandle::config() const noexcept { return runtime_->context.config; }
const PackageDetails& AppHandle::package() const noexcept { return runtime_->context.package; }
const AppContext& AppHandle::context() const noexcept { return runtime_->context; }
bool AppHandle::on_loop_thread() const noexcept { return runtime_->on_loop_thread(); }
const StateManager& AppHandle::states() const noexcept { return runtime_->states; }

// --- builder ----------------------------------------------------------------------------

Builder::Builder() : runtime_(std::make_shared<detail::Runtime>()) {}
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;
Builder::~Builder() = default;

StateManager& Builder::states() { return runtime_->states; }

Builder& Builder::plugin(Plugin plugin) {
  runtime_->plugins.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  runtime_->setup = std::move(hook);
  return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
  runtime_->invoke_handler = std::move(handler);
  return *this;
}

Builder& Builder::path_resolver(PathResolver resolver) {
  runtime_->paths = std::move(resolver);
  path_resolver_set_ = true;
  return *this;
}

kbase::Result<App> Builder::build(AppContext context) && {
  if (!runtime_) return kbase::Error{"the builder was already used"};
  auto runtime = std::move(runtime_);
  if (context.config.identifier.empty()) return kbase::Error{"the configuration has no identifier"};
  runtime->context = std::move(context);
  // The core areas come before the application's plugins: their names are the framework's.
  std::vector<Plugin> plugins = core_plugins();
  for (Plugin& p : runtime->plugins) plugins.push_back(std::move(p));
  runtime->plugins = std::move(plugins);
  if (!path_resolver_set_) runtime->paths = PathResolver(runtime->context.config.identifier);
  runtime->assets.assets = runtime->context.assets.get();
  runtime->assets.policy = runtime->context.config.security.csp.value_or("");
  runtime->assets.additions = runtime->context.config.security.csp_additions;
  runtime->assets.diagnostic = [](std::string_view line) { log_warning(line); };
  if (runtime->context.default_window_icon) {
    auto icon = WindowIcon::from_rgba(*runtime->context.default_window_icon);
    if (icon.ok())
      runtime->default_icon = std::move(icon).value();
    else
      log_warning("default window icon not usable: " + icon.message());
  }
  if (kbase::Status s = runtime->create_message_window(); !s.ok()) return s.error();
  return App(AppHandle(std::move(runtime)));
}

// --- application ------------------------------------------------------------------------

kbase::Result<int> App::run_return(RunEventHandler handler) {
  detail::Runtime& rt = *handle_.runtime();
  if (!rt.on_loop_thread())
    return kbase::Error{"the application must run on the thread that built it"};
  rt.run_handler = std::move(handler);
  // A start that fails leaves no window behind (and no callback runs for their end).
  auto abandon = [&rt](const kbase::Error& error) -> kbase::Result<int> {
    rt.exiting = true;
    rt.close_queue();
    rt.destroy_all_windows();
    return error;
  };
  for (const WindowSettings& settings : rt.context.config.windows) {
    if (!settings.create) continue;
    auto made = rt.create_window(settings, [](detail::WindowCore&) {});
    if (!made.ok()) return abandon(made.error());
  }
  if (rt.setup) {
    App self(handle_);
    if (kbase::Status s = rt.setup(self); !s.ok()) return abandon(s.error());
  }
  rt.emit(ReadyEvent{});
  return rt.run_loop();
}

}  // namespace kfw

#pragma once
// The program's spine: the entry routine `run`, the context thread, the start-up hook
// and the run-event handler.

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/app.h"
#include "framework/config.h"
#include "framework/embedded_assets.h"
#include "base/result.h"
#include "launcher/launch_sequence.h"

namespace kalvo_lib::shell {

// What `run` learnt while preparing the process; the start-up hook consumes it.
struct SetupCaptures {
  std::vector<std::string> removed_webview2_names;  // as spelled, in environment order
  bool dll_dir_ok = false;                          // SetDllDirectoryW("") succeeded
};

// Set by the reveal of the main window before it closes the splash window; never cleared.
extern std::atomic<bool> WINDOW_REVEALED;

inline constexpr std::size_t CONTEXT_THREAD_STACK = 8u * 1024u * 1024u;  // 8,388,608 bytes
inline constexpr int FATAL_EXIT_STATUS = 101;

using ContextBuilder = std::function<kfw::AppContext(kfw::EmbeddedAssets)>;

// Builds the context on a thread of its own with an 8 MiB stack and waits for it.
struct ContextOutcome {
  enum class Kind { built, thread_failed, builder_failed };
  Kind kind = Kind::built;
  std::optional<kfw::AppContext> context;
  std::string error;  // thread_failed: the system error
};
[[nodiscard]] ContextOutcome context_creation_thread(kfw::EmbeddedAssets assets,
                                                     const ContextBuilder& builder);

// The one callback for the running application's life cycle.
void run_event_handler(const kfw::AppHandle& app, const kfw::RunEvent& event);

struct LaunchInputs;  // window_setup.h
// The start-up hook's second phase, with what the window phase prepared.
using LaunchPhase = std::function<void(kfw::App&, const LaunchInputs&)>;
// The launch of the local server (launcher::launch_phase), with these stand-ins and waits.
[[nodiscard]] LaunchPhase server_launch(launcher::LaunchOptions options);

// Replaceable pieces of `run`, for the test programs only; the shipped program runs with
// the defaults.
struct RunOptions {
  ContextBuilder context_builder;  // default: generated_context
  // Runs first in the start-up hook (timing of the start).
  std::function<void(kfw::App&)> at_setup_entry;
  // Runs at the end of the start-up hook.
  std::function<kbase::Status(kfw::App&)> after_setup;
  // Sees every run event before the program's handler.
  kfw::RunEventHandler observer;
  std::optional<kfw::PathResolver> paths;
  // The launch phase: server_launch with stand-ins and short waits, or a test program's
  // own; empty: the real launch, server_launch with the default options.
  LaunchPhase launch_phase;
};

// The start-up hook: window phase, then launch phase, in one call on the main thread.
[[nodiscard]] kbase::Status on_setup(kfw::App& app, SetupCaptures captures,
                                     const LaunchPhase& launch);

// Never returns: the process ends with the exit code of the request that ended the
// loop, or with status 101 and a message on the error output when the start fails.
[[noreturn]] void run();
[[noreturn]] void run_with(RunOptions options);

// The program's main function.
[[noreturn]] void app_main();

// A message on the error output, then exit status 101.
[[noreturn]] void fatal(const std::string& message);

}  // namespace kalvo_lib::shell

#pragma once
// Boot progress: a process-wide percentage that only rises, by boot step, and the pushes
// that hand the splash page the fraction reached and the next milestone.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kfw {
class AppHandle;
}

namespace kalvo_lib::shell {

// Percent, 0 at start; changed only by raise_progress_for_step.
extern std::atomic<std::uint32_t> BOOT_PROGRESS;

enum class BootStep : std::uint8_t {
  setup = 0,
  server_spawned = 1,
  server_listening = 2,
  navigated = 3,
  shell_painted = 4,
  page_painted = 5,
  stores_loading = 6,
  stores_hydrated = 7,
  ready = 8,
};

inline constexpr std::array<std::string_view, 9> BOOT_STEP_NAMES = {
    "setup",        "server_spawned", "server_listening", "navigated", "shell_painted",
    "page_painted", "stores_loading", "stores_hydrated",  "ready"};
inline constexpr std::array<float, 9> BOOT_STEP_PERCENT = {8, 16, 26, 34, 44, 58, 72, 86, 100};
inline constexpr std::array<float, 8> BOOT_MILESTONES = {0.08f, 0.16f, 0.26f, 0.34f,
                                                         0.44f, 0.58f, 0.72f, 0.86f};
inline constexpr float MILESTONE_EPSILON = 0.000001f;

inline constexpr std::chrono::milliseconds SPLASH_PUMP_INTERVAL{200};
inline constexpr std::chrono::milliseconds SPLASH_PUMP_DURATION{180'000};

// Exact match: whole text, case-sensitive, no trimming.
[[nodiscard]] std::optional<BootStep> boot_step_from_name(std::string_view name) noexcept;
[[nodiscard]] std::string_view boot_step_name(BootStep step) noexcept;

// The smallest milestone strictly above x + MILESTONE_EPSILON, else 1.
[[nodiscard]] float next_milestone(float x) noexcept;

// Rounded half away from zero, saturated to 0 .. 4294967295 (NaN gives 0).
[[nodiscard]] std::uint32_t percent_to_u32(float percent) noexcept;

// Compare-and-exchange maximum of progress and the step's percentage; the value after.
std::uint32_t raise_progress(std::atomic<std::uint32_t>& progress, BootStep step) noexcept;

// Shortest decimal that reads back as the same float: no exponent, no trailing zeros.
[[nodiscard]] std::string shortest_decimal(float value);

// "window.__kalvoBoot&&window.__kalvoBoot(<reached>,<next>);"
[[nodiscard]] std::string splash_push_script(float reached, float next);

// Evaluates a push script in the splash window; false when there is no such window.
// Evaluation failures are not reported: the next push repeats the value.
using SplashSink = std::function<bool(const std::string& script)>;

// The splash window of the running application as a sink.
[[nodiscard]] SplashSink splash_sink(const kfw::AppHandle& app);

// The push for a value of BOOT_PROGRESS: value / 100 and its next milestone.
bool push_progress_value(std::uint32_t percent, const SplashSink& sink);

// The rules with the target passed in, for any progress value.
std::uint32_t raise_progress_for_step(std::atomic<std::uint32_t>& progress, BootStep step,
                                      const SplashSink& sink);

struct SplashPumpTimings {
  std::chrono::milliseconds interval = SPLASH_PUMP_INTERVAL;
  std::chrono::milliseconds duration = SPLASH_PUMP_DURATION;
};

// Pushes the current progress at once, then every interval until the sink reports no
// splash window or the duration has passed.
void run_splash_pump(const std::atomic<std::uint32_t>& progress, const SplashSink& sink,
                     SplashPumpTimings timings = {});

// The program's own forms, on BOOT_PROGRESS and the application's splash window.
void push_splash_progress(const kfw::AppHandle& app, float reached, float next);
std::uint32_t raise_progress_for_step(const kfw::AppHandle& app, BootStep step);
// Body of the detached pump thread; takes its own clone of the handle and releases it
// when it ends.
void splash_progress_pump(kfw::AppHandle app, SplashPumpTimings timings = {});

}  // namespace kalvo_lib::shell

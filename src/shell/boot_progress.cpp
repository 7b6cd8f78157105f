/*
 * Keeps a boot percentage that raises can only push up, and turns it into script calls for the
 * splash page. A step's percent is merged into an atomic counter, then the resulting value goes to
 * a sink as a fraction together with the next milestone. The pump resends the counter at
 * intervals, so a page that missed an earlier push still catches up.
 */
#include "shell/boot_progress.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <thread>

namespace kalvo_lib::shell {

std::atomic<std::uint32_t> BOOT_PROGRESS{0};

std::optional<BootStep> boot_step_from_name(std::string_view name) noexcept {
  for (std::size_t i = 0; i < BOOT_STEP_NAMES.size(); ++i) {
    if (BOOT_STEP_NAMES[i] == name) return static_cast<BootStep>(i);
  }
  return std::nullopt;
}

std::string_view boot_step_name(BootStep step) noexcept {
  return BOOT_STEP_NAMES[static_cast<std::size_t>(step)];
}

// The epsilon makes a value on a milestone, or a rounding error below it, count as having reached
// it. The first match wins, so the milestones must stand in ascending order.
float next_milestone(float x) noexcept {
  const float shifted = x + MILESTONE_EPSILON;
  for (float m : BOOT_MILESTONES) {
    if (shifted < m) return m;  // false for NaN, which therefore gives 1
  }
  return 1.0f;
}

std::uint32_t percent_to_u32(float percent) noexcept {
  if (std::isnan(percent)) return 0;
  const double rounded = std::round(static_cast<double>(percent));
  if (rounded <= 0) return 0;
  // Saturates before the cast, which is undefined for values out of range.
  if (rounded >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(rounded);
}

std::uint32_t raise_progress(std::atomic<std::uint32_t>& progress, BootStep step) noexcept {
  const std::uint32_t p = percent_to_u32(BOOT_STEP_PERCENT[static_cast<std::size_t>(step)]);
  std::uint32_t current = progress.load();
  // Raises from concurrent threads may interleave; the loop keeps the larger one.
  while (current < p && !progress.compare_exchange_weak(current, p)) {
  }
  // A failed exchange reloads current, a successful one leaves the old value there: 40 raised to
  // 60 gives 60, but 80 stored meanwhile gives 80.
  return current < p ? p : current;
}

std::string shortest_decimal(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (r.ec != std::errc{}) return "0";
  return std::string(buf, r.ptr);
}

std::string splash_push_script(float reached, float next) {
  // The && skips the call while the page has not defined the function.
  return "window.__kalvoBoot&&window.__kalvoBoot(" + shortest_decimal(reached) + "," +
         shortest_decimal(next) + ");";
}

bool push_progress_value(std::uint32_t percent, const SplashSink& sink) {
  const float reached = static_cast<float>(percent) / 100.0f;
  return sink(splash_push_script(reached, next_milestone(reached)));
}

std::uint32_t raise_progress_for_step(std::atomic<std::uint32_t>& progress, BootStep step,
                                      const SplashSink& sink) {
  const std::uint32_t v = raise_progress(progress, step);
  // Every raise pushes, also when the value did not change.
  push_progress_value(v, sink);
  return v;
}

void run_splash_pump(const std::atomic<std::uint32_t>& progress, const SplashSink& sink,
                     SplashPumpTimings timings) {
  const auto deadline = std::chrono::steady_clock::now() + timings.duration;
  for (;;) {
    // Pushing before the deadline test gives one push even for a zero duration; a false sink
    // result ends the pump.
    if (!push_progress_value(progress.load(), sink)) return;
    if (std::chrono::steady_clock::now() >= deadline) return;
    std::this_thread::sleep_for(timings.interval);
  }
}

}  // namespace kalvo_lib::shell

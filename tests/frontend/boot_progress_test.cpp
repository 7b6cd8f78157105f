// Boot progress: steps, milestones, the raise order and the exact push scripts.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "shell/boot_progress.h"

namespace {

using namespace kalvo_lib::shell;
using namespace std::chrono_literals;

// Stands in for the splash window. The sink captures this, so the recorder must outlive any sink
// taken from it. With window_open false the sink reports false and records nothing, which is how
// the code under test learns that the window is gone.
struct Recorder {
  std::vector<std::string> scripts;
  bool window_open = true;
  SplashSink sink() {
    return [this](const std::string& s) {
      if (!window_open) return false;
      scripts.push_back(s);
      return true;
    };
  }
};

std::string push(const char* reached, const char* next) {
  return std::string("window.__kalvoBoot&&window.__kalvoBoot(") + reached + "," + next + ");";
}

TEST(BootSteps, NamesMatchExactly) {
  const std::pair<const char*, std::optional<BootStep>> cases[] = {
      {"setup", BootStep::setup},
      {"server_spawned", BootStep::server_spawned},
      {"server_listening", BootStep::server_listening},
      {"navigated", BootStep::navigated},
      {"shell_painted", BootStep::shell_painted},
      {"page_painted", BootStep::page_painted},
      {"stores_loading", BootStep::stores_loading},
      {"stores_hydrated", BootStep::stores_hydrated},
      {"ready", BootStep::ready},
      {"Ready", std::nullopt},
      {"ready ", std::nullopt},
      {" setup", std::nullopt},
      {"", std::nullopt},
      {"readyy", std::nullopt},
  };
  for (const auto& [name, step] : cases) EXPECT_EQ(boot_step_from_name(name), step) << name;
  // The cast from index to step relies on BootStep counting from 0 in the order of
  // BOOT_STEP_NAMES; a step inserted in one but not the other breaks this loop.
  for (std::size_t i = 0; i < BOOT_STEP_NAMES.size(); ++i) {
    EXPECT_EQ(boot_step_name(static_cast<BootStep>(i)), BOOT_STEP_NAMES[i]);
  }
}

TEST(BootProgress, NextMilestoneCases) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A value a hair under a milestone counts as having reached it: 0.0799999 already moves on to
  // 0.16, while 0.079 still aims at 0.08. Past the last step below 1, as with 0.9, the answer is
  // 1, and NaN gives 1 too.
  const std::pair<float, float> cases[] = {
      {0.0f, 0.08f},  {0.08f, 0.16f}, {0.0799999f, 0.16f}, {0.079f, 0.08f},
      {0.5f, 0.58f},  {0.86f, 1.0f},  {0.9f, 1.0f},        {1.0f, 1.0f},
      {-1.0f, 0.08f}, {nan, 1.0f},    {0.26f, 0.34f},      {0.72f, 0.86f},
  };
  for (const auto& [x, m] : cases) EXPECT_EQ(next_milestone(x), m) << x;
}

TEST(BootProgress, PercentConversionRoundsAndSaturates) {
  // Halves round up (2.5 gives 3), negatives and NaN become 0, and values too large for 32 bits
  // stop at 4294967295 instead of wrapping.
  const std::pair<float, std::uint32_t> cases[] = {
      {8.0f, 8},
      {100.0f, 100},
      {2.5f, 3},
      {2.4f, 2},
      {-0.4f, 0},
      {-5.0f, 0},
      {1e10f, 4294967295u},
      {std::numeric_limits<float>::quiet_NaN(), 0},
      {std::numeric_limits<float>::infinity(), 4294967295u},
  };
  for (const auto& [p, v] : cases) EXPECT_EQ(percent_to_u32(p), v) << p;
}

TEST(BootProgress, ShortestDecimalForms) {
  const std::pair<float, const char*> cases[] = {
      {0.0f, "0"},     {0.08f, "0.08"}, {0.16f, "0.16"},         {0.26f, "0.26"},
      {0.34f, "0.34"}, {0.44f, "0.44"}, {0.58f, "0.58"},         {0.72f, "0.72"},
      {0.86f, "0.86"}, {1.0f, "1"},     {0.000001f, "0.000001"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(shortest_decimal(v), text);
  // Each step's percentage over 100 prints as the milestone it is.
  for (float p : BOOT_STEP_PERCENT) {
    // The text must parse back to the very same float, so the division is done in float here too;
    // 26 / 100 has to survive as 0.26 with no digit lost.
    const float f = p / 100.0f;
    EXPECT_EQ(std::stof(shortest_decimal(f)), f);
  }
}

TEST(BootProgress, RaisesOnlyUpAndPushesEveryTime) {
  std::atomic<std::uint32_t> progress{0};
  Recorder r;
  // Two steps come in late on purpose: page_painted and setup arrive after stores_loading, and
  // both return the 72 already reached instead of their own percentage.
  EXPECT_EQ(raise_progress_for_step(progress, BootStep::server_listening, r.sink()), 26u);
  EXPECT_EQ(raise_progress_for_step(progress, BootStep::stores_loading, r.sink()), 72u);
  EXPECT_EQ(raise_progress_for_step(progress, BootStep::page_painted, r.sink()), 72u);
  EXPECT_EQ(raise_progress_for_step(progress, BootStep::setup, r.sink()), 72u);
  EXPECT_EQ(raise_progress_for_step(progress, BootStep::ready, r.sink()), 100u);
  EXPECT_EQ(progress.load(), 100u);
  // The late raises still push, and what they push is the current value, hence 0.72 three times in
  // a row.
  EXPECT_EQ(r.scripts,
            (std::vector<std::string>{push("0.26", "0.34"), push("0.72", "0.86"),
                                      push("0.72", "0.86"), push("0.72", "0.86"), push("1", "1")}));
}

TEST(BootProgress, EveryStepPushesItsFractionAndTheNextMilestone) {
  // Row i belongs to step i. The second column of a row is the first column of the next one, until
  // ready, where both are 1.
  const char* expected[][2] = {{"0.08", "0.16"}, {"0.16", "0.26"}, {"0.26", "0.34"},
                               {"0.34", "0.44"}, {"0.44", "0.58"}, {"0.58", "0.72"},
                               {"0.72", "0.86"}, {"0.86", "1"},    {"1", "1"}};
  for (std::size_t i = 0; i < BOOT_STEP_NAMES.size(); ++i) {
    // A fresh counter per step keeps an earlier, higher step from hiding the fraction of this one.
    std::atomic<std::uint32_t> progress{0};
    Recorder r;
    raise_progress_for_step(progress, static_cast<BootStep>(i), r.sink());
    ASSERT_EQ(r.scripts.size(), 1u);
    EXPECT_EQ(r.scripts[0], push(expected[i][0], expected[i][1])) << BOOT_STEP_NAMES[i];
  }
}

TEST(BootProgress, ConcurrentRaisesKeepTheLargest) {
  std::atomic<std::uint32_t> progress{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // The thread number is captured by value because the loop changes it while threads start. It
    // also shifts the cycle, so threads raise different steps at the same moment. In 2000 turns
    // over nine steps each thread reaches ready many times, and a lower raise that overwrote a
    // higher one could leave less than 100 at the end.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i)
        (void)raise_progress(progress, static_cast<BootStep>((i + t) % 9));
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(progress.load(), 100u);
}

TEST(SplashPump, PushesAtOnceThenEachIntervalUntilTheDeadline) {
  std::atomic<std::uint32_t> progress{0};
  Recorder r;
  const auto start = std::chrono::steady_clock::now();
  run_splash_pump(progress, r.sink(), {5ms, 60ms});
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_GE(r.scripts.size(), 2u);
  // 60 ms at 5 ms per round is 12 rounds, plus the one made at once: 13, with one to spare. The
  // lower bound is just 2 because a loaded machine may sleep far longer than asked.
  EXPECT_LE(r.scripts.size(), 14u);
  EXPECT_EQ(r.scripts.front(), push("0", "0.08"));
  EXPECT_GE(took, 60ms);
  EXPECT_LT(took, 2s);
}

TEST(SplashPump, CarriesTheCurrentValueAndEndsWhenTheWindowCloses) {
  std::atomic<std::uint32_t> progress{8};
  std::vector<std::string> scripts;
  int rounds = 0;
  SplashSink sink = [&](const std::string& s) {
    // The change is made while the second script is being delivered, after its text was built.
    // Round two therefore still carries 0.08 and round three is the first with 0.16.
    if (++rounds == 2) progress = 16;  // read by the next round
    if (rounds > 4) return false;      // the splash window is gone
    scripts.push_back(s);
    return true;
  };
  // The deadline is a minute away, so it is the sink's false that ends the pump: the fifth call is
  // refused, leaving five rounds but four scripts.
  run_splash_pump(progress, sink, {1ms, 60'000ms});
  EXPECT_EQ(rounds, 5);
  EXPECT_EQ(scripts, (std::vector<std::string>{push("0.08", "0.16"), push("0.08", "0.16"),
                                               push("0.16", "0.26"), push("0.16", "0.26")}));
}

TEST(SplashPump, WithoutASplashWindowPushesNothingAndEnds) {
  std::atomic<std::uint32_t> progress{34};
  Recorder r;
  r.window_open = false;
  const auto start = std::chrono::steady_clock::now();
  // With a one-second interval, finishing within 500 ms means the refused first push ended the
  // pump without a wait.
  run_splash_pump(progress, r.sink(), {1000ms, 60'000ms});
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  EXPECT_TRUE(r.scripts.empty());
  // A raise still moves the value while the splash is gone.
  EXPECT_EQ(raise_progress_for_step(progress, BootStep::shell_painted, r.sink()), 44u);
}

}  // namespace

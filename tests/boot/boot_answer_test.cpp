// One fingerprint attempt against a real server on 127.0.0.1:3000, played by a test
// thread: which part of an answer is judged when the answer is larger than the byte bound
// or still arriving when a time bound ends.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "shell/boot_probe.h"
#include "test_server.h"

using namespace std::chrono_literals;
using kalvo_lib::shell::BootProbeLimits;
using kalvo_test::ServerAnswer;
using kalvo_test::ServerPiece;
using kalvo_test::TestServer;

namespace {

const std::string FINGERPRINT = kalvo_lib::shell::instance_fingerprint("abc");
const std::string HEAD = "HTTP/1.0 200 OK\r\n\r\n";

struct Outcome {
  bool passed = false;
  std::chrono::milliseconds took{0};
};

Outcome attempt(const ServerAnswer& answer, const BootProbeLimits& limits) {
  TestServer server([answer](const std::string&) { return answer; }, 3000);
  EXPECT_TRUE(server.listening());
  const auto start = std::chrono::steady_clock::now();
  const bool passed = kalvo_lib::shell::fingerprint_attempt(FINGERPRINT, limits);
  return {passed, std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)};
}

// A passing answer once its value's closing quote, byte number `quote_at` (from 1), has
// been read; 8 KiB of white space follow it.
std::string answer_closing_at(std::size_t quote_at) {
  const std::string start = HEAD + "{\"pad\":\"";
  const std::string value = "\",\"instance\":\"" + FINGERPRINT;
  const std::string pad(quote_at - 1 - start.size() - value.size(), 'x');
  return start + pad + value + "\"}" + std::string(8 * 1024, ' ');
}

// Between two pieces, white space at a byte every 50 ms for 4 s: each read of the probe
// gets data long before its time-out.
std::vector<ServerPiece> trickled(ServerPiece before, ServerPiece after) {
  std::vector<ServerPiece> out{std::move(before)};
  out.insert(out.end(), 80, ServerPiece{50ms, " "});
  out.push_back(std::move(after));
  return out;
}

}  // namespace

// The probe's constants as the program runs with them; the tests pass them small.
TEST(BootAnswer, TheProbesWaitsAndBoundsAreThoseOfItsTable) {
  const BootProbeLimits t;
  const struct {
    const char* name;
    std::chrono::milliseconds got, want;
  } waits[] = {
      {"listen_wait", t.listen_wait, 90'000ms},
      {"listen_connect_timeout", t.listen_connect_timeout, 500ms},
      {"listen_retry_pause", t.listen_retry_pause, 300ms},
      {"late_probe_wait", t.late_probe_wait, 5'000ms},
      {"fingerprint_retry_pause", t.fingerprint_retry_pause, 500ms},
      {"probe_connect_timeout", t.probe_connect_timeout, 2'000ms},
      {"probe_read_timeout", t.probe_read_timeout, 5'000ms},
      {"probe_answer_limit", t.probe_answer_limit, 10'000ms},
      {"splash_fallback_delay", t.splash_fallback_delay, 10'000ms},
      {"stderr_tail_delay", t.stderr_tail_delay, 300ms},
  };
  for (const auto& w : waits) EXPECT_EQ(w.got.count(), w.want.count()) << w.name;
  EXPECT_EQ(t.late_probe_rounds, 60);
  EXPECT_EQ(t.fingerprint_attempts, 20);
}

TEST(BootAnswer, OnlyItsFirst65536BytesAreJudged) {
  const BootProbeLimits limits;
  ASSERT_EQ(limits.probe_answer_bytes, 65'536u);
  const std::pair<std::size_t, bool> cases[] = {
      {65'536, true},   // the quote is the last byte judged
      {65'537, false},  // the quote is the first byte left unread
  };
  for (const auto& [quote_at, passes] : cases) {
    SCOPED_TRACE(quote_at);
    EXPECT_EQ(attempt({.bytes = answer_closing_at(quote_at)}, limits).passed, passes);
  }
}

TEST(BootAnswer, WhatHasArrivedWhenATimeBoundEndsIsJudgedAsItIs) {
  BootProbeLimits trickling;
  trickling.probe_read_timeout = 1000ms;
  trickling.probe_answer_limit = 600ms;
  BootProbeLimits left_open;
  left_open.probe_read_timeout = 300ms;
  // Each read may wait longer than the time left of the attempt's limit.
  BootProbeLimits slow_reads;
  slow_reads.probe_read_timeout = 2000ms;
  slow_reads.probe_answer_limit = 1000ms;
  const std::string value = "\"" + FINGERPRINT + "\"}";

  const struct {
    const char* why;
    ServerAnswer answer;
    const BootProbeLimits& limits;
    bool passes;
    std::chrono::milliseconds at_least;
  } cases[] = {
      {"the answer completes while arriving, and more arrives past the limit",
       {.bytes = HEAD + "{\"instance\":" + value.substr(0, 65),
        .then = trickled({200ms, value.substr(65)}, {0ms, ""})},
       trickling,
       true,
       trickling.probe_answer_limit},
      {"the value arrives only after the limit",
       {.bytes = HEAD + "{\"instance\":", .then = trickled({0ms, ""}, {0ms, value})},
       trickling,
       false,
       trickling.probe_answer_limit},
      {"silence after part of the answer: the last read ends at the limit, not its time-out",
       {.bytes = HEAD + "{\"instance\":" + value.substr(0, 65), .keep_open = true},
       trickling,
       false,
       trickling.probe_answer_limit},
      {"a whole answer on a connection left open for 3 s",
       {.bytes = HEAD + "{\"instance\":" + value, .keep_open = true},
       left_open,
       true,
       left_open.probe_read_timeout},
      {"a server that keeps sending, each pause shorter than a read's time-out",
       {.bytes = HEAD + "{\"instance\":" + value,
        .then = {{300ms, " "}, {1700ms, " "}, {1700ms, " "}, {1700ms, " "}}},
       slow_reads,
       true,
       slow_reads.probe_answer_limit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const Outcome outcome = attempt(c.answer, c.limits);
    EXPECT_EQ(outcome.passed, c.passes);
    // Reading goes on up to the bound, and stops there although the server goes on: the
    // last read's wait is cut to the time left. The time left is counted in whole
    // milliseconds and the system's read time-out may fire a little early, so the attempt
    // may end a few milliseconds short of the bound.
    EXPECT_GE(outcome.took, c.at_least - 20ms);
    EXPECT_LT(outcome.took, c.at_least + 400ms);
  }
}

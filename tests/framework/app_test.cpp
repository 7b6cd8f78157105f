// The application's life cycle: start order, the event loop and its handle, exit, the
// last-window rule, managed state and the path resolver.

#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <chrono>
#include <future>
#include <thread>

#include "app_fixture.h"
#include "framework/app.h"
#include "framework/paths.h"
#include "test_support.h"

namespace {

using kfw_test::context;
using kfw_test::EventLog;
using kfw_test::window;

kfw::App build(std::vector<kfw::WindowSettings> windows, kfw::Builder builder = kfw::Builder()) {
  auto app = std::move(builder).build(context(std::move(windows)));
  if (!app.ok()) ADD_FAILURE() << app.message();
  return std::move(app).value();
}

TEST(Application, CreatesStartWindowsThenRunsTheHookThenSendsReady) {
  EventLog log;
  kfw::Builder builder;
  builder.setup([&log](kfw::App& app) {
    log.note(std::string("setup splash=") +
             (app.get_webview_window("splashscreen") ? "yes" : "no") +
             " main=" + (app.get_webview_window("main") ? "yes" : "no"));
    return kbase::success();
  });
  kfw::App app = build({window("main", false), window("splashscreen")}, std::move(builder));
  auto code = app.run_return(log.handler([](const kfw::AppHandle& h, const kfw::RunEvent& e) {
    if (std::holds_alternative<kfw::ReadyEvent>(e)) h.exit(3);
  }));
  ASSERT_TRUE(code.ok()) << code.message();
  EXPECT_EQ(code.value(), 3);
  EXPECT_EQ(log.life_cycle(), (std::vector<std::string>{"setup splash=yes main=no", "ready",
                                                        "exit-requested 3", "exit"}));
}

TEST(Application, SetupErrorComesBackBeforeTheLoopAndLeavesNoWindow) {
  EventLog log;
  kfw::Builder builder;
  builder.setup([](kfw::App&) -> kbase::Status { return kbase::Error{"main refused"}; });
  kfw::App app = build({window("splashscreen")}, std::move(builder));
  auto code = app.run_return(log.handler());
  ASSERT_FALSE(code.ok());
  EXPECT_EQ(code.message(), "main refused");
  EXPECT_TRUE(app.webview_windows().empty());
  for (const auto& line : log.life_cycle()) EXPECT_NE(line, "ready");
}

TEST(Application, RequestsFromOtherThreadsRunOnTheMainThreadInTheirOrder) {
  constexpr int THREADS = 4, EACH = 50;
  const DWORD main_thread = ::GetCurrentThreadId();
  std::vector<std::pair<int, int>> ran;  // touched on the loop thread only
  bool all_on_main = true;
  kfw::App app = build({window("splashscreen")});
  std::vector<std::thread> workers;
  std::thread joiner;
  auto code = app.run_return([&](const kfw::AppHandle& h, const kfw::RunEvent& e) {
    if (!std::holds_alternative<kfw::ReadyEvent>(e)) return;
    for (int t = 0; t < THREADS; ++t) {
      workers.emplace_back([&, h, t] {
        for (int i = 0; i < EACH; ++i) {
          auto task = [&, t, i] {
            all_on_main = all_on_main && ::GetCurrentThreadId() == main_thread;
            ran.emplace_back(t, i);
          };
          // Alternate fire-and-forget posts with requests that wait for their turn.
          if (i % 2 == 0) {
            h.post(task);
          } else {
            EXPECT_TRUE(h.run_on_loop(task).ok());
          }
        }
      });
    }
    joiner = std::thread([&workers, h] {
      for (auto& w : workers) w.join();
      h.exit(0);
    });
  });
  joiner.join();
  ASSERT_TRUE(code.ok());
  EXPECT_TRUE(all_on_main);
  ASSERT_EQ(ran.size(), static_cast<std::size_t>(THREADS * EACH));
  std::vector<int> next(THREADS, 0);
  for (auto [t, i] : ran) {
    EXPECT_EQ(i, next[t]) << "thread " << t;
    next[t] = i + 1;
  }
}

TEST(Application, FirstExitCodeWinsAndTheExitEventComesOnce) {
  EventLog log;
  kfw::App app = build({window("splashscreen")});
  std::optional<kfw::AppHandle> kept;
  std::thread worker;
  auto code = app.run_return(log.handler([&](const kfw::AppHandle& h, const kfw::RunEvent& e) {
    if (!std::holds_alternative<kfw::ReadyEvent>(e)) return;
    kept = h;
    worker = std::thread([h] {
      h.exit(5);
      h.exit(9);
    });
  }));
  worker.join();
  ASSERT_TRUE(code.ok());
  EXPECT_EQ(code.value(), 5);
  const auto lines = log.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "exit"), 1);
  // After the loop: requests are refused instead of waiting for ever.
  EXPECT_FALSE(kept->post([] {}));
  EXPECT_FALSE(kept->run_on_loop([] {}).ok());
  std::thread late([&] { EXPECT_FALSE(kept->run_on_loop([] {}).ok()); });
  late.join();
}

TEST(Application, ARequestQueuedBehindTheExitIsRefusedInsteadOfLeftWaiting) {
  using namespace std::chrono_literals;
  kfw::App app = build({window("splashscreen")});
  std::promise<bool> answered;
  std::thread worker;
  auto code = app.run_return([&](const kfw::AppHandle& h, const kfw::RunEvent& e) {
    if (!std::holds_alternative<kfw::ReadyEvent>(e)) return;
    h.exit(0);  // queued first: the loop ends there and drops what comes after it
    worker = std::thread([&answered, h] { answered.set_value(h.run_on_loop([] {}).ok()); });
    std::this_thread::sleep_for(200ms);  // the request is queued before the loop starts
  });
  ASSERT_TRUE(code.ok());
  auto result = answered.get_future();
  ASSERT_EQ(result.wait_for(5s), std::future_status::ready) << "the request was left waiting";
  EXPECT_FALSE(result.get());
  worker.join();
}

TEST(Application, ClosingTheLastWindowExitsWithZero) {
  EventLog log;
  kfw::App app = build({window("main", true, false), window("splashscreen")});
  std::thread worker;
  auto code = app.run_return(log.handler([&](const kfw::AppHandle& h, const kfw::RunEvent& e) {
    if (!std::holds_alternative<kfw::ReadyEvent>(e)) return;
    worker = std::thread([h] {
      EXPECT_TRUE(h.get_webview_window("splashscreen")->close().ok());
      EXPECT_FALSE(h.get_webview_window("splashscreen"));
      EXPECT_TRUE(h.get_webview_window("main")->close().ok());
    });
  }));
  worker.join();
  ASSERT_TRUE(code.ok());
  EXPECT_EQ(code.value(), 0);
  EXPECT_EQ(log.life_cycle(),
            (std::vector<std::string>{"ready", "close_requested splashscreen",
                                      "destroyed splashscreen", "close_requested main",
                                      "destroyed main", "exit-requested 0", "exit"}));
}

TEST(Application, AnExitAskedDuringACloseRequestComesAfterTheClose) {
  EventLog log;
  kfw::App app = build({window("main", true, false), window("splashscreen")});
  auto code = app.run_return(log.handler([&](const kfw::AppHandle& h, const kfw::RunEvent& e) {
    if (std::holds_alternative<kfw::ReadyEvent>(e))
      (void)h.get_webview_window("splashscreen")->close();
    auto* w = std::get_if<kfw::WindowEvent>(&e);
    if (w && w->event == kfw::WindowEventKind::close_requested) h.exit(0);
  }));
  ASSERT_TRUE(code.ok());
  EXPECT_EQ(log.life_cycle(),
            (std::vector<std::string>{"ready", "close_requested splashscreen",
                                      "destroyed splashscreen", "exit-requested 0", "exit"}));
}

struct Counter {
  explicit Counter(int start) : value(start) {}
  int value;
};

TEST(ManagedState, IsFoundByTypeFromEveryHandle) {
  kfw::Builder builder;
  builder.manage<Counter>(41);
  kfw::App app = build({}, std::move(builder));
  kfw::AppHandle copy = app.handle();
  copy.state<Counter>().value += 1;
  EXPECT_EQ(app.state<Counter>().value, 42);
  EXPECT_EQ(copy.try_state<int>(), nullptr);
}

TEST(ManagedStateDeathTest, NeverRegisteredIsAFatalProgrammingError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  kfw::App app = build({});
  EXPECT_DEATH((void)app.state<Counter>(), "state not managed");
}

TEST(PathResolver, ResourceFolderIsTheExecutablesAndDataFolderIsRoamingPlusIdentifier) {
  kfw::PathResolver paths("com.kalvo.system");
  auto resource = paths.resource_dir();
  ASSERT_TRUE(resource.ok());
  EXPECT_TRUE(std::filesystem::equivalent(*resource, kalvo_test::exe_dir()));
  wchar_t* roaming = nullptr;
  ASSERT_EQ(::SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &roaming),
            S_OK);
  std::filesystem::path expected = std::filesystem::path(roaming) / L"com.kalvo.system";
  ::CoTaskMemFree(roaming);
  auto data = paths.app_data_dir();
  ASSERT_TRUE(data.ok());
  EXPECT_EQ(*data, expected);
}

}  // namespace

#include "launcher/server_process.h"

#include <gtest/gtest.h>

#include "test_support.h"
#include "tree/tree_process.h"

using namespace kalvo_lib::launcher;
using namespace kalvo_test;

namespace {

// Each test gets its own taskkill record file (the fixture reads KALVO_TASKKILL_RECORD)
// and a folder for the tree's pid file.
class ServerProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    record_ = dir_.path() / L"taskkill-record.txt";
    ::SetEnvironmentVariableW(L"KALVO_TASKKILL_RECORD", record_.c_str());
    ::SetEnvironmentVariableW(L"KALVO_TASKKILL_MODE", nullptr);
  }
  void TearDown() override {
    ::SetEnvironmentVariableW(L"KALVO_TASKKILL_RECORD", nullptr);
    ::SetEnvironmentVariableW(L"KALVO_TASKKILL_MODE", nullptr);
    // Through handles taken while the processes ran: a bare pid may since belong to
    // another process.
    for (const kbase::UniqueHandle& h : leftovers_) (void)::TerminateProcess(h.get(), 9);
  }

  StartedTree tree() {
    StartedTree t = start_tree(dir_.path() / (L"pids-" + std::to_wstring(++trees_) + L".txt"));
    EXPECT_TRUE(t.child.process.valid());
    EXPECT_NE(t.leaf_pid, 0u);
    for (DWORD pid : {t.parent_pid, t.leaf_pid}) {
      leftovers_.emplace_back(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
    }
    return t;
  }
  std::string pid_line(DWORD pid) const { return "/PID " + std::to_string(pid) + " /T /F"; }
  std::filesystem::path pid_log(int n) const {
    return dir_.path() / (L"pids-" + std::to_wstring(n) + L".txt.log");
  }

  ScratchDir dir_{L"process"};
  std::filesystem::path record_;
  std::vector<kbase::UniqueHandle> leftovers_;
  int trees_ = 0;
};

DWORD exit_code(HANDLE h) {
  DWORD code = 0;
  ::GetExitCodeProcess(h, &code);
  return code;
}

bool handle_closed(HANDLE h) {
  DWORD flags = 0;
  return ::GetHandleInformation(h, &flags) == 0;
}

// A second handle on the child's process with only the given rights.
kbase::UniqueHandle reopen(const ServerChild& child, DWORD access) {
  return kbase::UniqueHandle(::OpenProcess(access, FALSE, ::GetProcessId(child.process.get())));
}

}  // namespace

TEST_F(ServerProcessTest, ExitStopEndsTheWholeTreeThroughTaskkillWithExactArguments) {
  StartedTree t = tree();
  kbase::UniqueHandle watch = reopen(t.child, SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION);
  kbase::UniqueHandle leaf = watch_pid(t.leaf_pid);
  BridgeProcesses state;
  state.store(std::move(t.child));
  ASSERT_TRUE(state.server_running());

  stop_server_on_exit(state);

  EXPECT_EQ(read_lines(record_), std::vector<std::string>{pid_line(t.parent_pid)});
  // Started without a console window, its three streams on the null device.
  EXPECT_EQ(read_lines(record_.native() + L".streams"),
            std::vector<std::string>{"console=windowless stdin=char stdout=char stderr=char"});
  EXPECT_EQ(::WaitForSingleObject(watch.get(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(exit_code(watch.get()), 1u);            // ended, not a clean exit on end of stdin
  EXPECT_EQ(exit_code_when_ended(leaf.get()), 1u);  // the grandchild too, through /T
  EXPECT_FALSE(state.lock()->has_value());
}

TEST_F(ServerProcessTest, ExitStopOnAnEmptyStateStartsNothingEvenTwice) {
  BridgeProcesses state;
  stop_server_on_exit(state);
  stop_server_on_exit(state);
  EXPECT_FALSE(std::filesystem::exists(record_));
  EXPECT_FALSE(state.lock()->has_value());
}

TEST_F(ServerProcessTest, ExitStopGivesAnEndedChildNoTaskkillAndClosesItsHandles) {
  ServerChild child = start_fixture_child(L"exit 7");
  ASSERT_EQ(::WaitForSingleObject(child.process.get(), 10000), WAIT_OBJECT_0);
  const HANDLE process = child.process.get();
  const HANDLE thread = child.main_thread.get();
  const HANDLE pipe = child.stdin_pipe.get();
  BridgeProcesses state;
  state.store(std::move(child));

  stop_server_on_exit(state);

  EXPECT_FALSE(std::filesystem::exists(record_));
  EXPECT_TRUE(handle_closed(process));
  EXPECT_TRUE(handle_closed(thread));
  EXPECT_TRUE(handle_closed(pipe));
}

TEST_F(ServerProcessTest, TerminationAndWaitHappenEvenWhenTaskkillCannotBeStarted) {
  StartedTree t = tree();
  kill_process_tree(t.child, dir_.path() / L"missing" / L"taskkill.exe");

  EXPECT_FALSE(child_running(t.child));
  EXPECT_EQ(exit_code(t.child.process.get()), 1u);
  EXPECT_FALSE(t.child.stdin_pipe.valid());
  EXPECT_TRUE(t.child.main_thread.valid());  // every other handle stays with the caller
}

TEST_F(ServerProcessTest, TaskkillThatFailsStillLeavesTheChildTerminated) {
  ::SetEnvironmentVariableW(L"KALVO_TASKKILL_MODE", L"record-only");
  StartedTree t = tree();
  kbase::UniqueHandle leaf = watch_pid(t.leaf_pid);
  kill_process_tree(t.child);
  EXPECT_EQ(read_lines(record_), std::vector<std::string>{pid_line(t.parent_pid)});
  EXPECT_EQ(exit_code(t.child.process.get()), 1u);
  // Only taskkill /T reaches the grandchild: here it ends on its own when the closed
  // standard input reaches it.
  EXPECT_EQ(exit_code_when_ended(leaf.get()), 0u);
}

TEST_F(ServerProcessTest, ChildSeesTheEndOfItsStandardInputBeforeTheFinalWait) {
  // Without terminate rights and without taskkill, only the closed pipe can end the
  // child; the final wait would otherwise never return.
  StartedTree t = tree();
  t.child.process = reopen(t.child, SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION);
  ASSERT_TRUE(t.child.process.valid());

  kill_process_tree(t.child, dir_.path() / L"missing.exe");

  EXPECT_FALSE(t.child.stdin_pipe.valid());
  EXPECT_FALSE(child_running(t.child));
  EXPECT_EQ(exit_code(t.child.process.get()), 0u);
  EXPECT_EQ(read_lines(pid_log(1)), std::vector<std::string>{"stdin-closed"});
}

TEST_F(ServerProcessTest, UnreadableProcessStateCountsAsRunning) {
  StartedTree t = tree();
  ServerChild no_sync;
  no_sync.process = reopen(t.child, PROCESS_QUERY_LIMITED_INFORMATION);
  ASSERT_TRUE(no_sync.process.valid());
  ServerChild none;  // no handle at all
  EXPECT_TRUE(child_running(no_sync));
  EXPECT_TRUE(child_running(none));
  EXPECT_TRUE(child_running(t.child));

  ServerChild ended = start_fixture_child(L"exit 0");
  ASSERT_EQ(::WaitForSingleObject(ended.process.get(), 10000), WAIT_OBJECT_0);
  EXPECT_FALSE(child_running(ended));
}

TEST_F(ServerProcessTest, DestroyingTheStateEndsTheTreeOfARunningServer) {
  StartedTree t = tree();
  kbase::UniqueHandle parent = watch_pid(t.parent_pid), leaf = watch_pid(t.leaf_pid);
  {
    BridgeProcesses state;
    state.store(std::move(t.child));
  }
  EXPECT_EQ(read_lines(record_), std::vector<std::string>{pid_line(t.parent_pid)});
  EXPECT_EQ(exit_code_when_ended(parent.get()), 1u);
  EXPECT_EQ(exit_code_when_ended(leaf.get()), 1u);
}

TEST_F(ServerProcessTest, StoringAgainReplacesTheRecordWithoutEndingTheOldProcess) {
  StartedTree first = tree();
  StartedTree second = tree();
  const HANDLE first_process = first.child.process.get();
  kbase::UniqueHandle first_watch = watch_pid(first.parent_pid);
  BridgeProcesses state;
  state.store(std::move(first.child));
  state.store(std::move(second.child));

  EXPECT_TRUE(handle_closed(first_process));
  // Not ended by us: it ends on its own once its standard input is closed.
  EXPECT_EQ(exit_code_when_ended(first_watch.get()), 0u);
  EXPECT_FALSE(std::filesystem::exists(record_));
  std::optional<ServerChild> held = state.take();
  ASSERT_TRUE(held.has_value());
  EXPECT_EQ(::GetProcessId(held->process.get()), second.parent_pid);
  EXPECT_FALSE(state.lock()->has_value());
}

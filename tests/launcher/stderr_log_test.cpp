#include "launcher/stderr_log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "child_process.h"
#include "test_support.h"

using namespace kalvo_lib::launcher;
using namespace std::chrono_literals;

namespace {

// A child that writes to its error output as told (tests/fixtures/launcher_stderr_writer).
struct Writer {
  kbase::UniqueHandle process;
  kbase::UniqueHandle pipe;  // read end of its error output; our write end is already closed

  bool ended_within(DWORD ms) const {
    return ::WaitForSingleObject(process.get(), ms) == WAIT_OBJECT_0;
  }
  DWORD exit_code() const {
    DWORD code = 0;
    ::GetExitCodeProcess(process.get(), &code);
    return code;
  }
};

Writer start_writer(const std::wstring& steps) {
  kbase::UniqueHandle read_end, write_end;
  EXPECT_TRUE(::CreatePipe(read_end.put(), write_end.put(), nullptr, 0));
  kalvo_test::ChildCommand command(kalvo_test::exe_dir() / L"launcher_stderr_writer.exe", steps);
  command.std_err = write_end.get();
  command.creation_flags = CREATE_NO_WINDOW;
  auto started = kalvo_test::start_child(command);
  EXPECT_TRUE(started.ok()) << started.message();
  if (!started) return Writer{kbase::UniqueHandle(), std::move(read_end)};
  return Writer{std::move(started->process), std::move(read_end)};
}

// The pattern the writer sends: byte i is 'a' + i % 26.
std::string pattern(std::size_t n, std::size_t from = 0) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (from + i) % 26);
  return s;
}

kbase::UniqueHandle open_for_writing(const std::filesystem::path& p) {
  return kbase::UniqueHandle(
      ::CreateFileW(p.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr));
}

// True once the pump has closed the file (nobody else holds it open any more).
bool wait_until_released(const std::filesystem::path& p, int ms = 20000) {
  for (int waited = 0; waited < ms; waited += 20) {
    kbase::UniqueHandle h(
        ::CreateFileW(p.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    if (h) return true;
    ::Sleep(20);
  }
  return false;
}

// Waits until the child has put something into the pipe, so a short window starts after it.
void wait_for_output(const Writer& w) {
  for (int i = 0; i < 1000; ++i) {
    DWORD available = 0;
    if (::PeekNamedPipe(w.pipe.get(), nullptr, 0, nullptr, &available, nullptr) && available > 0)
      return;
    ::Sleep(10);
  }
  ADD_FAILURE() << "the writer never wrote";
}

}  // namespace

TEST(StderrLog, KeepsExactlyTheFirstBytesUpToTheLimit) {
  kalvo_test::ScratchDir dir(L"stderr");
  Writer w = start_writer(L"write:20000");
  start_stderr_log(std::move(w.pipe), dir.path() / L"logs");
  ASSERT_TRUE(w.ended_within(20000));
  EXPECT_EQ(w.exit_code(), 0u);
  const auto file = dir.path() / L"logs" / L"node-demarrage.log";
  ASSERT_TRUE(wait_until_released(file));
  EXPECT_EQ(kalvo_test::read_file(file), pattern(16384));
}

namespace {

// Read as the boot probe reads it: for reading, sharing read and write with the pump.
std::optional<std::string> read_shared(const std::filesystem::path& p) {
  kbase::UniqueHandle h(::CreateFileW(p.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr));
  if (!h) return std::nullopt;
  std::string out;
  char buf[4096];
  DWORD got = 0;
  while (::ReadFile(h.get(), buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
  return out;
}

}  // namespace

TEST(StderrLog, FileCanBeReadWhileThePumpStillHoldsIt) {
  kalvo_test::ScratchDir dir(L"stderr");
  const auto file = dir.path() / L"node-demarrage.log";
  Writer w = start_writer(L"write:100 sleep:3000");
  start_stderr_log(std::move(w.pipe), dir.path());
  std::optional<std::string> seen;
  for (int i = 0; i < 250 && seen != pattern(100); ++i) {
    ::Sleep(20);
    seen = read_shared(file);
  }
  EXPECT_FALSE(w.ended_within(0)) << "the writer ended before the file was read";
  EXPECT_EQ(seen, pattern(100));
  ASSERT_TRUE(w.ended_within(20000));
  ASSERT_TRUE(wait_until_released(file));
}

TEST(StderrLog, EmptiesTheFileOfAnEarlierLaunch) {
  kalvo_test::ScratchDir dir(L"stderr");
  const auto file = dir.path() / L"node-demarrage.log";
  kalvo_test::write_file(file, "sortie du lancement precedent\n");
  Writer w = start_writer(L"sleep:0");
  start_stderr_log(std::move(w.pipe), dir.path());
  ASSERT_TRUE(w.ended_within(20000));
  ASSERT_TRUE(wait_until_released(file));
  EXPECT_EQ(kalvo_test::read_file(file), "");
}

TEST(StderrLog, UnwritableLogFolderStillDrainsThePipe) {
  kalvo_test::ScratchDir dir(L"stderr");
  kalvo_test::write_file(dir.path() / L"not-a-folder", "x");
  const auto folder = dir.path() / L"not-a-folder" / L"logs";
  Writer w = start_writer(L"write:300000");
  start_stderr_log(std::move(w.pipe), folder);
  ASSERT_TRUE(w.ended_within(20000)) << "the child blocked on its error output";
  EXPECT_EQ(w.exit_code(), 0u);
  EXPECT_FALSE(std::filesystem::exists(folder / L"node-demarrage.log"));
}

TEST(CopyPipeToFile, OutputAfterTheWindowIsReadButNotWritten) {
  kalvo_test::ScratchDir dir(L"stderr");
  const auto file = dir.path() / L"out.log";
  Writer w = start_writer(L"write:100 sleep:1500 write:100");
  wait_for_output(w);
  copy_pipe_to_file(std::move(w.pipe), open_for_writing(file), 16384,
                    400ms);  // returns at the end of the stream
  EXPECT_TRUE(w.ended_within(5000));
  EXPECT_EQ(kalvo_test::read_file(file), pattern(100));
}

TEST(CopyPipeToFile, ChildWritingLongerThanTheWindowNeverBlocks) {
  kalvo_test::ScratchDir dir(L"stderr");
  const auto file = dir.path() / L"out.log";
  Writer copied = start_writer(L"repeat:40:65536:25");
  Writer drained = start_writer(L"repeat:40:65536:25");
  std::thread drain([&] { drain_pipe(std::move(drained.pipe), 16384, 100ms); });
  copy_pipe_to_file(std::move(copied.pipe), open_for_writing(file), 16384, 100ms);
  drain.join();
  for (const Writer* w : {&copied, &drained}) {
    ASSERT_TRUE(w->ended_within(5000));
    EXPECT_EQ(w->exit_code(), 0u) << "a write of the child failed";
  }
  const std::string kept = kalvo_test::read_file(file);
  EXPECT_LE(kept.size(), 16384u);
  EXPECT_EQ(kept, pattern(kept.size()));
}

TEST(CopyPipeToFile, WriteFailureKeepsTheFileAndGoesOnReading) {
  kalvo_test::ScratchDir dir(L"stderr");
  const auto file = dir.path() / L"out.log";
  kalvo_test::write_file(file, "avant");
  // A handle without write access: every write fails.
  kbase::UniqueHandle read_only(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                              OPEN_EXISTING, 0, nullptr));
  Writer w = start_writer(L"write:200000");
  copy_pipe_to_file(std::move(w.pipe), std::move(read_only), 16384, 60s);
  ASSERT_TRUE(w.ended_within(5000));
  EXPECT_EQ(w.exit_code(), 0u);
  EXPECT_EQ(kalvo_test::read_file(file), "avant");
}

TEST(CopyPipeToFile, InterruptedReadIsRetriedWithoutLoss) {
  kalvo_test::ScratchDir dir(L"stderr");
  const auto file = dir.path() / L"out.log";
  Writer w = start_writer(L"sleep:1000 write:5000");
  std::atomic<HANDLE> pump_thread{nullptr};
  std::thread pump([&] {
    HANDLE self = nullptr;
    ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(), &self, 0,
                      FALSE, DUPLICATE_SAME_ACCESS);
    pump_thread = self;
    copy_pipe_to_file(std::move(w.pipe), open_for_writing(file), 16384, 60s);
  });
  while (pump_thread.load() == nullptr) ::Sleep(1);
  kbase::UniqueHandle thread(pump_thread.load());
  bool cancelled = false;
  for (int i = 0; i < 50 && !cancelled; ++i) {  // until the pump sits in its read
    ::Sleep(10);
    cancelled = ::CancelSynchronousIo(thread.get()) != FALSE;
  }
  pump.join();
  if (!cancelled) GTEST_SKIP() << "CancelSynchronousIo found no read to cancel";
  EXPECT_EQ(kalvo_test::read_file(file), pattern(5000));
}

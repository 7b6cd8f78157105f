#include "launcher/stderr_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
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

TEST(StderrLog, EmptiesTheFileOfAnEarlierLaunchWhateverItsAttributes) {
  // Windows refuses to replace a hidden or system file with a plain one, and any open
  // for writing of a read-only one.
  for (DWORD attributes :
       {DWORD{FILE_ATTRIBUTE_NORMAL}, DWORD{FILE_ATTRIBUTE_HIDDEN}, DWORD{FILE_ATTRIBUTE_SYSTEM},
        DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM}, DWORD{FILE_ATTRIBUTE_READONLY}}) {
    kalvo_test::ScratchDir dir(L"stderr");
    const auto file = dir.path() / L"node-demarrage.log";
    kalvo_test::write_file(file, "sortie du lancement precedent\n");
    ASSERT_TRUE(::SetFileAttributesW(file.c_str(), attributes));
    Writer w = start_writer(L"write:10");
    start_stderr_log(std::move(w.pipe), dir.path());
    ASSERT_TRUE(w.ended_within(20000));
    ASSERT_TRUE(wait_until_released(file));
    EXPECT_EQ(kalvo_test::read_file(file), pattern(10)) << std::hex << attributes;
    ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);  // so the folder can go
  }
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

namespace {

// The output of a pump whose writes fail while the test has it disconnected: the server
// end of a named pipe. Once reconnected, a write would reach the new reader again.
class SwitchableOutput {
 public:
  SwitchableOutput()
      : name_(L"\\\\.\\pipe\\kalvo-stderr-log-" + std::to_wstring(::GetCurrentProcessId())) {
    server_.reset(::CreateNamedPipeW(name_.c_str(), PIPE_ACCESS_OUTBOUND,
                                     PIPE_TYPE_BYTE | PIPE_WAIT, 1, 65536, 65536, 0, nullptr));
    HANDLE copy = nullptr;
    ::DuplicateHandle(::GetCurrentProcess(), server_.get(), ::GetCurrentProcess(), &copy, 0, FALSE,
                      DUPLICATE_SAME_ACCESS);
    control_.reset(copy);
    reader_ = open_reader();
  }
  kbase::UniqueHandle take_output() { return std::move(server_); }
  // Every later write fails, until reconnect().
  bool disconnect() { return ::DisconnectNamedPipe(control_.get()) != 0; }
  bool reconnect() {
    reader_.reset();
    std::thread listen([this] { ::ConnectNamedPipe(control_.get(), nullptr); });
    for (int i = 0; i < 500 && !reader_; ++i) {
      reader_ = open_reader();
      if (!reader_) ::Sleep(10);
    }
    listen.join();
    return reader_.valid();
  }
  // Reads until n bytes came or the writers are gone.
  std::string read(std::size_t n = SIZE_MAX) {
    std::string out;
    char buf[4096];
    DWORD got = 0;
    while (out.size() < n &&
           ::ReadFile(reader_.get(), buf,
                      static_cast<DWORD>(std::min<std::size_t>(sizeof buf, n - out.size())), &got,
                      nullptr) &&
           got > 0)
      out.append(buf, got);
    return out;
  }
  void close_control() { control_.reset(); }

 private:
  kbase::UniqueHandle open_reader() {
    kbase::UniqueHandle h(
        ::CreateFileW(name_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    return h;
  }
  std::wstring name_;
  kbase::UniqueHandle server_, control_, reader_;
};

}  // namespace

TEST(CopyPipeToFile, AfterAFailedWriteKeepsWhatWasWrittenWritesNothingMoreAndGoesOnReading) {
  SwitchableOutput output;
  kbase::UniqueHandle input_read, input_write;
  ASSERT_TRUE(::CreatePipe(input_read.put(), input_write.put(), nullptr, 0));
  HANDLE copy = nullptr;
  ASSERT_TRUE(::DuplicateHandle(::GetCurrentProcess(), input_read.get(), ::GetCurrentProcess(),
                                &copy, 0, FALSE, DUPLICATE_SAME_ACCESS));
  kbase::UniqueHandle watch(copy);  // shows when the pump has read what was sent
  std::thread pump([&, out = output.take_output()]() mutable {
    copy_pipe_to_file(std::move(input_read), std::move(out), 16384, 60s);
  });
  // Each chunk goes once the pump has read the one before, so it is one read and one
  // write; the pump reads a chunk only when it is done with the one before.
  std::size_t sent = 0;
  auto send = [&](std::size_t n) {
    const std::string bytes = pattern(n, sent);
    sent += n;
    DWORD done = 0;
    EXPECT_TRUE(
        ::WriteFile(input_write.get(), bytes.data(), static_cast<DWORD>(n), &done, nullptr));
    DWORD waiting = 1;
    for (int i = 0; i < 1000 && waiting > 0; ++i) {
      if (!::PeekNamedPipe(watch.get(), nullptr, 0, nullptr, &waiting, nullptr)) break;
      if (waiting > 0) ::Sleep(5);
    }
    EXPECT_EQ(waiting, 0u) << "the pump did not read";
  };

  send(100);
  EXPECT_EQ(output.read(100), pattern(100));  // written whole before the failure
  ASSERT_TRUE(output.disconnect());
  send(100);  // its write fails
  send(100);  // read once the failed write is over
  ASSERT_TRUE(output.reconnect());
  send(100);  // a write would now succeed
  send(100);
  input_write.reset();
  pump.join();  // it read to the end of the stream
  output.close_control();
  EXPECT_EQ(output.read(), "") << "written after the failure";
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

#pragma once
// The record of the running local server, the application state that holds it, and the
// termination of its whole process tree.

#include <windows.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "base/result.h"
#include "launcher/process_start.h"
#include "base/win_handle.h"

namespace kalvo_lib::launcher {

// One started child process, as process creation returned it. Owns every handle in it;
// an empty pipe handle means "absent". Destroying it closes the handles and leaves the
// process running.
struct ServerChild {
  kbase::UniqueHandle process;      // full access: process id, liveness, termination, waiting
  kbase::UniqueHandle main_thread;  // only closed
  kbase::UniqueHandle stdin_pipe;   // write end of the child's standard input, never written
  kbase::UniqueHandle stdout_pipe;  // read end of its standard output
  kbase::UniqueHandle stderr_pipe;  // read end of its error output
};

// The application's managed state: at most one server record, behind one mutex.
// A thread that throws while holding the lock unwinds its guard, so the lock and the
// record stay usable for everyone after it (the exit stop above all).
class BridgeProcesses {
 public:
  // The lock held, with access to the record.
  class Guard {
   public:
    [[nodiscard]] std::optional<ServerChild>& child() noexcept { return owner_->child_; }
    std::optional<ServerChild>* operator->() noexcept { return &owner_->child_; }
    std::optional<ServerChild>& operator*() noexcept { return owner_->child_; }

   private:
    friend class BridgeProcesses;
    explicit Guard(BridgeProcesses& owner) : owner_(&owner), lock_(owner.mutex_) {}
    BridgeProcesses* owner_;
    std::unique_lock<std::mutex> lock_;
  };

  BridgeProcesses() = default;
  // Runs stop_server_on_exit first: a server still held is ended with its tree.
  ~BridgeProcesses();
  BridgeProcesses(const BridgeProcesses&) = delete;
  BridgeProcesses& operator=(const BridgeProcesses&) = delete;

  [[nodiscard]] Guard lock() { return Guard(*this); }

  // Stores the record; one already there is destroyed (handles closed, process left alone).
  void store(ServerChild child);
  // Takes the record out under the lock; the state is empty afterwards.
  [[nodiscard]] std::optional<ServerChild> take();
  // True when a record is held and child_running says it still runs (taken under the lock).
  [[nodiscard]] bool server_running();

 private:
  std::mutex mutex_;
  std::optional<ServerChild> child_;
};

// True while the process has not been seen to end; an unreadable state counts as running.
[[nodiscard]] bool child_running(const ServerChild& child) noexcept;

// "<Windows folder>\System32\taskkill.exe"; the Windows folder falls back to "C:\Windows".
[[nodiscard]] std::filesystem::path taskkill_path();

// Ends the child's whole tree: taskkill /PID <pid> /T /F (waited for without limit), then
// TerminateProcess(1), then closes the record's standard-input pipe and waits for the
// child. Every failure is absorbed; nothing is logged; the record stays with the caller.
void kill_process_tree(ServerChild& child);
// The same with the taskkill program given (tests pass one that is missing).
void kill_process_tree(ServerChild& child, const std::filesystem::path& taskkill);

// Exit routine: takes the record out and, while still holding the lock, ends the tree of
// a child that is still running; then closes its handles. Logs nothing.
void stop_server_on_exit(BridgeProcesses& state);

}  // namespace kalvo_lib::launcher

#pragma once
// A temporary install folder as the program expects it (kalvo.exe, node\node.exe,
// server\server.js) with the substitute server as node.exe, a work folder for the
// program's options, data and status, and the program started from this test with a
// chosen environment block.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/environment.h"
#include "base/text.h"
#include "base/win_handle.h"
#include "child_process.h"
#include "test_support.h"

namespace boot_test {

using namespace std::chrono_literals;

// Short waits for every run: the substitute server listens within milliseconds.
inline nlohmann::json fast_timings() {
  return {{"listen_wait", 5000},           {"listen_retry_pause", 20},
          {"late_probe_wait", 200},        {"late_probe_rounds", 3},
          {"fingerprint_retry_pause", 10}, {"probe_read_timeout", 2000},
          {"splash_fallback_delay", 300},  {"stderr_tail_delay", 50}};
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

inline bool pid_alive(DWORD pid) {
  kbase::UniqueHandle h(::OpenProcess(SYNCHRONIZE, FALSE, pid));
  return h && ::WaitForSingleObject(h.get(), 0) == WAIT_TIMEOUT;
}

inline bool wait_pid_gone(DWORD pid, DWORD ms = 10000) {
  kbase::UniqueHandle h(::OpenProcess(SYNCHRONIZE, FALSE, pid));
  return !h || ::WaitForSingleObject(h.get(), ms) == WAIT_OBJECT_0;
}

class Install {
 public:
  // control: the substitute server's node-control.json (null: none); options: the
  // program's options.json (timings default to fast_timings()).
  Install(const std::wstring& tag, const nlohmann::json& control, nlohmann::json options = {})
      : scratch_(tag), root_(scratch_.path() / L"install"), work_(scratch_.path() / L"work") {
    std::filesystem::create_directories(root_ / L"node");
    std::filesystem::create_directories(root_ / L"server");
    std::filesystem::create_directories(work_);
    std::filesystem::copy_file(kalvo_test::exe_dir() / L"kalvo_boot_app.exe", root_ / L"kalvo.exe");
    std::filesystem::copy_file(kalvo_test::substitute_server_exe(), runtime());
    kalvo_test::write_file(root_ / L"server" / L"server.js", "// substitut\n");
    if (!control.is_null())
      kalvo_test::write_file(root_ / L"node" / L"node-control.json", control.dump());
    if (!options.is_object()) options = nlohmann::json::object();
    if (!options.contains("timings")) options["timings"] = fast_timings();
    kalvo_test::write_file(work_ / L"options.json", options.dump());
  }
  // The server and its child end with their standard input, which the program holds.
  ~Install() {
    if (app_ && ::WaitForSingleObject(app_.get(), 0) == WAIT_TIMEOUT)
      ::TerminateProcess(app_.get(), 1);
    if (app_) ::WaitForSingleObject(app_.get(), 5000);
  }
  Install(const Install&) = delete;
  Install& operator=(const Install&) = delete;

  const std::filesystem::path& root() const { return root_; }
  const std::filesystem::path& work() const { return work_; }
  std::filesystem::path runtime() const { return root_ / L"node" / L"node.exe"; }
  std::filesystem::path data() const { return work_ / L"data"; }

  // Starts kalvo.exe with the environment block ("NAME=value" entries), else this
  // process's own environment, and the taskkill fixture's record in the work folder;
  // standard streams on the null device but the error output. `held`: further inheritable
  // handles that kalvo.exe holds from its start.
  void start(const std::vector<std::wstring>* env = nullptr, std::vector<HANDLE> held = {}) {
    kbase::UniqueHandle err(::CreateFileW((work_ / L"stderr.txt").c_str(), GENERIC_WRITE,
                                          FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr));
    kalvo_test::ChildCommand command(root_ / L"kalvo.exe", L"\"" + work_.native() + L"\"");
    command.std_err = err.get();
    command.inherit_also = std::move(held);
    std::wstring block;
    if (env) {
      for (const auto& e : *env) block += e + L'\0';
    } else {
      auto own = kbase::process_environment_block();
      ASSERT_TRUE(own.ok()) << own.message();
      for (const std::wstring_view e : kbase::environment_entries(own.value()))
        (block += e) += L'\0';
    }
    // Each run's own record: the fixture's default file is shared by the whole prefix.
    block += L"KALVO_TASKKILL_RECORD=" + taskkill_record().native() + L'\0';
    block += L'\0';
    command.environment = block;
    auto started = kalvo_test::start_child(command);
    ASSERT_TRUE(started.ok()) << started.message();
    app_ = std::move(started->process);
  }

  std::filesystem::path taskkill_record() const { return work_ / L"taskkill.txt"; }
  // The environment entries ("NAME=value") of every taskkill run.
  std::vector<std::string> taskkill_environment() const {
    return kalvo_test::read_lines(taskkill_record().native() + L".env");
  }

  std::string launch_log() const { return kalvo_test::read_file(data() / L"backend-spawn.log"); }
  std::vector<std::string> log_lines() const { return lines_of(launch_log()); }

  // Waits until the launch log holds the text (up to the limit); the log on failure.
  bool wait_log(const std::string& text, std::chrono::milliseconds limit = 15s) const {
    for (auto end = std::chrono::steady_clock::now() + limit;
         std::chrono::steady_clock::now() < end;) {
      if (launch_log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << "the launch log never got \"" << text << "\":\n"
                  << launch_log() << "\nerror output:\n"
                  << kalvo_test::read_file(work_ / L"stderr.txt");
    return false;
  }

  // status.txt as key to last value, with every main_url in order.
  std::multimap<std::string, std::string> status() const {
    std::multimap<std::string, std::string> out;
    for (const std::string& line : lines_of(kalvo_test::read_file(work_ / L"status.txt"))) {
      const auto eq = line.find('=');
      out.emplace(line.substr(0, eq), eq == std::string::npos ? "" : line.substr(eq + 1));
    }
    return out;
  }
  // Every value of the key, in order.
  std::vector<std::string> status_values(const std::string& key) const {
    std::vector<std::string> out;
    const auto s = status();
    for (auto [it, last] = s.equal_range(key); it != last; ++it) out.push_back(it->second);
    return out;
  }
  bool wait_status(const std::string& key, const std::string& value,
                   std::chrono::milliseconds limit = 15s) const {
    for (auto end = std::chrono::steady_clock::now() + limit;
         std::chrono::steady_clock::now() < end;) {
      auto s = status();
      for (auto [it, last] = s.equal_range(key); it != last; ++it)
        if (it->second.find(value) != std::string::npos) return true;
      std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << "status " << key << " never held \"" << value << "\":\n"
                  << kalvo_test::read_file(work_ / L"status.txt") << "launch log:\n"
                  << launch_log();
    return false;
  }

  // The boot-failure page with this code and reason in the main window.
  bool wait_failure(const std::string& code, const std::string& reason,
                    std::chrono::milliseconds limit = 15s) const {
    // Exactly this reason: the journal key follows it in the page's query.
    const std::string query = "code=" + code + "&raison=" + reason + "&journal=";
    for (auto end = std::chrono::steady_clock::now() + limit;
         std::chrono::steady_clock::now() < end;) {
      auto s = status();
      for (auto [it, last] = s.equal_range("main_url"); it != last; ++it)
        if (it->second.find(query) != std::string::npos) return true;
      std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << "no boot-failure page " << query << ":\n" << launch_log();
    return false;
  }

  nlohmann::json record() const {
    return nlohmann::json::parse(kalvo_test::read_file(root_ / L"node" / L"node-record.json"),
                                 nullptr, false);
  }
  nlohmann::json wait_record(const char* key, std::chrono::milliseconds limit = 10s) const {
    for (auto end = std::chrono::steady_clock::now() + limit;
         std::chrono::steady_clock::now() < end;) {
      nlohmann::json r = record();
      if (r.is_object() && r.contains(key)) return r;
      std::this_thread::sleep_for(20ms);
    }
    return nullptr;
  }
  bool server_started() const {
    return std::filesystem::exists(root_ / L"node" / L"node-record.json");
  }

  // Closes the program's visible windows (the splash window before the reveal, the main
  // window after it), as the user does, and gives the exit code.
  DWORD close_and_wait(DWORD ms = 20000) {
    for (int i = 0; i < 500 && ::WaitForSingleObject(app_.get(), 0) == WAIT_TIMEOUT; ++i) {
      const std::vector<HWND> windows = visible_windows();
      for (HWND h : windows) ::PostMessageW(h, WM_CLOSE, 0, 0);
      if (!windows.empty()) break;
      std::this_thread::sleep_for(10ms);
    }
    return wait_exit(ms);
  }
  DWORD wait_exit(DWORD ms = 20000) {
    ::WaitForSingleObject(app_.get(), ms);
    DWORD code = 0;
    ::GetExitCodeProcess(app_.get(), &code);
    return code;
  }

  std::vector<HWND> visible_windows() const {
    struct Want {
      DWORD pid;
      std::vector<HWND> found;
    } want{::GetProcessId(app_.get()), {}};
    ::EnumWindows(
        [](HWND h, LPARAM lp) -> BOOL {
          auto* w = reinterpret_cast<Want*>(lp);
          DWORD owner = 0;
          ::GetWindowThreadProcessId(h, &owner);
          if (owner == w->pid && ::IsWindowVisible(h)) w->found.push_back(h);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&want));
    return want.found;
  }

 private:
  kalvo_test::ScratchDir scratch_;
  std::filesystem::path root_, work_;
  kbase::UniqueHandle app_;
};

}  // namespace boot_test

#pragma once
// Starts a local server (the substitute bin/substitute_server.exe as node.exe in a folder
// of its own, with a control file, or any other) with a chosen environment and pipes on
// its standard streams, and talks to it over Winsock.

#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "child_process.h"
#include "base/win_handle.h"
#include "test_support.h"

namespace launcher_test {

// A port that nobody listened on a moment ago.
inline int free_port() {
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  int len = sizeof addr;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  ::closesocket(s);
  return ntohs(addr.sin_port);
}

inline SOCKET connect_to(int port) {
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<u_short>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::closesocket(s);
    return INVALID_SOCKET;
  }
  return s;
}

struct Exchange {
  std::string response;
  bool closed_by_server = false;  // the answer ended with the end of the stream
};

// Sends the request and reads until the server closes, or until timeout_ms of silence.
inline Exchange http_exchange(int port, const std::string& request, DWORD timeout_ms = 5000) {
  Exchange out;
  SOCKET s = connect_to(port);
  if (s == INVALID_SOCKET) return out;
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout_ms),
               sizeof timeout_ms);
  ::send(s, request.data(), static_cast<int>(request.size()), 0);
  char buf[4096];
  for (;;) {
    const int n = ::recv(s, buf, sizeof buf, 0);
    if (n == 0) out.closed_by_server = true;
    if (n <= 0) break;
    out.response.append(buf, static_cast<size_t>(n));
  }
  ::closesocket(s);
  return out;
}

inline std::string body_of(const std::string& response) {
  const size_t at = response.find("\r\n\r\n");
  return at == std::string::npos ? std::string() : response.substr(at + 4);
}

// A server program started as the launcher starts one: a pipe held open on its standard
// input (closing it asks the server to end), standard output discarded, error output
// collected, an explicit environment and no console window.
class ServerProcess {
 public:
  ServerProcess() = default;
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;
  ~ServerProcess() {
    end_within(5000);
    if (stderr_reader_.joinable()) stderr_reader_.join();
  }

  // env: "NAME=value" entries of the block the server gets.
  void start(const std::filesystem::path& exe, const std::wstring& arguments,
             const std::filesystem::path& working_folder, const std::vector<std::wstring>& env) {
    kbase::UniqueHandle in_read, err_write, err_read;
    ASSERT_TRUE(::CreatePipe(in_read.put(), stdin_.put(), nullptr, 0));
    ASSERT_TRUE(::CreatePipe(err_read.put(), err_write.put(), nullptr, 0));
    std::wstring block;
    for (const auto& e : env) block += e + L'\0';
    block += L'\0';
    kalvo_test::ChildCommand command(exe, arguments);
    command.std_in = in_read.get();
    command.std_err = err_write.get();
    command.environment = block;
    command.working_folder = working_folder;
    command.creation_flags = CREATE_NO_WINDOW;
    auto started = kalvo_test::start_child(command);
    ASSERT_TRUE(started.ok()) << started.message();
    process_ = std::move(started->process);
    stderr_reader_ = std::thread([this, pipe = std::move(err_read)] {
      char buf[4096];
      DWORD got = 0;
      while (::ReadFile(pipe.get(), buf, sizeof buf, &got, nullptr) && got > 0) {
        std::lock_guard lock(mutex_);
        stderr_.append(buf, got);
      }
    });
  }

  void close_stdin() { stdin_.reset(); }
  HANDLE process() const { return process_.get(); }

  bool ended_within(DWORD ms) const {
    return ::WaitForSingleObject(process_.get(), ms) == WAIT_OBJECT_0;
  }
  // Closes standard input and waits; a server still running after ms is terminated.
  void end_within(DWORD ms) {
    close_stdin();
    if (process_ && !ended_within(ms)) ::TerminateProcess(process_.get(), 1);
  }
  DWORD exit_code() const {
    DWORD code = 0;
    ::GetExitCodeProcess(process_.get(), &code);
    return code;
  }
  std::string error_output() {
    std::lock_guard lock(mutex_);
    return stderr_;
  }
  // All of it, once the server and everything sharing its error output have ended.
  std::string final_error_output() {
    if (stderr_reader_.joinable()) stderr_reader_.join();
    return error_output();
  }

 private:
  kbase::UniqueHandle stdin_, process_;
  std::thread stderr_reader_;
  std::mutex mutex_;
  std::string stderr_;
};

// The substitute server (bin/substitute_server.exe), copied as node.exe into a folder of
// its own.
class FakeServer : public ServerProcess {
 public:
  // Copies the substitute as <folder>\node\node.exe and writes the control file beside it.
  FakeServer(const std::filesystem::path& folder, const nlohmann::json& control)
      : dir_(folder / L"node") {
    std::filesystem::create_directories(dir_);
    std::filesystem::copy_file(kalvo_test::substitute_server_exe(), dir_ / L"node.exe");
    if (!control.is_null()) kalvo_test::write_file(dir_ / L"node-control.json", control.dump());
  }
  ~FakeServer() {
    end_within(5000);
    kill_child();  // it shares the error output, which is read to its end afterwards
  }

  // env: "NAME=value" entries of the block the server gets.
  void start(const std::vector<std::wstring>& env,
             const std::wstring& argument = L"C:\\kalvo\\server\\server.js") {
    ServerProcess::start(dir_ / L"node.exe", L"\"" + argument + L"\"", dir_.parent_path(), env);
  }

  const std::filesystem::path& folder() const { return dir_; }

  nlohmann::json record() const {
    const std::string text = kalvo_test::read_file(dir_ / L"node-record.json");
    return nlohmann::json::parse(text, nullptr, false);
  }
  // Waits until the record has the key; null when it did not come within ms.
  nlohmann::json wait_record(const char* key, int ms = 10000) const {
    for (int waited = 0; waited < ms; waited += 20) {
      nlohmann::json r = record();
      if (r.is_object() && r.contains(key)) return r;
      ::Sleep(20);
    }
    return nullptr;
  }

 private:
  void kill_child() {
    const nlohmann::json r = record();
    if (!r.is_object() || !r.contains("child_pid")) return;
    kbase::UniqueHandle child(
        ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, r["child_pid"].get<DWORD>()));
    if (child && ::WaitForSingleObject(child.get(), 5000) != WAIT_OBJECT_0)
      ::TerminateProcess(child.get(), 1);
  }

  std::filesystem::path dir_;
};

struct WinsockSession {
  WinsockSession() {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
  }
  ~WinsockSession() { ::WSACleanup(); }
};

}  // namespace launcher_test

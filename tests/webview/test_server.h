#pragma once
// A real HTTP server on 127.0.0.1 (a port the system picks, or a given one), played by a
// test thread, and a small event loop for the web view's posted tasks.

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kalvo_test {

// More of an answer, written after a pause.
struct ServerPiece {
  std::chrono::milliseconds pause;
  std::string bytes;
};

struct ServerAnswer {
  std::string bytes;                   // written as they are
  std::chrono::milliseconds delay{0};  // before the answer
  bool keep_open = false;              // hold the connection after answering
  std::vector<ServerPiece> then{};     // after the answer, until the client has gone
};

class TestServer {
 public:
  using Script = std::function<ServerAnswer(const std::string& request)>;

  explicit TestServer(Script script, int port = 0) : script_(std::move(script)) {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<u_short>(port));
    listening_ = ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                 ::listen(listener_, 16) == 0;
    int len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~TestServer() {
    stop_ = true;
    ::closesocket(listener_);
    thread_.join();
  }
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  bool listening() const { return listening_; }
  int port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  // A whole answer with Content-Length.
  static std::string answer(int status, const std::string& body, const std::string& headers = {}) {
    return "HTTP/1.1 " + std::to_string(status) +
           " X\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + headers + "\r\n" +
           body;
  }

 private:
  void serve() {
    while (!stop_) {
      SOCKET client = ::accept(listener_, nullptr, nullptr);
      if (client == INVALID_SOCKET) return;
      std::string request;
      char buf[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        int n = ::recv(client, buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, static_cast<std::size_t>(n));
      }
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
      }
      ServerAnswer a = script_(request);
      pause(a.delay);
      bool sent = send_all(client, a.bytes);
      for (const ServerPiece& piece : a.then) {
        if (!sent) break;
        pause(piece.pause);
        sent = !stop_ && send_all(client, piece.bytes);
      }
      if (a.keep_open) pause(std::chrono::milliseconds(3000));
      ::closesocket(client);
    }
  }

  // Cut short when the server stops.
  void pause(std::chrono::milliseconds span) {
    for (auto waited = std::chrono::milliseconds(0); waited < span && !stop_;
         waited += std::chrono::milliseconds(10))
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  static bool send_all(SOCKET client, std::string_view bytes) {
    while (!bytes.empty()) {
      const int n = ::send(client, bytes.data(), static_cast<int>(bytes.size()), 0);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  Script script_;
  SOCKET listener_ = INVALID_SOCKET;
  bool listening_ = false;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// The test thread plays the event loop: tasks posted from any thread run in run_until.
class TestLoop {
 public:
  std::function<void(std::function<void()>)> poster() {
    return [this](std::function<void()> task) {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
      cv_.notify_all();
    };
  }
  // Runs tasks until the condition holds; false when it did not within the time.
  bool run_until(const std::function<bool()>& done,
                 std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      std::unique_lock lock(mutex_);
      // Short waits: the condition may also turn true on another thread.
      const auto slice =
          std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(10));
      if (!cv_.wait_until(lock, slice, [&] { return !tasks_.empty(); })) {
        if (std::chrono::steady_clock::now() >= deadline) return done();
        continue;
      }
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
    }
    return true;
  }
  // Runs what is queued now (and what those tasks queue), without waiting.
  void drain() {
    for (;;) {
      std::unique_lock lock(mutex_);
      if (tasks_.empty()) return;
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
};

}  // namespace kalvo_test

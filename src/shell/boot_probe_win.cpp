// Win32 side of the boot probe: Winsock with time-outs, the SHA-256 of CNG, the server
// record's exit state and the error log's bytes.
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <utility>

#include "base/sha256.h"
#include "base/win_handle.h"
#include "base/winsock.h"
#include "launcher/server_process.h"
#include "shell/boot_probe_detail.h"
#include "shell/launch_log.h"

namespace kalvo_lib::shell {
namespace {

using Clock = std::chrono::steady_clock;

// A blocking socket connected to 127.0.0.1:3000 within the time-out, or an invalid one.
kbase::UniqueSocket connect_server(std::chrono::milliseconds timeout) {
  if (!kbase::winsock_ready()) return kbase::UniqueSocket();
  kbase::UniqueSocket s(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  if (!s.valid()) return kbase::UniqueSocket();
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(SERVER_PORT);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  u_long non_blocking = 1;
  ::ioctlsocket(s.get(), FIONBIO, &non_blocking);
  if (::connect(s.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    if (::WSAGetLastError() != WSAEWOULDBLOCK) return kbase::UniqueSocket();
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
    timeval tv{static_cast<long>(us / 1000000), static_cast<long>(us % 1000000)};
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s.get(), &writable);
    FD_SET(s.get(), &failed);
    if (::select(0, nullptr, &writable, &failed, &tv) <= 0 || !FD_ISSET(s.get(), &writable))
      return kbase::UniqueSocket();
    int so_error = 0;
    int len = sizeof so_error;
    if (::getsockopt(s.get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&so_error), &len) !=
            0 ||
        so_error != 0)
      return kbase::UniqueSocket();
  }
  u_long blocking = 0;
  ::ioctlsocket(s.get(), FIONBIO, &blocking);
  return s;
}

// The read time-out of a socket, handed to the system only when it changes: each
// setsockopt is a call into the system, and most reads keep the same time-out.
class ReadTimeout {
 public:
  explicit ReadTimeout(SOCKET s) : s_(s) {}
  void set(std::chrono::milliseconds timeout) {
    const DWORD ms =
        static_cast<DWORD>(std::max<std::chrono::milliseconds::rep>(1, timeout.count()));
    if (ms == current_) return;
    current_ = ms;
    (void)::setsockopt(s_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
  }

 private:
  SOCKET s_;
  DWORD current_ = 0;  // none set yet
};

}  // namespace

std::string instance_fingerprint(std::string_view token) {
  const std::optional<kbase::Sha256Digest> digest = kbase::sha256(token);
  return digest ? hex_lower(*digest) : std::string();  // none: every answer fails the test
}

namespace detail {

bool connect_once(std::chrono::milliseconds connect_timeout) {
  return connect_server(connect_timeout).valid();
}

std::optional<std::string> exchange(std::string_view request, const BootProbeLimits& limits) {
  kbase::UniqueSocket s = connect_server(limits.probe_connect_timeout);
  if (!s.valid()) return std::nullopt;
  ReadTimeout read_timeout(s.get());
  read_timeout.set(limits.probe_read_timeout);
  for (std::string_view left = request; !left.empty();) {
    const int n = ::send(s.get(), left.data(), static_cast<int>(left.size()), 0);
    if (n <= 0) return std::nullopt;
    left.remove_prefix(static_cast<std::size_t>(n));
  }
  std::string answer;
  std::array<char, 4096> buf;
  const auto limit = Clock::now() + limits.probe_answer_limit;
  while (answer.size() < limits.probe_answer_bytes) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - Clock::now());
    if (left.count() <= 0) break;
    // Each read waits at most the read time-out, and never past the attempt's limit.
    read_timeout.set(std::min(left, limits.probe_read_timeout));
    const int want = static_cast<int>(
        std::min<std::size_t>(buf.size(), limits.probe_answer_bytes - answer.size()));
    const int n = ::recv(s.get(), buf.data(), want, 0);
    if (n > 0) {
      answer.append(buf.data(), static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && ::WSAGetLastError() == WSAEINTR) continue;
    break;  // closed by the server, timed out, or failed: judge what arrived
  }
  return answer;
}

std::optional<std::string> dead_server_status(launcher::BridgeProcesses& bridge) {
  auto guard = bridge.lock();
  if (!guard->has_value()) return std::string("inconnu (processus non enregistre)");
  const HANDLE process = (*guard)->process.get();
  if (::WaitForSingleObject(process, 0) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  if (!::GetExitCodeProcess(process, &code)) return std::nullopt;  // unreadable: goes on
  return exit_status_text(code);
}

std::optional<std::string> read_whole_file(const std::filesystem::path& file) {
  // The pump may still hold it open for writing: share everything.
  kbase::UniqueHandle h(::CreateFileW(file.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) return std::nullopt;
  std::string out;
  std::array<char, 4096> buf;
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(h.get(), buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr))
      return std::nullopt;
    if (got == 0) return out;
    out.append(buf.data(), got);
  }
}

}  // namespace detail
}  // namespace kalvo_lib::shell

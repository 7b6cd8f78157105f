// Winsock side of the HTTP client: resolve, connect with a time-out, send, read to the end.
// Every wait is a select() of at most kSlice, so a cancel request is seen quickly.

#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <mutex>

#include "base/winsock.h"
#include "framework/http_client.h"
#include "framework/http_client_detail.h"

namespace kfw {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
// Upper bound of one select() call, so a cancel flag set during a wait is noticed within about 50
// ms, whatever the deadline is.
constexpr milliseconds kSlice{50};

// A null flag means the request cannot be cancelled.
bool cancelled(const HttpGetOptions& o) { return o.cancel && o.cancel->load(); }

// TimedOut means that the caller's whole deadline passed, not that one slice ran out; a slice
// without activity just starts another turn of the loop.
enum class Wait { Ready, TimedOut, Cancelled, Failed };

// Waits until the socket is readable (or writable), up to the deadline.
Wait wait_socket(SOCKET s, bool for_write, Clock::time_point deadline, const HttpGetOptions& o) {
  // Cancellation is tested before the deadline, so a request that is both cancelled and late
  // reports Cancelled. With 120 ms left and no activity, the loop waits about 50, 50 and 20 ms and
  // then returns TimedOut.
  for (;;) {
    if (cancelled(o)) return Wait::Cancelled;
    const auto now = Clock::now();
    if (now >= deadline) return Wait::TimedOut;
    const auto slice = std::min<Clock::duration>(kSlice, deadline - now);
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(slice).count();
    // timeval splits the slice into seconds and microseconds: 50 ms gives 0 and 50000.
    timeval tv{static_cast<long>(us / 1000000), static_cast<long>(us % 1000000)};
    // select() overwrites the sets with its findings, so they have to be refilled on each turn.
    fd_set main_set, except_set;
    FD_ZERO(&main_set);
    FD_ZERO(&except_set);
    FD_SET(s, &main_set);
    FD_SET(s, &except_set);
    const int n = for_write ? ::select(0, nullptr, &main_set, &except_set, &tv)
                            : ::select(0, &main_set, nullptr, &except_set, &tv);
    if (n == SOCKET_ERROR) return Wait::Failed;
    if (n == 0) continue;
    // Winsock reports a failed non-blocking connect through the except set, not the write set.
    // Without that set, a refused connection would look like silence until the deadline.
    if (FD_ISSET(s, &except_set) && !FD_ISSET(s, &main_set)) return Wait::Failed;
    return Wait::Ready;
  }
}

std::string code_text(int code) { return " (code " + std::to_string(code) + ")"; }

// Tries the resolved addresses in order and returns the first socket that connects, still in
// non-blocking mode, which the send and receive loops of http_get count on.
kbase::Result<kbase::UniqueSocket> connect_to(const std::string& host, std::uint16_t port,
                                              const HttpGetOptions& o) {
  // An IPv6 literal comes in URL form, and getaddrinfo wants it bare: "[::1]" becomes "::1".
  // Messages keep the form of `host`.
  std::string name = host;
  if (name.size() > 2 && name.front() == '[' && name.back() == ']')
    name = name.substr(1, name.size() - 2);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (int rc = ::getaddrinfo(name.c_str(), service.c_str(), &hints, &found); rc != 0)
    return kbase::Error{"adresse introuvable : " + host + code_text(rc)};
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, &::freeaddrinfo);

  // One deadline serves all the addresses and starts after the name lookup. With 5000 ms, a first
  // address that is refused after 3 s leaves 2 s for the next.
  const auto deadline = Clock::now() + o.connect_timeout;
  std::string last_error = "connexion à " + host + ":" + service + " impossible";
  for (addrinfo* a = list.get(); a; a = a->ai_next) {
    kbase::UniqueSocket s(::socket(a->ai_family, a->ai_socktype, a->ai_protocol));
    // No socket for this address family: the next address may still work, and last_error keeps its
    // earlier text.
    if (!s.valid()) continue;
    u_long non_blocking = 1;
    ::ioctlsocket(s.get(), FIONBIO, &non_blocking);
    if (::connect(s.get(), a->ai_addr, static_cast<int>(a->ai_addrlen)) == 0) return s;
    // WSAEWOULDBLOCK means that the connect is under way; other codes are final for this address
    // only.
    if (int err = ::WSAGetLastError(); err != WSAEWOULDBLOCK) {
      last_error = "connexion à " + host + ":" + service + " impossible" + code_text(err);
      continue;
    }
    switch (wait_socket(s.get(), true, deadline, o)) {
      case Wait::Cancelled:
        return kbase::Error{"requête annulée"};
      // The shared deadline is used up, so there is no point in trying the remaining addresses.
      case Wait::TimedOut:
        return kbase::Error{"délai de connexion dépassé : " + host + ":" + service};
      case Wait::Failed:
      case Wait::Ready:
        break;
    }
    // Being writable does not prove success; SO_ERROR holds the outcome of the connect, with 0 for
    // connected.
    int so_error = 0;
    int len = sizeof so_error;
    ::getsockopt(s.get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&so_error), &len);
    if (so_error == 0) return s;
    last_error = "connexion à " + host + ":" + service + " impossible" + code_text(so_error);
  }
  return kbase::Error{last_error};
}

bool header_text_ok(std::string_view text) {
  return text.find_first_of("\r\n") == std::string_view::npos;
}

}  // namespace

kbase::Result<HttpResponse> http_get(const Url& url, const HttpGetOptions& o) {
  if (url.scheme() == "https") return kbase::Error{"https non pris en charge (pas de TLS)"};
  if (url.scheme() != "http") return kbase::Error{"schéma non pris en charge : " + url.scheme()};
  if (!url.has_host() || url.host().empty()) return kbase::Error{"URL sans hôte"};
  // A line break in a header would let a caller smuggle further headers or a request.
  for (const auto& [name, value] : o.extra_headers)
    if (name.empty() || !header_text_ok(name) || !header_text_ok(value))
      return kbase::Error{"en-tête de requête invalide"};
  if (!kbase::winsock_ready()) return kbase::Error{"WSAStartup a échoué"};

  // Taken before connecting, so lookup and connect count against total_timeout: with 30 s in
  // total, 4 s spent there leave 26 s for the exchange.
  const auto started = Clock::now();
  auto socket = connect_to(url.host(), url.effective_port().value_or(80), o);
  if (!socket) return socket.error();
  // A borrowed handle; `socket` remains the owner and must outlive its use here.
  const SOCKET s = socket->get();
  const auto total_deadline = started + o.total_timeout;

  const std::string request = detail::request_bytes(url, o.extra_headers);
  std::size_t sent = 0;
  // send() may take only part of the request, so `sent` marks where the next call resumes.
  while (sent < request.size()) {
    const int n = ::send(s, request.data() + sent, static_cast<int>(request.size() - sent), 0);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    const int err = ::WSAGetLastError();
    if (err != WSAEWOULDBLOCK)
      return kbase::Error{"envoi de la requête impossible" + code_text(err)};
    switch (wait_socket(s, true, std::min(total_deadline, Clock::now() + o.read_timeout), o)) {
      case Wait::Ready:
        break;
      case Wait::Cancelled:
        return kbase::Error{"requête annulée"};
      default:
        return kbase::Error{"envoi de la requête impossible"};
    }
  }

  std::string received;
  char buffer[16384];
  for (;;) {
    // Recomputed on each turn, so read_timeout limits one silence while total_deadline caps the
    // sum of them.
    const auto deadline = std::min(total_deadline, Clock::now() + o.read_timeout);
    switch (wait_socket(s, false, deadline, o)) {
      case Wait::Ready:
        break;
      case Wait::Cancelled:
        return kbase::Error{"requête annulée"};
      case Wait::TimedOut:
        return kbase::Error{"délai de lecture dépassé"};
      case Wait::Failed:
        return kbase::Error{"lecture de la réponse impossible"};
    }
    const int n = ::recv(s, buffer, sizeof buffer, 0);
    if (n == 0) break;  // the peer closed: the answer is whole
    if (n < 0) {
      const int err = ::WSAGetLastError();
      if (err == WSAEWOULDBLOCK || err == WSAEINTR) continue;
      return kbase::Error{"lecture de la réponse impossible" + code_text(err)};
    }
    received.append(buffer, static_cast<std::size_t>(n));
    // Tested after the append, so the buffer can pass the limit by up to one read of 16384 bytes
    // before the request fails. An answer of exactly the limit is accepted.
    if (received.size() > o.max_response_bytes) return kbase::Error{"réponse HTTP trop grande"};
    // A framed answer is complete without waiting for the close.
    const auto state = detail::message_state(received);
    if (state == detail::MessageState::Complete) break;
    // Further bytes cannot repair a malformed answer, so reading stops and the result comes from
    // parse_http_response. NeedMore and UntilClose go round again.
    if (state == detail::MessageState::Invalid) break;
  }
  return parse_http_response(received);
}

}  // namespace kfw

#pragma once
// Winsock, started once for the whole process and never cleaned up: its users are
// detached threads that may run until the process ends. And the owner of a socket.

#include <winsock2.h>

#include "base/win_handle.h"

namespace kbase {

// WSAStartup(2.2) on the first call; on every call, whether it succeeded.
[[nodiscard]] bool winsock_ready();

struct SocketTraits {
  using value_type = SOCKET;
  static SOCKET empty() noexcept { return INVALID_SOCKET; }
  static bool valid(SOCKET s) noexcept { return s != INVALID_SOCKET; }
  static void close(SOCKET s) noexcept { ::closesocket(s); }
};
using UniqueSocket = UniqueResource<SocketTraits>;

}  // namespace kbase

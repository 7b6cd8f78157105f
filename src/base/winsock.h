#pragma once
// Winsock, started once for the whole process and never cleaned up: its users are
// detached threads that may run until the process ends.

namespace kbase {

// WSAStartup(2.2) on the first call; on every call, whether it succeeded.
[[nodiscard]] bool winsock_ready();

}  // namespace kbase

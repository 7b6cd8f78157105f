/*
 * Runs WSAStartup under call_once, so concurrent first callers wait and then read the same stored
 * result.
 */
#include <winsock2.h>

#include <mutex>

#include "base/winsock.h"

namespace kbase {

bool winsock_ready() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] {
    WSADATA data;
    ok = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  });
  return ok;
}

}  // namespace kbase

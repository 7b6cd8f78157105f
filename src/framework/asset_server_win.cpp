#include <windows.h>
#include <bcrypt.h>

#include <cstdio>
#include <cstdlib>

#include "framework/asset_server.h"

namespace kfw {

std::uint64_t system_nonce() {
  std::uint64_t n = 0;
  const NTSTATUS status = ::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&n), sizeof n,
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  // A policy nonce that is not random protects nothing: better no page than a guessable one.
  if (status < 0) {
    std::fputs("BCryptGenRandom failed for a policy nonce\n", stderr);
    std::abort();
  }
  return n;
}

}  // namespace kfw

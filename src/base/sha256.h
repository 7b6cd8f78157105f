#pragma once
// SHA-256 through Windows CNG.

#include <windows.h>
#include <bcrypt.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kbase {

// MinGW's headers lack BCRYPT_SHA256_ALG_HANDLE: the provider's pseudo-handle.
inline const BCRYPT_ALG_HANDLE SHA256_ALGORITHM =
    reinterpret_cast<BCRYPT_ALG_HANDLE>(static_cast<ULONG_PTR>(0x41));

using Sha256Digest = std::array<std::uint8_t, 32>;

// The digest of the bytes in one call; absent when the provider fails.
[[nodiscard]] std::optional<Sha256Digest> sha256(std::string_view bytes);

}  // namespace kbase

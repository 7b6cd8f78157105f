#include "base/sha256.h"

namespace kbase {

std::optional<Sha256Digest> sha256(std::string_view bytes) {
  Sha256Digest digest{};
  if (!BCRYPT_SUCCESS(::BCryptHash(
          SHA256_ALGORITHM, nullptr, 0, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
          static_cast<ULONG>(bytes.size()), digest.data(), static_cast<ULONG>(digest.size()))))
    return std::nullopt;
  return digest;
}

}  // namespace kbase

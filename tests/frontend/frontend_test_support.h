/*
 * Gives the frontend tests an independent reference for the compiled-in folder. One part walks the
 * staged directory named by KALVO_FRONTEND_STAGE and maps served paths to files; the other hashes
 * bytes with Windows CNG and encodes the digest, so expected hashes do not come from the code
 * under test.
 */
#pragma once
// The staged copy of the compiled-in folder, and SHA-256 in policy-source form.

#include <windows.h>
#include <bcrypt.h>

#include <filesystem>
#include <map>
#include <string>

#include "test_support.h"

namespace kalvo_test {

inline std::filesystem::path frontend_stage() {
  return std::filesystem::path(KALVO_FRONTEND_STAGE);
}

// Served path ("/brand/x.png") -> staged file, for every file of the staged folder.
inline std::map<std::string, std::filesystem::path> staged_files() {
  std::map<std::string, std::filesystem::path> out;
  const auto root = frontend_stage();
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    // The generic form has forward slashes, which served paths need, where a native Windows path
    // has backslashes.
    const std::u8string rel = std::filesystem::relative(entry.path(), root).generic_u8string();
    std::string served = "/";
    served.append(reinterpret_cast<const char*>(rel.data()), rel.size());
    out[served] = entry.path();
  }
  return out;
}

inline std::string base64(const unsigned char* data, std::size_t n) {
  static constexpr char digits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < n; i += 3) {
    // Bytes past the end count as zero and their digits become '='. A lone 0x4D gives "TQ=="; a
    // 32-byte digest leaves two bytes over, so it ends in one '='.
    const unsigned v =
        (data[i] << 16) | ((i + 1 < n ? data[i + 1] : 0) << 8) | (i + 2 < n ? data[i + 2] : 0);
    out += digits[(v >> 18) & 63];
    out += digits[(v >> 12) & 63];
    out += i + 1 < n ? digits[(v >> 6) & 63] : '=';
    out += i + 2 < n ? digits[v & 63] : '=';
  }
  return out;
}

// "'sha256-<Base64>'" of the bytes, computed by the system's own SHA-256.
inline std::string sha256_source(const std::string& bytes) {
  BCRYPT_ALG_HANDLE alg = nullptr;
  unsigned char digest[32] = {};
  // A negative NTSTATUS is a failure. The result is then an empty string, which matches no real
  // hash source.
  if (::BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0) return {};
  const NTSTATUS st =
      ::BCryptHash(alg, nullptr, 0, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                   static_cast<ULONG>(bytes.size()), digest, sizeof digest);
  ::BCryptCloseAlgorithmProvider(alg, 0);
  if (st < 0) return {};
  return "'sha256-" + base64(digest, sizeof digest) + "'";
}

}  // namespace kalvo_test

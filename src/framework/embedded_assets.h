#pragma once
// A front-end folder compiled into the program: every file stored as one Brotli stream,
// found by exact path through a perfect-hash index generated at build time, plus the
// content-security-policy hash sources of the folder's scripts.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kfw {

// One file of the folder. `path` starts with "/" and is compared byte for byte.
struct EmbeddedAsset {
  std::string_view path;
  const unsigned char* stored;  // one complete Brotli stream
  std::size_t stored_size;
  std::size_t decoded_size;  // known at build time, so a request allocates once

  [[nodiscard]] std::span<const unsigned char> stored_bytes() const noexcept {
    return {stored, stored_size};
  }
};

enum class CspHashKind { script, style };

// A hash source in policy syntax: "'sha256-<44 Base64 characters>'".
struct CspHash {
  CspHashKind kind;
  std::string_view source;
};

// The hash sources of one HTML page's inline scripts, in the order of its script elements.
struct PageCspHashes {
  std::string_view page;
  std::span<const CspHash> hashes;
};

// Hash-and-displace index over a table of n keys. With h = key_hash(key):
//   bucket = (h >> 32) % buckets.size(),
//   slot = slot_hash(uint32(h), buckets[bucket]) % slots.size(),
//   slots[slot] = entry index (or EMPTY).
// The build-time generator (gui/tools/perfect-hash.mjs) computes the same functions.
struct PerfectHashIndex {
  static constexpr std::uint32_t EMPTY = 0xFFFFFFFFu;
  std::span<const std::uint32_t> buckets;  // displacement seed per bucket
  std::span<const std::uint32_t> slots;

  // Candidate entry index for key; the caller still compares the key itself.
  [[nodiscard]] std::optional<std::uint32_t> candidate(std::string_view key) const noexcept;
};

// 64-bit hash of the key, eight bytes per step (little-endian, the last word zero-padded).
[[nodiscard]] std::uint64_t key_hash(std::string_view key) noexcept;
// The low half of key_hash mixed with a bucket's displacement seed.
[[nodiscard]] std::uint32_t slot_hash(std::uint32_t low, std::uint32_t seed) noexcept;

class EmbeddedAssets {
 public:
  constexpr EmbeddedAssets() = default;
  constexpr EmbeddedAssets(std::span<const EmbeddedAsset> files, PerfectHashIndex file_index,
                           std::span<const CspHash> asset_script_hashes,
                           std::span<const PageCspHashes> page_script_hashes,
                           PerfectHashIndex page_index) noexcept
      : files_(files),
        file_index_(file_index),
        asset_script_hashes_(asset_script_hashes),
        page_script_hashes_(page_script_hashes),
        page_index_(page_index) {}

  // The entry whose path equals key exactly; never a prefix, another case, or a key
  // without its leading "/".
  [[nodiscard]] const EmbeddedAsset* find(std::string_view path) const noexcept;

  // Decompressed content of the file at exactly that path; absent when there is none or
  // when its stream does not decode. Decompresses anew on every call.
  [[nodiscard]] std::optional<std::string> get(std::string_view path) const;

  // All entries, in table order.
  [[nodiscard]] std::span<const EmbeddedAsset> iter() const noexcept { return files_; }
  [[nodiscard]] std::size_t size() const noexcept { return files_.size(); }

  // Hash sources of every script file of the folder.
  [[nodiscard]] std::span<const CspHash> asset_script_hashes() const noexcept {
    return asset_script_hashes_;
  }
  // Hash sources of the page's inline scripts; empty for a page that has none listed.
  [[nodiscard]] std::span<const CspHash> page_script_hashes(std::string_view page) const noexcept;

  // The folder's script hashes followed by the page's: what the policy of that page gets.
  [[nodiscard]] std::vector<CspHash> csp_hashes(std::string_view page) const;

 private:
  std::span<const EmbeddedAsset> files_;
  PerfectHashIndex file_index_;
  std::span<const CspHash> asset_script_hashes_;
  std::span<const PageCspHashes> page_script_hashes_;
  PerfectHashIndex page_index_;
};

// Decodes one stored stream whose decoded size is known; absent when it does not decode
// to exactly that many bytes.
[[nodiscard]] std::optional<std::string> decode_asset(const EmbeddedAsset& asset);

}  // namespace kfw

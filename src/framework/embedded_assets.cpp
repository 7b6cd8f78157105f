#include "framework/embedded_assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstring>

namespace kfw {

std::uint64_t key_hash(std::string_view key) noexcept {
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ key.size();
  for (std::size_t i = 0; i < key.size(); i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, key.data() + i, std::min<std::size_t>(8, key.size() - i));
    h = (h ^ word) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
  }
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  return h;
}

std::uint32_t slot_hash(std::uint32_t low, std::uint32_t seed) noexcept {
  std::uint32_t h = low ^ seed;
  h ^= h >> 16;
  h *= 0x85ebca6bu;
  h ^= h >> 13;
  h *= 0xc2b2ae35u;
  h ^= h >> 16;
  return h;
}

std::optional<std::uint32_t> PerfectHashIndex::candidate(std::string_view key) const noexcept {
  if (buckets.empty() || slots.empty()) return std::nullopt;
  const std::uint64_t h = key_hash(key);
  const std::uint32_t seed = buckets[static_cast<std::uint32_t>(h >> 32) % buckets.size()];
  const std::uint32_t entry = slots[slot_hash(static_cast<std::uint32_t>(h), seed) % slots.size()];
  if (entry == EMPTY) return std::nullopt;
  return entry;
}

const EmbeddedAsset* EmbeddedAssets::find(std::string_view path) const noexcept {
  const auto index = file_index_.candidate(path);
  if (!index || *index >= files_.size()) return nullptr;
  const EmbeddedAsset& entry = files_[*index];
  return entry.path == path ? &entry : nullptr;
}

std::optional<std::string> EmbeddedAssets::get(std::string_view path) const {
  const EmbeddedAsset* entry = find(path);
  if (entry == nullptr) return std::nullopt;
  return decode_asset(*entry);
}

std::span<const CspHash> EmbeddedAssets::page_script_hashes(std::string_view page) const noexcept {
  const auto index = page_index_.candidate(page);
  if (!index || *index >= page_script_hashes_.size()) return {};
  const PageCspHashes& entry = page_script_hashes_[*index];
  return entry.page == page ? entry.hashes : std::span<const CspHash>{};
}

std::vector<CspHash> EmbeddedAssets::csp_hashes(std::string_view page) const {
  std::vector<CspHash> all(asset_script_hashes_.begin(), asset_script_hashes_.end());
  const auto own = page_script_hashes(page);
  all.insert(all.end(), own.begin(), own.end());
  return all;
}

std::optional<std::string> decode_asset(const EmbeddedAsset& asset) {
  // Exactly the recorded size: a longer stream fails for want of room, a shorter one
  // produces fewer bytes.
  std::string out(asset.decoded_size, '\0');
  size_t produced = out.size();
  const BrotliDecoderResult r = BrotliDecoderDecompress(asset.stored_size, asset.stored, &produced,
                                                        reinterpret_cast<uint8_t*>(out.data()));
  if (r != BROTLI_DECODER_RESULT_SUCCESS || produced != asset.decoded_size) return std::nullopt;
  return out;
}

}  // namespace kfw

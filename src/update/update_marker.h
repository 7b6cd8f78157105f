#pragma once
// The update marker: a small JSON file that describes a downloaded installer. Every
// field is validated strictly; a marker is either complete and valid or refused.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kalvo_lib::update {

inline constexpr std::uint64_t MARKER_MAX_BYTES = 65536;
inline constexpr std::uint64_t MARKER_MAX_AGE = 86400;  // seconds

struct VersionTriple {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  // Numerically by major, then minor, then patch: 0.10.0 > 0.9.9.
  friend auto operator<=>(const VersionTriple&, const VersionTriple&) = default;
};

struct UpdateMarker {
  std::string chemin;    // meant to be the installer's absolute path (checked later)
  std::string sha256;    // 64 lower-case hexadecimal digits
  std::uint64_t posee;   // seconds since 1970-01-01T00:00:00Z
  std::uint64_t octets;  // the installer's size, at least 1
  VersionTriple version;
};

// "1.2.3" or "v1.2.3": exactly three parts of 1 to 9 ASCII digits each.
[[nodiscard]] std::optional<VersionTriple> parse_version(std::string_view text);

// Decimal value of text[start, end) when that range is not empty and all ASCII digits.
[[nodiscard]] std::optional<std::uint64_t> parse_decimal_field(std::string_view text,
                                                               std::size_t start, std::size_t end);

// "YYYY-MM-DDTHH:MM:SS[.f{1,9}]Z", UTC, a real calendar date from 1970 on: seconds since
// the epoch (the fraction is dropped).
[[nodiscard]] std::optional<std::uint64_t> parse_timestamp(std::string_view text);

// The marker's bytes as read from disk: absent when they are not a JSON object holding
// the five fields in their exact forms. The caller has checked that they are UTF-8.
[[nodiscard]] std::optional<UpdateMarker> parse_marker(std::string_view utf8);

// Written at most MARKER_MAX_AGE - 1 seconds before the clock, and not after it.
[[nodiscard]] bool marker_is_fresh(std::uint64_t posee, std::uint64_t now) noexcept;

}  // namespace kalvo_lib::update

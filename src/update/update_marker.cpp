#include "update/update_marker.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace kalvo_lib::update {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_leap(std::uint64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

std::uint64_t days_in_month(std::uint64_t year, std::uint64_t month) {
  static constexpr std::uint64_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap(year) ? 29 : days[month - 1];
}

// Days from 1970-01-01 to the date in the proleptic Gregorian calendar (year >= 1970).
std::uint64_t days_since_epoch(std::uint64_t year, std::uint64_t month, std::uint64_t day) {
  const std::uint64_t y = month <= 2 ? year - 1 : year;
  const std::uint64_t era = y / 400;
  const std::uint64_t yoe = y - era * 400;
  const std::uint64_t mp = (month + 9) % 12;  // March = 0
  const std::uint64_t doy = (153 * mp + 2) / 5 + day - 1;
  const std::uint64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

bool is_lower_hex_digest(const std::string& s) {
  if (s.size() != 64) return false;
  for (char c : s) {
    if (!is_digit(c) && !(c >= 'a' && c <= 'f')) return false;
  }
  return true;
}

}  // namespace

std::optional<std::uint64_t> parse_decimal_field(std::string_view text, std::size_t start,
                                                 std::size_t end) {
  if (start >= end || end > text.size()) return std::nullopt;
  std::uint64_t value = 0;
  for (std::size_t i = start; i < end; ++i) {
    if (!is_digit(text[i])) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
  }
  return value;
}

std::optional<VersionTriple> parse_version(std::string_view text) {
  if (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  std::uint64_t parts[3];
  for (int i = 0; i < 3; ++i) {
    const std::size_t dot = text.find('.');
    const std::string_view part = text.substr(0, dot);
    if (i < 2 ? dot == std::string_view::npos : dot != std::string_view::npos) return std::nullopt;
    if (part.empty() || part.size() > 9) return std::nullopt;
    auto value = parse_decimal_field(part, 0, part.size());
    if (!value) return std::nullopt;
    parts[i] = *value;
    text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  }
  return VersionTriple{parts[0], parts[1], parts[2]};
}

std::optional<std::uint64_t> parse_timestamp(std::string_view t) {
  const std::size_t n = t.size();
  if (n != 20 && (n < 22 || n > 30)) return std::nullopt;
  if (t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':')
    return std::nullopt;
  if (t[n - 1] != 'Z') return std::nullopt;
  if (n > 20) {
    if (t[19] != '.') return std::nullopt;
    if (!parse_decimal_field(t, 20, n - 1)) return std::nullopt;  // 1 to 9 digits, value dropped
  }
  auto year = parse_decimal_field(t, 0, 4);
  auto month = parse_decimal_field(t, 5, 7);
  auto day = parse_decimal_field(t, 8, 10);
  auto hour = parse_decimal_field(t, 11, 13);
  auto minute = parse_decimal_field(t, 14, 16);
  auto second = parse_decimal_field(t, 17, 19);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  if (*year < 1970 || *month < 1 || *month > 12) return std::nullopt;
  if (*day < 1 || *day > days_in_month(*year, *month)) return std::nullopt;
  if (*hour > 23 || *minute > 59 || *second > 59) return std::nullopt;  // no leap second
  return days_since_epoch(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second;
}

std::optional<UpdateMarker> parse_marker(std::string_view utf8) {
  // The JSON reader would skip a byte-order mark; the marker format has none.
  if (utf8.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  // It would also end its input at a NUL byte, which no JSON text holds unescaped.
  if (utf8.find('\0') != std::string_view::npos) return std::nullopt;
  const nlohmann::json doc = nlohmann::json::parse(utf8, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;

  const auto string_field = [&](const char* key) -> const std::string* {
    auto it = doc.find(key);
    return it != doc.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
  };

  const std::string* posee = string_field("posee");
  if (!posee) return std::nullopt;
  auto seconds = parse_timestamp(*posee);
  if (!seconds) return std::nullopt;

  const std::string* chemin = string_field("chemin");
  if (!chemin || chemin->empty()) return std::nullopt;

  const std::string* sha256 = string_field("sha256");
  if (!sha256 || !is_lower_hex_digest(*sha256)) return std::nullopt;

  // The token type decides, not the value: 12.0 and 1e3 are floating-point tokens, a
  // negative integer is a signed one, and integers beyond 2^64-1 are read as floating point.
  auto octets = doc.find("octets");
  if (octets == doc.end() || !octets->is_number_unsigned()) return std::nullopt;
  const std::uint64_t size = octets->get<std::uint64_t>();
  if (size == 0) return std::nullopt;

  const std::string* version_text = string_field("version");
  if (!version_text) return std::nullopt;
  auto version = parse_version(*version_text);
  if (!version) return std::nullopt;

  return UpdateMarker{*chemin, *sha256, *seconds, size, *version};
}

bool marker_is_fresh(std::uint64_t posee, std::uint64_t now) noexcept {
  return posee <= now && now - posee < MARKER_MAX_AGE;
}

}  // namespace kalvo_lib::update

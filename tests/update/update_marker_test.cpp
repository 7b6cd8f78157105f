#include "update/update_marker.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace kalvo_lib::update;

namespace {

constexpr const char* DIGEST = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

std::string marker_json(const std::string& posee, const std::string& sha256,
                        const std::string& octets, const std::string& version,
                        const std::string& chemin = "\"C:\\\\x\\\\kalvo-setup.exe\"") {
  return "{\"posee\":" + posee + ",\"chemin\":" + chemin + ",\"sha256\":" + sha256 +
         ",\"octets\":" + octets + ",\"version\":" + version + "}";
}

std::string good_marker() {
  return marker_json("\"2025-01-31T23:59:59Z\"", std::string("\"") + DIGEST + "\"", "1234",
                     "\"0.5.0\"");
}

}  // namespace

TEST(Timestamp, AcceptsTheGrammarAndRealDatesOnly) {
  struct Case {
    const char* text;
    bool accepted;
  };
  const Case cases[] = {
      {"2024-02-29T12:00:00Z", true},
      {"2025-01-31T23:59:59.5Z", true},
      {"2025-01-31T23:59:59.123456789Z", true},
      {"2000-02-29T00:00:00Z", true},
      {"1970-01-01T00:00:00Z", true},
      {"2023-02-29T12:00:00Z", false},
      {"2100-02-29T00:00:00Z", false},
      {"2025-04-31T00:00:00Z", false},
      {"2025-13-01T00:00:00Z", false},
      {"2025-00-01T00:00:00Z", false},
      {"2025-01-00T00:00:00Z", false},
      {"2025-01-31T24:00:00Z", false},
      {"2025-01-31T23:60:00Z", false},
      {"2025-01-31T23:59:60Z", false},
      {"2025-01-31T23:59:59z", false},
      {"2025-01-31t23:59:59Z", false},
      {"2025-01-31T23:59:59+00:00", false},
      {"2025-01-31T23:59:59.Z", false},
      {"2025-01-31T23:59:59.1234567890Z", false},
      {"2025-1-31T23:59:59Z", false},
      {"1969-12-31T23:59:59Z", false},
      {"2024-02-29 12:00:00Z", false},
      {"2025-01-31T23:59:59", false},
      {"2025-01-31T23:59:59.5", false},
      {"+025-01-31T23:59:59Z", false},
      {"2025-01-31T23:59:5aZ", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_timestamp(c.text).has_value(), c.accepted) << c.text;
  }
}

TEST(Timestamp, EndsEveryMonthOnItsLastDay) {
  struct Case {
    int year;
    int month;
    int days;
  };
  const Case cases[] = {
      {2025, 1, 31}, {2025, 2, 28}, {2024, 2, 29},  {2000, 2, 29},  {2100, 2, 28},
      {2025, 3, 31}, {2025, 4, 30}, {2025, 5, 31},  {2025, 6, 30},  {2025, 7, 31},
      {2025, 8, 31}, {2025, 9, 30}, {2025, 10, 31}, {2025, 11, 30}, {2025, 12, 31},
  };
  const auto date = [](int year, int month, int day) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT12:00:00Z", year, month, day);
    return std::string(text);
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(parse_timestamp(date(c.year, c.month, c.days))) << date(c.year, c.month, c.days);
    EXPECT_FALSE(parse_timestamp(date(c.year, c.month, c.days + 1)))
        << date(c.year, c.month, c.days + 1);
  }
}

TEST(Timestamp, CountsSecondsSinceTheEpochAndDropsTheFraction) {
  EXPECT_EQ(parse_timestamp("1970-01-01T00:00:00Z"), 0u);
  EXPECT_EQ(parse_timestamp("1970-01-02T01:01:01Z"), 86400u + 3661u);
  EXPECT_EQ(parse_timestamp("2000-03-01T00:00:00Z"), 951868800u);
  EXPECT_EQ(parse_timestamp("2024-02-29T12:00:00Z"), 1709208000u);
  EXPECT_EQ(parse_timestamp("2025-01-31T23:59:59.999999999Z"),
            parse_timestamp("2025-01-31T23:59:59Z"));
}

TEST(DecimalField, NeedsANonEmptyRangeOfDigits) {
  EXPECT_EQ(parse_decimal_field("x2025y", 1, 5), 2025u);
  EXPECT_EQ(parse_decimal_field("007", 0, 3), 7u);
  EXPECT_FALSE(parse_decimal_field("2025", 2, 2));
  EXPECT_FALSE(parse_decimal_field("20-5", 0, 4));
  EXPECT_FALSE(parse_decimal_field("20", 0, 3));
}

TEST(Version, ParsesThreeShortDecimalParts) {
  struct Case {
    const char* text;
    std::optional<VersionTriple> expected;
  };
  const Case cases[] = {
      {"v1.2.3", VersionTriple{1, 2, 3}},
      {"1.2.3", VersionTriple{1, 2, 3}},
      {"01.002.3", VersionTriple{1, 2, 3}},
      {"999999999.0.0", VersionTriple{999999999, 0, 0}},
      {"V1.2.3", std::nullopt},
      {"1.2", std::nullopt},
      {"1.2.3.4", std::nullopt},
      {"1.2.3.", std::nullopt},
      {"1.2.3-beta", std::nullopt},
      {" 1.2.3", std::nullopt},
      {"1..3", std::nullopt},
      {"1234567890.0.0", std::nullopt},
      {"vv1.2.3", std::nullopt},
      {"v", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_version(c.text), c.expected) << c.text;
  }
}

TEST(Version, OrdersNumericallyComponentByComponent) {
  EXPECT_GT(*parse_version("0.10.0"), *parse_version("0.9.9"));
  EXPECT_GT(*parse_version("0.4.1"), *parse_version("0.4.0"));
  EXPECT_GT(*parse_version("1.0.0"), *parse_version("0.99.99"));
  EXPECT_LT(*parse_version("0.3.99"), *parse_version("0.4.0"));
  EXPECT_EQ(*parse_version("v0.4.0"), *parse_version("0.4.0"));
}

TEST(Freshness, LastsJustUnderADayAndNeverAhead) {
  const std::uint64_t posee = 1'700'000'000;
  EXPECT_TRUE(marker_is_fresh(posee, posee));
  EXPECT_TRUE(marker_is_fresh(posee, posee + 86399));
  EXPECT_FALSE(marker_is_fresh(posee, posee + 86400));
  EXPECT_FALSE(marker_is_fresh(posee + 1, posee));
}

TEST(Marker, ReadsTheFiveFields) {
  auto m = parse_marker(good_marker());
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->chemin, "C:\\x\\kalvo-setup.exe");
  EXPECT_EQ(m->sha256, DIGEST);
  EXPECT_EQ(m->octets, 1234u);
  EXPECT_EQ(m->posee, *parse_timestamp("2025-01-31T23:59:59Z"));
  EXPECT_EQ(m->version, (VersionTriple{0, 5, 0}));
}

TEST(Marker, RefusesEveryWrongShape) {
  const std::string digest = std::string("\"") + DIGEST + "\"";
  const std::string upper = "\"BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD\"";
  const std::string posee = "\"2025-01-31T23:59:59Z\"";
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"empty", ""},
      {"array", "[" + good_marker() + "]"},
      {"byte-order mark", "\xEF\xBB\xBF" + good_marker()},
      {"trailing text", good_marker() + " x"},
      {"NUL after the object", good_marker() + std::string("\0 x", 3)},
      {"upper-case digest", marker_json(posee, upper, "1234", "\"0.5.0\"")},
      {"short digest", marker_json(posee, "\"abc\"", "1234", "\"0.5.0\"")},
      {"octets 0", marker_json(posee, digest, "0", "\"0.5.0\"")},
      {"octets 12.0", marker_json(posee, digest, "12.0", "\"0.5.0\"")},
      {"octets 1e3", marker_json(posee, digest, "1e3", "\"0.5.0\"")},
      {"octets string", marker_json(posee, digest, "\"12\"", "\"0.5.0\"")},
      {"octets negative", marker_json(posee, digest, "-12", "\"0.5.0\"")},
      {"octets minus zero", marker_json(posee, digest, "-0", "\"0.5.0\"")},
      {"octets above 2^64-1", marker_json(posee, digest, "18446744073709551616", "\"0.5.0\"")},
      {"version V", marker_json(posee, digest, "12", "\"V0.5.0\"")},
      {"version number", marker_json(posee, digest, "12", "5")},
      {"posee with offset",
       marker_json("\"2025-01-31T23:59:59+00:00\"", digest, "12", "\"0.5.0\"")},
      {"posee number", marker_json("1738367999", digest, "12", "\"0.5.0\"")},
      {"empty chemin", marker_json(posee, digest, "12", "\"0.5.0\"", "\"\"")},
      {"chemin null", marker_json(posee, digest, "12", "\"0.5.0\"", "null")},
      {"missing key",
       "{\"posee\":" + posee + ",\"chemin\":\"C:\\\\a\",\"sha256\":" + digest + ",\"octets\":1}"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(parse_marker(c.text).has_value()) << c.what;
  }
}

TEST(Marker, AcceptsTheLargestSizeAndIgnoresOtherKeys) {
  const std::string digest = std::string("\"") + DIGEST + "\"";
  std::string text =
      marker_json("\"2025-01-31T23:59:59Z\"", digest, "18446744073709551615", "\"v0.5.0\"");
  text.insert(1, "\"autre\":[1,2],");
  auto m = parse_marker(text);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->octets, 18446744073709551615ull);
}

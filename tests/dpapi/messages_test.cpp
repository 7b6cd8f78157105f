#include "messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "wipe.h"

namespace kalvo_lib::dpapi {
namespace {

size_t count_of(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

TEST(FailureLine, NamesTheCallAndGivesEightUpperCaseHexDigits) {
  struct Case {
    const char* call;
    std::uint32_t code;
    const char* line;
  };
  const Case cases[] = {
      {"CryptProtectData", 13,
       "kalvo-dpapi : CryptProtectData a \xC3\xA9"
       "chou\xC3\xA9 (code Win32 0x0000000D)\n"},
      {"CryptUnprotectData", 0xFFFFFFFFu,
       "kalvo-dpapi : CryptUnprotectData a \xC3\xA9"
       "chou\xC3\xA9 (code Win32 0xFFFFFFFF)\n"},
      {"CryptUnprotectData", 0,
       "kalvo-dpapi : CryptUnprotectData a \xC3\xA9"
       "chou\xC3\xA9 (code Win32 0x00000000)\n"},
      {"CryptProtectData", 0x8009000Bu,
       "kalvo-dpapi : CryptProtectData a \xC3\xA9"
       "chou\xC3\xA9 (code Win32 0x8009000B)\n"},
  };
  for (const Case& c : cases) {
    const std::string line = failure_line(c.call, c.code);
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(count_of(line, "0x"), 1u) << line;
  }
}

TEST(WipeBytes, ZeroesExactlyTheGivenCount) {
  unsigned char block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  wipe_bytes(block, 5);
  const unsigned char expected[8] = {0, 0, 0, 0, 0, 6, 7, 8};
  EXPECT_EQ(0, memcmp(block, expected, sizeof block));
  wipe_bytes(block + 7, 0);
  EXPECT_EQ(block[7], 8);
}

}  // namespace
}  // namespace kalvo_lib::dpapi

/*
 * Checks the helpers used around a launch: the append-only log, the removal of the verbatim path
 * prefix, lower-case hex output and the lookup of the user's folders. The log tests pass a folder
 * and a line, then read backend-spawn.log back whole, so file content is the evidence and no
 * return value is consulted. Each of them works in a scratch folder of its own, so they do not
 * depend on order.
 */
#include "shell/launch_log.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

using namespace kalvo_lib::shell;
using kalvo_test::read_file;
using kalvo_test::ScratchDir;

TEST(LaunchLog, CreatesMissingFoldersAndAppendsLinesInOrder) {
  ScratchDir dir(L"log");
  const auto folder = dir.path() / L"a" / L"b";
  append_backend_log(folder, "[boot] première");
  // A line feed inside the text is kept as it is, and one more is added at the end.
  append_backend_log(folder, "[spawn] deux\nlignes");
  EXPECT_EQ(read_file(folder / L"backend-spawn.log"), "[boot] première\n[spawn] deux\nlignes\n");
}

TEST(LaunchLog, KeepsWhatAnEarlierRunWrote) {
  ScratchDir dir(L"log");
  kalvo_test::write_file(dir.path() / L"backend-spawn.log", "ancien\n");
  append_backend_log(dir.path(), "[maj] nouveau");
  EXPECT_EQ(read_file(dir.path() / L"backend-spawn.log"), "ancien\n[maj] nouveau\n");
}

TEST(LaunchLog, AFolderThatCannotBeCreatedLosesTheLineQuietly) {
  ScratchDir dir(L"log");
  // A plain file stands where a parent folder would be needed, so creating the folder must fail;
  // the call has to return without throwing.
  kalvo_test::write_file(dir.path() / L"fichier", "x");
  append_backend_log(dir.path() / L"fichier" / L"sous", "[boot] perdu");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / L"fichier" / L"sous"));
  EXPECT_EQ(read_file(dir.path() / L"fichier"), "x");
}

TEST(LaunchLog, LinesOfThreadsWritingAtOnceNeitherOverwriteNorSplitEachOther) {
  ScratchDir dir(L"log");
  constexpr int threads = 4, lines = 100;
  std::vector<std::thread> writers;
  for (int t = 0; t < threads; ++t)
    writers.emplace_back([&dir, t] {
      for (int i = 0; i < lines; ++i)
        append_backend_log(dir.path(),
                           "[boot] fil " + std::to_string(t) + " ligne " + std::to_string(i));
    });
  // The writers hold a reference to the scratch folder, so they are joined before the file is read
  // and before the folder goes out of scope.
  for (auto& w : writers) w.join();
  std::set<std::string> seen;
  std::istringstream in(read_file(dir.path() / L"backend-spawn.log"));
  for (std::string line; std::getline(in, line);) seen.insert(line);
  // Four threads with 100 lines each give 400 distinct lines. A lost line would lower the count,
  // and the samples at 0, 33, 66 and 99 confirm the text itself.
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(threads * lines));
  for (int t = 0; t < threads; ++t)
    for (int i = 0; i < lines; i += 33)
      EXPECT_TRUE(seen.count("[boot] fil " + std::to_string(t) + " ligne " + std::to_string(i)));
}

// The UNC form keeps its prefix, because cutting it would leave UNC\server\share, a relative path.
TEST(StripVerbatimPrefix, RemovesOnlyTheLocalVerbatimPrefix) {
  struct Case {
    std::wstring in, out;
  };
  const Case cases[] = {
      {L"\\\\?\\C:\\Users\\x", L"C:\\Users\\x"},
      {L"\\\\?\\UNC\\server\\share", L"\\\\?\\UNC\\server\\share"},
      {L"C:\\Users\\x", L"C:\\Users\\x"},
      {L"\\\\?\\", L""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(strip_verbatim_prefix(c.in).native(), c.out) << std::string(c.in.begin(), c.in.end());
}

TEST(StripVerbatimPrefix, KeepsAnUnchangedPathExactlyEvenWithAnUnpairedSurrogate) {
  const std::wstring odd = std::wstring(L"C:\\x") + wchar_t(0xD800);
  EXPECT_EQ(strip_verbatim_prefix(odd).native(), odd);
  const std::wstring prefixed = std::wstring(L"\\\\?\\C:\\") + wchar_t(0xD800);
  // Once the prefix is cut, the unpaired surrogate comes back as the replacement character U+FFFD;
  // a path without the prefix is returned unit for unit.
  EXPECT_EQ(strip_verbatim_prefix(prefixed).native(), std::wstring(L"C:\\") + wchar_t(0xFFFD));
}

TEST(HexLower, WritesTwoLowerCaseDigitsPerByte) {
  const std::vector<std::uint8_t> bytes{0x00, 0x0F, 0xA0, 0xFF};
  EXPECT_EQ(hex_lower(bytes), "000fa0ff");
  std::string text = "x";
  // This form appends to the text it is given: one character plus 32 bytes at two digits each
  // makes 65.
  hex_lower(std::vector<std::uint8_t>(32, 0xAB), text);
  EXPECT_EQ(text.size(), 65u);
  EXPECT_EQ(hex_lower(std::vector<std::uint8_t>{}), "");
}

TEST(UserFolders, ResolvesAllThreeWithoutTheVerbatimPrefix) {
  auto folders = user_folders();
  ASSERT_TRUE(folders.has_value());
  for (const auto* p : {&folders->profile, &folders->roaming_app_data, &folders->local_app_data}) {
    EXPECT_FALSE(p->native().starts_with(L"\\\\?\\"));
    EXPECT_TRUE(std::filesystem::is_directory(*p));
  }
}

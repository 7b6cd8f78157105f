/*
 * Tests the checks an installer must pass before an update may use it, first as single rules on
 * names, paths, attributes and digests, then together through `verify_installer` on real files.
 * The fixture lays out a scratch Downloads folder and writes installers along with markers that
 * describe them exactly; a test then spoils one property and expects the matching reason. An
 * accepted result carries an open file handle, and the later tests rely on its lifetime: it blocks
 * changes while held and identifies the file after its folder has moved.
 */
#include "update/installer_check.h"

#include <gtest/gtest.h>

#include "test_support.h"
#include "base/ascii.h"
#include "base/text.h"
#include "update/update_reasons.h"
#include "update_test_support.h"

using namespace kalvo_lib::update;
using namespace kalvo_test;
using namespace kalvo_update_test;

// Letter case is ignored, and both - and _ occur as separators. KALVOSETUP.EXE has both words but
// no separator and is refused, as is a space in its place. The .part and .txt rows show that the
// suffix must end the name, so an unfinished download does not pass.
TEST(InstallerName, NeedsTheProductPrefixAndTheSetupSuffix) {
  struct Case {
    const char* name;
    bool accepted;
  };
  const Case cases[] = {
      {"kalvo-setup.exe", true},
      {"KALVO-0.5.0-SETUP.EXE", true},
      {"Kalvo_x64_Setup.exe", true},
      {"KALVOSETUP.EXE", false},
      {"KALVO-SETUP.EXE.part", false},
      {"KALVO-SETUP.EXE.txt", false},
      {"setup-KALVO.exe", false},
      {"kalvo-setup.ex", false},
      {"KALVO-ETUP.EXE", false},
      {"kalvo setup.exe", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_installer_name(c.name), c.accepted) << c.name;
}

TEST(InstallerName, FileSystemNameMustBeValidUnicodeFirst) {
  // Wine shows undecodable Unix names as U+FFFD, so this is reached only on values.
  EXPECT_EQ(installer_name_refusal(L"kalvo-\xD800-setup.exe"), REASON_NAME_UNREADABLE);
  // A low surrogate with no high one before it. The name also lacks the prefix, so this row shows
  // that the Unicode check comes before the name check.
  EXPECT_EQ(installer_name_refusal(L"\xDC00setup.exe"), REASON_NAME_UNREADABLE);
  EXPECT_EQ(installer_name_refusal(L"setup.exe"), REASON_FOREIGN_NAME);
  // U+FFFD is itself a valid character, so a name that contains it is judged only by its prefix
  // and suffix.
  EXPECT_EQ(installer_name_refusal(L"kalvo-\xFFFD-setup.exe"), std::nullopt);
  // D83D followed by DE00 is a proper surrogate pair for one character, unlike the lone halves
  // above.
  EXPECT_EQ(installer_name_refusal(L"kalvo-\xD83D\xDE00-setup.exe"), std::nullopt);
}

// C:setup.exe depends on the current folder of drive C, and \setup.exe on the current drive, so
// neither names one fixed place. A bare prefix such as \\server\share is refused too, until a root
// separator follows it.
TEST(AbsolutePath, NeedsADriveOrAPrefixAndARootSeparator) {
  struct Case {
    const wchar_t* path;
    bool absolute;
  };
  const Case cases[] = {
      {L"C:\\Users\\x\\kalvo-setup.exe", true},
      {L"c:/Users/x", true},
      {L"\\\\server\\share\\x", true},
      {L"\\\\?\\C:\\x", true},
      {L"\\\\.\\C:\\x", true},
      {L"C:setup.exe", false},
      {L"\\setup.exe", false},
      {L"setup.exe", false},
      {L"..\\setup.exe", false},
      {L"\\\\server", false},
      {L"C:", false},
      {L"", false},
      // The prefix must be whole and followed by its root separator.
      {L"\\\\server\\share\\", true},
      {L"\\\\?\\UNC\\srv\\share\\x", true},
      {L"\\\\server\\share", false},
      {L"\\\\server\\", false},
      {L"\\\\?\\C:", false},
      {L"\\\\?\\", false},
      {L"\\\\.\\", false},
      {L"\\\\?\\kalvo-setup.exe", false},
      // A UNC prefix is whole only with its server and its share.
      {L"\\\\?\\UNC\\", false},
      {L"\\\\?\\UNC\\srv", false},
      {L"\\\\?\\UNC\\srv\\share", false},
      {L"\\\\?\\unc\\srv", false},
      {L"\\\\?\\UNC\\srv\\share\\x.exe", true},
  };
  for (const Case& c : cases) EXPECT_EQ(is_absolute_windows_path(c.path), c.absolute) << c.path;
}

// Windows marks name surrogates, tags that stand for another place, with the bit 0x20000000.
// Symlink and mount point tags have it; 0x9000001A does not, so a cloud file still counts as a
// file.
TEST(NotAFile, FoldersAndNameSurrogateReparsePointsOnly) {
  struct Case {
    DWORD attributes;
    DWORD tag;
    bool refused;
  };
  const Case cases[] = {
      {FILE_ATTRIBUTE_ARCHIVE, 0, false},
      {FILE_ATTRIBUTE_DIRECTORY, 0, true},
      {FILE_ATTRIBUTE_REPARSE_POINT, IO_REPARSE_TAG_SYMLINK, true},
      {FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_ARCHIVE, IO_REPARSE_TAG_MOUNT_POINT, true},
      {FILE_ATTRIBUTE_REPARSE_POINT, IO_REPARSE_TAG_DEDUP, false},  // not a name surrogate
      {FILE_ATTRIBUTE_REPARSE_POINT, 0x9000001A /* cloud file */, false},
      {FILE_ATTRIBUTE_ARCHIVE, IO_REPARSE_TAG_SYMLINK,
       false},  // the tag counts only on a reparse point
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_not_a_file(c.attributes, c.tag), c.refused)
        << std::hex << c.attributes << " " << c.tag;
  }
}

// Both arguments need the same canonical form, because the comparison does not fold letter case.
TEST(DirectChild, ComparesComponentsExactly) {
  EXPECT_TRUE(is_direct_child(L"\\\\?\\C:\\users\\root\\Downloads",
                              L"\\\\?\\C:\\users\\root\\Downloads\\k.exe"));
  // A separator at the end of the folder adds no component and must not change the answer.
  EXPECT_TRUE(is_direct_child(L"\\\\?\\C:\\users\\root\\Downloads\\",
                              L"\\\\?\\C:\\users\\root\\Downloads\\k.exe"));
  EXPECT_FALSE(is_direct_child(L"\\\\?\\C:\\users\\root\\Downloads",
                               L"\\\\?\\C:\\users\\root\\Downloads\\s\\k.exe"));
  EXPECT_FALSE(is_direct_child(L"\\\\?\\C:\\users\\root\\Downloads",
                               L"\\\\?\\C:\\users\\root\\downloads\\k.exe"));
  // Down is a prefix of Downloads as text but not as a component, so a plain string prefix test
  // would wrongly say yes.
  EXPECT_FALSE(is_direct_child(L"\\\\?\\C:\\users\\root\\Down",
                               L"\\\\?\\C:\\users\\root\\Downloads\\k.exe"));
  // A folder is not its own child: exactly one further component is required.
  EXPECT_FALSE(
      is_direct_child(L"\\\\?\\C:\\users\\root\\Downloads", L"\\\\?\\C:\\users\\root\\Downloads"));
}

TEST(Digest, MatchesCngOverChunkBoundaries) {
  ScratchDir dir(L"digest");
  // Three bytes more than `HASH_CHUNK_BYTES`, so reading in pieces of that size needs a second,
  // short piece.
  std::string big(HASH_CHUNK_BYTES + 3, '\0');
  // Neighbouring bytes differ and the pattern repeats only every 256 bytes (37 * 7 = 259 is stored
  // as 3), so a lost or shifted byte changes the digest.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  for (const std::string& content : {std::string(), std::string("abc"), big}) {
    write_file(dir.path() / L"f", content);
    kbase::UniqueHandle h(::CreateFileW((dir.path() / L"f").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                        nullptr, OPEN_EXISTING, 0, nullptr));
    std::vector<std::uint8_t> buffer = new_hash_buffer();
    EXPECT_EQ(sha256_of_file(h.get(), buffer), sha256_hex(content)) << content.size();
  }
  // The loop only compares two of the program's own functions with each other; this well-known
  // SHA-256 value for abc ties them to the standard.
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

namespace {

// Gives each test its own scratch root with an empty Downloads folder. A plan held in a test body
// is destroyed before the fixture's members, so its file handle is closed by the time the folder
// is removed.
class VerifyInstallerTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(downloads_); }

  // Writes an installer and returns a marker that describes it exactly.
  UpdateMarker installer(const std::filesystem::path& path,
                         const std::string& content = "MZ fixture installer") {
    // Overwrites what is there, so a second call for the same path leaves the earlier marker out
    // of date if the content differs.
    write_file(path, content);
    return UpdateMarker{to_utf8(path), sha256_hex(content), 0, content.size(), {0, 5, 0}};
  }
  static std::string to_utf8(const std::filesystem::path& p) {
    std::string s;
    for (char8_t c : p.u8string()) s += static_cast<char>(c);
    return s;
  }
  // Folds success and refusal into one string that a table can compare. The result dies on return,
  // and with it any handle on the installer, so the same file can be checked again.
  std::string reason(const UpdateMarker& m, const std::filesystem::path& downloads) {
    auto r = verify_installer(m, downloads);
    return r ? "accepted" : r.message();
  }

  ScratchDir root_{L"verify"};
  // Must stay below `root_`: members are initialised in declaration order, and this one reads the
  // root's path.
  std::filesystem::path downloads_ = root_.path() / L"Downloads";
};

}  // namespace

TEST_F(VerifyInstallerTest, AcceptsAFileDirectlyInDownloadsAndKeepsItFromChanging) {
  const auto path = downloads_ / L"kalvo-setup.exe";
  UpdateMarker m = installer(path);
  // Letter case of the marker's path does not matter: the file system gives the canonical one.
  std::string upper = m.chemin;
  // The cast matters for UTF-8 bytes above 127, which could be negative as char and are not valid
  // input for toupper.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  m.chemin = upper;

  auto r = verify_installer(m, downloads_);
  ASSERT_TRUE(r) << r.message();
  EXPECT_TRUE(kbase::ascii::iequals(r->installer.native(), path.native())) << r->installer;
  EXPECT_FALSE(r->installer.native().starts_with(L"\\\\?\\"));
  // An exact comparison: the marker said KALVO-SETUP.EXE, yet the result has the spelling found on
  // disk.
  EXPECT_EQ(r->installer.filename(), L"kalvo-setup.exe");
  // While the plan holds the handle, the file cannot be written, renamed or deleted.
  kbase::UniqueHandle writer(::CreateFileW(path.c_str(), GENERIC_WRITE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                           OPEN_EXISTING, 0, nullptr));
  // The writer itself shares both reading and writing, so the refusal comes from the plan's
  // handle, which does not share writing.
  EXPECT_FALSE(writer.valid());
  EXPECT_FALSE(::MoveFileW(path.c_str(), (downloads_ / L"other.exe").c_str()));
  EXPECT_FALSE(::DeleteFileW(path.c_str()));
  // Closing this one handle is enough for the delete to succeed, which shows that it was what
  // blocked the calls above.
  r->installer_file.reset();
  EXPECT_TRUE(::DeleteFileW(path.c_str()));
}

TEST_F(VerifyInstallerTest, RefusesEachWrongPlaceNameOrContent) {
  const auto good = downloads_ / L"kalvo-setup.exe";
  const UpdateMarker base = installer(good);

  std::filesystem::create_directories(downloads_ / L"sub");
  const UpdateMarker in_sub = installer(downloads_ / L"sub" / L"kalvo-setup.exe");
  const UpdateMarker foreign = installer(downloads_ / L"setup.exe");
  const UpdateMarker part = installer(downloads_ / L"KALVO-SETUP.EXE.part");
  // The folder's name passes the name rule, so only the attempt to use it as a file can fail.
  std::filesystem::create_directories(downloads_ / L"kalvo-dir-setup.exe");
  UpdateMarker folder = base;
  folder.chemin = to_utf8(downloads_ / L"kalvo-dir-setup.exe");

  // A Unix link in Downloads that resolves to a file outside it.
  ScratchDir elsewhere(L"elsewhere");
  const UpdateMarker target = installer(elsewhere.path() / L"kalvo-setup.exe");
  const auto link = downloads_ / L"kalvo-link-setup.exe";
  UnixSymlink made(elsewhere.path() / L"kalvo-setup.exe", link);
  ASSERT_TRUE(made.made());
  // Digest and size are those of the link's target, and the link's own name is acceptable, so the
  // place it resolves to is the only thing left to refuse.
  UpdateMarker linked = target;
  linked.chemin = to_utf8(link);

  UpdateMarker longer = installer(downloads_ / L"kalvo-long-setup.exe", "MZ one byte more");
  // The file has 16 bytes and the marker now says 15, while the digest still fits the whole file;
  // only the size check can object.
  longer.octets -= 1;
  UpdateMarker wrong_digest = base;
  wrong_digest.sha256 = sha256_hex("something else");
  UpdateMarker missing = base;
  missing.chemin = to_utf8(downloads_ / L"kalvo-missing-setup.exe");
  UpdateMarker with_nul = base;  // a JSON "\u0000": the part before it is an existing installer
  // The length 5 is given because a plain literal would end at its leading NUL. Code that cut the
  // path there would find kalvo-setup.exe and accept it.
  with_nul.chemin += std::string("\0.txt", 5);

  struct Case {
    const char* what;
    UpdateMarker marker;
    std::filesystem::path downloads;
    std::string_view reason;
  };
  // Copies `base` and replaces only the path, so size and digest cannot be the cause of a refusal.
  auto with_chemin = [&](const char* chemin) {
    UpdateMarker m = base;
    m.chemin = chemin;
    return m;
  };
  // The first row is wrong in two ways, and its expected reason fixes the order: the form of the
  // path is judged before Downloads is looked for.
  const Case cases[] = {
      {"relative, Downloads missing", with_chemin("kalvo-setup.exe"), root_.path() / L"none",
       REASON_RELATIVE_PATH},
      {"drive-relative", with_chemin("C:kalvo-setup.exe"), downloads_, REASON_RELATIVE_PATH},
      {"rooted without drive", with_chemin("\\kalvo-setup.exe"), downloads_, REASON_RELATIVE_PATH},
      {"UNC prefix without its share", with_chemin("\\\\?\\UNC\\srv"), downloads_,
       REASON_RELATIVE_PATH},
      {"Downloads missing", base, root_.path() / L"none", REASON_NO_DOWNLOADS},
      {"installer missing", missing, downloads_, REASON_NO_INSTALLER},
      {"NUL in the path", with_nul, downloads_, REASON_NO_INSTALLER},
      {"in a subfolder", in_sub, downloads_, REASON_OUTSIDE_DOWNLOADS},
      {"link to elsewhere", linked, downloads_, REASON_OUTSIDE_DOWNLOADS},
      {"foreign name", foreign, downloads_, REASON_FOREIGN_NAME},
      {"partial download", part, downloads_, REASON_FOREIGN_NAME},
      {"folder named like an installer", folder, downloads_, REASON_INSTALLER_UNREADABLE},
      {"one byte longer", longer, downloads_, REASON_SIZE_MISMATCH},
      {"other digest", wrong_digest, downloads_, REASON_DIGEST_MISMATCH},
  };
  for (const Case& c : cases) EXPECT_EQ(reason(c.marker, c.downloads), c.reason) << c.what;
}

TEST_F(VerifyInstallerTest, VerifiedFileIsNoLongerNamedOnceItsFolderIsSwapped) {
  const auto path = downloads_ / L"kalvo-setup.exe";
  const UpdateMarker m = installer(path);
  auto r = verify_installer(m, downloads_);
  ASSERT_TRUE(r) << r.message();
  EXPECT_TRUE(names_verified_file(r->installer, r->installer_file.get()));
  // The held file keeps its folder from nothing: the folder moves, and a copy with the
  // same bytes takes the name.
  const auto moved = root_.path() / L"moved";
  ASSERT_TRUE(::MoveFileW(downloads_.c_str(), moved.c_str()));
  std::filesystem::create_directories(downloads_);
  write_file(path, "MZ fixture installer");
  // The copy has the same path and the same bytes but is another file, so the comparison must go
  // by identity, not by name or content.
  EXPECT_FALSE(names_verified_file(r->installer, r->installer_file.get()));
  EXPECT_TRUE(names_verified_file(moved / L"kalvo-setup.exe", r->installer_file.get()));
  // A path that leads nowhere gives a plain false.
  EXPECT_FALSE(names_verified_file(downloads_ / L"absent.exe", r->installer_file.get()));
}

TEST_F(VerifyInstallerTest, RefusesAnInstallerStillOpenForWritingElsewhere) {
  const auto path = downloads_ / L"kalvo-setup.exe";
  const UpdateMarker m = installer(path);
  // The downloading process: it writes, and lets others only read.
  const std::filesystem::path exe = exe_dir() / L"installer_fixture.exe";
  // Both paths are quoted because the scratch or build folder may contain spaces. The string is
  // not const, as CreateProcessW may write into the command line it is given.
  std::wstring cmd = L"\"" + exe.native() + L"\" --hold-open \"" + path.native() + L"\"";
  // Makes both pipe ends inheritable; the read end is taken out again below, so the child receives
  // only the write end.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE rd = nullptr, wr = nullptr;
  ASSERT_TRUE(::CreatePipe(&rd, &wr, &sa, 0));
  kbase::UniqueHandle out_read(rd), out_write(wr);
  ::SetHandleInformation(rd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = out_write.get();  // unused by the role; the pipe only reports "held"
  si.hStdOutput = out_write.get();
  si.hStdError = out_write.get();
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(::CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                               nullptr, nullptr, &si, &pi));
  kbase::UniqueHandle process(pi.hProcess), thread(pi.hThread);
  // With our write end closed, the child's is the last one: should it exit without a word, the
  // read below fails instead of waiting forever.
  out_write.reset();
  char buf[16] = {};
  DWORD got = 0;
  // Blocks until the child reports that it holds the file; checking earlier could find the file
  // still free.
  ASSERT_TRUE(::ReadFile(out_read.get(), buf, 4, &got, nullptr));
  ASSERT_EQ(std::string(buf, got), "held");

  EXPECT_EQ(reason(m, downloads_), REASON_INSTALLER_UNREADABLE);

  ::TerminateProcess(process.get(), 0);
  ::WaitForSingleObject(process.get(), 5000);
  // The same marker now passes, so the open writer was the only obstacle. The wait before this is
  // needed because TerminateProcess returns before the process has fully ended and its handles are
  // closed.
  EXPECT_EQ(reason(m, downloads_), "accepted");
}

/*
 * Checks who may write to a file or folder, and whether those accounts are trusted, first on data
 * built in memory and then on real paths. The memory tests build SIDs byte by byte and assemble
 * access lists from them, then follow the chain from list to write grants to the problems left
 * after trust is applied. The AuditOnRealPaths tests change mode and owner through a Unix shell
 * and read the outcome back through the Windows calls, so their expected SIDs and entry order are
 * those of Wine.
 */
#include "launcher/access_audit.h"

#include <gtest/gtest.h>
#include <sddl.h>

#include <cstring>
#include <vector>

#include "launcher/launch_sequence_detail.h"
#include "launcher_test_support.h"
#include "base/text.h"
#include "test_support.h"

using namespace kalvo_lib::launcher;

namespace {

// SID bytes as stored: revision, count, big-endian 48-bit authority, sub-authorities.
std::vector<unsigned char> sid_bytes(unsigned char revision, std::uint64_t authority,
                                     const std::vector<std::uint32_t>& subs,
                                     std::optional<unsigned char> count = std::nullopt) {
  std::vector<unsigned char> b = {revision,
                                  count.value_or(static_cast<unsigned char>(subs.size()))};
  // Shifts from 40 down to 0 write six bytes, highest first: authority 5 becomes 00 00 00 00 00
  // 05.
  for (int shift = 40; shift >= 0; shift -= 8)
    b.push_back(static_cast<unsigned char>(authority >> shift));
  for (std::uint32_t s : subs) {
    unsigned char raw[4];
    // Sub-authorities are copied in the machine's own order, unlike the authority: on
    // little-endian Windows 32 becomes 20 00 00 00.
    std::memcpy(raw, &s, 4);
    b.insert(b.end(), raw, raw + 4);
  }
  return b;
}

// The system allocates the SID, so it goes to an owner at once and its bytes are copied out before
// that owner releases it. Text the system cannot parse gives an empty vector.
std::vector<unsigned char> sid_of(const char* text) {
  PSID sid = nullptr;
  std::wstring wide(text, text + std::strlen(text));
  if (!::ConvertStringSidToSidW(wide.c_str(), &sid)) return {};
  kbase::UniqueLocal<void> owned(sid);
  const auto* p = static_cast<const unsigned char*>(sid);
  return std::vector<unsigned char>(p, p + ::GetLengthSid(sid));
}

// An access list built in memory: the system's own calls for well-formed entries, raw
// bytes for the kinds those calls do not make (callback entries, unreadable SIDs).
class TestAcl {
 public:
  // The buffer has its full size from the start and is not resized later, so pointers from acl()
  // stay valid while entries are added.
  TestAcl() : buf_(8192) {
    EXPECT_TRUE(::InitializeAcl(acl(), static_cast<DWORD>(buf_.size()), ACL_REVISION_DS));
  }
  ACL* acl() { return reinterpret_cast<ACL*>(buf_.data()); }

  // Entries go to the end of the list, so the order of the chained calls is the order of the list,
  // which the tests on order and index depend on.
  TestAcl& allow(const char* sid, DWORD mask, BYTE flags = 0) {
    auto s = sid_of(sid);
    EXPECT_TRUE(::AddAccessAllowedAceEx(acl(), ACL_REVISION_DS, flags, mask, s.data()));
    return *this;
  }
  TestAcl& deny(const char* sid, DWORD mask) {
    auto s = sid_of(sid);
    EXPECT_TRUE(::AddAccessDeniedAceEx(acl(), ACL_REVISION_DS, 0, mask, s.data()));
    return *this;
  }
  TestAcl& raw(BYTE type, DWORD mask, const std::vector<unsigned char>& sid,
               std::size_t trailing = 0) {
    // The bytes in use mark where the next entry starts, since the list is packed from the front
    // of a larger buffer.
    ACL_SIZE_INFORMATION info{};
    ::GetAclInformation(acl(), &info, sizeof info, AclSizeInformation);
    // Eight bytes come before the SID: type, flags and a two-byte size, then the four-byte mask.
    // The SID of S-1-5-21-9-9-9-500 takes 28 bytes, so with 8 trailing ones the entry is 44 long.
    const std::size_t size = 8 + sid.size() + trailing;
    unsigned char* at = buf_.data() + info.AclBytesInUse;
    at[0] = type;
    at[1] = 0;
    const auto ace_size = static_cast<WORD>(size);
    std::memcpy(at + 2, &ace_size, 2);
    std::memcpy(at + 4, &mask, 4);
    std::memcpy(at + 8, sid.data(), sid.size());
    std::memset(at + 8 + sid.size(), 0, trailing);
    // Without the higher count the bytes would lie in the buffer but not belong to the list.
    acl()->AceCount++;
    return *this;
  }

 private:
  std::vector<unsigned char> buf_;
};

// One user and one extra account; the other SIDs that count as trusted in these tests are built
// into the code under test.
const TrustContext TRUST{"S-1-5-21-1-2-3-1001", {"S-1-5-21-1-2-3-1002"}};

}  // namespace

TEST(SidToString, WritesEveryPartInDecimalAndRefusesMalformedSids) {
  struct Case {
    std::vector<unsigned char> sid;
    std::optional<std::string> text;
  };
  // Fifteen sub-authorities is the most a SID may have, here all at their largest value to give
  // the longest text. The table also holds the case of sixteen, which must be refused.
  std::vector<std::uint32_t> fifteen(15, 4294967295u);
  std::string fifteen_text = "S-1-5";
  for (int i = 0; i < 15; ++i) fifteen_text += "-4294967295";
  const std::vector<Case> cases = {
      {sid_bytes(1, 5, {32, 544}), "S-1-5-32-544"},
      {sid_bytes(1, 1, {0}), "S-1-1-0"},
      {sid_bytes(1, 1ull << 32, {7}), "S-1-4294967296-7"},
      {sid_bytes(1, (1ull << 48) - 1, {}), "S-1-281474976710655"},
      {sid_bytes(1, 5, fifteen), fifteen_text},
      {sid_bytes(2, 5, {18}), std::nullopt},
      {sid_bytes(1, 5, std::vector<std::uint32_t>(16, 1)), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sid_to_string(c.sid.data()), c.text) << (c.text ? *c.text : "(none)");
  }
  // A null SID gives no text. The check after it passes a length of 12, while a SID with two
  // sub-authorities needs 8 + 2 × 4 = 16 bytes.
  EXPECT_EQ(sid_to_string(nullptr), std::nullopt);
  // A SID that claims more sub-authorities than the bytes around it hold is not read.
  EXPECT_EQ(sid_to_string(sid_bytes(1, 5, {32, 544}).data(), 12), std::nullopt);
}

TEST(IsTrustedSid, TrustsOnlyExactTextsOfTheKnownAccounts) {
  // Besides the two accounts of TRUST these are the creator owner, the system, the two built-in
  // service accounts, the administrators group and a service SID under S-1-5-80.
  for (const char* sid :
       {"S-1-5-21-1-2-3-1001", "S-1-5-21-1-2-3-1002", "S-1-3-0", "S-1-5-18", "S-1-5-19", "S-1-5-20",
        "S-1-5-32-544", "S-1-5-80-956008885-3418522649-1831038044"}) {
    EXPECT_TRUE(is_trusted_sid(sid, TRUST)) << sid;
  }
  // Several differ from a trusted text by very little: S-1-5-80 has nothing after it, S-1-5-800-1
  // merely shares its digits, the lower-case s is another text, and the SID ending in 100 is a
  // cut-off 1001.
  for (const char* sid : {"S-1-5-32-545", "S-1-1-0", "S-1-5-80", "S-1-5-800-1", "s-1-5-18",
                          "S-1-5-21-1-2-3-100", "S-1-5-7", ""}) {
    EXPECT_FALSE(is_trusted_sid(sid, TRUST)) << sid;
  }
}

TEST(WriteGrantsOfAcl, KeepsAllowedWriteEntriesInOrderWithTheirWholeMask) {
  // Eight entries give four grants. The inherit-only entry is kept and the callback one too, while
  // the object entry is left out despite its write right. 0x1200a9 shares no bit with 0x500d0156,
  // the mask of write rights checked in the null-list test.
  TestAcl acl;
  acl.allow("S-1-1-0", 0x1200a9)       // read and execute: no write bit
      .deny("S-1-5-32-545", 0x1f01ff)  // does not cancel the next entry
      .allow("S-1-5-32-545", 0x1301bf)
      .allow("S-1-5-18", GENERIC_ALL, INHERIT_ONLY_ACE | OBJECT_INHERIT_ACE)
      .raw(ACCESS_ALLOWED_CALLBACK_ACE_TYPE, FILE_APPEND_DATA, sid_of("S-1-5-21-9-9-9-500"), 8)
      .raw(ACCESS_ALLOWED_OBJECT_ACE_TYPE, GENERIC_WRITE, sid_of("S-1-5-21-9-9-9-501"))
      .raw(ACCESS_DENIED_ACE_TYPE, 0x2, sid_bytes(2, 5, {1}))  // unreadable SID, but not counted
      .allow("S-1-5-32-545", WRITE_DAC);
  auto grants = write_grants_of_acl(acl.acl());
  ASSERT_TRUE(grants.ok()) << grants.message();
  // The mask is kept whole, not cut down to its write bits, and the two entries for S-1-5-32-545
  // stay separate grants.
  const std::vector<WriteGrant> expected = {
      {"S-1-5-32-545", 0x1301bf},
      {"S-1-5-18", GENERIC_ALL},
      {"S-1-5-21-9-9-9-500", FILE_APPEND_DATA},
      {"S-1-5-32-545", WRITE_DAC},
  };
  EXPECT_EQ(*grants, expected);
}

TEST(WriteGrantsOfAcl, NullListIsOneGrantOfEveryWriteRight) {
  auto grants = write_grants_of_acl(nullptr);
  ASSERT_TRUE(grants.ok());
  // Windows treats a missing list as full access for everyone, so it must not come out as an empty
  // result. It becomes a marker text in place of a SID.
  EXPECT_EQ(*grants, (std::vector<WriteGrant>{{"(DACL nulle)", 0x500d0156}}));
  EXPECT_EQ(untrusted_grant_problems(*grants, TRUST),
            std::vector<std::string>{"(DACL nulle):0x500d0156"});
  // A profile folder without an access list lends its marker to the extra SIDs: it still counts.
  const TrustContext from_open_profile{"S-1-5-21-1-2-3-1001",
                                       {"(DACL nulle)", "S-1-5-21-1-2-3-1001"}};
  // Plain membership in extra_sids would make the marker trusted here, so it has to be refused
  // before that comparison.
  EXPECT_EQ(untrusted_grant_problems(*grants, from_open_profile).size(), 1u);
}

TEST(WriteGrantsOfAcl, UnreadableSidOfAWriteEntryFailsWithItsIndex) {
  for (const auto& bad :
       {sid_bytes(2, 5, {18}), sid_bytes(1, 5, std::vector<std::uint32_t>(16, 7))}) {
    TestAcl acl;
    // Indexes start at 0: the readable entry is ACE 0 and the bad one ACE 1, as the message says.
    // One unreadable write entry fails the whole read, and the grant found before it is not
    // returned.
    acl.allow("S-1-5-18", 0x1f01ff).raw(ACCESS_ALLOWED_ACE_TYPE, FILE_WRITE_DATA, bad);
    auto grants = write_grants_of_acl(acl.acl());
    ASSERT_FALSE(grants.ok());
    EXPECT_EQ(grants.message(), "SID illisible dans l'ACE 1");
  }
  EXPECT_EQ(owner_sid_text(sid_bytes(2, 5, {18}).data()).message(), "propriétaire illisible");
  EXPECT_EQ(owner_sid_text(sid_of("S-1-5-32-544").data()).value(), "S-1-5-32-544");
}

TEST(UntrustedGrantProblems, NamesEachUntrustedGrantWithItsMaskInHex) {
  // Seven grants leave three problems, in list order and with the repeated SID named twice. The
  // last has a mask of 0 and is still reported, because this step judges the account and not the
  // rights.
  const std::vector<WriteGrant> grants = {
      {"S-1-5-32-545", 0x1301ff},
      {"S-1-5-18", 0x1f01ff},
      {"S-1-5-21-1-2-3-1001", 0x1f01ff},
      {"S-1-5-21-1-2-3-1002", 0x2},
      {"S-1-5-80-1-2", 0x10000000},
      {"S-1-5-32-545", 0x2},
      {"S-1-1-0", 0},
  };
  EXPECT_EQ(untrusted_grant_problems(grants, TRUST),
            (std::vector<std::string>{"S-1-5-32-545:0x1301ff", "S-1-5-32-545:0x2", "S-1-1-0:0x0"}));
}

// Under Wine the descriptors of real files are made from their Unix mode and owner.
class AuditOnRealPaths : public ::testing::Test {
 protected:
  // The trust context holds the account running the tests and no extra SIDs, so that account's own
  // files pass. A failed assertion here keeps the test body from running.
  void SetUp() override {
    context_.user_sid = launcher_test::current_user_sid();
    ASSERT_FALSE(context_.user_sid.empty());
    file_ = dir_.path() / L"server.js";
    kalvo_test::write_file(file_, "// test\n");
  }
  kalvo_test::ScratchDir dir_{L"audit"};
  TrustContext context_;
  std::filesystem::path file_;
};

TEST_F(AuditOnRealPaths, OwnFolderAndFileAreTrusted) {
  EXPECT_EQ(read_owner_sid(dir_.path()).value(), context_.user_sid);
  for (const auto& p : {dir_.path(), file_}) {
    auto problems = audit_path_rights(context_, p);
    ASSERT_TRUE(problems.ok()) << problems.message();
    EXPECT_TRUE(problems->empty());
    EXPECT_TRUE(is_path_trusted(context_, p));
  }
  // The bound form takes the path as UTF-8 text, so the wide path is converted first.
  EXPECT_TRUE(bind_is_path_trusted(context_)(kbase::utf8_lossy(file_.native())));
}

TEST_F(AuditOnRealPaths, WritableByEveryoneOrOwnedByAnotherAccountGivesProblems) {
  const std::string unix_file = launcher_test::unix_path(file_);
  ASSERT_TRUE(launcher_test::run_unix_shell("chmod o+w '" + unix_file + "'", dir_.path()));
  auto grants = read_write_grants(file_);
  ASSERT_TRUE(grants.ok());
  // System and owner come first and are trusted, so everyone, at index 2, is the sole problem at
  // this stage.
  ASSERT_EQ(grants->size(), 3u);
  EXPECT_EQ((*grants)[2].sid, "S-1-1-0");
  char everyone[40];
  // The mask is taken from the grant itself because Wine derives it from the Unix mode. The # flag
  // adds the 0x prefix that the problem text has.
  std::snprintf(everyone, sizeof everyone, "S-1-1-0:%#x", static_cast<unsigned>((*grants)[2].mask));
  EXPECT_EQ(audit_path_rights(context_, file_).value(), std::vector<std::string>{everyone});
  EXPECT_FALSE(is_path_trusted(context_, file_));

  // Wine reports Unix owner 1234 as S-1-5-7. The owner's entry, trusted until now, turns into a
  // problem, and the ownership adds another.
  ASSERT_TRUE(launcher_test::run_unix_shell("chown 1234 '" + unix_file + "'", dir_.path()));
  // Wine lists system, owner, everyone: the grant problems come in that order, the
  // owner's problem after them.
  EXPECT_EQ(audit_path_rights(context_, file_).value(),
            (std::vector<std::string>{"S-1-5-7:0x1f01ff", everyone, "propriétaire S-1-5-7"}));

  ASSERT_TRUE(launcher_test::run_unix_shell("chmod o-w '" + unix_file + "'", dir_.path()));
  // The same file becomes trusted once the launch trusts that account.
  TrustContext with_owner = context_;
  // One extra SID settles both the owner's grant and the ownership. The entry for everyone no
  // longer grants writing after the chmod, so nothing else remains.
  with_owner.extra_sids.push_back("S-1-5-7");
  EXPECT_TRUE(is_path_trusted(with_owner, file_));
}

TEST_F(AuditOnRealPaths, MissingPathFailsWithTheAccessListError) {
  const auto missing = dir_.path() / L"absent.exe";
  // The audit's message is that of the access list read, not the owner read, so the list is read
  // first and its failure ends the audit. Code 2 is Windows' "file not found".
  EXPECT_EQ(audit_path_rights(context_, missing).message(), "GetNamedSecurityInfoW : code 2");
  EXPECT_EQ(read_owner_sid(missing).message(), "GetNamedSecurityInfoW (propriétaire) : code 2");
  // The yes-or-no forms have no room for an error, so rights that cannot be read count as not
  // trusted.
  EXPECT_FALSE(is_path_trusted(context_, missing));
  EXPECT_FALSE(bind_is_path_trusted(context_)(kbase::utf8_lossy(missing.native())));
}

// The launch trusts whoever may already write the account's profile folder, in the order
// of its access list, then its owner; a profile whose rights cannot be read adds nobody.
TEST_F(AuditOnRealPaths, TheLaunchAlsoTrustsTheProfileFoldersWritersThenItsOwner) {
  const std::filesystem::path profile = dir_.path() / L"profile";
  std::filesystem::create_directories(profile);
  // Single quotes keep the shell from splitting a path that contains spaces.
  std::string unix_profile = "'";
  unix_profile += launcher_test::unix_path(profile) + "'";
  ASSERT_TRUE(launcher_test::run_unix_shell(
      "chmod o+w " + unix_profile + " && chown 1234 " + unix_profile, dir_.path()));
  // The user SID is passed through as given and need not be the account running the tests.
  const TrustContext trust = detail::launch_trust_context("S-1-5-21-1-2-3-1001", profile);
  EXPECT_EQ(trust.user_sid, "S-1-5-21-1-2-3-1001");
  // Wine lists system, the owner, everyone; the owner comes again at the end.
  EXPECT_EQ(trust.extra_sids,
            (std::vector<std::string>{"S-1-5-18", "S-1-5-7", "S-1-1-0", "S-1-5-7"}));
  // An unreadable profile is not an error for the launch: the context comes back with the user
  // alone.
  EXPECT_EQ(detail::launch_trust_context("S-1-5-21-1-2-3-1001", dir_.path() / L"absent").extra_sids,
            std::vector<std::string>{});
}

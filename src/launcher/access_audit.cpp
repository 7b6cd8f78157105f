/*
 * Turns the access list and owner of a path into a list of accounts outside the launch's trust
 * context. audit_path_rights has both read, write_grants_of_acl keeps the entries with write-like
 * rights, sid_to_string gives each account its text, and is_trusted_sid judges that text. The text
 * is the only key for comparison, so a change to its form would break the matching. A failed read
 * becomes an error, and is_path_trusted turns an error into a refusal.
 */
#include "launcher/access_audit.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/text.h"

namespace kalvo_lib::launcher {
namespace {

constexpr std::array<std::string_view, 5> TRUSTED_WELL_KNOWN_SIDS = {
    "S-1-3-0",       // creator owner
    "S-1-5-18",      // local system
    "S-1-5-19",      // local service
    "S-1-5-20",      // network service
    "S-1-5-32-544",  // administrators
};
// The final dash is part of the match: `S-1-5-80-1` fits, `S-1-5-800` does not.
constexpr std::string_view SERVICE_SID_PREFIX = "S-1-5-80-";

constexpr std::size_t SID_HEADER_BYTES = 8;  // revision, count, 6-byte authority
constexpr std::size_t ACE_SID_OFFSET = 8;    // 4-byte header, then the 32-bit mask

std::uint32_t load_u32(const unsigned char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);  // entries are not guaranteed to be aligned
  return v;
}

}  // namespace

std::optional<std::string> sid_to_string(const void* sid,
                                         std::optional<std::size_t> available_bytes) {
  if (sid == nullptr) return std::nullopt;
  if (available_bytes && *available_bytes < SID_HEADER_BYTES) return std::nullopt;
  const auto* bytes = static_cast<const unsigned char*>(sid);
  const unsigned revision = bytes[0];
  const unsigned count = bytes[1];
  if (revision != 1 || count >= 16) return std::nullopt;
  // Each sub-authority takes 4 bytes, so a count of 2 needs 8 + 8 = 16. This has to be known
  // before the loop below reads them.
  if (available_bytes && *available_bytes < SID_HEADER_BYTES + 4 * count) return std::nullopt;

  // Big-endian 48-bit authority; the system's own text form would switch to hex from 2^32.
  std::uint64_t authority = 0;
  for (int i = 2; i < 8; ++i) authority = (authority << 8) | bytes[i];

  std::string text = "S-" + std::to_string(revision) + "-" + std::to_string(authority);
  for (unsigned i = 0; i < count; ++i) {
    text += '-';
    // Unlike the authority, sub-authorities are stored in native little-endian order: bytes 20 02
    // 00 00 read as 544.
    text += std::to_string(load_u32(bytes + SID_HEADER_BYTES + 4 * i));
  }
  return text;
}

bool is_trusted_sid(std::string_view sid, const TrustContext& context) {
  // The marker stands for "no access list": everybody. A profile folder without one would
  // put it among the extra SIDs, and must not make every such path trusted.
  if (sid == NULL_DACL_MARKER) return false;
  if (sid == context.user_sid) return true;
  for (std::string_view known : TRUSTED_WELL_KNOWN_SIDS) {
    if (sid == known) return true;
  }
  if (sid.starts_with(SERVICE_SID_PREFIX)) return true;
  for (const std::string& extra : context.extra_sids) {
    if (sid == extra) return true;
  }
  return false;
}

kbase::Result<std::vector<WriteGrant>> write_grants_of_acl(const ACL* dacl) {
  if (dacl == nullptr) {
    return std::vector<WriteGrant>{WriteGrant{std::string(NULL_DACL_MARKER), WRITE_LIKE_RIGHTS}};
  }
  ACL_SIZE_INFORMATION size{};
  static_assert(sizeof size == 12);
  if (!::GetAclInformation(const_cast<ACL*>(dacl), &size, sizeof size, AclSizeInformation)) {
    return kbase::Error{"GetAclInformation a échoué"};
  }
  std::vector<WriteGrant> grants;
  for (DWORD i = 0; i < size.AceCount; ++i) {
    void* entry = nullptr;
    // One unreadable entry fails the whole list, so a caller never gets a partial one that looks
    // complete.
    if (!::GetAce(const_cast<ACL*>(dacl), i, &entry) || entry == nullptr) {
      return kbase::Error{"GetAce(" + std::to_string(i) + ") a échoué"};
    }
    const auto* bytes = static_cast<const unsigned char*>(entry);
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    // Deny entries neither cancel nor reduce an allowing one, and the flags are not
    // read: an inherit-only grant still lets its holder plant files in children.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE &&
        header->AceType != ACCESS_ALLOWED_CALLBACK_ACE_TYPE) {
      continue;
    }
    const std::size_t ace_size = header->AceSize;
    // Keeps the subtraction below from wrapping around to a huge size. An entry of 24 bytes leaves
    // 16 for the SID, enough for two sub-authorities.
    if (ace_size < ACE_SID_OFFSET)
      return kbase::Error{"SID illisible dans l'ACE " + std::to_string(i)};
    const std::uint32_t mask = load_u32(bytes + 4);
    // Tested before the SID is read, so a malformed SID is an error only in an entry that grants
    // write-like rights.
    if ((mask & WRITE_LIKE_RIGHTS) == 0) continue;
    auto sid = sid_to_string(bytes + ACE_SID_OFFSET, ace_size - ACE_SID_OFFSET);
    if (!sid) return kbase::Error{"SID illisible dans l'ACE " + std::to_string(i)};
    grants.push_back(WriteGrant{std::move(*sid), mask});
  }
  return grants;
}

kbase::Result<std::string> owner_sid_text(const void* owner_sid) {
  // No byte limit is given here: the length comes from the SID's own count, so the caller must
  // pass a complete SID.
  auto text = sid_to_string(owner_sid);
  if (!text) return kbase::Error{"propriétaire illisible"};
  return std::move(*text);
}

std::vector<std::string> untrusted_grant_problems(const std::vector<WriteGrant>& grants,
                                                  const TrustContext& context) {
  std::vector<std::string> problems;
  for (const WriteGrant& grant : grants) {
    if (is_trusted_sid(grant.sid, context)) continue;
    // Room for `0x`, eight hex digits and the terminator, 11 characters at most.
    char mask[16];
    std::snprintf(mask, sizeof mask, "0x%x",
                  static_cast<unsigned>(grant.mask));  // "0x0" for zero, unlike %#x
    problems.push_back(grant.sid + ":" + mask);
  }
  return problems;
}

kbase::Result<std::vector<std::string>> audit_path_rights(const TrustContext& context,
                                                          const std::filesystem::path& path) {
  auto grants = read_write_grants(path);
  if (!grants) return grants.error();
  std::vector<std::string> problems = untrusted_grant_problems(*grants, context);
  // If this second read fails, its error replaces the grant problems already gathered.
  auto owner = read_owner_sid(path);
  if (!owner) return owner.error();
  // The owner counts even without a grant of its own, because Windows normally lets an owner
  // rewrite the access list.
  if (!is_trusted_sid(*owner, context)) problems.push_back("propriétaire " + *owner);
  return problems;
}

bool is_path_trusted(const TrustContext& context, const std::filesystem::path& path) {
  auto problems = audit_path_rights(context, path);
  return problems.ok() && problems->empty();
}

bool is_path_trusted_shim(const TrustContext& context, const std::string& path) {
  auto wide = kbase::utf16_strict(path);
  return wide.has_value() && is_path_trusted(context, std::filesystem::path(std::move(*wide)));
}

std::function<bool(const std::string&)> bind_is_path_trusted(TrustContext context) {
  // Copies of the returned function share this one constant context, which lives as long as the
  // last of them and does not depend on the caller's object.
  auto shared = std::make_shared<const TrustContext>(std::move(context));
  return [shared](const std::string& path) { return is_path_trusted_shim(*shared, path); };
}

}  // namespace kalvo_lib::launcher

#pragma once
// Which write grants and which owner of a path fall outside the accounts trusted for a
// launch. Accounts are compared as SID texts written by sid_to_string only.

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace kalvo_lib::launcher {

// Rights that let an account modify a file or folder (write data, append, write EA,
// delete child, write attributes, delete, write DAC, write owner, generic all/write).
inline constexpr std::uint32_t WRITE_LIKE_RIGHTS = 0x500d0156;

// The grant reported for a descriptor without an access list (everybody may do anything).
inline constexpr std::string_view NULL_DACL_MARKER = "(DACL nulle)";

struct TrustContext {
  std::string user_sid;                 // the account of the process token
  std::vector<std::string> extra_sids;  // trusted for this launch only; may be empty
};

// One access-allowed entry that carries a write-like right.
struct WriteGrant {
  std::string sid;     // SID text, or NULL_DACL_MARKER
  std::uint32_t mask;  // the entry's whole mask, not only its write-like bits

  friend bool operator==(const WriteGrant&, const WriteGrant&) = default;
};

// "S-<revision>-<authority>-<sub>..." with the authority always in decimal (also from
// 2^32 up). Absent for a null pointer, a revision other than 1, or 16 sub-authorities
// and more. available_bytes, when given, bounds what may be read of the SID.
[[nodiscard]] std::optional<std::string> sid_to_string(
    const void* sid, std::optional<std::size_t> available_bytes = std::nullopt);

// Exact, case-sensitive comparison with the account, the fixed well-known SIDs, the
// service-account prefix "S-1-5-80-" and the launch's extra SIDs. The null-DACL marker
// is never trusted, even when listed.
[[nodiscard]] bool is_trusted_sid(std::string_view sid, const TrustContext& context);

// The write grants of an access list in list order; a null list gives the single
// "(DACL nulle)" grant. Only allowed and allowed-callback entries count; deny entries
// and entry flags (inherit-only included) are not looked at.
[[nodiscard]] kbase::Result<std::vector<WriteGrant>> write_grants_of_acl(const ACL* dacl);

// The owner's SID text, or "propriétaire illisible".
[[nodiscard]] kbase::Result<std::string> owner_sid_text(const void* owner_sid);

// "<sid>:0x<mask>" for each grant whose SID is not trusted, in list order.
[[nodiscard]] std::vector<std::string> untrusted_grant_problems(
    const std::vector<WriteGrant>& grants, const TrustContext& context);

// Each reads the path's security information afresh; nothing is cached or logged.
[[nodiscard]] kbase::Result<std::string> read_owner_sid(const std::filesystem::path& path);
[[nodiscard]] kbase::Result<std::vector<WriteGrant>> read_write_grants(
    const std::filesystem::path& path);

// Grant problems in access-list order, then "propriétaire <sid>" when the owner is not
// trusted. The access list is read first, so an unreadable path fails with its error.
[[nodiscard]] kbase::Result<std::vector<std::string>> audit_path_rights(
    const TrustContext& context, const std::filesystem::path& path);

// True exactly when the audit succeeds with no problem.
[[nodiscard]] bool is_path_trusted(const TrustContext& context, const std::filesystem::path& path);

// is_path_trusted on a UTF-8 path text of the environment builder; a text that is not
// valid UTF-8 is not trusted.
[[nodiscard]] bool is_path_trusted_shim(const TrustContext& context, const std::string& path);

// is_path_trusted_shim bound to a launch's context: the callable the environment builder gets.
[[nodiscard]] std::function<bool(const std::string&)> bind_is_path_trusted(TrustContext context);

}  // namespace kalvo_lib::launcher

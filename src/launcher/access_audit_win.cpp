// The two reads of a path's security information; the rules on what they return are in
// access_audit.cpp.
#include <windows.h>
#include <aclapi.h>

#include "launcher/access_audit.h"
#include "base/win_handle.h"

namespace kalvo_lib::launcher {

kbase::Result<std::string> read_owner_sid(const std::filesystem::path& path) {
  PSID owner = nullptr;
  kbase::UniqueLocal<void> descriptor;
  const DWORD rc = ::GetNamedSecurityInfoW(
      path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
      reinterpret_cast<PSECURITY_DESCRIPTOR*>(descriptor.put()));
  if (rc != ERROR_SUCCESS)
    return kbase::Error{"GetNamedSecurityInfoW (propriétaire) : code " + std::to_string(rc)};
  return owner_sid_text(owner);  // owner points into the descriptor, freed after this
}

kbase::Result<std::vector<WriteGrant>> read_write_grants(const std::filesystem::path& path) {
  PACL dacl = nullptr;
  kbase::UniqueLocal<void> descriptor;
  const DWORD rc = ::GetNamedSecurityInfoW(
      path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
      reinterpret_cast<PSECURITY_DESCRIPTOR*>(descriptor.put()));
  if (rc != ERROR_SUCCESS)
    return kbase::Error{"GetNamedSecurityInfoW : code " + std::to_string(rc)};
  return write_grants_of_acl(dacl);
}

}  // namespace kalvo_lib::launcher

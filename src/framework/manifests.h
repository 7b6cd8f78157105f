#pragma once
// The framework's standard permission manifests (one per core area, the core umbrella
// and the three plugins) and the resolution of permission references against them.

#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "framework/acl.h"

namespace kfw {

// The 13 manifests by name: "core", "core:app" .. "core:window", "dialog", "fs", "shell".
[[nodiscard]] std::map<std::string, PermissionManifest> standard_manifests();

// What a list of permission references ("core:default", "core:window:allow-close",
// "dialog:allow-open") comes to: the command keys allowed and denied, and the scope
// entries met on the way. Permissions limited to other platforms than Windows are skipped.
struct ResolvedPermissions {
  std::set<std::string> allowed;
  std::set<std::string> denied;
  std::vector<ScopeEntry> scope_allow;
  std::vector<ScopeEntry> scope_deny;
};
// The error names the first reference that no manifest holds.
[[nodiscard]] kbase::Result<ResolvedPermissions> resolve_permissions(
    const std::map<std::string, PermissionManifest>& manifests,
    std::span<const std::string_view> references);

}  // namespace kfw

// The permission table, resolved from the framework's manifests at start-up.

#include "config/permission_table.h"

#include <stdexcept>

#include "config/generated_context.h"
#include "framework/manifests.h"

namespace kalvo_lib::config {

// Resolves the main window's permissions into command keys and files one grant under each, allowed
// and denied keys in separate maps. Authority::resolve consults the denials first, so a key found
// in both is refused.
kfw::PermissionTable permission_table(
    const std::map<std::string, kfw::PermissionManifest>& manifests) {
  auto resolved = kfw::resolve_permissions(manifests, MAIN_WINDOW_PERMISSIONS);
  if (!resolved.ok()) throw std::runtime_error(resolved.message());
  // No grant of this program carries a scope; one that did would be wider than it reads.
  if (!resolved->scope_allow.empty() || !resolved->scope_deny.empty())
    throw std::runtime_error("the main window's permissions carry scopes");

  auto main = kfw::LabelPattern::compile(MAIN_WINDOW_LABEL);
  if (!main) throw std::runtime_error("the main window's label pattern does not compile");
  // No web view pattern is set, so grant_applies decides by the window label alone. With the local
  // kind, origin_matches never looks at the URL pattern.
  auto grant_for_main = [&main] {
    kfw::CommandGrant grant;
    grant.window_patterns.push_back(*main);
    grant.origin.kind = kfw::CallOrigin::Kind::local;
    return std::vector<kfw::CommandGrant>{grant};
  };
  kfw::PermissionTable table;
  for (const std::string& key : resolved->allowed)
    table.grants_by_command.emplace(key, grant_for_main());
  for (const std::string& key : resolved->denied)
    table.denials_by_command.emplace(key, grant_for_main());
  table.app_command_gate = false;
  return table;
}

kfw::Authority permission_authority() {
  auto manifests = kfw::standard_manifests();
  // The table must be built before the next line moves the manifests away.
  kfw::PermissionTable table = permission_table(manifests);
  return kfw::Authority(std::move(manifests), std::move(table));
}

}  // namespace kalvo_lib::config

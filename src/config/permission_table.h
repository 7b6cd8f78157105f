#pragma once
// The permission table: which framework commands the program's pages may call. Pages of
// the application's own origin in the window "main" hold the core's default set, close,
// maximize and minimize of their window, the file-open dialog and opening a link; nobody
// else holds anything.

#include <array>
#include <map>
#include <string>
#include <string_view>

#include "framework/acl.h"

namespace kalvo_lib::config {

// The permissions of the window "main", as the framework's manifests name them.
inline constexpr std::array<std::string_view, 6> MAIN_WINDOW_PERMISSIONS = {
    "core:default",
    "core:window:allow-close",
    "core:window:allow-maximize",
    "core:window:allow-minimize",
    "dialog:allow-open",
    "shell:allow-open"};

// One grant per command key, for the window "main" and the own origin, without scopes.
// Throws when the manifests lack a permission or the grant would carry scopes.
[[nodiscard]] kfw::PermissionTable permission_table(
    const std::map<std::string, kfw::PermissionManifest>& manifests);

// The framework's standard manifests and the table, as the framework's authority.
[[nodiscard]] kfw::Authority permission_authority();

}  // namespace kalvo_lib::config

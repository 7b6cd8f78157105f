// The permission table: exactly 97 framework commands, each granted once to pages of the
// own origin in the window "main", nothing denied, no scopes; and the framework's 13
// standard manifests beside it.

#include <gtest/gtest.h>

#include "config/permission_table.h"
#include "framework/manifests.h"
#include "granted_commands.h"

namespace {

TEST(PermissionTable, GrantsExactlyThe97CommandsOnceToOwnPagesOfTheMainWindow) {
  const auto manifests = kfw::standard_manifests();
  const kfw::PermissionTable table = kalvo_lib::config::permission_table(manifests);
  const std::set<std::string> expected = kalvo_test::granted_keys();
  ASSERT_EQ(expected.size(), 97u);
  std::set<std::string> keys;
  for (const auto& [key, grants] : table.grants_by_command) {
    keys.insert(key);
    ASSERT_EQ(grants.size(), 1u) << key;
    const kfw::CommandGrant& g = grants.front();
    EXPECT_FALSE(g.scope_ref) << key;
    ASSERT_EQ(g.window_patterns.size(), 1u) << key;
    EXPECT_EQ(g.window_patterns.front().text(), "main") << key;
    EXPECT_TRUE(g.webview_patterns.empty()) << key;
    EXPECT_EQ(g.origin.kind, kfw::CallOrigin::Kind::local) << key;
    EXPECT_TRUE(g.origin.url_pattern.empty()) << key;
  }
  EXPECT_EQ(keys, expected);
  EXPECT_TRUE(table.denials_by_command.empty());
  EXPECT_TRUE(table.command_scopes.empty());
  EXPECT_TRUE(table.global_scopes.empty());
  EXPECT_FALSE(table.app_command_gate);
}

TEST(PermissionTable, RefusedExamplesAreInNoGrant) {
  const auto authority = kalvo_lib::config::permission_authority();
  const auto& grants = authority.table().grants_by_command;
  for (const char* key :
       {"plugin:window|set_title", "plugin:window|set_size", "plugin:window|set_position",
        "plugin:window|create", "plugin:webview|create_webview",
        "plugin:webview|create_webview_window", "plugin:dialog|message", "plugin:dialog|save",
        "plugin:shell|execute", "plugin:shell|spawn", "plugin:shell|kill",
        "plugin:shell|stdin_write", "plugin:fs|read_file", "plugin:fs|write_file",
        "get_app_version", "app_ready", "boot_progress", "plugin:window|Close",
        "plugin:window|close "})
    EXPECT_EQ(grants.count(key), 0u) << key;
  for (const auto& [key, g] : grants) EXPECT_FALSE(key.starts_with("plugin:fs|")) << key;
}

TEST(PermissionTable, ADenyInTheManifestsRefusesItsCommandAndLeavesTheOthersGranted) {
  auto manifests = kfw::standard_manifests();
  // The window area's default set also names the denial of a command that the main
  // window is granted on its own.
  manifests.at("core:window").default_set->permissions.push_back("deny-maximize");
  const kfw::PermissionTable table = kalvo_lib::config::permission_table(manifests);
  ASSERT_EQ(table.denials_by_command.size(), 1u);
  EXPECT_EQ(table.denials_by_command.begin()->first, "plugin:window|maximize");
  EXPECT_TRUE(table.grants_by_command.count("plugin:window|maximize"));

  const kfw::Authority authority(manifests, table);
  const kfw::CallOrigin own{};
  const std::pair<const char*, bool> cases[] = {
      {"plugin:window|maximize", false},
      {"plugin:window|minimize", true},
      {"plugin:window|close", true},
      {"plugin:window|internal_toggle_maximize", true},
  };
  for (const auto& [key, allowed] : cases)
    EXPECT_EQ(authority.resolve({key, "main", "main", &own}).has_value(), allowed) << key;
}

struct ManifestRow {
  const char* name;
  std::size_t commands, permissions, sets, default_entries;
};

TEST(StandardManifests, ThirteenInNameOrderWithTheFrameworksCounts) {
  const ManifestRow rows[] = {
      {"core", 0, 0, 0, 9},           {"core:app", 16, 32, 0, 8},
      {"core:event", 4, 8, 0, 4},     {"core:image", 5, 10, 0, 5},
      {"core:menu", 22, 44, 0, 22},   {"core:path", 8, 16, 0, 8},
      {"core:resources", 1, 2, 0, 1}, {"core:tray", 12, 24, 0, 12},
      {"core:webview", 18, 36, 0, 4}, {"core:window", 79, 158, 0, 28},
      {"dialog", 3, 10, 0, 3},        {"fs", 27, 138, 153, 3},
      {"shell", 5, 10, 0, 1},
  };
  const auto manifests = kfw::standard_manifests();
  ASSERT_EQ(manifests.size(), std::size(rows));
  auto it = manifests.begin();
  for (const ManifestRow& row : rows) {
    const auto& [name, m] = *it++;
    EXPECT_EQ(name, row.name);
    std::set<std::string> commands;
    std::size_t platform_limited = 0;
    for (const auto& [id, p] : m.permissions) {
      EXPECT_EQ(id, p.identifier);
      commands.insert(p.commands_allow.begin(), p.commands_allow.end());
      commands.insert(p.commands_deny.begin(), p.commands_deny.end());
      platform_limited += p.platforms ? 1 : 0;
      if (p.platforms) {
        EXPECT_EQ(p.platforms->size(), 1u) << id;
      }
    }
    EXPECT_EQ(commands.size(), row.commands) << name;
    EXPECT_EQ(m.permissions.size(), row.permissions) << name;
    EXPECT_EQ(m.sets.size(), row.sets) << name;
    ASSERT_TRUE(m.default_set) << name;
    EXPECT_EQ(m.default_set->identifier, "default");
    EXPECT_TRUE(m.default_set->description.empty());
    EXPECT_EQ(m.default_set->permissions.size(), row.default_entries) << name;
    EXPECT_FALSE(m.global_scope_schema) << name;
    EXPECT_EQ(platform_limited, std::string(name) == "fs" ? 2u : 0u) << name;
  }
  // Question and confirmation are message dialogs.
  const auto& dialog = manifests.at("dialog").permissions;
  for (const char* id : {"allow-ask", "allow-confirm", "allow-message"})
    EXPECT_EQ(dialog.at(id).commands_allow, std::vector<std::string>{"message"}) << id;
}

TEST(PermissionResolution, DefaultSetsNestAndUnknownReferencesAreErrors) {
  const auto manifests = kfw::standard_manifests();
  const std::string_view fs_default[] = {"fs:default"};
  auto fs = kfw::resolve_permissions(manifests, fs_default);
  ASSERT_TRUE(fs.ok()) << fs.message();
  EXPECT_TRUE(fs->allowed.count("plugin:fs|mkdir"));
  EXPECT_TRUE(fs->allowed.count("plugin:fs|read_file"));
  EXPECT_FALSE(fs->allowed.count("plugin:fs|write_file"));
  EXPECT_FALSE(fs->scope_allow.empty());
  // Only the Windows form of the web-view data denial applies here.
  ASSERT_EQ(fs->scope_deny.size(), 1u);
  EXPECT_NE(fs->scope_deny.front().json.find("EBWebView"), std::string::npos);

  const std::string_view deny[] = {"core:window:deny-close"};
  auto denied = kfw::resolve_permissions(manifests, deny);
  ASSERT_TRUE(denied.ok());
  EXPECT_EQ(denied->denied, std::set<std::string>{"plugin:window|close"});

  for (std::string_view bad : {"core:window:allow-fly", "nowhere:default", "default", "core:"}) {
    const std::string_view refs[] = {bad};
    auto r = kfw::resolve_permissions(manifests, refs);
    EXPECT_FALSE(r.ok()) << bad;
  }
}

}  // namespace

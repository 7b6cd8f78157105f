// The standard manifests, built from the vocabulary: one allow and one deny permission
// per command, the areas' default sets, the dialog plugin's five dialog kinds and the
// file-access plugin's folder scopes and named sets.

#include "framework/manifests.h"

#include <array>

#include "base/ascii.h"
#include "framework/vocabulary.h"

namespace kfw {
namespace {

using namespace std::string_view_literals;

// Permission identifiers use dashes while commands keep their underscores: "read_text_file" gives
// "allow-read-text-file", but the permission still lists read_text_file.
std::string dashed(std::string_view command) {
  std::string out(command);
  for (char& c : out)
    if (c == '_') c = '-';
  return out;
}

void add(PermissionManifest& m, Permission p) {
  // Copied first, because the permission that holds the identifier is moved into the map in the
  // same call.
  std::string id = p.identifier;
  m.permissions.emplace(std::move(id), std::move(p));
}

// `suffix` names the two permissions and `command` is what they act on. They differ only for the
// dialog kinds: "allow-ask" allows the command message.
void add_pair(PermissionManifest& m, std::string_view suffix, std::string_view command) {
  add(m, Permission{.identifier = "allow-" + dashed(suffix),
                    .commands_allow = {std::string(command)}});
  add(m,
      Permission{.identifier = "deny-" + dashed(suffix), .commands_deny = {std::string(command)}});
}

// The resolver finds this set through the manifest's default_set field and the reserved id
// "default", not through the map of named sets.
PermissionSet default_set(std::vector<std::string> permissions) {
  return PermissionSet{
      .identifier = "default", .description = {}, .permissions = std::move(permissions)};
}

// The default set refers to permissions by name, so each entry of area.defaults must also be in
// area.commands; otherwise resolving the default ends in an unknown permission error.
PermissionManifest per_command_manifest(const CommandArea& area) {
  PermissionManifest m;
  for (std::string_view c : area.commands) add_pair(m, c, c);
  std::vector<std::string> ids;
  for (std::string_view c : area.defaults) ids.push_back("allow-" + dashed(c));
  m.default_set = default_set(std::move(ids));
  return m;
}

// Holds no permissions of its own. Its default set lists "<manifest>:default" for each core area,
// and the colon sends the resolver on to that manifest, which must be in the same map.
PermissionManifest umbrella_manifest() {
  PermissionManifest m;
  std::vector<std::string> ids;
  for (const CommandArea& area : core_areas())
    ids.push_back(std::string(area.manifest) + ":default");
  m.default_set = default_set(std::move(ids));
  return m;
}

PermissionManifest dialog_manifest() {
  PermissionManifest m;
  // Question and confirmation are kinds of the one message dialog.
  for (std::string_view kind : {"ask"sv, "confirm"sv, "message"sv}) add_pair(m, kind, "message");
  add_pair(m, "open", "open");
  add_pair(m, "save", "save");
  // "allow-message" already covers the ask and confirm kinds, since all three allow the same
  // command.
  m.default_set = default_set({"allow-message", "allow-save", "allow-open"});
  return m;
}

ScopeEntry path_entry(std::string_view path) {
  return ScopeEntry{R"({"path":")" + std::string(path) + R"("})"};
}

// "$APPLOCALDATA" for "app-local-data".
std::string folder_variable(std::string_view folder) {
  std::string out = "$";
  for (char c : folder)
    if (c != '-') out += kbase::ascii::upper(c);
  return out;
}

// A name added here gets four scope permissions and seven sets from the two loops in fs_manifest;
// the 20 names make 80 permissions and 140 sets.
constexpr std::array FS_FOLDERS = {
    "app-cache"sv, "app-config"sv, "app-data"sv, "app-local-data"sv, "app-log"sv,
    "audio"sv,     "cache"sv,      "config"sv,   "data"sv,           "desktop"sv,
    "document"sv,  "download"sv,   "font"sv,     "home"sv,           "local-data"sv,
    "picture"sv,   "public"sv,     "resource"sv, "temp"sv,           "video"sv};
constexpr std::array APP_FOLDERS = {"app-cache"sv, "app-config"sv, "app-data"sv, "app-local-data"sv,
                                    "app-log"sv};

// Turns command names into permission ids without checking them: a name that the area's commands
// lack only shows up as an error when a set using it is resolved.
std::vector<std::string> allow_all(std::initializer_list<std::string_view> commands) {
  std::vector<std::string> out;
  for (std::string_view c : commands) out.push_back("allow-" + dashed(c));
  return out;
}

// `id` is copied for both the key and the identifier; moving it in one argument could empty it for
// the other, as their evaluation order is not fixed.
void add_set(PermissionManifest& m, std::string id, std::vector<std::string> permissions) {
  m.sets.emplace(
      id,
      PermissionSet{.identifier = id, .description = {}, .permissions = std::move(permissions)});
}

// Builds in layers: command permissions, then folder scopes, then sets that combine both by name.
// Names are looked up only on resolution, so a set may mention one that is added later.
PermissionManifest fs_manifest(const CommandArea& area) {
  PermissionManifest m;
  for (std::string_view c : area.commands) add_pair(m, c, c);

  // Scope permissions of each base folder: the folder alone, with its children, with
  // everything below it, and hidden entries below it refused.
  for (std::string_view folder : FS_FOLDERS) {
    const std::string f(folder), var = folder_variable(folder);
    add(m, Permission{.identifier = "scope-" + f + "-index", .scope_allow = {path_entry(var)}});
    add(m, Permission{.identifier = "scope-" + f,
                      .scope_allow = {path_entry(var), path_entry(var + "/*")}});
    add(m, Permission{.identifier = "scope-" + f + "-recursive",
                      .scope_allow = {path_entry(var), path_entry(var + "/**")}});
    add(m, Permission{.identifier = "scope-" + f + "-exclude-hidden",
                      .scope_deny = {path_entry(var + "/**/.*")}});
  }
  std::vector<ScopeEntry> app, app_recursive;
  // Each folder puts two entries into the recursive list, itself and the pattern for what lies
  // below it, so five folders give ten.
  for (std::string_view folder : APP_FOLDERS) {
    const std::string var = folder_variable(folder);
    app.push_back(path_entry(var));
    app_recursive.push_back(path_entry(var));
    app_recursive.push_back(path_entry(var + "/**"));
  }
  add(m, Permission{.identifier = "scope-app", .scope_allow = app});
  add(m, Permission{.identifier = "scope-app-recursive", .scope_allow = app_recursive});
  // The web view's own data folder, where each platform keeps it.
  add(m, Permission{.identifier = "deny-webview-data-linux",
                    .scope_deny = {path_entry("$APPLOCALDATA/**")},
                    .platforms = std::vector<std::string>{"linux"}});
  add(m, Permission{.identifier = "deny-webview-data-windows",
                    .scope_deny = {path_entry("$APPLOCALDATA/EBWebView/**")},
                    .platforms = std::vector<std::string>{"windows"}});

  add_set(m, "read-files",
          allow_all({"open", "read", "read_file", "read_text_file", "read_text_file_lines",
                     "read_text_file_lines_next", "seek", "close"}));
  add_set(m, "write-files",
          allow_all({"create", "open", "write", "write_file", "write_text_file", "truncate",
                     "ftruncate", "copy_file", "rename", "remove", "mkdir", "close"}));
  add_set(m, "read-dirs", allow_all({"read_dir", "exists", "stat", "lstat"}));
  add_set(m, "read-meta", allow_all({"exists", "stat", "lstat", "fstat", "size", "read_link"}));
  // Plain names here may be sets as well as permissions; the resolver expands them within this
  // manifest.
  add_set(m, "read-all", {"read-files", "read-dirs", "read-meta", "allow-watch", "allow-unwatch"});
  add_set(m, "write-all", {"write-files", "read-meta"});
  // Each set joins a command set with one scope: "allow-desktop-read" is read-all plus
  // scope-desktop, and "allow-desktop-meta" is read-meta plus scope-desktop-index.
  for (std::string_view folder : FS_FOLDERS) {
    const std::string f(folder);
    add_set(m, "allow-" + f + "-read", {"read-all", "scope-" + f});
    add_set(m, "allow-" + f + "-write", {"write-all", "scope-" + f});
    add_set(m, "allow-" + f + "-meta", {"read-meta", "scope-" + f + "-index"});
    add_set(m, "allow-" + f + "-read-recursive", {"read-all", "scope-" + f + "-recursive"});
    add_set(m, "allow-" + f + "-write-recursive", {"write-all", "scope-" + f + "-recursive"});
    add_set(m, "allow-" + f + "-meta-recursive", {"read-meta", "scope-" + f + "-recursive"});
    add_set(m, "allow-" + f + "-read-write-recursive",
            {"read-all", "write-all", "scope-" + f + "-recursive"});
  }
  add_set(m, "allow-app-read", {"read-all", "scope-app"});
  add_set(m, "allow-app-write", {"write-all", "scope-app"});
  add_set(m, "allow-app-read-recursive", {"read-all", "scope-app-recursive"});
  add_set(m, "allow-app-write-recursive", {"write-all", "scope-app-recursive"});
  add_set(m, "create-app-specific-dirs", {"allow-mkdir", "scope-app"});
  add_set(m, "read-app-specific-dirs-recursive", {"read-all", "scope-app-recursive"});
  add_set(m, "deny-default", {"deny-webview-data-linux", "deny-webview-data-windows"});
  // Both web view denials are listed whatever the platform; the resolver drops the one that does
  // not apply.
  m.default_set =
      default_set({"create-app-specific-dirs", "read-app-specific-dirs-recursive", "deny-default"});
  return m;
}

// Resolution of one reference into `out`; `depth` stops a set that names itself.
struct Resolver {
  // Held by reference, so the map must outlive the resolver.
  const std::map<std::string, PermissionManifest>& manifests;
  ResolvedPermissions out;

  // Looks for "default" first, then a named set, then a single permission, so a set hides a
  // permission of the same id. Sets recurse through resolve_list; only a permission adds to `out`.
  kbase::Status resolve(std::string_view manifest_name, std::string_view id, int depth) {
    // The deepest path from "fs:default" shows the count: the default is 0,
    // read-app-specific-dirs-recursive 1, read-all 2, read-files 3 and allow-open 4. Depth 16
    // still resolves, and 17 is an error instead of endless recursion.
    if (depth > 16) return kbase::Error{"permission sets nest too deep at " + std::string(id)};
    auto m = manifests.find(std::string(manifest_name));
    if (m == manifests.end()) return unknown(manifest_name, id);
    const PermissionManifest& manifest = m->second;
    const auto* area = area_of_manifest(manifest_name);
    if (id == "default") {
      if (!manifest.default_set) return unknown(manifest_name, id);
      return resolve_list(manifest_name, manifest.default_set->permissions, depth);
    }
    if (auto s = manifest.sets.find(std::string(id)); s != manifest.sets.end())
      return resolve_list(manifest_name, s->second.permissions, depth);
    auto p = manifest.permissions.find(std::string(id));
    if (p == manifest.permissions.end()) return unknown(manifest_name, id);
    const Permission& permission = p->second;
    // A permission without a platform list applies everywhere. One meant for other systems is
    // skipped as a success, so a set such as deny-default still resolves as a whole.
    if (permission.platforms && !contains(*permission.platforms, "windows"))
      return kbase::success();
    // Command keys use the area's plugin name, which may differ from the manifest's; without a
    // matching area the manifest name serves.
    const std::string_view plugin = area ? area->plugin : manifest_name;
    for (const auto& c : permission.commands_allow) out.allowed.insert(command_key(plugin, c));
    for (const auto& c : permission.commands_deny) out.denied.insert(command_key(plugin, c));
    // Scopes from all references end up in the same two lists, with no link to the commands they
    // came with. A permission reached by two paths adds its entries twice.
    out.scope_allow.insert(out.scope_allow.end(), permission.scope_allow.begin(),
                           permission.scope_allow.end());
    out.scope_deny.insert(out.scope_deny.end(), permission.scope_deny.begin(),
                          permission.scope_deny.end());
    return kbase::success();
  }

  // Entries with a colon name another manifest; plain ones are the manifest's own.
  kbase::Status resolve_list(std::string_view manifest_name, const std::vector<std::string>& ids,
                             int depth) {
    for (const auto& entry : ids) {
      kbase::Status s = entry.find(':') == std::string::npos
                            ? resolve(manifest_name, entry, depth + 1)
                            : resolve_reference(entry, depth + 1);
      // The first failure ends the walk; what was already gathered stays in `out`, but
      // resolve_permissions then returns only the error.
      if (!s.ok()) return s;
    }
    return kbase::success();
  }

  kbase::Status resolve_reference(std::string_view reference, int depth) {
    // The last colon splits the reference, so a manifest name may contain colons itself:
    // "a:b:default" gives manifest "a:b" and id "default".
    const std::size_t colon = reference.rfind(':');
    if (colon == std::string_view::npos)
      return kbase::Error{"permission reference without a manifest: " + std::string(reference)};
    return resolve(reference.substr(0, colon), reference.substr(colon + 1), depth);
  }

  static const CommandArea* area_of_manifest(std::string_view name) {
    for (const auto& list : {core_areas(), plugin_areas()})
      for (const CommandArea& area : list)
        if (area.manifest == name) return &area;
    return nullptr;
  }
  static bool contains(const std::vector<std::string>& list, std::string_view item) {
    for (const auto& x : list)
      if (x == item) return true;
    return false;
  }
  static kbase::Status unknown(std::string_view manifest, std::string_view id) {
    return kbase::Error{"unknown permission " + std::string(manifest) + ":" + std::string(id)};
  }
};

}  // namespace

// The vocabulary must define the areas "fs" and "shell", since both lookups are dereferenced here.
// The map keys are the names that references use before their last colon.
std::map<std::string, PermissionManifest> standard_manifests() {
  std::map<std::string, PermissionManifest> out;
  out.emplace("core", umbrella_manifest());
  for (const CommandArea& area : core_areas())
    out.emplace(std::string(area.manifest), per_command_manifest(area));
  out.emplace("dialog", dialog_manifest());
  out.emplace("fs", fs_manifest(*area_of("fs")));
  out.emplace("shell", per_command_manifest(*area_of("shell")));
  return out;
}

// Merges all references into one result, or returns the error of the first that fails. An empty
// list gives an empty result.
kbase::Result<ResolvedPermissions> resolve_permissions(
    const std::map<std::string, PermissionManifest>& manifests,
    std::span<const std::string_view> references) {
  Resolver r{manifests, {}};
  for (std::string_view reference : references)
    if (kbase::Status s = r.resolve_reference(reference, 0); !s.ok()) return s.error();
  // `out` is a member of r, so a plain return would copy it; the move avoids that.
  return std::move(r.out);
}

}  // namespace kfw

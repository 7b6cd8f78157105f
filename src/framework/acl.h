#pragma once
// The permission authority: which framework (plugin) commands a page may call, from which
// window and web view, and from which origin. An authority built from nothing refuses
// every framework command.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kfw {

// A label pattern: "*" matches any run of characters, "?" one character; everything
// else must match exactly.
class LabelPattern {
 public:
  // Absent when the pattern is not well formed (empty).
  [[nodiscard]] static std::optional<LabelPattern> compile(std::string_view pattern);
  [[nodiscard]] bool matches(std::string_view label) const noexcept;
  [[nodiscard]] const std::string& text() const noexcept { return text_; }

 private:
  std::string text_;
};

// Where the calling page comes from.
struct CallOrigin {
  enum class Kind { local, remote };
  Kind kind = Kind::local;
  std::string url;  // the page URL for a remote page
};

struct GrantOrigin {
  CallOrigin::Kind kind = CallOrigin::Kind::local;
  std::string url_pattern;  // remote only: a URL pattern ("*" wildcards)
};

struct CommandGrant {
  std::optional<std::uint64_t> scope_ref;
  std::vector<LabelPattern> window_patterns;
  std::vector<LabelPattern> webview_patterns;
  GrantOrigin origin;
};

struct ScopeEntry {
  std::string json;  // a scope entry as its manifest writes it
};

struct PermissionTable {
  std::map<std::string, std::vector<CommandGrant>> grants_by_command;
  std::map<std::string, std::vector<CommandGrant>> denials_by_command;
  std::map<std::uint64_t, std::vector<ScopeEntry>> command_scopes;
  std::map<std::string, std::vector<ScopeEntry>> global_scopes;
  bool app_command_gate = false;
};

struct Permission {
  std::string identifier;
  std::vector<std::string> commands_allow;
  std::vector<std::string> commands_deny;
  std::vector<ScopeEntry> scope_allow;
  std::vector<ScopeEntry> scope_deny;
  std::optional<std::vector<std::string>> platforms;
};

struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;
};

struct PermissionManifest {
  std::optional<PermissionSet> default_set;
  std::map<std::string, Permission> permissions;
  std::map<std::string, PermissionSet> sets;
  std::optional<std::string> global_scope_schema;
};

// What one call asks the authority.
struct CommandQuery {
  std::string_view key;  // "plugin:<name>|<command>" or a core key
  std::string_view window_label;
  std::string_view webview_label;
  const CallOrigin* origin = nullptr;
};

class Authority {
 public:
  Authority() = default;
  Authority(std::map<std::string, PermissionManifest> manifests, PermissionTable table);

  // The grants that allow the call; absent means refused.
  [[nodiscard]] std::optional<std::vector<const CommandGrant*>> resolve(
      const CommandQuery& query) const;

  // Whether the application's own commands are tested for own-origin pages too.
  [[nodiscard]] bool app_command_gate() const noexcept { return table_.app_command_gate; }
  [[nodiscard]] const PermissionTable& table() const noexcept { return table_; }
  [[nodiscard]] const std::map<std::string, PermissionManifest>& manifests() const noexcept {
    return manifests_;
  }

 private:
  std::map<std::string, PermissionManifest> manifests_;
  PermissionTable table_;
};

// The rejection text of a refused call.
[[nodiscard]] std::string not_allowed_message(std::string_view key);

}  // namespace kfw

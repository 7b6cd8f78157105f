// The permission authority: label patterns and the decision for one framework command.

#include "framework/acl.h"

namespace kfw {
namespace {

// Keeps one point of return: star is the last '*' met and mark the text position where matching
// after it was last tried. On a mismatch the try moves one character on. For "m*n" and "main", 'n'
// is tried at 1, 2 and 3, where it fits and both strings end.
bool glob(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The text is used up, so only stars may remain: "ab*" fits "ab", "ab?" does not.
  return p == pattern.size();
}

bool origin_matches(const GrantOrigin& grant, const CallOrigin& origin) {
  if (grant.kind != origin.kind) return false;
  return grant.kind == CallOrigin::Kind::local || glob(grant.url_pattern, origin.url);
}

// A web view match or a window match is enough. A grant with neither kind of pattern applies to
// nothing, and a query without an origin is refused.
bool grant_applies(const CommandGrant& grant, const CommandQuery& q) {
  if (q.origin == nullptr || !origin_matches(grant.origin, *q.origin)) return false;
  for (const auto& p : grant.webview_patterns)
    if (p.matches(q.webview_label)) return true;
  for (const auto& p : grant.window_patterns)
    if (p.matches(q.window_label)) return true;
  return false;
}

}  // namespace

std::optional<LabelPattern> LabelPattern::compile(std::string_view pattern) {
  if (pattern.empty()) return std::nullopt;
  LabelPattern out;
  out.text_ = std::string(pattern);
  return out;
}

bool LabelPattern::matches(std::string_view label) const noexcept { return glob(text_, label); }

Authority::Authority(std::map<std::string, PermissionManifest> manifests, PermissionTable table)
    : manifests_(std::move(manifests)), table_(std::move(table)) {}

// Denials come first and override grants. The returned pointers lead into table_, so they must not
// outlive this authority.
std::optional<std::vector<const CommandGrant*>> Authority::resolve(const CommandQuery& q) const {
  if (auto denied = table_.denials_by_command.find(std::string(q.key));
      denied != table_.denials_by_command.end()) {
    // Only the origin is compared here; the labels in a denial play no part.
    for (const auto& grant : denied->second)
      if (q.origin != nullptr && origin_matches(grant.origin, *q.origin)) return std::nullopt;
  }
  auto it = table_.grants_by_command.find(std::string(q.key));
  if (it == table_.grants_by_command.end()) return std::nullopt;
  std::vector<const CommandGrant*> kept;
  for (const auto& grant : it->second)
    if (grant_applies(grant, q)) kept.push_back(&grant);
  // An empty list becomes absent, so a present result holds at least one grant.
  if (kept.empty()) return std::nullopt;
  return kept;
}

std::string not_allowed_message(std::string_view key) {
  return "Command " + std::string(key) + " not allowed by ACL";
}

}  // namespace kfw

/*
 * Keeps the granted commands as a table of plugin areas and flattens it, through `granted_keys`,
 * into keys of the form plugin:area|command. `CARRIED_OUT` is a second, hand-written set that uses
 * the same key form, so a test can look up a granted key there to learn which answer to expect.
 * Nothing derives one from the other: a command that starts to work needs its key added to
 * `CARRIED_OUT`, and a new grant needs an entry in `GRANTED`. Both are constant, and the keys must
 * match to the letter, because the sets compare plain strings.
 */
#pragma once
// The framework commands that the permission table grants to own pages of the window
// "main", area by area, and those of them that this runtime carries out for real.

#include <set>
#include <string>
#include <vector>

namespace kalvo_test {

// One plugin area with its commands. It holds bare pointers and owns no text, which suits the
// string literals used below; text built at run time would have to outlive the table.
struct GrantedGroup {
  const char* plugin;
  // Short names without the area. They may repeat between groups, as `new` does in image, menu and
  // tray, because the area becomes part of the key.
  std::vector<const char*> commands;
};

// The order of groups and commands has no effect on the keys, since they end up in a sorted set.
// An area can be granted without any of its commands being carried out, as with `menu` and `tray`,
// or only in part: `window` grants `activity_name` and `scene_identifier`, which `CARRIED_OUT`
// leaves out.
inline const GrantedGroup GRANTED[] = {
    {"app",
     {"version", "name", "framework_version", "identifier", "bundle_type", "register_listener",
      "remove_listener", "supports_multiple_windows"}},
    {"event", {"listen", "unlisten", "emit", "emit_to"}},
    {"image", {"new", "from_bytes", "from_path", "rgba", "size"}},
    {"menu",
     {"new",
      "append",
      "prepend",
      "insert",
      "remove",
      "remove_at",
      "items",
      "get",
      "popup",
      "create_default",
      "set_as_app_menu",
      "set_as_window_menu",
      "text",
      "set_text",
      "is_enabled",
      "set_enabled",
      "set_accelerator",
      "set_as_windows_menu_for_nsapp",
      "set_as_help_menu_for_nsapp",
      "is_checked",
      "set_checked",
      "set_icon"}},
    {"path",
     {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
      "is_absolute"}},
    {"resources", {"close"}},
    {"tray",
     {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
      "set_visible", "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template",
      "set_show_menu_on_left_click"}},
    {"webview",
     {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
    {"window",
     {"get_all_windows",
      "scale_factor",
      "inner_position",
      "outer_position",
      "inner_size",
      "outer_size",
      "is_fullscreen",
      "is_minimized",
      "is_maximized",
      "is_focused",
      "is_decorated",
      "is_resizable",
      "is_maximizable",
      "is_minimizable",
      "is_closable",
      "is_visible",
      "is_enabled",
      "title",
      "current_monitor",
      "primary_monitor",
      "monitor_from_point",
      "available_monitors",
      "cursor_position",
      "theme",
      "is_always_on_top",
      "activity_name",
      "scene_identifier",
      "internal_toggle_maximize",
      "close",
      "maximize",
      "minimize"}},
    {"dialog", {"open"}},
    {"shell", {"open"}},
};

// Builds a new set on each call, so a caller may change its copy freely. A command entered twice
// in one group collapses into a single key, and the size of the set therefore counts distinct
// commands, not table entries.
inline std::set<std::string> granted_keys() {
  std::set<std::string> keys;
  // The group {"dialog", {"open"}} gives plugin:dialog|open, while the `open` of `shell` gives
  // plugin:shell|open. The first literal is wrapped in a std::string because two plain character
  // pointers cannot be joined with +.
  for (const GrantedGroup& g : GRANTED)
    for (const char* c : g.commands) keys.insert(std::string("plugin:") + g.plugin + "|" + c);
  return keys;
}

// The granted commands that work here; every other one answers that it is not available.
inline const std::set<std::string> CARRIED_OUT = {"plugin:window|get_all_windows",
                                                  "plugin:window|scale_factor",
                                                  "plugin:window|inner_position",
                                                  "plugin:window|outer_position",
                                                  "plugin:window|inner_size",
                                                  "plugin:window|outer_size",
                                                  "plugin:window|is_fullscreen",
                                                  "plugin:window|is_minimized",
                                                  "plugin:window|is_maximized",
                                                  "plugin:window|is_focused",
                                                  "plugin:window|is_decorated",
                                                  "plugin:window|is_resizable",
                                                  "plugin:window|is_maximizable",
                                                  "plugin:window|is_minimizable",
                                                  "plugin:window|is_closable",
                                                  "plugin:window|is_visible",
                                                  "plugin:window|is_enabled",
                                                  "plugin:window|title",
                                                  "plugin:window|current_monitor",
                                                  "plugin:window|primary_monitor",
                                                  "plugin:window|monitor_from_point",
                                                  "plugin:window|available_monitors",
                                                  "plugin:window|cursor_position",
                                                  "plugin:window|theme",
                                                  "plugin:window|is_always_on_top",
                                                  "plugin:window|internal_toggle_maximize",
                                                  "plugin:window|close",
                                                  "plugin:window|maximize",
                                                  "plugin:window|minimize",
                                                  "plugin:webview|get_all_webviews",
                                                  "plugin:webview|webview_position",
                                                  "plugin:webview|webview_size",
                                                  "plugin:dialog|open",
                                                  "plugin:shell|open"};

}  // namespace kalvo_test

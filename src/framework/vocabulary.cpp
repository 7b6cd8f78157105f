// The command names of the core areas and plugins, and their default sets.

#include "framework/vocabulary.h"

#include <algorithm>
#include <array>

namespace kfw {
namespace {

using namespace std::string_view_literals;

// Holds each area's command names in a fixed table and gathers the tables into two lists of areas,
// CORE and PLUGINS. The areas store only views: the names and the tables behind them are constants
// that last for the whole program, so a returned area or span never goes stale. A default set is
// either the whole table, its first few entries or empty, which makes the order of some tables
// part of their meaning. A key such as "plugin:window|title" is split into its parts, the plugin
// part finds the area, and the command is then looked up in that area. Nothing here changes after
// start-up, so no call depends on an earlier one.
constexpr std::array APP_COMMANDS = {"version"sv,
                                     "name"sv,
                                     "framework_version"sv,
                                     "identifier"sv,
                                     "bundle_type"sv,
                                     "register_listener"sv,
                                     "remove_listener"sv,
                                     "supports_multiple_windows"sv,
                                     "app_show"sv,
                                     "app_hide"sv,
                                     "set_app_theme"sv,
                                     "default_window_icon"sv,
                                     "fetch_data_store_identifiers"sv,
                                     "remove_data_store"sv,
                                     "set_dock_visibility"sv,
                                     "set_app_icon"sv};
// A view of the first eight entries, "version" to "supports_multiple_windows". The entries from
// "app_show" on are known but not allowed by default, so a command inserted among the first eight
// pushes "supports_multiple_windows" out of the set without any compile error.
constexpr std::span<const std::string_view> APP_DEFAULTS{APP_COMMANDS.data(), 8};

// The whole table also serves as the default set in CORE, so a name added here is allowed by
// default at once.
constexpr std::array EVENT_COMMANDS = {"listen"sv, "unlisten"sv, "emit"sv, "emit_to"sv};

// Names need to be unique within one area only: "new" also stands in the menu and tray tables, and
// the plugin part of the key tells them apart.
constexpr std::array IMAGE_COMMANDS = {"new"sv, "from_bytes"sv, "from_path"sv, "rgba"sv, "size"sv};

// Order carries no meaning here, since CORE uses the full table as the default set.
constexpr std::array MENU_COMMANDS = {"new"sv,
                                      "append"sv,
                                      "prepend"sv,
                                      "insert"sv,
                                      "remove"sv,
                                      "remove_at"sv,
                                      "items"sv,
                                      "get"sv,
                                      "popup"sv,
                                      "create_default"sv,
                                      "set_as_app_menu"sv,
                                      "set_as_window_menu"sv,
                                      "text"sv,
                                      "set_text"sv,
                                      "is_enabled"sv,
                                      "set_enabled"sv,
                                      "set_accelerator"sv,
                                      "set_as_windows_menu_for_nsapp"sv,
                                      "set_as_help_menu_for_nsapp"sv,
                                      "is_checked"sv,
                                      "set_checked"sv,
                                      "set_icon"sv};

// The `sv` suffix makes the element type std::string_view; with plain literals the array would
// hold `const char*` and could not be viewed as a span of names.
constexpr std::array PATH_COMMANDS = {
    "resolve_directory"sv, "resolve"sv, "normalize"sv, "join"sv,
    "dirname"sv,           "extname"sv, "basename"sv,  "is_absolute"sv};

// Even a single name is kept as an array, so that this area has the same shape as the others.
constexpr std::array RESOURCES_COMMANDS = {"close"sv};

// Allowed by default as a whole, setters included, unlike the window area where the setters are
// left out.
constexpr std::array TRAY_COMMANDS = {"new"sv,
                                      "get_by_id"sv,
                                      "remove_by_id"sv,
                                      "set_icon"sv,
                                      "set_menu"sv,
                                      "set_tooltip"sv,
                                      "set_title"sv,
                                      "set_visible"sv,
                                      "set_temp_dir_path"sv,
                                      "set_icon_as_template"sv,
                                      "set_icon_with_as_template"sv,
                                      "set_show_menu_on_left_click"sv};

// The first four are the default set: the queries and the developer-tools toggle.
constexpr std::array WEBVIEW_COMMANDS = {"get_all_webviews"sv,
                                         "webview_position"sv,
                                         "webview_size"sv,
                                         "internal_toggle_devtools"sv,
                                         "create_webview"sv,
                                         "create_webview_window"sv,
                                         "webview_close"sv,
                                         "set_webview_size"sv,
                                         "set_webview_position"sv,
                                         "set_webview_focus"sv,
                                         "set_webview_zoom"sv,
                                         "webview_hide"sv,
                                         "webview_show"sv,
                                         "set_webview_background_color"sv,
                                         "reparent"sv,
                                         "clear_all_browsing_data"sv,
                                         "print"sv,
                                         "set_webview_auto_resize"sv};
// The 4 must follow the table: a new default command goes before "create_webview" and raises this
// count, any other goes after it.
constexpr std::span<const std::string_view> WEBVIEW_DEFAULTS{WEBVIEW_COMMANDS.data(), 4};

// The first 28 are the default set: queries and the internal maximize toggle.
constexpr std::array WINDOW_COMMANDS = {
    "get_all_windows"sv, "scale_factor"sv, "inner_position"sv, "outer_position"sv, "inner_size"sv,
    "outer_size"sv, "is_fullscreen"sv, "is_minimized"sv, "is_maximized"sv, "is_focused"sv,
    "is_decorated"sv, "is_resizable"sv, "is_maximizable"sv, "is_minimizable"sv, "is_closable"sv,
    "is_visible"sv, "is_enabled"sv, "title"sv, "current_monitor"sv, "primary_monitor"sv,
    "monitor_from_point"sv, "available_monitors"sv, "cursor_position"sv, "theme"sv,
    "is_always_on_top"sv, "activity_name"sv, "scene_identifier"sv, "internal_toggle_maximize"sv,
    // Not in the default set.
    "close"sv, "maximize"sv, "minimize"sv, "unmaximize"sv, "unminimize"sv, "toggle_maximize"sv,
    "show"sv, "hide"sv, "set_focus"sv, "destroy"sv, "create"sv, "center"sv,
    "request_user_attention"sv, "set_resizable"sv, "set_maximizable"sv, "set_minimizable"sv,
    "set_closable"sv, "set_title"sv, "set_decorations"sv, "set_shadow"sv, "set_effects"sv,
    "set_always_on_top"sv, "set_always_on_bottom"sv, "set_visible_on_all_workspaces"sv,
    "set_content_protected"sv, "set_size"sv, "set_min_size"sv, "set_max_size"sv,
    "set_size_constraints"sv, "set_position"sv, "set_fullscreen"sv, "set_simple_fullscreen"sv,
    "set_enabled"sv, "set_focusable"sv, "set_skip_taskbar"sv, "set_cursor_grab"sv,
    "set_cursor_visible"sv, "set_cursor_icon"sv, "set_cursor_position"sv,
    "set_ignore_cursor_events"sv, "start_dragging"sv, "start_resize_dragging"sv,
    "set_progress_bar"sv, "set_badge_count"sv, "set_overlay_icon"sv, "set_badge_label"sv,
    "set_icon"sv, "set_title_bar_style"sv, "set_theme"sv, "set_background_color"sv, "set_parent"sv};
// The count ends at "internal_toggle_maximize", the 28th name; "close" is the 29th. Raising it by
// one without moving names would therefore allow "close" by default.
constexpr std::span<const std::string_view> WINDOW_DEFAULTS{WINDOW_COMMANDS.data(), 28};

// No command of this table is in a default set here, because its entry in PLUGINS has an empty
// one.
constexpr std::array DIALOG_COMMANDS = {"message"sv, "open"sv, "save"sv};

// Sorted by name for the reader only; the lookup scans from the front and does not rely on it.
constexpr std::array FS_COMMANDS = {"close"sv,
                                    "copy_file"sv,
                                    "create"sv,
                                    "exists"sv,
                                    "fstat"sv,
                                    "ftruncate"sv,
                                    "lstat"sv,
                                    "mkdir"sv,
                                    "open"sv,
                                    "read"sv,
                                    "read_dir"sv,
                                    "read_file"sv,
                                    "read_link"sv,
                                    "read_text_file"sv,
                                    "read_text_file_lines"sv,
                                    "read_text_file_lines_next"sv,
                                    "remove"sv,
                                    "rename"sv,
                                    "seek"sv,
                                    "size"sv,
                                    "stat"sv,
                                    "truncate"sv,
                                    "unwatch"sv,
                                    "watch"sv,
                                    "write"sv,
                                    "write_file"sv,
                                    "write_text_file"sv};

// "open" has to stay first: the default set in PLUGINS is the first entry of this table, so
// another name put in front would be allowed in its place.
constexpr std::array SHELL_COMMANDS = {"open"sv, "execute"sv, "spawn"sv, "kill"sv, "stdin_write"sv};

// Each row gives manifest name, plugin name, known commands and default commands. The size is
// written out: a tenth row does not compile until it is raised, but a removed row would leave an
// empty area at the end, whose plugin name "" matches an empty search.
const std::array<CommandArea, 9> CORE = {{
    {"core:app", "app", APP_COMMANDS, APP_DEFAULTS},
    {"core:event", "event", EVENT_COMMANDS, EVENT_COMMANDS},
    {"core:image", "image", IMAGE_COMMANDS, IMAGE_COMMANDS},
    {"core:menu", "menu", MENU_COMMANDS, MENU_COMMANDS},
    {"core:path", "path", PATH_COMMANDS, PATH_COMMANDS},
    {"core:resources", "resources", RESOURCES_COMMANDS, RESOURCES_COMMANDS},
    {"core:tray", "tray", TRAY_COMMANDS, TRAY_COMMANDS},
    {"core:webview", "webview", WEBVIEW_COMMANDS, WEBVIEW_DEFAULTS},
    {"core:window", "window", WINDOW_COMMANDS, WINDOW_DEFAULTS},
}};

// An empty last field means that this table allows nothing by default; the shell row allows just
// "open".
const std::array<CommandArea, 3> PLUGINS = {{
    {"dialog", "dialog", DIALOG_COMMANDS, {}},
    {"fs", "fs", FS_COMMANDS, {}},
    {"shell", "shell", SHELL_COMMANDS, {SHELL_COMMANDS.data(), 1}},
}};

// Shared by command_key and split_command_key, so that what one builds the other can take apart.
constexpr std::string_view KEY_PREFIX = "plugin:";

}  // namespace

// The span points at the static array, so callers may keep it and the addresses of its areas.
std::span<const CommandArea> core_areas() noexcept { return CORE; }
std::span<const CommandArea> plugin_areas() noexcept { return PLUGINS; }

// Compares the plugin name, not the manifest name: "window" finds its area, "core:window" gives
// null. The pointer refers to a static table entry and is never to be freed.
const CommandArea* area_of(std::string_view plugin) noexcept {
  // Core areas are searched first, so a plugin given the name of a core area would never be found.
  for (const auto& list : {core_areas(), plugin_areas()})
    for (const CommandArea& area : list)
      if (area.plugin == plugin) return &area;
  // An unknown name is an ordinary result, so callers test for null before they use the area.
  return nullptr;
}

// Looks in the full table, not in the defaults: "app_show" is known to the app area although its
// default set leaves it out. The match is exact, including case.
bool knows_command(const CommandArea& area, std::string_view command) noexcept {
  return std::find(area.commands.begin(), area.commands.end(), command) != area.commands.end();
}

// Joins the parts unchecked: "fs" and "read_file" give "plugin:fs|read_file". A "|" inside the
// plugin name would make split_command_key cut too early.
std::string command_key(std::string_view plugin, std::string_view command) {
  std::string key(KEY_PREFIX);
  key.append(plugin).append("|").append(command);
  return key;
}

// The returned parts are views into the caller's text, so that text must outlive them; a key built
// as a temporary would leave them dangling.
std::optional<CommandKey> split_command_key(std::string_view key) noexcept {
  if (!key.starts_with(KEY_PREFIX)) return std::nullopt;
  key.remove_prefix(KEY_PREFIX.size());
  // The first bar divides the key, and later ones stay in the command: "plugin:fs|a|b" gives "fs"
  // and "a|b".
  const std::size_t bar = key.find('|');
  if (bar == std::string_view::npos) return std::nullopt;
  // For "plugin:window|title" the bar is at 6 once the prefix is gone, giving "window" and
  // "title". Empty parts are let through, so "plugin:|" yields two empty names; whether they exist
  // is for area_of and knows_command to tell.
  return CommandKey{key.substr(0, bar), key.substr(bar + 1)};
}

}  // namespace kfw

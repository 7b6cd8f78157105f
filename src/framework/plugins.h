#pragma once
// The framework's plugins: the core areas that every application carries, and the three
// that an application may register (link opening, file access, dialogs). A plugin answers
// the commands of its area; one that it knows but cannot carry out in this runtime gets an
// error saying so, never a made-up success.

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "framework/command.h"
#include "framework/webview.h"

namespace kfw {

struct Plugin {
  std::string name;
  std::function<bool(Invoke&)> handler;  // false: not a command of this plugin
  LinkClickScript link_script;           // its page script for link clicks, if any
};

// Opens a link with the system's default handler.
using LinkOpener = std::function<kbase::Status(const std::string& link)>;
[[nodiscard]] LinkOpener system_link_opener();

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};
struct OpenDialogRequest {
  HWND owner = nullptr;  // the calling window
  std::optional<std::string> title;
  std::optional<std::string> default_path;
  bool directory = false;
  bool multiple = false;
  std::vector<FileFilter> filters;
};
// The chosen paths; none when the user cancelled.
using FileOpenDialog =
    std::function<kbase::Result<std::vector<std::string>>(const OpenDialogRequest&)>;
[[nodiscard]] FileOpenDialog native_file_open_dialog();

// "open" opens a link that passes link_allowed; its page script turns a click on a
// new-window link to http(s), mailto or tel into that command.
[[nodiscard]] Plugin shell_plugin(LinkOpener opener = system_link_opener());
[[nodiscard]] Plugin fs_plugin();
// "open" shows the file-open dialog over the calling window.
[[nodiscard]] Plugin dialog_plugin(FileOpenDialog dialog = native_file_open_dialog());
// The nine core areas; the window and web-view areas act on the calling window.
[[nodiscard]] std::vector<Plugin> core_plugins();

inline constexpr std::string_view LINK_PATTERN = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";
// Whether the link plugin opens the link: LINK_PATTERN.
[[nodiscard]] bool link_allowed(std::string_view link);

[[nodiscard]] std::string unavailable_message(std::string_view key);

}  // namespace kfw

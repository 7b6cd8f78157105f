// The plugins' command tables: which of its area's commands each carries out, the link
// rule and the arguments of the link and dialog commands.

#include "framework/plugins.h"

#include "framework/vocabulary.h"
#include "framework/window.h"
#include "framework/window_commands.h"

namespace kfw {
namespace {

// Carries out one command of the area; false when this runtime has no way to.
using AreaCommands = std::function<bool(Invoke&, std::string_view command)>;

Plugin area_plugin(std::string_view name, AreaCommands run = {}) {
  const CommandArea* area = area_of(name);
  return Plugin{std::string(name), [area, run = std::move(run)](Invoke& call) {
                  const auto key = split_command_key(call.command());
                  if (area == nullptr || !key || !knows_command(*area, key->command)) return false;
                  if (!run || !run(call, key->command))
                    call.reject(unavailable_message(call.command()));
                  return true;
                }};
}

// A field of the dialog's options, when present and not null, of the given JSON type.
kbase::Result<const nlohmann::json*> option(const Invoke& call, const nlohmann::json& options,
                                            const char* name, nlohmann::json::value_t type,
                                            const char* expected) {
  if (!options.contains(name) || options.at(name).is_null()) return nullptr;
  const nlohmann::json& value = options.at(name);
  if (value.type() != type)
    return kbase::Error{invalid_args_message(
        call.command(), "options",
        std::string(name) + ": invalid type: " + value.type_name() + ", expected " + expected)};
  return &value;
}

kbase::Result<OpenDialogRequest> open_request(const Invoke& call) {
  using Type = nlohmann::json::value_t;
  OpenDialogRequest request;
  const nlohmann::json& args = call.args();
  if (!args.is_object() || !args.contains("options") || args.at("options").is_null())
    return request;
  const nlohmann::json& o = args.at("options");
  auto bad = [&](const std::string& reason) {
    return kbase::Error{invalid_args_message(call.command(), "options", reason)};
  };
  if (!o.is_object())
    return bad(std::string("invalid type: ") + o.type_name() + ", expected an object");
  auto title = option(call, o, "title", Type::string, "a string");
  auto path = option(call, o, "defaultPath", Type::string, "a string");
  auto directory = option(call, o, "directory", Type::boolean, "a boolean");
  auto multiple = option(call, o, "multiple", Type::boolean, "a boolean");
  auto filters = option(call, o, "filters", Type::array, "an array");
  for (const auto* r : {&title, &path, &directory, &multiple, &filters})
    if (!r->ok()) return r->error();
  if (*title) request.title = (*title)->get<std::string>();
  if (*path) request.default_path = (*path)->get<std::string>();
  request.directory = *directory && (*directory)->get<bool>();
  request.multiple = *multiple && (*multiple)->get<bool>();
  if (*filters) {
    for (const auto& f : **filters) {
      if (!f.is_object() || !f.contains("name") || !f.at("name").is_string() ||
          !f.contains("extensions") || !f.at("extensions").is_array())
        return bad("filters: each filter needs a name and a list of extensions");
      FileFilter filter{f.at("name").get<std::string>(), {}};
      for (const auto& e : f.at("extensions")) {
        if (!e.is_string()) return bad("filters: extensions must be strings");
        filter.extensions.push_back(e.get<std::string>());
      }
      request.filters.push_back(std::move(filter));
    }
  }
  return request;
}

bool open_dialog(Invoke& call, const FileOpenDialog& dialog) {
  auto request = open_request(call);
  if (!request.ok()) {
    call.reject(request.message());
    return true;
  }
  if (auto window = call.app().get_webview_window(call.request().window_label))
    if (auto hwnd = window->hwnd(); hwnd.ok()) request->owner = hwnd.value();
  auto chosen = dialog(*request);
  if (!chosen.ok()) {
    call.reject(chosen.message());
  } else if (chosen->empty()) {
    call.resolve(nullptr);  // cancelled
  } else if (request->multiple) {
    call.resolve(*chosen);
  } else {
    call.resolve(chosen->front());
  }
  return true;
}

bool open_link(Invoke& call, const LinkOpener& opener) {
  auto path = call.string_arg("path");
  if (!path.ok()) {
    call.reject(path.message());
    return true;
  }
  // Only the system's default handler opens links: a program named by the page is refused.
  if (call.args().contains("with") && !call.args().at("with").is_null()) {
    call.reject("opening a link with a chosen program is not available here");
    return true;
  }
  if (!link_allowed(*path)) {
    // clang-format off
    call.reject("the link does not match the allowed pattern " + std::string(LINK_PATTERN));
    // clang-format on
    return true;
  }
  if (kbase::Status opened = opener(*path); !opened.ok())
    call.reject(opened.message());
  else
    call.resolve(nullptr);
  return true;
}

bool opens_as_link(const Url& url) {
  const std::string href = url.href();
  for (std::string_view prefix : {"http://", "https://", "mailto:", "tel:"})
    if (href.starts_with(prefix)) return true;
  return false;
}

}  // namespace

bool link_allowed(std::string_view link) {
  // LINK_PATTERN read directly, without a backtracking matcher, whose recursion per
  // character overflows the stack on a long link. `\w+` then `.+` holds exactly when
  // one word character follows the scheme and any character but a line end follows that:
  // the word run can always give back all but its first character.
  auto word = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  for (std::string_view scheme : {"mailto:", "tel:", "http://", "https://"}) {
    if (!link.starts_with(scheme) || link.size() < scheme.size() + 2) continue;
    const char first = link[scheme.size()];
    const char next = link[scheme.size() + 1];
    if (word(first) && next != '\n' && next != '\r') return true;
  }
  return false;
}

std::string unavailable_message(std::string_view key) {
  return "command " + std::string(key) + " is not available here";
}

Plugin shell_plugin(LinkOpener opener) {
  Plugin plugin =
      area_plugin("shell", [opener = std::move(opener)](Invoke& call, std::string_view c) {
        return c == "open" && open_link(call, opener);
      });
  plugin.link_script = [](const LinkClick& click) -> std::optional<PageCommand> {
    if (click.target != "_blank" || !opens_as_link(click.url)) return std::nullopt;
    return PageCommand{.command = "plugin:shell|open", .args = {{"path", click.url.href()}}};
  };
  return plugin;
}

Plugin fs_plugin() { return area_plugin("fs"); }

Plugin dialog_plugin(FileOpenDialog dialog) {
  return area_plugin("dialog", [dialog = std::move(dialog)](Invoke& call, std::string_view c) {
    return c == "open" && open_dialog(call, dialog);
  });
}

std::vector<Plugin> core_plugins() {
  std::vector<Plugin> out;
  for (const CommandArea& area : core_areas()) {
    if (area.plugin == "window")
      out.push_back(area_plugin(area.plugin, window_command));
    else if (area.plugin == "webview")
      out.push_back(area_plugin(area.plugin, webview_command));
    else
      out.push_back(area_plugin(area.plugin));
  }
  return out;
}

}  // namespace kfw

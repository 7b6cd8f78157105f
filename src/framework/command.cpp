// Command dispatch: the permission gate in front of plugins and the application's handler.

#include "framework/command.h"

#include "framework/runtime.h"
#include "framework/vocabulary.h"

namespace kfw {

Invoke::Invoke(AppHandle app, InvokeRequest request, InvokeResponder responder)
    : app_(std::move(app)), request_(std::move(request)), responder_(std::move(responder)) {}

kbase::Result<std::string> Invoke::string_arg(std::string_view name) const {
  const std::string key(name);
  if (!request_.args.is_object() || !request_.args.contains(key))
    return kbase::Error{invalid_args_message(command(), name, "missing required key " + key)};
  const auto& value = request_.args.at(key);
  if (!value.is_string())
    return kbase::Error{invalid_args_message(
        command(), name,
        std::string("invalid type: ") + value.type_name() + ", expected a string")};
  return value.get<std::string>();
}

void Invoke::resolve(nlohmann::json value) {
  if (answered_) return;
  answered_ = true;
  if (responder_) responder_(kbase::Result<nlohmann::json>(std::move(value)));
}

void Invoke::reject(std::string message) {
  if (answered_) return;
  answered_ = true;
  if (responder_) responder_(kbase::Error{std::move(message)});
}

std::string command_not_found_message(std::string_view command) {
  return "command " + std::string(command) + " not found";
}

std::string invalid_args_message(std::string_view command, std::string_view arg,
                                 std::string_view reason) {
  // clang-format off
  return "invalid args `" + std::string(arg) + "` for command `" + std::string(command) + "`: " + std::string(reason);
  // clang-format on
}

void dispatch_invoke(const AppHandle& app, InvokeRequest request, InvokeResponder responder) {
  const detail::Runtime& rt = *app.runtime();
  const Authority& authority = rt.context.authority;
  const std::string key = request.command;
  const std::optional<CommandKey> plugin_key = split_command_key(key);
  const bool foreign = request.origin.kind != CallOrigin::Kind::local;

  // Plugin commands are always tested; the application's own only for foreign pages,
  // unless the table gates them too.
  if (plugin_key || foreign || authority.app_command_gate()) {
    CommandQuery q{key, request.window_label, request.webview_label, &request.origin};
    if (!authority.resolve(q)) {
      if (responder) responder(kbase::Error{not_allowed_message(key)});
      return;
    }
  }

  Invoke invoke(app, std::move(request), std::move(responder));
  bool handled = false;
  if (plugin_key) {
    for (const Plugin& plugin : rt.plugins) {
      if (plugin.name != plugin_key->plugin || !plugin.handler) continue;
      handled = plugin.handler(invoke);
      break;
    }
  } else if (rt.invoke_handler) {
    handled = rt.invoke_handler(invoke);
  }
  if (!handled) invoke.reject(command_not_found_message(key));
}

}  // namespace kfw

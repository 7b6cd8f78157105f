#pragma once
// Commands that page script sends: the framework's plugin commands, gated by the
// permission authority, and the application's own commands, handed to its handler.

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "framework/acl.h"
#include "framework/app_handle.h"
#include "base/result.h"

namespace kfw {

// One call as the web view delivers it.
struct InvokeRequest {
  std::string command;  // an application command, or "plugin:<name>|<command>"
  nlohmann::json args = nlohmann::json::object();
  std::string window_label;
  std::string webview_label;
  CallOrigin origin;
};

// The answer the calling script gets: a value, or an error text that rejects its request.
using InvokeAnswer = kbase::Result<nlohmann::json>;
using InvokeResponder = std::function<void(InvokeAnswer)>;

// One call handed to a command handler; answered at most once.
class Invoke {
 public:
  Invoke(AppHandle app, InvokeRequest request, InvokeResponder responder);

  [[nodiscard]] const std::string& command() const noexcept { return request_.command; }
  [[nodiscard]] const nlohmann::json& args() const noexcept { return request_.args; }
  [[nodiscard]] const InvokeRequest& request() const noexcept { return request_; }
  // The application handle of the calling context (never read from the arguments).
  [[nodiscard]] const AppHandle& app() const noexcept { return app_; }

  // The named argument as a text; the error is the framework's invalid-arguments text.
  [[nodiscard]] kbase::Result<std::string> string_arg(std::string_view name) const;

  void resolve(nlohmann::json value = nullptr);
  void reject(std::string message);
  [[nodiscard]] bool answered() const noexcept { return answered_; }

 private:
  AppHandle app_;
  InvokeRequest request_;
  InvokeResponder responder_;
  bool answered_ = false;
};

// The application's handler: true when it knew the command (and answered it).
using CommandHandler = std::function<bool(Invoke&)>;

[[nodiscard]] std::string command_not_found_message(std::string_view command);
[[nodiscard]] std::string invalid_args_message(std::string_view command, std::string_view arg,
                                               std::string_view reason);

// Decides and runs one call on the loop thread: plugin commands through the authority
// and the plugin, application commands through the handler (gated for foreign pages).
void dispatch_invoke(const AppHandle& app, InvokeRequest request, InvokeResponder responder);

}  // namespace kfw

#pragma once
// Plays the page's own script in a web view made by make_webview, for tests: navigations,
// new-window and download requests, command calls, and read access to what the view
// recorded. Call on the event-loop thread, like the web view itself.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/webview.h"

namespace kfw {

class Engine;

struct LinkClickOutcome {
  enum class Kind { nothing, command, new_window, navigation };
  Kind kind = Kind::nothing;
  bool allowed = false;                 // new window or navigation: the handler's answer
  std::optional<CommandReply> reply{};  // command: its reply, when it came at once
};

class PageDriver {
 public:
  // Aborts when the view was not made by make_webview.
  explicit PageDriver(WebView& view);

  // "The page navigates to U": through the navigation handler like any page navigation.
  // Returns whether the handler allowed it (false also when U does not parse).
  bool navigate(std::string_view url);
  // "The page asks for a new window with U": the new-window handler's answer. Nothing opens.
  bool request_new_window(std::string_view url, std::string features = {});
  // "The user clicks a link to U with target T": a plugin's page script may turn it into a
  // command call; otherwise a "_blank" target asks for a new window and any other
  // follows the link. Nothing happens when U does not parse.
  LinkClickOutcome click_link(std::string_view url, std::string target = {});
  // "A download of U starts": the download handler's answer; when allowed, its Finished
  // event follows (nothing is written anywhere).
  bool start_download(std::string_view url);
  // "The page calls command C with arguments A from its current origin". The reply, when
  // the sink answered before returning; later replies land in command_replies().
  std::optional<CommandReply> call_command(std::string command, nlohmann::json args);
  // "The page fetches U" (a subresource request, not a navigation): the own-origin
  // handler or an HTTP GET with the cookies such a request carries (SameSite judged against
  // the page); Set-Cookie of the answer lands in the store. Blocks until the answer.
  [[nodiscard]] kbase::Result<HttpResponse> fetch(std::string_view url);
  // document.cookie as the page sees it (no HttpOnly cookies), and its assignment.
  [[nodiscard]] std::string document_cookie();
  void set_document_cookie(std::string_view cookie);

  [[nodiscard]] std::vector<EvaluatedScript> evaluated_scripts() const;
  [[nodiscard]] std::vector<CommandReply> command_replies() const;
  // The outcome of the last finished load, if any.
  [[nodiscard]] std::optional<LoadOutcome> last_load() const;
  [[nodiscard]] CookieStore& cookie_store();

 private:
  Engine* engine_;
};

}  // namespace kfw

// What page script would do in the engine stand-in, and the records it keeps; driven by
// tests through PageDriver.

#include "framework/webview_driver.h"

#include <cstdio>
#include <cstdlib>

#include "framework/webview_engine.h"

namespace kfw {

PageDriver::PageDriver(WebView& view) : engine_(dynamic_cast<Engine*>(&view)) {
  if (!engine_) {
    std::fputs("kfw::PageDriver: the web view was not made by make_webview\n", stderr);
    std::abort();
  }
}

bool PageDriver::navigate(std::string_view url) { return engine_->page_navigate(url); }

bool PageDriver::request_new_window(std::string_view url, std::string features) {
  return engine_->page_new_window(url, std::move(features));
}

LinkClickOutcome PageDriver::click_link(std::string_view url, std::string target) {
  return engine_->page_click_link(url, std::move(target));
}

bool PageDriver::start_download(std::string_view url) { return engine_->page_download(url); }

std::optional<CommandReply> PageDriver::call_command(std::string command, nlohmann::json args) {
  return engine_->page_command(std::move(command), std::move(args));
}

kbase::Result<HttpResponse> PageDriver::fetch(std::string_view url) {
  return engine_->page_fetch(url);
}

std::string PageDriver::document_cookie() { return engine_->page_document_cookie(); }

void PageDriver::set_document_cookie(std::string_view cookie) {
  engine_->page_set_document_cookie(cookie);
}

std::vector<EvaluatedScript> PageDriver::evaluated_scripts() const {
  return engine_->evaluated_scripts();
}

std::vector<CommandReply> PageDriver::command_replies() const { return engine_->command_replies(); }

std::optional<LoadOutcome> PageDriver::last_load() const { return engine_->last_load(); }

CookieStore& PageDriver::cookie_store() { return engine_->cookie_store(); }

}  // namespace kfw

#pragma once
// The engine stand-in behind make_webview. Internal to the framework: the application sees
// WebView, tests see PageDriver.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/webview.h"
#include "framework/webview_driver.h"

namespace kfw {

class Engine final : public WebView {
 public:
  explicit Engine(WebViewSetup setup);
  ~Engine() override;
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  const std::string& label() const override;
  kbase::Status navigate(std::string_view url) override;
  Url current_url() const override;
  kbase::Status evaluate_script(std::string script) override;
  kbase::Status set_cookie(const Cookie& cookie) override;
  kbase::Result<std::vector<Cookie>> cookies_for_url(std::string_view url) override;
  void set_navigation_handler(NavigationHandler handler) override;
  void set_page_load_handler(PageLoadHandler handler) override;
  void set_new_window_handler(NewWindowHandler handler) override;
  void set_download_handler(DownloadHandler handler) override;
  void set_command_sink(CommandSink sink) override;

  // The page's own actions, played by PageDriver.
  bool page_navigate(std::string_view url);
  bool page_new_window(std::string_view url, std::string features);
  bool page_download(std::string_view url);
  LinkClickOutcome page_click_link(std::string_view url, std::string target);
  std::optional<CommandReply> page_command(std::string command, nlohmann::json args);
  kbase::Result<HttpResponse> page_fetch(std::string_view url);
  std::string page_document_cookie();
  void page_set_document_cookie(std::string_view cookie);
  std::vector<EvaluatedScript> evaluated_scripts() const;
  std::vector<CommandReply> command_replies() const;
  std::optional<LoadOutcome> last_load() const;
  CookieStore& cookie_store();

 private:
  struct Core;
  std::shared_ptr<Core> core_;
};

}  // namespace kfw

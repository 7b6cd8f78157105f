#pragma once
// The boot probe: on a worker thread of its own, waits until something listens on
// 127.0.0.1:3000, checks that the registered server still lives, proves through the
// instance fingerprint that the answering program is the one launched with this start's
// token, hands the main web view the launch cookie and sends it to the server. Every
// failure ends on the boot-failure page. The token never goes into a URL or a log.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "framework/app_handle.h"
#include "framework/cookie.h"
#include "framework/url.h"
#include "shell/webview_guards.h"

namespace kfw {
class WebView;
class WebviewWindow;
}  // namespace kfw

namespace kalvo_lib::shell {

// SERVER_HOST and SERVER_PORT: shell/webview_guards.h, which the guards share.
inline constexpr std::string_view LAUNCH_COOKIE_NAME = "kalvo_boot";
inline constexpr std::string_view LAUNCH_COOKIE_PATH = "/api";
inline constexpr std::string_view READ_BACK_ADDRESS = "http://127.0.0.1:3000/api/";
inline constexpr std::size_t STDERR_TAIL_BYTES = 2048;

// Every wait and bound of the probe; tests pass them small.
struct BootProbeLimits {
  std::chrono::milliseconds listen_wait{90'000};
  std::chrono::milliseconds listen_connect_timeout{500};
  std::chrono::milliseconds listen_retry_pause{300};
  int late_probe_rounds = 60;
  std::chrono::milliseconds late_probe_wait{5'000};
  int fingerprint_attempts = 20;
  std::chrono::milliseconds fingerprint_retry_pause{500};
  std::chrono::milliseconds probe_connect_timeout{2'000};
  std::chrono::milliseconds probe_read_timeout{5'000};
  // The whole reading of one answer, however the server trickles it.
  std::chrono::milliseconds probe_answer_limit{10'000};
  // The part of an answer that is judged: reading stops after this many bytes, and what
  // arrived is judged as it is (a real answer is a few hundred bytes).
  std::size_t probe_answer_bytes = 64 * 1024;
  std::chrono::milliseconds splash_fallback_delay{10'000};
  std::chrono::milliseconds stderr_tail_delay{300};
};

// Reads a web view's cookies for a URL, as the web view itself does.
using CookieRead =
    std::function<kbase::Result<std::vector<kfw::Cookie>>(kfw::WebView&, std::string_view url)>;

// Replaceable pieces of the probe, for test programs and the benchmark; empty: the real ones.
struct BootProbeOptions {
  BootProbeLimits limits;
  // In place of the web view's cookie manager.
  std::function<kbase::Status(kfw::WebView&, const kfw::Cookie&)> store_cookie;
  // In place of the web view's read of its cookies.
  CookieRead read_cookies;
  // Told "listening" once the port answers and "navigated" once the navigation is asked for.
  std::function<void(std::string_view stage)> on_stage;
};

// Owned by the probe's thread until it ends.
struct BootProbeArgs {
  kfw::AppHandle app_handle;
  std::string token;
  std::filesystem::path log_dir;
};

// Thread body: runs the probe, then releases its inputs.
void boot_probe_thread(BootProbeArgs args, BootProbeOptions options = {});

void boot_probe(const kfw::AppHandle& app, const std::string& token,
                const std::filesystem::path& log_dir, const BootProbeOptions& options = {});

// True when a TCP connection to 127.0.0.1:3000 was accepted before the deadline (now plus
// wait). The first attempt is made at once; a last one may start just before the deadline.
[[nodiscard]] bool wait_for_listen(std::chrono::milliseconds wait, const BootProbeLimits& limits);

// One fingerprint attempt: connect, send the request, read until the server closes (or a
// read fails, times out, or a bound is reached), then the answer test.
[[nodiscard]] bool fingerprint_attempt(const std::string& expected, const BootProbeLimits& limits);

// "http://127.0.0.1:3000/".
[[nodiscard]] std::optional<kfw::Url> server_url();

// The cookies that the main web view holds for the URL; absent when the framework reports
// an error. On the loop thread, as every call of the web view.
[[nodiscard]] std::optional<std::vector<kfw::Cookie>> read_server_cookies(
    kfw::WebView& main, const kfw::Url& url, const CookieRead& read = {});

// True when the list holds a cookie named exactly "kalvo_boot" whose value is the token.
// The list ends here: every value in it is wiped first.
[[nodiscard]] bool has_launch_cookie(std::string_view token, std::vector<kfw::Cookie> cookies);

// Copies the end of "node-demarrage.log" into the launch log after the delay.
void log_node_stderr_tail(const std::filesystem::path& log_dir,
                          std::chrono::milliseconds delay = std::chrono::milliseconds{300});

// Thread body: after the delay, reveals the main window if the splash window still exists.
void splash_fallback(kfw::AppHandle app,
                     std::chrono::milliseconds delay = std::chrono::milliseconds{10'000});

// ---- rules on plain data ----

// "GET /api/boot-instance HTTP/1.0", Host, "Connection: close", empty line: 76 bytes.
[[nodiscard]] std::string boot_instance_request();

// Lower-case hex SHA-256 of the token text's bytes.
[[nodiscard]] std::string instance_fingerprint(std::string_view token);

// The answer test: status line, " 200 " in the head, the first "instance" key's value
// exactly equal to the expected fingerprint. Nothing else of the answer is parsed.
[[nodiscard]] bool answer_passes(std::string_view answer, std::string_view expected);

// "exit code: 3", or "exit code: 0xc0000005" when the code's highest bit is set.
[[nodiscard]] std::string exit_status_text(std::uint32_t code);

// The launch-log entry for the error log's content; absent content: unreadable.
[[nodiscard]] std::string stderr_tail_entry(const std::optional<std::string>& content);

// HttpOnly, SameSite=Strict, host-only 127.0.0.1, path "/api", no expiry, not Secure.
[[nodiscard]] kfw::Cookie launch_cookie(const std::string& token);

}  // namespace kalvo_lib::shell

#include "shell/boot_probe.h"

#include <algorithm>
#include <cstdio>
#include <thread>
#include <utility>

#include "base/text.h"
#include "base/wipe.h"
#include "config/generated_context.h"
#include "framework/window.h"
#include "launcher/server_process.h"
#include "launcher/stderr_log.h"
#include "shell/boot_failure.h"
#include "shell/boot_probe_detail.h"
#include "shell/boot_progress.h"
#include "shell/launch_log.h"
#include "shell/reveal.h"
#include "shell/worker_thread.h"

namespace kalvo_lib::shell {
namespace {

constexpr std::string_view INSTANCE_KEY = "\"instance\":";

// The text of bytes that may hold invalid UTF-8, each invalid sequence as U+FFFD.
std::string lossy_text(std::string_view bytes) {
  return kbase::utf8_lossy(kbase::utf16_lossy(bytes));
}

bool is_ascii_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

std::string boot_instance_request() {
  return "GET /api/boot-instance HTTP/1.0\r\nHost: 127.0.0.1:3000\r\nConnection: close\r\n\r\n";
}

bool answer_passes(std::string_view answer, std::string_view expected) {
  const std::string text = lossy_text(answer);
  if (text.size() < 7 || !text.starts_with("HTTP/1.")) return false;
  const std::size_t head_end = text.find("\r\n\r\n");
  if (head_end == std::string::npos) return false;
  if (std::string_view(text).substr(0, head_end).find(" 200 ") == std::string_view::npos)
    return false;
  // Only the first occurrence of the key counts, wherever it stands after the head.
  const std::size_t key = text.find(INSTANCE_KEY, head_end);
  if (key == std::string::npos) return false;
  std::size_t i = key + INSTANCE_KEY.size();
  while (i < text.size()) {
    std::size_t next = i;
    if (!kbase::is_white_space(kbase::next_code_point(text, next))) break;
    i = next;
  }
  if (i >= text.size() || text[i] != '"') return false;
  const std::size_t close = text.find('"', i + 1);
  if (close == std::string::npos) return false;
  const std::string_view value = std::string_view(text).substr(i + 1, close - i - 1);
  if (value.size() != 64) return false;
  for (char c : value)
    if (!is_ascii_hex(c)) return false;
  // The expected value is lower case: an upper-case answer fails here.
  return value == expected;
}

std::string exit_status_text(std::uint32_t code) {
  char buf[32];
  if (code & 0x80000000u)
    std::snprintf(buf, sizeof buf, "exit code: 0x%x", static_cast<unsigned>(code));
  else
    std::snprintf(buf, sizeof buf, "exit code: %u", static_cast<unsigned>(code));
  return buf;
}

std::string stderr_tail_entry(const std::optional<std::string>& content) {
  if (!content) return "[boot] stderr de node : journal illisible";
  if (content->empty()) return "[boot] stderr de node : vide";
  std::string_view tail = *content;
  if (tail.size() > STDERR_TAIL_BYTES) tail = tail.substr(tail.size() - STDERR_TAIL_BYTES);
  const std::string text = lossy_text(tail);
  // clang-format off
  return "[boot] stderr de node (fin, " + std::to_string(STDERR_TAIL_BYTES) + " octets max) :\n" + std::string(kbase::trim_white_space_end(text));
  // clang-format on
}

kfw::Cookie launch_cookie(const std::string& token) {
  kfw::Cookie cookie;
  cookie.name = std::string(LAUNCH_COOKIE_NAME);
  cookie.value = token;
  cookie.domain = std::string(SERVER_HOST);
  cookie.path = std::string(LAUNCH_COOKIE_PATH);
  cookie.host_only = true;
  cookie.http_only = true;
  cookie.secure = false;
  cookie.same_site = kfw::SameSite::Strict;
  cookie.expires = std::nullopt;
  return cookie;
}

bool has_launch_cookie(std::string_view token, std::vector<kfw::Cookie> cookies) {
  const bool found = std::any_of(cookies.begin(), cookies.end(), [&](const kfw::Cookie& c) {
    return c.name == LAUNCH_COOKIE_NAME && c.value == token;
  });
  // The list ends here: its values, the token among them, are wiped first.
  for (kfw::Cookie& c : cookies) kbase::wipe(c.value);
  return found;
}

std::optional<kfw::Url> server_url() {
  return kfw::Url::parse("http://" + std::string(SERVER_HOST) + ":3000/");
}

std::optional<std::vector<kfw::Cookie>> read_server_cookies(kfw::WebView& main, const kfw::Url& url,
                                                            const CookieRead& read) {
  auto cookies = read ? read(main, url.href()) : main.cookies_for_url(url.href());
  if (!cookies.ok()) return std::nullopt;
  return std::move(cookies).value();
}

void log_node_stderr_tail(const std::filesystem::path& log_dir, std::chrono::milliseconds delay) {
  std::this_thread::sleep_for(delay);
  append_backend_log(
      log_dir,
      stderr_tail_entry(detail::read_whole_file(log_dir / launcher::STDERR_LOG_FILE_NAME)));
}

void splash_fallback(kfw::AppHandle app, std::chrono::milliseconds delay) {
  std::this_thread::sleep_for(delay);
  if (app.get_webview_window(config::SPLASH_WINDOW_LABEL)) reveal_main_window(app);
}

bool wait_for_listen(std::chrono::milliseconds wait, const BootProbeLimits& limits) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (detail::connect_once(limits.listen_connect_timeout)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(limits.listen_retry_pause);
  }
}

bool fingerprint_attempt(const std::string& expected, const BootProbeLimits& limits) {
  const std::optional<std::string> answer = detail::exchange(boot_instance_request(), limits);
  return answer && answer_passes(*answer, expected);
}

void boot_probe(const kfw::AppHandle& app, const std::string& token,
                const std::filesystem::path& log_dir, const BootProbeOptions& options) {
  const BootProbeLimits& t = options.limits;
  const auto log = [&](std::string_view line) { append_backend_log(log_dir, line); };
  auto& bridge = app.state<launcher::BridgeProcesses>();

  // 1. Listen wait, then the late probe while the server process lives.
  if (!wait_for_listen(t.listen_wait, t)) {
    log_node_stderr_tail(log_dir, t.stderr_tail_delay);
    afficher_erreur_demarrage(app, "E-503", "muet", log_dir);
    bool resumed = false;
    for (int round = 0; round < t.late_probe_rounds; ++round) {
      // The lock is held for the look at the record only, never across the wait.
      if (!bridge.server_running()) break;
      if (wait_for_listen(t.late_probe_wait, t)) {
        resumed = true;
        break;
      }
    }
    if (!resumed) {
      log("[boot] sonde tardive : le serveur n'a jamais ecoute");
      return;
    }
    log("[boot] le serveur ecoute APRES l'erreur affichee : reprise du lancement");
  }
  if (options.on_stage) options.on_stage("listening");

  // 2. Progress.
  (void)raise_progress_for_step(app, BootStep::server_listening);

  // 3. Liveness: what answers may be another program on the port, our server being gone.
  if (std::optional<std::string> status = detail::dead_server_status(bridge)) {
    log("[boot] le serveur Node est mort avant la navigation : port pris ?");
    log("[boot] statut de sortie de node : " + *status);
    log_node_stderr_tail(log_dir, t.stderr_tail_delay);
    afficher_erreur_demarrage(app, "E-503", "mort", log_dir);
    return;
  }

  // 4-5. Fingerprint.
  const std::string expected = instance_fingerprint(token);
  bool passed = false;
  for (int attempt = 0; attempt < t.fingerprint_attempts && !passed; ++attempt) {
    passed = fingerprint_attempt(expected, t);
    if (!passed) std::this_thread::sleep_for(t.fingerprint_retry_pause);
  }
  if (!passed) {
    // clang-format off
    log("[boot] REFUS de navigation : le serveur sur 127.0.0.1:3000 n'est pas celui que KALVO a lance");
    // clang-format on
    afficher_erreur_demarrage(app, "E-504", "empreinte", log_dir);
    return;
  }

  // 6-8. Cookie and navigation, when there is a main window: one task of the loop stores
  // the launch cookie, reads it back (so the read sees the stored cookie) and, when it is
  // there, writes the two lines, navigates and raises the progress, in that order.
  if (std::optional<kfw::WebviewWindow> main = app.get_webview_window(config::MAIN_WINDOW_LABEL)) {
    kfw::Cookie cookie = launch_cookie(token);
    const std::optional<kfw::Url> read_back = kfw::Url::parse(READ_BACK_ADDRESS);
    kbase::Status stored = kbase::success();
    bool found = false;
    bool navigated = false;
    const kbase::Status ran = main->with_webview([&](kfw::WebView& view) {
      stored = options.store_cookie ? options.store_cookie(view, cookie) : view.set_cookie(cookie);
      if (!stored.ok()) return;
      std::optional<std::vector<kfw::Cookie>> cookies;
      if (read_back) cookies = read_server_cookies(view, *read_back, options.read_cookies);
      found = cookies && has_launch_cookie(token, std::move(*cookies));
      if (!found) return;
      // clang-format off
      log("[boot] cookie de lancement pose dans la webview et relu (HttpOnly, SameSite=Strict, Path=/api, hote 127.0.0.1)");
      // clang-format on
      const std::optional<kfw::Url> url = server_url();
      if (!url) return;
      log("[boot] navigation vers " + url->href() + " (sans jeton dans l'URL)");
      (void)view.navigate(url->href());  // a refused navigation is not reported
      navigated = true;
      (void)raise_progress_for_step(app, BootStep::navigated);
    });
    // The store keeps its own copy for the session; this one is wiped.
    kbase::wipe(cookie.value);
    if (!ran.ok()) stored = ran;
    if (!stored.ok()) {
      log("[boot] pose du cookie de lancement refusee : " + stored.message());
      afficher_erreur_demarrage(app, "E-503", "cookie", log_dir);
      return;
    }
    if (!found) {
      log("[boot] cookie de lancement ABSENT apres pose : navigation refusee");
      afficher_erreur_demarrage(app, "E-503", "cookie", log_dir);
      return;
    }
    if (navigated && options.on_stage) options.on_stage("navigated");
  }

  // 9. The fallback reveal, when nothing else has revealed the main window by then.
  start_detached_worker(app, "de repli de la fenêtre de démarrage",
                        [app, delay = t.splash_fallback_delay] { splash_fallback(app, delay); });
}

void boot_probe_thread(BootProbeArgs args, BootProbeOptions options) {
  boot_probe(args.app_handle, args.token, args.log_dir, options);
  // The token's copy of this thread is wiped before it is released.
  kbase::wipe(args.token);
}

}  // namespace kalvo_lib::shell

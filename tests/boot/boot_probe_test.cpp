// The boot probe end to end, with shortened waits: a server that died, one that never
// listens or listens late, answers that are not the launched instance's, and a cookie
// store that refuses or loses the launch cookie, or cannot read it back.
#include <winsock2.h>

#include <gtest/gtest.h>

#include "install_folder.h"
#include "launcher/server_process.h"
#include "shell/boot_probe_detail.h"

using namespace boot_test;
using nlohmann::json;

namespace {

// Lines of the probe and of the boot-failure page (the "[boot]" ones), in order.
std::vector<std::string> boot_lines(const Install& install) {
  std::vector<std::string> out;
  for (const std::string& line : install.log_lines())
    if (line.starts_with("[boot]")) out.push_back(line);
  return out;
}

// Another program on the port: a listener of this test on 127.0.0.1:3000.
class PortSquatter {
 public:
  PortSquatter() {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
  }
  ~PortSquatter() {
    if (s_ != INVALID_SOCKET) ::closesocket(s_);
    ::WSACleanup();
  }
  bool listen() {
    s_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(3000);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::bind(s_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
           ::listen(s_, 16) == 0;
  }

 private:
  SOCKET s_ = INVALID_SOCKET;
};

}  // namespace

TEST(Probe, AServerThatEndedBeforeThePortAnsweredIsDeadWithItsExitCodeAndErrorTail) {
  const std::pair<long long, std::string> codes[] = {
      {3, "exit code: 3"}, {static_cast<int>(0xC0000005), "exit code: 0xc0000005"}};
  for (const auto& [code, status] : codes) {
    SCOPED_TRACE(status);
    Install install(L"mort",
                    json{{"exit_code", code}, {"stderr_text", "EADDRINUSE 127.0.0.1:3000\n\n"}});
    install.start();
    const json record = install.wait_record("pid");
    ASSERT_TRUE(record.is_object());
    ASSERT_TRUE(wait_pid_gone(record["pid"].get<DWORD>()));
    PortSquatter squatter;  // answers only once the server is gone
    ASSERT_TRUE(squatter.listen());
    ASSERT_TRUE(install.wait_failure("E-503", "mort"));
    const auto lines = boot_lines(install);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "[boot] le serveur Node est mort avant la navigation : port pris ?");
    EXPECT_EQ(lines[1], "[boot] statut de sortie de node : " + status);
    EXPECT_EQ(lines[2], "[boot] stderr de node (fin, 2048 octets max) :");
    EXPECT_NE(install.launch_log().find("octets max) :\nEADDRINUSE 127.0.0.1:3000\n[boot]"),
              std::string::npos)
        << install.launch_log();
  }
}

TEST(Probe, NothingListeningShowsMuetThenTheLateProbeGivesUpOrResumes) {
  {
    // Lives but never listens: every late round, each a whole listen wait, then the last
    // line.
    Install install(L"muet", json{{"never_listen", true}},
                    json{{"timings",
                          {{"listen_wait", 300},
                           {"listen_connect_timeout", 50},
                           {"listen_retry_pause", 20},
                           {"late_probe_wait", 1000},
                           {"late_probe_rounds", 2},
                           {"stderr_tail_delay", 10}}}});
    install.start();
    ASSERT_TRUE(install.wait_log("[boot] ECHEC E-503 (muet) — page d'erreur demandee"));
    const auto shown = std::chrono::steady_clock::now();
    ASSERT_TRUE(install.wait_log("[boot] sonde tardive : le serveur n'a jamais ecoute"));
    const auto late = std::chrono::steady_clock::now() - shown;
    EXPECT_GE(late, 1900ms);  // both rounds
    EXPECT_LT(late, 2700ms);  // and no third
    const auto lines = boot_lines(install);
    EXPECT_EQ(lines.front(), "[boot] stderr de node : vide");
    EXPECT_EQ(lines.back(), "[boot] sonde tardive : le serveur n'a jamais ecoute");
    EXPECT_TRUE(install.wait_failure("E-503", "muet"));
  }
  {
    // Gone during the first wait: the first round finds it so and stops at once.
    Install install(L"muet-parti", json{{"exit_code", 0}},
                    json{{"timings",
                          {{"listen_wait", 300},
                           {"late_probe_wait", 5000},
                           {"late_probe_rounds", 60},
                           {"stderr_tail_delay", 10}}}});
    install.start();
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(install.wait_log("[boot] sonde tardive"));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
  }
  // Listens late: the failure page first, then the whole boot, to the server.
  Install install(L"tardif", json{{"listen_delay_ms", 900}},
                  json{{"timings",
                        {{"listen_wait", 200},
                         {"listen_retry_pause", 20},
                         {"late_probe_wait", 200},
                         {"late_probe_rounds", 20},
                         {"stderr_tail_delay", 10},
                         {"fingerprint_retry_pause", 10}}}});
  install.start();
  ASSERT_TRUE(install.wait_log("[boot] navigation vers"));
  const std::string log = install.launch_log();
  const auto resumed =
      log.find("[boot] le serveur ecoute APRES l'erreur affichee : reprise du lancement");
  ASSERT_NE(resumed, std::string::npos) << log;
  EXPECT_LT(log.find("muet"), resumed);
  EXPECT_LT(resumed, log.find("[boot] cookie de lancement pose"));
  EXPECT_TRUE(install.wait_status("main_url", "http://127.0.0.1:3000/"));
}

TEST(Probe, AnswersThatAreNotTheLaunchedInstancesAreRefusedAfterEveryAttempt) {
  const std::pair<const char*, json> cases[] = {
      {"another token's fingerprint", json{{"wrong_fingerprint", true}}},
      {"upper-case fingerprint",
       json{{"boot_answer", "HTTP/1.0 200 OK\r\n\r\n{\"instance\":\"{FP}\"}"}}},
      {"a wrong first key",
       json{{"boot_answer",
             "HTTP/1.0 200 OK\r\n\r\n{\"instance\":\"0000\",\"instance\":\"{fp}\"}"}}},
      {"HTTP/2 status line", json{{"boot_answer", "HTTP/2 200 OK\r\n\r\n{\"instance\":\"{fp}\"}"}}},
  };
  for (const auto& [why, control] : cases) {
    SCOPED_TRACE(why);
    Install install(L"empreinte", control);
    install.start();
    ASSERT_TRUE(install.wait_failure("E-504", "empreinte"));
    EXPECT_NE(
        install.launch_log().find(
            "[boot] REFUS de navigation : le serveur sur 127.0.0.1:3000 n'est pas celui que KALVO a lance\n"),
        std::string::npos);
    const json record = install.wait_record("requests");
    int asked = 0;
    for (const auto& r : record["requests"]) asked += r.value("target", "") == "/api/boot-instance";
    EXPECT_EQ(asked, 20);
  }
}

TEST(Probe, EveryFailedFingerprintAttemptIsFollowedByItsPauseTheLastOneIncluded) {
  json timings = fast_timings();
  timings["fingerprint_attempts"] = 2;
  timings["fingerprint_retry_pause"] = 1500;
  Install install(L"pause", json{{"wrong_fingerprint", true}}, json{{"timings", timings}});
  install.start();
  auto asked = [&] {
    int n = 0;
    const json record = install.record();
    if (record.is_object() && record["requests"].is_array())
      for (const auto& r : record["requests"]) n += r.value("target", "") == "/api/boot-instance";
    return n;
  };
  const auto end = std::chrono::steady_clock::now() + 15s;
  while (asked() < 2 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(asked(), 2);
  const auto last_asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(install.wait_log("[boot] REFUS de navigation"));
  EXPECT_GE(std::chrono::steady_clock::now() - last_asked, 1400ms);
  EXPECT_TRUE(install.wait_failure("E-504", "empreinte"));
  EXPECT_EQ(asked(), 2);
}

// A child that another Part has taken out of the record counts as dead, with its own text.
TEST(Probe, NoRegisteredServerIsADeadOneOfUnknownStatus) {
  kalvo_lib::launcher::BridgeProcesses empty;
  EXPECT_EQ(kalvo_lib::shell::detail::dead_server_status(empty).value_or("(running)"),
            "inconnu (processus non enregistre)");
}

TEST(Probe, AnAnswerOnAConnectionLeftOpenIsJudgedWhenTheReadTimesOut) {
  Install install(
      L"garde-ouvert",
      json{{"keep_open", true}, {"boot_answer", "HTTP/1.1 200 OK\r\n\r\n{\"instance\":\"{fp}\"}"}},
      json{{"timings",
            {{"probe_read_timeout", 300},
             {"fingerprint_retry_pause", 10},
             {"splash_fallback_delay", 300}}}});
  install.start();
  ASSERT_TRUE(install.wait_log("[boot] navigation vers"));
}

TEST(Probe, ACookieStoreThatRefusesLosesOrCannotReadTheLaunchCookieStopsTheNavigation) {
  const std::pair<const char*, const char*> cases[] = {
      {"refuse",
       "[boot] pose du cookie de lancement refusee : magasin de cookies en lecture seule"},
      {"other", "[boot] cookie de lancement ABSENT apres pose : navigation refusee"},
      {"unreadable", "[boot] cookie de lancement ABSENT apres pose : navigation refusee"},
  };
  for (const auto& [mode, line] : cases) {
    SCOPED_TRACE(mode);
    Install install(L"cookie", nullptr, json{{"cookie", mode}, {"timings", fast_timings()}});
    install.start();
    ASSERT_TRUE(install.wait_failure("E-503", "cookie"));
    const auto lines = boot_lines(install);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), line);
    EXPECT_EQ(install.launch_log().find("[boot] navigation vers"), std::string::npos);
    ASSERT_TRUE(install.wait_status("progress", "26"));
    EXPECT_EQ(install.status_values("progress").back(), "26");  // never "navigated"
    for (const auto& r : install.wait_record("requests")["requests"])
      EXPECT_NE(r.value("target", ""), "/");
  }
}

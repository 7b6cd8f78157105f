// The launch end to end: kalvo.exe started from a temporary install folder with the
// substitute server as node\node.exe, from a hostile environment, to the server shown in
// the main window; every refusal to the boot-failure page; the exit and the update
// hand-off ending the server's tree.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/ascii.h"
#include "install_folder.h"
#include "launcher_test_support.h"
#include "shell/launch_log.h"
#include "update_scene.h"

using namespace boot_test;
using nlohmann::json;

namespace {

std::string text(const std::filesystem::path& p) { return kbase::utf8_lossy(p.native()); }

bool is_wine_added(const std::string& name) {
  return name.starts_with("WINE") || name == "SystemDrive" || name == "SystemRoot";
}

std::vector<std::string> names_of(const json& pairs, bool drop_wine) {
  std::vector<std::string> out;
  for (const auto& p : pairs)
    if (!drop_wine || !is_wine_added(p[0].get<std::string>()))
      out.push_back(p[0].get<std::string>());
  return out;
}

std::string value_of(const json& pairs, const std::string& name) {
  for (const auto& p : pairs)
    if (p[0] == name) return p[1].get<std::string>();
  return "<absent>";
}

std::vector<std::string> values_of(const std::vector<std::string>& lines, const std::string& key) {
  std::vector<std::string> out;
  for (const std::string& line : lines)
    if (line.starts_with(key + "=")) out.push_back(line.substr(key.size() + 1));
  return out;
}

std::string resource_line(const Install& i, bool exists) {
  return "[spawn] resource_dir=" + text(i.root()) +
         " server_js_exists=" + (exists ? "true" : "false");
}

std::string audit_refusal(const Install& i, const std::string& problems) {
  return "[spawn] REFUS : le dossier d'installation " + text(i.root()) +
         " est modifiable par d'autres comptes du poste, ou ses droits ne se lisent pas (" +
         problems +
         ") — désinstallez KALVO puis réinstallez-le dans son dossier par défaut (%LOCALAPPDATA%\\KALVO)";
}

void unix_shell(Install& i, const std::string& script) {
  ASSERT_TRUE(launcher_test::run_unix_shell(script, i.work()));
}

std::string unix(const std::filesystem::path& p) { return "'" + launcher_test::unix_path(p) + "'"; }

// The launch's "[spawn]" lines, once the boot-failure page with "spawn" is shown.
std::vector<std::string> spawn_lines_of_refusal(const Install& install) {
  EXPECT_TRUE(install.wait_failure("E-503", "spawn"));
  std::vector<std::string> mine;
  for (const std::string& line : install.log_lines())
    if (line.starts_with("[spawn]")) mine.push_back(line);
  return mine;
}

}  // namespace

TEST(Boot, AHostileEnvironmentGivesTheServerOnlyWhatTheRulesLetThroughAndTheTokenNowhereElse) {
  Install install(L"boot-ok", json{{"spawn_child", true}, {"stderr_text", "démarrage\n"}});
  const auto folders = kalvo_lib::shell::user_folders();
  ASSERT_TRUE(folders);
  const std::filesystem::path good_bin = install.work() / L"bin";
  std::filesystem::create_directories(good_bin);
  const std::vector<std::wstring> env = {
      L"=C:=C:\\x",
      L"PATH=C:\\windows\\system32;relative\\dir;" + good_bin.native(),
      L"TEMP=\\\\evil\\share",
      L"NODE_OPTIONS=--require C:\\evil.js",
      L"KALVO_API_TOKEN=stolen",
      L"PORT=1",
      L"HTTP_PROXY=http://evil:8080",
      L"USERNAME=tester",
      L"USERDOMAIN=bad\tdomain",
      L"BAD\xD800NAME=1",
      L"VALUE_BAD=\xDC00",
  };
  // kalvo.exe holds an inheritable event and file of its own: neither may reach the server.
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  const kbase::UniqueHandle event(::CreateEventW(&inheritable, TRUE, FALSE, nullptr));
  const kbase::UniqueHandle file(::CreateFileW((install.work() / L"held.txt").c_str(),
                                               GENERIC_WRITE, FILE_SHARE_READ, &inheritable,
                                               CREATE_ALWAYS, 0, nullptr));
  ASSERT_TRUE(event && file);
  install.start(&env, {event.get(), file.get()});
  ASSERT_TRUE(install.wait_log("[boot] navigation vers"));
  ASSERT_TRUE(install.wait_status("main_url", "http://127.0.0.1:3000/"));
  EXPECT_TRUE(install.wait_status("main_visible", "1"));  // the fallback reveal
  EXPECT_TRUE(install.wait_status("progress", "34"));
  EXPECT_EQ(install.status_values("progress").back(), "34");
  const json record = install.wait_record("listening");
  ASSERT_TRUE(record.is_object());
  const json& server_env = record["environment"];

  // Only the rules' variables, then the server's own, reach the server.
  const std::string base =
      "C:\\windows\\System32;C:\\windows;C:\\windows\\System32\\Wbem;"
      "C:\\windows\\System32\\WindowsPowerShell\\v1.0";
  EXPECT_EQ(value_of(server_env, "PATH"), base + ";" + text(good_bin));
  const std::string temp = text(folders->local_app_data / L"Temp");
  EXPECT_EQ(value_of(server_env, "TEMP"), temp);
  EXPECT_EQ(value_of(server_env, "TMP"), temp);
  EXPECT_EQ(value_of(server_env, "USERNAME"), "tester");
  const std::string token = value_of(server_env, "KALVO_API_TOKEN");
  EXPECT_EQ(token.size(), 64u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  const std::vector<std::string> names = names_of(server_env, true);
  for (const char* absent : {"NODE_OPTIONS", "HTTP_PROXY", "USERDOMAIN", "=C:", "VALUE_BAD"})
    EXPECT_EQ(std::count(names.begin(), names.end(), absent), 0) << absent;
  // The server's own variables come last, each with its value: the inherited PORT and
  // KALVO_API_TOKEN are not among them, the paths are the install and data folders'.
  const std::vector<std::pair<std::string, std::string>> own = {
      {"PORT", "3000"},
      {"HOSTNAME", "127.0.0.1"},
      {"NODE_ENV", "production"},
      {"KALVO_DESKTOP", "1"},
      {"USE_PYTHON_BACKEND", "1"},
      {"KALVO_RESOURCE_DIR", text(install.root())},
      {"KALVO_USER_DATA_DIR", text(install.data())},
      {"KALVO_PYTHON_BIN", text(install.root() / L"python" / L"python.exe")},
      {"KALVO_TESSERACT_BIN", text(install.root() / L"tesseract" / L"tesseract.exe")},
      {"KALVO_TESSDATA_DIR", text(install.root() / L"tesseract" / L"tessdata")},
      {"KALVO_API_TOKEN", token},
      {"KALVO_VEILLE_PARENT", "1"},
  };
  std::vector<std::pair<std::string, std::string>> tail;
  for (const auto& p : server_env)
    if (!is_wine_added(p[0].get<std::string>()))
      tail.emplace_back(p[0].get<std::string>(), p[1].get<std::string>());
  ASSERT_GE(tail.size(), own.size());
  tail.erase(tail.begin(), tail.end() - static_cast<std::ptrdiff_t>(own.size()));
  EXPECT_EQ(tail, own);

  // One argument, the script; the working folder; exactly the three standard streams.
  EXPECT_EQ(record["command_line"], "\"" + text(install.runtime()) + "\" " +
                                        text(install.root() / L"server" / L"server.js"));
  EXPECT_EQ(record["working_folder"], text(install.root() / L"server"));
  EXPECT_EQ(record["std_types"], json({"pipe", "char", "pipe"}));
  ASSERT_TRUE(record["inheritable_handles"].is_array()) << record["inheritable_handles"];
  auto inherited = record["inheritable_handles"].get<std::vector<std::string>>();
  std::sort(inherited.begin(), inherited.end());
  EXPECT_EQ(inherited, (std::vector<std::string>{"stderr", "stdin", "stdout"}))
      << record["inheritable_handles"];

  // The launch log, line for line.
  const std::vector<std::string> lines = install.log_lines();
  const std::string pid = std::to_string(record["pid"].get<long long>());
  ASSERT_GE(lines.size(), 8u) << install.launch_log();
  EXPECT_EQ(lines[0], "[spawn] resource_dir=" + text(install.root()) + " server_js_exists=true");
  EXPECT_EQ(
      lines[1],
      "[spawn] environnement : TEMP hérité absent, non local ou modifiable par un autre compte : repli sur " +
          temp);
  EXPECT_EQ(
      lines[2],
      "[spawn] environnement : PATH : 1 entrée(s) écartée(s) (relative, réseau, absente ou modifiable par un autre compte) : relative\\dir");
  EXPECT_EQ(
      lines[3],
      "[spawn] environnement : réseau : HTTP_PROXY héritée de l'environnement du compte, NON remise — un proxy ou une autorité de certification ne se déclarent qu'en variable SYSTÈME, par un administrateur");
  EXPECT_TRUE(lines[4].starts_with("[spawn] environnement : ")) << lines[4];
  EXPECT_NE(
      lines[4].find(
          " variable(s) héritée(s) non remise(s) au serveur : NODE_OPTIONS, KALVO_API_TOKEN, PORT, HTTP_PROXY, USERDOMAIN, "),
      std::string::npos)
      << lines[4];
  EXPECT_EQ(lines[5], "[spawn] node lance pid=" + pid + " (" + text(install.runtime()) + ")");
  EXPECT_EQ(
      lines[6],
      "[boot] cookie de lancement pose dans la webview et relu (HttpOnly, SameSite=Strict, Path=/api, hote 127.0.0.1)");
  EXPECT_EQ(lines[7], "[boot] navigation vers http://127.0.0.1:3000/ (sans jeton dans l'URL)");

  // The token is in no log, no argument and no URL: only in the server's environment.
  EXPECT_EQ(install.launch_log().find(token), std::string::npos);
  EXPECT_EQ(kalvo_test::read_file(install.data() / L"node-demarrage.log"), "démarrage\n");
  EXPECT_EQ(record["command_line"].get<std::string>().find(token), std::string::npos);
  ASSERT_TRUE(install.wait_record("requests").is_object());
  for (const auto& request : install.wait_record("requests")["requests"])
    EXPECT_EQ(request.value("target", "").find(token), std::string::npos);
  for (const auto& [key, value] : install.status()) EXPECT_EQ(value.find(token), std::string::npos);

  // The exit ends the server's whole tree; none of its taskkill's variables holds the token.
  const json tree = install.wait_record("child_pid");
  ASSERT_TRUE(tree.is_object());
  EXPECT_EQ(install.close_and_wait(), 0u);
  EXPECT_TRUE(wait_pid_gone(tree["pid"].get<DWORD>(), 5000));
  EXPECT_TRUE(wait_pid_gone(tree["child_pid"].get<DWORD>(), 5000));
  const std::vector<std::string> taskkill_env = install.taskkill_environment();
  ASSERT_FALSE(taskkill_env.empty());
  for (const std::string& entry : taskkill_env)
    EXPECT_EQ(entry.find(token), std::string::npos) << entry;
}

TEST(Boot, TheUpdateHandOffEndsTheServerTreeStartsTheInstallerAndTheExitFindsNothingLeft) {
  kalvo_update_test::UpdateScene scene;
  const auto installer =
      scene.installer_from(kalvo_test::exe_dir() / L"installer_fixture.exe", L"boot");
  scene.fields().posee = kalvo_update_test::timestamp(
      *kalvo_lib::update::system_clock_seconds() - 5);  // the program reads the real clock
  scene.write_marker();
  scene.remember(installer.native() + L".record");
  Install install(L"boot-update", json{{"spawn_child", true}},
                  json{{"update_after_navigated", true}});
  install.start();
  ASSERT_TRUE(install.wait_log("[maj] installeur lance pid="));
  EXPECT_EQ(install.wait_exit(), 0u);
  const json tree = install.wait_record("child_pid");
  ASSERT_TRUE(tree.is_object());
  EXPECT_TRUE(wait_pid_gone(tree["pid"].get<DWORD>(), 5000));
  EXPECT_TRUE(wait_pid_gone(tree["child_pid"].get<DWORD>(), 5000));
  // One taskkill, the hand-off's: the exit found no server left.
  EXPECT_EQ(kalvo_test::read_lines(install.taskkill_record()),
            std::vector<std::string>{"/PID " + std::to_string(tree["pid"].get<DWORD>()) +
                                     " /T /F"});

  // The launch token reaches neither taskkill nor the installer, by name or by value.
  const std::string token = value_of(tree["environment"], "KALVO_API_TOKEN");
  ASSERT_EQ(token.size(), 64u);
  const std::vector<std::string> installed = kalvo_update_test::installer_record(installer);
  ASSERT_FALSE(values_of(installed, "pid").empty());
  for (const auto& [who, entries] : {std::pair{"taskkill", install.taskkill_environment()},
                                     std::pair{"installer", values_of(installed, "env")}}) {
    ASSERT_FALSE(entries.empty()) << who;
    for (const std::string& entry : entries) {
      EXPECT_FALSE(kbase::ascii::istarts_with(entry, "KALVO_API_TOKEN=")) << who << ": " << entry;
      EXPECT_EQ(entry.find(token), std::string::npos) << who << ": " << entry;
    }
  }
  EXPECT_TRUE(wait_pid_gone(std::stoul(values_of(installed, "pid").front())));
}

// Each refusal: its one line, no server, and the boot-failure page with "spawn".
TEST(Boot, EveryRefusalOfTheLaunchLogsItsOneLineAndStartsNoServer) {
  struct Case {
    const wchar_t* tag;
    std::function<void(Install&)> prepare;
    json options;
    std::function<std::vector<std::string>(const Install&)> lines;
  };
  const std::string runtime_refusal =
      "[spawn] ECHEC : node.exe absent du bundle, aucun repli sur le PATH (bundle mal assemble)";
  const Case cases[] = {
      {L"no-script",
       [](Install& i) { std::filesystem::remove(i.root() / L"server" / L"server.js"); },
       json{{"no_folders", true}},
       [&](const Install& i) { return std::vector<std::string>{resource_line(i, false)}; }},
      {L"no-folders", nullptr, json{{"no_folders", true}},
       [&](const Install& i) {
         return std::vector<std::string>{
             resource_line(i, true),
             "[spawn] REFUS : dossiers du compte (profil, AppData) illisibles — serveur non lancé"};
       }},
      {L"no-sid", nullptr, json{{"no_sid", true}},
       [&](const Install& i) {
         return std::vector<std::string>{
             resource_line(i, true),
             "[spawn] REFUS : droits du poste illisibles (SID du compte courant illisible) — serveur non lancé"};
       }},
      {L"others-write",
       [&](Install& i) {
         kalvo_test::write_file(i.root() / L"libnode.dll", "x");
         unix_shell(i, "chmod o+w " + unix(i.root() / L"libnode.dll"));
       },
       json::object(),
       [&](const Install& i) {
         return std::vector<std::string>{
             resource_line(i, true),
             audit_refusal(i, text(i.root() / L"libnode.dll") + " : S-1-1-0:0x1301ff")};
       }},
      {L"other-owner", [&](Install& i) { unix_shell(i, "chown 1234 " + unix(i.runtime())); },
       json::object(),
       [&](const Install& i) {
         const std::string p = text(i.runtime());
         // The shipped runtime: its owner's own grant, then the owner.
         return std::vector<std::string>{
             resource_line(i, true),
             audit_refusal(i, p + " : S-1-5-7:0x1f01ff | " + p + " : propriétaire S-1-5-7")};
       }},
      {L"runtime-folder",
       [](Install& i) {
         std::filesystem::remove(i.runtime());
         std::filesystem::create_directories(i.runtime());
       },
       json::object(),
       [&](const Install& i) {
         return std::vector<std::string>{resource_line(i, true), runtime_refusal};
       }},
      {L"no-runtime", [](Install& i) { std::filesystem::remove(i.runtime()); }, json::object(),
       [&](const Install& i) {
         return std::vector<std::string>{resource_line(i, true), runtime_refusal};
       }},
      {L"no-windows", nullptr, json{{"no_windows_dir", true}},
       [&](const Install& i) {
         return std::vector<std::string>{
             resource_line(i, true),
             "[spawn] REFUS : dossier de Windows illisible — serveur non lancé"};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(kbase::utf8_lossy(c.tag));
    json options = c.options;
    Install install(std::wstring(L"refus-") + c.tag, nullptr, options);
    if (c.prepare) c.prepare(install);
    install.start();
    EXPECT_EQ(spawn_lines_of_refusal(install), c.lines(install)) << install.launch_log();
    EXPECT_FALSE(install.server_started());
    for (const std::string& p : install.status_values("progress")) EXPECT_LT(std::stoi(p), 16);
    EXPECT_EQ(install.close_and_wait(), 0u);
  }
}

// Every path that the audit reads: the install folder itself, each direct entry, and each
// shipped executable that is present. Writable by everyone (under Wine, the Unix mode that
// the rights are read from), any one of them refuses the launch, and the one line names
// every such path in the audit's order.
TEST(Boot, EveryAuditedPathThatAnotherAccountMayWriteIsNamedInTheOneRefusalLine) {
  struct Case {
    const wchar_t* tag;
    std::vector<std::wstring> writable;  // below the install folder; "" is the folder itself
  };
  const Case cases[] = {
      {L"folder", {L""}},
      {L"entry", {L"kalvo.exe"}},
      {L"node", {L"node\\node.exe"}},
      {L"python", {L"python\\python.exe"}},
      {L"server", {L"server\\server.js"}},
      {L"tesseract", {L"tesseract\\tesseract.exe"}},
      {L"several", {L"", L"kalvo.exe", L"python\\python.exe", L"tesseract\\tesseract.exe"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(kbase::utf8_lossy(c.tag));
    Install install(std::wstring(L"audit-") + c.tag, nullptr);
    for (const wchar_t* tool : {L"python\\python.exe", L"tesseract\\tesseract.exe"}) {
      std::filesystem::create_directories((install.root() / tool).parent_path());
      kalvo_test::write_file(install.root() / tool, "x");
    }
    std::string script = "chmod o+w", problems;
    for (const std::wstring& below : c.writable) {
      const std::filesystem::path p = below.empty() ? install.root() : install.root() / below;
      script += ' ';
      script += unix(p);
      problems += (problems.empty() ? "" : " | ") + text(p) + " : S-1-1-0:0x1301ff";
    }
    unix_shell(install, script);
    install.start();
    EXPECT_EQ(
        spawn_lines_of_refusal(install),
        (std::vector<std::string>{resource_line(install, true), audit_refusal(install, problems)}))
        << install.launch_log();
    EXPECT_FALSE(install.server_started());
    EXPECT_EQ(install.close_and_wait(), 0u);
  }
}

TEST(Boot, AServerThatCannotBeCreatedLogsTheSystemsErrorAndTheRuntime) {
  Install install(L"bad-exe", nullptr);
  kalvo_test::write_file(install.runtime(), "ceci n'est pas un programme");
  install.start();
  ASSERT_TRUE(install.wait_failure("E-503", "spawn"));
  const auto lines = install.log_lines();
  ASSERT_GE(lines.size(), 2u);
  const std::string prefix = "[spawn] ECHEC spawn node: ";
  const std::string last = *std::find_if(
      lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
  EXPECT_TRUE(last.ends_with("(code 193) (" + text(install.runtime()) + ")")) << last;
  EXPECT_FALSE(install.server_started());
}

TEST(Boot, AFailingRandomSourceStartsNothingAndItsFallbackIsUsedWhenTheFirstFails) {
  {
    Install install(L"aleas", nullptr, json{{"random", "fail"}});
    install.start();
    ASSERT_TRUE(install.wait_failure("E-503", "aleas"));
    const auto lines = install.log_lines();
    EXPECT_EQ(lines.front(), "[boot] aleas OS indisponible : serveur non lance");
    EXPECT_EQ(install.launch_log().find("[spawn]"), std::string::npos);
    EXPECT_FALSE(install.server_started());
  }
  Install install(L"aleas-repli", nullptr, json{{"random", "fallback"}});
  install.start();
  ASSERT_TRUE(install.wait_log("[boot] navigation vers"));
}

TEST(Boot, WithoutAMainWindowTheProbeStopsAfterTheFingerprintAndTheFallbackStillReveals) {
  Install install(L"sans-main", json{{"spawn_child", true}}, json{{"no_main_window", true}});
  install.start();
  const json tree = install.wait_record("child_pid");
  ASSERT_TRUE(tree.is_object());
  // The fallback's reveal closes the splash window, the last one: the program ends.
  EXPECT_EQ(install.wait_exit(), 0u);
  for (const std::string& line : install.log_lines())
    EXPECT_FALSE(line.starts_with("[boot]")) << line;
  const json record = install.wait_record("requests");
  ASSERT_TRUE(record.is_object());
  EXPECT_EQ(record["requests"].size(), 1u) << record.dump();
  EXPECT_EQ(install.status_values("progress").back(), "26");
  EXPECT_TRUE(wait_pid_gone(tree["pid"].get<DWORD>(), 5000));
  EXPECT_TRUE(wait_pid_gone(tree["child_pid"].get<DWORD>(), 5000));
}

// The start-up spine through real processes: kalvo.exe itself, and kalvo_test_app, which
// runs the same `run` with a stand-in launch phase (a real process tree as the server).

#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include <chrono>
#include <cwchar>
#include <fstream>
#include <sstream>
#include <thread>

#include "child_process.h"
#include "base/win_handle.h"
#include "shell/boot_failure.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;

// Owns one started program. A test that stops early at a failed assertion drops its Child, and the
// destructor then ends the program so that it does not outlive the test.
struct Child {
  kbase::UniqueHandle process;
  DWORD pid = 0;
  std::filesystem::path stderr_file;

  // The exit code, or 259 when it still runs after the wait.
  DWORD wait(std::chrono::milliseconds limit = 20s) const {
    ::WaitForSingleObject(process.get(), static_cast<DWORD>(limit.count()));
    DWORD code = 0;
    ::GetExitCodeProcess(process.get(), &code);
    return code;
  }
  std::string error_output() const { return kalvo_test::read_file(stderr_file); }
  ~Child() {
    // The zero wait only polls: a program that has already exited keeps its own exit code and is
    // left alone.
    if (process && wait(0ms) == STILL_ACTIVE) ::TerminateProcess(process.get(), 1);
  }
};

// Starts the program with standard input and output on the null device and the error
// output in a file; with an environment block when one is given.
std::unique_ptr<Child> start(const std::filesystem::path& exe, const std::wstring& args,
                             const std::filesystem::path& work, const std::wstring* env = nullptr) {
  auto child = std::make_unique<Child>();
  child->stderr_file = work / L"stderr.txt";
  // Sharing for reading lets the file be opened while this handle is held, and CREATE_ALWAYS
  // empties what an earlier start in the same folder wrote.
  kbase::UniqueHandle err(::CreateFileW(child->stderr_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                        nullptr, CREATE_ALWAYS, 0, nullptr));
  kalvo_test::ChildCommand command(exe, args);
  command.std_err = err.get();
  if (env) command.environment = *env;
  auto started = kalvo_test::start_child(command);
  if (!started) {
    ADD_FAILURE() << started.message();
    // The failure is already recorded. The caller still gets an object it can dereference, with an
    // empty process handle and pid 0.
    return child;
  }
  child->process = std::move(started->process);
  child->pid = started->pid;
  return child;
}

std::unique_ptr<Child> start_app(const std::wstring& role, const kalvo_test::ScratchDir& dir,
                                 const std::wstring* env = nullptr) {
  // The program gets the role first and the scratch folder second, in quotes so that a path with
  // spaces stays one argument.
  return start(kalvo_test::exe_dir() / L"kalvo_test_app.exe",
               role + L" \"" + dir.path().native() + L"\"", dir.path(), env);
}

// "key=value" lines of status.txt once `key` has appeared (up to 15 s).
std::map<std::string, std::string> wait_status(const kalvo_test::ScratchDir& dir,
                                               const std::string& key) {
  for (int i = 0; i < 1500; ++i) {
    // The map is built anew in each round, so a half-written line read earlier leaves nothing
    // behind.
    std::map<std::string, std::string> out;
    std::istringstream in(kalvo_test::read_file(dir.path() / L"status.txt"));
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();  // written in text mode
      const auto eq = line.find('=');
      out[line.substr(0, eq)] = eq == std::string::npos ? "" : line.substr(eq + 1);
    }
    if (out.count(key)) return out;
    std::this_thread::sleep_for(10ms);
  }
  ADD_FAILURE() << "status " << key << " never came; status.txt:\n"
                << kalvo_test::read_file(dir.path() / L"status.txt") << "error output:\n"
                << kalvo_test::read_file(dir.path() / L"stderr.txt");
  // After a timeout the map is empty, so a caller's at() throws and ends its test there, while
  // operator[] yields an empty string.
  return {};
}

// Window handles arrive in the status file as decimal numbers.
HWND as_hwnd(const std::string& text) {
  return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::stoull(text)));
}

bool alive(DWORD pid) {
  // A process that has exited can still be opened while somebody holds a handle to it, so opening
  // alone proves nothing. The process object is signalled at exit, hence a zero wait that times
  // out means it still runs. A pid that cannot be opened counts as not alive.
  kbase::UniqueHandle h(::OpenProcess(SYNCHRONIZE, FALSE, pid));
  return h && ::WaitForSingleObject(h.get(), 0) == WAIT_TIMEOUT;
}

void expect_tree_gone(const std::map<std::string, std::string>& status) {
  for (const char* key : {"parent", "leaf"}) {
    const DWORD pid = static_cast<DWORD>(std::stoul(status.at(key)));
    bool gone = false;
    // The processes may end a little after the program itself, so each gets up to 200 rounds of 10
    // ms, about 2 s, before it counts as left over.
    for (int i = 0; i < 200 && !gone; ++i) {
      gone = !alive(pid);
      if (!gone) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(gone) << key << " " << pid << " still runs";
  }
}

HWND visible_window_of(DWORD pid) {
  // The pair carries the wanted pid into the callback and the window found back out of it, through
  // the one LPARAM.
  std::pair<DWORD, HWND> found{pid, nullptr};
  ::EnumWindows(
      [](HWND h, LPARAM lp) -> BOOL {
        auto* want = reinterpret_cast<std::pair<DWORD, HWND>*>(lp);
        DWORD owner = 0;
        ::GetWindowThreadProcessId(h, &owner);
        // The enumeration goes on after a match, so with several visible windows the last one
        // listed wins. With none the result stays null.
        if (owner == want->first && ::IsWindowVisible(h)) want->second = h;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found.second;
}

TEST(ShippedProgram, ClosingItsSplashWindowQuitsWithZeroAndNoMessage) {
  kalvo_test::ScratchDir dir(L"kalvo-exe");
  auto kalvo = start(kalvo_test::exe_dir() / L"kalvo.exe", L"", dir.path());
  HWND splash = nullptr;
  for (int i = 0; i < 1500 && splash == nullptr; ++i) {
    splash = visible_window_of(kalvo->pid);
    if (splash == nullptr) std::this_thread::sleep_for(10ms);
  }
  ASSERT_NE(splash, nullptr);
  wchar_t title[64] = {};
  ::GetWindowTextW(splash, title, 64);
  EXPECT_STREQ(title, L"KALVO");
  EXPECT_TRUE(::IsZoomed(splash));  // maximized although its size is 800 x 600
  // Beside no server the boot fails and reveals the main window; the user closes what shows.
  for (int i = 0; i < 100 && kalvo->wait(100ms) == STILL_ACTIVE; ++i) {
    // The window is looked up again in each round, because the one showing can change from the
    // splash to the main window between two closes.
    if (HWND shown = visible_window_of(kalvo->pid)) ::PostMessageW(shown, WM_CLOSE, 0, 0);
  }
  EXPECT_EQ(kalvo->wait(), 0u);
  EXPECT_EQ(kalvo->error_output(), "");
}

TEST(ExitPaths, SplashClosedBeforeTheRevealQuitsWithZeroAndEndsTheServerTree) {
  kalvo_test::ScratchDir dir(L"splash-close");
  auto app = start_app(L"tree", dir);
  auto status = wait_status(dir, "leaf");
  // Seeing the leaf alive before the close gives the later check its meaning: the tree was there
  // and then ended.
  ASSERT_TRUE(alive(static_cast<DWORD>(std::stoul(status.at("leaf")))));
  ::PostMessageW(as_hwnd(status.at("splash")), WM_CLOSE, 0, 0);
  EXPECT_EQ(app->wait(), 0u);
  expect_tree_gone(status);
}

TEST(ExitPaths, AfterTheRevealClosingTheSplashKeepsRunningUntilTheLastWindowCloses) {
  kalvo_test::ScratchDir dir(L"reveal");
  auto app = start_app(L"tree-reveal", dir);
  auto status = wait_status(dir, "revealed");
  // The pause gives a wrongly triggered exit time to happen, since a check right after the reveal
  // could pass too early.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(app->wait(0ms), STILL_ACTIVE);  // the reveal's own close did not end it
  EXPECT_FALSE(::IsWindow(as_hwnd(status.at("splash"))));
  EXPECT_TRUE(alive(static_cast<DWORD>(std::stoul(status.at("parent")))));
  ::PostMessageW(as_hwnd(status.at("main")), WM_CLOSE, 0, 0);
  EXPECT_EQ(app->wait(), 0u);
  expect_tree_gone(status);
}

// Only the '\n' is taken off. Unlike in wait_status a trailing '\r' stays, so it would show up in
// an exact comparison.
std::vector<std::string> lines_of(const std::filesystem::path& file) {
  std::vector<std::string> out;
  std::istringstream in(kalvo_test::read_file(file));
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(BootFailure, EndsOnTheRevealedBootFailurePageWithTheProgramStillRunning) {
  kalvo_test::ScratchDir dir(L"boot-failure");
  auto app = start_app(L"boot-failure", dir);
  auto status = wait_status(dir, "revealed");
  ASSERT_TRUE(status.count("main"));
  // The program's icon on both windows, seen from inside the program.
  EXPECT_EQ(status["icon-main"], "256");
  EXPECT_EQ(status["icon-splashscreen"], "256");

  const auto data = dir.path() / L"data";
  // The expected address is built by the shell's own function, so the test does not spell out how
  // the log path is encoded in the query.
  const auto page = kalvo_lib::shell::error_page_url("http://kfw.localhost", "E-503", "spawn",
                                                     data / L"backend-spawn.log");
  ASSERT_TRUE(page);
  EXPECT_EQ(status["url"], page->href());
  EXPECT_EQ(status["load"], "200");  // the page itself, served from the front-end folder
  const HWND main = as_hwnd(status.at("main"));
  EXPECT_TRUE(::IsWindowVisible(main));
  EXPECT_TRUE(::IsZoomed(main));
  EXPECT_FALSE(::IsWindow(as_hwnd(status.at("splash"))));

  // Past the watchdog's time: the page's load took the flag, so nothing more is logged,
  // and the closed splash window did not end the program.
  std::this_thread::sleep_for(3500ms);
  EXPECT_EQ(app->wait(0ms), STILL_ACTIVE);
  // The whole list is compared, so an additional line, a missing one or another order fails.
  EXPECT_EQ(lines_of(data / L"backend-spawn.log"),
            (std::vector<std::string>{
                "[boot] ECHEC E-503 (spawn) — page d'erreur demandee",
                "[boot] navigation demandee vers la page d'erreur : " + page->href()}));

  ::PostMessageW(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(app->wait(), 0u);
  EXPECT_EQ(app->error_output(), "");
}

TEST(ExitPaths, ExitWithNoServerRegisteredStillQuitsWithZero) {
  kalvo_test::ScratchDir dir(L"no-server");
  auto app = start_app(L"none", dir);
  auto status = wait_status(dir, "splash");
  ::PostMessageW(as_hwnd(status.at("splash")), WM_CLOSE, 0, 0);
  EXPECT_EQ(app->wait(), 0u);
  EXPECT_EQ(app->error_output(), "");
}

TEST(Preparation, LoaderVariablesAreGoneForTheProgramAndItsChildren) {
  kalvo_test::ScratchDir dir(L"env");
  std::wstring env;
  // The entries probe the edges of the prefix: any letter case and the bare "WEBVIEW2_" must go,
  // while a prefix further inside the name or without its underscore must stay. A name with a lone
  // surrogate stays too and reads back with U+FFFD in its place.
  for (const std::wstring& e :
       {std::wstring(L"=C:=C:\\x"), std::wstring(L"WEBVIEW2_USER_DATA_FOLDER=C:\\evil"),
        std::wstring(L"webview2_browser_executable_folder=C:\\evil"),
        std::wstring(L"WebView2_Release_Channel_Preference=1"), std::wstring(L"WEBVIEW2_=x"),
        std::wstring(L"XWEBVIEW2_KEEP=1"), std::wstring(L"WEBVIEW2KEEP=1"),
        std::wstring(L"WEBVIEW2_\xD800=1")})
    env += e + L'\0';
  // Each entry ends in a NUL, and one more NUL closes the block.
  env += L'\0';
  auto app = start_app(L"env", dir, &env);
  ASSERT_EQ(app->wait(), 0u) << app->error_output();
  for (const wchar_t* file : {L"self.txt", L"child.txt"}) {
    // The leading line break lets the first name match as a whole line like the others. Whole
    // lines matter here: a bare "WEBVIEW2_" would otherwise be found inside the kept name that
    // continues it.
    std::string names = "\n";
    names += kalvo_test::read_file(dir.path() / file);
    for (const char* kept :
         {"\n=C:\n", "\nXWEBVIEW2_KEEP\n", "\nWEBVIEW2KEEP\n", "\nWEBVIEW2_\xEF\xBF\xBD\n"})
      EXPECT_NE(names.find(kept), std::string::npos) << kept << " missing in " << file;
    for (const char* gone :
         {"\nWEBVIEW2_USER_DATA_FOLDER\n", "\nwebview2_browser_executable_folder\n",
          "\nWebView2_Release_Channel_Preference\n", "\nWEBVIEW2_\n"})
      EXPECT_EQ(names.find(gone), std::string::npos) << gone << " still in " << file;
  }
}

// This process's environment and one loader variable more, whose removal the window
// phase logs once it has built the main window.
std::wstring environment_with_loader_variable() {
  std::wstring block;
  wchar_t* env = ::GetEnvironmentStringsW();
  // Each step skips one string and its NUL until an empty string marks the end. Appending p copies
  // no terminator, so it is added separately.
  for (const wchar_t* p = env; *p != L'\0'; p += std::wcslen(p) + 1) (block += p) += L'\0';
  ::FreeEnvironmentStringsW(env);
  block += L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE=1";
  block += L'\0';
  block += L'\0';
  return block;
}

TEST(Preparation, FailuresBeforeTheLoopEndWith101AMessageAndNoLaunchLog) {
  // Every start carries a loader variable: one that gets past the main window logs it.
  const std::wstring env = environment_with_loader_variable();
  {
    kalvo_test::ScratchDir dir(L"log");
    // This normal start is the control: it shows that the variable does reach the log, so a
    // missing log in the cases below means that the start ended earlier.
    auto app = start_app(L"none", dir, &env);
    auto status = wait_status(dir, "splash");
    ::PostMessageW(as_hwnd(status.at("splash")), WM_CLOSE, 0, 0);
    EXPECT_EQ(app->wait(), 0u);
    // clang-format off
    const std::string logged = "[boot] variables WEBVIEW2_* héritées de l'environnement, retirées : WEBVIEW2_RELEASE_CHANNEL_PREFERENCE";
    // clang-format on
    EXPECT_EQ(lines_of(dir.path() / L"data" / L"backend-spawn.log"),
              std::vector<std::string>{logged});
  }
  struct Case {
    const wchar_t* role;
    const char* message;
    bool before_main_window;  // fail-setup fails after the window phase, which may log
  };
  const Case cases[] = {
      {L"fail-setup", "KALVO : la mise en place de l'application a échoué : fenêtre refusée",
       false},
      {L"fail-main",
       "KALVO : la mise en place de l'application a échoué : a window with the label `main` already exists",
       true},
      {L"fail-context", "KALVO : la création du contexte de l'application a échoué", true},
      {L"fail-build", "KALVO : la construction de l'application a échoué : ", true},
  };
  for (const Case& c : cases) {
    kalvo_test::ScratchDir dir(L"fail");
    // With fail-setup the window phase completes and would log the variable, so that role starts
    // without the prepared block and its log must be absent for want of anything to report.
    auto app = start_app(c.role, dir, c.before_main_window ? &env : nullptr);
    EXPECT_EQ(app->wait(), 101u) << c.message;
    // rfind with position 0 tests for a prefix only, which leaves room for text after the message,
    // such as the cause that follows the colon of fail-build.
    EXPECT_EQ(app->error_output().rfind(c.message, 0), 0u) << app->error_output();
    EXPECT_FALSE(std::filesystem::exists(dir.path() / L"data" / L"backend-spawn.log")) << c.message;
  }
}

}  // namespace

// The program's start-up with test roles: `run` as shipped, plus a stand-in launch phase
// that plays the server and the reveal, so tests can drive the exit paths from outside.
//
//   kalvo_test_app.exe <role> <work folder>
//     none         the splash window only; writes "splash=<hwnd>" into status.txt
//     tree         also registers a process tree (tree_fixture) as the server; writes
//                  "parent=<pid>" and "leaf=<pid>"
//     tree-reveal  also a worker reveals the hidden main window that the start-up hook
//                  built, and writes "main=<hwnd>" and "revealed"
//     boot-failure a boot failure on the main thread at the end of the hook; writes
//                  "icon-<label>=<width>" of each window and "main=<hwnd>", then, once the
//                  main window is visible, "url=<its page>", "load=<HTTP status>" and
//                  "revealed"
//     env          writes its own environment's names to self.txt and those a child sees
//                  to child.txt, then exits with 0
//     dump         (the child of "env") writes its names to child.txt
//     fail-setup | fail-main | fail-context | fail-build   a failure at that point of
//                  the start (fail-main: a "main" window exists before the hook builds it)
// The application-data folder is <work folder>\data.

#include <windows.h>
#include <shellapi.h>

#include <fstream>
#include <stdexcept>
#include <thread>

#include "config/generated_context.h"
#include "launcher/server_process.h"
#include "framework/webview_driver.h"
#include "framework/window.h"
#include "shell/boot_failure.h"
#include "shell/env_names.h"
#include "shell/reveal.h"
#include "shell/startup.h"
#include "base/text.h"
#include "test_support.h"
#include "tree_process.h"

namespace {

std::filesystem::path work;

void append_status(const std::string& line) {
  std::ofstream(work / L"status.txt", std::ios::app) << line << "\n";
}

std::string hwnd_text(HWND h) { return std::to_string(reinterpret_cast<std::uintptr_t>(h)); }

// Every name of the environment block as it is, invalid ones included (lossy).
void write_names(const std::filesystem::path& file) {
  std::ofstream out(file, std::ios::binary);
  wchar_t* env = ::GetEnvironmentStringsW();
  for (const wchar_t* p = env; *p != L'\0'; p += std::wcslen(p) + 1) {
    const std::wstring_view entry(p);
    const std::size_t eq = entry.find(L'=', 1);
    out << kbase::utf8_lossy(entry.substr(0, eq)) << "\n";
  }
  ::FreeEnvironmentStringsW(env);
}

kbase::Status register_tree(kfw::App& app) {
  kalvo_lib::launcher::ServerChild child =
      kalvo_test::start_fixture_child(L"\"" + (work / L"pids.txt").native() + L"\"");
  auto pids = kalvo_test::wait_for_pids(work / L"pids.txt");
  if (!pids) return kbase::Error{"tree fixture did not start"};
  app.state<kalvo_lib::launcher::BridgeProcesses>().store(std::move(child));
  append_status("parent=" + std::to_string(pids->first));
  append_status("leaf=" + std::to_string(pids->second));
  return kbase::success();
}

int icon_width(const kfw::WebviewWindow& window) {
  auto state = window.state();
  return state.ok() ? kalvo_test::icon_width(state->big_icon) : 0;
}

// A boot failure raised where the launch phase raises it, on the main thread. Window
// icons are readable only in this process, so they are reported from here; a watcher
// reports what the main window shows once it is visible.
kbase::Status boot_failure(kfw::App& app) {
  for (const auto& [label, window] : app.webview_windows())
    append_status("icon-" + label + "=" + std::to_string(icon_width(window)));
  append_status("main=" + hwnd_text(app.get_webview_window("main")->hwnd().value()));
  kalvo_lib::shell::afficher_erreur_demarrage(app.handle(), "E-503", "spawn", work / L"data");
  std::thread([h = app.handle()] {
    for (;;) {
      auto main = h.get_webview_window("main");
      if (!main) return;
      if (main->state().ok() && main->state()->visible) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    auto main = h.get_webview_window("main");
    std::optional<kfw::LoadOutcome> load;
    (void)main->with_webview([&](kfw::WebView& v) { load = kfw::PageDriver(v).last_load(); });
    auto url = main->url();
    append_status("url=" + (url.ok() ? url.value() : std::string()));
    append_status("load=" + std::to_string(load ? load->http_status : -1));
    append_status("revealed");
  }).detach();
  return kbase::success();
}

kbase::Status play(const std::wstring& role, kfw::App& app) {
  if (role == L"fail-setup") return kbase::Error{"fenêtre refusée"};
  if (role == L"env") {
    write_names(work / L"self.txt");
    const std::filesystem::path exe = kalvo_test::exe_dir() / L"kalvo_test_app.exe";
    std::wstring cmd = L"\"" + exe.native() + L"\" dump \"" + work.native() + L"\"";
    STARTUPINFOW si{sizeof si};
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &si, &pi))
      return kbase::Error{"child not started"};
    ::WaitForSingleObject(pi.hProcess, 20000);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    app.handle().exit(0);
    return kbase::success();
  }
  append_status("splash=" + hwnd_text(app.get_webview_window("splashscreen")->hwnd().value()));
  if (role == L"none") return kbase::success();
  if (role == L"boot-failure") return boot_failure(app);
  if (kbase::Status s = register_tree(app); !s.ok()) return s;
  if (role == L"tree") return kbase::success();

  // The start-up hook built the hidden main window; the real reveal shows it.
  append_status("main=" + hwnd_text(app.get_webview_window("main")->hwnd().value()));
  std::thread([h = app.handle()] {
    kalvo_lib::shell::reveal_main_window(h);
    append_status("revealed");
  }).detach();
  return kbase::success();
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (argc < 3) return 2;
  const std::wstring role = argv[1];
  work = argv[2];
  if (role == L"dump") {
    write_names(work / L"child.txt");
    return 0;
  }

  kalvo_lib::shell::RunOptions options;
  options.paths =
      kfw::PathResolver([] { return kfw::executable_dir(); },
                        []() -> kbase::Result<std::filesystem::path> { return work / L"data"; });
  // No server is launched: each role plays its own launch phase once the hook is through.
  options.launch_phase = [](kfw::App&, const kalvo_lib::shell::LaunchInputs&) {};
  options.after_setup = [role](kfw::App& app) { return play(role, app); };
  if (role == L"fail-context")
    options.context_builder = [](kfw::EmbeddedAssets) -> kfw::AppContext {
      throw std::runtime_error("x");
    };
  if (role == L"fail-main")
    options.context_builder = [](kfw::EmbeddedAssets assets) {
      kfw::AppContext ctx = kalvo_lib::config::generated_context(assets);
      for (auto& w : ctx.config.windows) w.create = true;  // "main" made before the hook
      return ctx;
    };
  if (role == L"fail-build")
    options.context_builder = [](kfw::EmbeddedAssets assets) {
      kfw::AppContext ctx = kalvo_lib::config::generated_context(assets);
      ctx.config.identifier.clear();  // the framework refuses an application without one
      return ctx;
    };
  kalvo_lib::shell::run_with(std::move(options));
}

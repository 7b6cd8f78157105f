// `run`: prepare the process, assemble the application, run its event loop.

#include "shell/startup.h"

#include <windows.h>
#include <process.h>

#include <cstdio>
#include <exception>

#include "config/frontend_assets.h"
#include "config/generated_context.h"
#include "launcher/server_process.h"
#include "shell/commands.h"
#include "shell/env_names.h"

namespace kalvo_lib::shell {

std::atomic<bool> WINDOW_REVEALED{false};

void fatal(const std::string& message) {
  std::fputs("KALVO : ", stderr);
  std::fputs(message.c_str(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  ::ExitProcess(FATAL_EXIT_STATUS);
}

namespace {

struct ContextJob {
  kfw::EmbeddedAssets assets;
  const ContextBuilder* builder;
  ContextOutcome outcome;
};

// SetThreadDescription is missing from older systems and from MinGW's headers.
void name_this_thread(const wchar_t* name) {
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  if (HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll")) {
    if (auto set = reinterpret_cast<SetDescription>(
            reinterpret_cast<void*>(::GetProcAddress(kernel, "SetThreadDescription"))))
      set(::GetCurrentThread(), name);
  }
}

unsigned __stdcall context_thread_body(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  name_this_thread(L"creation du contexte de l'application");
  try {
    job->outcome.context.emplace((*job->builder)(std::move(job->assets)));
    job->outcome.kind = ContextOutcome::Kind::built;
  } catch (...) {
    job->outcome.kind = ContextOutcome::Kind::builder_failed;
  }
  return 0;
}

}  // namespace

ContextOutcome context_creation_thread(kfw::EmbeddedAssets assets, const ContextBuilder& builder) {
  ContextJob job{std::move(assets), &builder, {}};
  // The builder gets a stack of its own, reserved at 8 MiB; run waits for it at once.
  const uintptr_t thread =
      ::_beginthreadex(nullptr, static_cast<unsigned>(CONTEXT_THREAD_STACK), context_thread_body,
                       &job, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == 0) {
    ContextOutcome failed;
    failed.kind = ContextOutcome::Kind::thread_failed;
    failed.error = kbase::system_error("_beginthreadex", ::GetLastError()).message;
    return failed;
  }
  kbase::UniqueHandle handle(reinterpret_cast<HANDLE>(thread));
  ::WaitForSingleObject(handle.get(), INFINITE);
  return std::move(job.outcome);
}

void run_with(RunOptions options) {
  // 1-3. Before anything of the web view exists: the loader variables leave the
  // environment, so neither the runtime nor any child process can see them.
  kbase::Result<std::vector<std::string>> names = env_variable_names();
  if (!names.ok()) fatal(names.message());
  SetupCaptures captures;
  captures.removed_webview2_names = webview2_variable_names(std::move(names).value());
  if (kbase::Status removed = remove_environment_variables(captures.removed_webview2_names);
      !removed.ok())
    fatal(removed.message());

  // 4. The current folder leaves the DLL search order; a failure is only noted.
  captures.dll_dir_ok = ::SetDllDirectoryW(L"") != 0;

  // 5-9. The builder, its plugins, the managed state, the hook and the command handler.
  kfw::Builder builder;
  builder.plugin(kfw::shell_plugin()).plugin(kfw::fs_plugin()).plugin(kfw::dialog_plugin());
  builder.manage<launcher::BridgeProcesses>();
  builder.setup([captures = std::move(captures), entry = options.at_setup_entry,
                 after = options.after_setup,
                 launch = options.launch_phase ? std::move(options.launch_phase)
                                               : server_launch(launcher::LaunchOptions{})](
                    kfw::App& app) mutable {
    if (entry) entry(app);
    kbase::Status status = on_setup(app, std::move(captures), launch);
    if (status.ok() && after) status = after(app);
    return status;
  });
  builder.invoke_handler(invoke_handler);
  if (options.paths) builder.path_resolver(*options.paths);

  // 10. The context, on its own thread with a large stack.
  const ContextBuilder context_builder =
      options.context_builder ? options.context_builder : ContextBuilder(config::generated_context);
  ContextOutcome outcome = context_creation_thread(config::FRONTEND_ASSETS, context_builder);
  if (outcome.kind == ContextOutcome::Kind::thread_failed)
    fatal("la création du fil de construction avec une pile de 8 Mio a échoué : " + outcome.error);
  if (outcome.kind == ContextOutcome::Kind::builder_failed || !outcome.context)
    fatal("la création du contexte de l'application a échoué");

  // 11. The application.
  kbase::Result<kfw::App> app = std::move(builder).build(std::move(*outcome.context));
  if (!app.ok()) fatal("la construction de l'application a échoué : " + app.message());

  // 12. The loop; the process ends with the code of the request that ended it.
  kfw::RunEventHandler handler = run_event_handler;
  if (options.observer)
    handler = [observer = options.observer](const kfw::AppHandle& h, const kfw::RunEvent& e) {
      observer(h, e);
      run_event_handler(h, e);
    };
  kbase::Result<int> code = app->run_return(handler);
  if (!code.ok()) fatal("la mise en place de l'application a échoué : " + code.message());
  std::fflush(stderr);
  ::ExitProcess(static_cast<UINT>(code.value()));
}

void run() { run_with(RunOptions{}); }

void app_main() { run(); }

}  // namespace kalvo_lib::shell

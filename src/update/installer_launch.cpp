#include "update/installer_launch.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "base/ascii.h"
#include "shell/env_names.h"
#include "shell/launch_log.h"

namespace kalvo_lib::update {

std::atomic<bool> UPDATE_IN_PROGRESS{false};

bool is_secret_name(std::string_view name) noexcept {
  if (name.empty()) return false;
  const std::string upper = kbase::ascii::upper(name);
  const std::string_view n = upper;
  const SecretNameRules& rules = SECRET_NAME_RULES;
  for (std::string_view whole : rules.whole_names) {
    if (n == whole) return true;
  }
  for (std::string_view prefix : rules.begins_with) {
    if (n.starts_with(prefix)) return true;
  }
  for (std::string_view suffix : rules.ends_with) {
    if (n.ends_with(suffix)) return true;
  }
  for (std::string_view word : rules.contains) {
    if (n.find(word) != std::string_view::npos) return true;
  }
  return false;
}

void installer_launch_thread(HandoffHooks hooks, std::filesystem::path log_folder,
                             std::atomic<bool>& in_progress) {
  kbase::Result<UpdatePlan> prepared = hooks.prepare();
  if (!prepared) {
    shell::append_backend_log(log_folder, "[maj] REFUS : " + prepared.message());
    in_progress.exchange(false);
    return;
  }
  UpdatePlan plan = std::move(prepared.value());

  InstallerStart start;
  {
    // Read after the server stop, so the installer sees the environment as it is now.
    kbase::Result<std::vector<std::string>> names =
        hooks.variable_names ? hooks.variable_names() : shell::env_variable_names();
    if (!names) {
      // Cannot happen in a working system: it ends this worker only, as any fatal
      // error of a worker does.
      std::fprintf(stderr, "%s\n", names.message().c_str());
      std::fflush(stderr);
      return;
    }
    const launcher::ProcessCommand command =
        installer_command(plan.installer, plan.system32, names.value());
    // The verified file stays open, and so unchangeable, while the process is created
    // and its image is compared with it.
    start = start_verified_installer(command, plan.installer_file.get());
  }
  plan.installer_file.reset();

  if (start.kind == InstallerStart::Kind::refused) {
    shell::append_backend_log(log_folder, "[maj] REFUS : " + start.text);
    in_progress.exchange(false);  // the server stays stopped; the application goes on
    return;
  }
  if (start.kind == InstallerStart::Kind::failed) {
    shell::append_backend_log(log_folder,
                              "[maj] ECHEC du lancement de l'installeur : " + start.text);
    in_progress.exchange(false);  // the server stays stopped; the application goes on
    return;
  }
  shell::append_backend_log(log_folder,
                            "[maj] installeur lance pid=" + std::to_string(start.process.pid));
  hooks.exit(0);
  // The installer runs on; its handles close here without waiting for it, and the flag
  // stays set while the application exits.
}

void request_update(HandoffHooks hooks, std::filesystem::path log_folder,
                    std::atomic<bool>& in_progress) {
  if (in_progress.exchange(true)) {
    shell::append_backend_log(log_folder, "[maj] REFUS : une mise à jour est déjà en cours");
    return;
  }
  try {
    std::thread(installer_launch_thread, std::move(hooks), std::move(log_folder),
                std::ref(in_progress))
        .detach();
  } catch (const std::system_error& e) {
    // A worker that cannot be started on the main thread ends the program.
    std::fprintf(stderr, "impossible de démarrer le fil de mise à jour : %s\n", e.what());
    std::fflush(stderr);
    std::abort();
  }
}

}  // namespace kalvo_lib::update

#include "update/prepare_update.h"

#include <thread>

#include "base/text.h"
#include "update/update_reasons.h"

namespace kalvo_lib::update {
std::filesystem::path marker_path(const shell::UserFolders& folders) {
  return folders.roaming_app_data / L"KALVO_SYSTEM" / L"mise-a-jour-en-cours";
}

std::optional<std::filesystem::path> system32_dir(
    const std::optional<std::filesystem::path>& windows) {
  if (!windows || !is_absolute_windows_path(windows->native())) return std::nullopt;
  return *windows / L"System32";
}

bool stop_server_for_update(launcher::BridgeProcesses& state,
                            std::chrono::milliseconds poll_interval) {
  // The lock is held only to take the record out: never while the server is killed or
  // awaited, so the boot probe and the exit stop are not held up.
  std::optional<launcher::ServerChild> child = state.take();
  if (!child) return true;
  if (launcher::child_running(*child)) launcher::kill_process_tree(*child);
  for (int test = 0; test < SERVER_STOP_POLLS; ++test) {
    if (!launcher::child_running(*child)) return true;  // the record's handles close here
    std::this_thread::sleep_for(poll_interval);
  }
  // Still running: the record goes back so that the exit stop can try again.
  state.store(std::move(*child));
  return false;
}

kbase::Result<UpdatePlan> prepare_update(const UpdateInputs& in) {
  if (!in.folders) return refuse(REASON_NO_USER_FOLDERS);
  kbase::Result<std::string> text = read_marker_file(marker_path(*in.folders));
  if (!text) return text.error();
  const std::optional<UpdateMarker> marker = parse_marker(text.value());
  if (!marker) return refuse(REASON_MARKER_INVALID);

  const std::optional<std::uint64_t> now = in.clock ? in.clock() : std::nullopt;
  if (!now) return refuse(REASON_NO_CLOCK);
  if (!marker_is_fresh(marker->posee, *now)) return refuse(REASON_MARKER_STALE);

  const std::optional<VersionTriple> own = parse_version(in.program_version);
  if (!own) return refuse(REASON_OWN_VERSION);
  if (!(marker->version > *own)) return refuse(REASON_NOT_NEWER);

  // Only the profile's own "Downloads" folder; the configured download location is not read.
  kbase::Result<VerifiedInstaller> verified =
      verify_installer(*marker, in.folders->profile / L"Downloads");
  if (!verified) return verified.error();

  std::optional<std::filesystem::path> system32 = system32_dir(in.windows_folder);
  if (!system32) return refuse(REASON_NO_WINDOWS_DIR);  // the installer handle closes on return

  // The file was checked through its folder, which may have been renamed since and
  // another file of that name put in its place: refused while the server still runs.
  VerifiedInstaller& v = verified.value();
  if (!names_verified_file(v.installer, v.installer_file.get()))
    return refuse(REASON_OUTSIDE_DOWNLOADS);

  // Last of all, so that every earlier refusal leaves a running server as it was.
  if (in.processes && !stop_server_for_update(*in.processes, in.poll_interval))
    return refuse(REASON_SERVER_ALIVE);

  return UpdatePlan{std::move(v.installer), std::move(v.installer_file), std::move(*system32)};
}

}  // namespace kalvo_lib::update

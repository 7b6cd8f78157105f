#pragma once
// A hand-off scene in the test prefix's own folders: the marker in the roaming
// application data, the installer in the profile's Downloads folder, a clock, and a
// server state. Everything it writes is removed when it ends.

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/windows_folder.h"
#include "test_support.h"
#include "update/prepare_update.h"
#include "update_test_support.h"

namespace kalvo_update_test {

inline constexpr std::uint64_t NOW = 1'750'000'000;  // the clock every scene passes in

// The installer fixture's record of that installer, its "key=value" lines, once the
// record is complete (it is renamed into place whole); empty when none came in 10 s.
inline std::vector<std::string> installer_record(const std::filesystem::path& installer) {
  const std::filesystem::path record = installer.native() + L".record";
  for (int i = 0; i < 1000 && !std::filesystem::exists(record); ++i) ::Sleep(10);
  return kalvo_test::read_lines(record);
}

class UpdateScene {
 public:
  UpdateScene() : folders_(*kalvo_lib::shell::user_folders()) {
    marker_ = kalvo_lib::update::marker_path(folders_);
    downloads_ = folders_.profile / L"Downloads";
    if (!std::filesystem::exists(marker_.parent_path())) {
      std::filesystem::create_directories(marker_.parent_path());
      made_marker_folder_ = true;
    }
    reset_inputs();
  }
  ~UpdateScene() {
    std::error_code ec;
    std::filesystem::remove_all(marker_, ec);
    if (made_marker_folder_) std::filesystem::remove_all(marker_.parent_path(), ec);
    for (const auto& f : created_) std::filesystem::remove_all(f, ec);
  }
  UpdateScene(const UpdateScene&) = delete;
  UpdateScene& operator=(const UpdateScene&) = delete;

  // Writes an installer into Downloads (name unique to this process) and a marker that
  // describes it; returns the installer's path.
  std::filesystem::path installer(const std::string& content = "MZ fixture installer",
                                  const std::wstring& tag = L"a") {
    const auto path = downloads_ / (L"kalvo-" + tag + L"-" +
                                    std::to_wstring(::GetCurrentProcessId()) + L"-setup.exe");
    kalvo_test::write_file(path, content);
    remember(path);
    fields_ = MarkerFields{timestamp(NOW - 10), json_string(path), sha256_hex(content),
                           std::to_string(content.size())};
    write_marker();
    return path;
  }
  // The same from a file's bytes (a real program as installer).
  std::filesystem::path installer_from(const std::filesystem::path& source,
                                       const std::wstring& tag) {
    return installer(kalvo_test::read_file(source), tag);
  }

  // The inputs of a scene that goes ahead: its folders, the clock at NOW, version 0.4.0,
  // the real Windows folder, its own server state, and short polls.
  void reset_inputs() {
    inputs_ = kalvo_lib::update::UpdateInputs{};
    inputs_.folders = folders_;
    inputs_.clock = [] { return std::optional<std::uint64_t>(NOW); };
    inputs_.program_version = "0.4.0";
    inputs_.windows_folder = kbase::windows_dir();
    inputs_.processes = &processes_;
    inputs_.poll_interval = std::chrono::milliseconds(5);
  }

  MarkerFields& fields() { return fields_; }
  void write_marker() { kalvo_test::write_file(marker_, marker_text(fields_)); }
  void write_marker_bytes(const std::string& bytes) { kalvo_test::write_file(marker_, bytes); }
  void remember(const std::filesystem::path& p) { created_.push_back(p); }

  std::string outcome() {
    auto plan = kalvo_lib::update::prepare_update(inputs_);
    return plan ? "plan" : plan.message();
  }

  kalvo_lib::shell::UserFolders folders_;
  std::filesystem::path marker_;
  std::filesystem::path downloads_;
  kalvo_lib::launcher::BridgeProcesses processes_;
  kalvo_lib::update::UpdateInputs inputs_;

 private:
  MarkerFields fields_;
  std::vector<std::filesystem::path> created_;
  bool made_marker_folder_ = false;
};

}  // namespace kalvo_update_test

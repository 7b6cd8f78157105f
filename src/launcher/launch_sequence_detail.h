#pragma once
// The launch's contact with the system (launch_sequence_win.cpp).

#include <windows.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/win_handle.h"
#include "launcher/access_audit.h"
#include "launcher/launch_sequence.h"

namespace kalvo_lib::launcher::detail {

// The SID text of the process token's user (a 256-byte TokenUser buffer); absent when
// the token, its information or the SID cannot be read.
[[nodiscard]] std::optional<std::string> current_user_sid();

// The folder's direct entries as full paths, in the order the file system lists them.
// The error is the one problem of the listing: "dossier illisible : ..." or
// "entrée illisible : ..." with the system's text.
[[nodiscard]] kbase::Result<std::vector<std::filesystem::path>> list_entries(
    const std::filesystem::path& folder);

// The account, then as extra SIDs whoever may write the profile folder (in its access
// list's order, repeats kept) and its owner; what cannot be read adds nobody.
[[nodiscard]] TrustContext launch_trust_context(std::string user_sid,
                                                const std::filesystem::path& profile);

// How one path's rights are read: audit_path_rights, or a stand-in of the tests for the
// errors that the test system cannot make.
using PathAudit = std::function<kbase::Result<std::vector<std::string>>(
    const TrustContext&, const std::filesystem::path&)>;

// Step 6's problems, labelled with their paths: the folder itself, its direct entries and
// the INSTALL_FILES that exist, each audited in that order; a listing that fails is the
// one problem. Empty: nothing another account could have changed.
[[nodiscard]] std::vector<std::string> install_folder_problems(
    const std::filesystem::path& resource_dir, const TrustContext& trust,
    const PathAudit& audit = audit_path_rights);

// The system's Windows folder as text; absent when the system gives none of 1 to 259 units.
[[nodiscard]] std::optional<std::string> system_windows_dir();

// The process environment in the system's order, valid-Unicode pairs only.
[[nodiscard]] std::vector<EnvPair> inherited_environment();

// Metadata readable, following links.
[[nodiscard]] bool exists(const std::filesystem::path& path);
// Exists and is a file (not a folder), following links.
[[nodiscard]] bool is_file(const std::filesystem::path& path);

struct SpawnedServer {
  ServerChild child;               // process, main thread, standard-input pipe
  kbase::UniqueHandle error_pipe;  // read end of the error output, for the pump
  DWORD pid = 0;
};

// Standard input a pipe whose write end is kept, standard output the null device, error
// output a pipe whose read end is kept; the child inherits exactly these three handles.
[[nodiscard]] kbase::Result<SpawnedServer> spawn_server(const ProcessCommand& command);

}  // namespace kalvo_lib::launcher::detail

#include "launcher/launch_sequence.h"

#include <algorithm>

#include "base/ascii.h"
#include "base/text.h"
#include "base/wipe.h"
#include "framework/app_handle.h"
#include "launcher/access_audit.h"
#include "launcher/launch_sequence_detail.h"
#include "launcher/machine_registry.h"
#include "launcher/stderr_log.h"
#include "shell/boot_failure.h"
#include "shell/boot_progress.h"
#include "shell/worker_thread.h"

namespace kalvo_lib::launcher {
namespace {

std::string path_text(const std::filesystem::path& path) {
  return kbase::utf8_lossy(path.native());
}

}  // namespace

namespace detail {

TrustContext launch_trust_context(std::string user_sid, const std::filesystem::path& profile) {
  TrustContext trust{std::move(user_sid), {}};
  if (auto grants = read_write_grants(profile); grants.ok()) {
    for (const WriteGrant& g : grants.value()) trust.extra_sids.push_back(g.sid);
  }
  if (auto owner = read_owner_sid(profile); owner.ok())
    trust.extra_sids.push_back(std::move(owner).value());
  return trust;
}

// Step 6: every path audited, every problem gathered; the listing's failure is the only
// problem when it happens.
std::vector<std::string> install_folder_problems(const std::filesystem::path& resource_dir,
                                                 const TrustContext& trust,
                                                 const PathAudit& audit) {
  std::vector<std::string> problems;
  auto entries = list_entries(resource_dir);
  if (!entries.ok()) {
    problems.push_back(path_text(resource_dir) + " : " + entries.message());
    return problems;
  }
  std::vector<std::filesystem::path> audited{resource_dir};
  for (auto& entry : entries.value()) audited.push_back(std::move(entry));
  for (const InstallFile& f : INSTALL_FILES) {
    std::filesystem::path p = resource_dir / f.folder / f.file;
    if (detail::exists(p)) audited.push_back(std::move(p));
  }
  for (const auto& path : audited) {
    auto rights = audit(trust, path);
    if (!rights.ok())
      problems.push_back(path_text(path) + " : droits illisibles (" + rights.message() + ")");
    else
      label_problems(path, std::move(rights).value(), problems);
  }
  return problems;
}

}  // namespace detail

std::optional<LaunchToken> draw_launch_token(const RandomSource& source) {
  std::array<std::uint8_t, LAUNCH_TOKEN_BYTES> bytes{};
  bool ok = source.preferred && source.preferred(bytes);
  if (!ok) {
    bytes.fill(0);
    ok = source.fallback && source.fallback(bytes);
  }
  std::optional<LaunchToken> token;
  if (ok) token = LaunchToken{shell::hex_lower(bytes)};
  ::SecureZeroMemory(bytes.data(), bytes.size());
  return token;
}

ServerPaths server_paths(const std::filesystem::path& resource_dir) {
  ServerPaths p;
  p.script = resource_dir / L"server" / L"server.js";
  p.runtime = resource_dir / L"node" / L"node.exe";
  p.python = resource_dir / L"python" / L"python.exe";
  p.tesseract = resource_dir / L"tesseract" / L"tesseract.exe";
  p.tessdata = resource_dir / L"tesseract" / L"tessdata";
  p.working_folder = resource_dir / L"server";
  return p;
}

std::optional<EnvPair> keep_unicode_pair(std::wstring_view name, std::wstring_view value) {
  std::optional<std::string> n = kbase::utf8_strict(name);
  if (!n) return std::nullopt;
  std::optional<std::string> v = kbase::utf8_strict(value);
  if (!v) return std::nullopt;
  return EnvPair{std::move(*n), std::move(*v)};
}

void label_problems(const std::filesystem::path& path, std::vector<std::string> path_problems,
                    std::vector<std::string>& all) {
  for (std::string& problem : path_problems) all.push_back(path_text(path) + " : " + problem);
}

ProcessCommand new_server_command(const std::filesystem::path& runtime,
                                  const std::vector<EnvPair>& vars) {
  ProcessCommand command;
  command.program = runtime;
  command.creation_flags = CREATE_NO_WINDOW;
  command.environment.emplace();
  for (const auto& [name, value] : vars)
    command.set_variable(kbase::utf16_lossy(name), kbase::utf16_lossy(value));
  return command;
}

std::wstring quote_argument(std::wstring_view argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos)
    return std::wstring(argument);
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote, and the quote itself, are escaped.
    if (c == L'"')
      out.append(backslashes * 2 + 1, L'\\');
    else
      out.append(backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');  // before the closing quote
  out += L'"';
  return out;
}

std::vector<WideVar> server_variables(const std::filesystem::path& resource_dir,
                                      const std::filesystem::path& data_dir,
                                      const ServerPaths& paths, const LaunchToken& token) {
  // Built in place, never from a braced list: such a list's elements are copied into the
  // vector and then freed, and that first copy of the token would never be wiped. Here the
  // token's one wide copy is made in its own allocation and moved into the vector, whose
  // reserved room is never reallocated: the caller's wipe of the values reaches it.
  std::vector<WideVar> vars;
  vars.reserve(12);
  vars.emplace_back(L"PORT", L"3000");
  vars.emplace_back(L"HOSTNAME", L"127.0.0.1");
  vars.emplace_back(L"NODE_ENV", L"production");
  vars.emplace_back(kbase::utf16_lossy(DESKTOP_BUILD_MARKER), L"1");
  vars.emplace_back(L"USE_PYTHON_BACKEND", L"1");
  vars.emplace_back(L"KALVO_RESOURCE_DIR", resource_dir.native());
  vars.emplace_back(L"KALVO_USER_DATA_DIR", data_dir.native());
  vars.emplace_back(L"KALVO_PYTHON_BIN", paths.python.native());
  vars.emplace_back(L"KALVO_TESSERACT_BIN", paths.tesseract.native());
  vars.emplace_back(L"KALVO_TESSDATA_DIR", paths.tessdata.native());
  vars.emplace_back(L"KALVO_API_TOKEN", kbase::utf16_lossy(token.text));
  vars.emplace_back(L"KALVO_VEILLE_PARENT", L"1");
  return vars;
}

std::optional<ServerChild> start_server(const std::filesystem::path& resource_dir,
                                        const std::filesystem::path& data_dir,
                                        const LaunchToken& token, const LaunchOptions& options) {
  const auto log = [&](std::string_view line) { shell::append_backend_log(data_dir, line); };

  // 2. Held now, tested in step 4: a missing script is refused first.
  std::optional<shell::UserFolders> folders =
      options.user_folders ? options.user_folders() : shell::user_folders();

  // 3. Script.
  ServerPaths paths = server_paths(resource_dir);
  const bool script_exists = detail::exists(paths.script);
  // clang-format off
  log("[spawn] resource_dir=" + path_text(resource_dir) + " server_js_exists=" + (script_exists ? "true" : "false"));
  // clang-format on
  if (!script_exists) return std::nullopt;

  // 4. Account folders.
  if (!folders) {
    log("[spawn] REFUS : dossiers du compte (profil, AppData) illisibles — serveur non lancé");
    return std::nullopt;
  }

  // 5. Trust context: the account, then whoever may write the profile folder, and its owner.
  std::optional<std::string> user_sid =
      options.user_sid ? options.user_sid() : detail::current_user_sid();
  if (!user_sid) {
    log("[spawn] REFUS : droits du poste illisibles (SID du compte courant illisible) — serveur non lancé");
    return std::nullopt;
  }
  const TrustContext trust = detail::launch_trust_context(std::move(*user_sid), folders->profile);

  // 6. Nothing runs from an install folder that another account could have changed.
  if (std::vector<std::string> problems = detail::install_folder_problems(resource_dir, trust);
      !problems.empty()) {
    // clang-format off
    log("[spawn] REFUS : le dossier d'installation " + path_text(resource_dir) + " est modifiable par d'autres comptes du poste, ou ses droits ne se lisent pas (" + kbase::join(problems, " | ") + ") — désinstallez KALVO puis réinstallez-le dans son dossier par défaut (%LOCALAPPDATA%\\KALVO)");
    // clang-format on
    return std::nullopt;
  }

  // 7. Runtime: only the bundled one, never one found on the PATH.
  if (!detail::is_file(paths.runtime)) {
    log("[spawn] ECHEC : node.exe absent du bundle, aucun repli sur le PATH (bundle mal assemble)");
    return std::nullopt;
  }
  const std::string runtime_text = path_text(paths.runtime);

  // 8. Windows folder.
  std::optional<std::string> windows_dir =
      options.windows_dir ? options.windows_dir() : detail::system_windows_dir();
  if (!windows_dir) {
    log("[spawn] REFUS : dossier de Windows illisible — serveur non lancé");
    return std::nullopt;
  }

  // 9. Environment from trusted sources only.
  ServerEnvironment environment;
  {
    EnvironmentInputs inputs{detail::inherited_environment(),
                             std::move(*windows_dir),
                             *folders,
                             read_machine_env,
                             read_current_version,
                             bind_is_path_trusted(trust)};
    environment = build_server_environment(inputs);
  }
  for (const std::string& note : environment.notes) log("[spawn] environnement : " + note);

  // 10. The request: emptied environment, the builder's variables, then the server's own.
  ProcessCommand command = new_server_command(paths.runtime, environment.vars);
  command.arguments = quote_argument(paths.script.native());
  command.working_folder = paths.working_folder;
  // Each value is wiped once the request holds its own copy ("NAME=value", one allocation).
  for (auto& [name, value] : server_variables(resource_dir, data_dir, paths, token)) {
    command.set_variable(name, value);
    kbase::wipe(value);
  }

  // 11. Start.
  auto spawned = detail::spawn_server(command);
  // start_process wiped the block it made from the request; the request's own entries,
  // the token's among them, are wiped here, before the request is released.
  command.wipe_environment();
  if (!spawned.ok()) {
    log("[spawn] ECHEC spawn node: " + spawned.message() + " (" + runtime_text + ")");
    return std::nullopt;
  }

  // 12. The error output goes to its pump; the record keeps the rest.
  log("[spawn] node lance pid=" + std::to_string(spawned->pid) + " (" + runtime_text + ")");
  start_stderr_log(std::move(spawned->error_pipe), data_dir);
  return std::move(spawned->child);
}

void launch_phase(const kfw::AppHandle& app, const std::filesystem::path& resource_dir,
                  const std::filesystem::path& data_dir, BridgeProcesses& bridge,
                  const LaunchOptions& options) {
  // 1. Launch token.
  std::optional<LaunchToken> token =
      draw_launch_token(options.random ? *options.random : system_random_source());
  if (!token) {
    shell::append_backend_log(data_dir, "[boot] aleas OS indisponible : serveur non lance");
    shell::afficher_erreur_demarrage(app, "E-503", "aleas", data_dir);
    return;
  }

  std::optional<ServerChild> child = start_server(resource_dir, data_dir, *token, options);
  if (!child) {
    // 14. Refused: no record, no progress, no probe.
    kbase::wipe(token->text);
    shell::afficher_erreur_demarrage(app, "E-503", "spawn", data_dir);
    return;
  }

  // 15. Registered before the probe starts, so the probe finds it.
  bridge.store(std::move(*child));
  (void)shell::raise_progress_for_step(app, shell::BootStep::server_spawned);
  shell::BootProbeArgs args{app, std::move(token->text), data_dir};
  shell::start_detached_worker(app, "de la sonde de démarrage",
                               [args = std::move(args), probe = options.probe]() mutable {
                                 shell::boot_probe_thread(std::move(args), std::move(probe));
                               });
}

}  // namespace kalvo_lib::launcher

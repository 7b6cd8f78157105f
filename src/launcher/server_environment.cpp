/*
 * Builds the server's environment from nothing: a variable is present only because one of the
 * builder's steps set it. Values are derived from the Windows folder and the known folders, or
 * taken from machine-level or inherited ones that pass their tests. The steps run in a fixed order
 * and append to one shared list of variables and one of notes. The step for the system folders
 * stores the drive that a later step uses, and the withheld names are worked out last, against the
 * finished list.
 */
#include "launcher/server_environment.h"

#include "base/ascii.h"

#include <array>
#include <initializer_list>

#include "base/text.h"

namespace kalvo_lib::launcher {
namespace {

// ---- UTF-8 helpers; every text here is valid UTF-8 (made from valid UTF-16) ----

bool is_control(char32_t cp) { return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F); }

// Decodes whole characters instead of testing bytes: "É" is stored as C3 89, and its second byte
// alone would look like a control character. next_code_point advances i.
bool has_control_char(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (is_control(kbase::next_code_point(s, i))) return true;
  }
  return false;
}

// The first n characters (code points).
std::string_view first_chars(std::string_view s, std::size_t n) {
  // Cuts between characters, never inside one: the first 2 of "été" are 3 bytes. A shorter text
  // comes back whole.
  std::size_t i = 0;
  for (std::size_t k = 0; k < n && i < s.size(); ++k) (void)kbase::next_code_point(s, i);  // moves i
  return s.substr(0, i);
}

// The exact remainder of first_chars, so the two parts together give the text again; empty when
// the text has n characters or fewer.
std::string_view drop_chars(std::string_view s, std::size_t n) {
  return s.substr(first_chars(s, n).size());
}

// The PATH piece as the rule keeps it: white space, then quotes, then white space off both ends.
std::string_view trim_path_piece(std::string_view s) {
  s = kbase::trim_white_space(s);
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  // The second trim removes white space that stood inside the quotes: "C:\Tools " in quotes
  // becomes C:\Tools.
  return kbase::trim_white_space(s);
}

std::string join(std::string_view folder, std::string_view name) {
  // Adds a separator only where one is missing: "C:\" and "Temp" give "C:\Temp", not a doubled
  // backslash. An empty folder gives the bare name.
  std::string out(folder);
  if (!out.empty() && out.back() != '\\' && out.back() != '/') out += '\\';
  out += name;
  return out;
}

// Key of the PATH duplicate test: trailing separators off, ASCII letters lower-cased.
std::string path_key(std::string_view s) {
  while (!s.empty() && (s.back() == '\\' || s.back() == '/')) s.remove_suffix(1);
  // "C:\Tools\" and "c:\tools" share one key, while "C:/Tools" has another, since inner separators
  // stay as they are. The key serves for comparison only; the entry keeps its own spelling.
  return kbase::ascii::lower(s);
}

// The first inherited entry with a matching name decides; later ones are never looked at.
const EnvPair* first_named(const std::vector<EnvPair>& inherited, std::string_view name) {
  // The result points into the inherited list and is valid only as long as that list is unchanged.
  for (const EnvPair& entry : inherited) {
    if (env_name_matches(entry.first, name)) return &entry;
  }
  return nullptr;
}

// The limit counts bytes, not characters, and a value of exactly max_bytes passes.
bool short_plain_value(std::string_view value, std::size_t max_bytes) {
  return !value.empty() && value.size() <= max_bytes && !has_control_char(value);
}

// A local, existing and trusted folder (the test of an inherited TEMP or PATH piece).
bool is_trusted_local_folder(std::string_view text, const EnvironmentInputs& inputs) {
  // The form is checked first, so a relative or network text such as "\\server\share" never
  // reaches the disk or the trust test.
  auto path = validate_local_path(text);
  return path && is_existing_folder(*path) && inputs.path_trusted(*path);
}

// The notes for the launch log; each "{}" is filled in order by fill_note.
struct EnvironmentNotes {
  // Filled by position below: the order of these fields must match the order of the texts.
  std::string_view temp_fallback, path_refused, network_taken, network_refused, network_inherited,
      withheld;
};
// clang-format off
constexpr EnvironmentNotes ENVIRONMENT_NOTES = {
    "TEMP hérité absent, non local ou modifiable par un autre compte : repli sur {}",
    "PATH : {} entrée(s) écartée(s) (relative, réseau, absente ou modifiable par un autre compte) : {}",
    "réseau : {} reprise du niveau machine (posée par un administrateur)",
    "réseau : {} du niveau machine REFUSÉE (valeur vide, à développer « % », ou chemin absent, non local ou modifiable par un autre compte)",
    "réseau : {} héritée de l'environnement du compte, NON remise — un proxy ou une autorité de certification ne se déclarent qu'en variable SYSTÈME, par un administrateur",
    "{} variable(s) héritée(s) non remise(s) au serveur : {}",
};
// clang-format on

std::string fill_note(std::string_view text, std::initializer_list<std::string_view> args) {
  // Searching resumes behind each placeholder, so a "{}" inside an inserted path is not filled
  // again. Placeholders without an argument stay in the text, and surplus arguments are ignored.
  std::string out;
  auto arg = args.begin();
  for (std::size_t at = text.find("{}"); at != std::string_view::npos && arg != args.end();
       at = text.find("{}")) {
    out.append(text.substr(0, at)).append(*arg++);
    text.remove_prefix(at + 2);
  }
  return out.append(text);
}

// Rule 1's names in order; every value follows from the Windows folder.
constexpr std::array<std::string_view, 5> SYSTEM_FOLDER_VARIABLES = {
    "SystemRoot", "windir", "SystemDrive", "ComSpec", "PATHEXT"};
// Rule 2's names in order; the last two only for a drive-absolute profile folder.
constexpr std::array<std::string_view, 5> PROFILE_VARIABLES = {
    "USERPROFILE", "APPDATA", "LOCALAPPDATA", "HOMEDRIVE", "HOMEPATH"};

// The search path always starts with these folders under the Windows folder ("" is itself).
constexpr std::array<std::string_view, 4> BASE_PATH_ENTRIES = {"System32", "", "System32\\Wbem",
                                                               "System32\\WindowsPowerShell\\v1.0"};

// Each pair is the variable to set, then the value name to ask current_version for.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> PROGRAM_FILES_VARIABLES = {{
    {"ProgramFiles", "ProgramFilesDir"},
    {"ProgramFiles(x86)", "ProgramFilesDir (x86)"},
    {"ProgramW6432", "ProgramW6432Dir"},
    {"CommonProgramFiles", "CommonFilesDir"},
    {"CommonProgramFiles(x86)", "CommonFilesDir (x86)"},
    {"CommonProgramW6432", "CommonW6432Dir"},
}};

constexpr std::array<std::string_view, 10> IDENTITY_VARIABLES = {
    "USERNAME",
    "USERDOMAIN",
    "COMPUTERNAME",
    "OS",
    "NUMBER_OF_PROCESSORS",
    "PROCESSOR_ARCHITECTURE",
    "PROCESSOR_ARCHITEW6432",
    "PROCESSOR_IDENTIFIER",
    "PROCESSOR_LEVEL",
    "PROCESSOR_REVISION",
};

constexpr std::array<std::string_view, 2> SERVICE_URL_VARIABLES = {"KALVO_CORPUS_URL",
                                                                   "KALVO_UPDATE_URL"};

// Network settings that only the machine level may supply. A name added here whose value is a path
// must also go into CA_PATH_VARIABLES, or its value is passed on without the path tests.
constexpr std::array<std::string_view, 11> NETWORK_VARIABLES = {
    "HTTPS_PROXY",        "HTTP_PROXY",         "ALL_PROXY",           "NO_PROXY",
    "NODE_USE_ENV_PROXY", "NODE_USE_SYSTEM_CA", "NODE_EXTRA_CA_CERTS", "SSL_CERT_FILE",
    "SSL_CERT_DIR",       "REQUESTS_CA_BUNDLE", "CURL_CA_BUNDLE",
};
// The network variables whose value names a certificate file or folder.
constexpr std::array<std::string_view, 5> CA_PATH_VARIABLES = {
    "NODE_EXTRA_CA_CERTS", "SSL_CERT_FILE", "SSL_CERT_DIR", "REQUESTS_CA_BUNDLE", "CURL_CA_BUNDLE"};

// An exact comparison is enough because the names come from NETWORK_VARIABLES; both lists must
// therefore spell a name alike.
bool is_ca_path_variable(std::string_view name) {
  for (std::string_view path_variable : CA_PATH_VARIABLES) {
    if (name == path_variable) return true;
  }
  return false;
}

// Holds the result while the steps fill it. It keeps a reference to the inputs, which must outlive
// it, and serves for a single build.
class Builder {
 public:
  explicit Builder(const EnvironmentInputs& in) : in_(in) {}

  ServerEnvironment build() {
    system_folders();
    profile();
    program_folders();
    program_data();
    temporary_folder();
    search_path();
    copied_values(IDENTITY_VARIABLES, IDENTITY_VALUE_MAX_BYTES);
    copied_values(SERVICE_URL_VARIABLES, SERVICE_URL_MAX_BYTES);
    network();
    withheld();
    // Moves the result out, so the object has nothing valid left for a second call.
    return std::move(out_);
  }

 private:
  // Appends without looking for an earlier entry. The steps use names that do not overlap, so no
  // variable is set twice; a new step has to keep to that.
  void set(std::string_view name, std::string value) {
    out_.vars.emplace_back(std::string(name), std::move(value));
  }
  void note(std::string text) { out_.notes.push_back(std::move(text)); }

  void system_folders() {
    const std::string& w = in_.windows_dir;
    // Takes "C:" from "C:\Windows"; this relies on the Windows folder starting with a drive.
    system_drive_ = std::string(first_chars(w, 2));
    // Must stay in the order of SYSTEM_FOLDER_VARIABLES, since the loop pairs name and value by
    // index.
    const std::array<std::string, 5> values = {
        w, w, system_drive_, join(join(w, "System32"), "cmd.exe"), ".COM;.EXE;.BAT;.CMD"};
    for (std::size_t i = 0; i < values.size(); ++i) set(SYSTEM_FOLDER_VARIABLES[i], values[i]);
  }

  void profile() {
    // The known folders are set whatever their form; only HOMEDRIVE/HOMEPATH need a drive.
    const std::string profile = kbase::utf8_lossy(in_.folders.profile.native());
    std::vector<std::string> values = {profile,
                                       kbase::utf8_lossy(in_.folders.roaming_app_data.native()),
                                       kbase::utf8_lossy(in_.folders.local_app_data.native())};
    // "C:\Users\me" splits into HOMEDRIVE "C:" and HOMEPATH "\Users\me". A profile on a network
    // share has no drive to split off, so only the first three variables are set.
    if (validate_local_path(profile)) {
      values.emplace_back(first_chars(profile, 2));
      values.emplace_back(drop_chars(profile, 2));
    }
    // Runs over the values, 3 or 5 of them, and not over the names, so the last two names are left
    // out when they have no value.
    for (std::size_t i = 0; i < values.size(); ++i) set(PROFILE_VARIABLES[i], std::move(values[i]));
  }

  void program_folders() {
    for (const auto& [variable, value_name] : PROGRAM_FILES_VARIABLES) {
      // Read unexpanded: a value that starts with a "%" reference fails the path test.
      auto value = in_.current_version(value_name);
      // A missing or refused value leaves the variable unset without a note of its own; if the
      // account had that variable, it turns up among the withheld names.
      if (value && validate_local_path(*value)) set(variable, std::move(*value));
    }
  }

  void program_data() {
    // Derived from the Windows drive, whatever the inherited variables say. If the folder does not
    // exist, both variables stay unset.
    const std::string p = system_drive_ + "\\ProgramData";
    if (!is_existing_folder(p)) return;
    set("ProgramData", p);
    set("ALLUSERSPROFILE", p);
  }

  void temporary_folder() {
    // A refused TEMP never falls through to TMP: TMP is looked at only when no TEMP exists.
    const EnvPair* candidate = first_named(in_.inherited, "TEMP");
    if (candidate == nullptr) candidate = first_named(in_.inherited, "TMP");
    std::string temp;
    if (candidate != nullptr && is_trusted_local_folder(candidate->second, in_)) {
      temp = candidate->second;
    } else {
      // The fallback lies in the account's own local data folder. Creating it may fail without
      // stopping the build; TEMP and TMP name it all the same.
      temp = join(kbase::utf8_lossy(in_.folders.local_app_data.native()), "Temp");
      create_folder_ignoring_errors(temp);
      note(fill_note(ENVIRONMENT_NOTES.temp_fallback, {temp}));
    }
    set("TEMP", temp);
    set("TMP", temp);
  }

  void search_path() {
    std::vector<std::string> entries;
    for (std::string_view below : BASE_PATH_ENTRIES) {
      // These folders come before every inherited one, so a program of the same name further along
      // the path cannot take the place of a system one.
      entries.push_back(below.empty() ? in_.windows_dir : join(in_.windows_dir, below));
    }
    std::vector<std::string> keys;
    // Seeding the keys with the base folders lets an inherited "C:\WINDOWS\system32\" drop out as
    // a duplicate instead of being listed twice.
    for (const std::string& e : entries) keys.push_back(path_key(e));

    const EnvPair* inherited_path = first_named(in_.inherited, "PATH");
    const std::string_view source =
        inherited_path != nullptr ? std::string_view(inherited_path->second) : "";
    std::vector<std::string> refused;
    std::size_t start = 0;
    // With "A;B" the pieces start at 0 and 2, then start becomes 4 and the loop ends. The "<="
    // admits the empty piece after a final ";" or of an empty PATH, which is skipped below.
    while (start <= source.size()) {
      std::size_t end = source.find(';', start);
      if (end == std::string_view::npos) end = source.size();
      const std::string_view piece = trim_path_piece(source.substr(start, end - start));
      start = end + 1;
      if (piece.empty()) continue;
      std::string key = path_key(piece);
      bool duplicate = false;
      for (const std::string& k : keys) duplicate = duplicate || k == key;
      if (duplicate) continue;
      // Reached only for pieces not yet listed, so the disk and trust tests are not repeated for
      // an accepted folder.
      if (is_trusted_local_folder(piece, in_)) {
        entries.emplace_back(piece);
        keys.push_back(std::move(key));
      } else {
        // Not remembered for the duplicate test: a piece refused twice counts twice.
        refused.emplace_back(first_chars(piece, PATH_REJECT_LOG_CHARS));
      }
    }
    if (!refused.empty()) {
      // The count covers every refused piece, though each is shown shortened to
      // PATH_REJECT_LOG_CHARS characters.
      note(fill_note(ENVIRONMENT_NOTES.path_refused,
                     {std::to_string(refused.size()), kbase::join(refused, " ; ")}));
    }
    set("PATH", kbase::join(entries, ";"));
  }

  template <std::size_t N>
  void copied_values(const std::array<std::string_view, N>& names, std::size_t max_bytes) {
    for (std::string_view name : names) {
      const EnvPair* entry = first_named(in_.inherited, name);
      // An empty, overlong or control-bearing value is dropped, not shortened. The variable is set
      // under the list's spelling, whatever the case of the inherited name.
      if (entry != nullptr && short_plain_value(entry->second, max_bytes)) set(name, entry->second);
    }
  }

  bool acceptable_network_value(std::string_view name, const std::string& value) const {
    // Nothing here expands a "%" reference, so the server would receive "%SystemDrive%\ca.pem"
    // literally. The rule holds for all network variables, so a proxy address containing "%40" is
    // refused too.
    if (!short_plain_value(value, NETWORK_VALUE_MAX_BYTES) || value.find('%') != std::string::npos)
      return false;
    if (!is_ca_path_variable(name)) return true;
    auto path = validate_local_path(value);
    // Tests for existence, not for a folder, because these variables may name either a file or a
    // folder.
    return path && path_exists(*path) && in_.path_trusted(*path);
  }

  void network() {
    // Proxies and certificate authorities come from the machine level only: an inherited
    // value is never used, not even when the machine level has none.
    for (std::string_view name : NETWORK_VARIABLES) {
      auto machine = in_.machine_env(name);
      if (machine && acceptable_network_value(name, *machine)) {
        set(name, std::move(*machine));
        // The notes name the variable but never its value, since a proxy address can contain a
        // password.
        note(fill_note(ENVIRONMENT_NOTES.network_taken, {name}));
      } else if (machine) {
        // A refused machine value leaves the variable unset, and this note then takes the place of
        // the one about an inherited value.
        note(fill_note(ENVIRONMENT_NOTES.network_refused, {name}));
      } else if (first_named(in_.inherited, name) != nullptr) {
        note(fill_note(ENVIRONMENT_NOTES.network_inherited, {name}));
      }
    }
  }

  void withheld() {
    // Compares names only: an inherited PATH counts as handed on although its value was rebuilt.
    // This has to run after every step that sets a variable.
    const std::vector<std::string> names = withheld_variable_names(in_.inherited, out_.vars);
    if (names.empty()) return;
    // The number is the full count, while the list behind it is cut to the log's limits.
    note(fill_note(ENVIRONMENT_NOTES.withheld, {std::to_string(names.size()),
                                                kbase::join(withheld_names_for_log(names), ", ")}));
  }

  const EnvironmentInputs& in_;
  ServerEnvironment out_;
  // Written by system_folders and read by program_data; empty before that.
  std::string system_drive_;
};

}  // namespace

bool env_name_matches(std::string_view a, std::string_view b) noexcept {
  return kbase::ascii::iequals(a, b);
}

std::optional<std::string> validate_local_path(std::string_view text) {
  // Guards the three index reads that follow.
  if (text.size() < 3) return std::nullopt;
  const char drive = text[0];
  const bool letter = (drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z');
  // The separator after the colon is required because "C:tools" depends on the drive's current
  // folder. Texts starting with "\\" fail at the letter test.
  if (!letter || text[1] != ':' || (text[2] != '\\' && text[2] != '/')) return std::nullopt;
  if (text.size() > MAX_LOCAL_PATH_BYTES) return std::nullopt;
  if (has_control_char(text)) return std::nullopt;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = text.size();
    // Only a whole component counts: "C:\a\..\b" is refused, "C:\a..b" passes. Both kinds of
    // separator end a component, so mixing them hides nothing.
    if (text.substr(start, end - start) == "..") return std::nullopt;
    start = end + 1;
  }
  return std::string(text);
}

std::vector<std::string> withheld_variable_names(const std::vector<EnvPair>& inherited,
                                                 const std::vector<EnvPair>& vars) {
  // Keeps the inherited order and spelling, and a name inherited twice is listed twice.
  std::vector<std::string> names;
  for (const auto& [name, value] : inherited) {
    if (name.starts_with('=')) continue;  // per-drive current folders and the like
    bool handed_on = false;
    for (const EnvPair& var : vars) handed_on = handed_on || env_name_matches(name, var.first);
    if (!handed_on) names.push_back(name);
  }
  return names;
}

std::vector<std::string> withheld_names_for_log(const std::vector<std::string>& names) {
  std::vector<std::string> listed;
  for (std::size_t i = 0; i < names.size() && i < WITHHELD_LOG_MAX_NAMES; ++i) {
    // Shortens by characters, so the logged name remains valid UTF-8.
    listed.emplace_back(first_chars(names[i], WITHHELD_LOG_NAME_CHARS));
  }
  return listed;
}

// The builder lives only for this expression, so the inputs need to last no longer than the call.
ServerEnvironment build_server_environment(const EnvironmentInputs& inputs) {
  return Builder(inputs).build();
}

}  // namespace kalvo_lib::launcher

#include "launcher/server_environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "base/ascii.h"
#include "base/text.h"
#include "launcher_test_support.h"
#include "test_support.h"

using namespace kalvo_lib::launcher;

namespace {

std::string text(const std::filesystem::path& p) { return kbase::utf8_lossy(p.native()); }

const char* const TEMP_NOTE =
    "TEMP hérité absent, non local ou modifiable par un autre compte : repli sur ";
const char* const PATH_NOTE =
    "PATH : {} entrée(s) écartée(s) (relative, réseau, absente ou modifiable par un autre compte) "
    ": ";
const std::string BASE_PATH =
    "C:\\Windows\\System32;C:\\Windows;C:\\Windows\\System32\\Wbem;C:"
    "\\Windows\\System32\\WindowsPowerShell\\v1.0";

const char* const NETWORK_TAKEN = " reprise du niveau machine (posée par un administrateur)";
const char* const NETWORK_REFUSED =
    " du niveau machine REFUSÉE (valeur vide, à développer « % », ou chemin absent, non local ou "
    "modifiable par un autre compte)";

// The names of the identity, service-address and network rules, in their orders.
const std::vector<std::string> IDENTITY_NAMES = {"USERNAME",
                                                 "USERDOMAIN",
                                                 "COMPUTERNAME",
                                                 "OS",
                                                 "NUMBER_OF_PROCESSORS",
                                                 "PROCESSOR_ARCHITECTURE",
                                                 "PROCESSOR_ARCHITEW6432",
                                                 "PROCESSOR_IDENTIFIER",
                                                 "PROCESSOR_LEVEL",
                                                 "PROCESSOR_REVISION"};
const std::vector<std::string> SERVICE_URL_NAMES = {"KALVO_CORPUS_URL", "KALVO_UPDATE_URL"};
const std::vector<std::pair<std::string, bool>> NETWORK_NAMES = {  // name, value is a path
    {"HTTPS_PROXY", false},        {"HTTP_PROXY", false},         {"ALL_PROXY", false},
    {"NO_PROXY", false},           {"NODE_USE_ENV_PROXY", false}, {"NODE_USE_SYSTEM_CA", false},
    {"NODE_EXTRA_CA_CERTS", true}, {"SSL_CERT_FILE", true},       {"SSL_CERT_DIR", true},
    {"REQUESTS_CA_BUNDLE", true},  {"CURL_CA_BUNDLE", true}};

std::string path_note(std::size_t count, const std::string& pieces) {
  std::string note = PATH_NOTE;
  note.replace(note.find("{}"), 2, std::to_string(count));
  return note + pieces;
}

// Inputs around a scratch profile; the machine level and the trust predicate are tables.
class EnvironmentBuilder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_.path() / L"profile");
    std::filesystem::create_directories(dir_.path() / L"roaming");
    std::filesystem::create_directories(dir_.path() / L"local");
    std::filesystem::create_directories(dir_.path() / L"trusted");
    std::filesystem::create_directories(dir_.path() / L"untrusted");
    trusted_ = text(dir_.path() / L"trusted");
    untrusted_ = text(dir_.path() / L"untrusted");
    fallback_ = text(dir_.path() / L"local" / L"Temp");
  }

  EnvironmentInputs inputs(std::vector<EnvPair> inherited) {
    EnvironmentInputs in;
    in.inherited = std::move(inherited);
    in.windows_dir = "C:\\Windows";
    in.folders = kalvo_lib::shell::UserFolders{dir_.path() / L"profile", dir_.path() / L"roaming",
                                               dir_.path() / L"local"};
    in.machine_env = [this](std::string_view name) -> std::optional<std::string> {
      auto it = machine_.find(std::string(name));
      return it == machine_.end() ? std::nullopt : std::optional(it->second);
    };
    in.current_version = [this](std::string_view name) -> std::optional<std::string> {
      auto it = current_version_.find(std::string(name));
      return it == current_version_.end() ? std::nullopt : std::optional(it->second);
    };
    in.path_trusted = [this](const std::string& path) {
      asked_.push_back(path);
      return !path.starts_with(untrusted_);
    };
    return in;
  }

  ServerEnvironment build(std::vector<EnvPair> inherited) {
    ServerEnvironment env = build_server_environment(inputs(std::move(inherited)));
    std::set<std::string> seen;
    for (const auto& [name, value] : env.vars) {
      EXPECT_TRUE(seen.insert(kbase::ascii::lower(name)).second) << "set twice: " << name;
      EXPECT_TRUE(kbase::is_valid_utf16(kbase::utf16_lossy(value)));
    }
    for (const char* own :
         {"PORT", "HOSTNAME", "NODE_ENV", "KALVO_API_TOKEN", "KALVO_RESOURCE_DIR"}) {
      EXPECT_FALSE(seen.contains(kbase::ascii::lower(own))) << own;
    }
    return env;
  }

  static std::optional<std::string> var(const ServerEnvironment& env, std::string_view name) {
    for (const auto& [n, v] : env.vars) {
      if (n == name) return v;
    }
    return std::nullopt;
  }
  static std::vector<std::string> names(const ServerEnvironment& env) {
    std::vector<std::string> out;
    for (const auto& pair : env.vars) out.push_back(pair.first);
    return out;
  }

  kalvo_test::ScratchDir dir_{L"env"};
  std::string trusted_, untrusted_, fallback_;
  std::map<std::string, std::string> machine_;
  std::map<std::string, std::string> current_version_{
      {"ProgramFilesDir", "C:\\Program Files"},
      {"ProgramFilesDir (x86)", "%ProgramFiles%\\x86"},
      {"CommonFilesDir", "relative\\Common Files"}};
  std::vector<std::string> asked_;
};

}  // namespace

TEST_F(EnvironmentBuilder, EmptyInheritanceGivesOnlyTrustedSources) {
  ASSERT_TRUE(is_existing_folder("C:\\ProgramData"));
  machine_["HTTPS_PROXY"] = "http://proxy.example:8080";
  const std::string profile = text(dir_.path() / L"profile");
  ServerEnvironment env = build({});
  const std::vector<EnvPair> expected = {
      {"SystemRoot", "C:\\Windows"},
      {"windir", "C:\\Windows"},
      {"SystemDrive", "C:"},
      {"ComSpec", "C:\\Windows\\System32\\cmd.exe"},
      {"PATHEXT", ".COM;.EXE;.BAT;.CMD"},
      {"USERPROFILE", profile},
      {"APPDATA", text(dir_.path() / L"roaming")},
      {"LOCALAPPDATA", text(dir_.path() / L"local")},
      {"HOMEDRIVE", profile.substr(0, 2)},
      {"HOMEPATH", profile.substr(2)},
      {"ProgramFiles", "C:\\Program Files"},
      {"ProgramData", "C:\\ProgramData"},
      {"ALLUSERSPROFILE", "C:\\ProgramData"},
      {"TEMP", fallback_},
      {"TMP", fallback_},
      {"PATH", BASE_PATH},
      {"HTTPS_PROXY", "http://proxy.example:8080"},
  };
  EXPECT_EQ(env.vars, expected);
  EXPECT_EQ(env.notes,
            (std::vector<std::string>{
                TEMP_NOTE + fallback_,
                "réseau : HTTPS_PROXY reprise du niveau machine (posée par un administrateur)"}));
  EXPECT_TRUE(is_existing_folder(fallback_)) << "the fallback folder is created";
}

TEST_F(EnvironmentBuilder, NonDriveProfileKeepsItsFoldersButNoHomeDrive) {
  EnvironmentInputs in = inputs({});
  in.folders.profile = L"\\\\server\\share\\alice";
  in.windows_dir = "Z:\\no-such-windows";  // and a drive without ProgramData
  ServerEnvironment env = build_server_environment(in);
  EXPECT_EQ(var(env, "USERPROFILE"), "\\\\server\\share\\alice");
  EXPECT_EQ(var(env, "SystemDrive"), "Z:");
  for (const char* absent : {"HOMEDRIVE", "HOMEPATH", "ProgramData", "ALLUSERSPROFILE"}) {
    EXPECT_FALSE(var(env, absent)) << absent;
  }
}

TEST_F(EnvironmentBuilder, TemporaryFolderComesFromTheFirstTempEntryOrTheFallback) {
  const std::string missing = trusted_ + "\\absent";
  // A file, and Unix links (which Wine shows as folder links) to a folder, to a file and
  // to nothing.
  const std::string file = trusted_ + "\\temp.txt";
  kalvo_test::write_file(dir_.path() / L"trusted" / L"temp.txt", "x");
  const std::string folder_link = text(dir_.path() / L"folder-link");
  const std::string file_link = text(dir_.path() / L"file-link");
  const std::string dangling_link = text(dir_.path() / L"dangling-link");
  const std::string d = launcher_test::unix_path(dir_.path());
  struct Links {  // removed through Unix as well: the folder's removal would hang on them
    std::string d;
    const std::filesystem::path& marker_folder;
    ~Links() {
      launcher_test::run_unix_shell(
          "rm -f '" + d + "/folder-link' '" + d + "/file-link' '" + d + "/dangling-link'",
          marker_folder);
    }
  } links{d, dir_.path()};
  ASSERT_TRUE(launcher_test::run_unix_shell(
      "ln -sfn '" + d + "/trusted' '" + d + "/folder-link' && ln -sfn '" + d +
          "/trusted/temp.txt' '" + d + "/file-link' && ln -sfn '" + d + "/absent' '" + d +
          "/dangling-link'",
      dir_.path()));
  struct Case {
    std::vector<EnvPair> inherited;
    std::string expected;  // empty: the fallback
  };
  const std::vector<Case> cases = {
      {{{"TEMP", trusted_}}, trusted_},
      {{{"tmp", trusted_}}, trusted_},
      {{{"TeMp", trusted_}, {"TEMP", untrusted_}}, trusted_},
      {{{"Temp", "\\\\srv\\tmp"}, {"tmp", trusted_}}, ""},  // a refused TEMP never falls to TMP
      {{{"TEMP", untrusted_}}, ""},
      {{{"TEMP", missing}}, ""},
      {{{"TEMP", "local\\temp"}}, ""},
      {{{"TEMP", trusted_ + "\\..\\trusted"}}, ""},
      {{{"TEMPX", trusted_}, {"TÉMP", trusted_}}, ""},
      {{{"TEMP", file}}, ""},
      {{{"TEMP", folder_link}}, folder_link},
      {{{"TEMP", file_link}}, ""},
      {{{"TEMP", dangling_link}}, ""},
  };
  for (const Case& c : cases) {
    ServerEnvironment env = build(c.inherited);
    const std::string want = c.expected.empty() ? fallback_ : c.expected;
    EXPECT_EQ(var(env, "TEMP"), want) << c.inherited[0].first << "=" << c.inherited[0].second;
    EXPECT_EQ(var(env, "TMP"), want);
    const bool noted = !env.notes.empty() && env.notes[0] == TEMP_NOTE + fallback_;
    EXPECT_EQ(noted, c.expected.empty()) << c.inherited[0].first << "=" << c.inherited[0].second;
  }
}

TEST_F(EnvironmentBuilder, SearchPathKeepsBaseEntriesAndTrustedLocalFolders) {
  const std::string tools = trusted_ + "\\Tools";
  std::filesystem::create_directories(std::filesystem::path(kbase::utf16_lossy(tools)));
  const std::string tools_lower = trusted_ + "\\tools";
  const std::string source = "C:\\WINDOWS\\System32\\;c:\\windows/;; \t\xC2\xA0\"" + tools +
                             "\\\"\xE3\x80\x80 ;" + tools_lower + ";relative\\dir";
  ServerEnvironment env = build({{"Path", source}});
  EXPECT_EQ(var(env, "PATH"), BASE_PATH + ";" + tools + "\\");
  EXPECT_EQ(env.notes.at(1), path_note(1, "relative\\dir"));
}

TEST_F(EnvironmentBuilder, SearchPathNotesEveryRefusedPieceCut) {
  std::string long_piece = "Z:\\", long_piece_cut;
  for (int i = 0; i < 200; ++i) long_piece += "é";
  long_piece_cut = long_piece.substr(0, 3 + 117 * 2);  // 120 characters, not bytes
  const std::string pieces[] = {
      "%SystemRoot%\\tools",       // not drive-absolute
      trusted_ + "\\..\\trusted",  // a ".." component, though the folder exists
      untrusted_,                  // writable by another account
      trusted_ + "\\absent",       // missing
      "\\\\server\\share\\bin",    // network
      long_piece,                  // listed cut to 120 characters
      "%SystemRoot%\\tools",       // refused twice, counted twice
  };
  std::string source;
  for (const auto& p : pieces) source += p + ";";
  source += "C:\\Windows\\System32";  // a duplicate of a base entry: no trace
  ServerEnvironment env = build({{"PATH", source}, {"PATH", trusted_}});  // the first entry decides
  EXPECT_EQ(var(env, "PATH"), BASE_PATH);
  std::string listed;
  for (std::size_t i = 0; i < std::size(pieces); ++i) {
    if (i > 0) listed += " ; ";
    listed += i == 5 ? long_piece_cut : pieces[i];
  }
  EXPECT_EQ(env.notes.at(1), path_note(std::size(pieces), listed));
  // The predicate is only asked about local, existing folders.
  EXPECT_EQ(asked_, std::vector<std::string>{untrusted_});
}

TEST_F(EnvironmentBuilder, IdentityAndServiceValuesAreCopiedOnlyWhenShortAndPlain) {
  struct Case {
    std::string name, value;
    bool copied;
  };
  const std::vector<Case> cases = {
      {"USERNAME", std::string(256, 'u'), true},
      {"USERNAME", std::string(257, 'u'), false},
      {"USERNAME", "", false},
      {"USERNAME", "al\tice", false},
      {"USERNAME", "al\xC2\x85ice", false},
      {"username", "alice", true},
      {"PROCESSOR_LEVEL", "6", true},
      {"KALVO_UPDATE_URL", std::string(512, 'k'), true},
      {"KALVO_UPDATE_URL", std::string(513, 'k'), false},
      {"KALVO_CORPUS_URL", "https://corpus.example/", true},
  };
  for (const Case& c : cases) {
    ServerEnvironment env = build({{c.name, c.value}});
    std::string canonical = c.name == "username" ? "USERNAME" : c.name;
    EXPECT_EQ(var(env, canonical), c.copied ? std::optional(c.value) : std::nullopt)
        << c.name << " " << c.value.size();
    // No note of its own, and no note ever carries the value.
    for (const std::string& note : env.notes) {
      EXPECT_TRUE(note.starts_with(TEMP_NOTE) || note.starts_with("1 variable(s)")) << note;
      if (c.value.size() >= 5) {
        EXPECT_EQ(note.find(c.value), std::string::npos) << note;
      }
    }
  }
}

// Each name of the identity and service-address lists is found whatever its ASCII case,
// copied under its own spelling, and placed after PATH in the lists' order.
TEST_F(EnvironmentBuilder, EveryIdentityAndServiceVariableIsCopiedUnderItsNameInListOrder) {
  std::vector<std::string> all = IDENTITY_NAMES;
  all.insert(all.end(), SERVICE_URL_NAMES.begin(), SERVICE_URL_NAMES.end());
  auto after_path = [](const ServerEnvironment& env) {
    std::vector<EnvPair> out;
    auto it = std::find_if(env.vars.begin(), env.vars.end(),
                           [](const EnvPair& p) { return p.first == "PATH"; });
    if (it != env.vars.end()) out.assign(it + 1, env.vars.end());
    return out;
  };
  std::vector<EnvPair> inherited, expected;
  for (const std::string& name : all) {
    const std::string value = "v-" + kbase::ascii::lower(name);
    ServerEnvironment env = build({{kbase::ascii::lower(name), value}});
    EXPECT_EQ(after_path(env), (std::vector<EnvPair>{{name, value}})) << name;
    inherited.insert(inherited.begin(), EnvPair{kbase::ascii::lower(name), value});  // reversed
    expected.push_back({name, value});
  }
  EXPECT_EQ(after_path(build(inherited)), expected);
}

// The control characters are U+0000 to U+001F and U+007F to U+009F: each end and its
// neighbour outside, in every test that refuses them.
TEST_F(EnvironmentBuilder, ControlCharacterRangesEndWhereTheyShouldInEveryTestOfThem) {
  const struct {
    const char* code_point;
    std::string character;  // UTF-8
    bool control;
  } characters[] = {
      {"U+0000", std::string(1, '\0'), true},
      {"U+001F", "\x1F", true},
      {"U+0020", "\x20", false},
      {"U+007E", "\x7E", false},
      {"U+007F", "\x7F", true},
      {"U+0080", "\xC2\x80", true},
      {"U+009F", "\xC2\x9F", true},
      {"U+00A0", "\xC2\xA0", false},
  };
  for (const auto& c : characters) {
    const std::string value = "a" + c.character + "b";
    SCOPED_TRACE(c.code_point);
    ServerEnvironment env = build({{"USERNAME", value}, {"KALVO_UPDATE_URL", "https://" + value}});
    EXPECT_EQ(var(env, "USERNAME").has_value(), !c.control) << "identity";
    EXPECT_EQ(var(env, "KALVO_UPDATE_URL").has_value(), !c.control) << "service address";
    machine_ = {{"HTTPS_PROXY", "http://" + value}};
    EXPECT_EQ(var(build({}), "HTTPS_PROXY").has_value(), !c.control) << "network";
    EXPECT_EQ(validate_local_path("C:\\" + value).has_value(), !c.control) << "local path";
  }
}

// Every network variable is taken from the machine level when its value passes; the five
// whose value names a certificate file or folder must be local, existing and trusted.
TEST_F(EnvironmentBuilder,
       EachNetworkVariableTakesItsMachineValueAndEachCertificatePathMustBeLocalExistingAndTrusted) {
  const std::string cert = trusted_ + "\\ca.pem";
  kalvo_test::write_file(dir_.path() / L"trusted" / L"ca.pem", "pem");
  kalvo_test::write_file(dir_.path() / L"untrusted" / L"ca.pem", "pem");
  // The relative path names the trusted file from the current folder: only its form refuses it.
  struct InFolder {
    const std::filesystem::path before = std::filesystem::current_path();
    explicit InFolder(const std::filesystem::path& p) { std::filesystem::current_path(p); }
    ~InFolder() { std::filesystem::current_path(before); }
  } in_scratch(dir_.path());
  ASSERT_TRUE(path_exists("trusted\\ca.pem"));
  const std::string longest = "http://" + std::string(2048 - 7, 'p');
  const struct {
    const char* what;
    std::string value;
    bool good_value, good_path;  // for a variable that is not a path, and for one that is
  } values[] = {
      {"an address", "http://proxy.example:3128", true, false},
      {"an address of 2048 bytes", longest, true, false},
      {"an address of 2049 bytes", longest + "p", false, false},
      {"a trusted file", cert, true, true},
      {"a trusted folder", trusted_, true, true},
      {"a file that another account may write", untrusted_ + "\\ca.pem", true, false},
      {"a relative path", "trusted\\ca.pem", true, false},
      {"a missing path", trusted_ + "\\missing.pem", true, false},
  };
  for (const auto& [name, is_path] : NETWORK_NAMES) {
    for (const auto& v : values) {
      SCOPED_TRACE(name + " = " + v.what);
      machine_ = {{name, v.value}};
      ServerEnvironment env = build({});
      const bool taken = is_path ? v.good_path : v.good_value;
      EXPECT_EQ(var(env, name), taken ? std::optional(v.value) : std::nullopt);
      EXPECT_EQ(env.notes.back(), "réseau : " + name + (taken ? NETWORK_TAKEN : NETWORK_REFUSED));
    }
  }
}

// Each program-folder variable takes its own registry value, in the table's order, when
// that value is a local path.
TEST_F(EnvironmentBuilder, EveryProgramFolderVariableComesFromItsOwnRegistryValue) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"ProgramFiles", "ProgramFilesDir"},
      {"ProgramFiles(x86)", "ProgramFilesDir (x86)"},
      {"ProgramW6432", "ProgramW6432Dir"},
      {"CommonProgramFiles", "CommonFilesDir"},
      {"CommonProgramFiles(x86)", "CommonFilesDir (x86)"},
      {"CommonProgramW6432", "CommonW6432Dir"},
  };
  current_version_.clear();
  std::vector<EnvPair> expected;
  for (const auto& [variable, value_name] : rows) {
    current_version_[value_name] = "D:\\" + value_name;
    expected.push_back({variable, "D:\\" + value_name});
  }
  std::vector<EnvPair> got;
  for (const EnvPair& pair : build({}).vars) {
    if (std::any_of(rows.begin(), rows.end(), [&](const auto& r) { return r.first == pair.first; }))
      got.push_back(pair);
  }
  EXPECT_EQ(got, expected);
}

TEST_F(EnvironmentBuilder, NetworkVariablesComeFromTheMachineLevelOnly) {
  const std::string cert = trusted_ + "\\ca.pem";
  kalvo_test::write_file(std::filesystem::path(kbase::utf16_lossy(cert)), "pem");
  kalvo_test::write_file(dir_.path() / L"untrusted" / L"ca.pem", "pem");
  machine_ = {
      {"HTTPS_PROXY", "http://%PROXY_HOST%:8080"},
      {"ALL_PROXY", "socks5://proxy.example"},
      {"NO_PROXY", ""},
      {"NODE_USE_ENV_PROXY", std::string(2049, '1')},
      {"NODE_USE_SYSTEM_CA", "1"},
      {"NODE_EXTRA_CA_CERTS", cert},
      {"SSL_CERT_FILE", trusted_ + "\\missing.pem"},
      {"SSL_CERT_DIR", trusted_},
      {"REQUESTS_CA_BUNDLE", untrusted_ + "\\ca.pem"},
  };
  const std::string secret = "http://user:hunter2@account-proxy.example";
  ServerEnvironment env =
      build({{"HTTPS_PROXY", secret}, {"http_proxy", secret}, {"CURL_CA_BUNDLE", cert}});

  const std::set<std::string> network_names = {
      "HTTPS_PROXY",        "HTTP_PROXY",         "ALL_PROXY",           "NO_PROXY",
      "NODE_USE_ENV_PROXY", "NODE_USE_SYSTEM_CA", "NODE_EXTRA_CA_CERTS", "SSL_CERT_FILE",
      "SSL_CERT_DIR",       "REQUESTS_CA_BUNDLE", "CURL_CA_BUNDLE"};
  std::vector<EnvPair> network;
  for (const EnvPair& pair : env.vars) {
    if (network_names.contains(pair.first)) network.push_back(pair);
  }
  EXPECT_EQ(network, (std::vector<EnvPair>{{"ALL_PROXY", "socks5://proxy.example"},
                                           {"NODE_USE_SYSTEM_CA", "1"},
                                           {"NODE_EXTRA_CA_CERTS", cert},
                                           {"SSL_CERT_DIR", trusted_}}));
  const std::string refused = NETWORK_REFUSED, taken = NETWORK_TAKEN;
  const std::string inherited =
      " héritée de l'environnement du compte, NON remise — un proxy ou une autorité de "
      "certification ne se "
      "déclarent qu'en variable SYSTÈME, par un administrateur";
  const std::vector<std::string> expected = {
      TEMP_NOTE + fallback_,
      "réseau : HTTPS_PROXY" + refused,
      "réseau : HTTP_PROXY" + inherited,
      "réseau : ALL_PROXY" + taken,
      "réseau : NO_PROXY" + refused,
      "réseau : NODE_USE_ENV_PROXY" + refused,
      "réseau : NODE_USE_SYSTEM_CA" + taken,
      "réseau : NODE_EXTRA_CA_CERTS" + taken,
      "réseau : SSL_CERT_FILE" + refused,
      "réseau : SSL_CERT_DIR" + taken,
      "réseau : REQUESTS_CA_BUNDLE" + refused,
      "réseau : CURL_CA_BUNDLE" + inherited,
      "3 variable(s) héritée(s) non remise(s) au serveur : HTTPS_PROXY, http_proxy, CURL_CA_BUNDLE",
  };
  EXPECT_EQ(env.notes, expected);
}

TEST_F(EnvironmentBuilder, WithheldNoteCountsAllAndListsTheFirstEightyNamesCut) {
  std::vector<EnvPair> inherited = {
      {"=C:", "C:\\x"}, {"path", "C:\\Windows"}, {"SystemRoot", "D:\\evil"}};
  const std::string long_name =
      "N" + std::string(58, 'L') + "ééééé";  // cut by characters, not bytes
  inherited.push_back({long_name, "v"});
  inherited.push_back({"PORT", "4000"});
  for (int i = 0; i < 97; ++i)
    inherited.push_back({"VAR_" + std::to_string(i), "secret-" + std::to_string(i)});
  inherited.push_back({"PORT", "5000"});  // listed as often as it occurs
  ServerEnvironment env = build(inherited);

  std::string listed = "N" + std::string(58, 'L') + "é, PORT";
  for (int i = 0; i < 78; ++i) listed += ", VAR_" + std::to_string(i);
  EXPECT_EQ(env.notes.back(), "100 variable(s) héritée(s) non remise(s) au serveur : " + listed);
  EXPECT_EQ(var(env, "SystemRoot"), "C:\\Windows");
  for (const std::string& note : env.notes) EXPECT_EQ(note.find("secret-"), std::string::npos);

  const std::vector<std::string> withheld = withheld_variable_names(inherited, env.vars);
  EXPECT_EQ(withheld.size(), 100u);
  EXPECT_EQ(withheld_names_for_log(withheld).size(), 80u);
  EXPECT_EQ(withheld_names_for_log({"ééé"}), std::vector<std::string>{"ééé"});
}

TEST(EnvNameMatches, FoldsOnlyAsciiLetters) {
  EXPECT_TRUE(env_name_matches("Temp", "TEMP"));
  EXPECT_TRUE(env_name_matches("path", "PATH"));
  EXPECT_FALSE(env_name_matches("été", "ÉTÉ"));
  EXPECT_FALSE(env_name_matches("TEMP ", "TEMP"));
  EXPECT_FALSE(env_name_matches("TEMP", "TMP"));
}

TEST(ValidateLocalPath, AcceptsOnlyDriveAbsolutePlainPaths) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"C:\\Users\\alice", true},
      {"c:/users/alice/", true},
      {"D:\\a\\.\\b", true},
      {"D:\\a\\...\\b", true},
      {"C:\\", true},
      {"Z:\\" + std::string(1021, 'p'), true},
      {"Z:\\" + std::string(1022, 'p'), false},
      {"C:", false},
      {"C:name", false},
      {"1:\\x", false},
      {"\\\\server\\share", false},
      {"\\\\?\\C:\\x", false},
      {"//server/share", false},
      {"relative\\dir", false},
      {"C:\\a\\..\\b", false},
      {"C:\\a\\..", false},
      {"C:/a/../b", false},
      {"C:\\a\xC2\x85z", false},
      {"C:\\a\nb", false},
      {"%SystemRoot%\\x", false},
  };
  for (const auto& [path, ok] : cases) {
    auto result = validate_local_path(path);
    EXPECT_EQ(result.has_value(), ok) << path;
    if (ok && result) {
      EXPECT_EQ(*result, path);
    }
  }
}

#include "base/windows_folder.h"
#include "update/prepare_update.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "base/ascii.h"
#include "base/text.h"
#include "tree/tree_process.h"
#include "update_scene.h"

using namespace kalvo_lib::update;
using namespace kalvo_test;
using namespace kalvo_update_test;

namespace {

class PrepareUpdateTest : public ::testing::Test {
 protected:
  StartedTree server() {
    StartedTree t = start_tree(scratch_.path() / (L"pids-" + std::to_wstring(++trees_) + L".txt"));
    EXPECT_NE(t.leaf_pid, 0u);
    return t;
  }
  std::vector<std::string> taskkill_lines() {
    return read_lines(scratch_.path() / L"taskkill.txt");
  }

  // Declared before the scene, whose server state may still end a server as it goes.
  ScratchDir scratch_{L"prepare"};
  ScopedEnv record_{L"KALVO_TASKKILL_RECORD", (scratch_.path() / L"taskkill.txt").native()};
  UpdateScene scene_;
  int trees_ = 0;
};

}  // namespace

TEST(RefusalReasons, AreTheTwentyOneTextsInTheOrderTheyArise) {
  const std::string_view texts[] = {
      "dossiers du compte illisibles",
      "aucune marque de mise a jour",
      "marque trop grosse",
      "marque illisible",
      "marque illisible ou incomplete",
      "horloge illisible",
      "marque perimee",
      "version courante illisible",
      "version de la marque non superieure a la version courante",
      "chemin de l'installeur relatif",
      "dossier Téléchargements introuvable",
      "installeur introuvable",
      "installeur hors du dossier Téléchargements",
      "nom de l'installeur illisible",
      "nom de l'installeur étranger",
      "installeur illisible",
      "installeur qui n'est pas un fichier",
      "taille de l'installeur différente de la marque",
      "empreinte de l'installeur différente de la marque",
      "dossier de Windows illisible",
      "serveur encore vivant",
  };
  ASSERT_EQ(UPDATE_REFUSAL_REASONS.size(), std::size(texts));
  for (std::size_t i = 0; i < std::size(texts); ++i)
    EXPECT_EQ(UPDATE_REFUSAL_REASONS[i], texts[i]) << "reason " << i + 1;
}

TEST_F(PrepareUpdateTest, GivesAPlanForAFreshNewerMarkerAndItsInstaller) {
  const auto path = scene_.installer();
  auto plan = prepare_update(scene_.inputs_);
  ASSERT_TRUE(plan) << plan.message();
  EXPECT_TRUE(kbase::ascii::iequals(plan->installer.native(), path.native()));
  EXPECT_TRUE(plan->installer_file.valid());
  EXPECT_EQ(plan->system32, *kbase::windows_dir() / L"System32");
  // Nothing was moved or changed.
  EXPECT_EQ(read_file(path), "MZ fixture installer");
  EXPECT_TRUE(std::filesystem::exists(scene_.marker_));
}

TEST_F(PrepareUpdateTest, RefusesMarkersOfTheWrongSizeEncodingOrShape) {
  scene_.installer();
  const std::string good = marker_text(scene_.fields());
  struct Case {
    const char* what;
    std::string bytes;
    std::string expected;
  };
  const Case cases[] = {
      {"exactly 65,536 bytes", good + std::string(65536 - good.size(), ' '), "plan"},
      {"65,537 bytes", good + std::string(65537 - good.size(), ' '),
       std::string(REASON_MARKER_TOO_BIG)},
      {"invalid UTF-8", good.substr(0, good.size() - 1) + ",\"x\":\"\xC3\x28\"}",
       std::string(REASON_MARKER_UNREADABLE)},
      {"encoded surrogate", good.substr(0, good.size() - 1) + ",\"x\":\"\xED\xA0\x80\"}",
       std::string(REASON_MARKER_UNREADABLE)},
      {"overlong encoding", good.substr(0, good.size() - 1) + ",\"x\":\"\xC1\xBF\"}",
       std::string(REASON_MARKER_UNREADABLE)},
      {"beyond U+10FFFF", good.substr(0, good.size() - 1) + ",\"x\":\"\xF4\x90\x80\x80\"}",
       std::string(REASON_MARKER_UNREADABLE)},
      {"empty", "", std::string(REASON_MARKER_INVALID)},
      {"array", "[" + good + "]", std::string(REASON_MARKER_INVALID)},
      {"byte-order mark", "\xEF\xBB\xBF" + good, std::string(REASON_MARKER_INVALID)},
  };
  for (const Case& c : cases) {
    scene_.write_marker_bytes(c.bytes);
    EXPECT_EQ(scene_.outcome(), c.expected) << c.what;
  }
}

TEST_F(PrepareUpdateTest, RefusesAMarkerTooBigUnreadAndOneThatCannotBeRead) {
  scene_.installer();
  const std::string good = marker_text(scene_.fields());
  // Held open by a writer that lets no one else read: only its size can be known.
  for (const auto& [bytes, expected] :
       {std::pair{good + std::string(65537 - good.size(), ' '), REASON_MARKER_TOO_BIG},
        std::pair{good, REASON_MARKER_UNREADABLE}}) {
    scene_.write_marker_bytes(bytes);
    kbase::UniqueHandle exclusive(::CreateFileW(scene_.marker_.c_str(), GENERIC_WRITE, 0, nullptr,
                                                OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(exclusive.valid());
    EXPECT_EQ(scene_.outcome(), expected) << bytes.size() << " bytes";
  }
}

TEST_F(PrepareUpdateTest, RefusesAMissingMarkerOrAFolderInItsPlace) {
  scene_.installer();
  std::filesystem::remove(scene_.marker_);
  EXPECT_EQ(scene_.outcome(), REASON_NO_MARKER);
  std::filesystem::create_directory(scene_.marker_);
  EXPECT_EQ(scene_.outcome(), REASON_MARKER_UNREADABLE);
  std::filesystem::remove(scene_.marker_);
  scene_.inputs_.folders.reset();
  EXPECT_EQ(scene_.outcome(), REASON_NO_USER_FOLDERS);
}

TEST_F(PrepareUpdateTest, KeepsAMarkerFreshForJustUnderADay) {
  scene_.installer();
  struct Case {
    const char* what;
    std::string posee;
    std::string_view expected;
  };
  const Case cases[] = {
      {"86,399 s ago", timestamp(NOW - 86399), "plan"},
      {"86,399 s ago with a fraction", timestamp(NOW - 86399).insert(19, ".999999999"), "plan"},
      {"86,400 s ago", timestamp(NOW - 86400), REASON_MARKER_STALE},
      {"86,400 s ago with a fraction", timestamp(NOW - 86400).insert(19, ".5"),
       REASON_MARKER_STALE},
      {"now with a fraction", timestamp(NOW).insert(19, ".9"), "plan"},
      {"1 s ahead", timestamp(NOW + 1), REASON_MARKER_STALE},
      {"leap second", "2025-01-31T23:59:60Z", REASON_MARKER_INVALID},
  };
  for (const Case& c : cases) {
    scene_.fields().posee = c.posee;
    scene_.write_marker();
    EXPECT_EQ(scene_.outcome(), c.expected) << c.what;
  }
  scene_.fields().posee = timestamp(NOW);
  scene_.write_marker();
  scene_.inputs_.clock = [] { return std::optional<std::uint64_t>(); };
  EXPECT_EQ(scene_.outcome(), REASON_NO_CLOCK);
}

TEST_F(PrepareUpdateTest, ProceedsOnlyToAStrictlyNewerVersion) {
  scene_.installer();
  struct Case {
    std::string marker_version;
    std::string program_version;
    std::string_view expected;
  };
  const Case cases[] = {
      {"0.4.1", "0.4.0", "plan"},
      {"v0.5.0", "0.4.0", "plan"},
      {"1.0.0", "0.4.0", "plan"},
      {"0.10.0", "0.9.9", "plan"},
      {"0.4.0", "0.4.0", REASON_NOT_NEWER},
      {"0.3.99", "0.4.0", REASON_NOT_NEWER},
      {"V0.5.0", "0.4.0", REASON_MARKER_INVALID},
      {"0.5.0", "0.4", REASON_OWN_VERSION},
  };
  for (const Case& c : cases) {
    scene_.fields().version = c.marker_version;
    scene_.write_marker();
    scene_.inputs_.program_version = c.program_version;
    EXPECT_EQ(scene_.outcome(), c.expected) << c.marker_version << " over " << c.program_version;
  }
}

TEST_F(PrepareUpdateTest, ChecksThePathBeforeLookingForDownloads) {
  scene_.installer();
  ScratchDir bare_profile(L"profile");  // a profile without a Downloads folder
  scene_.inputs_.folders->profile = bare_profile.path();
  scene_.fields().chemin = json_string(std::string("kalvo-setup.exe"));
  scene_.write_marker();
  EXPECT_EQ(scene_.outcome(), REASON_RELATIVE_PATH);
  scene_.fields().chemin = json_string(scene_.downloads_ / L"kalvo-x-setup.exe");
  scene_.write_marker();
  EXPECT_EQ(scene_.outcome(), REASON_NO_DOWNLOADS);
}

TEST_F(PrepareUpdateTest, RefusesALinkInDownloadsToAFileElsewhere) {
  // The target lies under the Unix /tmp, which Wine shows as Z:\tmp.
  const std::filesystem::path target_dir =
      L"Z:\\tmp\\kalvo-update-link-" + std::to_wstring(::GetCurrentProcessId());
  std::filesystem::create_directories(target_dir);
  scene_.remember(target_dir);
  const auto target = target_dir / L"kalvo-setup.exe";
  write_file(target, "MZ elsewhere");
  const auto link = scene_.downloads_ /
                    (L"kalvo-link-" + std::to_wstring(::GetCurrentProcessId()) + L"-setup.exe");
  UnixSymlink made(target, link);
  ASSERT_TRUE(made.made());
  scene_.fields() =
      MarkerFields{timestamp(NOW), json_string(link), sha256_hex("MZ elsewhere"), "12"};
  scene_.write_marker();
  EXPECT_EQ(scene_.outcome(), REASON_OUTSIDE_DOWNLOADS);
}

TEST_F(PrepareUpdateTest, RefusesWithoutASystem32FolderAndReleasesTheInstaller) {
  const auto path = scene_.installer();
  for (auto windows :
       {std::optional<std::filesystem::path>(), std::optional<std::filesystem::path>(L"windows")}) {
    scene_.inputs_.windows_folder = windows;
    EXPECT_EQ(scene_.outcome(), REASON_NO_WINDOWS_DIR);
    kbase::UniqueHandle writer(
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_TRUE(writer.valid()) << "the verified installer is still held open";
  }
  EXPECT_EQ(system32_dir(std::filesystem::path(L"C:\\Windows")),
            std::filesystem::path(L"C:\\Windows\\System32"));
}

TEST_F(PrepareUpdateTest, EveryRefusalBeforeTheStopLeavesTheServerRunning) {
  StartedTree t = server();
  kbase::UniqueHandle leaf = watch_pid(t.leaf_pid);
  scene_.processes_.store(std::move(t.child));

  const std::wstring pid = std::to_wstring(::GetCurrentProcessId());
  ScratchDir bare_profile(L"bare-profile");  // a profile without a Downloads folder
  const auto subfolder = scene_.downloads_ / (L"kalvo-sub-" + pid);
  const auto folder = scene_.downloads_ / (L"kalvo-dir-" + pid + L"-setup.exe");
  for (const auto& f : {subfolder, folder}) {
    std::filesystem::create_directories(f);
    scene_.remember(f);
  }
  const auto foreign = scene_.downloads_ / (L"setup-" + pid + L".exe");
  scene_.remember(foreign);
  // Points the marker at this file, given the bytes of the scene's installer.
  const auto describe = [](UpdateScene& s, const std::filesystem::path& file) {
    write_file(file, "MZ fixture installer");
    s.fields().chemin = json_string(file);
    s.write_marker();
  };
  const auto with_fields = [](void (*change)(MarkerFields&)) {
    return [change](UpdateScene& s) {
      change(s.fields());
      s.write_marker();
    };
  };

  // Every refusal of the checks, in their order. Two cannot be made here: Wine makes no
  // file whose name is not valid Unicode, and the installer's open refuses a folder
  // before its metadata could say "not a file".
  struct Case {
    const char* stage;
    std::function<void(UpdateScene&)> arrange;
    std::string_view reason;
  };
  const Case cases[] = {
      {"user folders", [](UpdateScene& s) { s.inputs_.folders.reset(); }, REASON_NO_USER_FOLDERS},
      {"no marker", [](UpdateScene& s) { std::filesystem::remove(s.marker_); }, REASON_NO_MARKER},
      {"marker too big", [](UpdateScene& s) { s.write_marker_bytes(std::string(65537, ' ')); },
       REASON_MARKER_TOO_BIG},
      {"marker not UTF-8", [](UpdateScene& s) { s.write_marker_bytes("{\"x\":\"\xC3\x28\"}"); },
       REASON_MARKER_UNREADABLE},
      {"marker not an object", [](UpdateScene& s) { s.write_marker_bytes("[]"); },
       REASON_MARKER_INVALID},
      {"clock",
       [](UpdateScene& s) { s.inputs_.clock = [] { return std::optional<std::uint64_t>(); }; },
       REASON_NO_CLOCK},
      {"stale", with_fields([](MarkerFields& f) { f.posee = timestamp(NOW - 86400); }),
       REASON_MARKER_STALE},
      {"own version", [](UpdateScene& s) { s.inputs_.program_version = "0.4"; },
       REASON_OWN_VERSION},
      {"not newer", with_fields([](MarkerFields& f) { f.version = "0.4.0"; }), REASON_NOT_NEWER},
      {"relative path",
       with_fields([](MarkerFields& f) { f.chemin = json_string(std::string("kalvo-setup.exe")); }),
       REASON_RELATIVE_PATH},
      {"no Downloads", [&](UpdateScene& s) { s.inputs_.folders->profile = bare_profile.path(); },
       REASON_NO_DOWNLOADS},
      {"installer missing",
       [&](UpdateScene& s) {
         s.fields().chemin = json_string(s.downloads_ / (L"kalvo-none-" + pid + L"-setup.exe"));
         s.write_marker();
       },
       REASON_NO_INSTALLER},
      {"in a subfolder", [&](UpdateScene& s) { describe(s, subfolder / L"kalvo-setup.exe"); },
       REASON_OUTSIDE_DOWNLOADS},
      {"foreign name", [&](UpdateScene& s) { describe(s, foreign); }, REASON_FOREIGN_NAME},
      {"folder named like an installer",
       [&](UpdateScene& s) {
         s.fields().chemin = json_string(folder);
         s.write_marker();
       },
       REASON_INSTALLER_UNREADABLE},
      {"size",
       with_fields([](MarkerFields& f) { f.octets = std::to_string(std::stoull(f.octets) + 1); }),
       REASON_SIZE_MISMATCH},
      {"digest", with_fields([](MarkerFields& f) { f.sha256 = sha256_hex("another installer"); }),
       REASON_DIGEST_MISMATCH},
      {"no Windows folder", [](UpdateScene& s) { s.inputs_.windows_folder.reset(); },
       REASON_NO_WINDOWS_DIR},
  };
  for (const Case& c : cases) {
    scene_.reset_inputs();
    scene_.installer();
    c.arrange(scene_);
    EXPECT_EQ(scene_.outcome(), c.reason) << c.stage;
    EXPECT_TRUE(scene_.processes_.server_running())
        << c.stage << ": the server is still registered";
    EXPECT_EQ(::WaitForSingleObject(leaf.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT))
        << c.stage << ": the server's tree still runs";
    EXPECT_EQ(taskkill_lines(), std::vector<std::string>{}) << c.stage;
  }
}

TEST_F(PrepareUpdateTest, StopsARunningServerTreeAsTheLastStep) {
  scene_.installer();
  StartedTree t = server();
  kbase::UniqueHandle leaf = watch_pid(t.leaf_pid);
  scene_.processes_.store(std::move(t.child));
  EXPECT_EQ(scene_.outcome(), "plan");
  EXPECT_FALSE(scene_.processes_.lock()->has_value());
  EXPECT_EQ(taskkill_lines(),
            std::vector<std::string>{"/PID " + std::to_string(t.parent_pid) + " /T /F"});
  EXPECT_EQ(exit_code_when_ended(leaf.get()), 1u);
}

TEST_F(PrepareUpdateTest, PlanWithTheServerAlreadyGoneOrNeverRegistered) {
  scene_.installer();
  EXPECT_EQ(scene_.outcome(), "plan");  // nothing registered

  kalvo_lib::launcher::ServerChild ended = start_fixture_child(L"exit 0");
  ASSERT_EQ(::WaitForSingleObject(ended.process.get(), 10000), WAIT_OBJECT_0);
  const HANDLE process = ended.process.get();
  scene_.processes_.store(std::move(ended));
  EXPECT_EQ(scene_.outcome(), "plan");
  EXPECT_TRUE(taskkill_lines().empty());  // no kill for a server that already ended
  DWORD flags = 0;
  EXPECT_FALSE(::GetHandleInformation(process, &flags)) << "its handles are closed";
  EXPECT_FALSE(scene_.processes_.lock()->has_value());
}

TEST_F(PrepareUpdateTest, ServerThatStillSeemsToRunAfterTheKillGoesBack) {
  const auto installer = scene_.installer();
  // A record whose handle cannot be waited on: its state is unreadable, so it counts as
  // running however it ended. taskkill still ends the real tree through the pid.
  StartedTree t = server();
  kalvo_lib::launcher::ServerChild unreadable;
  unreadable.process.reset(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, t.parent_pid));
  ASSERT_TRUE(unreadable.process.valid());
  scene_.processes_.store(std::move(unreadable));
  scene_.inputs_.poll_interval = std::chrono::milliseconds(20);

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(scene_.outcome(), REASON_SERVER_ALIVE);
  const auto waited = std::chrono::steady_clock::now() - start;

  EXPECT_GE(waited, std::chrono::milliseconds(50 * 20));  // 50 tests, a sleep after each
  // Bounded, with room for a slow first start of taskkill in a cold prefix.
  EXPECT_LT(waited, std::chrono::seconds(20));
  EXPECT_EQ(taskkill_lines(),
            std::vector<std::string>{"/PID " + std::to_string(t.parent_pid) + " /T /F"});
  kbase::UniqueHandle writer(
      ::CreateFileW(installer.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  EXPECT_TRUE(writer.valid()) << "the verified installer is still held open";
  auto guard = scene_.processes_.lock();
  ASSERT_TRUE(guard->has_value());
  EXPECT_EQ(::GetProcessId((*guard)->process.get()), t.parent_pid);
}

TEST(StopServerForUpdate, ReturnsAtOnceWhenNoServerIsRegistered) {
  kalvo_lib::launcher::BridgeProcesses state;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(stop_server_for_update(state, std::chrono::seconds(10)));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

namespace {

// A semaphore in the server process's place: every test of the server takes one count
// with its wait and, as the object is no process, still says "running". The counts
// taken tell how many tests ran. (It holds enough counts that no wait ever blocks.)
class CountingRecord {
 public:
  CountingRecord() : semaphore_(::CreateSemaphoreW(nullptr, CAPACITY, CAPACITY, nullptr)) {}
  kalvo_lib::launcher::ServerChild record() const {
    kalvo_lib::launcher::ServerChild child;
    ::DuplicateHandle(::GetCurrentProcess(), semaphore_.get(), ::GetCurrentProcess(),
                      child.process.put(), 0, FALSE, DUPLICATE_SAME_ACCESS);
    return child;
  }
  long taken() const {
    LONG before = 0;
    ::ReleaseSemaphore(semaphore_.get(), 1, &before);
    (void)::WaitForSingleObject(semaphore_.get(), 0);  // gives the count back
    return CAPACITY - before;
  }

 private:
  static constexpr LONG CAPACITY = 1000;
  kbase::UniqueHandle semaphore_;
};

}  // namespace

TEST(StopServerForUpdate, TestsTheServerFiftyTimesAfterTheKillBeforeGivingUp) {
  ScratchDir scratch(L"stop-polls");
  ScopedEnv record(L"KALVO_TASKKILL_RECORD", (scratch.path() / L"taskkill.txt").native());
  // What the test before the kill and the kill itself take, measured apart.
  CountingRecord alone;
  {
    kalvo_lib::launcher::ServerChild child = alone.record();
    ASSERT_TRUE(kalvo_lib::launcher::child_running(child));
    kalvo_lib::launcher::kill_process_tree(child);
  }
  CountingRecord stopped;
  kalvo_lib::launcher::BridgeProcesses state;
  state.store(stopped.record());
  EXPECT_FALSE(stop_server_for_update(state, std::chrono::milliseconds(1)));
  EXPECT_EQ(stopped.taken() - alone.taken(), 50);
  EXPECT_TRUE(state.take().has_value()) << "the record is back";
}

#include "base/windows_folder.h"
#include "update/installer_launch.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "base/ascii.h"
#include "base/text.h"
#include "tree/tree_process.h"
#include "update_scene.h"

using namespace kalvo_lib::update;
using namespace kalvo_test;
using namespace kalvo_update_test;

TEST(SecretNames, KeepOrdinaryNamesAndDropCredentials) {
  for (const char* kept :
       {"Path", "TOKEN", "KEY", "SSH_AUTH_SOCK", "KALVO", "MONKEY_", "TOKENS", ""}) {
    EXPECT_FALSE(is_secret_name(kept)) << kept;
  }
  for (const char* removed : {"MY_API_KEY", "GITHUB_TOKEN", "AWS_SECRET_ACCESS_KEY",
                              "kalvo_api_token", "Infomaniak_Product_Id", "DB_PASSWD", "_KEY",
                              "KALVO_", "INFOMANIAK_API_KEY", "redis_pool_local", "MyPassword",
                              "GIT_CREDENTIALS", "client_secret_id", "Infomaniak_Region"}) {
    EXPECT_TRUE(is_secret_name(removed)) << removed;
  }
}

namespace {

std::vector<std::string> wait_for_lines(const std::filesystem::path& file, std::size_t count) {
  for (int i = 0; i < 1000; ++i) {
    auto lines = read_lines(file);
    if (lines.size() >= count) return lines;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return read_lines(file);
}

std::string value_of(const std::vector<std::string>& record, const std::string& key) {
  for (const auto& line : record) {
    if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
  }
  return "<absent>";
}

bool has_variable(const std::vector<std::string>& record, const std::string& name) {
  for (const auto& line : record) {
    if (line.starts_with("env=" + name + "=")) return true;
  }
  return false;
}

class InstallerLaunchTest : public ::testing::Test {
 protected:
  HandoffHooks hooks() {
    HandoffHooks h;
    h.prepare = [this] { return prepare_update(scene_.inputs_); };
    auto exits = exits_;
    h.exit = [exits](int code) { exits->set_value(code); };
    return h;
  }
  std::filesystem::path log() const { return scratch_.path() / L"backend-spawn.log"; }

  ScratchDir scratch_{L"launch"};
  ScopedEnv record_{L"KALVO_TASKKILL_RECORD", (scratch_.path() / L"taskkill.txt").native()};
  ScopedEnv linger_{L"INSTALLER_FIXTURE_LINGER_MS", L"300"};
  UpdateScene scene_;
  std::shared_ptr<std::promise<int>> exits_ = std::make_shared<std::promise<int>>();
  std::atomic<bool> in_progress_{false};
};

}  // namespace

TEST_F(InstallerLaunchTest, StopsTheServerStartsTheInstallerAndExitsWithZero) {
  const auto installer = scene_.installer_from(exe_dir() / L"installer_fixture.exe", L"fixture");
  StartedTree server = start_tree(scratch_.path() / L"pids.txt");
  ASSERT_NE(server.leaf_pid, 0u);
  kbase::UniqueHandle leaf = watch_pid(server.leaf_pid);
  scene_.processes_.store(std::move(server.child));

  const wchar_t* kept[] = {L"TOKEN", L"KEY", L"SSH_AUTH_SOCK"};
  const wchar_t* removed[] = {L"MY_API_KEY",
                              L"GITHUB_TOKEN",
                              L"AWS_SECRET_ACCESS_KEY",
                              L"kalvo_api_token",
                              L"Infomaniak_Product_Id",
                              L"DB_PASSWD",
                              L"_KEY"};
  std::vector<std::unique_ptr<ScopedEnv>> vars;
  for (const wchar_t* name : kept) vars.push_back(std::make_unique<ScopedEnv>(name, L"kept"));
  for (const wchar_t* name : removed) vars.push_back(std::make_unique<ScopedEnv>(name, L"secret"));
  // A name that is not valid Unicode never reaches the rule, so it stays.
  vars.push_back(std::make_unique<ScopedEnv>(L"ODD\xD800_TOKEN", L"surrogate"));

  std::future<int> exit_code = exits_->get_future();
  request_update(hooks(), scratch_.path(), in_progress_);
  ASSERT_EQ(exit_code.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(exit_code.get(), 0);

  const auto record = installer_record(installer);
  const std::string pid = value_of(record, "pid");
  EXPECT_EQ(read_lines(log()), std::vector<std::string>{"[maj] installeur lance pid=" + pid});
  EXPECT_EQ(value_of(record, "cmdline"),
            "\"" + kbase::utf8_lossy(installer.native()) + "\" /P /UPDATE /R");
  EXPECT_TRUE(kbase::ascii::iequals(kbase::utf16_lossy(value_of(record, "cwd")),
                                    (*kbase::windows_dir() / L"System32").native()))
      << value_of(record, "cwd");
  EXPECT_EQ(value_of(record, "stdin"), "char");
  EXPECT_EQ(value_of(record, "stdout"), "char");
  EXPECT_EQ(value_of(record, "stderr"), "char");
  for (const wchar_t* name : kept)
    EXPECT_TRUE(has_variable(record, kbase::utf8_lossy(name))) << kbase::utf8_lossy(name);
  for (const wchar_t* name : removed)
    EXPECT_FALSE(has_variable(record, kbase::utf8_lossy(name))) << kbase::utf8_lossy(name);
  EXPECT_TRUE(has_variable(record, "Path") || has_variable(record, "PATH"));
  EXPECT_TRUE(has_variable(record, "ODD\xEF\xBF\xBD_TOKEN"));
  EXPECT_FALSE(has_variable(record, "KALVO_TASKKILL_RECORD"));

  EXPECT_FALSE(scene_.processes_.lock()->has_value());
  EXPECT_EQ(exit_code_when_ended(leaf.get()), 1u);
  EXPECT_EQ(read_lines(scratch_.path() / L"taskkill.txt"),
            std::vector<std::string>{"/PID " + std::to_string(server.parent_pid) + " /T /F"});
  EXPECT_TRUE(in_progress_.load());  // stays set: the application is exiting

  EXPECT_TRUE(wait_pid_gone(static_cast<DWORD>(std::stoul(pid))));
  scene_.remember(installer.native() + L".record");
}

TEST_F(InstallerLaunchTest, InstallerThatCannotStartIsLoggedAndTheApplicationGoesOn) {
  const auto installer = scene_.installer("this is not a program", L"text");
  StartedTree server = start_tree(scratch_.path() / L"pids.txt");
  scene_.processes_.store(std::move(server.child));

  request_update(hooks(), scratch_.path(), in_progress_);
  const auto lines = wait_for_lines(log(), 1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("[maj] ECHEC du lancement de l'installeur : ")) << lines[0];
  EXPECT_NE(lines[0].find("(code "), std::string::npos) << lines[0];
  kbase::UniqueHandle writer(
      ::CreateFileW(installer.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  EXPECT_TRUE(writer.valid()) << "the verified installer is still held open";
  for (int i = 0; i < 100 && in_progress_.load(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(in_progress_.load());
  EXPECT_EQ(exits_->get_future().wait_for(std::chrono::milliseconds(0)),
            std::future_status::timeout);
  // The server stays stopped: nothing restarts or re-registers it.
  EXPECT_FALSE(scene_.processes_.lock()->has_value());
  EXPECT_FALSE(pid_alive(server.parent_pid));
}

namespace {

// True while some process runs from a file of that name.
bool runs_from(const std::wstring& file_name) {
  kbase::UniqueHandle snap(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL ok = ::Process32FirstW(snap.get(), &entry); ok;
       ok = ::Process32NextW(snap.get(), &entry)) {
    if (_wcsicmp(entry.szExeFile, file_name.c_str()) == 0) return true;
  }
  return false;
}

}  // namespace

TEST_F(InstallerLaunchTest, InstallerSwappedAfterItsCheckIsRefusedAndNeverRuns) {
  // A profile of its own, so that the swap leaves the prefix's Downloads folder alone.
  ScratchDir profile(L"swap-profile");
  const auto downloads = profile.path() / L"Downloads";
  const auto moved = profile.path() / L"Downloads-verifie";
  std::filesystem::create_directories(downloads);
  scene_.inputs_.folders->profile = profile.path();
  scene_.downloads_ = downloads;
  const auto fixture = exe_dir() / L"installer_fixture.exe";
  const auto installer = scene_.installer_from(fixture, L"swap");
  HandoffHooks swapping = hooks();
  swapping.prepare = [&, prepare = swapping.prepare] {
    kbase::Result<UpdatePlan> plan = prepare();
    // While the verified file is held open, its folder moves away and an unverified file
    // of the same name takes its place.
    EXPECT_TRUE(::MoveFileW(downloads.c_str(), moved.c_str()));
    std::filesystem::create_directories(downloads);
    EXPECT_TRUE(::CopyFileW(fixture.c_str(), installer.c_str(), TRUE));
    return plan;
  };

  request_update(swapping, scratch_.path(), in_progress_);
  EXPECT_EQ(wait_for_lines(log(), 1),
            std::vector<std::string>{"[maj] REFUS : installeur hors du dossier Téléchargements"});
  for (int i = 0; i < 100 && in_progress_.load(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(in_progress_.load());
  EXPECT_EQ(exits_->get_future().wait_for(std::chrono::milliseconds(0)),
            std::future_status::timeout);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // what ran would have recorded
  EXPECT_FALSE(std::filesystem::exists(installer.native() + L".record"))
      << "the unverified file ran";
  EXPECT_FALSE(std::filesystem::exists((moved / installer.filename()).native() + L".record"));
  EXPECT_FALSE(runs_from(installer.filename().native()));
}

TEST_F(InstallerLaunchTest, InstallerIsHeldFromItsStartUntilItsCheckHasPassed) {
  const auto installer = scene_.installer_from(exe_dir() / L"installer_fixture.exe", L"suspended");
  scene_.remember(installer.native() + L".record");
  kbase::Result<UpdatePlan> plan = prepare_update(scene_.inputs_);
  ASSERT_TRUE(plan) << plan.message();
  const kalvo_lib::launcher::ProcessCommand command =
      installer_command(plan->installer, plan->system32, {});

  // The real start, then a look at the new process before the check sees it: a process
  // created suspended has a suspend count of 1 on its main thread, a running one 0.
  DWORD held = static_cast<DWORD>(-1);
  const auto looking = [&](const kalvo_lib::launcher::ProcessCommand& c) {
    auto started = kalvo_lib::launcher::start_with_null_streams(c);
    if (started) {
      held = ::SuspendThread(started->main_thread.get());
      if (held != static_cast<DWORD>(-1)) ::ResumeThread(started->main_thread.get());
    }
    return started;
  };

  InstallerStart start = start_verified_installer(command, plan->installer_file.get(), looking);
  ASSERT_EQ(start.kind, InstallerStart::Kind::started) << start.text;
  EXPECT_EQ(held, 1u) << "the installer's main thread was not held at its start";
  // Let go once its check has passed: it runs and records.
  const auto record = installer_record(installer);
  EXPECT_EQ(value_of(record, "pid"), std::to_string(start.process.pid));
  EXPECT_TRUE(wait_pid_gone(start.process.pid));
}

TEST_F(InstallerLaunchTest, SecondRequestWhileOneRunsIsOnlyRefusedAndALaterOneRunsAgain) {
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  auto calls = std::make_shared<std::atomic<int>>(0);
  HandoffHooks slow = hooks();
  slow.prepare = [released, calls]() -> kbase::Result<UpdatePlan> {
    if (calls->fetch_add(1) == 0) released.wait();
    return kbase::Error{std::string(REASON_NO_MARKER)};
  };

  request_update(slow, scratch_.path(), in_progress_);
  request_update(slow, scratch_.path(), in_progress_);
  EXPECT_EQ(wait_for_lines(log(), 1),
            std::vector<std::string>{"[maj] REFUS : une mise à jour est déjà en cours"});
  release->set_value();
  EXPECT_EQ(wait_for_lines(log(), 2).back(), "[maj] REFUS : aucune marque de mise a jour");
  for (int i = 0; i < 100 && in_progress_.load(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_FALSE(in_progress_.load());

  request_update(slow, scratch_.path(),
                 in_progress_);  // after a refusal the whole sequence runs again
  EXPECT_EQ(wait_for_lines(log(), 3).back(), "[maj] REFUS : aucune marque de mise a jour");
  EXPECT_EQ(calls->load(), 2);
  for (int i = 0; i < 100 && in_progress_.load(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

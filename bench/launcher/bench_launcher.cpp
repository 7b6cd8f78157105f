// build_server_environment with 500 inherited variables and a PATH of 100 existing
// folders, every one of them audited, against two bare GetNamedSecurityInfoW calls (owner,
// then access list) on the same paths. Prints the medians and their ratio.
#include <windows.h>
#include <aclapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "launcher/access_audit.h"
#include "launcher/machine_registry.h"
#include "launcher/server_environment.h"
#include "base/text.h"
#include "base/win_handle.h"
#include "test_support.h"

using namespace kalvo_lib::launcher;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int ROUNDS = 15;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string current_user_sid() {
  kbase::UniqueHandle token;
  ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put());
  alignas(8) unsigned char buf[256] = {};
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenUser, buf, sizeof buf, &size);
  return sid_to_string(reinterpret_cast<TOKEN_USER*>(buf)->User.Sid).value_or("");
}

}  // namespace

int wmain() {
  kalvo_test::ScratchDir dir(L"bench-env");
  auto folders = kalvo_lib::shell::user_folders();
  if (!folders) {
    std::puts("user folders unreadable");
    return 1;
  }
  TrustContext context{current_user_sid(), {}};
  if (auto grants = read_write_grants(folders->profile)) {
    for (const auto& g : *grants) context.extra_sids.push_back(g.sid);
  }
  if (auto owner = read_owner_sid(folders->profile)) context.extra_sids.push_back(*owner);

  std::vector<std::string> path_folders;
  std::string path;
  for (int i = 0; i < 100; ++i) {
    const auto folder = dir.path() / (L"bin" + std::to_wstring(i));
    std::filesystem::create_directories(folder);
    path_folders.push_back(kbase::utf8_lossy(folder.native()));
    path += (i ? ";" : "") + path_folders.back();
  }
  const std::string temp = kbase::utf8_lossy(dir.path().native());
  std::vector<EnvPair> inherited = {{"PATH", path}, {"TEMP", temp}, {"USERNAME", "bench"}};
  for (int i = static_cast<int>(inherited.size()); i < 500; ++i) {
    inherited.push_back({"BENCH_VARIABLE_" + std::to_string(i), std::string(40, 'v')});
  }

  int audited = 0;
  EnvironmentInputs inputs{inherited,
                           "C:\\windows",
                           *folders,
                           read_machine_env,
                           read_current_version,
                           [&](const std::string& p) {
                             ++audited;
                             return is_path_trusted(context,
                                                    std::filesystem::path(kbase::utf16_lossy(p)));
                           }};

  std::vector<double> per_path_builder, per_path_bare;
  std::size_t kept = 0;
  for (int round = 0; round < ROUNDS; ++round) {
    audited = 0;
    const auto start = Clock::now();
    ServerEnvironment env = build_server_environment(inputs);
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    per_path_builder.push_back(us / audited);
    for (const auto& [name, value] : env.vars) {
      if (name == "PATH") kept = std::count(value.begin(), value.end(), ';') + 1 - 4;
    }

    // The same paths (the PATH folders and TEMP), two bare reads each.
    std::vector<std::string> paths = path_folders;
    paths.push_back(temp);
    const auto bare_start = Clock::now();
    for (const std::string& p : paths) {
      const std::wstring wide = kbase::utf16_lossy(p);
      PSID owner = nullptr;
      PACL dacl = nullptr;
      kbase::UniqueLocal<void> sd1, sd2;
      ::GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &dacl, nullptr,
                              reinterpret_cast<PSECURITY_DESCRIPTOR*>(sd1.put()));
      ::GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                              nullptr, nullptr, nullptr,
                              reinterpret_cast<PSECURITY_DESCRIPTOR*>(sd2.put()));
    }
    per_path_bare.push_back(
        std::chrono::duration<double, std::micro>(Clock::now() - bare_start).count() /
        static_cast<double>(paths.size()));
  }

  const double builder = median(per_path_builder), bare = median(per_path_bare);
  std::printf("inherited variables: %zu, audited paths per build: %d, PATH folders kept: %zu\n",
              inherited.size(), audited, kept);
  std::printf("build_server_environment per audited path: %.1f us (median of %d)\n", builder,
              ROUNDS);
  std::printf("two bare GetNamedSecurityInfoW per path:   %.1f us (median of %d)\n", bare, ROUNDS);
  std::printf("ratio of medians: %.2f\n", builder / bare);
  return 0;
}

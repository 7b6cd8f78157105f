// Lays out an install folder (bench_boot_kalvo as kalvo.exe, the substitute server as
// node\node.exe), boots it several times, and compares the medians with a bare program
// that does the same system work (bench_boot_bare.cpp):
//   process start to "server spawned"
//   "listening" to "navigated"          (liveness, digest, one exchange, two log lines)
//   process start to the splash window  (shown, at its first size event while visible)
//   start-up hook to "server spawned"   (the main window and the launch)
//   bench_boot.exe [runs]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

fs::path here() {
  wchar_t buf[MAX_PATH];
  ::GetModuleFileNameW(nullptr, buf, MAX_PATH);
  return fs::path(buf).parent_path();
}

bool run(const fs::path& exe, const std::wstring& args) {
  std::wstring cmd = L"\"" + exe.native() + L"\" " + args;
  STARTUPINFOW si{sizeof si};
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi))
    return false;
  const bool ended = ::WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0;
  if (!ended) ::TerminateProcess(pi.hProcess, 1);  // a run that never navigated is dropped
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return ended;
}

std::vector<double> read_times(const fs::path& file, std::size_t n) {
  std::ifstream in(file);
  std::vector<double> v(n);
  for (double& x : v)
    if (!(in >> x)) return {};
  return v;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0
                   : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

void report(const char* what, const std::vector<double>& ours, const std::vector<double>& bare) {
  const double a = median(ours), b = median(bare);
  std::printf("%-34s kalvo %8.2f ms  bare %8.2f ms  ratio %.2f\n", what, a, b, b > 0 ? a / b : 0);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const int runs = argc > 1 ? std::max(1, _wtoi(argv[1])) : 11;
  const fs::path bin = here();
  const fs::path base = fs::temp_directory_path() / L"kalvo-bench-boot";
  const fs::path root = base / L"install", work = base / L"work";
  std::error_code ec;
  fs::remove_all(base, ec);
  fs::create_directories(root / L"node");
  fs::create_directories(root / L"server");
  fs::create_directories(work);
  fs::copy_file(bin / L"bench_boot_kalvo.exe", root / L"kalvo.exe");
  fs::copy_file(bin / L"substitute_server.exe", root / L"node" / L"node.exe");
  std::ofstream(root / L"server" / L"server.js") << "// substitut\n";

  std::vector<double> spawn, spawn_bare, navigate, navigate_bare, splash, splash_bare, launch,
      launch_bare;
  const fs::path times = work / L"times.txt";
  for (int i = 0; i < runs; ++i) {
    fs::remove(times, ec);
    if (run(root / L"kalvo.exe", L"\"" + work.native() + L"\"")) {
      if (auto t = read_times(times, 5); !t.empty() && t[1] > 0 && t[3] > 0) {
        spawn.push_back(t[0]);
        launch.push_back(t[0] - t[4]);
        navigate.push_back(t[2] - t[1]);
        splash.push_back(t[3]);
      }
    }
    fs::remove(times, ec);
    if (run(bin / L"bench_boot_bare.exe",
            L"\"" + root.native() + L"\" \"" + work.native() + L"\"")) {
      if (auto t = read_times(times, 5); !t.empty() && t[2] > 0 && t[4] > 0) {
        spawn_bare.push_back(t[0]);
        launch_bare.push_back(t[0] - t[3]);
        navigate_bare.push_back(t[2] - t[1]);
        splash_bare.push_back(t[4]);
      }
    }
  }
  std::printf("runs: %d (kalvo %zu, bare %zu)\n", runs, spawn.size(), spawn_bare.size());
  report("process start to server spawned", spawn, spawn_bare);
  report("listening to navigated", navigate, navigate_bare);
  report("process start to splash window", splash, splash_bare);
  report("hook entry to server spawned", launch, launch_bare);
  fs::remove_all(base, ec);
  return spawn.empty() || spawn_bare.empty() ? 1 : 0;
}

// Starts each program several times and compares the medians:
//   bench_startup.exe [runs]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::filesystem::path here() {
  wchar_t buf[MAX_PATH];
  ::GetModuleFileNameW(nullptr, buf, MAX_PATH);
  return std::filesystem::path(buf).parent_path();
}

// Runs the program once; gives its two times, or nothing.
bool run_once(const std::filesystem::path& exe, const std::filesystem::path& out, double& a,
              double& b) {
  std::filesystem::remove(out);
  std::wstring cmd = L"\"" + exe.native() + L"\" " + out.native();
  STARTUPINFOW si{sizeof si};
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi))
    return false;
  ::WaitForSingleObject(pi.hProcess, 30000);
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  std::ifstream in(out);
  return static_cast<bool>(in >> a >> b);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0
                   : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const int runs = argc > 1 ? std::max(1, _wtoi(argv[1])) : 15;
  const auto dir = here();
  const auto out = std::filesystem::temp_directory_path() / L"kalvo-bench-startup.txt";
  std::vector<double> hook, splash, bare;
  for (int i = 0; i < runs; ++i) {
    double a = 0, b = 0;
    if (run_once(dir / L"bench_startup_kalvo.exe", out, a, b)) {
      hook.push_back(a);
      splash.push_back(b);
    }
    if (run_once(dir / L"bench_startup_bare.exe", out, a, b)) bare.push_back(a);
  }
  const double h = median(hook), s = median(splash), w = median(bare);
  std::printf("runs: %d (kalvo %zu, bare %zu)\n", runs, hook.size(), bare.size());
  std::printf(
      "median ms from process start: splash window %.2f, start-up hook %.2f; bare window %.2f\n", s,
      h, w);
  if (w > 0) std::printf("ratio of medians: splash/bare %.2f, hook/bare %.2f\n", s / w, h / w);
  return hook.empty() || bare.empty() ? 1 : 0;
}

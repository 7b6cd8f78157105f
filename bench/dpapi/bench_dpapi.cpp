// Protect then unprotect about 4 MiB: through kalvo-dpapi (two child processes fed and
// drained through pipes) against CryptProtectData / CryptUnprotectData called directly.

#include <windows.h>

#include <wincrypt.h>  // after windows.h, whose types it needs

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "dpapi_child.h"

namespace {

// Odd, so each median is a measured sample, the fourth of the seven sorted times, and not an
// average of two.
constexpr int RUNS = 7;
// The sealed form is a little longer than its input, and the tool takes at most 4 MiB:
// leave room so that the sealed bytes can be opened again.
constexpr size_t INPUT_BYTES = 4 * 1024 * 1024 - 4096;

// The counter's frequency is fixed at system start, so the static reads it once. With 10,000,000
// ticks a second, a difference of 25,000 ticks comes out as 2.5 ms.
double now_ms() {
  static LARGE_INTEGER freq = [] {
    LARGE_INTEGER f;
    ::QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER t;
  ::QueryPerformanceCounter(&t);
  return 1000.0 * static_cast<double>(t.QuadPart) / static_cast<double>(freq.QuadPart);
}

// Takes a copy because it sorts, so the caller's run order stays intact. It needs at least one
// value: with none, n / 2 - 1 would wrap round.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

bool bare_round_trip(const std::string& data) {
  // DATA_BLOB has no const form. The cast is sound because CryptProtectData only reads its input.
  DATA_BLOB in{static_cast<DWORD>(data.size()),
               reinterpret_cast<BYTE*>(const_cast<char*>(data.data()))};
  DATA_BLOB sealed{0, nullptr}, opened{0, nullptr};
  if (!::CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &sealed)) {
    return false;
  }
  // The order of the tests matters: the buffer is read only after the call succeeded and the
  // lengths agreed, so std::equal cannot run past opened.
  const bool ok = ::CryptUnprotectData(&sealed, nullptr, nullptr, nullptr, nullptr,
                                       CRYPTPROTECT_UI_FORBIDDEN, &opened) &&
                  opened.cbData == data.size() &&
                  std::equal(data.begin(), data.end(), reinterpret_cast<char*>(opened.pbData));
  ::LocalFree(sealed.pbData);
  if (opened.pbData) ::LocalFree(opened.pbData);
  return ok;
}

// The first run keeps the default command line of DpapiRun and the second replaces it, feeding the
// sealed output back in. The final comparison falls inside the timed span, as it does in
// bare_round_trip.
bool tool_round_trip(const std::string& data) {
  kalvo_test::DpapiRun run;
  run.input = data;
  const kalvo_test::DpapiResult sealed = kalvo_test::run_dpapi(run);
  if (sealed.exit_code != 0) {
    std::fprintf(stderr, "protect: status %lu %s", sealed.exit_code, sealed.err.c_str());
    return false;
  }
  run.command_line = L"kalvo-dpapi.exe unprotect";
  run.input = sealed.out;
  const kalvo_test::DpapiResult opened = kalvo_test::run_dpapi(run);
  if (opened.exit_code != 0) {
    std::fprintf(stderr, "unprotect: status %lu %s", opened.exit_code, opened.err.c_str());
    return false;
  }
  return opened.out == data;
}

}  // namespace

int wmain() {
  std::string data(INPUT_BYTES, '\0');
  // A fixed seed gives the same bytes on every run, so figures from separate runs compare like
  // with like.
  std::mt19937 gen(20261231);
  for (char& c : data) c = static_cast<char>(gen());

  std::vector<double> tool, bare, ratio;
  for (int i = 0; i < RUNS; ++i) {
    double t0 = now_ms();
    if (!tool_round_trip(data)) {
      std::fprintf(stderr, "bench_dpapi: the tool's round trip failed\n");
      return 1;
    }
    double t1 = now_ms();
    if (!bare_round_trip(data)) {
      std::fprintf(stderr, "bench_dpapi: the bare round trip failed\n");
      return 1;
    }
    double t2 = now_ms();
    tool.push_back(t1 - t0);
    bare.push_back(t2 - t1);
    // Pairs the two times of one pass, so the median of these can differ from the ratio of the
    // medians printed above it. Tool 30, 40, 50 against bare 10, 20, 10 gives ratios 3, 2, 5 and a
    // median of 3, while the medians give 40 / 10 = 4.
    ratio.push_back((t1 - t0) / (t2 - t1));
  }
  std::printf("input: %zu bytes, protect then unprotect, %d runs\n", data.size(), RUNS);
  std::printf("kalvo-dpapi, two processes through pipes: median %.1f ms\n", median(tool));
  std::printf("bare CryptProtectData + CryptUnprotectData:  median %.1f ms\n", median(bare));
  std::printf("ratio tool / bare: median %.2f\n", median(ratio));
  return 0;
}

// Hashing a 256 MiB installer through verify_installer, against a bare CNG SHA-256 loop
// over the same file with the same 1 MiB reads. Prints both medians, their ratio (goal:
// at most 1.1) and the throughput. The file is deleted afterwards.
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/launch_log.h"
#include "update/installer_check.h"

using namespace kalvo_lib::shell;
using namespace kalvo_lib::update;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint64_t FILE_BYTES = 256ull << 20;
constexpr int ROUNDS = 7;

std::string bare_digest(const std::filesystem::path& path) {
  kbase::UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                         OPEN_EXISTING, 0, nullptr));
  BCRYPT_HASH_HANDLE hash = nullptr;
  ::BCryptCreateHash(reinterpret_cast<BCRYPT_ALG_HANDLE>(static_cast<ULONG_PTR>(0x41)), &hash,
                     nullptr, 0, nullptr, 0, 0);
  std::vector<std::uint8_t> buffer(HASH_CHUNK_BYTES);
  DWORD got = 0;
  while (::ReadFile(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) &&
         got > 0) {
    ::BCryptHashData(hash, buffer.data(), got, 0);
  }
  std::uint8_t digest[32];
  ::BCryptFinishHash(hash, digest, sizeof digest, 0);
  ::BCryptDestroyHash(hash);
  return hex_lower(digest);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int wmain() {
  wchar_t tmp[MAX_PATH + 1];
  ::GetTempPathW(MAX_PATH + 1, tmp);
  const std::filesystem::path folder =
      std::filesystem::path(tmp) / (L"kalvo-bench-" + std::to_wstring(::GetCurrentProcessId()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path installer = folder / L"kalvo-bench-setup.exe";
  {
    kbase::UniqueHandle out(
        ::CreateFileW(installer.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    std::vector<std::uint8_t> chunk(HASH_CHUNK_BYTES);
    for (std::uint64_t done = 0; done < FILE_BYTES; done += chunk.size()) {
      for (std::size_t i = 0; i < chunk.size(); i += 64)
        chunk[i] = static_cast<std::uint8_t>((done + i) * 31 >> 6);
      DWORD written = 0;
      ::WriteFile(out.get(), chunk.data(), static_cast<DWORD>(chunk.size()), &written, nullptr);
    }
  }

  const std::string expected = bare_digest(installer);  // also warms the page cache
  UpdateMarker marker{installer.string(), expected, 0, FILE_BYTES, {0, 5, 0}};

  std::vector<double> verify_s, bare_s;
  bool all_ok = true;
  for (int round = 0; round < ROUNDS; ++round) {
    auto t0 = Clock::now();
    auto verified = verify_installer(marker, folder);
    auto t1 = Clock::now();
    all_ok = all_ok && verified.ok();
    verified = kbase::Error{};  // close the handle before the bare loop opens the file
    auto t2 = Clock::now();
    all_ok = all_ok && bare_digest(installer) == expected;
    auto t3 = Clock::now();
    verify_s.push_back(std::chrono::duration<double>(t1 - t0).count());
    bare_s.push_back(std::chrono::duration<double>(t3 - t2).count());
  }

  std::error_code ec;
  std::filesystem::remove_all(folder, ec);

  const double v = median(verify_s), b = median(bare_s);
  const double mib = static_cast<double>(FILE_BYTES) / (1 << 20);
  std::printf("verify_installer, 256 MiB, %d rounds: median %.3f s (%.0f MiB/s)\n", ROUNDS, v,
              mib / v);
  std::printf("bare CNG loop,    256 MiB, %d rounds: median %.3f s (%.0f MiB/s)\n", ROUNDS, b,
              mib / b);
  std::printf("ratio of medians: %.3f (goal <= 1.1)%s\n", v / b,
              all_ok ? "" : "  -- A DIGEST CHECK FAILED");
  return all_ok ? 0 : 1;
}

// bench_frontend: each file served through the own-origin serving function against a
// bare BrotliDecoderDecompress of the same stored bytes (ratio of medians; goal <= 1.1),
// the whole folder once through each, and the perfect-hash lookup per path.
#include <brotli/decode.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/frontend_assets.h"
#include "config/generated_context.h"
#include "framework/asset_server.h"
#include "test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

// Sorts its own copy. The vector must not be empty, which the loops in main ensure by taking at
// least seven samples each.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Wall time of a single call of f, in microseconds. Callers that repeat the work inside f divide
// by the repeat count themselves.
template <typename F>
double micros(F&& f) {
  const auto t0 = Clock::now();
  f();
  return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

std::size_t sink = 0;  // keeps the work observable

void brotli_alone(const kfw::EmbeddedAsset& a) {
  // Plain array new leaves the bytes unset, so no zero fill is added to the baseline's time,
  // though the allocation itself is counted. The extra byte keeps out[0] within the buffer even
  // for an asset that decodes to nothing.
  std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[a.decoded_size + 1]);
  // Goes in as the capacity of the buffer and comes back as the decoded length.
  std::size_t n = a.decoded_size + 1;
  if (BrotliDecoderDecompress(a.stored_size, a.stored, &n, out.get()) !=
      BROTLI_DECODER_RESULT_SUCCESS)
    std::abort();
  sink += n + out[0];
}

void served(const kfw::AssetServer& server, std::string_view path) {
  const auto r = server.serve_path(path);
  // An error answer would be short and quick and would flatter the ratio, so it ends the bench
  // instead.
  if (r.status != 200) std::abort();
  sink += r.body.size() + static_cast<unsigned char>(r.body[0]);
}

// Gives 0 when the size cannot be read, so an executable absent from the folder shows as 0 bytes
// and the report still goes on.
std::uintmax_t size_of(const std::filesystem::path& p) {
  std::error_code ec;
  const auto n = std::filesystem::file_size(p, ec);
  return ec ? 0 : n;
}

}  // namespace

int main() {
  const kfw::EmbeddedAssets& assets = kalvo_lib::config::FRONTEND_ASSETS;
  kfw::AssetServer server;
  server.assets = &assets;
  server.policy = std::string(kalvo_lib::config::CONTENT_SECURITY_POLICY);

  std::size_t stored = 0, decoded = 0;
  for (const auto& a : assets.iter()) {
    stored += a.stored_size;
    decoded += a.decoded_size;
  }

  std::printf("%-48s %9s %9s %10s %10s %6s\n", "file", "stored", "decoded", "served_us",
              "brotli_us", "ratio");
  std::vector<double> ratios;
  for (const auto& a : assets.iter()) {
    // Each sample repeats the call until it spans about 200 us (the clock ticks in
    // 0.1 us under Wine); about 40 ms per file and side, alternating the two sides.
    const double once = std::max(micros([&] { brotli_alone(a); }), 0.05);
    // The floor of 0.05 us on the estimate prevents a division by zero and caps the batch at about
    // 4000 calls. A 2 us file gets batches of 100 and 40000 / 200 = 200 rounds. A 10 ms file gets
    // a batch of 1, and its 4 rounds are raised to 7.
    const int batch = std::max(1, static_cast<int>(200 / once));
    const int rounds = std::clamp(static_cast<int>(40000 / (once * batch)), 7, 201);
    std::vector<double> ours, theirs;
    for (int i = 0; i < rounds; ++i) {
      // Both sides run in every round, so a slow spell of the machine weighs on both medians and
      // not on one side alone.
      theirs.push_back(micros([&] {
                         for (int k = 0; k < batch; ++k) brotli_alone(a);
                       }) /
                       batch);
      ours.push_back(micros([&] {
                       for (int k = 0; k < batch; ++k) served(server, a.path);
                     }) /
                     batch);
    }
    const double m_ours = median(ours), m_theirs = median(theirs);
    ratios.push_back(m_ours / m_theirs);
    std::printf("%-48.*s %9zu %9zu %10.2f %10.2f %6.3f\n", static_cast<int>(a.path.size()),
                a.path.data(), a.stored_size, a.decoded_size, m_ours, m_theirs, m_ours / m_theirs);
  }

  // Here one sample is a pass over all the files, so large files dominate, whereas the per-file
  // ratios count each file equally.
  std::vector<double> all_ours, all_theirs;
  for (int i = 0; i < 9; ++i) {
    all_theirs.push_back(micros([&] {
      for (const auto& a : assets.iter()) brotli_alone(a);
    }));
    all_ours.push_back(micros([&] {
      for (const auto& a : assets.iter()) served(server, a.path);
    }));
  }

  // The strings are built before the clock starts, so the loop below times the lookups and not the
  // copying of paths.
  std::vector<std::string> paths;
  for (const auto& a : assets.iter()) paths.emplace_back(a.path);
  std::vector<double> per_lookup;
  for (int r = 0; r < 15; ++r) {
    const int reps = 2000;
    const double us = micros([&] {
      for (int i = 0; i < reps; ++i) {
        for (const auto& p : paths) sink += assets.find(p) != nullptr;
      }
    });
    // Microseconds to nanoseconds, then shared among the lookups: with 262 paths, 2000 repeats
    // make 524,000 lookups, and 26,200 us gives 50 ns each.
    per_lookup.push_back(us * 1000.0 / (reps * static_cast<double>(paths.size())));
  }

  // Where a small file's request time goes.
  {
    // If the assets lack this font, the whole breakdown is skipped, the page's figures included.
    const kfw::EmbeddedAsset* small = assets.find("/katex/fonts/KaTeX_Size2-Regular.woff2");
    if (small != nullptr) {
      // Median of 15 samples in nanoseconds per call. Each sample spans 2000 calls, so 500 us
      // gives 250 ns.
      auto per_call = [](auto&& f) {
        std::vector<double> v;
        for (int r = 0; r < 15; ++r)
          v.push_back(micros([&] {
                        for (int i = 0; i < 2000; ++i) f();
                      }) *
                      1000.0 / 2000);
        return median(v);
      };
      const double key = per_call([&] { sink += kfw::asset_key_from_path(small->path).size(); });
      const double find = per_call([&] { sink += assets.find(small->path) != nullptr; });
      const double decode = per_call([&] { sink += kfw::decode_asset(*small)->size(); });
      const double bare = per_call([&] { brotli_alone(*small); });
      // The complete request for the same file, to set against the steps timed singly above. The
      // lambdas add to sink so that their results count as used.
      const double serve = per_call([&] { served(server, small->path); });
      std::printf(
          "small file %.*s: key %.0f ns, find %.0f ns, decode %.0f ns (bare Brotli %.0f ns), "
          "served %.0f ns\n",
          static_cast<int>(small->path.size()), small->path.data(), key, find, decode, bare, serve);
      // Looked up once outside the lambda, so the policy figure covers building the header and not
      // finding the hashes.
      const auto hashes = assets.csp_hashes("/mermaid-renderer.html");
      const double policy =
          per_call([&] { sink += kfw::policy_with_sources(server.policy, {}, {}, hashes).size(); });
      const kfw::EmbeddedAsset* page = assets.find("/mermaid-renderer.html");
      const double page_decode = per_call([&] { sink += kfw::decode_asset(*page)->size(); });
      const double page_bare = per_call([&] { brotli_alone(*page); });
      const double page_served = per_call([&] { served(server, page->path); });
      const double nonce = per_call([&] { sink += kfw::system_nonce(); });
      std::printf(
          "page %.*s: decode %.0f ns (bare Brotli %.0f ns), policy header %.0f ns, served %.0f ns; "
          "one nonce %.0f ns\n",
          static_cast<int>(page->path.size()), page->path.data(), page_decode, page_bare, policy,
          page_served, nonce);
    }
  }

  const double total_ours = median(all_ours), total_theirs = median(all_theirs);
  // Ascending order puts the worst ratio last, where ratios.back() reads it below.
  std::sort(ratios.begin(), ratios.end());
  std::printf("\nfiles: %zu (the reference folder: 262)\n", assets.size());
  std::printf("stored bytes: %zu (reference 4,845,854); decoded bytes: %zu (reference 9,203,848)\n",
              stored, decoded);
  const auto dir = kalvo_test::exe_dir();
  std::printf("kalvo.exe: %ju bytes; bench_frontend.exe: %ju bytes\n", size_of(dir / L"kalvo.exe"),
              size_of(dir / L"bench_frontend.exe"));
  std::printf(
      "whole folder once: served %.0f us, Brotli alone %.0f us, ratio of medians %.3f (goal <= "
      "1.1)\n",
      total_ours, total_theirs, total_ours / total_theirs);
  std::printf("per-file ratio: median %.3f, worst %.3f\n", median(ratios), ratios.back());
  std::printf("index lookup: %.1f ns per path (median of 15 rounds over all %zu paths)\n",
              median(per_lookup), paths.size());
  // The status shows only that work was done. The 1.1 goal is printed beside the ratio, and
  // exceeding it does not change the exit code.
  return sink == 0 ? 1 : 0;
}

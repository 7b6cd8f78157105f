#!/usr/bin/env bash
# Builds and runs the benchmarks under Wine: scripts/bench.sh [NAME...]
# (NAME is a folder of bench/; all of them when none is given). Not part of the tests.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=build/windows
cd "$root"
. scripts/lib.sh
build_and_start_wine
names=("$@")
[ ${#names[@]} -gt 0 ] || names=($(ls bench | grep -v CMakeLists))

# What the bare side of each benchmark's figures does: the same system work with raw
# calls and nothing of ours, so that a ratio (ours / bare) near 1 says that our code adds
# little to what the work itself costs.
about() {
  case $1 in
    boot) echo "the bare program does kalvo.exe's system work in its order with raw Win32 calls:
  the 8 MiB thread, the splash window shown and the main window hidden with their icons,
  the token's random bytes, folders, SID and access rights, the environment and registry
  reads, the log lines, the server process with the same handles and environment, then
  the liveness check, the token's digest and one boot-instance exchange" ;;
    startup) echo "the bare program creates one window and runs its message loop" ;;
    dpapi) echo "the bare side calls CryptProtectData and CryptUnprotectData directly, in one process" ;;
    frontend) echo "the bare side decodes each stored file with BrotliDecoderDecompress alone" ;;
    launcher) echo "the bare side reads the owner and the access list of each path with two GetNamedSecurityInfoW calls" ;;
    update) echo "the bare side hashes the same file with a CNG SHA-256 loop and the same 1 MiB reads" ;;
  esac
}
echo "Each figure compares our code with a bare program doing the same system work;"
echo "ratio = ours / bare, and a ratio near 1 is the goal."
for name in "${names[@]}"; do
  echo "  $name: $(about "$name")"
done

for name in "${names[@]}"; do
  echo "== bench $name"
  if [ -x "bench/$name/run.sh" ]; then
    bash "bench/$name/run.sh" "$root/$build"
  else
    wine "$build/bin/bench_$name.exe"
  fi
done

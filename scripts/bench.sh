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
for name in "${names[@]}"; do
  echo "== bench $name"
  if [ -x "bench/$name/run.sh" ]; then
    bash "bench/$name/run.sh" "$root/$build"
  else
    wine "$build/bin/bench_$name.exe"
  fi
done

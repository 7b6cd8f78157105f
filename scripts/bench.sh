#!/usr/bin/env bash
# Builds and runs the benchmarks under Wine: scripts/bench.sh [NAME...]
# (NAME is a folder of bench/; all of them when none is given). Not part of the tests.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
bash scripts/setup.sh
cmake --preset windows >/dev/null
cmake --build --preset windows
build=build/windows
bash scripts/wine-prefix.sh "$build"
export WINEPREFIX="$root/$build/wineprefix" WINEDEBUG=-all
wineserver -k 2>/dev/null || true
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT
wine wineboot </dev/null >/dev/null 2>&1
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

#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds everything and runs every test under Wine.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
bash scripts/setup.sh
cmake --preset windows >/dev/null
cmake --build --preset windows
build=build/windows
bash scripts/wine-prefix.sh "$build"

export WINEPREFIX="$root/$build/wineprefix" WINEDEBUG=-all
# One persistent wineserver for the whole run: each test process then starts fast.
wineserver -k 2>/dev/null || true  # a leftover server of an interrupted run
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT
# Start the prefix's services now, away from CTest's pipes: a service that a test
# process started would inherit them, and CTest would wait for it to end.
wine wineboot </dev/null >/dev/null 2>&1
status=0
ctest --preset windows || status=$?
if [ -x tests/browser/run.sh ]; then
  bash tests/browser/run.sh "$build" || status=1
fi
exit $status

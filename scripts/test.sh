#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds everything and runs every test under Wine.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=build/windows
cd "$root"
. scripts/lib.sh
build_and_start_wine
status=0
bash scripts/check-layers.sh || status=1
ctest --preset windows || status=$?
bash tests/browser/run.sh "$build" || status=1
exit $status

#!/usr/bin/env bash
# The boot benchmark binds 127.0.0.1:3000 (the substitute server): it holds the port's
# lock while it runs.   bench/boot/run.sh BUILD-FOLDER
set -euo pipefail
lock=/tmp/kalvo-port3000.lock
# -o: the Wine processes it starts must not inherit the lock and keep it after the run.
if ! flock -o -n "$lock" true; then
  echo "bench boot: waiting for port 3000, which another run holds ($lock)"
fi
flock -o "$lock" wine "$1/bin/bench_boot.exe"

#!/usr/bin/env bash
# The boot benchmark binds 127.0.0.1:3000 (the substitute server): it holds the port's
# lock while it runs.   bench/boot/run.sh BUILD-FOLDER
set -euo pipefail
# -o: the Wine processes it starts must not inherit the lock and keep it after the run.
flock -o /tmp/kalvo-port3000.lock wine "$1/bin/bench_boot.exe"

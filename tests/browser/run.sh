#!/usr/bin/env bash
# Browser tests of the program's own pages: starts <build>/bin/asset_http.exe under Wine
# (the compiled-in folder over HTTP, same bytes and policy header as the own origin),
# runs tests/browser/*.test.mjs against it with Debian's Chromium, and stops the server.
#   tests/browser/run.sh <build-dir>
# KALVO_BROWSER_PORT picks the server's port (default 38471); KALVO_BROWSER_DEV_SERVER=1
# serves gui/public with the test-only node server instead (no build needed).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
[ $# -ge 1 ] || { echo "usage: run.sh <build-dir>" >&2; exit 2; }
build=$(cd "$root" && cd "$1" && pwd)
port=${KALVO_BROWSER_PORT:-38471}
url=http://127.0.0.1:$port

if [ ! -d "$here/node_modules/playwright-core" ]; then
  (cd "$here" && npm ci --no-audit --no-fund --loglevel=error)
fi

if curl -s -o /dev/null "$url/"; then
  echo "run.sh: port $port is already in use" >&2
  exit 1
fi

work=$(mktemp -d)
server_pid=
stop_server() {
  # Closing its standard input ends the server; the kill is for a server that hangs.
  { exec 3>&-; } 2>/dev/null || true
  if [ -n "$server_pid" ]; then
    for _ in $(seq 1 50); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.1; done
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap stop_server EXIT

mkfifo "$work/stdin"
if [ "${KALVO_BROWSER_DEV_SERVER:-0}" = 1 ]; then
  node "$here/dev-server.mjs" "$port" <"$work/stdin" >"$work/server.log" 2>&1 &
else
  exe=$build/bin/asset_http.exe
  [ -f "$exe" ] || { echo "run.sh: $exe is missing (build the target asset_http)" >&2; exit 1; }
  WINEPREFIX=${WINEPREFIX:-$build/wineprefix} WINEDEBUG=-all \
    wine "$exe" "$port" --stop-on-stdin-eof <"$work/stdin" >"$work/server.log" 2>&1 &
fi
server_pid=$!
exec 3>"$work/stdin"

for _ in $(seq 1 150); do
  curl -s -o /dev/null "$url/splashscreen.html" && break
  kill -0 "$server_pid" 2>/dev/null || { cat "$work/server.log" >&2; echo "run.sh: the server ended" >&2; exit 1; }
  sleep 0.2
done
curl -s -o /dev/null "$url/splashscreen.html" || { echo "run.sh: no answer on $url" >&2; exit 1; }

cd "$here"
status=0
KALVO_ASSET_URL=$url node --test --test-reporter=spec ./*.test.mjs || status=$?
exit $status

#!/usr/bin/env bash
# Fails when a lower layer includes a higher one: src/base/ knows nothing above it, and
# src/framework/ knows only src/base/ and itself, never the system's own folders.
#   scripts/check-layers.sh [REPOSITORY]
set -euo pipefail
root=$(cd "${1:-$(dirname "${BASH_SOURCE[0]}")/..}" && pwd)
cd "$root"
status=0
check() {  # check FOLDER FORBIDDEN-FOLDER...
  local folder=$1 hits; shift
  local pattern; pattern=$(IFS='|'; echo "$*")
  hits=$(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]+\"($pattern)/" "src/$folder" || true)
  if [ -n "$hits" ]; then
    echo "layers: src/$folder/ must not include $(echo "$*" | sed 's# #/, #g')/:" >&2
    echo "$hits" | sed 's/^/  /' >&2
    status=1
  fi
}
check base framework shell launcher update config
check framework shell launcher update config
[ $status = 0 ] && echo "layers: src/base/ and src/framework/ include nothing above them"
exit $status

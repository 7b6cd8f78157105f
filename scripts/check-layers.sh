#!/usr/bin/env bash
# Fails when a lower layer includes a higher one: src/base/ knows nothing above it, and
# src/framework/ knows only src/base/ and itself, never the system's own folders.
#   scripts/check-layers.sh [REPOSITORY]
# Every include is read as the compiler can read it, in either form ("…" or <…>): beside
# the including file and from src/, the include root of every layer. So "shell/x.h",
# <shell/x.h>, "../shell/x.h" and "framework/../shell/x.h" are all caught.
set -euo pipefail
root=$(cd "${1:-$(dirname "${BASH_SOURCE[0]}")/..}" && pwd)
cd "$root/src"
status=0
check() {  # check FOLDER FORBIDDEN-FOLDER...
  local folder=$1 hits="" file text name base target first; shift
  while IFS= read -r hit; do
    # grep's "file:line:text"; the included name is read from the text.
    file=${hit%%:*}; text=${hit#*:*:}
    name=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([^">]*)[">].*/\1/' <<<"$text")
    for base in "$(dirname "$file")" .; do
      target=$(realpath -m --relative-to=. "$base/$name")
      first=${target%%/*}
      for forbidden in "$@"; do
        if [ "$first" = "$forbidden" ] && [ "$target" != "$first" ]; then
          hits+="  src/$hit"$'\n'
          continue 3
        fi
      done
    done
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' "$folder" || true)
  if [ -n "$hits" ]; then
    echo "layers: src/$folder/ must not include $(echo "$*" | sed 's# #/, #g')/:" >&2
    printf '%s' "$hits" >&2
    status=1
  fi
}
check base framework shell launcher update config
check framework shell launcher update config
[ $status = 0 ] && echo "layers: src/base/ and src/framework/ include nothing above them"
exit $status

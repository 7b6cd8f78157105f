#!/usr/bin/env bash
# Makes (once) and refreshes the throwaway Wine prefix of a build folder:
#   scripts/wine-prefix.sh BUILD_DIR
# Null display driver, no crash dialog (it would hang), a real Downloads folder,
# ProgramW6432Dir (Wine lacks it), Windows 10 as the reported version, and the build's
# system32 fixtures installed as native overrides (Wine's own taskkill.exe knows no /T).
set -euo pipefail
mkdir -p "$1"; build=$(cd "$1" && pwd)
export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all WINEARCH=win64
export WINEDLLOVERRIDES="mscoree,mshtml="   # no Mono/Gecko installers

reg() { wine reg "$@" >/dev/null 2>&1; }

if [ ! -f "$WINEPREFIX/.kalvo-ready" ]; then
  rm -rf "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1
  reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f
  reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f
  reg add 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion' /v ProgramW6432Dir /d 'C:\Program Files' /f
  profile="$WINEPREFIX/drive_c/users/$(whoami)"
  for d in Downloads Desktop Documents; do
    if [ -L "$profile/$d" ]; then rm "$profile/$d"; mkdir -p "$profile/$d"; fi
  done
  touch "$WINEPREFIX/.kalvo-ready"
fi

# Wine reports Windows 7 by default, on which the Windows Node.js runtime refuses to start.
# Also for a prefix made before this line existed (the registry file says whether it's set).
if ! awk '/^\[Software\\\\Wine\] /{s=1; next} /^\[/{s=0} s && /^"Version"="win10"$/{f=1} END{exit !f}' \
    "$WINEPREFIX/user.reg" 2>/dev/null; then
  reg add 'HKCU\Software\Wine' /v Version /d win10 /f
fi

sys32="$WINEPREFIX/drive_c/windows/system32"
if [ -d "$build/system32" ]; then
  for exe in "$build"/system32/*.exe; do
    [ -e "$exe" ] || continue
    name=$(basename "$exe")
    if ! cmp -s "$exe" "$sys32/$name"; then
      cp "$exe" "$sys32/$name"
      reg add 'HKCU\Software\Wine\DllOverrides' /v "$name" /d native /f
    fi
  done
fi

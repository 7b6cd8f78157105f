#!/usr/bin/env bash
# Sets up the machine, builds KALVO with the windows preset and shows it at work under
# Wine: a kalvo-dpapi round trip with the prefix user's data-protection key, then
# kalvo.exe itself, and where its launch log is.
#   scripts/run.sh              (build folder build/windows; KALVO_BUILD=... for another)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
build=${KALVO_BUILD:-build/windows}
work=$(mktemp -d)

. scripts/lib.sh

# Nothing of the run outlives it: its scratch files and every Wine process of the prefix.
finish() {
  rm -rf "$work"
  end_wine
}
trap finish EXIT

run_dpapi_demo() {
  local exe="$build/bin/kalvo-dpapi.exe" status
  printf 'KALVO : des octets confidentiels \x00\x01\xfe\xff\n' >"$work/clair"
  echo "kalvo-dpapi : $(wc -c <"$work/clair") octets en clair"

  status=0
  wine "$exe" protect <"$work/clair" >"$work/scelle" || status=$?
  echo "  protect   -> statut $status, $(wc -c <"$work/scelle") octets scellés"
  [ $status = 0 ] || return 1
  echo "  début des octets scellés : $(head -c 24 "$work/scelle" | od -An -tx1 | tr -d '\n')"

  status=0
  wine "$exe" unprotect <"$work/scelle" >"$work/ouvert" || status=$?
  echo "  unprotect -> statut $status, $(wc -c <"$work/ouvert") octets ouverts"
  [ $status = 0 ] || return 1
  if cmp -s "$work/clair" "$work/ouvert"; then
    echo "  aller-retour exact : les octets ouverts sont ceux du départ"
  else
    echo "  ÉCHEC : les octets ouverts diffèrent de ceux du départ" >&2
    return 1
  fi

  status=0
  printf 'jamais scellé' | wine "$exe" unprotect >"$work/rien" 2>"$work/erreur" || status=$?
  echo "  unprotect d'octets jamais scellés -> statut $status, $(wc -c <"$work/rien") octet(s) en sortie"
  echo "    erreur standard : $(cat "$work/erreur")"
}

# kalvo.exe itself: on the display when there is one (until its window is closed), else
# with the null driver for a few seconds; then where its launch log lives.
run_kalvo() {
  local exe="$build/bin/kalvo.exe" status=0 pid
  local log="$WINEPREFIX/drive_c/users/$(whoami)/AppData/Roaming/com.kalvo.system/backend-spawn.log"
  echo "kalvo : $exe"
  if [ -n "${DISPLAY:-}" ]; then
    # The test prefix draws nothing (null driver); this run alone uses the display.
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d x11 /f >/dev/null 2>&1
    echo "  affiché sur $DISPLAY : fermez la fenêtre de démarrage pour quitter"
    wine "$exe" || status=$?
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
    echo "  kalvo terminé, statut $status"
  else
    echo "  pas d'écran (\$DISPLAY vide) : pilote graphique nul, 5 s de marche"
    wine "$exe" &
    pid=$!
    sleep 5
    if kill -0 "$pid" 2>/dev/null; then
      echo "  kalvo tourne toujours après 5 s (fenêtre de démarrage ouverte) : arrêt"
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    else
      wait "$pid" || status=$?
      echo "  kalvo s'est arrêté de lui-même, statut $status"
    fi
  fi
  echo "  journal de lancement : $log"
  if [ -f "$log" ]; then
    echo "  dernières lignes :"
    tail -n 20 "$log" | sed 's/^/    /'
  else
    echo "  (pas encore de journal : aucune ligne n'a été écrite)"
  fi
}

main() {
  setup_and_build
  start_wine
  run_dpapi_demo
  run_kalvo
}

main "$@"

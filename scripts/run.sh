#!/usr/bin/env bash
# Sets up the machine, builds KALVO with the windows preset and shows it at work under
# Wine: a kalvo-dpapi round trip with the prefix user's data-protection key, then
# kalvo.exe started from an install folder C:\KALVO of the prefix, and its logs.
#   scripts/run.sh              (build folder build/windows; KALVO_BUILD=... for another)
# KALVO_SERVER picks the local server of the install folder: "real" (default: the Windows
# Node.js runtime with the sample server.js) or "substitute" (the tests' substitute node.exe).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
build=${KALVO_BUILD:-build/windows}
server=${KALVO_SERVER:-real}
case $server in
  real | substitute) ;;
  *) echo "run.sh: KALVO_SERVER must be real or substitute, not '$server'" >&2; exit 2 ;;
esac
work=$(mktemp -d)

. scripts/lib.sh
. scripts/install-folder.sh

# Exit status: 0 when kalvo showed the local server's console; 1 when its boot ended on the
# boot-failure page, or when kalvo ended before the wait did (the last line says which).

# Nothing of the run outlives it: its scratch files, the display driver that it chose
# (the tests' prefix must keep the null one, also after an interrupted run) and every
# Wine process of the prefix.
on_display=0
finish() {
  rm -rf "$work"
  if [ $on_display = 1 ]; then
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1 || true
  fi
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

# The install folder C:\KALVO: kalvo.exe of the build, and the chosen local server.
lay_out_install_folder() {
  install="$WINEPREFIX/drive_c/KALVO"
  local node=$KALVO_NODE_RUNTIME
  [ "$server" = real ] || node="$build/bin/substitute_server.exe"
  kalvo_install_folder "$install" "$build/bin/kalvo.exe" "$node" "$KALVO_SAMPLE_SERVER_JS"
  echo "dossier d'installation : C:\\KALVO (serveur local : $server)"
  echo "  kalvo.exe, node\\node.exe ($node), server\\server.js"
}

# Prints what a log gained since it had `from` bytes.
show_log() {
  local what=$1 file=$2 from=${3:-0}
  echo "  $what : $file"
  if [ ! -f "$file" ]; then
    echo "    (pas de journal : aucune ligne n'a été écrite)"
  elif [ "$(stat -c %s "$file")" -le "$from" ]; then
    echo "    (rien de nouveau pendant cette marche)"
  else
    tail -c +"$((from + 1))" "$file" | sed 's/^/    /'
  fi
}

# kalvo.exe itself: on the display when there is one (until its window is closed), else
# with the null driver until 12 s after its navigation, when it shows what is on the
# screen and closes its windows; then the lines that its launch log gained and the
# server's error-output log.
run_kalvo() {
  local status=0 pid exe='C:\KALVO\kalvo.exe'
  local data="$WINEPREFIX/drive_c/users/$(whoami)/AppData/Roaming/com.kalvo.system"
  local before=0
  log="$data/backend-spawn.log"
  [ -f "$log" ] && before=$(stat -c %s "$log")
  log_from=$before
  rm -f "$data/node-demarrage.log"  # rewritten at each launch: an old one would mislead
  echo "kalvo : $exe"
  if [ -n "${DISPLAY:-}" ]; then
    # The test prefix draws nothing (null driver); this run alone uses the display.
    on_display=1
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d x11 /f >/dev/null 2>&1
    echo "  affiché sur $DISPLAY : fermez la fenêtre de démarrage pour quitter"
    (cd "$install" && wine "$exe") || status=$?
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
    on_display=0
    echo "  kalvo terminé, statut $status"
  else
    echo "  pas d'écran (\$DISPLAY vide) : pilote graphique nul ; kalvo tourne jusqu'à 12 s après la navigation (la révélation de repli vient 10 s après elle), 90 s au plus"
    (cd "$install" && exec wine "$exe") &
    pid=$!
    watch_kalvo "$pid" "$log" "$before"
    if kill -0 "$pid" 2>/dev/null; then
      show_windows
      # Closed as the user would: the exit routine then ends the server's tree.
      report_windows --close >/dev/null
      for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      if kill -0 "$pid" 2>/dev/null; then
        echo "  kalvo tourne toujours 10 s après la fermeture de ses fenêtres : arrêt"
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
      else
        wait "$pid" || status=$?
        echo "  fenêtres fermées : kalvo terminé, statut $status"
      fi
    else
      wait "$pid" || status=$?
      echo "  kalvo s'est arrêté de lui-même, statut $status"
      ended_early=$status
    fi
  fi
  show_log "journal de lancement" "$log" "$before"
  show_main_window "$log" "$before"
  show_log "erreur standard du serveur" "$data/node-demarrage.log"
}

# Waits while kalvo runs: until 12 s after the launch log's navigation line (to the
# console or to the boot-failure page), 90 s at the most in all.
watch_kalvo() {
  local pid=$1 log=$2 before=$3 start=$SECONDS navigated=
  while kill -0 "$pid" 2>/dev/null && [ $((SECONDS - start)) -lt 90 ]; do
    if [ -z "$navigated" ] && tail -c +"$((before + 1))" "$log" 2>/dev/null |
        grep -qE '^\[boot\] navigation (vers|demandee vers la page d.erreur)'; then
      navigated=$SECONDS
    fi
    if [ -n "$navigated" ] && [ $((SECONDS - navigated)) -ge 12 ]; then return; fi
    sleep 0.2
  done
  [ -n "$navigated" ] || echo "  aucune navigation en 90 s"
}

# The program's own windows, as another program sees them ("window <visible|hidden>
# <maximized|normal> <title>" each).
report_windows() {
  wine "$build/bin/window_report.exe" kalvo.exe kfw-webview-window "$@" </dev/null 2>/dev/null | tr -d '\r'
}

# What the user sees: the splash window stays until the reveal closes it, and the main
# window is hidden until then.
show_windows() {
  local windows count visible
  windows=$(report_windows)
  count=$(printf '%s' "$windows" | grep -c '^window ' || true)
  visible=$(printf '%s\n' "$windows" | grep -c '^window visible' || true)
  if [ "$count" = 1 ] && [ "$visible" = 1 ]; then
    local size="taille normale"
    [[ $windows == "window visible maximized"* ]] && size="agrandie"
    echo "  à l'écran : la fenêtre principale, révélée ($size), la fenêtre de démarrage fermée"
  elif [ "$count" = 2 ] && [ "$visible" = 1 ]; then
    echo "  à l'écran : la fenêtre de démarrage seule, la fenêtre principale est encore cachée"
  else
    echo "  à l'écran : $visible fenêtre(s) visible(s) sur $count"
  fi
  printf '%s\n' "$windows" | sed '/^$/d; s/^/    /'
}

# What the main window was sent to, as the launch log says.
show_main_window() {
  local lines target
  lines=$(tail -c +"$(( $2 + 1 ))" "$1" 2>/dev/null || true)
  target=$(printf '%s\n' "$lines" | sed -n 's/^\[boot\] navigation vers \([^ ]*\) .*/\1/p; s/^\[boot\] navigation demandee vers la page d.erreur : //p' | tail -n 1)
  if [ -z "$target" ]; then
    echo "  fenêtre principale : aucune navigation (fenêtre cachée ou révélée telle quelle)"
  elif [[ $target == http://127.0.0.1:3000/* ]]; then
    echo "  fenêtre principale : la console du serveur local, $target"
  else
    echo "  fenêtre principale : la page d'erreur de démarrage, $target"
  fi
}

# The boot's last word in the launch log since `from`: "console" when the last of the
# boot-failure and navigation lines sent the main window to the server, else the code and
# reason of the last failure ("E-504 empreinte"); nothing when there was neither.
boot_outcome() {
  tail -c +"$(( $2 + 1 ))" "$1" 2>/dev/null |
    sed -n 's/^\[boot\] ECHEC \(E-[0-9]*\) (\([^)]*\)).*/\1 \2/p; s/^\[boot\] navigation vers http:\/\/127\.0\.0\.1:3000\/ .*/console/p' |
    tail -n 1
}

# The run's verdict, as its last line and its exit status.
verdict() {
  local outcome code reason
  outcome=$(boot_outcome "$log" "$log_from")
  if [ -n "$ended_early" ]; then
    echo "ÉCHEC : kalvo s'est arrêté avant la fin de l'attente (statut $ended_early)${outcome:+, démarrage : $outcome}"
    return 1
  fi
  case $outcome in
    console) echo "démarrage réussi : la console du serveur local est affichée" ;;
    "") echo "ÉCHEC : kalvo n'a ni navigué vers le serveur ni affiché la page d'erreur"; return 1 ;;
    *)
      read -r code reason <<<"$outcome"
      echo "ÉCHEC du démarrage : $code ($reason), page d'erreur de démarrage affichée"
      return 1
      ;;
  esac
}

main() {
  setup_and_build
  start_wine
  run_dpapi_demo
  lay_out_install_folder
  log= log_from=0 ended_early=
  run_kalvo
  verdict
}

main "$@"

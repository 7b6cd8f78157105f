# Shared steps of the run, test and benchmark commands (sourced, not run).
# Expects $root (the repository) and $build (a build folder relative to it).

# Installs what is missing, configures, builds, and makes the build's Wine prefix.
setup_and_build() {
  bash "$root/scripts/setup.sh"
  cmake --preset windows -B "$root/$build" >/dev/null
  cmake --build "$root/$build"
  bash "$root/scripts/wine-prefix.sh" "$root/$build"
}

# One persistent wineserver for the whole command, so each Windows process starts fast;
# end_wine (installed as the exit trap by the caller) stops it with every Wine process.
start_wine() {
  export WINEPREFIX="$root/$build/wineprefix" WINEDEBUG=-all
  wineserver -k 2>/dev/null || true  # a leftover server of an interrupted run
  wineserver -p
  # Start the prefix's services now, away from the caller's pipes: a service that a
  # later process started would inherit them, and CTest would wait for it to end.
  wine wineboot </dev/null >/dev/null 2>&1
}

end_wine() {
  if [ -n "${WINEPREFIX:-}" ]; then wineserver -k 2>/dev/null || true; fi
}

# The usual start of a command that runs Windows programs: build, then one wineserver
# for the rest of the command, ended when it exits.
build_and_start_wine() {
  setup_and_build
  trap end_wine EXIT
  start_wine
}

# Sourced: a headless wine prefix under the given build folder, booted and warm.
#   . scripts/wine-env.sh BUILD_DIR      then run wine programs; wine_stop at the end.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX="$(cd "$1" && pwd)/wineprefix"
wine_start() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wine wineboot --init </dev/null >/dev/null 2>&1
  fi
  # A restart, or the first user32 call after a long idle stalls for seconds.
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  wineserver -p
  # Warm up, so wine's services do not inherit the output pipe of the first test.
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}
wine_stop() {
  wineserver -k 2>/dev/null || true
}

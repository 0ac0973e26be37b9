#!/usr/bin/env bash
# Sets up the machine (idempotently), builds the Windows DLL and runs it under
# wine in the stand-in game (the stand-in script host and game image) for a few
# seconds, then prints the host's log.
#   scripts/demo.sh [--no-setup] [--seconds N] [--native]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
setup=1; seconds=5; native=0
while [ $# -gt 0 ]; do
  case "$1" in
    --no-setup) setup=0 ;;
    --seconds) seconds=$2; shift ;;
    --native) native=1 ;;
    *) echo "usage: scripts/demo.sh [--no-setup] [--seconds N] [--native]" >&2; exit 2 ;;
  esac
  shift
done
jobs=$(nproc)
if [ "$native" = 1 ]; then
  [ "$setup" = 1 ] && scripts/setup.sh --native
  cmake --preset linux >/dev/null
  cmake --build build/linux -j"$jobs" --target palvoradio palvohook-run palvohook_full
  build=build/linux
  run() { "$@"; }
  ext=so
else
  [ "$setup" = 1 ] && scripts/setup.sh
  PALVO_PREFIX=$(scripts/windows-prefix.sh)
  export PALVO_PREFIX
  cmake --preset windows >/dev/null
  cmake --build build/windows -j"$jobs" --target palvoradio palvohook-run palvohook_full
  build=build/windows
  . scripts/wine-env.sh "$build"
  wine_start
  trap wine_stop EXIT
  run() { wine "$@"; }
  ext=dll
fi

# The plug-in runs from a folder of its own, as it would beside the game.
demo=$build/demo
rm -rf "$demo"; mkdir -p "$demo"
cp "$build/src/palvoradio.$ext" "$demo/"
host="$build/tests/stand-ins/host/variants/full/PalvoHook.$ext"
runner=$(ls "$build"/tests/stand-ins/host/palvohook-run* | head -n 1)
echo "== palvoradio in the stand-in game for $seconds s"
run "$runner" "$host" "$demo/palvoradio.$ext" "$seconds" --game-image good --report --user-profile "$demo"
echo "== files the plug-in wrote beside itself"
(cd "$demo" && find . -type f ! -name "palvoradio.$ext" | sort)

#!/usr/bin/env bash
# Sets up the machine (idempotently), builds the Windows DLL and runs it under
# wine in the stand-in game (the stand-in script host and game image) for a few
# seconds, over songs generated for the run and a palvoradio.ini with two
# stations over them. Once the first station stands on the game's radio, the
# car is tuned to it, and what the game took from that station's ring is
# written to car.wav (48 kHz, 16-bit stereo, before the game's own volume).
# Meanwhile the game process listens to the same station as a co-op component
# would (through the plug-in's exports) and writes what it heard to heard.wav;
# at the end the car's recording is looked for in the listener's. Prints the
# host's log, the radio list as the player sees it and the song texts.
#   scripts/demo.sh [--no-setup] [--seconds N] [--native]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
setup=1; seconds=6; native=0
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
  seen_from=""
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
  seen_from="Z:" # this machine's folders as the plug-in under wine sees them
fi

# The plug-in runs from a folder of its own, as it would beside the game, with
# its settings and the music beside it.
demo=$build/demo
rm -rf "$demo"; mkdir -p "$demo"
demo=$(cd "$demo" && pwd)
cp "$build/src/palvoradio.$ext" "$demo/"
echo "== songs made for the demo in $demo/music"
cmake -DSONGS_DIR="$demo/music" -P tests/integration/make_songs.cmake
cat >"$demo/palvoradio.ini" <<INI
# The demo's stations, over the songs made for it.
share = on
[Palvo Tones]
folder = $seen_from$demo/music/tones
[Palvo Noise]
folder = $seen_from$demo/music/noise
INI
echo "== $demo/palvoradio.ini"
cat "$demo/palvoradio.ini"

host="$build/tests/stand-ins/host/variants/full/PalvoHook.$ext"
runner=$(ls "$build"/tests/stand-ins/host/palvohook-run* | head -n 1)
echo "== palvoradio in the stand-in game for $seconds s, the car and a listener on its first station"
status=0
run "$runner" "$host" "$demo/palvoradio.$ext" "$seconds" --game-image good --report --user-profile "$demo" \
  --record-wav "$demo/heard.wav" --tune-first --car-wav "$demo/car.wav" || status=$?
echo "== files the plug-in wrote beside itself"
(cd "$demo" && find . -type f ! -name "palvoradio.$ext" ! -name palvoradio.ini ! -name heard.wav ! -name car.wav \
  ! -path "./music/*" | sort)
if [ -f "$demo/palvoradio/songs.tsv" ]; then
  echo "== palvoradio/songs.tsv: size, modified, length in 48 kHz frames, path, title, artist"
  cat "$demo/palvoradio/songs.tsv"
fi
if [ -f "$demo/heard.wav" ]; then echo "== what the listener heard: $demo/heard.wav"; fi
if [ -f "$demo/car.wav" ]; then echo "== what the car played: $demo/car.wav"; fi
exit $status

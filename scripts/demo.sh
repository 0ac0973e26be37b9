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
# Then it opens the in-game menu in a game window of 1920 x 1080 and walks
# through its screens with a key script (the list with both columns, the
# settings, binding a key, naming a station, the folder browser in folder and
# in logo mode, the drive list, removal armed), writing one PNG per screen into
# menu/ beside heard.wav, and the list at 1280 x 1024 and 3440 x 1440 too.
# Under wine the game window needs a display: without DISPLAY the demo starts
# Xvfb for it.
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
  xvfb_pid=""
  if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
    # The first free display number from :90 on.
    for n in $(seq 90 120); do [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }; done
    Xvfb "$display" -screen 0 3840x2160x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY=$display
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
  fi
  wine_start
  trap 'wine_stop; [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true' EXIT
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

# ---- the menu ------------------------------------------------------------------
# A profile whose Music folder holds a folder of songs and one of cover images,
# where the menu's browser opens.
menu=$demo/menu
profile=$demo/profile
rm -rf "$menu" "$profile"
mkdir -p "$menu" "$profile/Music/Road trip" "$profile/Music/Covers"
cp "$demo/music/tones/"*.mp3 "$profile/Music/Road trip/"
ffmpeg -loglevel error -f lavfi -i testsrc=size=320x320 -frames:v 1 "$profile/Music/Covers/Test card.png"
ffmpeg -loglevel error -f lavfi -i mandelbrot=size=300x300 -frames:v 1 "$profile/Music/Covers/Fractal.jpg"
ffmpeg -loglevel error -f lavfi -i smptebars=size=256x256 -frames:v 1 "$profile/Music/Covers/Bars.bmp"
# Left from a folder goes to the folder above it; from a root to the drive
# list, and from there out of the browser.
lefts_to_drives() { local p=$1; p=${p//[^\/]/}; echo $((${#p} + 1)); }
repeat() { local i; for ((i = 0; i < $2; i++)); do printf '%s ' "$1"; done; }
music_lefts=$(lefts_to_drives "$profile/Music")
covers_lefts=$(( $(lefts_to_drives "$profile/Music/Covers") + 1 ))
cat >"$menu/walk.keys" <<KEYS
# The stations are built, their logos made and their songs read meanwhile.
wait 2500
press Home
wait 300
png menu/01-list.png
# The rows of the first station: tuning in reports in the footer.
press Enter
press Enter
press Down
wait 300
png menu/02-list-rows.png
press Left
press Down Down Down
press Enter
png menu/03-settings.png
press Down Down
press Enter
png menu/04-binding-a-key.png
press Esc
press Left
press Up
press Enter
type Palvo Road Trip
png menu/05-naming.png
# The new station's folder: the browser opens in the profile's Music.
press Enter
wait 1500
png menu/06-folder-browser.png
press $(repeat Left "$music_lefts")
wait 200
png menu/07-drive-list.png
press Left
# The first station's logo, from the covers.
press Up Up
press Enter
press Down Down Down
press Enter
press Down
press Enter
press Down Down
wait 400
png menu/08-logo-browser.png
press $(repeat Left "$covers_lefts")
# Removing the second station: the first Enter arms it.
press Left
press Down
press Enter
press $(repeat Down 6)
press Enter
png menu/09-removal-armed.png
press Esc
press Home
KEYS
cat >"$menu/list.keys" <<KEYS
wait 1500
press Home
wait 300
png menu/list.png
KEYS
echo "== the menu, screen by screen, into $menu"
# The menu runs start in the demo's folder, so their pictures land in menu/.
case "$host" in /*) ;; *) host=$top/$host ;; esac
case "$runner" in /*) ;; *) runner=$top/$runner ;; esac
# The profile as the plug-in's system writes it (under wine with backslashes).
profile_seen=$seen_from$profile
[ -n "$seen_from" ] && profile_seen=${profile_seen//\//\\}
run_menu() { # SIZE KEYS
  (cd "$demo" && run "$runner" "$host" "$demo/palvoradio.$ext" --frames 1 --game-image good --user-profile "$profile_seen" \
    --client "$1" --keys "$2" --font "$seen_from/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf") >"$menu/run-$1.log" 2>&1 || {
    echo "the menu run at $1 failed:"; tail -n 20 "$menu/run-$1.log"; [ "$status" = 0 ] && status=8; return 0; }
  grep '^runner: frame ' "$menu/run-$1.log" || true
}
run_menu 1920x1080 menu/walk.keys
for size in 1280x1024 3440x1440; do
  run_menu "$size" menu/list.keys
  [ -f "$menu/list.png" ] && mv "$menu/list.png" "$menu/10-list-$size.png"
done
exit $status

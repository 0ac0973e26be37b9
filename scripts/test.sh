#!/usr/bin/env bash
# Sets up the machine (idempotently) and runs every test:
#   the native build with CTest, the same tests under AddressSanitizer and
#   UndefinedBehaviorSanitizer, the ThreadSanitizer stress tests, the Windows
#   DLL build with its tests under wine, and short fuzz runs.
# Exits non-zero when any of them fails.
#   scripts/test.sh [--no-setup] [--quick]   (--quick: native tests only)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
setup=1; quick=0
for arg in "$@"; do
  case "$arg" in
    --no-setup) setup=0 ;;
    --quick) quick=1 ;;
    *) echo "usage: scripts/test.sh [--no-setup] [--quick]" >&2; exit 2 ;;
  esac
done
if [ "$setup" = 1 ]; then
  if [ "$quick" = 1 ]; then scripts/setup.sh --native; else scripts/setup.sh; fi
fi
jobs=$(nproc)
werror=-DPALVO_WERROR=ON
status=0
step() { echo; echo "== $*"; }

step "native build and tests"
cmake --preset linux $werror >/dev/null
cmake --build build/linux -j"$jobs"
ctest --test-dir build/linux -j"$jobs" --output-on-failure --timeout 300 || status=1
[ "$quick" = 1 ] && exit $status

step "AddressSanitizer and UndefinedBehaviorSanitizer: the native tests"
cmake --preset linux-asan $werror >/dev/null
cmake --build build/linux-asan -j"$jobs"
# Undefined behaviour is only reported unless the run is told to stop at it.
UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1" \
  ctest --test-dir build/linux-asan -j"$jobs" --output-on-failure --timeout 600 || status=1

step "ThreadSanitizer stress tests"
# No -Werror here: GCC 12 warns falsely (array bounds inside the standard library) under -fsanitize=thread.
# Besides the stress and concurrency tests: the plug-in's whole life with the
# game's threads inside its hooks while the script thread applies the radio
# and the worker reloads (radio_run), and the real plug-in in palvohook-run
# unloaded and loaded again under the game's threads (plugin_radio). The run
# that compares the car's audio with a listener's sample for sample
# (plugin_radio_songs) is left to the other builds: ten times slower here, the
# car's first few hundredths of a second at times miss the listener's
# recording, while its threads are those of the reload runs.
cmake --preset linux-tsan >/dev/null
cmake --build build/linux-tsan -j"$jobs"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir build/linux-tsan -j"$jobs" --output-on-failure --timeout 600 -R 'Stress|Concurrency|playback|coop_two_instances|standin_game\.|radio_run|plugin_radio' \
  -E '^plugin_radio_songs$' || status=1

step "Windows DLL build and tests under wine"
PALVO_PREFIX=$(scripts/windows-prefix.sh)
export PALVO_PREFIX
. scripts/wine-env.sh "$(mkdir -p build/windows && cd build/windows && pwd)"
cmake --preset windows $werror >/dev/null
cmake --build build/windows -j"$jobs"
# The encoders do not run under wine: the tests take the music the native tests made.
export PALVO_MUSIC_FIXTURES="$top/build/linux/music-fixtures"
wine_start
ctest --test-dir build/windows -j4 --output-on-failure --timeout 600 || status=1
wine_stop

step "fuzz targets, bounded runs"
cmake --preset fuzz >/dev/null
# Builds the seeds too: build/fuzz/fuzz/seeds/TARGET, read but never written.
cmake --build build/fuzz -j"$jobs" --target fuzzers
for fuzzer in build/fuzz/fuzz/*_fuzz; do
  [ -x "$fuzzer" ] || continue
  corpus=$(mktemp -d)
  name=$(basename "$fuzzer")
  seeds=build/fuzz/fuzz/seeds/$name
  if [ -d "$seeds" ]; then echo "-- $name, from $(ls "$seeds" | wc -l) seeds"; else seeds=; echo "-- $name"; fi
  "$fuzzer" -runs=20000 -max_total_time=20 -rss_limit_mb=2048 -max_len=65536 "$corpus" ${seeds:+"$seeds"} >"$corpus.log" 2>&1 \
    || { tail -40 "$corpus.log"; status=1; }
  rm -rf "$corpus" "$corpus.log"
done

echo
if [ "$status" = 0 ]; then echo "all tests passed"; else echo "some tests FAILED"; fi
exit $status

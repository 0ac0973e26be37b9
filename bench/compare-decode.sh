#!/bin/sh
# Decoding a three-minute 44.1 kHz MP3 and FLAC to 48 kHz 16-bit stereo: our
# decoder (bench/decode_file: open_song, then next_chunk to the end) against
# ffmpeg doing the same work at the same quality (soxr at 20 bits), one
# thread each, timed with hyperfine when it is there, else with a loop.
#   bench/compare-decode.sh BUILD_DIR
set -eu
build=${1:?usage: compare-decode.sh BUILD_DIR (with bench/decode_file built)}
decode="$build/bench/decode_file"
[ -x "$decode" ] || { echo "no $decode: build the target decode_file" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

sox -D -r 44100 -c 2 -n -b 16 "$tmp/song.wav" synth 180 whitenoise whitenoise gain -3 2>/dev/null
lame --quiet "$tmp/song.wav" "$tmp/song.mp3"
flac --silent --force -o "$tmp/song.flac" "$tmp/song.wav"

ffmpeg_decode() {
    ffmpeg -nostdin -loglevel error -threads 1 -i "$1" -af aresample=resampler=soxr:precision=20 -ar 48000 -ac 2 \
        -f s16le -
}

for kind in mp3 flac; do
    file="$tmp/song.$kind"
    ours=$("$decode" "$file" | wc -c)
    theirs=$(ffmpeg_decode "$file" | wc -c)
    echo "== $kind: ours $((ours / 4)) frames, ffmpeg $((theirs / 4)) frames"
    if command -v hyperfine >/dev/null; then
        hyperfine --warmup 2 --runs 10 --export-json "$tmp/$kind.json" \
            -n ours "$decode '$file' > /dev/null" \
            -n ffmpeg "ffmpeg -nostdin -loglevel error -threads 1 -i '$file' -af aresample=resampler=soxr:precision=20 -ar 48000 -ac 2 -f s16le - > /dev/null"
        python3 - "$tmp/$kind.json" <<'PY'
import json, sys
runs = {r["command"]: r["mean"] for r in json.load(open(sys.argv[1]))["results"]}
print(f"ratio ffmpeg/ours: {runs['ffmpeg'] / runs['ours']:.2f} (at least 1.0 means ours is as fast or faster)")
PY
    else
        for name in ours ffmpeg; do
            start=$(date +%s.%N)
            for _ in 1 2 3 4 5; do
                if [ $name = ours ]; then "$decode" "$file" > /dev/null; else ffmpeg_decode "$file" > /dev/null; fi
            done
            end=$(date +%s.%N)
            echo "$name: $(echo "($end - $start) / 5" | bc -l) s per run"
        done
    fi
done

#!/bin/sh
# Seeds for song_decode_fuzz: tiny MP3 and FLAC files (with and without a
# frame-count header, mono and stereo, with tags) made with sox, lame and flac.
#   fuzz/make-song-corpus.sh FOLDER
set -eu
out=${1:?usage: make-song-corpus.sh FOLDER}
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sox -D -r 44100 -c 2 -n -b 16 "$tmp/s44.wav" synth 2000s sine 440 sine 660 gain -3
sox -D -r 48000 -c 1 -n -b 16 "$tmp/m48.wav" synth 1500s whitenoise gain -3
sox -D -r 32000 -c 2 -n -b 24 "$tmp/s32.wav" synth 800s sine 300 sine 500 gain -3
lame --quiet -b 32 --add-id3v2 --tt Title --ta Artist "$tmp/s44.wav" "$out/tagged.mp3"
lame --quiet -b 32 -t "$tmp/m48.wav" "$out/noheader.mp3"
lame --quiet -b 32 "$tmp/s32.wav" "$out/s32.mp3"
flac --silent --force -T TITLE=Title -T ARTIST=Artist -o "$out/tagged.flac" "$tmp/s44.wav"
flac --silent --force -o "$out/mono.flac" "$tmp/m48.wav"
flac --silent --force -o "$out/s24.flac" "$tmp/s32.wav"

#!/bin/sh
# Seed inputs for every fuzz target, one folder per target under FOLDER, so
# that a short run starts inside each format instead of at its magic bytes:
# songs from the installed encoders (make-song-corpus.sh), small images of each
# format the logo decoder reads (ffmpeg, cjpeg and jpegtran), and the project's
# own formats from its own writers (WRITER, built from seed_writer.cpp).
#   fuzz/make-seeds.sh FOLDER WRITER
set -eu
out=${1:?usage: make-seeds.sh FOLDER WRITER}
writer=${2:?usage: make-seeds.sh FOLDER WRITER}
here=$(cd "$(dirname "$0")" && pwd)
for tool in sox lame flac ffmpeg cjpeg jpegtran; do
  command -v "$tool" >/dev/null || { echo "make-seeds.sh: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

"$here/make-song-corpus.sh" "$out/song_decode_fuzz"
# MPEG audio layer II in a file that says .mp3, as some players write it.
ffmpeg -hide_banner -loglevel error -y -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=0.05" \
  -ac 2 -c:a mp2 -b:a 64k -f mp2 "$out/song_decode_fuzz/layer2.mp3"

images="$out/logo_decode_fuzz"
mkdir -p "$images"
# One still of a test pattern with colour, edges and a gradient, in odd sizes
# so that the last JPEG block and the BMP row padding are partial.
still() { # SIZE PIXEL_FORMAT CODEC FILE [more ffmpeg output options]
  size=$1 format=$2 codec=$3 file=$4
  shift 4
  ffmpeg -hide_banner -loglevel error -y -f lavfi -i "testsrc2=size=$size:rate=1" -vf "scale=$size" -frames:v 1 \
    -c:v "$codec" -pix_fmt "$format" "$@" "$file"
}
for format in rgba rgb24 gray ya8 pal8 rgb48be rgba64be gray16be monob; do
  still 37x23 "$format" png "$images/$format.png"
done
for format in yuvj420p yuvj422p yuvj444p; do
  still 37x23 "$format" mjpeg "$images/baseline-$format.jpg" -q:v 4
done
still 37x23 rgb24 ppm "$tmp/still.ppm"
jpegtran -progressive -outfile "$images/progressive-from-baseline.jpg" "$images/baseline-yuvj420p.jpg"
cjpeg -progressive -quality 85 -outfile "$images/progressive.jpg" "$tmp/still.ppm"
cjpeg -grayscale -outfile "$images/grayscale.jpg" "$tmp/still.ppm"
cjpeg -optimize -restart 1 -sample 1x1 -outfile "$images/restart-intervals.jpg" "$tmp/still.ppm"
cjpeg -arithmetic -outfile "$images/arithmetic.jpg" "$tmp/still.ppm"
# BMP: 32, 24, 16 (5-6-5 and 5-5-5), 8 (palette and grey) and 1 bit per pixel.
for format in bgra bgr24 rgb565le rgb555le pal8 gray monob; do
  still 37x23 "$format" bmp "$images/$format.bmp"
done
# ICO: bitmap entries of 32, 24, 16 and 8 bits (colour rows and the AND mask), a
# PNG entry, and a file of two entries of different sizes and kinds.
for format in bgra bgr24 rgb555le pal8; do
  still 24x16 "$format" bmp "$images/$format-entry.ico"
done
still 24x16 rgba png "$images/png-entry.ico"
ffmpeg -hide_banner -loglevel error -y -f lavfi -i "testsrc2=size=24x16:rate=1:duration=1" \
  -f lavfi -i "testsrc=size=32x32:rate=1:duration=1" -map 0 -map 1 \
  -c:v:0 png -pix_fmt:v:0 rgba -c:v:1 bmp -pix_fmt:v:1 bgra "$images/two-entries.ico"

"$writer" "$out"

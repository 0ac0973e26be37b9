#!/usr/bin/env bash
# Builds the static Windows (mingw-w64) libraries the DLL links: mpg123, libFLAC,
# libsoxr and GoogleTest, from Debian's source packages, into a cached prefix.
# Prints nothing but progress; the prefix path is written by windows-prefix.sh.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
prefix=$("$here/windows-prefix.sh")
if [ -f "$prefix/.complete" ]; then
  echo "setup: Windows libraries ready in $prefix"
  exit 0
fi
SUDO=; [ "$(id -u)" = 0 ] || SUDO=sudo

# apt-get source needs deb-src entries: derive them from the machine's own entries.
src_list=/etc/apt/sources.list.d/palvoradio-deb-src.sources
if [ ! -f "$src_list" ]; then
  tmp=$(mktemp)
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && [ "$f" != "$src_list" ] || continue
    awk 'BEGIN{RS=""; ORS="\n\n"} /(^|\n)Types:[^\n]*deb/ && /(^|\n)URIs:/ {
           gsub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' "$f" >>"$tmp"
  done
  if [ -f /etc/apt/sources.list ]; then
    grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' >"${src_list%.sources}.list.tmp" || true
    [ -s "${src_list%.sources}.list.tmp" ] && $SUDO mv "${src_list%.sources}.list.tmp" "${src_list%.sources}.list" || rm -f "${src_list%.sources}.list.tmp"
  fi
  $SUDO cp "$tmp" "$src_list"; rm -f "$tmp"
  $SUDO apt-get update -qq
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
echo "setup: fetching mpg123, flac and libsoxr sources"
# The mirror may lack an upstream signature file (.asc), which fails the download
# as a whole although the tarballs arrived: take the upstream tarballs and check them.
apt-get source --download-only mpg123 flac libsoxr >fetch.log 2>&1 || true
for pkg in mpg123 flac libsoxr; do
  tarball=$(ls ${pkg}_*.orig.tar.* 2>/dev/null | grep -v '\.asc$' | head -n 1)
  [ -n "$tarball" ] || { cat fetch.log; echo "setup: no source of $pkg"; exit 1; }
  tar -xf "$tarball"
done
jobs=$(nproc)
mkdir -p "$prefix"
toolchain="$here/../cmake/mingw-toolchain.cmake"
export PALVO_PREFIX="$prefix"
common=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" -DPALVO_PREFIX="$prefix")

echo "setup: building libsoxr"
cmake -S soxr-*/ -B soxr-build "${common[@]}" -DBUILD_SHARED_LIBS=OFF -DWITH_OPENMP=OFF \
  -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF -DWITH_LSR_BINDINGS=OFF >soxr.log 2>&1 || { cat soxr.log; exit 1; }
cmake --build soxr-build -j"$jobs" >>soxr.log 2>&1 && cmake --install soxr-build >>soxr.log 2>&1 || { cat soxr.log; exit 1; }

echo "setup: building libFLAC"
cmake -S flac-*/ -B flac-build "${common[@]}" -DBUILD_SHARED_LIBS=OFF -DBUILD_PROGRAMS=OFF \
  -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF -DWITH_OGG=OFF \
  -DBUILD_CXXLIBS=OFF >flac.log 2>&1 || { cat flac.log; exit 1; }
cmake --build flac-build -j"$jobs" >>flac.log 2>&1 && cmake --install flac-build >>flac.log 2>&1 || { cat flac.log; exit 1; }

echo "setup: building mpg123"
( cd mpg123-*/ && ./configure --host=x86_64-w64-mingw32 --prefix="$prefix" --disable-shared --enable-static \
    --disable-components --enable-libmpg123 CC=x86_64-w64-mingw32-gcc-posix >../mpg123.log 2>&1 \
  && make -j"$jobs" >>../mpg123.log 2>&1 && make install >>../mpg123.log 2>&1 ) || { cat mpg123.log; exit 1; }

echo "setup: building GoogleTest"
cmake -S /usr/src/googletest -B gtest-build "${common[@]}" -DBUILD_SHARED_LIBS=OFF -Dgtest_disable_pthreads=OFF \
  >gtest.log 2>&1 || { cat gtest.log; exit 1; }
cmake --build gtest-build -j"$jobs" >>gtest.log 2>&1 && cmake --install gtest-build >>gtest.log 2>&1 || { cat gtest.log; exit 1; }

touch "$prefix/.complete"
echo "setup: Windows libraries ready in $prefix"

#!/usr/bin/env bash
# Builds the static Windows (mingw-w64) libraries the DLL links: mpg123, libFLAC,
# libsoxr, libpng, libjpeg-turbo and GoogleTest, from Debian's source packages
# with Debian's patches, into a cached prefix.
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

# The versions of a source package the mirrors list, newest first.
versions_newest_first() {
  local sorted=() v i
  for v in $(apt-cache showsrc "$1" 2>/dev/null | awk '/^Version:/ {print $2}' | sort -u); do
    for ((i = ${#sorted[@]}; i > 0; i--)); do
      dpkg --compare-versions "$v" lt "${sorted[i - 1]}" || break
      sorted[i]=${sorted[i - 1]}
    done
    sorted[i]=$v
  done
  for ((i = ${#sorted[@]} - 1; i >= 0; i--)); do echo "${sorted[i]}"; done
}

# True when every file the .dsc lists is there with its checksum; an upstream
# signature (.asc) that the mirror lacks is allowed, and sets missing_asc.
dsc_files_ok() {
  local dsc=$1 sum size name files=0
  missing_asc=
  while read -r sum size name; do
    files=$((files + 1))
    if [ -f "$(dirname "$dsc")/$name" ]; then
      echo "$sum  $(dirname "$dsc")/$name" | sha256sum -c --quiet - >/dev/null 2>&1 || return 1
    elif [[ $name == *.asc ]]; then
      missing_asc=1
    else
      return 1
    fi
  done < <(awk '/^Checksums-Sha256:/ {on = 1; next} on && /^ / {print; next} {on = 0}' "$dsc")
  [ "$files" -gt 0 ] # no file list at all fails
}

# Debian's source package PKG, unpacked into DIR with Debian's patches applied
# (dpkg-source -x): the newest version the mirror has whole, else the next
# older one. Never the bare upstream tarball, which lacks the security patches.
fetch_source() {
  local pkg=$1 dir=$2 version at dsc
  for version in $(versions_newest_first "$pkg"); do
    at="$work/fetch-$pkg-${version//:/_}"
    mkdir -p "$at"
    # A missing file fails the download as a whole, though the others came.
    ( cd "$at" && apt-get source --download-only "$pkg=$version" >fetch.log 2>&1 ) || true
    dsc=$(ls "$at"/*.dsc 2>/dev/null | head -n 1 || true)
    if [ -z "$dsc" ] || ! dsc_files_ok "$dsc"; then
      echo "setup: $pkg $version is not whole on the mirror, trying an older version"
      continue
    fi
    # Without the signature file dpkg-source refuses to unpack; the checksums
    # were checked above.
    if dpkg-source ${missing_asc:+--no-check} -x "$dsc" "$dir" >"$at/unpack.log" 2>&1; then
      echo "setup: $pkg $version with Debian's patches"
      return 0
    fi
    cat "$at/unpack.log"
    rm -rf "$dir"
  done
  echo "setup: no whole source package of $pkg"
  return 1
}

echo "setup: fetching the sources of mpg123, flac, libsoxr, libpng1.6 and libjpeg-turbo"
fetch_source mpg123 mpg123
fetch_source flac flac
fetch_source libsoxr soxr
fetch_source libpng1.6 libpng
fetch_source libjpeg-turbo libjpeg-turbo
jobs=$(nproc)
mkdir -p "$prefix"
toolchain="$here/../cmake/mingw-toolchain.cmake"
export PALVO_PREFIX="$prefix"
common=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" -DPALVO_PREFIX="$prefix")

echo "setup: building libsoxr"
cmake -S soxr -B soxr-build "${common[@]}" -DBUILD_SHARED_LIBS=OFF -DWITH_OPENMP=OFF \
  -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF -DWITH_LSR_BINDINGS=OFF >soxr.log 2>&1 || { cat soxr.log; exit 1; }
cmake --build soxr-build -j"$jobs" >>soxr.log 2>&1 && cmake --install soxr-build >>soxr.log 2>&1 || { cat soxr.log; exit 1; }

echo "setup: building libFLAC"
cmake -S flac -B flac-build "${common[@]}" -DBUILD_SHARED_LIBS=OFF -DBUILD_PROGRAMS=OFF \
  -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF -DWITH_OGG=OFF \
  -DBUILD_CXXLIBS=OFF >flac.log 2>&1 || { cat flac.log; exit 1; }
cmake --build flac-build -j"$jobs" >>flac.log 2>&1 && cmake --install flac-build >>flac.log 2>&1 || { cat flac.log; exit 1; }

echo "setup: building mpg123"
( cd mpg123 && ./configure --host=x86_64-w64-mingw32 --prefix="$prefix" --disable-shared --enable-static \
    --disable-components --enable-libmpg123 CC=x86_64-w64-mingw32-gcc-posix >../mpg123.log 2>&1 \
  && make -j"$jobs" >>../mpg123.log 2>&1 && make install >>../mpg123.log 2>&1 ) || { cat mpg123.log; exit 1; }

echo "setup: building libpng"
# The static zlib by its file, or libpng would link the DLL's import library.
cmake -S libpng -B png-build "${common[@]}" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
  -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include \
  >png.log 2>&1 || { cat png.log; exit 1; }
cmake --build png-build -j"$jobs" >>png.log 2>&1 && cmake --install png-build >>png.log 2>&1 || { cat png.log; exit 1; }

echo "setup: building libjpeg-turbo"
cmake -S libjpeg-turbo -B jpeg-build "${common[@]}" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=ON \
  -DREQUIRE_SIMD=ON -DWITH_JAVA=OFF -DWITH_TURBOJPEG=OFF -DCMAKE_ASM_NASM_COMPILER=nasm \
  >jpeg.log 2>&1 || { cat jpeg.log; exit 1; }
cmake --build jpeg-build -j"$jobs" >>jpeg.log 2>&1 && cmake --install jpeg-build >>jpeg.log 2>&1 || { cat jpeg.log; exit 1; }

echo "setup: building GoogleTest"
cmake -S /usr/src/googletest -B gtest-build "${common[@]}" -DBUILD_SHARED_LIBS=OFF -Dgtest_disable_pthreads=OFF \
  >gtest.log 2>&1 || { cat gtest.log; exit 1; }
cmake --build gtest-build -j"$jobs" >>gtest.log 2>&1 && cmake --install gtest-build >>gtest.log 2>&1 || { cat gtest.log; exit 1; }

touch "$prefix/.complete"
echo "setup: Windows libraries ready in $prefix"

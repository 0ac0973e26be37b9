#!/usr/bin/env bash
# Installs every Debian package the builds, tests and demo need (idempotent),
# then builds the Windows static libraries into a cached prefix.
#   scripts/setup.sh            native packages + mingw + wine + Windows libraries
#   scripts/setup.sh --native   native packages only
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

native_packages=(cmake ninja-build g++ clang pkg-config libgtest-dev libgmock-dev libbenchmark-dev
  libmpg123-dev libflac-dev libsoxr-dev libpng-dev libjpeg62-turbo-dev libstb-dev zlib1g-dev unicode-data
  lame flac sox ffmpeg libjpeg-turbo-progs dpkg-dev fonts-dejavu-core)
windows_packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev nasm wine wine64 xvfb)

missing=()
want=("${native_packages[@]}")
[ "${1:-}" = "--native" ] || want+=("${windows_packages[@]}")
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
SUDO=; [ "$(id -u)" = 0 ] || SUDO=sudo
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

[ "${1:-}" = "--native" ] && exit 0
"$here/build-windows-deps.sh"

#!/usr/bin/env bash
# Prints the cached prefix of the Windows libraries, keyed by the library and toolchain versions.
set -euo pipefail
ver() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null || echo none; }
key="mpg123-$(ver libmpg123-dev)_flac-$(ver libflac-dev)_soxr-$(ver libsoxr-dev)_png-$(ver libpng-dev)_jpeg-$(ver libjpeg62-turbo-dev)_gtest-$(ver libgtest-dev)_mingw-$(ver g++-mingw-w64-x86-64-posix)"
key=$(printf '%s' "$key" | tr -c 'A-Za-z0-9._-' '_')
echo "${XDG_CACHE_HOME:-$HOME/.cache}/palvoradio/mingw/$key"

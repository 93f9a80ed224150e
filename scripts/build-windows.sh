#!/usr/bin/env bash
# Cross-builds vukro.exe and vukro2.exe for Windows into build-windows/ (or
# $BUILD_WINDOWS_DIR) with mingw-w64, installing the compiler when it is
# missing. Extra arguments go to the CMake configure step, for instance
# -DBUILD_TESTING=ON for the unit tests that run under wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_WINDOWS_DIR:-$root/build-windows}

package=g++-mingw-w64-x86-64-posix
if ! dpkg -s "$package" >/dev/null 2>&1; then
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "$package" cmake
fi

cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "$@" >/dev/null
cmake --build "$build" -j"${JOBS:-$(nproc)}"

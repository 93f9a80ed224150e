#!/usr/bin/env bash
# Cross-builds vukro.exe and vukro2.exe for Windows into build-windows/ (or
# $BUILD_WINDOWS_DIR) with mingw-w64, as a Release build with $JOBS jobs
# (default: one per CPU), installing the compiler, and mandoc for the zip's
# manual page as text, when they are missing. Extra
# arguments go to the CMake configure step, for instance -DBUILD_TESTING=ON
# for the unit tests that run under wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_WINDOWS_DIR:-$root/build-windows}

"$root/scripts/setup-build.sh" g++-mingw-w64-x86-64-posix mandoc

cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "$@" >/dev/null
cmake --build "$build" -j"${JOBS:-$(nproc)}"

#!/usr/bin/env bash
# Configures and builds everything into build/ (or $BUILD_DIR), as a
# Release build with $JOBS jobs (default: one per CPU): the two programs,
# and the tests when GoogleTest and Python are installed. Further arguments
# go to the configure step, such as -DBUILD_TESTING=OFF for the programs
# alone (a compiler, CMake and make are all they need) or -DVUKRO_WERROR=ON.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$build" -j"${JOBS:-$(nproc)}"

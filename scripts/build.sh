#!/usr/bin/env bash
# Configures and builds everything, the tests included, into build/ (or
# $BUILD_DIR), as a Release build with $JOBS jobs (default: one per CPU).
# Further arguments go to the configure step, such as -DVUKRO_WERROR=ON.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$build" -j"${JOBS:-$(nproc)}"

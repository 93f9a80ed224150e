#!/usr/bin/env bash
# Builds everything and runs every test: the unit and end-to-end tests, the
# real-terminal and fault tests (all through CTest), then each fuzz target
# for a short, fixed time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export BUILD_DIR=${BUILD_DIR:-$root/build}
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)"
"$root/scripts/fuzz.sh"

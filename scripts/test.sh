#!/usr/bin/env bash
# Builds everything and runs every test, with compiler warnings as errors,
# $JOBS builds and tests at a time (default: one per CPU):
#  1. into build/ (or $BUILD_DIR): the unit and end-to-end tests, the
#     real-terminal and fault tests and the package check, through CTest;
#  2. into build-asan/ (or $ASAN_BUILD_DIR): the unit and end-to-end tests
#     again, built with AddressSanitizer and UndefinedBehaviorSanitizer;
#  3. scripts/fuzz.sh: the seed corpus of each fuzz target replayed, then a
#     short timed run with a printed seed;
#  4. scripts/test-windows.sh: vukro.exe and vukro2.exe cross-built with
#     mingw-w64 and tested under wine (unit tests, end-to-end runs, screens).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export BUILD_DIR=${BUILD_DIR:-$root/build}
asan_build=${ASAN_BUILD_DIR:-$root/build-asan}
export JOBS=${JOBS:-$(nproc)}
"$root/scripts/setup-test.sh"

echo "== build and tests ($BUILD_DIR)"
"$root/scripts/build.sh" -DBUILD_TESTING=ON -DVUKRO_WERROR=ON
ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$JOBS"

# Debug, the one build that is not Release: unoptimised it builds in less
# than half the time of -O1 and runs the tests about as fast, and it keeps
# the assertions that Release leaves out. The terminal and package tests are left out: they
# test the programs as users meet them, which the first build has done.
echo "== sanitizer build and tests ($asan_build)"
cmake -S "$root" -B "$asan_build" -DCMAKE_BUILD_TYPE=Debug \
  -DBUILD_TESTING=ON -DVUKRO_WERROR=ON -DVUKRO_SANITIZE=ON >/dev/null
cmake --build "$asan_build" -j"$JOBS" --target vukro_tests
# A finding aborts the program, which no test takes for an expected exit.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:abort_on_error=1 \
  ctest --test-dir "$asan_build" --output-on-failure -j"$JOBS" -L unit

echo "== fuzz targets"
"$root/scripts/fuzz.sh" -DVUKRO_WERROR=ON

echo "== Windows build under wine"
"$root/scripts/test-windows.sh"

#!/usr/bin/env bash
# Builds everything and runs every test, with compiler warnings as errors,
# $JOBS builds and tests at a time (default: one per CPU):
#  1. into build/ (or $BUILD_DIR): the unit and end-to-end tests, the
#     real-terminal and fault tests and the package check, through CTest;
#  2. into build-asan/ (or $ASAN_BUILD_DIR), with clang: the unit and
#     end-to-end tests again, built with AddressSanitizer and
#     UndefinedBehaviorSanitizer, and in the same build the fuzz targets,
#     whose seed corpus scripts/fuzz.sh replays before a short timed run
#     with a printed seed;
#  3. scripts/test-windows.sh: vukro.exe and vukro2.exe cross-built with
#     mingw-w64 and tested under wine (unit tests, end-to-end runs, screens).
# The builds of 2 and 3 go on in the background, at a lower priority, while
# the first build's tests run: the terminal tests spend most of their time
# waiting on the programs they drive. Fuzzing, which keeps one CPU busy,
# goes on beside the Windows tests.
#
# --unit is the quick loop: it builds build/ as step 1 does, a few seconds
# when little has changed, and runs the unit label alone.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export BUILD_DIR=${BUILD_DIR:-$root/build}
asan_build=${ASAN_BUILD_DIR:-$root/build-asan}
export JOBS=${JOBS:-$(nproc)}

if [[ ${1:-} == --unit ]]; then
  # What building the unit tests needs: GoogleTest, and Python for the
  # configure step, which takes in the terminal tests.
  "$root/scripts/setup-build.sh" libgtest-dev python3
  "$root/scripts/build.sh" -DBUILD_TESTING=ON -DVUKRO_WERROR=ON
  exec ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$JOBS" -L unit
fi

"$root/scripts/setup-test.sh"

# Background steps: each in a process group of its own, so that the whole
# of it can be stopped, its output kept in a log that is shown once it has
# ended. A group, not a session: where the kernel groups processes by
# session for scheduling, a session of its own would compete with the tests
# as an equal, whatever its niceness.
logs=$(mktemp -d)
declare -A steps=()
stop_steps() {
  for pid in "${steps[@]}"; do kill -- "-$pid" 2>/dev/null || true; done
  rm -rf "$logs"
}
trap stop_steps EXIT
# start_step NAME NICENESS COMMAND...
start_step() {
  local name=$1 niceness=$2
  shift 2
  set -m # job control, only while starting it: a process group of its own
  nice -n "$niceness" "$@" >"$logs/$name" 2>&1 </dev/null &
  steps[$name]=$!
  set +m
}
# finish_step NAME: waits for the step, shows its output, and stops here if
# it failed.
finish_step() {
  local name=$1 status=0
  wait "${steps[$name]}" || status=$?
  unset "steps[$name]"
  cat "$logs/$name"
  if ((status != 0)); then
    echo "$name failed (exit status $status)" >&2
    exit "$status"
  fi
}

echo "== build and tests ($BUILD_DIR)"
"$root/scripts/build.sh" -DBUILD_TESTING=ON -DVUKRO_WERROR=ON

# The sanitizer build: a Debug build, which keeps the assertions that
# Release leaves out, of everything the unit label runs, with the fuzz
# targets in the same build (scripts/fuzz.sh). The terminal and package
# tests are left out: they test the programs as users meet them, which the
# first build does. The Windows build comes last and yields to everything
# else. Both start now, beside the first build's tests.
asan_args=(-DBUILD_TESTING=ON -DVUKRO_WERROR=ON)
start_step "sanitizer build" 10 \
  env FUZZ_BUILD_DIR="$asan_build" "$root/scripts/fuzz.sh" --build-only "${asan_args[@]}"
start_step "Windows build" 19 "$root/scripts/test-windows.sh" --build-only

ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$JOBS"

echo "== sanitizer build and tests ($asan_build)"
finish_step "sanitizer build"
# A finding aborts the program, which no test takes for an expected exit.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:abort_on_error=1 \
  ctest --test-dir "$asan_build" --output-on-failure -j"$JOBS" -L unit

start_step "fuzzing" 0 env FUZZ_BUILD_DIR="$asan_build" "$root/scripts/fuzz.sh" "${asan_args[@]}"

echo "== Windows build under wine"
finish_step "Windows build"
# Failed or not, the fuzzing's outcome is shown too.
windows=0
"$root/scripts/test-windows.sh" || windows=$?

echo "== fuzz targets ($asan_build)"
finish_step "fuzzing"
exit "$windows"

#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan and UBSan, a Debug build whose
# program code is compiled with -O1, $JOBS jobs, default one per CPU) into
# build-fuzz/ (or $FUZZ_BUILD_DIR), installing clang when it is missing. For
# each target it first replays every file of the seed corpus once, which is
# the same on every run, then fuzzes for a fixed time (FUZZ_SECONDS, 30 by
# default) from a fresh copy of that corpus with a printed seed: $FUZZ_SEED,
# or a random one.
#
# --build-only builds and stops. Further arguments go to the configure step:
# with -DBUILD_TESTING=ON the same build holds the unit tests too, with the
# same sanitizers, which is how scripts/test.sh runs them.
#
# An input that fails is kept in build-fuzz/findings/<target>/, and the
# script ends with the command that runs it again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${FUZZ_SECONDS:-30}
seed=${FUZZ_SEED:-$(((RANDOM << 15 | RANDOM) + 1))}
# clang 16: libstdc++'s std::source_location needs a builtin that clang 14
# does not have.
cc=${FUZZ_CC:-clang-16}
cxx=${FUZZ_CXX:-clang++-16}
targets=(line_reader pipeline key_decoder)
build_only=0
if [[ ${1:-} == --build-only ]]; then
  build_only=1
  shift
fi

"$root/scripts/setup-build.sh" clang-16 libclang-rt-16-dev
CC=$cc CXX=$cxx cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug \
  -DVUKRO_FUZZ=ON -DBUILD_TESTING=OFF "$@" >/dev/null
# Everything this build holds: the targets, the programs, and the unit tests
# when they are on.
cmake --build "$build" -j"${JOBS:-$(nproc)}"
if ((build_only)); then exit 0; fi

# Shows the end of a failed run's log and how to run again what it kept.
report() {
  local target=$1 run=$2 log=$3 findings=$build/findings/$1
  tail -n 60 "$log"
  find "$findings" -type f -newer "$run/start" | while read -r finding; do
    echo "== kept: $finding; run it again with:"
    echo "   $build/fuzz/fuzz_$target $finding"
  done
  echo "fuzz_$target found a fault (seed $seed)"
}

echo "== fuzzing seed $seed (FUZZ_SEED=$seed runs with it again)"
for target in "${targets[@]}"; do
  fuzzer=$build/fuzz/fuzz_$target
  run=$build/runs/$target
  findings=$build/findings/$target
  rm -rf "$run"
  mkdir -p "$run/corpus" "$findings"
  : >"$run/start"

  # The seed corpus, each file once, in the order of their names.
  mapfile -t seeds < <(find "$root/fuzz/corpus/$target" -type f | LC_ALL=C sort)
  echo "== replaying the ${#seeds[@]} seed inputs of $target"
  if ! "$fuzzer" -artifact_prefix="$findings/" "${seeds[@]}" >"$run/replay.log" 2>&1; then
    report "$target" "$run" "$run/replay.log"
    failing=$(sed -n 's/^Running: //p' "$run/replay.log" | tail -n 1)
    echo "the seed input that fails: $failing; run it again with:"
    echo "   $fuzzer $failing"
    exit 1
  fi

  cp "${seeds[@]}" "$run/corpus/"
  echo "== fuzzing $target for $seconds s, seed $seed"
  if ! "$fuzzer" -seed="$seed" -max_total_time="$seconds" -max_len=8192 -print_final_stats=1 \
    -artifact_prefix="$findings/" "$run/corpus" >"$run/log" 2>&1; then
    report "$target" "$run" "$run/log"
    exit 1
  fi
  grep -E '^(Done|stat::(number_of_executed_units|new_units_added))' "$run/log"
done
echo "fuzzing: ${#targets[@]} passed, 0 failed (seed $seed)"

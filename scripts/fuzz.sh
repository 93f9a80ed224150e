#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in their own build directory and
# runs each for a fixed time (FUZZ_SECONDS, 30 by default) from a copy of its
# seed corpus. A finding stops the script with the input that caused it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${FUZZ_SECONDS:-30}
# clang 16: libstdc++'s std::source_location needs a builtin that clang 14
# does not have.
cc=${FUZZ_CC:-clang-16}
cxx=${FUZZ_CXX:-clang++-16}
targets=(line_reader pipeline)

CC=$cc CXX=$cxx cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVUKRO_FUZZ=ON -DVUKRO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for target in "${targets[@]}"; do
  mkdir -p "$work/$target/corpus" "$work/$target/findings"
  cp "$root/fuzz/corpus/$target/"* "$work/$target/corpus/"
  echo "== fuzzing $target for $seconds s"
  if ! "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len=8192 -print_final_stats=1 \
      -artifact_prefix="$work/$target/findings/" "$work/$target/corpus" \
      >"$work/$target/log" 2>&1; then
    tail -n 60 "$work/$target/log"
    for finding in "$work/$target/findings/"*; do
      [[ -e $finding ]] || continue
      echo "== input of the finding ($finding), base64:"
      base64 -w0 "$finding"
      echo
    done
    echo "fuzz_$target found a fault"
    exit 1
  fi
  grep -E '^(Done|stat::(number_of_executed_units|new_units_added))' "$work/$target/log"
done
echo "fuzzing: ${#targets[@]} passed, 0 failed"

#!/bin/sh
# Builds vukro (Release, $JOBS jobs, default one per CPU) and times it
# against the coreutils peer on generated lists of 1,000 to 1,000,000 lines.
# Extra arguments go to bench.py, e.g.
#   ./bench/run.sh --runs 3 --sizes 1000 65536
#   ./bench/run.sh --readme               # also rewrite the table in docs/performance.md
# BUILD_DIR picks the build directory (default build-bench); the lists and
# the runs live in $BUILD_DIR/bench-run, which should be on a real disk.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
"$root/scripts/setup-build.sh" python3 coreutils time
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"${JOBS:-$(nproc)}" --target vukro >/dev/null
exec python3 "$root/bench/bench.py" --vukro "$build/vukro" --work "$build/bench-run" "$@"

#!/bin/sh
# Builds vukro (Release) and times it against the coreutils peer on generated
# lists of 1,000 to 1,000,000 lines. Extra arguments go to bench.py, e.g.
#   ./bench/run.sh --runs 3 --sizes 1000 65536
#   ./bench/run.sh --readme README.md     # also rewrite the README's table
# BUILD_DIR picks the build directory (default build-bench); the lists and
# the runs live in $BUILD_DIR/bench-run, which should be on a real disk.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
missing=""
for tool in cmake c++ python3 awk sort /usr/bin/time; do
  command -v "$tool" >/dev/null 2>&1 || missing="$missing $tool"
done
if [ -n "$missing" ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get install -y cmake g++ python3 gawk coreutils time
fi
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j2 --target vukro >/dev/null
exec python3 "$root/bench/bench.py" --vukro "$build/vukro" --work "$build/bench-run" "$@"

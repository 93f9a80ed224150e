#!/usr/bin/env bash
# Builds only vukro and vukro2 (Release, with $JOBS jobs, default one per
# CPU), with the tests off, into build-demo/ (or $DEMO_BUILD_DIR), runs vukro on a copy of the sample area list in a folder
# of that build directory, and shows the list before and after.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${DEMO_BUILD_DIR:-$root/build-demo}
"$root/scripts/setup-build.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"${JOBS:-$(nproc)}" --target vukro vukro2

# A fresh copy each time, so that the demo can be run again.
work=$build/demo
rm -rf "$work"
mkdir -p "$work"
cp "$root/examples/sample.na" "$work/sample.na"
cd "$work"
status=0
"$build/vukro" sample.na -l:dupes.log || status=$?
echo
echo "== exit code $status; the list before:"
tr -d '\r' <"$root/examples/sample.na"
echo "== after:"
tr -d '\r' <sample.na
echo "== dropped tags (dupes.log):"
tr -d '\r' <dupes.log
echo "== files in $work"
ls -A "$work"

#!/usr/bin/env bash
# Builds vukro and runs it on a copy of the sample area list, then shows the
# list before and after.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
work=$(mktemp -d)
cp "$root/examples/sample.na" "$work/sample.na"
cd "$work"
status=0
"$root/build/vukro" sample.na -l:dupes.log || status=$?
echo
echo "== exit code $status; the list before:"
tr -d '\r' <"$root/examples/sample.na"
echo "== after:"
tr -d '\r' <sample.na
echo "== dropped tags (dupes.log):"
tr -d '\r' <dupes.log
echo "== files in $work"
ls -A "$work"

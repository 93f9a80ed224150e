#!/usr/bin/env bash
# Cross-builds the Windows programs and their unit tests, then runs under
# wine, in a fresh wine prefix of its own: the unit tests, the headless
# end-to-end runs of both .exe and their screens in a tmux pane; then checks
# the zip. Installs mingw-w64, wine64, tmux and unzip when missing. With a
# Linux build in $BUILD_DIR (default build/), generated lists must come out
# as the Linux programs write them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_WINDOWS_DIR:-$root/build-windows}
linux=${BUILD_DIR:-$root/build}

"$root/scripts/setup-build.sh" wine64 tmux unzip
BUILD_WINDOWS_DIR=$build "$root/scripts/build-windows.sh" -DBUILD_TESTING=ON -DVUKRO_WERROR=ON

prefix=$(mktemp -d)
export WINEPREFIX=$prefix WINEDEBUG=-all WINEARCH=win64
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$prefix"
}
trap cleanup EXIT
# No desktop integration or Mono/Gecko prompts for a throw-away prefix.
WINEDLLOVERRIDES="mscoree,mshtml=" wineboot --init >/dev/null 2>&1
wineserver -w

status=0
echo "== unit tests under wine"
(cd "$prefix" && wine "$build/tests/windows/vukro_win_tests.exe") || status=1
echo "== end-to-end runs under wine"
linux_arg=()
[[ -x $linux/vukro && -x $linux/vukro2 ]] && linux_arg=("$linux")
"$root/tests/windows/end_to_end.sh" "$build" "$root" "${linux_arg[@]}" || status=1
echo "== screens under wine in tmux"
"$root/tests/windows/screen.sh" "$build" "$root" || status=1
echo "== the zip"
(cd "$build" && rm -f vukro-*-win64.zip && cpack -G ZIP >/dev/null)
contents=$(unzip -Z1 "$build"/vukro-*-win64.zip | sed 's|^[^/]*/||' | sort | tr '\n' ' ')
expected="README.md vukro.exe vukro2.exe "
[[ -f $root/LICENSE ]] && expected="LICENSE.txt $expected"
if [[ $contents == "$expected" ]]; then
  echo "windows zip: 1 passed, 0 failed"
else
  echo "windows zip: 0 passed, 1 failed (holds: $contents)"
  status=1
fi
exit "$status"

#!/usr/bin/env bash
# Cross-builds the Windows programs and their unit tests, then runs under
# wine, in a fresh wine prefix of its own: the unit tests, the headless
# end-to-end runs of both .exe and their screens in a tmux pane; then checks
# the zip. Installs mingw-w64, wine64, tmux and unzip when missing. With a
# Linux build in $BUILD_DIR (default build/), generated lists must come out
# as the Linux programs write them. --build-only builds and stops, so that
# the build can go on beside other work and the runs come later.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_WINDOWS_DIR:-$root/build-windows}
linux=${BUILD_DIR:-$root/build}

"$root/scripts/setup-build.sh" wine64 tmux unzip
BUILD_WINDOWS_DIR=$build "$root/scripts/build-windows.sh" -DBUILD_TESTING=ON -DVUKRO_WERROR=ON
if [[ ${1:-} == --build-only ]]; then exit 0; fi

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
zip=$(echo "$build"/vukro-*-win64.zip)
zip_passed=0
zip_failed=0
zip_check() {
  if "$@"; then
    zip_passed=$((zip_passed + 1))
  else
    zip_failed=$((zip_failed + 1))
  fi
}
contents=$(unzip -Z1 "$zip" | sed 's|^[^/]*/||' | LC_ALL=C sort | tr '\n' ' ')
expected="MANUAL.txt README.txt vukro.exe vukro2.exe "
[[ -f $root/LICENSE ]] && expected="LICENSE.txt $expected"
holds_expected() {
  [[ $contents == "$expected" ]] || echo "the zip holds: $contents; expected: $expected"
  [[ $contents == "$expected" ]]
}
zip_check holds_expected
# The texts for Windows users: CR LF at every line end, and no bare LF.
crlf_text() {
  local bare ending
  bare=$(unzip -p "$zip" "*/$1" | grep -vc $'\r$' || true)
  ending=$(unzip -p "$zip" "*/$1" | tail -c 2 | od -An -tx1 | tr -d ' \n')
  if [[ $bare != 0 || $ending != 0d0a ]]; then
    echo "$1 in the zip does not end every line with CR LF"
    return 1
  fi
}
zip_check crlf_text README.txt
zip_check crlf_text MANUAL.txt
# The manual as text: rendered, with no overstriking left.
manual_rendered() {
  local manual
  manual=$(unzip -p "$zip" "*/MANUAL.txt" | tr -d '\r')
  [[ $manual == *"EXIT STATUS"* && $manual == *"vukro.\$\$\$"* && $manual != *$'\b'* ]] ||
    { echo "MANUAL.txt in the zip is not the rendered manual page"; return 1; }
}
zip_check manual_rendered
echo "windows zip: $zip_passed passed, $zip_failed failed"
((zip_failed == 0)) || status=1
exit "$status"

#!/usr/bin/env bash
# Builds the Debian package from a built tree, as the README says, and runs
# lintian on it, pedantic and with its information tags. Fails on any error
# or warning, and on the information tags that say the programs lack
# Debian's hardening or carry sections they do not need. Skips (77) where
# lintian is not installed.
#
# Usage: check_lintian.sh BUILD_DIR
set -euo pipefail

build=$(cd "$1" && pwd)

for tool in cpack dpkg-deb lintian; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed" >&2
    exit 77
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! (cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out") \
  >"$work/cpack.log" 2>&1; then
  sed 's/^/    /' "$work/cpack.log" >&2
  echo "FAIL: cpack could not build the package" >&2
  exit 1
fi
deb=$(echo "$work"/out/*.deb)
[[ -f $deb ]] || {
  echo "FAIL: cpack made no single .deb" >&2
  exit 1
}

# Its own exit status says only whether lintian could run; the tags decide.
status=0
lintian --pedantic --display-info --fail-on none "$deb" >"$work/lintian.txt" 2>"$work/lintian.err" ||
  status=$?
echo "lintian $(lintian --version | sed 's/^Lintian v//') on $(basename "$deb"):"
if [[ -s $work/lintian.txt ]]; then
  sed 's/^/    /' "$work/lintian.txt"
else
  echo "    (no tags)"
fi
if ((status != 0)); then
  sed 's/^/    /' "$work/lintian.err" >&2
  echo "FAIL: lintian could not check the package (exit status $status)" >&2
  exit 1
fi

failures=$(grep -E '^[EW]: |^I: [^ ]+ (hardening-no-[a-z-]+|binary-has-unneeded-section) ' \
  "$work/lintian.txt" || true)
if [[ -n $failures ]]; then
  echo "FAIL: lintian finds faults in the package:" >&2
  sed 's/^/    /' <<<"$failures" >&2
  exit 1
fi
echo "lintian: no error, no warning, hardened"

#!/usr/bin/env bash
# The one place that installs packages: on a fresh Debian machine it installs
# what building the two programs needs (a compiler, CMake and make) and any
# further packages named as arguments, with apt-get, through sudo unless it
# runs as root. The other scripts name what they need here (setup-test.sh
# what the tests need). Packages already installed are left alone, and apt
# is not asked at all when none is missing.
set -euo pipefail

packages=(cmake g++ make "$@")
missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ $status == "install ok installed" ]] || missing+=("$package")
done
((${#missing[@]})) || exit 0
sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
echo "installing: ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -qq "${missing[@]}" >/dev/null

#!/usr/bin/env bash
# Installs what building the two programs needs on a fresh Debian machine: a
# compiler, CMake and make, and any further packages named as arguments
# (setup-test.sh names what the tests need). Packages already there are left
# alone.
set -euo pipefail

packages=(cmake g++ make "$@")
missing=()
for package in "${packages[@]}"; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  echo "installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi

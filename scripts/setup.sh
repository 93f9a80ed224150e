#!/usr/bin/env bash
# Installs what building and testing need on a fresh Debian machine; does
# nothing for packages that are already there.
set -euo pipefail

packages=(cmake g++ make libgtest-dev tmux util-linux mandoc dpkg-dev python3 clang-16 libclang-rt-16-dev)
missing=()
for package in "${packages[@]}"; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi

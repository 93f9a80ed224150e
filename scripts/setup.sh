#!/usr/bin/env bash
# Installs what is missing on a fresh Debian machine, for one of two uses:
#   setup.sh build   a compiler, CMake and make: enough for the two programs
#   setup.sh test    that, and what the tests need: GoogleTest, Python, tmux,
#                    setpriv, the page checkers, the packaging tools and
#                    clang 16 with its libFuzzer and sanitizer runtimes
# Packages that are already there are left alone.
set -euo pipefail

build_packages=(cmake g++ make)
test_packages=(libgtest-dev python3 tmux util-linux mandoc man-db groff-base dpkg-dev
  clang-16 libclang-rt-16-dev)

case ${1:-} in
  build) packages=("${build_packages[@]}") ;;
  test) packages=("${build_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "usage: $0 build|test" >&2
    exit 2
    ;;
esac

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

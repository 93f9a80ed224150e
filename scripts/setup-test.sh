#!/usr/bin/env bash
# Installs what the build and the tests need on a fresh Debian machine:
# GoogleTest; Python, tmux and setpriv (util-linux) for the terminal and
# fault tests; strace, to see which system calls a run makes; attr, whose
# setfattr the papers name for a list's mark; mandoc, man and groff,
# dpkg-dev and lintian for the package check; clang 16 with its libFuzzer
# and sanitizer runtimes for the sanitizer build and the fuzz targets;
# mingw-w64, wine64 and unzip for the Windows build and its tests. All at
# once, before scripts/test.sh starts builds side by side, each of whose
# scripts would otherwise install its own while another does.
set -euo pipefail
exec "$(dirname "$0")/setup-build.sh" libgtest-dev python3 tmux util-linux strace attr mandoc \
  man-db groff-base dpkg-dev lintian clang-16 libclang-rt-16-dev g++-mingw-w64-x86-64-posix \
  wine64 unzip

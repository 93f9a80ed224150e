#!/usr/bin/env bash
# Installs what the build and the tests need on a fresh Debian machine:
# GoogleTest; Python, tmux and setpriv (util-linux) for the terminal and
# fault tests; strace, to see which system calls a run makes; attr, whose
# setfattr the papers name for a list's mark; mandoc, man and groff,
# dpkg-dev and lintian for the package check; clang 16 with its libFuzzer
# and sanitizer runtimes for the fuzz targets.
set -euo pipefail
exec "$(dirname "$0")/setup-build.sh" libgtest-dev python3 tmux util-linux strace attr mandoc \
  man-db groff-base dpkg-dev lintian clang-16 libclang-rt-16-dev

#!/usr/bin/env bash
# Runs vukro on a copy of the sample area list in an 80x25 tmux terminal
# (C.UTF-8), captures the screen it leaves behind, and puts that text into
# docs/screen.md between the screen markers. Run it again whenever the
# screen changes, and commit the page.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
page=$root/docs/screen.md
begin='<!-- screen:begin -->'
end='<!-- screen:end -->'

command -v tmux >/dev/null || "$root/scripts/setup-test.sh"
BUILD_DIR=$build "$root/scripts/build.sh" >/dev/null

grep -qxF "$begin" "$page" && grep -qxF "$end" "$page" || {
  echo "$page has no '$begin' / '$end' lines" >&2
  exit 1
}

work=$(mktemp -d)
socket=vukro-screenshot-$$
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cp "$root/examples/sample.na" "$work/sample.na"

# A private tmux server, so neither the user's configuration nor a running
# session shows in the picture. The pane stays open a while after the run
# so that the screen can be read.
unset TMUX
export LANG=C.UTF-8 LC_ALL=C.UTF-8
tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 25 -s shot \
  "cd '$work' && '$build/vukro' sample.na -l:dupes.log; echo \$? >status; sleep 60"
for _ in $(seq 100); do
  [[ -s $work/status ]] && break
  sleep 0.2
done
[[ -s $work/status ]] || {
  echo "vukro did not finish within 20 seconds" >&2
  exit 1
}
status=$(<"$work/status")
[[ $status == 0 ]] || {
  echo "vukro ended with exit code $status" >&2
  exit 1
}
tmux -L "$socket" capture-pane -p -t shot >"$work/screen.txt"

# Trailing blanks and the empty rows below the cursor carry nothing.
sed -i 's/[[:space:]]*$//' "$work/screen.txt"
sed -i -e ':a' -e '/^\n*$/{$d;N;ba' -e '}' "$work/screen.txt"

awk -v begin="$begin" -v end="$end" -v screen="$work/screen.txt" '
  $0 == begin {
    print
    print "```text"
    while ((getline line < screen) > 0) print line
    print "```"
    skipping = 1
    next
  }
  $0 == end { skipping = 0 }
  !skipping { print }
' "$page" >"$work/page.md"
cat "$work/page.md" >"$page"
echo "$page: screen updated"

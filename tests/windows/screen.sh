#!/usr/bin/env bash
# The Windows programs on an 80 x 25 console: wine draws its console on the
# terminal of a tmux pane, which the test reads back. Usage:
# screen.sh WINDOWS_BUILD_DIR SOURCE_DIR; WINEPREFIX must name a prepared prefix.
set -uo pipefail
win=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
export LC_ALL=C.UTF-8
scratch=$(mktemp -d)
socket=
stop() { [[ -z $socket ]] || tmux -S "$socket" kill-server 2>/dev/null; }
trap 'stop; rm -rf "$scratch"' EXIT
passed=0
failed=0

check() {  # check NAME CONDITION...
  local name=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $name" >&2
    screen >&2
  fi
}
screen() { tmux -S "$socket" capture-pane -p -t vukro; }
row() { screen | sed -n "${1}p"; }
same_row() {
  local got
  got=$(row "$1")
  [[ "${got%"${got##*[! ]}"}" == "$2" ]] || { printf '  row %s: %q\n' "$1" "$got" >&2; return 1; }
}
shows() { screen | grep -qF -- "$1"; }
# is_cell COLUMN ROW GLYPH: the glyph in that cell (columns count characters)
is_cell() {
  local got
  got=$(row "$2")
  [[ "${got:$(($1 - 1)):1}" == "$3" ]] || { printf '  cell %s,%s: %q\n' "$1" "$2" "${got:$(($1 - 1)):1}" >&2; return 1; }
}
# waits up to 30 s for TEXT to appear
wait_for() {
  local i
  for ((i = 0; i < 300; i++)); do
    shows "$1" && return 0
    sleep 0.1
  done
  return 1
}

# start EXE ARGS...: runs EXE in $dir in a fresh 80 x 25 pane; the shell
# shows EXIT=code when it ends.
start() {
  # A server of its own for every run: a new one could still meet the old
  # one going down on the same socket.
  stop
  socket=$(mktemp -u "$scratch/tmux.XXXX")
  local exe=$1
  shift
  tmux -S "$socket" new-session -d -s vukro -x 80 -y 25 -c "$dir" \
    "env WINEPREFIX='$WINEPREFIX' WINEDEBUG=-all LC_ALL=C.UTF-8 wine '$win/$exe' $*; echo EXIT=\$?; sleep 600"
}

big_list() {  # a list long enough to watch the sort
  awk 'BEGIN { srand(7); for (i = 0; i < 60000; i++) {
    t = ""; for (k = 0; k < 8; k++) t = t substr("ABCDEFGHIJKLMNOPQRSTUVWXYZ", 1 + int(rand() * 26), 1);
    printf "%s Beschreibung %d\r\n", t, i } }' >"$dir/big.na"
  cp "$dir/big.na" "$scratch/big.orig"
}

dir=$(mktemp -d "$scratch/run.XXXX")
start vukro.exe
check "usage screen: shown" wait_for EXIT=255
check "usage screen: the version under the logo" same_row 8 "                    Vukro v0.02"
check "usage screen: syntax line from column 17" \
  same_row 10 "                Syntax: Vukro.exe <Datei> [-l<dupelog>] [-chaos]"

start vukro2.exe missing.na
check "error screen: shown" wait_for EXIT=255
check "error screen: the message on row 1" same_row 1 'Error! Konnte "missing.na" nicht oeffnen..'
check "error screen: in red" bash -c "tmux -S '$socket' capture-pane -e -p -t vukro | head -1 | grep -q $'\e\\\\[31m'"

start vukro2.exe $'Liste-\xc3\xa4.na'
check "error screen: a name in code page 437" wait_for EXIT=255
check "error screen: the name's letter shown" same_row 1 $'Error! Konnte "Liste-\xc3\xa4.na" nicht oeffnen..'

# Wine's view of the console shows a restored attribute only once something
# is drawn in it, so the launcher reports the console as the program left it.
start_line() {  # start_line LINE [VARIABLE=VALUE]: the program name first, run through the launcher
  stop
  socket=$(mktemp -u "$scratch/tmux.XXXX")
  cp "$win/vukro.exe" "$win/vukro2.exe" "$dir/"
  tmux -S "$socket" new-session -d -s vukro -x 80 -y 25 -c "$dir" \
    "env WINEPREFIX='$WINEPREFIX' WINEDEBUG=-all VUKRO_SHOW_CONSOLE=1 ${2:-} VUKRO_COMMAND_LINE='$1' wine '$win/tests/windows/vukro_launch.exe'; echo EXIT=\$?; sleep 600"
}
for line in "vukro.exe missing.na" "vukro2.exe missing.na" "vukro.exe"; do
  start_line "$line"
  check "$line: ends" wait_for EXIT=255
  check "$line: console restored" shows "console: attribute 07, cursor visible, mode cooked"
done
rm -f "$dir"/*.exe

dir=$(mktemp -d "$scratch/run.XXXX")
cp "$src/examples/sample.na" "$dir/"
start vukro2.exe sample.na
check "complete run: ends" wait_for EXIT=0
check "complete run: the last pass in the status field" \
  same_row 11 "            ■      [    Dupes raus und neu schreiben     ]       ■"
check "complete run: the alphabet bar of the last pass" \
  same_row 12 "            ■           [ABCDEF-H----MNOP--S-U----Z]             ■"
check "complete run: the shell goes on at row 14" same_row 14 "EXIT=0"

# The dropped tags below the frame, one a row, the shell below them.
dir=$(mktemp -d "$scratch/run.XXXX")
cp "$src/examples/sample.na" "$dir/"
start vukro.exe sample.na -l:
check "log on the console: ends" wait_for EXIT=0
check "log on the console: the bar whole" \
  same_row 12 "            ■           [ABCDEF-H----MNOP--S-U----Z]             ■"
check "log on the console: row 14 blank" same_row 14 ""
check "log on the console: first tag on row 15" same_row 15 "FIDONEWS"
check "log on the console: second tag" same_row 16 "PASCAL"
check "log on the console: third tag" same_row 17 "Z.RETRO"
check "log on the console: the shell below the tags" same_row 18 "EXIT=0"

# Standard output redirected alone: the screen is still drawn on the
# console, and the log goes where standard output was sent.
dir=$(mktemp -d "$scratch/run.XXXX")
cp "$src/examples/sample.na" "$dir/"
start vukro2.exe sample.na -l: ">out.txt"
check "standard output redirected: ends" wait_for EXIT=0
check "standard output redirected: the screen drawn" \
  same_row 11 "            ■      [    Dupes raus und neu schreiben     ]       ■"
check "standard output redirected: the shell goes on at row 14" same_row 14 "EXIT=0"
check "standard output redirected: the log as lines" \
  cmp -s "$dir/out.txt" <(printf 'FIDONEWS\r\nPASCAL\r\nZ.RETRO\r\n')

dir=$(mktemp -d "$scratch/run.XXXX")
big_list
start vukro.exe big.na
check "Escape: the sort runs" wait_for "Sortiere das Indexfile"
tmux -S "$socket" send-keys -t vukro Escape
check "Escape: stops the sort" wait_for EXIT=1
check "Escape: the note" shows "Abgebrochen, Liste unveraendert"
check "Escape: the list unchanged" cmp -s "$dir/big.na" "$scratch/big.orig"

for exe in vukro.exe vukro2.exe; do
  dir=$(mktemp -d "$scratch/run.XXXX")
  big_list
  start "$exe" big.na
  check "$exe Ctrl-C: the sort runs" wait_for "Sortiere das Indexfile"
  tmux -S "$socket" send-keys -t vukro C-c
  # The break's text and the shell go below the frame, which stays whole.
  if [[ $exe == vukro.exe ]]; then
    check "$exe Ctrl-C: exit 255" wait_for EXIT=255
    check "$exe Ctrl-C: ^C below the frame" same_row 14 "^C"
    check "$exe Ctrl-C: the shell below it" same_row 15 "EXIT=255"
  else
    check "$exe Ctrl-C: exit 4" wait_for EXIT=4
    check "$exe Ctrl-C: the RunError line below the frame" same_row 14 "RunError #306 at 00000000"
    check "$exe Ctrl-C: the shell below it" same_row 15 "EXIT=4"
  fi
  check "$exe Ctrl-C: the frame's bottom row whole" \
    same_row 13 "            ■■≡=──────────────────────────────────────────────=≡■■"
  check "$exe Ctrl-C: the bar's bracket whole" is_cell 52 12 "]"
  check "$exe Ctrl-C: the list unchanged" cmp -s "$dir/big.na" "$scratch/big.orig"
  check "$exe Ctrl-C: the temporary files stay" test -e "$dir/vukro.\$\$\$" -a -e "$dir/vukro.\$\$2"
done

# During a run the console's input has echo and line input off; the
# launcher reads the mode while the program runs, and after it.
for exe in vukro.exe vukro2.exe; do
  dir=$(mktemp -d "$scratch/run.XXXX")
  big_list
  start_line "$exe big.na" VUKRO_WATCH_INPUT=1
  check "$exe input mode: ends" wait_for EXIT=0
  check "$exe input mode: echo and line input off during the run" \
    shows "input during the run: echo off, line input off"
  check "$exe input mode: restored afterwards" shows "mode cooked"
  rm -f "$dir"/*.exe
done

echo "windows screen: $passed passed, $failed failed"
((failed == 0))

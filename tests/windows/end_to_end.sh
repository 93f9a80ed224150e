#!/usr/bin/env bash
# Headless runs of vukro.exe and vukro2.exe under wine, with the Linux
# build's expectations: the list, the log, the exit codes, the reports.
# Usage: end_to_end.sh WINDOWS_BUILD_DIR SOURCE_DIR [LINUX_BUILD_DIR]
# WINEPREFIX must name a prepared prefix. With a Linux build, generated
# lists must also come out byte for byte as the Linux programs write them.
set -uo pipefail
win=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
linux=${3:+$(cd "$3" && pwd)}
# Wine hands the programs their arguments in the locale's character set.
export LC_ALL=C.UTF-8
launch=$win/tests/windows/vukro_launch.exe
hold=$win/tests/windows/vukro_hold_file.exe
scratch=$(mktemp -d)
# A small disk mounted for a run is let go of, however the script ends.
trap 'umount "$scratch"/run.*/disk 2>/dev/null; rm -rf "$scratch"' EXIT
passed=0
failed=0

crlf() { printf '%s\r\n' "$@"; }

# The stamp a list's name gives the names of its new files: FNV-1a, 64 bits.
stamp() {
  local name=$1 hash=-3750763034362895579 i code
  for ((i = 0; i < ${#name}; i++)); do
    printf -v code '%d' "'${name:i:1}"
    hash=$(((hash ^ code) * 1099511628211))
  done
  printf '%016x' "$hash"
}
# wait_for FILE: until FILE exists (ten seconds at most).
wait_for() {
  local tries
  for ((tries = 0; tries < 500; tries++)); do
    [[ -e $1 ]] && return 0
    sleep 0.02
  done
  return 1
}

check() {  # check NAME CONDITION...
  local name=$1
  shift
  if "$@" 2>"$scratch/why"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $name" >&2
    cat "$scratch/why" >&2
  fi
}
same() { [[ "$1" == "$2" ]] || { printf '  got:  %q\n  want: %q\n' "$1" "$2" >&2; return 1; }; }
same_file() { cmp -s "$1" "$2" || { echo "  $1 differs from $2" >&2; return 1; }; }
names() { (cd "$dir" && ls -A | tr '\n' ' '); }
# private FILE...: nobody but the owner's side (wine gives the file's group
# what it gives its user) may read or write FILE.
private() {
  local file mode
  for file; do
    mode=$(stat -c %a "$file") || return 1
    (((8#$mode & 8#007) == 0)) || { echo "  $file has mode $mode" >&2; return 1; }
  done
}
# The Windows name of a directory, as the programs write it in full.
windows_path() { winepath -w "$1" 2>/dev/null; }

fresh() { dir=$(mktemp -d "$scratch/run.XXXX"); }

# run EXE ARGS...: runs in $dir, as from a shell without a terminal: no
# standard stream is a console, so the run is headless; sets rc, out, err.
run() {
  local exe=$1
  shift
  (cd "$dir" && wine "$win/$exe" "$@" </dev/null >"$scratch/out" 2>"$scratch/err")
  rc=$?
  out=$(<"$scratch/out")
  err=$(<"$scratch/err")
}
# run_line EXE LINE: runs EXE on the command tail LINE exactly as given.
run_line() {
  cp "$win/$1" "$dir/"
  (cd "$dir" && VUKRO_COMMAND_LINE="$1 $2" wine "$launch" </dev/null >"$scratch/out" 2>"$scratch/err")
  rc=$?
  out=$(<"$scratch/out")
  err=$(<"$scratch/err")
  rm -f "$dir/$1"
}

crlf \
  "ANSI_ART     Bilder aus Zeichen" \
  "BBS_ADS      Werbung fuer Mailboxen" \
  "BBS_CARNIVAL Mailbox-Software und Tueftelei" \
  "C_ECHO       Programmieren in C" \
  "DOS.HELP     Hilfe rund um DOS" \
  "ECHOLIST     Die Liste der Echos" \
  "FIDONEWS     Die FidoNet-Nachrichten, woechentlich" \
  "HAM_RADIO    Amateurfunk" \
  "MODEMS       Alles ueber Modems" \
  "NET_DEV      Netzwerk-Entwicklung und Programmierung" \
  "OS2.USER     OS/2 fuer Anwender" \
  "PASCAL       Pascal-Programmierung, Turbo und Borland" \
  "SYSOP        Nur fuer Systembetreiber" \
  "UNIX         Unix und Linux" \
  "Z.RETRO      Alte Rechner und alte Software" >"$scratch/sample.expected"
crlf FIDONEWS PASCAL Z.RETRO >"$scratch/dupes.expected"

for exe in vukro.exe vukro2.exe; do
  if [[ $exe == vukro.exe ]]; then syntax="Vukro.exe"; else syntax="Vukro2.exe"; fi

  fresh
  run "$exe"
  check "$exe without arguments exits 255" same "$rc" 255
  check "$exe without arguments prints the usage" grep -q "Syntax: $syntax <Datei>" "$scratch/err"
  check "$exe without arguments creates nothing" same "$(names)" ""

  fresh
  cp "$src/examples/sample.na" "$dir/"
  run "$exe" sample.na -l:dupes.log
  check "$exe cleans the sample: exit 0" same "$rc" 0
  check "$exe cleans the sample: no output" same "$out$err" ""
  check "$exe cleans the sample: the list" same_file "$dir/sample.na" "$scratch/sample.expected"
  check "$exe cleans the sample: the log" same_file "$dir/dupes.log" "$scratch/dupes.expected"
  check "$exe cleans the sample: no file left" same "$(names)" "dupes.log sample.na "

  # The colon left out: ignored as before, but named after the run.
  fresh
  crlf "b y" "A x" "a z" >"$dir/list.na"
  run "$exe" list.na -ldupes.log
  check "$exe misspelt log option: exit 0" same "$rc" 0
  check "$exe misspelt log option: the list" same "$(<"$dir/list.na")" "$(crlf "A z" "B y")"
  check "$exe misspelt log option: named" same "$err" "Unbekanntes Argument ignoriert: -ldupes.log"
  check "$exe misspelt log option: no log" same "$(names)" "list.na "

  fresh
  crlf "foo  Erste" "BAR Zweite" "FOO Dritte" >"$dir/list.na"
  run "$exe" list.na -CHAOS -l:
  check "$exe -chaos: exit 0" same "$rc" 0
  check "$exe -chaos keeps the lines" same "$(<"$dir/list.na")" "$(crlf "BAR Zweite" "FOO Dritte")"
  # Standard output redirected without a terminal: headless, the log as lines
  # (screen.sh runs the same in a terminal, where the screen is drawn).
  check "$exe -l: logs to standard output" same "$out" "$(crlf FOO)"
  check "$exe -l: headless, nothing else" same "$err" ""

  fresh
  run "$exe" missing.na -chaos
  check "$exe missing list: exit 255" same "$rc" 255
  check "$exe missing list: the message" same "$err" 'Error! Konnte "missing.na" nicht oeffnen..'
  check "$exe missing list: creates nothing" same "$(names)" ""

  fresh
  crlf "A x" >"$dir/list.na"
  run "$exe" list.na -l:no/such/dir.log
  check "$exe log in a missing folder: exit 255" same "$rc" 255
  check "$exe log in a missing folder: the message" same "$err" \
    "Error! Das angegebene DupeLogFile konnte nicht erstellt werden.."
  check "$exe log in a missing folder: temporary files gone" same "$(names)" "list.na "

  fresh
  crlf "A x" >"$dir/list.na"
  run "$exe" list.na -l:list.na
  check "$exe log that is the list: refused" same "$rc" 255
  check "$exe log that is the list: list kept" same "$(<"$dir/list.na")" "$(crlf "A x")"

  fresh
  crlf "b y" "A x" >"$dir/list.na"
  chmod a-w "$dir/list.na"
  run "$exe" list.na
  if [[ $exe == vukro.exe ]]; then
    check "$exe read-only list: exit 5" same "$rc" 5
    check "$exe read-only list: the report" \
      grep -Eq $'^Runtime error 005 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r$' "$scratch/out"
  else
    check "$exe read-only list: exit 4" same "$rc" 4
    check "$exe read-only list: the report" same "$err" \
      "$(printf 'I/O error: status = 5  API code = 5\r\nRunError #5 at ')${err##*RunError #5 at }"
  fi
  check "$exe read-only list: unchanged" same "$(<"$dir/list.na")" "$(crlf "b y" "A x")"
  check "$exe read-only list: temporary files stay" same "$(names)" 'list.na vukro.$$$ vukro.$$2 '

  # A name of 255 characters: the new file's name stays short.
  fresh
  name=$(printf 'L%.0s' {1..252}).na
  crlf "b y" "A x" "B z" >"$dir/$name"
  run "$exe" "$name" -l:d.log
  check "$exe list name of 255 characters: exit 0" same "$rc" 0
  check "$exe list name of 255 characters: the list" same "$(<"$dir/$name")" "$(crlf "A x" "B z")"
  check "$exe list name of 255 characters: the log" same "$(<"$dir/d.log")" "$(crlf B)"
  check "$exe list name of 255 characters: no file left" same "$(names)" "$name d.log "
  ln "$dir/$name" "$dir/alias.na"
  crlf "b y" "A x" >"$dir/$name"
  run "$exe" "$name"
  check "$exe list name of 255 characters, copied in place: exit 0" same "$rc" 0
  check "$exe list name of 255 characters, copied in place: both names" same \
    "$(<"$dir/alias.na")" "$(crlf "A x" "B y")"
  check "$exe list name of 255 characters, copied in place: no file left" same "$(names)" \
    "$name alias.na d.log "

  # A hard-linked list: copied over in place, or refused where others write.
  fresh
  mkdir -m 777 "$dir/shared"
  crlf "b y" "A x" >"$dir/list.na"
  ln "$dir/list.na" "$dir/other.na"
  run "$exe" list.na
  check "$exe hard-linked list: exit 0" same "$rc" 0
  check "$exe hard-linked list: both names" same "$(<"$dir/other.na")" "$(crlf "A x" "B y")"
  check "$exe hard-linked list: no file left" same "$(names)" "list.na other.na shared "
  ln "$dir/list.na" "$dir/shared/list.na"
  crlf "b y" "A x" >"$dir/list.na"
  run "$exe" shared/list.na
  check "$exe hard-linked list in a shared directory: exit 255" same "$rc" 255
  check "$exe hard-linked list in a shared directory: the note" same "$err" \
    'Error! Konnte "shared/list.na" nicht oeffnen.. Die Liste hat weitere harte Links.'
  check "$exe hard-linked list in a shared directory: untouched" same "$(<"$dir/list.na")" \
    "$(crlf "b y" "A x")"

  # What a run that died left: its new file goes, its kept copy stops the next run.
  fresh
  crlf "b y" "A x" >"$dir/list.na"
  crlf "half" >"$dir/.vukro-$(stamp list.na)-4242"
  crlf "other" >"$dir/.vukro-$(stamp other.na)-4242"
  run "$exe" list.na
  check "$exe dead run's new file: exit 0" same "$rc" 0
  check "$exe dead run's new file: removed" same "$(names)" ".vukro-$(stamp other.na)-4242 list.na "
  kept=vukro.$(stamp list.na).4242.neu
  crlf "A x" "B y" >"$dir/$kept"
  crlf "b y" "A x" >"$dir/list.na"
  run "$exe" list.na
  check "$exe dead run's kept copy: exit 255" same "$rc" 255
  check "$exe dead run's kept copy: the note names it in full" same "$err" \
    "Error! Konnte \"list.na\" nicht oeffnen.. Eine vollstaendige Kopie liegt noch in $(windows_path "$dir")\\$kept; die Liste ist vielleicht beschaedigt."
  check "$exe dead run's kept copy: nothing touched" same "$(names)" \
    ".vukro-$(stamp other.na)-4242 list.na $kept "
  check "$exe dead run's kept copy: the list untouched" same "$(<"$dir/list.na")" "$(crlf "b y" "A x")"

  # A working directory everybody may write: the temporary files get names
  # nobody knows and go with the run, and what another user planted under
  # their names stops nothing.
  fresh
  chmod 777 "$dir"
  crlf "b y" "A x" >"$dir/list.na"
  crlf "planted" >"$dir/vukro.\$\$\$"
  [[ $(id -u) == 0 ]] && chown 65534:65534 "$dir/vukro.\$\$\$"
  run "$exe" list.na -l:d.log
  check "$exe working directory others may change: exit 0" same "$rc" 0
  check "$exe working directory others may change: the list" same "$(<"$dir/list.na")" \
    "$(crlf "A x" "B y")"
  check "$exe working directory others may change: nothing left, nothing touched" same \
    "$(names)$(<"$dir/vukro.\$\$\$")" "d.log list.na vukro.\$\$\$ $(crlf planted)"

  # A disk that fills up while the list is copied over in place: the kept
  # copy, named in full, stops every later run on that list, from any
  # directory, by the mark the copy left.
  fresh
  mkdir "$dir/disk" "$dir/a" "$dir/b"
  if [[ $(id -u) == 0 ]] && mount -t tmpfs -o size=256k,mode=0755 tmpfs "$dir/disk" 2>/dev/null; then
    # Short tags and one wide one: aligned, the list grows fourfold.
    awk 'BEGIN { for (i = 0; i < 2000; i++) printf "T%d x\r\n", i
      printf "%s y\r\n", "WIDE_TAG_OF_SIXTY_CHARACTERS_________________________________" }' \
      >"$dir/disk/list.na"
    ln "$dir/disk/list.na" "$dir/disk/alias.na"
    cp "$dir/disk/list.na" "$scratch/before"
    dd if=/dev/zero of="$dir/disk/fill" bs=4k 2>/dev/null
    truncate -s -32K "$dir/disk/fill"
    (cd "$dir/a" && wine "$win/$exe" ../disk/list.na </dev/null >"$scratch/out" 2>"$scratch/err")
    rc=$?
    kept=$(cd "$dir/a" && ls vukro.*.neu 2>/dev/null)
    full="$(windows_path "$dir/a")\\$kept"
    check "$exe full disk during the copy in place: exit 9" same "$rc" 9
    check "$exe full disk during the copy in place: the kept copy named in full" \
      grep -qF "steht vollstaendig in \"$full\"" "$scratch/out" "$scratch/err"
    check "$exe full disk during the copy in place: the kept copy for the user alone" \
      private "$dir/a/$kept"
    rm -f "$dir/disk/fill"
    cp "$dir/disk/list.na" "$scratch/damaged"
    (cd "$dir/b" && wine "$win/$exe" ../disk/alias.na </dev/null >"$scratch/out" 2>"$scratch/err")
    rc=$?
    err=$(<"$scratch/err")
    check "$exe damaged list, from another directory: exit 255" same "$rc" 255
    check "$exe damaged list, from another directory: the note" same "$err" \
      "Error! Konnte \"../disk/alias.na\" nicht oeffnen.. Eine vollstaendige Kopie liegt noch in $full; die Liste ist vielleicht beschaedigt."
    check "$exe damaged list, from another directory: untouched" same_file "$dir/disk/list.na" \
      "$scratch/damaged"
    check "$exe damaged list, from another directory: nothing made there" same "$(ls -A "$dir/b")" ""
    # Once the kept copy is copied back and removed, the list is a list again.
    cp "$dir/a/$kept" "$dir/disk/list.na"
    rm "$dir/a/$kept"
    (cd "$dir/b" && wine "$win/$exe" ../disk/alias.na </dev/null >/dev/null 2>&1)
    check "$exe damaged list mended: runs again" same "$?" 0
    umount "$dir/disk"
  else
    echo "skipped: $exe full disk during the copy in place (mounting a small disk needs root)"
  fi

  # A temporary file another program holds: refused, as a lock another
  # process holds is on Linux (error 5); the report carries Windows' own code.
  fresh
  crlf "b y" "A x" >"$dir/list.na"
  rm -f "$scratch/ready" "$scratch/release"
  (cd "$dir" && wine "$hold" 'vukro.$$2' "$scratch/ready" "$scratch/release") &
  holder=$!
  wait_for "$scratch/ready"
  run "$exe" list.na
  touch "$scratch/release"
  wait "$holder"
  if [[ $exe == vukro.exe ]]; then
    check "$exe undeletable temporary file: exit 5" same "$rc" 5
    check "$exe undeletable temporary file: the report" \
      grep -Eq $'^Runtime error 005 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r$' "$scratch/out"
  else
    check "$exe undeletable temporary file: exit 4" same "$rc" 4
    check "$exe undeletable temporary file: a sharing violation" same "${err%%RunError*}" \
      $'I/O error: status = 5  API code = 32\r\n'
  fi
  check "$exe undeletable temporary file: the list is clean" same "$(<"$dir/list.na")" \
    "$(crlf "A x" "B y")"

  # Two runs on one list from two directories: the second touches nothing.
  fresh
  mkdir "$dir/a" "$dir/b"
  awk 'BEGIN { for (i = 0; i < 30000; i++) printf "TAG%d x\r\n", i % 1000 }' >"$dir/a/list.na"
  ln "$dir/a/list.na" "$dir/a/alias.na"
  mkfifo "$scratch/pipe"
  # The first run's log goes to a pipe nobody reads yet: once the list is
  # rewritten, it waits there with the list still open.
  (cd "$dir/a" && wine "$win/$exe" list.na -l: >"$scratch/pipe" 2>/dev/null
    echo $? >"$scratch/first") &
  first=$!
  exec 3<"$scratch/pipe"
  for ((tries = 0; tries < 500; tries++)); do
    (($(wc -c <"$dir/a/list.na") < 100000)) && break
    sleep 0.02
  done
  (cd "$dir/b" && wine "$win/$exe" ../a/alias.na >"$scratch/out" 2>"$scratch/err")
  rc=$?
  err=$(<"$scratch/err")
  # Still held by the first run, which made them.
  check "$exe temporary files: for the user alone" private "$dir/a/vukro.\$\$\$" \
    "$dir/a/vukro.\$\$2"
  cat <&3 >/dev/null
  exec 3<&-
  wait "$first"
  rm -f "$scratch/pipe"
  check "$exe second run on one list: exit 255" same "$rc" 255
  check "$exe second run on one list: the note" same "$err" \
    'Error! Konnte "../a/alias.na" nicht oeffnen.. Ein anderer Lauf bearbeitet diese Liste.'
  check "$exe second run on one list: nothing left in its directory" same "$(ls -A "$dir/b")" ""
  check "$exe second run on one list: the first ends well" same "$(<"$scratch/first")" 0
  check "$exe second run on one list: the first's list" same "$(wc -l <"$dir/a/list.na")" 1000

  fresh
  name=$'Liste-\xc3\xa4\xe2\x82\xac.na'
  crlf "b y" "A x" "B z" >"$dir/$name"
  run "$exe" "$name"
  check "$exe list with a Unicode name" same "$(<"$dir/$name")" "$(crlf "A x" "B z")"
done

# The two rules of splitting the command line.
fresh
crlf "foo  Erste" "FOO Dritte" >"$dir/a.lst"
run_line vukro2.exe "a.lst,-chaos"
check "vukro2.exe a.lst,-chaos takes -chaos as an option" same "$(<"$dir/a.lst")" "$(crlf "FOO Dritte")"
crlf "foo  Erste" "bar  Zweite" >"$dir/a.lst"
run_line vukro2.exe "a.lst,,-chaos"
check "vukro2.exe a.lst,,-chaos: exit 0" same "$rc" 0
check "vukro2.exe a.lst,,-chaos keeps the lines" same "$(<"$dir/a.lst")" "$(crlf "bar  Zweite" "foo  Erste")"
crlf "foo  Erste" "bar  Zweite" >"$dir/a.lst"
run_line vukro2.exe 'a.lst "-chaos"'
check "vukro2.exe drops the quotes of an option" same "$(<"$dir/a.lst")" "$(crlf "bar  Zweite" "foo  Erste")"
run_line vukro.exe 'a.lst "-chaos"'
check "vukro.exe keeps the quotes: the option is ignored" same "$(<"$dir/a.lst")" "$(crlf "BAR Zweite" "FOO Erste")"
run_line vukro.exe "a.lst,-chaos"
check "vukro.exe takes a.lst,-chaos as the list's name" same "$err" 'Error! Konnte "a.lst,-chaos" nicht oeffnen..'
crlf "b y" "A x" >"$dir/my list.na"
run_line vukro2.exe '"my list.na"'
check "vukro2.exe opens a quoted name with a space" same "$(<"$dir/my list.na")" "$(crlf "A x" "B y")"

# Generated lists: the Windows programs write what the Linux ones write.
if [[ -n $linux && -x $linux/vukro && -x $linux/vukro2 ]]; then
  for lines in 49 50 51 777; do
    fresh
    awk -v n="$lines" 'BEGIN { srand(n); for (i = 0; i < n; i++) {
      t = ""; for (k = 0; k < 1 + int(rand() * 9); k++) t = t substr("abcXYZ._-", 1 + int(rand() * 9), 1);
      printf "%s%s Text %d\r\n", t, (rand() < 0.3 ? "   " : ""), i } }' >"$dir/gen.na"
    for program in vukro vukro2; do
      for option in "" -chaos; do
        mkdir -p "$dir/w" "$dir/l"
        cp "$dir/gen.na" "$dir/w/gen.na"
        cp "$dir/gen.na" "$dir/l/gen.na"
        (cd "$dir/w" && wine "$win/$program.exe" gen.na -l:d.log $option </dev/null >/dev/null 2>&1)
        (cd "$dir/l" && "$linux/$program" gen.na -l:d.log $option </dev/null >/dev/null 2>&1)
        check "$program $option on $lines lines: the list as on Linux" same_file "$dir/w/gen.na" "$dir/l/gen.na"
        check "$program $option on $lines lines: the log as on Linux" same_file "$dir/w/d.log" "$dir/l/d.log"
        rm -rf "$dir/w" "$dir/l"
      done
    done
  done
fi

echo "windows end-to-end: $passed passed, $failed failed"
((failed == 0))

#!/bin/sh
# The same job with coreutils sort and awk: sort by the upper-cased tag (the
# text before the first space), the later line first among equal tags, keep
# the first line of each tag, drop empty tags, align the descriptions to the
# longest tag. Usage: peer.sh <list> <output> (both in the same directory).
set -e
export LC_ALL=C
in=$1
out=$2
kept=$out.kept
tab=$(printf '\t')
awk '{ sub(/\r$/, ""); if ($0 == "") next
       i = index($0, " "); key = toupper(i ? substr($0, 1, i - 1) : $0)
       print key "\t" NR "\t" $0 }' "$in" |
  sort -t "$tab" -k1,1 -k2,2nr |
  awk -F '\t' '{ if ($1 != prev && $1 != "") print; prev = $1
                 if (length($1) > w) w = length($1) }
               END { print w > "/dev/stderr" }' 2>"$out.width" >"$kept"
awk -F '\t' -v w="$(cat "$out.width")" '
  BEGIN { pad = sprintf("%255s", "") }
  { line = substr($0, length($1) + length($2) + 3)
    i = index(line, " "); d = i ? substr(line, i + 1) : ""; sub(/^ +/, "", d)
    printf "%s\r\n", substr($1 substr(pad, 1, w - length($1)) " " d, 1, 255) }' "$kept" >"$out"
rm -f "$kept" "$out.width"

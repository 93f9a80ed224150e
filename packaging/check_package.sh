#!/usr/bin/env bash
# Builds the Debian package from a built tree and checks what it installs:
# the control fields, the two programs, the manual page, the licence and
# the change log, unpacked into a scratch root; that the page renders
# without a warning; that -DVUKRO_MAINTAINER names the maintainer; that the
# installed programs run; and, as root, that dpkg installs and removes the
# package cleanly in a scratch root. Nothing outside a temporary directory
# changes.
#
# Usage: check_package.sh BUILD_DIR SOURCE_DIR
set -euo pipefail

build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)

for tool in cpack dpkg-deb; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed" >&2
    exit 77
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# Shows a command's saved output when it went wrong.
show() { sed 's/^/    /' "$1" >&2; }

# --- The package -----------------------------------------------------------
if ! (cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out") \
  >"$work/cpack.log" 2>&1; then
  show "$work/cpack.log"
  echo "FAIL: cpack could not build the package" >&2
  exit 1
fi
shopt -s nullglob
debs=("$work"/out/*.deb)
shopt -u nullglob
if ((${#debs[@]} != 1)); then
  show "$work/cpack.log"
  echo "FAIL: expected one .deb, found ${#debs[@]}" >&2
  exit 1
fi
deb=${debs[0]}
echo "built $(basename "$deb")"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
[[ $(basename "$deb") == "vukro_${version}_${arch}.deb" ]] ||
  fail "package file is $(basename "$deb"), expected vukro_${version}_${arch}.deb"
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == vukro ]] || fail "Package is '$(field Package)'"
[[ $(field Version) == "$version" ]] || fail "Version is '$(field Version)', project is $version"
[[ $(field Section) == utils ]] || fail "Section is '$(field Section)'"
# The project by name and, as Debian wants, an address; one under the
# domain reserved never to exist, since the project has no mailbox, rather
# than one that looks real and is not.
maintainer=$(field Maintainer)
[[ $maintainer =~ ^[^\<\>@]*Vukro[^\<\>@]*\ \<[A-Za-z0-9._-]+@[A-Za-z0-9.-]+\.invalid\>$ ]] ||
  fail "Maintainer '$maintainer' is not the project's name with an address under .invalid"
[[ -n $(field Description) ]] || fail "no Description"
depends=$(field Depends)
# The package names alone, without versions and alternatives' bars.
depended=$(echo "$depends" | sed 's/([^)]*)//g; s/[|,]/ /g' | xargs)
for library in libc6 libstdc++6; do
  [[ " $depended " == *" $library "* ]] || fail "Depends '$depends' lacks $library"
done

# Exactly these paths, so that an install rule added elsewhere for a test
# or a helper cannot slip into the package unnoticed.
expected=$'./usr/\n./usr/bin/\n./usr/bin/vukro\n./usr/bin/vukro2\n./usr/share/\n./usr/share/doc/\n./usr/share/doc/vukro/\n./usr/share/doc/vukro/changelog.gz\n./usr/share/doc/vukro/copyright\n./usr/share/man/\n./usr/share/man/man1/\n./usr/share/man/man1/vukro.1.gz\n./usr/share/man/man1/vukro2.1.gz'
listed=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | sort)
if [[ $listed != "$expected" ]]; then
  fail "the package holds other paths than expected:"
  diff <(echo "$expected") <(echo "$listed") | sed 's/^/    /' >&2 || true
fi

# --- Its files, unpacked into a scratch root -------------------------------
root=$work/root
dpkg-deb -x "$deb" "$root"
for program in vukro vukro2; do
  [[ -f $root/usr/bin/$program && -x $root/usr/bin/$program ]] || fail "usr/bin/$program missing"
done
page=$root/usr/share/man/man1/vukro.1.gz
page2=$root/usr/share/man/man1/vukro2.1.gz
[[ -f $page ]] || fail "usr/share/man/man1/vukro.1.gz missing"
[[ -L $page2 && $(readlink "$page2") == vukro.1.gz && -f $page2 ]] ||
  fail "usr/share/man/man1/vukro2.1.gz is not a link to vukro.1.gz"

# --- The licence, in Debian's machine-readable copyright format -----------
copyright=$root/usr/share/doc/vukro/copyright
if [[ -f $copyright ]]; then
  [[ $(head -n 1 "$copyright") == "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ]] ||
    fail "the copyright file does not start with the Format line"
  for wanted in "Upstream-Name: vukro" "Files: *" "Copyright: 2026 the Vukro developers" \
    "License: Expat"; do
    grep -qxF "$wanted" "$copyright" || fail "the copyright file lacks the line '$wanted'"
  done
  # The licence text below "License:", one space in and "." for an empty
  # line, is LICENSE below its title and copyright line.
  sed -n '/^License: /,$p' "$copyright" | tail -n +2 | sed 's/^ //; s/^\.$//' >"$work/licence.txt"
  tail -n +5 "$source/LICENSE" >"$work/licence-source.txt"
  if ! diff "$work/licence-source.txt" "$work/licence.txt" >"$work/licence.diff"; then
    fail "the licence in the copyright file differs from LICENSE:"
    show "$work/licence.diff"
  fi
  # A continuation line starts with a space; a field with a name and a colon.
  bad=$(grep -nvE '^( .*|[A-Za-z-]+: .*|)$' "$copyright" || true)
  [[ -z $bad ]] || fail "the copyright file has lines that are neither fields nor continuations: $bad"
else
  fail "usr/share/doc/vukro/copyright missing"
fi

# --- The change log ---------------------------------------------------------
# The repository's, compressed, its newest entry this version's.
changelog=$root/usr/share/doc/vukro/changelog.gz
if [[ -f $changelog ]]; then
  gzip -dc "$changelog" | cmp -s - "$source/packaging/changelog" ||
    fail "usr/share/doc/vukro/changelog.gz is not packaging/changelog"
  newest=$(sed -n '1s/^vukro (\([^)]*\)).*/\1/p' "$source/packaging/changelog")
  [[ $newest == "$version" ]] ||
    fail "the newest entry of packaging/changelog is for '$newest', the project is $version"
else
  fail "usr/share/doc/vukro/changelog.gz missing"
fi

# --- The manual page renders without a warning -----------------------------
if [[ -f $page ]]; then
  linted=0
  if command -v mandoc >/dev/null; then
    linted=1
    if ! mandoc -T lint -W warning "$page" >"$work/lint.txt" 2>&1; then
      fail "mandoc -T lint finds faults in the page:"
      show "$work/lint.txt"
    fi
    mandoc -T utf8 "$page" >"$work/page.txt" 2>/dev/null || true
  fi
  if command -v man >/dev/null && command -v groff >/dev/null; then
    linted=1
    MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l "$page2" \
      >"$work/page.txt" 2>"$work/man-warnings.txt" || fail "man -l could not render the page"
    if [[ -s $work/man-warnings.txt ]]; then
      fail "man --warnings reports:"
      show "$work/man-warnings.txt"
    fi
  fi
  ((linted)) || fail "neither mandoc nor man with groff is installed to check the page"
  if [[ -f $work/page.txt ]]; then
    # man marks bold by overstriking when it writes to a file.
    text=$(sed 's/.\x08//g' "$work/page.txt")
    for wanted in "vukro $version" "EXIT STATUS" "vukro2" "Schreibe Indexfile" \
      "Sortiere das Indexfile" "Dupes raus und neu schreiben" 'vukro.$$$' 'vukro.$$2'; do
      [[ $text == *"$wanted"* ]] || fail "the rendered page lacks '$wanted'"
    done
    # FILES and the cron line name the programs where the package puts them.
    for wanted in "/usr/bin/vukro2" "cd /srv/fido && /usr/bin/vukro areas.na"; do
      [[ $text == *"$wanted"* ]] || fail "the rendered page lacks '$wanted'"
    done
    [[ $text != *"/usr/local"* ]] || fail "the package's page names /usr/local"
  fi
fi

# An install into another prefix names that prefix's programs in its page.
prefix=$work/prefix
if cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
  installed_page=$(gzip -dc "$prefix/share/man/man1/vukro.1.gz")
  [[ $installed_page == *"&& $prefix/bin/vukro areas.na"* ]] ||
    fail "the page installed into $prefix does not name $prefix/bin/vukro"
else
  show "$work/install.log"
  fail "cmake --install into $prefix fails"
fi

# Whoever distributes the package names themselves.
own="Erika Mustermann <erika@fido.example.org>"
if cmake -S "$source" -B "$work/own-maintainer" -DBUILD_TESTING=OFF \
  -DVUKRO_MAINTAINER="$own" >"$work/own-maintainer.log" 2>&1; then
  grep -qxF "set(CPACK_DEBIAN_PACKAGE_MAINTAINER \"$own\")" \
    "$work/own-maintainer/CPackConfig.cmake" || fail "-DVUKRO_MAINTAINER does not set the Maintainer"
else
  show "$work/own-maintainer.log"
  fail "configuring with -DVUKRO_MAINTAINER fails"
fi

# --- The installed programs run --------------------------------------------
# No terminal on any of the three streams: the programs run headless.
declare -A syntax=(
  [vukro]="Syntax: Vukro.exe <Datei> [-l<dupelog>] [-chaos]"
  [vukro2]="Syntax: Vukro2.exe <Datei> [-l<dupelog>] [-chaos]"
)
for program in vukro vukro2; do
  [[ -x $root/usr/bin/$program ]] || continue
  status=0
  "$root/usr/bin/$program" </dev/null >"$work/out.txt" 2>"$work/err.txt" || status=$?
  ((status == 255)) || fail "$program without arguments exits with $status, not 255"
  [[ $(head -n 1 "$work/err.txt") == "${syntax[$program]}" ]] ||
    fail "$program without arguments does not print its syntax line on standard error"

  # The packaged (stripped) program cleans the sample list exactly as the
  # one in the build tree does.
  for copy in installed built; do
    mkdir -p "$work/$program-$copy"
    cp "$source/examples/sample.na" "$work/$program-$copy/sample.na"
  done
  status=0
  (cd "$work/$program-installed" &&
    "$root/usr/bin/$program" sample.na -l:dupes.log </dev/null >out.txt 2>err.txt) || status=$?
  ((status == 0)) || fail "installed $program exits with $status on the sample list"
  (cd "$work/$program-built" &&
    "$build/$program" sample.na -l:dupes.log </dev/null >out.txt 2>err.txt) || true
  for file in sample.na dupes.log; do
    cmp -s "$work/$program-installed/$file" "$work/$program-built/$file" ||
      fail "installed $program writes a different $file than the built one"
  done
  cmp -s "$work/$program-installed/sample.na" "$source/examples/sample.na" &&
    fail "installed $program left the sample list unchanged"
  for temporary in 'vukro.$$$' 'vukro.$$2'; do
    [[ ! -e $work/$program-installed/$temporary ]] || fail "installed $program left $temporary"
  done
done

# --- dpkg installs and removes it ------------------------------------------
# A scratch root whose package database holds only the packages named in
# Depends, copied from this machine's, so dpkg checks the dependencies
# against what is really installed here.
if [[ $(id -u) -eq 0 ]] && command -v dpkg-query >/dev/null; then
  target=$work/target
  admin=$target/var/lib/dpkg
  mkdir -p "$admin/info" "$admin/updates" "$admin/triggers"
  : >"$admin/status"
  for package in $depended; do
    if dpkg-query -s "$package" >>"$admin/status" 2>/dev/null; then
      echo >>"$admin/status"
      name=$package
      if [[ $(dpkg-query -W -f '${Multi-Arch}' "$package") == same ]]; then
        name=$package:$(dpkg-query -W -f '${Architecture}' "$package")
      fi
      : >"$admin/info/$name.list"
    fi
  done
  if ! dpkg --root="$target" -i "$deb" >"$work/dpkg-i.log" 2>&1; then
    fail "dpkg -i into a scratch root fails:"
    show "$work/dpkg-i.log"
  elif grep -qi 'warning' "$work/dpkg-i.log"; then
    fail "dpkg -i warns:"
    show "$work/dpkg-i.log"
  fi
  [[ $(dpkg-query --admindir="$admin" -W -f '${Status}' vukro 2>/dev/null) == "install ok installed" ]] ||
    fail "dpkg does not list vukro as installed in the scratch root"
  for file in usr/bin/vukro usr/bin/vukro2 usr/share/man/man1/vukro.1.gz; do
    [[ -e $target/$file ]] || fail "dpkg -i did not install $file"
  done
  if ! dpkg --root="$target" -r vukro >"$work/dpkg-r.log" 2>&1; then
    fail "dpkg -r in the scratch root fails:"
    show "$work/dpkg-r.log"
  fi
  left=$(cd "$target" && find . -path ./var -prune -o ! -type d -print)
  [[ -z $left ]] || fail "dpkg -r leaves files behind: $left"
else
  echo "note: not root, the dpkg install and removal in a scratch root is skipped"
fi

if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "package checks passed"

#!/usr/bin/env bash
# Installs the build into a temporary prefix and runs the installed copy from
# there: tovrik-cli adds, lists and extracts; the program starts (offscreen)
# with a RAR archive and keeps its settings in a temporary XDG_CONFIG_HOME;
# the desktop entry validates and is the default application for ZIP and RAR
# archives in a temporary XDG data folder.
# usage: installed_run.sh BUILD_DIR RAR_FIXTURE
set -u
build=$1
rar=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check() { local what=$1; shift; if ! "$@"; then fail "$what"; fi; }

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "cmake --install"; exit 1; }

for f in bin/tovrik bin/tovrik-cli lib/tovrik/libzipeng.so lib/tovrik/libunzeng.so lib/tovrik/libunrar.so \
         share/applications/tovrik.desktop share/mime/packages/tovrik.xml \
         share/icons/hicolor/48x48/apps/tovrik.png share/icons/hicolor/scalable/apps/tovrik.svg; do
  check "installed $f" test -e "$prefix/$f"
done
# Nothing of the build folder is needed any more: the installed copy must not
# find its libraries there by accident.
export LD_LIBRARY_PATH=
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache XDG_DATA_HOME=$work/data
export XDG_DATA_DIRS=$prefix/share XDG_CONFIG_DIRS=$work/etc-xdg
mkdir -p "$HOME"

cli=$prefix/bin/tovrik-cli
src=$work/src
mkdir -p "$src/sub"
printf 'first file\n' >"$src/a.txt"
head -c 200000 /dev/urandom >"$src/sub/b.bin"
(cd "$src" && "$cli" a "$work/t.zip" -r a.txt sub) >"$work/add.log" 2>&1 || fail "installed tovrik-cli a: $(cat "$work/add.log")"
listing=$("$cli" l "$work/t.zip" 2>&1)
check "tovrik-cli l lists a.txt" grep -q ' a.txt$' <<<"$listing"
check "tovrik-cli l lists sub/b.bin" grep -q ' sub/b.bin$' <<<"$listing"
"$cli" x "$work/t.zip" -d "$work/out" >"$work/x.log" 2>&1 || fail "installed tovrik-cli x: $(cat "$work/x.log")"
check "extracted a.txt matches" cmp -s "$src/a.txt" "$work/out/a.txt"
check "extracted sub/b.bin matches" cmp -s "$src/sub/b.bin" "$work/out/sub/b.bin"
# The RAR library from lib/tovrik.
rarlist=$("$cli" l "$rar" 2>&1)
check "installed tovrik-cli lists a RAR archive" grep -q ' test.txt$' <<<"$rarlist"

# The program, started with a RAR archive as a file manager would: it opens in
# RAR mode, which records it as the newest recent archive in the settings file.
QT_QPA_PLATFORM=offscreen timeout 5 "$prefix/bin/tovrik" "$rar" >"$work/gui.log" 2>&1
rc=$?
check "installed program runs until stopped (rc $rc: $(cat "$work/gui.log"))" test "$rc" -eq 124
ini=$XDG_CONFIG_HOME/tovrik/Tovra.ini
check "settings file in XDG_CONFIG_HOME" test -f "$ini"
check "RAR archive recorded as recent" grep -qx "0=$rar" "$ini"
check "no settings file beside the installed program" test ! -e "$prefix/bin/Tovra.ini"
check "no favourites beside the installed program" test ! -e "$prefix/bin/Favorites.lst"

# Desktop entry and file associations.
if command -v desktop-file-validate >/dev/null; then
  out=$(desktop-file-validate "$prefix/share/applications/tovrik.desktop" 2>&1)
  check "desktop-file-validate: $out" test -z "$out"
else
  fail "desktop-file-validate is not installed"
fi
if command -v xdg-mime >/dev/null; then
  for type in application/zip application/vnd.rar application/x-rar application/x-tovrik-sfx; do
    got=$(XDG_CURRENT_DESKTOP= xdg-mime query default "$type" 2>&1)
    check "xdg-mime default for $type is tovrik.desktop (got '$got')" test "$got" = tovrik.desktop
  done
else
  fail "xdg-mime is not installed"
fi
check "self-extractor type in the installed MIME database" grep -q 'application/x-tovrik-sfx' "$prefix/share/mime/types"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "installed copy OK"

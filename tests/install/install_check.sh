#!/usr/bin/env bash
# The installed tree works on its own: install the build into a scratch DESTDIR, run the
# programs from there on a copy of the sample, build a C and a C++ host with nothing but the
# installed headers (found through pkg-config), load the installed library, and check the
# file list of the Debian package.
#
#   install_check.sh BUILD_DIR SOURCE_DIR SCRATCH_DIR
set -euo pipefail
build=$1 source=$2 scratch=$3

fail() { echo "install_check: $*" >&2; exit 1; }
# fail_with LOG MESSAGE: what the program said, then the message.
fail_with() { cat "$1" >&2; fail "$2"; }

rm -rf "$scratch"
mkdir -p "$scratch"
dest=$scratch/dest
prefix=/usr
DESTDIR=$dest cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 ||
  fail_with "$scratch/install.log" "cmake --install failed"
root=$dest$prefix

# The programs and where the library lies.
for f in bin/lexdb bin/lexview bin/lexhost bin/dlexupw include/vltdlex/vltdlex.h include/vltdlex/velt_com.h \
         share/applications/lexview.desktop share/icons/hicolor/16x16/apps/lexview.png \
         share/icons/hicolor/scalable/apps/lexview.svg; do
  [ -e "$root/$f" ] || fail "$f is not installed"
done
for page in "$source"/man/*.1; do
  [ -e "$page" ] || continue
  installed="$root/share/man/man1/$(basename "$page").gz"
  [ -e "$installed" ] || fail "the manual page $(basename "$page") is not installed"
  gzip -dc "$installed" | cmp -s - "$page" || fail "the installed manual page $(basename "$page") differs from man/"
done
pcdir=$(dirname "$(find "$root" -name vltdlex.pc -print -quit)")
[ -n "$pcdir" ] && [ "$pcdir" != . ] || fail "vltdlex.pc is not installed"
export PKG_CONFIG_PATH=$pcdir PKG_CONFIG_LIBDIR=$pcdir
library=$(pkg-config --variable=library vltdlex)
[ -f "$library" ] || fail "pkg-config names the library $library, which is not there"
for program in lexdb lexhost dlexupw; do
  [ "$(readlink -f "$root/bin/$program")" = "$(readlink -f "$(dirname "$library")/$program")" ] ||
    fail "bin/$program does not lead to the program beside the library"
done

# lexdb from the installed tree on a copy of the sample.
"$root/bin/lexdb" --version >"$scratch/version.out" || fail "lexdb --version failed"
[ -s "$scratch/version.out" ] || fail "lexdb --version printed nothing"
cp -r "$source/sample" "$scratch/sample"
"$root/bin/lexdb" load "$scratch/sample" >"$scratch/load.out" 2>"$scratch/load.err" || fail_with "$scratch/load.err" "lexdb load failed"
[ -s "$scratch/load.out" ] || fail "lexdb load printed nothing"
# Through a file: awk leaves at the first match, which would cut lexdb's output short (SIGPIPE).
"$root/bin/lexdb" dump "$scratch/sample" HT >"$scratch/dump.out" 2>"$scratch/dump.err" || fail_with "$scratch/dump.err" "lexdb dump failed"
id=$(awk -F'\t' 'NR > 1 && $13 == "" { print $1; exit }' "$scratch/dump.out")
[ -n "$id" ] || fail "lexdb dump found no document in the sample"
"$root/bin/lexdb" view "$scratch/sample" "$id" --json >"$scratch/view.json" 2>"$scratch/view.err" || fail_with "$scratch/view.err" "lexdb view failed"
python3 -c 'import json, sys; json.load(open(sys.argv[1]))' "$scratch/view.json" || fail "lexdb view gave no JSON"

# Hosts against the installed header only: the compilers see no path but the installed tree.
cflags=$(pkg-config --cflags vltdlex)
libs=$(pkg-config --libs vltdlex)
for flag in $cflags; do
  case "$flag" in "-I$dest/"*) ;; *) fail "pkg-config gives a flag outside the installed tree: $flag" ;; esac
done
printf '#include <vltdlex/vltdlex.h>\n' >"$scratch/alone.c"
cc -std=c99 -Wall -Wextra -pedantic -Werror $cflags -c "$scratch/alone.c" -o "$scratch/alone.o" ||
  fail "the header does not compile alone as C99"
cc -std=c99 -Wall -Wextra -pedantic -Werror $cflags "$source/tests/install/list_classes.c" -o "$scratch/list_classes" $libs ||
  fail "the C host does not build"
c++ -std=c++17 -Wall -Wextra -Werror $cflags "$source/tests/install/list_classes.cpp" -o "$scratch/list_classes_cxx" $libs ||
  fail "the C++ host does not build"
export QT_QPA_PLATFORM=offscreen
"$scratch/list_classes" "$library" >"$scratch/classes.out" || fail "the C host could not use the installed library"
grep -q '^TDlexManager {D50B8C3C-0744-4FFD-BF59-D961366B9789}$' "$scratch/classes.out" &&
  grep -q '^TDlexAutoload {16D4F613-1053-4553-8C29-FA9D53EB139C}$' "$scratch/classes.out" ||
  fail "the C host listed: $(cat "$scratch/classes.out")"
"$scratch/list_classes_cxx" "$library" >"$scratch/classes_cxx.out" || fail "the C++ host could not use the installed library"
[ "$(cat "$scratch/classes_cxx.out")" = $'TDlexManager\nTDlexAutoload' ] || fail "the C++ host listed: $(cat "$scratch/classes_cxx.out")"

# The Debian package and its file list.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/deb" >"$scratch/cpack.log" 2>&1 ||
  fail_with "$scratch/cpack.log" "cpack -G DEB failed"
deb=$(find "$scratch/deb" -maxdepth 1 -name 'vltdlex_*.deb' -print -quit)
[ -n "$deb" ] || fail "cpack made no vltdlex_*.deb"
dpkg-deb -c "$deb" | awk '{print $6}' >"$scratch/deb.files"
for f in ./usr/bin/lexdb ./usr/bin/lexview ./usr/bin/lexhost ./usr/bin/dlexupw ./usr/include/vltdlex/vltdlex.h \
         ./usr/include/vltdlex/velt_com.h ./usr/share/applications/lexview.desktop ./usr/share/man/man1/lexdb.1.gz; do
  grep -qx "$f" "$scratch/deb.files" || fail "the package lacks $f"
done
grep -q '/libvltdlex\.so$' "$scratch/deb.files" || fail "the package lacks libvltdlex.so"
grep -q '/pkgconfig/vltdlex\.pc$' "$scratch/deb.files" || fail "the package lacks vltdlex.pc"
depends=$(dpkg-deb -f "$deb" Depends)
case "$depends" in *libc6*) ;; *) fail "the package's dependencies were not found from its programs: '$depends'" ;; esac
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "the package has no maintainer"
echo "install_check: installed tree, hosts and package are in order"

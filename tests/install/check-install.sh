#!/bin/sh
# check-install.sh BUILD_DIR FILTER_DIR CMS_LIBDIR
# Installs the build into a scratch DESTDIR under a scratch prefix and checks
# that every piece lands where it must, with the modes CUPS insists on.
set -eu
build=$1 filterdir=$2 cmslibdir=$3
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
prefix=/usr/local
DESTDIR="$stage" cmake --install "$build" --prefix "$prefix" >/dev/null

fail=0
check_mode() {  # check_mode PATH MODE
  if [ ! -e "$1" ]; then echo "missing: ${1#"$stage"}"; fail=1; return; fi
  mode=$(stat -c %a "$1")
  [ "$mode" = "$2" ] || { echo "mode $mode, want $2: ${1#"$stage"}"; fail=1; return; }
  echo "ok $mode ${1#"$stage"}"
}
# Filters that this build made must all be installed, executable by CUPS.
for f in rastertoMarvek rastertoMarvekColor marvek-pdftopdf pstoMarvek; do
  if find "$build" -maxdepth 3 -type f -name "$f" -perm -u+x | grep -q .; then
    check_mode "$stage$filterdir/$f" 755
  fi
done
if find "$build" -maxdepth 3 -type f -name marvek-decode | grep -q .; then
  check_mode "$stage$prefix/bin/marvek-decode" 755
fi
if find "$build" -maxdepth 3 -name 'libVireoLib.so*' | grep -q .; then
  [ -e "$stage$cmslibdir/libVireoLib.so" ] || { echo "missing: $cmslibdir/libVireoLib.so"; fail=1; }
fi
if [ -d "$build/ppd" ] && ls "$build"/ppd/*.ppd >/dev/null 2>&1; then
  built=$(ls "$build"/ppd/*.ppd | wc -l)
  installed=$(find "$stage$prefix/share/ppd" -name '*.ppd' 2>/dev/null | wc -l)
  [ "$built" -eq "$installed" ] || { echo "PPDs: $installed installed of $built built"; fail=1; }
fi
# Nothing of the build system itself.
junk=$(find "$stage" -name CMakeFiles -o -name '*.cmake' -o -name CMakeCache.txt -o -name Makefile)
[ -z "$junk" ] || { echo "build files installed: $junk"; fail=1; }
# And the way back.
DESTDIR="$stage" cmake --build "$build" --target uninstall >/dev/null
left=$(find "$stage" -type f)
[ -z "$left" ] || { echo "left after uninstall: $left"; fail=1; }
[ "$fail" -eq 0 ] && echo "install layout ok"
exit "$fail"

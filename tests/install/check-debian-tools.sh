#!/bin/sh
# check-debian-tools.sh DEB
# Debian's own judges of a package: lintian with no error or warning (the
# package's overrides carry their reasons), and hardening-check on every ELF
# file the package installs.
set -eu
deb=$1
fail=0
for tool in lintian hardening-check; do
  command -v "$tool" >/dev/null 2>&1 || { echo "FAIL: no $tool (scripts/install-deps.sh package)"; exit 1; }
done
# lintian refuses to run as root unless told; the package is only read.
if ! lintian --allow-root --fail-on error,warning --display-info "$deb"; then
  echo "FAIL: lintian"
  fail=1
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# Control-flow protection shows only when every object of a program carries
# it; Debian 12's C start files (Scrt1.o, crti.o) do not, so there no program
# passes that test, however it is built. Asked for wherever an empty program
# built with -fcf-protection passes it.
nocf=""
if [ "$(dpkg --print-architecture)" = amd64 ]; then
  printf 'int main(void) { return 0; }\n' >"$dir/empty.c"
  cc -fcf-protection "$dir/empty.c" -o "$dir/empty"
  if ! readelf -n "$dir/empty" | grep -q 'x86 feature: IBT, SHSTK'; then
    echo "note: this system's C start files lack control-flow protection marks; hardening-check runs without that test"
    nocf=--nocfprotection
  fi
  rm -f "$dir/empty.c" "$dir/empty"
fi
mkdir "$dir/pkg"
dpkg-deb -x "$deb" "$dir/pkg"
n=0
for f in $(find "$dir/pkg" -type f | sort); do
  head -c 4 "$f" | grep -q "$(printf '\177ELF')" || continue
  n=$((n + 1))
  # The colour library's one fortifiable libc call is memset on buffers
  # whose sizes are known only at run time: nothing for fortify to check.
  nofortify=""
  case $f in */libVireoLib.so) nofortify=--nofortify ;; esac
  # shellcheck disable=SC2086
  if ! out=$(hardening-check $nocf $nofortify "$f" 2>&1); then
    echo "FAIL: hardening-check ${f#"$dir/pkg"}:"
    echo "$out"
    fail=1
  fi
done
[ "$n" -gt 0 ] || { echo "FAIL: no ELF file in $deb"; fail=1; }
[ "$fail" -eq 0 ] && echo "lintian and hardening-check accept $(basename "$deb") ($n programs and libraries)"
exit "$fail"

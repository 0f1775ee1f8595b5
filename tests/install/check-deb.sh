#!/bin/sh
# check-deb.sh DEB
# Installs the Debian package into a scratch root (dpkg --root, maintainer
# scripts included), checks where every piece lands, installs it again, then
# purges it: nothing of it may stay behind, and cupsd.conf must be as before.
set -eu
deb=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/etc/cups"
: >"$root/var/lib/dpkg/status"
: >"$root/var/lib/dpkg/available"
cp /etc/cups/cupsd.conf "$root/etc/cups/cupsd.conf" 2>/dev/null ||
  printf '<Policy default>\n  JobPrivateValues default\n</Policy>\n' >"$root/etc/cups/cupsd.conf"
cp "$root/etc/cups/cupsd.conf" "$root/cupsd.conf.before"

dpkg_() {
  # Dependencies are those of the real system, not of the empty root.
  dpkg --root="$root" --force-depends --force-script-chrootless --log=/dev/null "$@" >"$root/dpkg.out" 2>&1 ||
    { cat "$root/dpkg.out"; echo "dpkg $* failed"; exit 1; }
}
fail=0
no() { echo "FAIL: $*"; fail=1; }
files_of_package() {
  find "$root" -path "$root/var/lib/dpkg" -prune -o \( -type f -o -type l \) -print |
    grep -v -e "^$root/cupsd.conf.before\$" -e "^$root/dpkg.out\$" -e "^$root/etc/cups/cupsd.conf\$" || true
}

dpkg_ -i "$deb"
for f in usr/lib/cups/filter/rastertoMarvek usr/lib/cups/filter/pstoMarvek usr/lib/cups/filter/marvek-pdftopdf \
         usr/bin/marvek-decode usr/lib/printer-driver-marvek/cupsd-private-pin opt/quila-printer/scripts/pdfscale.sh; do
  [ -x "$root/$f" ] || no "not installed as a program: /$f"
  [ "$(stat -c %a "$root/$f" 2>/dev/null)" = 755 ] || no "mode of /$f is not 755"
done
[ -f "$root/opt/quila-printer/lib/libVireoLib.so" ] || no "no /opt/quila-printer/lib/libVireoLib.so"
[ -f "$root/usr/share/doc/printer-driver-marvek/copyright" ] || no "no copyright file"
ppds=$(find "$root/usr/share/ppd/marvek" -name '*.ppd' | wc -l)
[ "$ppds" -ge 68 ] || no "$ppds PPD files in /usr/share/ppd/marvek"
[ -z "$(find "$root/usr/share/ppd" -type d -name CMakeFiles)" ] || no "build folders among the PPDs"
grep -q 'JobPrivateValues default PinNum1 PinNum2 PinNum3 PinNum4' "$root/etc/cups/cupsd.conf" ||
  no "PIN digits not private in cupsd.conf"
first=$(files_of_package | sort)
cp "$root/etc/cups/cupsd.conf" "$root/cupsd.conf.installed"

dpkg_ -i "$deb"
[ "$(files_of_package | grep -v cupsd.conf.installed | sort)" = "$first" ] || no "a reinstall changed the installed files"
cmp -s "$root/etc/cups/cupsd.conf" "$root/cupsd.conf.installed" || no "a reinstall changed cupsd.conf again"
rm "$root/cupsd.conf.installed"

dpkg_ -P printer-driver-marvek
left=$(files_of_package)
[ -z "$left" ] || no "left behind after purge: $left"
left=$(find "$root/usr" "$root/opt" -mindepth 1 2>/dev/null || true)
[ -z "$left" ] || no "folders left behind after purge: $left"
cmp -s "$root/etc/cups/cupsd.conf" "$root/cupsd.conf.before" || no "cupsd.conf differs after purge"
[ "$fail" -eq 0 ] && echo "package installs, reinstalls and purges cleanly"
exit "$fail"

#!/bin/sh
# check-deb.sh DEB
# Installs the Debian package into a scratch root (dpkg --root, maintainer
# scripts included), checks where every piece lands, installs it again, then
# purges it: nothing of it may stay behind, and cupsd.conf must be as before.
# Then every cupsd.conf shape of cupsd-conf-shapes.sh goes through install,
# reinstall and purge: cupsd accepts it after each, and the purge gives it
# back byte for byte. /opt stays as the install found it, there or not. The
# printer application's unit passes systemd-analyze verify, is enabled on
# install, masked on remove and gone on purge (starting it needs a running
# systemd, which a scratch root has not).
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
         usr/bin/marvek-decode usr/lib/printer-driver-marvek/cupsd-private-pin opt/quila-printer/scripts/pdfscale.sh \
         usr/lib/printer-driver-marvek/fake-printer; do
  [ -x "$root/$f" ] || no "not installed as a program: /$f"
  [ "$(stat -c %a "$root/$f" 2>/dev/null)" = 755 ] || no "mode of /$f is not 755"
done
[ -f "$root/opt/quila-printer/lib/libVireoLib.so" ] || no "no /opt/quila-printer/lib/libVireoLib.so"
for f in usr/share/doc/printer-driver-marvek/copyright usr/share/doc/printer-driver-marvek/changelog.Debian.gz \
         usr/share/man/man1/marvek-decode.1.gz usr/share/cups/ppd-updaters/printer-driver-marvek.ppd-updater; do
  [ -f "$root/$f" ] || no "not installed: /$f"
done
[ -z "$(find "$root/usr/share" -type f -perm /111)" ] || no "programs under /usr/share: $(find "$root/usr/share" -type f -perm /111)"
# The updater's pattern picks the package's PPDs out of lpinfo -m's list.
(. "$root/usr/share/cups/ppd-updaters/printer-driver-marvek.ppd-updater"
 echo "lsb/usr/marvek/Marvek-Rowan-Series.ppd Marvek Rowan Series" | grep -Eq "$DRIVER_REGEXP" &&
 ! echo "drv:///sample.drv/generic.ppd Generic PostScript Printer" | grep -Eq "$DRIVER_REGEXP") ||
  no "the PPD updater's DRIVER_REGEXP does not pick the package's PPDs alone"
ppds=$(find "$root/usr/share/ppd/marvek" -name '*.ppd' | wc -l)
[ "$ppds" -ge 68 ] || no "$ppds PPD files in /usr/share/ppd/marvek"
[ -z "$(find "$root/usr/share/ppd" -type d -name CMakeFiles)" ] || no "build folders among the PPDs"
grep -q 'JobPrivateValues.* PinNum1 PinNum2 PinNum3 PinNum4' "$root/etc/cups/cupsd.conf" ||
  no "PIN digits not private in cupsd.conf"
# The printer application's unit: one systemd takes without a word (its
# program as the package installs it), enabled as debhelper's snippets
# enable a unit; deb-systemd-helper does that under DPKG_ROOT too.
unit=usr/lib/systemd/system/marvek-printer-app.service
wants=etc/systemd/system/multi-user.target.wants/marvek-printer-app.service
[ -f "$root/$unit" ] || no "not installed: /$unit"
if command -v systemd-analyze >/dev/null 2>&1; then
  mkdir "$root/verify"
  sed "s|^ExecStart=/|ExecStart=$root/|" "$root/$unit" >"$root/verify/marvek-printer-app.service"
  out=$(systemd-analyze verify "$root/verify/marvek-printer-app.service" 2>&1) && [ -z "$out" ] ||
    no "systemd-analyze verify: $out"
  rm -r "$root/verify"
fi
systemd_helper=$(command -v deb-systemd-helper || true)
if [ -n "$systemd_helper" ]; then
  [ "$(readlink "$root/$wants")" = "/$unit" ] || no "the printer application's unit is not enabled"
fi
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
[ ! -e "$root/opt" ] || no "the purge left /opt, which was not there before"

# A system that has /opt keeps it. A removed (not purged) package leaves
# the unit masked, as debhelper does; the purge then clears it.
mkdir "$root/opt"
dpkg_ -i "$deb"
dpkg_ -r printer-driver-marvek
if [ -n "$systemd_helper" ]; then
  [ "$(readlink "$root/etc/systemd/system/marvek-printer-app.service")" = /dev/null ] ||
    no "the removed package's unit is not masked"
fi
dpkg_ -P printer-driver-marvek
[ -z "$(files_of_package)" ] || no "left behind after remove and purge: $(files_of_package)"
[ -d "$root/opt" ] || no "the purge took away /opt, which was there before"
[ -z "$(find "$root/opt" "$root/var/lib/printer-driver-marvek" -mindepth 1 2>/dev/null)" ] ||
  no "left after purge: $(find "$root/opt" "$root/var/lib/printer-driver-marvek" -mindepth 1 2>/dev/null)"

# Every cupsd.conf shape through install, reinstall and purge.
cupsd=$(command -v cupsd || echo /usr/sbin/cupsd)
shapes="$root/shapes"
mkdir "$shapes"
"$(dirname "$0")/cupsd-conf-shapes.sh" "$shapes"
for f in "$shapes"/*.conf; do
  name=$(basename "$f" .conf)
  cp "$f" "$root/etc/cups/cupsd.conf"
  for step in "-i $deb" "-i $deb" "-P printer-driver-marvek"; do
    # shellcheck disable=SC2086
    dpkg_ $step
    "$cupsd" -t -c "$root/etc/cups/cupsd.conf" >/dev/null 2>&1 || no "[$name] cupsd refuses cupsd.conf after dpkg $step"
  done
  cmp -s "$root/etc/cups/cupsd.conf" "$f" || no "[$name] cupsd.conf differs after purge"
done
[ "$fail" -eq 0 ] && echo "package installs, reinstalls and purges cleanly"
exit "$fail"

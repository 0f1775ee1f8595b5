#!/bin/sh
# Cross-builds the arm64 package, checks that its programs are arm64
# programs, installs it into an emulated arm64 Debian root and prints the
# quick start's two samples there through the real CUPS chain (cupsfilter
# with the package's PPDs); the streams must equal those of this machine's
# build/ apart from the PJL job-time line and keep-alive separators.
#
#   scripts/arm64-root-test.sh [ROOT]     ROOT: default build-cross/arm64/root
#
# The root is made once with debootstrap (bookworm, with CUPS, cups-filters,
# Ghostscript, qpdf and poppler-utils) and kept; the package is installed
# into it again on every run. arm64 programs run through qemu-user: by
# binfmt_misc (registered from qemu-user-static's entry when missing) and
# chroot; exit status 77 without binfmt_misc. MARVEK_ROOT_RUNNER=proot uses
# proot instead, which does not yet get through the PDF pre-filter.
# Needs root. Slow (a first run downloads about 150 MB and configures the
# root under emulation); on demand only.
set -eu
cd "$(dirname "$0")/.."
tree=$(pwd)
out="$tree/build-cross/arm64"
mkdir -p "$out"
root=$(mkdir -p "${1:-$out/root}" && cd "${1:-$out/root}" && pwd)
case "$root" in /srv/*) echo "$0: keep the root out of /srv" >&2; exit 2 ;; esac
work="$out/root-test"
log="$out/root-test.log"
: >"$log"
start=$(date +%s)
step() { echo "== arm64 root: $*"; }
fail() { echo "$0: $*; the log is $log" >&2; tail -30 "$log" >&2; exit 1; }
skip() { echo "$0: SKIPPED: $*" >&2; exit 77; }

[ "$(id -u)" -eq 0 ] || skip "needs root (debootstrap, chroot, dpkg in the root)"
for p in qemu-user-static debootstrap; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
    { DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
        --no-install-recommends "$p" >>"$log" 2>&1 || fail "apt-get install $p failed"; }
done

# --- how arm64 programs run ----------------------------------------------------
binfmt=/proc/sys/fs/binfmt_misc
entry=/usr/lib/binfmt.d/qemu-aarch64.conf
if [ ! -e "$binfmt/qemu-aarch64" ] && [ -w "$binfmt/register" ] && [ -f "$entry" ]; then
  step "registering qemu-aarch64 with binfmt_misc ($entry)"
  cat "$entry" >"$binfmt/register" 2>>"$log" || true
fi
# proot (bookworm's) installs the package, but the job fails in
# marvek-pdftopdf's access() checks: qemu-user makes an access() into the
# faccessat2 system call, which this proot (5.1) does not know, so the path
# reaches the kernel untranslated and /opt/quila-printer, absent from this
# machine, is not found (stat() is translated). Only on request.
if [ "${MARVEK_ROOT_RUNNER:-}" = proot ]; then
  command -v proot >/dev/null 2>&1 || skip "MARVEK_ROOT_RUNNER=proot, but no proot (apt-get install proot)"
  mode=proot
elif grep -qx enabled "$binfmt/qemu-aarch64" 2>/dev/null && grep -q '^flags:.*F' "$binfmt/qemu-aarch64"; then
  mode=binfmt
else
  skip "no binfmt_misc entry for arm64: mount binfmt_misc on $binfmt (the script then registers qemu-user-static's entry)"
fi
step "arm64 programs run by qemu-user through $mode"
inroot() {
  if [ $mode = binfmt ]; then
    chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"
  else
    proot -0 -q qemu-aarch64-static -r "$root" -w / -b /dev -b /proc \
      env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"
  fi
}

# --- the package -----------------------------------------------------------------
step "cross-building the arm64 package"
rm -rf "$work"
mkdir -p "$work/deb"
deb=$(./scripts/package.sh --arch arm64 "$out/pkg" 2>>"$log") || fail "scripts/package.sh --arch arm64 failed"
echo "$deb" >>"$log"
[ "$(dpkg-deb -f "$deb" Architecture)" = arm64 ] || fail "$deb is not an arm64 package"
dpkg-deb -x "$deb" "$work/deb"
elves=0
: >"$work/needed"
find "$work/deb" -type f >"$work/files"
while read -r f; do
  head -c 4 "$f" | grep -q 'ELF' || continue
  machine=$(readelf -h "$f" | sed -n 's/^ *Machine: *//p')
  [ "$machine" = AArch64 ] || fail "${f#"$work/deb"} is not an arm64 program: $machine"
  readelf -d "$f" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' >>"$work/needed"
  elves=$((elves + 1))
done <"$work/files"
[ "$elves" -ge 6 ] || fail "only $elves programs and libraries in the package"
# Every library the programs load must come from a package the package
# depends on: dpkg-shlibdeps runs with --ignore-missing-info under cpack, so
# a library it could not place would silently drop out of Depends.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends" >>"$log"
sysroot="$out/sysroot"
sort -u "$work/needed" >"$work/sonames"
while read -r so; do
  lib=$(ls "$sysroot/lib/aarch64-linux-gnu/$so" "$sysroot/usr/lib/aarch64-linux-gnu/$so" 2>/dev/null | head -1)
  [ -n "$lib" ] || fail "$so, which the package's programs need, is not in the arm64 sysroot"
  pkg=$(DPKG_ADMINDIR="$out/dpkg" dpkg-query --search "$lib" 2>/dev/null | sed -n '1s/:.*//p')
  [ -n "$pkg" ] || fail "no package of the sysroot has $lib"
  echo "$depends" | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -qx "$pkg" ||
    fail "the package's Depends lacks $pkg (for $so): $depends"
done <"$work/sonames"
echo "  $(basename "$deb"): $elves ELF files, all AArch64; Depends covers the $(wc -l <"$work/sonames") libraries they load"
# The printer application, as in the amd64 package (its ELF and libraries
# are among those checked above).
app=usr/sbin/marvek-printer-app
[ -f "$work/deb/$app" ] || fail "the package has no /$app (no libpappl-dev in the arm64 sysroot?)"
grep -qx 'libpappl\.so\..*' "$work/sonames" || fail "/$app does not load libpappl"

# --- the root ----------------------------------------------------------------------
include=cups,cups-filters,ghostscript,qpdf,poppler-utils,libcups2,libcupsimage2,libjbig0,libusb-1.0-0,libpng16-16,libpappl1
# The marker holds the packages the root was made with; a root of an older
# list gets the missing ones from the archive.
if [ -f "$root/.marvek-root-complete" ] && [ "$(cat "$root/.marvek-root-complete")" != "$include" ]; then
  step "adding packages to the root"
  # shellcheck disable=SC2046
  { inroot apt-get update -qq &&
    inroot env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $(echo "$include" | tr , ' '); } \
    >>"$log" 2>&1 || fail "apt-get install in the root failed"
  echo "$include" >"$root/.marvek-root-complete"
fi
if [ ! -f "$root/.marvek-root-complete" ]; then
  step "arm64 root in $root (debootstrap)"
  rm -rf "$root"
  mkdir -p "$root"
  if [ $mode = binfmt ]; then
    debootstrap --arch arm64 --variant=minbase --include=$include bookworm "$root" \
      http://deb.debian.org/debian >>"$log" 2>&1 || fail "debootstrap failed"
  else
    debootstrap --foreign --arch arm64 --variant=minbase --include=$include bookworm "$root" \
      http://deb.debian.org/debian >>"$log" 2>&1 || fail "debootstrap failed"
    inroot /debootstrap/debootstrap --second-stage >>"$log" 2>&1 || fail "debootstrap's second stage failed"
  fi
  # Services of the root are never started.
  printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
  chmod 755 "$root/usr/sbin/policy-rc.d"
  echo "$include" >"$root/.marvek-root-complete"
fi

step "installing $(basename "$deb") in the root"
cp "$deb" "$root/tmp/marvek.deb"
# A fresh install every run; under proot, dpkg reinstalling the same version
# was seen to lose the files of /opt.
inroot dpkg --purge printer-driver-marvek >>"$log" 2>&1 || fail "removing the last run's package failed"
inroot dpkg -i /tmp/marvek.deb >>"$log" 2>&1 || fail "dpkg -i in the arm64 root failed"
rm -f "$root/tmp/marvek.deb"
inroot dpkg -s printer-driver-marvek | grep -qx 'Status: install ok installed' ||
  fail "the package is not installed in the root"

# The printer application starts under emulation and offers a driver for
# every model the package has a PPD for (its server on a free port, left
# when the listing is done).
step "the printer application's drivers in the root"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
rm -rf "$root/tmp/marvek-app-state"
inroot /$app drivers -o state-directory=/tmp/marvek-app-state -o server-port="$port" >"$work/drivers" 2>>"$log" ||
  fail "marvek-printer-app drivers failed in the root"
rm -rf "$root/tmp/marvek-app-state"
ppds=$(find "$root/usr/share/ppd/marvek" -name '*.ppd' | wc -l)
[ "$(wc -l <"$work/drivers")" -eq "$ppds" ] || fail "the printer application lists $(wc -l <"$work/drivers") drivers for $ppds PPDs ($work/drivers)"
for d in marvek_rowan marvek_tansy; do
  grep -q "^$d " "$work/drivers" || fail "the printer application has no driver $d ($work/drivers)"
done
echo "  marvek-printer-app (arm64) lists $ppds drivers, one a PPD"

# --- the two samples, in the root and here ---------------------------------------------
host="$tree/build"
if [ ! -x "$host/prnt/gdi_filter/rastertoMarvek" ] || [ ! -x "$host/prnt/gdi_color_filter/rastertoMarvekColor" ] ||
   [ ! -x "$host/tools/marvek-decode/marvek-decode" ] || [ ! -x "$host/pdftopdf/marvek-pdftopdf" ]; then
  step "host filters in build/ (scripts/quickstart.sh)"
  ./scripts/quickstart.sh >>"$log" 2>&1 || fail "scripts/quickstart.sh failed"
fi
fails=0
while read -r model doc; do
  ppd=Marvek-$model-Series.ppd
  step "$doc with $ppd"
  cp "samples/$doc" "$root/tmp/$doc"
  # cupsfilter -e: the PPD's filters, as cupsd runs them for a queue; the
  # job goes to the last of them (printer/...).
  inroot /usr/sbin/cupsfilter -p "/usr/share/ppd/marvek/$ppd" -m printer/marvek -e -t "Marvek sample" \
    "/tmp/$doc" >"$work/$model.arm64.prn" 2>"$work/$model.arm64.log" ||
    fail "cupsfilter in the root failed on $doc ($work/$model.arm64.log)"
  rm -f "$root/tmp/$doc"
  ./scripts/sample-job.sh "$host" "$work/$model-host" "$host/ppd/$ppd" "samples/$doc" >>"$log" 2>&1 ||
    fail "the host's chain failed on $doc"
  if grep -n '^ERROR' "$work/$model.arm64.log" >&2; then
    fail "the job in the root reported errors ($work/$model.arm64.log)"
  fi
  python3 scripts/stream-compare.py "$host/tools/marvek-decode/marvek-decode" \
    "$work/$model-host/sample-job.prn" "$work/$model.arm64.prn" || fails=$((fails + 1))
done <<'LIST'
Rowan sample.pdf
Tansy colour-sample.pdf
LIST
[ $fails -eq 0 ] || fail "$fails stream(s) of the arm64 root differ from the host's"
echo "== arm64 root: passed in $(( $(date +%s) - start )) s"

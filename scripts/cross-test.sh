#!/bin/sh
# Cross-builds the package for another Debian architecture, runs its unit
# tests under qemu-user and compares its printer streams with the host's.
#
#   scripts/cross-test.sh ARCH [--quick]     ARCH: arm64, armhf, i386 or s390x
#
# The cross compiler and qemu come from Debian's packages; the target's
# libraries are unpacked from Debian's target .debs into a private sysroot
# (build-cross/ARCH/sysroot, made by scripts/cross-sysroot.sh), so the host's
# own packages stay as they are.
# --quick runs only the fast unit tests (what CI runs for arm64).
# The host build in build/ must have the filters (scripts/test.sh or
# scripts/quickstart.sh makes them); this script builds them when missing.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)

arch=${1:-}
quick=0
[ "${2:-}" = "--quick" ] && quick=1
case "$arch" in
  arm64) triplet=aarch64-linux-gnu; gnu=aarch64-linux-gnu; qemu=aarch64 ;;
  armhf) triplet=arm-linux-gnueabihf; gnu=arm-linux-gnueabihf; qemu=arm ;;
  i386)  triplet=i386-linux-gnu; gnu=i686-linux-gnu; qemu=i386 ;;
  s390x) triplet=s390x-linux-gnu; gnu=s390x-linux-gnu; qemu=s390x ;;
  *) echo "usage: $0 arm64|armhf|i386|s390x [--quick]" >&2; exit 2 ;;
esac

start=$(date +%s)
out="$root/build-cross/$arch"
sysroot="$out/sysroot"
mkdir -p "$out"
log="$out/cross-test.log"
: >"$log"

step() { echo "== $arch: $*"; }
fail() { echo "$0: $*; the log is $log" >&2; tail -40 "$log" >&2; exit 1; }

# --- host tools ------------------------------------------------------------
step "cross compiler and qemu"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
need=""
for p in "g++-$gnu" qemu-user-static; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || need="$need $p"
done
if [ -n "$need" ]; then
  # shellcheck disable=SC2086
  { $SUDO apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
      --no-install-recommends $need; } >>"$log" 2>&1 || fail "apt-get install$need failed"
fi
./scripts/install-deps.sh

# --- target libraries: a sysroot of unpacked target .debs ---------------------
sysroot=$(./scripts/cross-sysroot.sh "$arch" "$log") || exit 1
echo "$arch sysroot ready: $(du -sh "$sysroot" | cut -f1)" >>"$log"

# --- build -----------------------------------------------------------------
launcher=""
if command -v ccache >/dev/null 2>&1; then
  launcher="-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
  CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
  export CCACHE_BASEDIR
fi
jobs=${MARVEK_CROSS_JOBS:-$(nproc)}
# The quick run builds the filters, the library and its fast tests only.
quick_targets="rastertoMarvek rastertoMarvekColor VireoLib cms_interface_test cms_digest_test
 cms_fastpath_test"
step "build ($([ $quick -eq 1 ] && echo "filters and fast tests" || echo "everything"))"
# shellcheck disable=SC2086
cmake -S . -B "$out/build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/$arch.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DMARVEK_BUILD_BENCH=OFF $launcher \
  >>"$log" 2>&1 || fail "configuring the $arch build failed"
if [ $quick -eq 1 ]; then
  # shellcheck disable=SC2086
  cmake --build "$out/build" -j"$jobs" --target $quick_targets >>"$log" 2>&1 || fail "the $arch build failed"
else
  cmake --build "$out/build" -j"$jobs" >>"$log" 2>&1 || fail "the $arch build failed"
fi

# --- unit tests under qemu-user --------------------------------------------------
# A test that starts a target program as a program needs binfmt_misc to
# have it run by qemu-user, which then finds the sysroot's loader through
# QEMU_LD_PREFIX. The tests whose programs get an emptied environment (the
# CUPS chain, the pre-filter's process tests) cannot pass it on and stay with
# the host, like the end-to-end and package tests; the streams of the
# target's filters are compared below in any case.
# The printer application's pipeline tests: the side-channel probe gets an
# emptied environment too, and qemu-user answers posix_spawn() of a missing
# program with success (its vfork-style clone runs as a plain fork, so the
# child's exec error never reaches the parent).
step "unit tests under qemu-$qemu"
skip="e2e|printer_app[.](e2e|discovery)|install|psfilter|color_filter|mono_filter|ppd_gdi|pdftopdf|FilterTest|CupsChain|MonoCupsfilter"
skip="$skip|FilterPipeline[.](SideChannelIsAnsweredAtOnce|MissingProgramStartsNothing)"
if grep -qx enabled "/proc/sys/fs/binfmt_misc/qemu-$qemu" 2>/dev/null; then
  QEMU_LD_PREFIX=$sysroot
  export QEMU_LD_PREFIX
  echo "binfmt_misc runs $arch programs: the tests that start the filters run too" >>"$log"
else
  skip="$skip|cms_data_regenerates|decode_cli|ht_tables_up_to_date|MonoRoundTrip|MonoCopiesAndDuplex[.]Cancelled|MonoProcess|MonoJobRecord"
fi
# A fault of the emulator, not of the driver: a probe shows whether this
# qemu has it, and only then is the test it breaks left out.
probe="$out/signal-thread-pointer"
"$gnu-gcc" -O2 -pthread -o "$probe" scripts/cross-probes/signal-thread-pointer.c >>"$log" 2>&1 ||
  fail "the $arch probe did not build"
if ! "qemu-$qemu-static" -L "$sysroot" "$probe" >>"$log" 2>&1; then
  why="qemu-$qemu gives a thread that handled a signal another thread's thread pointer (pthread_join then fails with EDEADLK), see scripts/cross-probes/"
  echo "$arch: $why; left out: MonoJobFaults.CancelAgainstAStalledPrinterEndsTheJob, whose job is cancelled by a signal while a second thread plays the printer" | tee -a "$log"
  skip="$skip|MonoJobFaults[.]CancelAgainstAStalledPrinterEndsTheJob"
fi
if [ $quick -eq 1 ]; then
  sel="-R ^(VireoLibrary|VireoInterface|VireoRecords|VireoDigests|VectorAndPortable/FastPath)"
else
  sel="-E ${MARVEK_CROSS_SKIP:-^($skip)}"
fi
# shellcheck disable=SC2086
ctest --test-dir "$out/build" --output-on-failure -j"$jobs" $sel >>"$log" 2>&1 ||
  fail "unit tests failed under qemu-$qemu"
grep -E 'tests passed|tests failed' "$log" | tail -1

# --- the same rasters through the host's and the target's filters ---------------
step "printer streams against the host's"
host="$root/build"
if [ ! -x "$host/prnt/gdi_filter/rastertoMarvek" ] || [ ! -x "$host/prnt/gdi_color_filter/rastertoMarvekColor" ] ||
   [ ! -x "$host/tools/marvek-decode/marvek-decode" ]; then
  cmake -S . -B "$host" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" $launcher >>"$log" 2>&1 &&
  cmake --build "$host" -j"$jobs" --target rastertoMarvek rastertoMarvekColor VireoLib marvek-decode ppds \
    >>"$log" 2>&1 || fail "the host build failed"
fi
emu="qemu-$qemu-static -L $sysroot"
cmp_dir="$out/streams"
rm -rf "$cmp_dir"
mkdir -p "$cmp_dir"
fails=0
# PPD, filter, document, options: platforms C, Z and M in mono, Z and M in
# colour, colour with the levels that go through floating point.
while read -r ppd filter doc opts; do
  [ -n "$ppd" ] || continue
  opts=${opts#-}
  name="$ppd-$(echo "$opts" | tr ' =' '_-')"
  ras="$cmp_dir/$ppd.ras"
  ppdfile="$host/ppd/Marvek-$ppd-Series.ppd"
  [ -f "$ras" ] || ./tests/support/cupsfilter-chain.sh -B "$host" -p "$ppdfile" \
    -m application/vnd.cups-raster "samples/$doc" "$ras" 4>&- >>"$log" 2>&1 ||
    fail "no raster of $doc for $ppd"
  case $filter in
    rastertoMarvek) dir=gdi_filter ;;
    *) dir=gdi_color_filter ;;
  esac
  for side in host target; do
    if [ $side = host ]; then
      prog="$host/prnt/$dir/$filter"; lib="$host/cms/libVireoLib.so"; run=""
    else
      prog="$out/build/prnt/$dir/$filter"; lib="$out/build/cms/libVireoLib.so"; run=$emu
    fi
    # shellcheck disable=SC2086
    PPD="$ppdfile" MARVEK_VIREOLIB="$lib" MARVEK_MANUAL_DUPLEX_PAUSE=0 \
      $run "$prog" 1 user title 1 "$opts" "$ras" >"$cmp_dir/$name.$side.prn" 2>"$cmp_dir/$name.$side.log" 4>&- ||
      fail "$side $filter failed on $ppd ($cmp_dir/$name.$side.log)"
    if grep -q '^ERROR' "$cmp_dir/$name.$side.log"; then
      fail "$side $filter reported an error on $ppd ($cmp_dir/$name.$side.log)"
    fi
  done
  python3 scripts/stream-compare.py "$host/tools/marvek-decode/marvek-decode" \
    "$cmp_dir/$name.host.prn" "$cmp_dir/$name.target.prn" || fails=$((fails + 1))
done <<'LIST'
Aster rastertoMarvek sample.pdf -
Rowan rastertoMarvek sample.pdf -
Acacia rastertoMarvek sample.pdf -
Tansy rastertoMarvekColor colour-sample.pdf -
Begonia rastertoMarvekColor colour-sample.pdf -
Tansy rastertoMarvekColor colour-sample.pdf Contrast=Level5 Saturations=Level1 Lightness=Level2
Begonia rastertoMarvekColor colour-sample.pdf Contrast=Level1 Saturations=Level5 Cyan=Level4
LIST
[ $fails -eq 0 ] || fail "$fails stream(s) differ from the host's"
rm -f "$cmp_dir"/*.ras

echo "== $arch: passed in $(( $(date +%s) - start )) s"

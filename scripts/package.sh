#!/bin/sh
# Builds the Debian package printer-driver-marvek_<version>_<arch>.deb into
# OUT_DIR (default: the current directory) from a release build of this tree
# in BUILD_DIR (default: build-pkg), for the build machine's architecture,
# with Debian's hardening flags, stripped. No tests or benchmarks are built.
# Installs what it needs first (scripts/install-deps.sh package).
# Prints the package's path.
#   scripts/package.sh [--arch ARCH] [OUT_DIR [BUILD_DIR]]
# --arch cross-builds the package for ARCH (arm64, armhf, i386 or s390x)
# with cmake/toolchains/ARCH.cmake and the sysroot of scripts/cross-sysroot.sh,
# in build-pkg-ARCH by default.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
host_arch=$(dpkg --print-architecture)
arch=$host_arch
if [ "${1:-}" = --arch ]; then
  arch=${2:?usage: $0 [--arch ARCH] [OUT_DIR [BUILD_DIR]]}
  shift 2
fi
"$root/scripts/install-deps.sh" package >&2
out=$(mkdir -p "${1:-.}" && cd "${1:-.}" && pwd)
# Absolute, since cpack runs from inside it.
default_build=$root/build-pkg
[ "$arch" = "$host_arch" ] || default_build=$root/build-pkg-$arch
build=$(mkdir -p "${2:-$default_build}" && cd "${2:-$default_build}" && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
log="$build/package.log"
: >"$log"
run() {
  if ! "$@" >>"$log" 2>&1; then
    echo "$0: failed: $*" >&2
    tail -40 "$log" >&2
    exit 1
  fi
}
# Debian's flags: every hardening feature (BIND_NOW included); no debug
# information, which the package strips anyway.
export DEB_BUILD_MAINT_OPTIONS="hardening=+all"
export DEB_CFLAGS_MAINT_STRIP="-g" DEB_CXXFLAGS_MAINT_STRIP="-g"
cross=""
if [ "$arch" != "$host_arch" ]; then
  [ -f "$root/cmake/toolchains/$arch.cmake" ] || { echo "$0: no toolchain for $arch" >&2; exit 2; }
  sysroot=$("$root/scripts/cross-sysroot.sh" "$arch" "$log") || exit 1
  triplet=$(dpkg-architecture -a"$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)
  # dpkg-buildflags and dpkg-shlibdeps answer for the target: its flags,
  # its objdump, its libraries in the sysroot and their packages in the
  # sysroot's dpkg database.
  export DEB_HOST_ARCH="$arch"
  export DPKG_ADMINDIR="$root/build-cross/$arch/dpkg"
  cross="-DCMAKE_TOOLCHAIN_FILE=$root/cmake/toolchains/$arch.cmake
 -DMARVEK_DEB_SHLIBDEPS_DIRS=$sysroot/usr/lib/$triplet;$sysroot/lib/$triplet"
fi
flag() { dpkg-buildflags --get "$1"; }
cppflags=$(flag CPPFLAGS)
# Control-flow protection, which this dpkg's flags leave out and
# hardening-check asks for.
case $arch in
amd64|i386) cppflags="$cppflags -fcf-protection" ;;
arm64) cppflags="$cppflags -mbranch-protection=standard" ;;
esac
launcher=""
if command -v ccache >/dev/null 2>&1; then
  launcher="-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
  CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
  export CCACHE_BASEDIR
fi
# shellcheck disable=SC2086
run cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_C_FLAGS_RELEASE="-DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-DNDEBUG" \
  -DCMAKE_C_FLAGS="$(flag CFLAGS) $cppflags" -DCMAKE_CXX_FLAGS="$(flag CXXFLAGS) $cppflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$(flag LDFLAGS)" -DCMAKE_SHARED_LINKER_FLAGS="$(flag LDFLAGS)" \
  -DMARVEK_DEB_ARCH="$arch" $launcher $cross \
  -DMARVEK_BUILD_TESTS=OFF -DMARVEK_BUILD_BENCH=OFF -DMARVEK_BUILD_FUZZ=OFF
run cmake --build "$build" -j"$jobs"
(cd "$build" && run cpack -G DEB -B "$out")
rm -rf "$out/_CPack_Packages"
deb=$(ls -t "$out"/printer-driver-marvek_*_"$arch".deb | head -1)
echo "$deb"

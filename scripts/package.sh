#!/bin/sh
# Builds the Debian package printer-driver-marvek_<version>_<arch>.deb into
# OUT_DIR (default: the current directory) from a release build of this tree
# in BUILD_DIR (default: build-pkg), for the build machine's architecture,
# with Debian's hardening flags, stripped. No tests or benchmarks are built.
# Installs what it needs first (scripts/install-deps.sh package).
# Prints the package's path.
#   scripts/package.sh [OUT_DIR [BUILD_DIR]]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" package >&2
out=$(mkdir -p "${1:-.}" && cd "${1:-.}" && pwd)
# Absolute, since cpack runs from inside it.
build=$(mkdir -p "${2:-$root/build-pkg}" && cd "${2:-$root/build-pkg}" && pwd)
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
flag() { dpkg-buildflags --get "$1"; }
cppflags=$(flag CPPFLAGS)
arch=$(dpkg --print-architecture)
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
  -DMARVEK_DEB_ARCH="$arch" $launcher \
  -DMARVEK_BUILD_TESTS=OFF -DMARVEK_BUILD_BENCH=OFF -DMARVEK_BUILD_FUZZ=OFF
run cmake --build "$build" -j"$jobs"
(cd "$build" && run cpack -G DEB -B "$out")
rm -rf "$out/_CPack_Packages"
deb=$(ls -t "$out"/printer-driver-marvek_*_"$arch".deb | head -1)
echo "$deb"

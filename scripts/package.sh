#!/bin/sh
# Builds the Debian package printer-driver-marvek_<version>_amd64.deb into
# OUT_DIR (default: the current directory) from a release build of this tree
# in BUILD_DIR (default: build-pkg). No tests or benchmarks are built.
#   scripts/package.sh [OUT_DIR [BUILD_DIR]]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "${1:-.}" && cd "${1:-.}" && pwd)
build=${2:-$root/build-pkg}
jobs=$(nproc 2>/dev/null || echo 2)
log="$build/package.log"
mkdir -p "$build"
: >"$log"
run() {
  if ! "$@" >>"$log" 2>&1; then
    echo "$0: failed: $*" >&2
    tail -40 "$log" >&2
    exit 1
  fi
}
run cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DMARVEK_BUILD_TESTS=OFF -DMARVEK_BUILD_BENCH=OFF -DMARVEK_BUILD_FUZZ=OFF
run cmake --build "$build" -j"$jobs"
(cd "$build" && run cpack -G DEB -B "$out")
rm -rf "$out/_CPack_Packages"
deb=$(ls -t "$out"/printer-driver-marvek_*_amd64.deb | head -1)
echo "$deb"

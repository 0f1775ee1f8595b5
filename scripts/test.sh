#!/bin/sh
# The whole test suite: a normal build, an address/undefined-behaviour sanitizer
# build, and a thread-sanitizer build of the threaded parts.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
jobs=$(nproc)

# ccache, when there, with paths taken relative to the tree, so that a build
# in another clone of the tree reuses the objects.
launcher=""
if command -v ccache >/dev/null 2>&1; then
  launcher="-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
  CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(pwd)}
  export CCACHE_BASEDIR
fi

run() {  # run BUILD_DIR [cmake args...]
  dir=$1; shift
  # shellcheck disable=SC2086
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo $launcher "$@"
}

# No debug info in the plain build: it only slows the compile down.
run build -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG"
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$((jobs + 1))"

run build-asan -DMARVEK_SANITIZE="address;undefined" -DMARVEK_BUILD_BENCH=OFF
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-asan --output-on-failure -j"$((jobs + 1))"

run build-tsan -DMARVEK_SANITIZE=thread -DMARVEK_BUILD_BENCH=OFF
cmake --build build-tsan -j"$jobs" --target tsan-tests
ctest --test-dir build-tsan --output-on-failure -j"$jobs" -L tsan

# Every fuzz target for a short run: one that no longer builds or crashes at
# once fails the suite.
./scripts/fuzz.sh 20

# The arm64 build: the filters' streams against this machine's, the colour
# library's fast tests under qemu-user. The other architectures run through
# the same script on demand (README, "Other architectures").
timeout 1200 ./scripts/cross-test.sh arm64 --quick

#!/bin/sh
# The whole test suite, in stages: the layout of the last change, a normal
# build and its tests, an address/undefined-behaviour sanitizer build, a
# thread-sanitizer build of the threaded parts, a short run of every fuzz
# target, the Debian package judged by lintian and hardening-check, and the
# arm64 and s390x cross builds. Every stage runs even when an earlier
# one failed; the summary at the end names the failed ones, and the exit
# status is non-zero when any failed.
set -u
cd "$(dirname "$0")/.."
./scripts/install-deps.sh test || exit 1
jobs=$(nproc)

# ccache, when there, with paths taken relative to the tree, so that a build
# in another clone of the tree reuses the objects.
launcher=""
if command -v ccache >/dev/null 2>&1; then
  launcher="-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
  CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(pwd)}
  export CCACHE_BASEDIR
fi

# A stage's tests; on a failure the build folder is remembered, so that the
# end of the log names the failed tests however long the output after them.
run_tests() {  # run_tests BUILD_DIR [ctest args...]
  dir=$1; shift
  rm -f "$dir/Testing/Temporary/LastTestsFailed.log"
  ctest --test-dir "$dir" --output-on-failure "$@" && return 0
  failed_dirs="$failed_dirs $dir"
  return 1
}
failed_dirs=""

configure() {  # configure BUILD_DIR [cmake args...]
  dir=$1; shift
  # shellcheck disable=SC2086
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMARVEK_BUILD_TESTS=ON $launcher "$@"
}

# The lines the last change touched, laid out as .clang-format says (needs
# the git history; a source archive skips it).
format() {
  if git rev-parse -q --verify HEAD~1 >/dev/null 2>&1; then
    ./scripts/check-format.sh
  else
    echo "format: no git history here, nothing to check"
  fi
}
# No debug info in the plain build: it only slows the compile down. The
# package's own test (label "package") is the package stage's.
normal() {
  configure build -DMARVEK_BUILD_BENCH=ON \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" &&
  cmake --build build -j"$jobs" &&
  run_tests build -j"$((jobs + 1))" -LE package
}
asan() {
  configure build-asan -DMARVEK_SANITIZE="address;undefined" -DMARVEK_BUILD_BENCH=OFF &&
  cmake --build build-asan -j"$jobs" &&
  ASAN_OPTIONS=detect_leaks=1 run_tests build-asan -j"$((jobs + 1))"
}
tsan() {
  configure build-tsan -DMARVEK_SANITIZE=thread -DMARVEK_BUILD_BENCH=OFF &&
  cmake --build build-tsan -j"$jobs" --target tsan-tests &&
  run_tests build-tsan -j"$jobs" -L tsan
}
# Every fuzz target for a short run: one that no longer builds or crashes at
# once fails the suite.
fuzz() {
  ./scripts/fuzz.sh 20
}
# The package as scripts/package.sh makes it: installed, reinstalled and
# purged in a scratch root, then lintian and hardening-check.
package() {
  deb=$(./scripts/package.sh build/deb build/deb-build) &&
  tests/install/check-deb.sh "$deb" &&
  tests/install/check-debian-tools.sh "$deb"
}
# The arm64 build: the filters' streams against this machine's, the colour
# library's fast tests under qemu-user. The other architectures run through
# the same script on demand (README, "Other architectures").
arm64() {
  timeout 1200 ./scripts/cross-test.sh arm64 --quick
}
# The same on a big-endian host, where a byte-order slip in the colour
# library shows.
s390x() {
  timeout 1200 ./scripts/cross-test.sh s390x --quick
}

passed="" failed=""
for stage in format normal asan tsan fuzz package arm64 s390x; do
  echo "=== stage $stage"
  start=$(date +%s)
  if $stage; then
    passed="$passed $stage"
    echo "=== stage $stage passed ($(($(date +%s) - start)) s)"
  else
    failed="$failed $stage"
    echo "=== stage $stage FAILED ($(($(date +%s) - start)) s)"
  fi
done
echo "=== stages passed:${passed:- none}"
# The failed tests once more, one at a time, for the record: a test that
# passes now failed on load or timing. The stage stays failed either way.
for dir in $failed_dirs; do
  list=$dir/Testing/Temporary/LastTestsFailed.log
  [ -s "$list" ] || continue
  cp "$list" "$list.first"
  echo "=== a second run of the failed tests in $dir"
  ASAN_OPTIONS=detect_leaks=1 ctest --test-dir "$dir" --rerun-failed --output-on-failure -j1 | tail -n 60
  echo "=== failed tests in $dir: $(cut -d: -f2 "$list.first" | tr '\n' ' ')"
done
if [ -n "$failed" ]; then
  echo "=== stages FAILED:$failed"
  exit 1
fi
echo "=== every stage passed"

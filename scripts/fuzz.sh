#!/bin/sh
# Builds every libFuzzer target with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz and runs each for SECONDS
# (default 30) on its seed corpus. Fails when a target does not build or
# finds a crash; the input that did it is kept in build-fuzz/artifacts/.
#   scripts/fuzz.sh [SECONDS]
# Environment: FUZZ_JOBS (parallel builds, default: cores), FUZZ_TARGETS
# (names to run, e.g. "decode pjl"; default: all), FUZZ_ARGS (more
# libFuzzer options).
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-30}
case $seconds in
  ''|*[!0-9]*) echo "usage: $0 [SECONDS]" >&2; exit 2 ;;
esac
./scripts/install-deps.sh
jobs=${FUZZ_JOBS:-$(nproc)}
dir=build-fuzz

launcher=""
if command -v ccache >/dev/null 2>&1; then
  launcher="-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
  CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(pwd)}
  export CCACHE_BASEDIR
fi
# shellcheck disable=SC2086
CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ $launcher \
  -DMARVEK_SANITIZE="address;undefined" -DMARVEK_BUILD_FUZZ=ON \
  -DMARVEK_BUILD_TESTS=OFF -DMARVEK_BUILD_BENCH=OFF
cmake --build "$dir" -j"$jobs" --target fuzzers

failed=""
for target in $(cat "$dir/fuzz/fuzzers.txt"); do
  name=${target#fuzz_}
  if [ -n "${FUZZ_TARGETS:-}" ]; then
    case " $FUZZ_TARGETS " in *" $name "*) ;; *) continue ;; esac
  fi
  corpus=$dir/corpus/$name
  seeds=$dir/seeds/$name
  artifacts=$dir/artifacts/$name
  mkdir -p "$corpus" "$seeds" "$artifacts"
  if [ -x "$dir/fuzz/$name/${target}_seeds" ]; then
    "$dir/fuzz/$name/${target}_seeds" "$seeds"
  fi
  echo "== $target: ${seconds}s"
  # libcups sizes a raster's line buffer by the header before the filter
  # sees it: a 4 GB line is asked for, untouched, so only the resident
  # memory is bounded tightly.
  # shellcheck disable=SC2086
  if ! ASAN_OPTIONS=detect_leaks=1 "$dir/fuzz/$name/$target" -max_total_time="$seconds" \
      -timeout=25 -rss_limit_mb=2048 -malloc_limit_mb=4200 -print_final_stats=1 \
      -artifact_prefix="$artifacts/" ${FUZZ_ARGS:-} "$corpus" "$seeds"; then
    echo "== $target FAILED; reproducer in $artifacts/" >&2
    failed="$failed $target"
  fi
done
if [ -n "$failed" ]; then
  echo "fuzzing found problems in:$failed" >&2
  exit 1
fi
echo "== every fuzz target ran ${seconds}s without a finding"

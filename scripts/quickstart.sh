#!/bin/sh
# Installs what the sample print needs, builds only that (the filters, the
# colour library, the PPDs and marvek-decode) and prints the samples into out/.
# The tests and benchmarks are built by scripts/test.sh, in the same build
# folder, with the same compiler settings.
set -eu
cd "$(dirname "$0")/.."
start=$(date +%s)
./scripts/install-deps.sh quick
jobs=$(nproc 2>/dev/null || echo 2)
log=build/quickstart.log
mkdir -p build
: >"$log"
quiet() {
  if ! "$@" >>"$log" 2>&1; then
    tail -40 "$log" >&2
    echo "$0: failed: $* (whole output in $log)" >&2
    exit 1
  fi
}
launcher=""
if command -v ccache >/dev/null 2>&1; then
  launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache"
  # Paths relative to the tree, so another clone reuses the objects.
  CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(pwd)}
  export CCACHE_BASEDIR
fi
echo "Configuring the build (log: $log)"
# No tests or benchmarks here: their libraries come with scripts/test.sh.
# shellcheck disable=SC2086
quiet cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMARVEK_BUILD_TESTS=OFF -DMARVEK_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" $launcher
targets="rastertoMarvek rastertoMarvekColor VireoLib marvek-pdftopdf pstoMarvek marvek-decode ppds"
echo "Building the filters, the colour library, the PPDs and marvek-decode"
# Progress: every tenth file compiled, and each of the targets when it is
# built; the whole output in the log. (Make's percentages restart with each
# target named; a shell loop, since mawk holds piped input back.)
rc=$(mktemp)
ntargets=$(echo $targets | wc -w)
# shellcheck disable=SC2086
{ cmake --build build -j"$jobs" --target $targets 2>&1; echo $? >"$rc"; } | tee -a "$log" | {
  files=0 done_=0 seen=" "
  while IFS= read -r line; do
    case $line in
    *"Building C"*" object "*)
      files=$((files + 1))
      [ $((files % 10)) -ne 0 ] || echo "  $files files compiled" ;;
    *"Built target "*)
      t=${line##*Built target }
      case " $targets " in *" $t "*)
        case $seen in *" $t "*) continue ;; esac
        seen="$seen$t "
        done_=$((done_ + 1))
        echo "  [$done_/$ntargets] $t built" ;;
      esac ;;
    esac
  done
}
status=$(cat "$rc"); rm -f "$rc"
if [ "$status" -ne 0 ]; then
  grep -B2 -A20 -m1 -i 'error' "$log" >&2 || tail -40 "$log" >&2
  echo "$0: the build failed (whole output in $log)" >&2
  exit 1
fi
echo "  build done"
./scripts/sample-job.sh build out
# The colour sample through a colour printer's PPD.
./scripts/sample-job.sh build out/colour build/ppd/Marvek-Tansy-Series.ppd samples/colour-sample.pdf
echo "Quick start done in $(($(date +%s) - start)) s"

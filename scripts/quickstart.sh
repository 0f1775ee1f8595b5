#!/bin/sh
# Installs what is needed, builds what the sample print needs and prints it.
# The tests and benchmarks are built by scripts/test.sh, in the same build
# folder, with the same settings.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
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
echo "Configuring and building the filters, PPDs and marvek-decode (log: $log)"
# shellcheck disable=SC2086
quiet cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" $launcher
# What the samples need; the colour filter and its library once the tree has them.
targets="rastertoMarvek marvek-pdftopdf pstoMarvek marvek-decode ppds"
for t in rastertoMarvekColor VireoLib; do
  cmake --build build --target help 2>/dev/null | grep -q "^\.\.\. $t\$" && targets="$targets $t"
done
# shellcheck disable=SC2086
quiet cmake --build build -j"$jobs" --target $targets
./scripts/sample-job.sh build out
# The colour sample through a colour printer's PPD, when the tree builds its filter.
if [ -x build/prnt/gdi_color_filter/rastertoMarvekColor ]; then
  ./scripts/sample-job.sh build out/colour build/ppd/Marvek-Tansy-Series.ppd samples/colour-sample.pdf
fi

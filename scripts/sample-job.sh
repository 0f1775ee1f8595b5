#!/bin/sh
# Prints a bundled sample document the way CUPS would: cupsfilter with a
# generated PPD and the built filters turns the document (samples/sample.pdf
# unless told otherwise) into the printer stream OUT_DIR/sample-job.prn, and
# marvek-decode turns that stream back into PNG pages in OUT_DIR.
# usage: scripts/sample-job.sh BUILD_DIR OUT_DIR [PPD [DOCUMENT]]
set -eu
if [ $# -lt 2 ] || [ $# -gt 4 ]; then
  echo "usage: $0 BUILD_DIR OUT_DIR [PPD [DOCUMENT]]" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
out=$2
ppd=${3:-$build/ppd/Marvek-Rowan-Series.ppd}
doc=${4:-$root/samples/sample.pdf}
mkdir -p "$out"
[ -f "$ppd" ] || { echo "$0: no PPD $ppd (build the package first)" >&2; exit 1; }

# cupsfilter gives the filters no side channel: descriptor 4 stays closed.
# The colour filter finds its library in the build tree.
if ! "$root/tests/support/cupsfilter-chain.sh" -B "$build" -p "$ppd" -t "Marvek sample" \
     -E MARVEK_VIREOLIB="$build/cms/libVireoLib.so" \
     -L "$out/sample-job.log" "$doc" "$out/sample-job.prn" 4>&-; then
  echo "$0: the CUPS chain failed; its messages are in $out/sample-job.log" >&2
  exit 1
fi
# A job that printed leaves no error line behind.
if grep -n 'ERROR' "$out/sample-job.log" >&2; then
  echo "$0: the job printed, but the lines above of $out/sample-job.log report errors" >&2
  exit 1
fi
"$build/tools/marvek-decode/marvek-decode" --out "$out" "$out/sample-job.prn" >"$out/sample-job.txt"
echo "Printed $(basename "$doc") with $(basename "$ppd"):"
echo "  printer stream $out/sample-job.prn ($(wc -c <"$out/sample-job.prn") bytes), records in $out/sample-job.txt"
echo "  filter messages in $out/sample-job.log"
echo "Decoded pages:"
grep '\.png$' "$out/sample-job.txt"

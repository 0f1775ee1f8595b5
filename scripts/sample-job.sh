#!/bin/sh
# Prints the bundled two-page sample document the way CUPS would: cupsfilter
# with a generated monochrome PPD and the built filters turns samples/sample.pdf
# into the printer stream OUT_DIR/sample-job.prn, and marvek-decode turns that
# stream back into PNG pages in OUT_DIR.
# usage: scripts/sample-job.sh BUILD_DIR OUT_DIR [PPD]
set -eu
if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  echo "usage: $0 BUILD_DIR OUT_DIR [PPD]" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
out=$2
ppd=${3:-$build/ppd/Marvek-Rowan-Series.ppd}
mkdir -p "$out"
[ -f "$ppd" ] || { echo "$0: no PPD $ppd (build the package first)" >&2; exit 1; }

# cupsfilter gives the filters no side channel: descriptor 4 stays closed.
if ! "$root/tests/support/cupsfilter-chain.sh" -B "$build" -p "$ppd" -t "Marvek sample" \
     -L "$out/sample-job.log" "$root/samples/sample.pdf" "$out/sample-job.prn" 4>&-; then
  echo "$0: the CUPS chain failed; its messages are in $out/sample-job.log" >&2
  exit 1
fi
# A job that printed leaves no error line behind.
if grep -n 'ERROR' "$out/sample-job.log" >&2; then
  echo "$0: the job printed, but the lines above of $out/sample-job.log report errors" >&2
  exit 1
fi
"$build/tools/marvek-decode/marvek-decode" --out "$out" "$out/sample-job.prn" >"$out/sample-job.txt"
echo "Printed samples/sample.pdf with $(basename "$ppd"):"
echo "  printer stream $out/sample-job.prn ($(wc -c <"$out/sample-job.prn") bytes), records in $out/sample-job.txt"
echo "  filter messages in $out/sample-job.log"
echo "Decoded pages:"
grep '\.png$' "$out/sample-job.txt"

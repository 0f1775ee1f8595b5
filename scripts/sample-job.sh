#!/bin/sh
# Prints a bundled sample document the way CUPS would: cupsfilter with a
# generated PPD and the built filters turns the document (samples/sample.pdf
# unless told otherwise) into the printer stream OUT_DIR/sample-job.prn, and
# marvek-decode turns that stream back into PNG pages in OUT_DIR. A PostScript
# printer's stream is PJL around PostScript: its PJL header is listed and the
# PostScript rendered with Ghostscript instead.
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
# cupsfilter lives in /usr/sbin, which a normal user's PATH lacks.
PATH=$PATH:/usr/sbin:/sbin
export PATH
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
echo "Printed $(basename "$doc") with $(basename "$ppd"):"
echo "  printer stream $out/sample-job.prn ($(wc -c <"$out/sample-job.prn") bytes), records in $out/sample-job.txt"
echo "  filter messages in $out/sample-job.log"
prn=$out/sample-job.prn
if grep -q '^\*cupsFilter:.*pstoMarvek' "$ppd"; then
  # PJL lines up to the switch into PostScript, then the PostScript up to
  # the closing universal exit.
  ps_at=$(grep -abo -m1 '%!PS' "$prn" | head -1 | cut -d: -f1)
  [ -n "$ps_at" ] || { echo "$0: no PostScript in $prn" >&2; exit 1; }
  head -c "$ps_at" "$prn" | sed 's/\x1b/<ESC>/g' | grep '@PJL' >"$out/sample-job.txt" || true
  uel_at=$(grep -abo "$(printf '\033')%-12345X" "$prn" | cut -d: -f1 | tail -1)
  [ -n "$uel_at" ] && [ "$uel_at" -gt "$ps_at" ] || uel_at=$(wc -c <"$prn")
  tail -c +"$((ps_at + 1))" "$prn" | head -c "$((uel_at - ps_at))" >"$out/sample-job.ps"
  rm -f "$out"/page-*.png
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r100 -o "$out/page-%03d.png" "$out/sample-job.ps"
  echo "PJL header (in $out/sample-job.txt):"
  sed 's/^/  /' "$out/sample-job.txt"
  echo "PostScript pages rendered by Ghostscript at 100 dpi:"
  ls "$out"/page-*.png
  exit 0
fi
"$build/tools/marvek-decode/marvek-decode" --out "$out" "$prn" >"$out/sample-job.txt"
echo "Decoded pages:"
grep '\.png$' "$out/sample-job.txt"

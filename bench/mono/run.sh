#!/bin/sh
# Renders a multi-page text document and a photograph at 600 dpi A4 to CUPS
# raster (8-bit grey) once, then times the mono filter on them.
#   bench/mono/run.sh [BUILD_DIR]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
cmake --build "$build" -j2 --target rastertoMarvek mono_filter_bench >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/mono-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The text: a licence text set by CUPS's own text filter, first 4 pages.
cupsfilter -m application/pdf /usr/share/common-licenses/GPL-3 > "$work/text-all.pdf" 2>/dev/null
qpdf --empty --pages "$work/text-all.pdf" 1-4 -- "$work/text.pdf"
gsopts="-q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=cups -r600 -sPAPERSIZE=a4 -dFIXEDMEDIA
 -dcupsColorSpace=0 -dcupsBitsPerColor=8 -dcupsColorOrder=0"
# shellcheck disable=SC2086
gs $gsopts -sOutputFile="$work/text-4pages.ras" "$work/text.pdf"
# shellcheck disable=SC2086
gs $gsopts -sOutputFile="$work/photo.ras" "$here/photo.ps"

"$build/bench/mono/mono_filter_bench" "$(find "$build" -type f -name rastertoMarvek -perm -u+x | head -1)" \
  "$work/text-4pages.ras" "$work/photo.ras"

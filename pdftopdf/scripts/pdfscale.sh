#!/bin/sh
# Scales every page of a PDF to fit a paper size, keeping the proportions.
# Usage: pdfscale.sh INPUT OUTPUT WIDTH HEIGHT   (width and height in points)
set -eu
[ $# -eq 4 ] || { echo "Usage: $0 INPUT OUTPUT WIDTH HEIGHT" >&2; exit 2; }
in=$1 out=$2 width=$3 height=$4
for n in "$width" "$height"; do
  case $n in
    ''|*[!0-9]*|0*) echo "$0: size must be a positive whole number of points" >&2; exit 2 ;;
  esac
done
# Names must not read as options, argument files or devices to Ghostscript,
# and '%' in the output name must stay literal.
case $in in /*) ;; *) in=./$in ;; esac
case $out in /*) ;; *) out=./$out ;; esac
out=$(printf '%s\n' "$out" | sed 's/%/%%/g')
exec "${GS:-/usr/bin/gs}" -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=pdfwrite \
  -dFIXEDMEDIA -dPDFFitPage "-dDEVICEWIDTHPOINTS=$width" "-dDEVICEHEIGHTPOINTS=$height" \
  "-sOutputFile=$out" -f "$in"

#!/bin/sh
# Runs two builds of the colour filter on the same raster jobs, platforms and
# option sets and compares the printer streams byte for byte.
#
# usage: compare-colour-streams.sh OLD_DIR NEW_BUILD_DIR
#   OLD_DIR holds rastertoMarvekColor and libVireoLib.so of the build to
#   compare with (copied there before a change); NEW_BUILD_DIR is a build tree.
# Exit status 0 when every stream is identical.
set -eu
old=$(cd "$1" && pwd)
new=$(cd "$2" && pwd)
work=$(mktemp -d /tmp/marvek-compare-XXXXXX)
trap 'rm -rf "$work"' EXIT INT TERM

# Pages: a photo-like picture (shading, rings, a noisy image), an office page
# (text and two coloured boxes), and a grey picture; each as RGB and grey
# raster at 600 dpi. Sizes cross the 1536-line page bands in different places.
cat >"$work/pages.ps" <<'EOF'
%!PS
/photo {
  << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 600 850]
     /Function << /FunctionType 2 /Domain [0 1] /C0 [0.95 0.2 0.1] /C1 [0.1 0.3 0.9] /N 1 >>
     /Extend [true true] >> shfill
  1 1 40 { /i exch def
    i 37 mul 100 mod 100 div i 53 mul 100 mod 100 div i 71 mul 100 mod 100 div setrgbcolor
    300 420 i 7 mul 0 360 arc fill } for
  7 srand
  gsave 20 20 translate 400 200 scale
  64 32 8 [64 0 0 32 0 0] { 6144 string 0 1 6143 { 1 index exch rand 256 mod put } for } bind
  false 3 colorimage grestore
} def
/office {
  /Helvetica findfont 10 scalefont setfont 0 setgray
  0 1 70 { /i exch def 36 800 i 11 mul sub moveto
    (Quarterly report: the figures of the office stay within plan, line ) show i 3 string cvs show } for
  0.8 0.1 0.1 setrgbcolor 300 700 60 30 rectfill
  0.1 0.4 0.8 setrgbcolor 36 40 200 8 rectfill
} def
photo showpage
office showpage
photo office showpage
EOF

raster() {  # raster NAME COLOURSPACE(1 RGB, 3 W... as gs numbers) WIDTHPT HEIGHTPT
  gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=cups -r600 -dcupsBitsPerColor=8 -dcupsColorSpace="$2" \
    -dDEVICEWIDTHPOINTS="$3" -dDEVICEHEIGHTPOINTS="$4" -dFIXEDMEDIA -sOutputFile="$work/$1.ras" "$work/pages.ps"
}
raster a4-rgb 1 595 842
raster a4-grey 0 595 842
raster a5-rgb 1 420 595
raster letter-rgb 1 612 792
raster a6-grey 0 298 420
raster b5-rgb 1 516 729

tansy=$new/ppd/Marvek-Tansy-Series.ppd
begonia=$new/ppd/Marvek-Begonia-Series.ppd
# No colour model of the catalogue is on platform C: the same PPD naming it.
sed 's/PlatForm\/PLATFORM_Z/PlatForm\/PLATFORM_C/' "$tansy" >"$work/platform-c.ppd"

fail=0
count=0
both() {  # both PPD RASTER OPTIONS: each build's stream in old.prn and new.prn
  for side in old new; do
    if [ $side = old ]; then bin=$old/rastertoMarvekColor lib=$old/libVireoLib.so
    else bin=$new/prnt/gdi_color_filter/rastertoMarvekColor lib=$new/cms/libVireoLib.so; fi
    PPD=$1 MARVEK_VIREOLIB=$lib MARVEK_MANUAL_DUPLEX_PAUSE=0 TMPDIR=$work \
      "$bin" 7 tester compare 1 "$3" "$work/$2.ras" >"$work/$side.prn" 2>"$work/$side.err" || true
  done
}
run() {  # run PPD RASTER OPTIONS
  # The job header carries the time to the minute, and on a slow machine a
  # keep-alive (00 00) may fall between two pages: a pair that differs is run
  # again, up to three times.
  for attempt in 1 2 3; do
    both "$@"
    cmp -s "$work/old.prn" "$work/new.prn" && break
  done
  count=$((count + 1))
  if cmp -s "$work/old.prn" "$work/new.prn" && [ -s "$work/old.prn" ]; then
    echo "same  $(wc -c <"$work/new.prn") bytes: $(basename "$1") $2 '$3'"
  else
    echo "DIFF  $(wc -c <"$work/old.prn") / $(wc -c <"$work/new.prn") bytes: $(basename "$1") $2 '$3'"
    fail=$((fail + 1))
  fi
}

for ppd in "$tansy" "$begonia" "$work/platform-c.ppd"; do
  run "$ppd" a4-rgb ""
  run "$ppd" a4-grey ""
  run "$ppd" a5-rgb "Duplex=DuplexNoTumble"
  run "$ppd" a5-rgb "Duplex=DuplexTumble ImageRotation=True"
  run "$ppd" a5-rgb "ImageRotation=True"
  run "$ppd" a5-rgb "ManualDuplex=True"
  run "$ppd" a5-rgb "FeedLongEdge=True PageSize=A5"
  run "$ppd" a6-grey "ManualDuplex=True ImageRotation=True"
  run "$ppd" letter-rgb "DPI1200=True PrintBlackByKOnly=True"
  run "$ppd" b5-rgb "TonerMode=True Density=3 Contrast=Level5"
  run "$ppd" a6-grey "copies=2 Collate=True"
done
echo "$count jobs, $fail differ"
[ $fail -eq 0 ]

#!/bin/bash
# Proves the chain harness runs our filters inside the real cupsfilter: the
# PPD's filter lines, the pre-filter line, job options, the -E environment,
# build-tree discovery and failure reporting.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
chain=$here/cupsfilter-chain.sh
probe=$here/probe-filter.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/chain-selftest.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

ppd() {  # ppd FILE FILTER-LINES...
  local f=$1; shift
  {
    cat <<'PPD'
*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "PROBE.PPD"
*Manufacturer: "Marvek"
*Product: "(Probe)"
*ModelName: "Marvek Probe"
*ShortNickName: "Marvek Probe"
*NickName: "Marvek Probe"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*OpenUI *PageSize: PickOne
*DefaultPageSize: A4
*PageSize A4/A4: "<</PageSize[595 842]>>setpagedevice"
*CloseUI: *PageSize
*DefaultImageableArea: A4
*ImageableArea A4: "0 0 595 842"
*DefaultPaperDimension: A4
*PaperDimension A4: "595 842"
PPD
    printf '%s\n' "$@"
  } > "$f"
}

# The probe tells its role from its file name.
for role in marvek-probe marvek-probe-pre marvek-probe-fail; do
  cp "$probe" "$work/$role"
done

gs -q -dSAFER -sDEVICE=pdfwrite -o "$work/in.pdf" -c "showpage showpage showpage" \
  || fail "Ghostscript could not make the input"

# Pre-filter and final filter named by the PPD, both ours.
ppd "$work/a.ppd" \
  '*cupsFilter2: "application/vnd.cups-pdf application/vnd.marvek-probe 0 marvek-probe"' \
  '*cupsPreFilter: "application/pdf 0 marvek-probe-pre"'
value="it's \$HOME \"quoted\""
"$chain" -p "$work/a.ppd" -o Duplex=DuplexNoTumble -o collate=true -n 2 -t "Probe title" \
  -U alice -F "$work/marvek-probe" -F "$work/marvek-probe-pre" \
  -E "PROBE_VALUE=$value" -E "PROBE_LOG=$work/pre.log" -L "$work/a.log" \
  "$work/in.pdf" "$work/a.out" || { cat "$work/a.log" >&2; fail "chain failed"; }
grep -qx 'MARVEK-PROBE marvek-probe' "$work/a.out" || fail "final filter did not run"
grep -qx 'job=1 user=alice title=Probe title copies=2' "$work/a.out" || fail "job arguments lost"
grep -q '^options=.*Duplex=DuplexNoTumble' "$work/a.out" || fail "job options lost"
grep -qx "PPD=$work/a.ppd" "$work/a.out" || fail "PPD not passed"
grep -qxF "PROBE_VALUE=$value" "$work/a.out" || fail "environment not passed intact"
grep -qx '%PDF-' "$work/a.out" || fail "final filter did not get PDF"
grep -qx 'MARVEK-PROBE marvek-probe-pre ran' "$work/pre.log" || fail "pre-filter did not run"

# A program found in the build tree replaces the system's choice; a failing
# filter makes the chain fail.
mkdir -p "$work/build/psfilter"
cp "$probe" "$work/build/psfilter/pstoMarvek"
ppd "$work/b.ppd" '*cupsFilter: "application/vnd.cups-pdf 0 pstoMarvek"'
"$chain" -B "$work/build" -p "$work/b.ppd" -L "$work/b.log" "$work/in.pdf" "$work/b.out" \
  || { cat "$work/b.log" >&2; fail "chain with build tree failed"; }
grep -qx 'MARVEK-PROBE pstoMarvek' "$work/b.out" || fail "build-tree filter not used"

ppd "$work/c.ppd" '*cupsFilter: "application/vnd.cups-pdf 0 marvek-probe-fail"'
if "$chain" -p "$work/c.ppd" -F "$work/marvek-probe-fail" -L "$work/c.log" \
     "$work/in.pdf" "$work/c.out"; then
  fail "a failing filter went unnoticed"
fi
grep -q 'probe failing on purpose' "$work/c.log" || fail "filter messages not logged"
echo "chain harness: 1 passed, 0 failed"

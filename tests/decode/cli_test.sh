#!/bin/sh
# The command line of marvek-decode: --out, "-" for standard input, exit codes
# and the message naming the first bad byte.
# usage: cli_test.sh MARVEK_DECODE MARVEK_SAMPLE_JOB WORK_DIR
set -u
decode=$1 sample=$2 dir=$3
rm -rf "$dir" && mkdir -p "$dir/png" || exit 1
fail() { echo "FAIL: $*"; exit 1; }

"$sample" "$dir/job.gdi" || fail "sample job"

"$decode" --out "$dir/png" "$dir/job.gdi" >"$dir/out.txt" 2>"$dir/err.txt"
[ $? -eq 0 ] || fail "valid stream: exit $? $(cat "$dir/err.txt")"
[ -s "$dir/png/page-001.png" ] || fail "no PNG written"
[ -e "$dir/png/page-002.png" ] && fail "a one-page job gave two pictures"
grep -q 'GDI_RASTER_IMAGE' "$dir/out.txt" || fail "records not listed"
grep -q '^platform C, mono profile, 1 page(s)$' "$dir/out.txt" || fail "summary line missing"
head -c 8 "$dir/png/page-001.png" | od -An -tx1 | grep -q '89 50 4e 47 0d 0a 1a 0a' || fail "not a PNG"

"$decode" - <"$dir/job.gdi" >"$dir/stdin.txt" 2>&1 || fail "stdin: exit $?"
cmp -s "$dir/out.txt" "$dir/stdin.txt" && fail "--out made no difference to the listing"
grep -v '/page-' "$dir/out.txt" >"$dir/out-nopng.txt"
cmp -s "$dir/out-nopng.txt" "$dir/stdin.txt" || fail "standard input read differently from the file"

# Cut short: the first missing byte is reported.
size=$(wc -c <"$dir/job.gdi")
head -c $((size - 3)) "$dir/job.gdi" >"$dir/short.gdi"
"$decode" "$dir/short.gdi" >/dev/null 2>"$dir/err.txt"
rc=$?
[ $rc -eq 1 ] || fail "truncated stream: exit $rc"
grep -Eq '^marvek-decode: bad record at offset [0-9]+: ' "$dir/err.txt" || fail "message: $(cat "$dir/err.txt")"

# One byte changed in the page description (offset 142, inside GDI_PAGE_SPEC).
{ head -c 142 "$dir/job.gdi"; printf "Z"; tail -c +144 "$dir/job.gdi"; } >"$dir/flip.gdi"
"$decode" - <"$dir/flip.gdi" >/dev/null 2>"$dir/err.txt"
rc=$?
[ $rc -eq 1 ] || fail "changed byte: exit $rc"
grep -q '^marvek-decode: bad record at offset 138: GDI_PAGE_SPEC: checksum' "$dir/err.txt" || fail "message: $(cat "$dir/err.txt")"

"$decode" "$dir/missing.gdi" >/dev/null 2>&1
[ $? -eq 2 ] || fail "missing file must exit 2"
"$decode" >/dev/null 2>&1
[ $? -eq 2 ] || fail "no argument must exit 2"
echo "PASS"

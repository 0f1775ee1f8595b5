#!/bin/sh
# Makes a one-page platform-C job holding a test chart, checks it with
# marvek-decode and writes its page as a PNG.
# usage: scripts/sample-job.sh BUILD_DIR OUT_DIR
set -eu
if [ $# -ne 2 ]; then
  echo "usage: $0 BUILD_DIR OUT_DIR" >&2
  exit 2
fi
build=$1 out=$2
tools="$build/tools/marvek-decode"
mkdir -p "$out"
"$tools/marvek-sample-job" "$out/sample-job.gdi"
"$tools/marvek-decode" --out "$out" "$out/sample-job.gdi" >"$out/sample-job.txt"
echo "Sample job: $out/sample-job.gdi ($(wc -c <"$out/sample-job.gdi") bytes); records listed in $out/sample-job.txt"
echo "Decoded pages:"
grep '\.png$' "$out/sample-job.txt"

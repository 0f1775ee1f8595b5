#!/bin/sh
# Fails when lines changed since BASE are not laid out as .clang-format says;
# untouched lines are not checked. BASE: the first argument, else
# $MARVEK_FORMAT_BASE, else where the branch left main (on main itself, the
# commit before HEAD). Prints the changes clang-format would make.
set -eu
cd "$(dirname "$0")/.."
base=${1:-${MARVEK_FORMAT_BASE:-}}
if [ -z "$base" ]; then
  if git rev-parse -q --verify main >/dev/null && [ "$(git rev-parse HEAD)" != "$(git rev-parse main)" ]; then
    base=$(git merge-base HEAD main)
  else
    base=HEAD~1
  fi
fi
cf=$(command -v git-clang-format || command -v git-clang-format-14 || true)
if [ -z "$cf" ]; then
  echo "$0: git-clang-format not found (Debian package clang-format)" >&2
  exit 1
fi
# Generated tables are written by their generators, not by hand.
out=$("$cf" --diff --extensions c,cc,cpp,h,hpp "$base" -- . ':!*/qm_tables.inc' 2>&1) || true
case "$out" in
  ""|*"no modified files to format"*|*"clang-format did not modify any files"*)
    echo "check-format: changed lines since $(git rev-parse --short "$base") are formatted"
    exit 0 ;;
esac
printf '%s\n' "$out"
echo "check-format: format the lines above (git clang-format $base)" >&2
exit 1

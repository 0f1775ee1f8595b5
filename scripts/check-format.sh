#!/bin/sh
# Fails when lines changed since BASE are not laid out as .clang-format says;
# untouched lines are not checked. BASE: the first argument, else
# $MARVEK_FORMAT_BASE, else where the branch left main (on main itself, the
# commit before HEAD). Prints the changes clang-format would make.
#   scripts/check-format.sh --apply   formats every hand-written file instead.
set -eu
cd "$(dirname "$0")/.."
# Files their generators write (a test compares them with the generator's
# output), so never formatted by hand.
generated=':!cms/bi_clusthreshhighlpi.cpp :!cms/con2_clusthreshhighlpi.cpp :!cms/con2_clusthreshmedlpi.cpp
:!cms/gdi1ctil.cpp :!prnt/gdi_filter/ht_tables.cpp'
cf=$(command -v clang-format || command -v clang-format-14 || true)
gcf=$(command -v git-clang-format || command -v git-clang-format-14 || true)
if [ -z "$cf" ] || [ -z "$gcf" ]; then
  echo "$0: clang-format not found (Debian package clang-format)" >&2
  exit 1
fi
if [ "${1:-}" = "--apply" ]; then
  # shellcheck disable=SC2086
  git ls-files -z -- '*.c' '*.cpp' '*.h' $generated | xargs -0 "$cf" -i
  exit 0
fi
base=${1:-${MARVEK_FORMAT_BASE:-}}
if [ -z "$base" ]; then
  if git rev-parse -q --verify main >/dev/null && [ "$(git rev-parse HEAD)" != "$(git rev-parse main)" ]; then
    base=$(git merge-base HEAD main)
  else
    base=HEAD~1
  fi
fi
# shellcheck disable=SC2086
out=$("$gcf" --binary "$cf" --diff --extensions c,cpp,h "$base" -- . $generated 2>&1) || true
case "$out" in
  ""|*"no modified files to format"*|*"clang-format did not modify any files"*)
    echo "check-format: changed lines since $(git rev-parse --short "$base") are formatted"
    exit 0 ;;
esac
printf '%s\n' "$out"
echo "check-format: format the lines above (git clang-format $base)" >&2
exit 1

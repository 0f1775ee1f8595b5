#!/bin/sh
# Test filter for the chain harness. Installed under a name ending in "-pre"
# it passes the document on and notes the call in $PROBE_LOG; ending in
# "-fail" it fails; else it prints what it was given.
name=$(basename "$0")
in=${6:-/dev/stdin}
case $name in
  *-pre)
    echo "MARVEK-PROBE $name ran" >> "${PROBE_LOG:?}"
    cat "$in" ;;
  *-fail)
    echo "ERROR: probe failing on purpose" >&2
    exit 1 ;;
  *)
    printf 'MARVEK-PROBE %s\n' "$name"
    printf 'job=%s user=%s title=%s copies=%s\n' "$1" "$2" "$3" "$4"
    printf 'options=%s\n' "$5"
    printf 'PPD=%s\n' "$PPD"
    printf 'PROBE_VALUE=%s\n' "${PROBE_VALUE:-}"
    head -c 5 "$in"; echo ;;
esac

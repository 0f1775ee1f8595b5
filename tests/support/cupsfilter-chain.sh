#!/bin/bash
# Runs a document through the real CUPS filter chain of a PPD, with this
# package's freshly built filters standing in the system's filter directory.
#
# Usage:
#   cupsfilter-chain.sh [options] -p PPD INPUT OUTPUT
#
#   -p PPD          the queue's PPD (required)
#   INPUT           the document; its type is auto-typed unless -i is given
#   OUTPUT          receives the final printer stream (what the backend would get)
#
#   Passed on to cupsfilter:
#   -o NAME=VALUE   job option, repeatable (becomes the filters' argv[5])
#   -n COPIES       copies (argv[4]); default 1
#   -t TITLE        job title (argv[3])
#   -U USER         user name (argv[2] and USER)
#   -i TYPE         input MIME type instead of auto-typing
#   -m TYPE         final MIME type; default "printer/marvek", i.e. the whole
#                   chain down to the PPD's last filter. Give an intermediate
#                   type (application/vnd.cups-raster, ...) to stop earlier.
#
#   Own options:
#   -B DIR          build tree searched for rastertoMarvek, rastertoMarvekColor,
#                   marvek-pdftopdf and pstoMarvek (default: $MARVEK_BUILD_DIR,
#                   else <repo>/build)
#   -F [NAME=]PATH  add a filter program (under NAME, default its base name);
#                   replaces a system or build-tree filter of that name
#   -E VAR=VALUE    environment for this package's filters and those added
#                   with -F, repeatable (e.g. DEVICE_URI, TMPDIR)
#                   marvek-pdftopdf is given MARVEK_PDFSCALE_SH pointing at the
#                   script in this source tree, as the installed one may be
#                   missing here; -E overrides it.
#   -J JOBID        job id (argv[1]) this package's filters see instead of
#                   cupsfilter's fixed "1", e.g. to match another spooler's job
#   -L FILE         write cupsfilter's and the filters' messages (stderr) to FILE
#   -K DIR          keep the private server tree in DIR (for debugging)
#
# Exit status is cupsfilter's: 0 when every filter succeeded, 1 otherwise;
# 2 for a usage error.
#
# How the chain is made: cupsfilter -c <private cups-files.conf> -e -p PPD.
# The private ServerBin has a filter/ folder with a symlink to every program
# of the system's filter folder, overlaid with this package's filters. The
# private ServerRoot links the system's *.types/*.convs; the MIME database in
# CUPS's DataDir is used as installed. With -e cupsfilter adds the PPD's
# *cupsFilter, *cupsFilter2 and *cupsPreFilter lines to the graph, just as
# cupsd does for a queue.
#
# What the filters see (cupsfilter 2.4): argv[1] job id "1" (fixed;
# cupsfilter's -j means something else), user, title, copies, options, and the
# file name for the first filter only (argv[0] becomes the program's path
# through the wrapper). The environment is
# built from scratch: CONTENT_TYPE, FINAL_CONTENT_TYPE, CUPS_DATADIR,
# CUPS_SERVERBIN, CUPS_SERVERROOT, CHARSET, LANG, PATH, PPD, PRINTER,
# PRINTER_INFO, PRINTER_LOCATION, USER. No DEVICE_URI, no TMPDIR and nothing of
# the caller's environment: hence -E, which wraps each of this package's
# filters in a small script that exports the given variables first.
# When run as root, cupsfilter refuses programs that are not root-owned or are
# group/world writable; the wrappers live in a private 0700 tree, so the build
# tree's modes do not matter.
set -eu
umask 022

usage() {
  sed -n '2,/^set -eu/{/^#/s/^# \{0,1\}//p}' "$0" >&2
  exit 2
}

ppd="" ; copies=1 ; title="" ; user="" ; itype="" ; mtype="printer/marvek"
repo=$(cd "$(dirname "$0")/../.." && pwd)
build="${MARVEK_BUILD_DIR:-$repo/build}"
log="" ; keep="" ; jobid=""
opts=() ; envs=() ; extras=()

while getopts "p:o:n:t:U:i:m:B:F:E:J:L:K:h" c; do
  case $c in
    p) ppd=$OPTARG ;;
    o) opts+=(-o "$OPTARG") ;;
    n) copies=$OPTARG ;;
    t) title=$OPTARG ;;
    U) user=$OPTARG ;;
    i) itype=$OPTARG ;;
    m) mtype=$OPTARG ;;
    B) build=$OPTARG ;;
    F) extras+=("$OPTARG") ;;
    E) case $OPTARG in *=*) envs+=("$OPTARG") ;; *) echo "-E needs VAR=VALUE" >&2; exit 2 ;; esac ;;
    J) jobid=$OPTARG ;;
    L) log=$OPTARG ;;
    K) keep=$OPTARG ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
[ $# -eq 2 ] && [ -n "$ppd" ] || usage
input=$1 ; output=$2
[ -f "$ppd" ] || { echo "cupsfilter-chain: no PPD $ppd" >&2; exit 2; }
[ -f "$input" ] || { echo "cupsfilter-chain: no input $input" >&2; exit 2; }

abspath() { case $1 in /*) printf '%s\n' "$1" ;; *) printf '%s/%s\n' "$PWD" "$1" ;; esac; }
ppd=$(abspath "$ppd") ; input=$(abspath "$input")

if [ -n "$keep" ]; then
  root=$(abspath "$keep"); rm -rf "$root"; mkdir -p "$root"; chmod 700 "$root"
  root=$(cd "$root" && pwd -P)
else
  root=$(mktemp -d "${TMPDIR:-/tmp}/cupsfilter-chain.XXXXXX")
  trap 'rm -rf "$root"' EXIT
  # cupsfilter refuses filter paths with "..", so no such part may remain.
  root=$(cd "$root" && pwd -P)
fi
sysbin=$(cups-config --serverbin 2>/dev/null || echo /usr/lib/cups)
sysroot=$(cups-config --serverroot 2>/dev/null || echo /etc/cups)
mkdir -p "$root/bin/filter"
for f in "$sysbin"/filter/*; do
  [ -e "$f" ] && ln -s "$f" "$root/bin/filter/"
done
for f in "$sysroot"/*.types "$sysroot"/*.convs; do
  [ -e "$f" ] && ln -s "$f" "$root/"
done
printf 'ServerBin %s\n' "$root/bin" > "$root/cups-files.conf"

# Files a filter needs that only an installed package has.
defaults_for() {  # defaults_for NAME
  case $1 in
    marvek-pdftopdf)
      [ -f "$repo/pdftopdf/scripts/pdfscale.sh" ] &&
        printf '%s\n' "MARVEK_PDFSCALE_SH=$repo/pdftopdf/scripts/pdfscale.sh" ;;
  esac
  return 0
}

# One wrapper per program: sets the environment, then runs the real file.
add_filter() {  # add_filter NAME PATH
  local w="$root/bin/filter/$1" e
  local defaults=()
  mapfile -t defaults < <(defaults_for "$1")
  rm -f "$w"
  {
    echo '#!/bin/bash'
    for e in "${defaults[@]+"${defaults[@]}"}" "${envs[@]+"${envs[@]}"}"; do
      printf 'export %s=%q\n' "${e%%=*}" "${e#*=}"
    done
    [ -n "$jobid" ] && printf 'set -- %q "${@:2}"\n' "$jobid"
    printf 'exec %q "$@"\n' "$(abspath "$2")"
  } > "$w"
  chmod 755 "$w"
}

if [ -d "$build" ]; then
  for name in rastertoMarvek rastertoMarvekColor marvek-pdftopdf pstoMarvek; do
    found=$(find "$build" -maxdepth 4 -type f -name "$name" -perm -u+x -print -quit 2>/dev/null || true)
    [ -n "$found" ] && add_filter "$name" "$found"
  done
fi
for x in "${extras[@]+"${extras[@]}"}"; do
  case $x in
    *=*) add_filter "${x%%=*}" "${x#*=}" ;;
    *) add_filter "$(basename "$x")" "$x" ;;
  esac
done

args=(-c "$root/cups-files.conf" -e -p "$ppd" -m "$mtype" -n "$copies")
[ -n "$title" ] && args+=(-t "$title")
[ -n "$user" ] && args+=(-U "$user")
[ -n "$itype" ] && args+=(-i "$itype")
args+=("${opts[@]+"${opts[@]}"}")

status=0
if [ -n "$log" ]; then
  cupsfilter "${args[@]}" "$input" > "$output" 2> "$log" || status=$?
else
  cupsfilter "${args[@]}" "$input" > "$output" || status=$?
fi
exit $status

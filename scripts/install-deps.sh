#!/bin/sh
# Installs from Debian's packages everything the build, the tests and the sample job need.
# Safe to run again: apt-get skips what is already there. apt's output goes
# to a log (shown only when it fails).
set -eu
# liblcms2-dev and the CMYK profile of libgs-common serve the colour library's bench only.
PKGS="build-essential cmake pkg-config git
 libcups2-dev libcupsimage2-dev libjbig-dev jbigkit-bin libusb-1.0-0-dev libpng-dev
 libgtest-dev libgmock-dev libbenchmark-dev
 cups cups-client cups-daemon cups-filters cups-ppdc cups-bsd
 ghostscript qpdf poppler-utils python3 ccache
 liblcms2-dev libgs-common
 libpappl-dev chromium
 clang libclang-rt-14-dev clang-format"
missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
log=$(mktemp "${TMPDIR:-/tmp}/marvek-apt.XXXXXX")
echo "Installing:$missing (log: $log)"
# shellcheck disable=SC2086
if ! { $SUDO apt-get update -qq && $SUDO apt-get install -y -qq --no-install-recommends $missing; } >"$log" 2>&1; then
  tail -30 "$log" >&2
  echo "$0: apt-get failed; the whole output is in $log" >&2
  exit 1
fi
rm -f "$log"

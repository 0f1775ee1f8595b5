#!/bin/sh
# Installs from Debian's packages everything the build, the tests and the sample job need.
# Safe to run again: apt-get skips what is already there.
set -eu
PKGS="build-essential cmake pkg-config git
 libcups2-dev libcupsimage2-dev libjbig-dev jbigkit-bin libusb-1.0-0-dev libpng-dev
 libgtest-dev libgmock-dev libbenchmark-dev
 cups cups-client cups-filters cups-ppdc cups-bsd
 ghostscript qpdf poppler-utils
 clang libclang-rt-14-dev"
missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq --no-install-recommends $missing

#!/bin/sh
# Installs from Debian's packages what one use of the tree needs:
#   install-deps.sh [quick|test|package]    (default: test, which is everything)
# quick: the build of the filters and the sample print (scripts/quickstart.sh);
# package: the Debian package and its checks (scripts/package.sh);
# test: all of that, the test suite, the benchmarks and the fuzzing build.
# Safe to run again: only what is missing is installed. One line per apt
# step; apt's output goes to a log that is shown only when it fails.
set -eu
set_=${1:-test}
QUICK="g++ make cmake pkg-config ccache
 libcups2-dev libcupsimage2-dev libjbig-dev libusb-1.0-0-dev libpng-dev
 cups ghostscript qpdf"
# dpkg-shlibdeps (dpkg-dev) calls file; lintian and hardening-check (devscripts)
# judge the package.
# The package carries the printer application, built on libpappl-dev.
PACKAGE="$QUICK dpkg-dev file lintian devscripts libpappl-dev"
# liblcms2-dev and the CMYK profile of libgs-common serve the colour library's bench only.
# chromium: screenshots of the printer application's web pages; dbus and
# avahi-daemon: ippfind finding the printer application (cups-ipp-utils).
TEST="$PACKAGE git python3 jbigkit-bin poppler-utils cups-bsd cups-ipp-utils chromium dbus avahi-daemon
 libgtest-dev libgmock-dev libbenchmark-dev liblcms2-dev libgs-common
 clang libclang-rt-14-dev clang-format"
case $set_ in
quick) PKGS=$QUICK ;;
package) PKGS=$PACKAGE ;;
test) PKGS=$TEST ;;
*) echo "usage: $0 [quick|test|package]" >&2; exit 2 ;;
esac
missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 || {
    echo "$0: these packages are missing and installing them needs root:$missing" >&2
    exit 1
  }
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
log=$(mktemp "${TMPDIR:-/tmp}/marvek-apt.XXXXXX")
n=$(echo $missing | wc -w)
echo "Installing $n packages:$missing (log: $log)"
apt_step() {  # apt_step TEXT COMMAND...
  text=$1; shift
  start=$(date +%s)
  printf '  apt: %s ...' "$text"
  # shellcheck disable=SC2086
  if ! $SUDO "$@" >>"$log" 2>&1; then
    echo " failed"
    tail -30 "$log" >&2
    echo "$0: apt-get failed; the whole output is in $log" >&2
    exit 1
  fi
  echo " done ($(($(date +%s) - start)) s)"
}
apt_opts="-y -q -o DPkg::Lock::Timeout=900 --no-install-recommends"
apt_step "reading the package lists" apt-get -q -o DPkg::Lock::Timeout=900 update
# shellcheck disable=SC2086
apt_step "downloading the packages and what they depend on" apt-get $apt_opts --download-only install $missing
# shellcheck disable=SC2086
apt_step "unpacking and setting them up" apt-get $apt_opts install $missing
rm -f "$log"

#!/bin/sh
# Makes build-cross/ARCH/sysroot: the target's libraries and headers for a
# cross build, unpacked from Debian's ARCH .debs, beside a dpkg database of
# those packages (build-cross/ARCH/dpkg) through which dpkg-shlibdeps finds
# the packages a cross-built program needs. The host's own packages and
# architectures stay as they are. Kept once complete.
#
#   scripts/cross-sysroot.sh ARCH [LOG]     prints the sysroot's path
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
arch=${1:?usage: $0 ARCH [LOG]}
out="$root/build-cross/$arch"
sysroot="$out/sysroot"
admin="$out/dpkg"
mkdir -p "$out"
log=${2:-$out/sysroot.log}
fail() { echo "$0: $*; the log is $log" >&2; tail -20 "$log" >&2; exit 1; }

targets="libc6-dev libstdc++-12-dev libcups2-dev libcupsimage2-dev libjbig-dev libusb-1.0-0-dev libpng-dev zlib1g-dev libgtest-dev libgmock-dev"
# .complete holds the package list the sysroot was made from (empty: this
# first list), and a sysroot made from another list is made again.
made=none
[ ! -f "$sysroot/.complete" ] || made=$(cat "$sysroot/.complete")
[ -n "$made" ] || made=$targets
# The printer application of the arm64 package (a print server on an ARM
# board); the other architectures' packages go without it for now.
[ "$arch" != arm64 ] || targets="$targets libpappl-dev"
apt="$out/apt"
if [ "$made" != "$targets" ]; then
  echo "== $arch: sysroot of $arch packages" >&2
  rm -rf "$apt" "$sysroot" "$admin"
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/debs" "$sysroot"
  : >"$apt/status"
  set -- -o "APT::Architecture=$arch" -o "APT::Architectures::=$arch" \
    -o "Dir::State::Lists=$apt/lists" -o "Dir::State::status=$apt/status" \
    -o "Dir::Cache=$apt/cache" -o Debug::NoLocking=1 -o APT::Sandbox::User=root
  apt-get "$@" update -qq >>"$log" 2>&1 || fail "apt-get update for $arch failed"
  # shellcheck disable=SC2086
  pkgs=$(apt-cache "$@" depends --recurse --no-recommends --no-suggests --no-conflicts \
           --no-breaks --no-replaces --no-enhances $targets 2>>"$log" |
         grep -v '^ ' | grep -v '^<' | sed "s/:$arch\$//" | sort -u)
  [ -n "$pkgs" ] || fail "no packages resolved for $arch"
  # shellcheck disable=SC2086
  (cd "$apt/debs" && apt-get "$@" download $pkgs) >>"$log" 2>&1 ||
    fail "downloading the $arch packages failed"
  for deb in "$apt/debs"/*.deb; do
    dpkg-deb -x "$deb" "$sysroot" || fail "unpacking $deb failed"
  done
  # Absolute symbolic links of the .debs point into the host; turn them
  # into links inside the sysroot.
  find "$sysroot" -type l | while read -r l; do
    t=$(readlink "$l")
    case "$t" in /*) ln -sfn "$sysroot$t" "$l" ;; esac
  done
  echo "$targets" >"$sysroot/.complete"
fi

# The packages as installed, with their files under the sysroot's path and
# their shlibs and symbols files, so that dpkg-query --search and
# --control-path answer for the sysroot's libraries.
if [ ! -f "$admin/.complete" ]; then
  rm -rf "$admin"
  mkdir -p "$admin/info" "$admin/updates"
  : >"$admin/status"
  # Info files named PACKAGE:ARCH for Multi-Arch: same packages.
  echo 1 >"$admin/info/format"
  tmp="$out/control.tmp"
  for deb in "$apt/debs"/*.deb; do
    rm -rf "$tmp"
    dpkg-deb -e "$deb" "$tmp" || fail "reading the control part of $deb failed"
    pkg=$(dpkg-deb -f "$deb" Package)
    { sed '/^Status:/d' "$tmp/control"; echo "Status: install ok installed"; echo; } >>"$admin/status"
    name="$pkg:$arch"
    [ "$(dpkg-deb -f "$deb" Multi-Arch)" = same ] || name=$pkg
    dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -e 's|^\./|/|' -e 's|/$||' -e '/^$/d' \
      -e "s|^|$sysroot|" >"$admin/info/$name.list"
    for f in shlibs symbols; do
      [ ! -f "$tmp/$f" ] || cp "$tmp/$f" "$admin/info/$name.$f"
    done
  done
  rm -rf "$tmp"
  touch "$admin/.complete"
fi
echo "$sysroot"

#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the Debian package from the build, installs it with dpkg into a
# scratch root (a dpkg database of its own, so the machine's packages are
# never touched, as root or not), runs kob --version from it and removes it.
# Usage: deb_check.sh BUILD_DIR
set -eu
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$scratch" && "${CPACK:-cpack}" -G DEB -B "$scratch/out" --config "$build/CPackConfig.cmake") >"$scratch/log" 2>&1 ||
  { cat "$scratch/log" >&2; fail "cpack"; }
set -- "$scratch"/out/kob_*.deb
[ -f "$1" ] || fail "no kob_*.deb built"
deb=$1

[ "$(dpkg-deb -f "$deb" Package)" = kob ] || fail "package name"
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "no maintainer"
depends=$(dpkg-deb -f "$deb" Depends)
echo "$depends" | grep -q libncursesw6 || fail "no ncurses dependency: $depends"
# Every dependency is a package this machine has, so dpkg -i here would succeed.
for p in $(echo "$depends" | sed 's/([^)]*)//g; s/[,|]/ /g'); do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
    fail "dependency $p is not installed here"
done
dpkg-deb -c "$deb" | grep -q ' \./usr/share/man/man1/kob\.1\.gz$' || fail "no compressed manual page"

root=$scratch/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
# The scratch database knows none of the machine's packages, hence
# --force-depends; the dependencies were checked above.
dpkg="dpkg --root=$root --force-not-root --force-depends --log=/dev/null"
$dpkg -i "$deb" >"$scratch/log" 2>&1 || { cat "$scratch/log" >&2; fail "dpkg -i"; }
version=$("$root/usr/bin/kob" --version) || fail "kob --version from the package"
[ "$version" = "kob $(dpkg-deb -f "$deb" Version)" ] || fail "kob --version says \"$version\""
gzip -t "$root/usr/share/man/man1/kob.1.gz" || fail "the manual page is not gzip"
$dpkg -r kob >"$scratch/log" 2>&1 || { cat "$scratch/log" >&2; fail "dpkg -r"; }
[ ! -e "$root/usr/bin/kob" ] || fail "dpkg -r left usr/bin/kob"
echo "installed, ran and removed: $version"

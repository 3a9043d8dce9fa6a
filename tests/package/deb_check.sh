#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the Debian package from the build with a maintainer of its own,
# checks what it carries (copyright, changelog, licence, the hardening of the
# program, the relay's service with /etc/default/kob as a configuration file)
# and runs lintian on it, which must report no error and no warning. Then
# installs it with dpkg into a scratch root (a dpkg database of its own, so
# the machine's packages are never touched, as root or not), where it creates
# the service's user and enables nothing, runs kob --version from it, removes
# it and purges it. Needs no root.
# Usage: [KOB_HARDENED=0] deb_check.sh BUILD_DIR
set -eu
build=$1
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
maintainer="KOB package check <package-check@kob.test>"

(cd "$scratch" && "${CPACK:-cpack}" -G DEB -B "$scratch/out" --config "$build/CPackConfig.cmake" \
  -D "CPACK_DEBIAN_PACKAGE_MAINTAINER=$maintainer") >"$scratch/log" 2>&1 ||
  { cat "$scratch/log" >&2; fail "cpack"; }
set -- "$scratch"/out/kob_*.deb
[ -f "$1" ] || fail "no kob_*.deb built"
deb=$1
version=$(dpkg-deb -f "$deb" Version)

[ "$(dpkg-deb -f "$deb" Package)" = kob ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Maintainer)" = "$maintainer" ] || fail "maintainer: $(dpkg-deb -f "$deb" Maintainer)"
depends=$(dpkg-deb -f "$deb" Depends)
echo "$depends" | grep -q libncursesw6 || fail "no ncurses dependency: $depends"
# The router helper's libraries are the package's too, though kob itself
# does not load them.
echo "$depends" | grep -q libminiupnpc || fail "no miniupnpc dependency: $depends"
echo "$depends" | grep -q libnatpmp || fail "no natpmp dependency: $depends"
# Every dependency is a package this machine has, so dpkg -i here would succeed.
for p in $(echo "$depends" | sed 's/([^)]*)//g; s/[,|]/ /g'); do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
    fail "dependency $p is not installed here"
done

# What the package carries, unpacked without installing it.
files=$scratch/files
dpkg-deb -x "$deb" "$files" || fail "dpkg-deb -x"
doc=$files/usr/share/doc/kob
gzip -t "$files/usr/share/man/man1/kob.1.gz" || fail "no compressed manual page"
head -n 1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in the machine-readable format"
grep -qx 'License: GPL-2+' "$doc/copyright" || fail "the copyright file names no GPL-2+ licence"
zcat "$doc/changelog.gz" >"$scratch/changelog" || fail "no changelog.gz"
[ "$(dpkg-parsechangelog -l "$scratch/changelog" -S Version)" = "$version" ] ||
  fail "the changelog's latest entry is not version $version"
[ "$(dpkg-parsechangelog -l "$scratch/changelog" -S Maintainer)" = "$maintainer" ] ||
  fail "the changelog's latest entry is not signed by the maintainer"
zcat "$doc/NEWS.gz" | grep -q "^$version " || fail "NEWS.gz says nothing of $version"
# The sanitizer builds go without the hardening (KOB_HARDENED=0).
helper=$files/usr/libexec/kob/kob-router-helper
[ -x "$helper" ] || fail "the package carries no executable /usr/libexec/kob/kob-router-helper"
if [ "${KOB_HARDENED:-1}" = 1 ]; then
  sh "$here/hardening_check.sh" "$files/usr/bin/kob" >/dev/null || fail "the packaged kob is not hardened"
  sh "$here/hardening_check.sh" "$helper" >/dev/null || fail "the packaged router helper is not hardened"
fi

# The relay's service: the unit for /usr/bin/kob, its user and directory,
# and its settings, which the package keeps as a configuration file.
for f in usr/lib/systemd/system/kob-serve.service usr/lib/sysusers.d/kob.conf usr/lib/tmpfiles.d/kob.conf etc/default/kob; do
  [ -f "$files/$f" ] || fail "the package carries no /$f"
done
grep -qx 'ExecStart=/usr/bin/kob --serve $KOB_ARGS' "$files/usr/lib/systemd/system/kob-serve.service" ||
  fail "the unit does not start /usr/bin/kob --serve"
grep -qx 'EnvironmentFile=-/etc/default/kob' "$files/usr/lib/systemd/system/kob-serve.service" ||
  fail "the unit does not read /etc/default/kob"
control=$scratch/control
mkdir "$control"
dpkg-deb -e "$deb" "$control" || fail "dpkg-deb -e"
[ "$(cat "$control/conffiles")" = /etc/default/kob ] || fail "conffiles: $(cat "$control/conffiles")"
# The service is installed disabled: no maintainer script (its comments
# aside) enables or starts it.
for script in "$control"/preinst "$control"/postinst "$control"/prerm "$control"/postrm; do
  [ -f "$script" ] || continue
  if sed '/^[[:space:]]*#/d' "$script" | grep -Eq 'systemctl|deb-systemd-helper|deb-systemd-invoke'; then
    fail "$(basename "$script") enables or starts the service"
  fi
done

# lintian as a distribution runs it; only its informational notes may stay.
command -v lintian >/dev/null || fail "lintian is not installed (apt-get install lintian)"
lintian "$deb" >"$scratch/lintian" 2>&1 || true
grep -v '^running with root privileges is not recommended!$' "$scratch/lintian" >"$scratch/lintian.found" || true
if grep -q '^[EW]: ' "$scratch/lintian.found"; then
  cat "$scratch/lintian.found" >&2
  fail "lintian reports errors or warnings"
fi

# Installing into the scratch root: dpkg looks for ldconfig and
# start-stop-daemon on PATH, which a user's PATH often lacks (/sbin).
root=$scratch/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
# The scratch database knows none of the machine's packages, hence
# --force-depends; the dependencies were checked above. The scratch root has
# no shell to chroot into: the maintainer script runs here, with DPKG_ROOT
# naming the root it works on.
dpkg() { PATH="$PATH:/usr/local/sbin:/usr/sbin:/sbin" command dpkg --root="$root" --force-not-root \
  --force-depends --force-script-chrootless --log=/dev/null "$@"; }
dpkg -i "$deb" >"$scratch/log" 2>&1 || { cat "$scratch/log" >&2; fail "dpkg -i"; }
# The postinst made the service's user, where the tool for it is installed.
if command -v systemd-sysusers >/dev/null; then
  grep -q '^kob:x:[0-9]*:[0-9]*:KOB relay:/var/lib/kob:' "$root/etc/passwd" ||
    fail "dpkg -i made no user kob with home /var/lib/kob: $(cat "$root/etc/passwd" 2>&1)"
fi
[ ! -e "$root/etc/systemd/system/multi-user.target.wants/kob-serve.service" ] || fail "dpkg -i enabled kob-serve"
"$root/usr/bin/kob" --version >"$scratch/version" || fail "kob --version from the package"
[ "$(head -n 1 "$scratch/version")" = "kob $version" ] || fail "kob --version begins \"$(head -n 1 "$scratch/version")\""
grep -q '^License GPL-2.0-or-later: ' "$scratch/version" || fail "kob --version names no licence"
# The installed kob finds the installed helper: its usage line, not kob's.
"$root/usr/libexec/kob/kob-router-helper" 2>"$scratch/usage" && fail "the router helper ran without its job"
grep -q '^kob-router-helper: ' "$scratch/usage" || fail "the router helper did not say what it is"
dpkg -r kob >"$scratch/log" 2>&1 || { cat "$scratch/log" >&2; fail "dpkg -r"; }
[ ! -e "$root/usr/bin/kob" ] || fail "dpkg -r left usr/bin/kob"
[ ! -e "$root/usr/libexec/kob" ] || fail "dpkg -r left usr/libexec/kob"
[ -f "$root/etc/default/kob" ] || fail "dpkg -r removed the configuration file /etc/default/kob"
dpkg --purge kob >"$scratch/log" 2>&1 || { cat "$scratch/log" >&2; fail "dpkg --purge"; }
[ ! -e "$root/etc/default/kob" ] || fail "dpkg --purge left /etc/default/kob"
echo "lintian clean, installed, ran, removed and purged: kob $version"

#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Runs Debian's lintian on each of the four packages: no error and no warning may be left (the
# overrides in packaging/debian/*.lintian-overrides each say why a tag does not apply). Informational
# and pedantic tags are shown, not failed on; packaging/LINTIAN.md explains those that remain.
# Usage: debian_lintian.sh FOLDER VERSION (the packages are VERSION-1)
set -u
folder=$1
version=$2
. "$(dirname "$0")/common.sh"

command -v lintian >/dev/null 2>&1 || { echo "lintian is not installed: skipped"; exit 77; }
architecture=$(dpkg --print-architecture)
for package in veldrin libveldrin1 libveldrin-dev python3-veldrin; do
    deb=$folder/${package}_${version}-1_$architecture.deb
    [ -f "$deb" ] || fail "no $(basename "$deb") in $folder"
    set -- "$@" "$deb"
done
shift 2

# lintian warns on stderr when it runs as root, as CI does; that is no finding about the packages.
output=$(lintian --fail-on error,warning --display-info --pedantic "$@" 2>&1)
status=$?
printf '%s\n' "$output" | grep -v '^running with root privileges is not recommended!$'
[ "$status" -eq 0 ] || fail "lintian found errors or warnings (exit status $status)"
echo "lintian $(lintian --version | sed 's/^Lintian v//'): no error, no warning in $# packages"

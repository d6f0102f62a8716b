#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# tools/apt-deb-src against apt source files written here (apt reads them through APT_CONFIG): each
# case gives the files and the deb-src entries expected, or none and exit status 1.
# Usage: apt_deb_src.sh TOOL
set -u
tool=$1
command -v apt-config >/dev/null 2>&1 || { echo "apt-config is not installed: skipped"; exit 77; }
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[ -n "$codename" ] || { echo "/etc/os-release names no release: skipped"; exit 77; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

# run_case NAME: runs the tool on $scratch/NAME/sources.list and sources.list.d/, compares its output
# with $scratch/NAME/expected (no such file: the tool must fail).
run_case() {
    dir=$scratch/$1
    mkdir -p "$dir/sources.list.d"
    printf 'Dir::Etc::sourcelist "%s/sources.list";\nDir::Etc::sourceparts "%s/sources.list.d";\n' "$dir" "$dir" >"$dir/apt.conf"
    actual=$(APT_CONFIG="$dir/apt.conf" "$tool" 2>"$dir/stderr")
    status=$?
    if [ -f "$dir/expected" ]; then
        if [ "$status" -ne 0 ] || [ "$actual" != "$(cat "$dir/expected")" ]; then
            echo "FAILED: $1: exit $status, $(cat "$dir/stderr")"
            printf '%s\n' "$actual" | diff -u "$dir/expected" - | sed 's/^/    /'
            failures=$((failures + 1))
        fi
    elif [ "$status" -ne 1 ] || [ -n "$actual" ] || ! grep -q "no deb entry for $codename" "$dir/stderr"; then
        echo "FAILED: $1: expected no entry and exit 1, got exit $status: $actual $(cat "$dir/stderr")"
        failures=$((failures + 1))
    fi
}

# deb822: the release's suites of a deb entry (a proxy's URI, two components), a key block written
# into Signed-By, Trusted; entries of another distribution, deb-src and disabled ones are left out.
mkdir -p "$scratch/deb822/sources.list.d"
cat >"$scratch/deb822/sources.list.d/debian.sources" <<EOF_SOURCES
# The archive through a local proxy.
Types: deb
URIs: http://proxy.invalid:3142/debian
Suites: $codename $codename-updates $codename-backports
Components: main contrib
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

types: deb deb-src
uris: http://mirror.invalid/debian-security
suites: $codename-security
components: main
signed-by:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mDMEZ0000000
 -----END PGP PUBLIC KEY BLOCK-----
trusted: yes

Types: deb
URIs: http://disabled.invalid/debian
Suites: $codename
Components: main
Enabled: no

Types: deb-src
URIs: http://sources.invalid/debian
Suites: $codename
Components: main
EOF_SOURCES
cat >"$scratch/deb822/sources.list.d/other.sources" <<EOF_SOURCES
Types: deb
URIs: https://vendor.invalid/apt
Suites: nodistro $codename-vendor
Components: main
Signed-By: /usr/share/keyrings/vendor.gpg
EOF_SOURCES
cat >"$scratch/deb822/expected" <<EOF_EXPECTED
Types: deb-src
URIs: http://proxy.invalid:3142/debian
Suites: $codename $codename-updates $codename-backports
Components: main contrib
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://mirror.invalid/debian-security
Suites: $codename-security
Components: main
Signed-By: 
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mDMEZ0000000
 -----END PGP PUBLIC KEY BLOCK-----
Trusted: yes
EOF_EXPECTED
run_case deb822

# One-line form: options in brackets (signed-by, trusted, arch), comments, deb-src lines and other
# distributions, in sources.list and in a .list file.
mkdir -p "$scratch/one-line/sources.list.d"
cat >"$scratch/one-line/sources.list" <<EOF_SOURCES
# deb http://commented.invalid/debian $codename main
deb [arch=amd64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://mirror.invalid/debian $codename main non-free-firmware
deb-src http://mirror.invalid/debian $codename main
deb http://mirror.invalid/debian-security $codename-security main # security updates
deb https://vendor.invalid/apt stable main
EOF_SOURCES
cat >"$scratch/one-line/sources.list.d/updates.list" <<EOF_SOURCES
deb [ trusted=yes ] http://local.invalid/debian $codename-updates main
EOF_SOURCES
cat >"$scratch/one-line/expected" <<EOF_EXPECTED
Types: deb-src
URIs: http://mirror.invalid/debian
Suites: $codename
Components: main non-free-firmware
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://mirror.invalid/debian-security
Suites: $codename-security
Components: main

Types: deb-src
URIs: http://local.invalid/debian
Suites: $codename-updates
Components: main
Trusted: yes
EOF_EXPECTED
run_case one-line

# Nothing of this release: no entry, and a clear message.
mkdir -p "$scratch/none/sources.list.d"
echo "deb https://vendor.invalid/apt stable main" >"$scratch/none/sources.list"
run_case none

[ "$failures" -eq 0 ] || exit 1
echo "apt-deb-src: deb822, one-line and no-entry cases pass for $codename"

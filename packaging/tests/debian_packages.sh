#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Checks the Debian packages that build-debian-packages made: the control fields (the computed
# dependencies among them), the symbols and shlibs of libveldrin1, the exact contents of each package
# with owners and modes, the compressed manual pages and changelog, the copyright file; then unpacks
# all four into a scratch root and runs the program from there with the unpacked library, and the
# Python module with Debian's python3 against the same library.
# Usage: debian_packages.sh FOLDER VERSION SOURCE BUILT-VELDRIN MAP (the packages are VERSION-1)
set -u
folder=$1
version=$2
package_version=$version-1
source=$3
built=$4
map=$5
. "$(dirname "$0")/common.sh"

for tool in dpkg dpkg-deb dpkg-architecture; do
    command -v "$tool" >/dev/null 2>&1 || { echo "$tool is not installed (package dpkg-dev): skipped"; exit 77; }
done
architecture=$(dpkg --print-architecture)
triplet=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

deb() { echo "$folder/${1}_${package_version}_$architecture.deb"; }
packages="veldrin libveldrin1 libveldrin-dev python3-veldrin"
for package in $packages; do
    [ -f "$(deb $package)" ] || fail "no $(basename "$(deb $package)") in $folder"
done

# Control fields.
field() { dpkg-deb -f "$(deb "$1")" "$2"; }
expect_field() {
    [ "$(field "$1" "$2")" = "$3" ] || fail "$1: $2: $(field "$1" "$2"), not $3"
}
for package in $packages; do
    expect_field $package Package $package
    expect_field $package Version "$package_version"
    expect_field $package Architecture "$architecture"
done
expect_field veldrin Section utils
expect_field libveldrin1 Section libs
expect_field libveldrin-dev Section libdevel
expect_field python3-veldrin Section python
expect_field veldrin Multi-Arch foreign
expect_field libveldrin1 Multi-Arch same
expect_field libveldrin-dev Multi-Arch same
expect_field libveldrin1 Source veldrin
expect_field libveldrin-dev Source veldrin
expect_field python3-veldrin Source veldrin

# Dependencies: the program needs the library (at least the version of its symbols) and libc, not
# liblzo2, which only the library links; the library needs liblzo2's runtime package and libc, not
# libstdc++, which it carries; the development package pins the library's exact version.
depends_on() { field "$1" Depends | grep -Eq "(^|, )$2( |,|\$)"; }
depends_on veldrin "libveldrin1 \\(>= $version\\)" || fail "veldrin: Depends: $(field veldrin Depends)"
depends_on veldrin libc6 || fail "veldrin: Depends lacks libc6: $(field veldrin Depends)"
depends_on veldrin liblzo2-2 && fail "veldrin depends on liblzo2-2 itself: $(field veldrin Depends)"
depends_on libveldrin1 liblzo2-2 || fail "libveldrin1: Depends lacks liblzo2-2: $(field libveldrin1 Depends)"
depends_on libveldrin1 libc6 || fail "libveldrin1: Depends lacks libc6: $(field libveldrin1 Depends)"
depends_on libveldrin1 'libstdc\+\+6' && fail "libveldrin1 depends on libstdc++6: $(field libveldrin1 Depends)"
depends_on libveldrin-dev "libveldrin1 \\(= $package_version\\)" || fail "libveldrin-dev: Depends: $(field libveldrin-dev Depends)"
depends_on libveldrin-dev liblzo2-dev || fail "libveldrin-dev: Depends lacks liblzo2-dev: $(field libveldrin-dev Depends)"
# The module links the shared library, as Debian links bindings, and needs Python 3 and libc.
depends_on python3-veldrin "libveldrin1 \\(>= $version\\)" || fail "python3-veldrin: Depends: $(field python3-veldrin Depends)"
depends_on python3-veldrin python3 || fail "python3-veldrin: Depends lacks python3: $(field python3-veldrin Depends)"
depends_on python3-veldrin libc6 || fail "python3-veldrin: Depends lacks libc6: $(field python3-veldrin Depends)"
depends_on python3-veldrin liblzo2-2 && fail "python3-veldrin depends on liblzo2-2 itself: $(field python3-veldrin Depends)"

# The library's shlibs and symbols files, which give the programs linked with it their Depends.
dpkg-deb -e "$(deb libveldrin1)" "$scratch/control" || fail "dpkg-deb -e cannot unpack the control files of libveldrin1"
[ "$(cat "$scratch/control/shlibs")" = "libveldrin 1 libveldrin1 (>= $version)" ] ||
    fail "libveldrin1's shlibs: $(cat "$scratch/control/shlibs")"
[ "$(head -n 1 "$scratch/control/symbols")" = "libveldrin.so.1 libveldrin1 #MINVER#" ] ||
    fail "libveldrin1's symbols begin with: $(head -n 1 "$scratch/control/symbols")"
grep -qx 'activate-noawait ldconfig' "$scratch/control/triggers" 2>/dev/null ||
    fail "libveldrin1 does not activate the ldconfig trigger"

# Contents: exactly these files, owned by root, with these modes.
contents_of() {
    dpkg-deb -c "$(deb "$1")" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $1, $2, $6 }' | LC_ALL=C sort -k3
}
expect_contents() {
    package=$1
    expected=$(LC_ALL=C sort -k3)
    actual=$(contents_of "$package")
    [ "$actual" = "$expected" ] || fail "$package holds (mode, owner, path):
$actual
instead of:
$expected"
}
lib=usr/lib/$triplet
expect_contents veldrin <<EOF_CONTENTS
-rwxr-xr-x root/root usr/bin/veldrin
-rw-r--r-- root/root usr/share/doc/veldrin/README.md.gz
-rw-r--r-- root/root usr/share/doc/veldrin/changelog.Debian.gz
-rw-r--r-- root/root usr/share/doc/veldrin/changelog.gz
-rw-r--r-- root/root usr/share/doc/veldrin/copyright
-rw-r--r-- root/root usr/share/lintian/overrides/veldrin
-rw-r--r-- root/root usr/share/man/man1/veldrin.1.gz
EOF_CONTENTS
expect_contents libveldrin1 <<EOF_CONTENTS
lrwxrwxrwx root/root $lib/libveldrin.so.1
-rw-r--r-- root/root $lib/libveldrin.so.1.0.0
-rw-r--r-- root/root usr/share/doc/libveldrin1/changelog.Debian.gz
-rw-r--r-- root/root usr/share/doc/libveldrin1/changelog.gz
-rw-r--r-- root/root usr/share/doc/libveldrin1/copyright
-rw-r--r-- root/root usr/share/lintian/overrides/libveldrin1
EOF_CONTENTS
expect_contents libveldrin-dev <<EOF_CONTENTS
-rw-r--r-- root/root usr/include/veldrin.h
-rw-r--r-- root/root $lib/cmake/veldrin/veldrin-config-version.cmake
-rw-r--r-- root/root $lib/cmake/veldrin/veldrin-config.cmake
-rw-r--r-- root/root $lib/cmake/veldrin/veldrin-targets-release.cmake
-rw-r--r-- root/root $lib/cmake/veldrin/veldrin-targets.cmake
-rw-r--r-- root/root $lib/libveldrin.a
lrwxrwxrwx root/root $lib/libveldrin.so
-rw-r--r-- root/root $lib/pkgconfig/veldrin.pc
-rw-r--r-- root/root usr/share/doc/libveldrin-dev/changelog.Debian.gz
-rw-r--r-- root/root usr/share/doc/libveldrin-dev/changelog.gz
-rw-r--r-- root/root usr/share/doc/libveldrin-dev/copyright
-rw-r--r-- root/root usr/share/doc/libveldrin-dev/examples/list_variables.c
-rw-r--r-- root/root usr/share/lintian/overrides/libveldrin-dev
-rw-r--r-- root/root usr/share/man/man3/libveldrin.3.gz
EOF_CONTENTS

python=usr/lib/python3/dist-packages
expect_contents python3-veldrin <<EOF_CONTENTS
-rw-r--r-- root/root $python/veldrin-$version.egg-info/PKG-INFO
-rw-r--r-- root/root $python/veldrin-$version.egg-info/dependency_links.txt
-rw-r--r-- root/root $python/veldrin-$version.egg-info/top_level.txt
-rw-r--r-- root/root $python/veldrin/__init__.py
-rw-r--r-- root/root $python/veldrin/_veldrin.abi3.so
-rw-r--r-- root/root $python/veldrin/_veldrin.pyi
-rw-r--r-- root/root $python/veldrin/py.typed
-rw-r--r-- root/root usr/share/doc/python3-veldrin/README.md
-rw-r--r-- root/root usr/share/doc/python3-veldrin/changelog.Debian.gz
-rw-r--r-- root/root usr/share/doc/python3-veldrin/changelog.gz
-rw-r--r-- root/root usr/share/doc/python3-veldrin/copyright
-rwxr-xr-x root/root usr/share/doc/python3-veldrin/examples/dask_collection.py
-rw-r--r-- root/root usr/share/lintian/overrides/python3-veldrin
EOF_CONTENTS

# One root with all four packages, as dpkg would install them.
root=$scratch/root
for package in $packages; do
    dpkg -x "$(deb $package)" "$root" || fail "dpkg -x cannot unpack $package"
done
[ "$(readlink "$root/$lib/libveldrin.so")" = libveldrin.so.1 ] || fail "libveldrin.so does not point to libveldrin.so.1"
[ "$(readlink "$root/$lib/libveldrin.so.1")" = libveldrin.so.1.0.0 ] || fail "libveldrin.so.1 does not point to libveldrin.so.1.0.0"
gzip -dc "$root/usr/share/man/man1/veldrin.1.gz" | cmp -s - "$source/docs/veldrin.1" || fail "the packaged veldrin(1) differs"
gzip -dc "$root/usr/share/man/man3/libveldrin.3.gz" | cmp -s - "$source/docs/libveldrin.3" || fail "the packaged libveldrin(3) differs"
gzip -dc "$root/usr/share/doc/veldrin/README.md.gz" | cmp -s - "$source/README.md" || fail "the packaged README.md differs"
cmp -s "$root/usr/include/veldrin.h" "$source/include/veldrin.h" || fail "the packaged veldrin.h differs"
for package in $packages; do
    cmp -s "$root/usr/share/doc/$package/copyright" "$source/packaging/debian/copyright" ||
        fail "$package's copyright differs from packaging/debian/copyright"
    gzip -dc "$root/usr/share/doc/$package/changelog.gz" | cmp -s - "$source/CHANGELOG.md" ||
        fail "$package's changelog.gz is not CHANGELOG.md"
    gzip -dc "$root/usr/share/doc/$package/changelog.Debian.gz" | head -n 1 |
        grep -Eqx "veldrin \\($package_version\\) (unstable|UNRELEASED); urgency=medium" ||
        fail "$package's changelog.Debian.gz begins otherwise"
done
head -n 1 "$root/usr/share/doc/veldrin/copyright" |
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "the copyright file is not in the machine-readable format"

LD_LIBRARY_PATH="$root/$lib" check_installed_program "$root/usr/bin/veldrin" "$built" "$map" "$scratch"
LD_LIBRARY_PATH="$root/$lib" check_loads_library "$root/usr/bin/veldrin" "$root/$lib"
if command -v readelf >/dev/null 2>&1 && readelf -d "$root/usr/bin/veldrin" | grep -Eq '\((RPATH|RUNPATH)\)'; then
    fail "the packaged veldrin has a run path"
fi
# The module, with Debian's python3 and the unpacked library: its listing is the built program's.
module=$root/$python/veldrin/_veldrin.abi3.so
LD_LIBRARY_PATH="$root/$lib" check_loads_library "$module" "$root/$lib"
expected=$("$built" "$map") || fail "the built program does not list $map"
whole_map=$(cd "$(dirname "$map")" && pwd)/$(basename "$map")
listed=$(cd / && LD_LIBRARY_PATH="$root/$lib" PYTHONPATH="$root/$python" PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -c '
import sys, veldrin
assert veldrin.__file__.startswith(sys.argv[2]), veldrin.__file__
sys.stdout.write(veldrin.read(sys.argv[1]).listing)' "$whole_map" "$root/$python") || fail "the packaged module does not read $map"
[ "$listed" = "$expected" ] || fail "the packaged module lists $map differently:
$listed"

for package in $packages; do
    echo "$(basename "$(deb $package)"): $(stat -c %s "$(deb $package)") bytes, Depends: $(field $package Depends)"
done
echo "the unpacked veldrin and python3-veldrin list the example map with the unpacked libveldrin.so.1"

#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs the build into a staging folder (DESTDIR) under a chosen prefix and checks that exactly the
# program, the header, the shared library with its links, the static library, the pkg-config and
# CMake package files, the manual pages, README, LICENSE and CHANGELOG land there, and that the
# installed program works with the installed library, which it finds through its run path.
set -u
build=$1
source=$2
built=$3
map=$4
. "$(dirname "$0")/common.sh"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=/opt/veldrin-test

DESTDIR="$scratch/root" cmake --install "$build" --prefix "$prefix" >"$scratch/log" 2>&1 ||
    fail "cmake --install failed: $(cat "$scratch/log")"

libdir=$(cache_value "$build" CMAKE_INSTALL_LIBDIR)
# The exported targets' per-configuration file is named after the build type.
configuration=$(cache_value "$build" CMAKE_BUILD_TYPE | tr '[:upper:]' '[:lower:]')
expected=$(LC_ALL=C sort <<EOF_FILES
opt/veldrin-test/bin/veldrin
opt/veldrin-test/include/veldrin.h
opt/veldrin-test/$libdir/cmake/veldrin/veldrin-config-version.cmake
opt/veldrin-test/$libdir/cmake/veldrin/veldrin-config.cmake
opt/veldrin-test/$libdir/cmake/veldrin/veldrin-targets-${configuration:-noconfig}.cmake
opt/veldrin-test/$libdir/cmake/veldrin/veldrin-targets.cmake
opt/veldrin-test/$libdir/libveldrin.a
opt/veldrin-test/$libdir/libveldrin.so
opt/veldrin-test/$libdir/libveldrin.so.1
opt/veldrin-test/$libdir/libveldrin.so.1.0.0
opt/veldrin-test/$libdir/pkgconfig/veldrin.pc
opt/veldrin-test/share/doc/veldrin/CHANGELOG.md
opt/veldrin-test/share/doc/veldrin/LICENSE
opt/veldrin-test/share/doc/veldrin/README.md
opt/veldrin-test/share/man/man1/veldrin.1
opt/veldrin-test/share/man/man3/libveldrin.3
EOF_FILES
)
files=$(files_under "$scratch/root")
[ "$files" = "$expected" ] || fail "installed files differ from those expected:
$files"

root=$scratch/root$prefix
[ "$(readlink "$root/$libdir/libveldrin.so")" = libveldrin.so.1 ] || fail "libveldrin.so does not point to libveldrin.so.1"
[ "$(readlink "$root/$libdir/libveldrin.so.1")" = libveldrin.so.1.0.0 ] ||
    fail "libveldrin.so.1 does not point to libveldrin.so.1.0.0"
cmp -s "$root/share/man/man1/veldrin.1" "$source/docs/veldrin.1" || fail "the installed manual page veldrin(1) differs"
cmp -s "$root/share/man/man3/libveldrin.3" "$source/docs/libveldrin.3" || fail "the installed manual page libveldrin(3) differs"
cmp -s "$root/include/veldrin.h" "$source/include/veldrin.h" || fail "the installed veldrin.h differs"
for file in README.md LICENSE CHANGELOG.md; do
    cmp -s "$root/share/doc/veldrin/$file" "$source/$file" || fail "the installed $file differs"
done
# The pkg-config and CMake files name neither the build and source folders nor the prefix: the tree
# works wherever it is put.
if grep -rlF -e "$build" -e "$source" -e "$prefix" "$root/$libdir/pkgconfig" "$root/$libdir/cmake" >"$scratch/named"; then
    fail "installed files name the build or source folder or the prefix: $(cat "$scratch/named")"
fi
# The program finds the library through its run path, relative to where it lies.
check_installed_program "$root/bin/veldrin" "$built" "$map" "$scratch"
check_loads_library "$root/bin/veldrin" "$root/$libdir"
echo "installed under DESTDIR$prefix: $(echo "$files" | wc -l) files, veldrin lists the example map"

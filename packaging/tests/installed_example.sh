#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds examples/list_variables.c as a user would, against the installed tree (staged with DESTDIR,
# so it lies elsewhere than its prefix says), and runs it on the map: its output must be that of the
# example built in the source tree, with the installed library loaded.
#   installed_example.sh pkg-config BUILD SOURCE BUILT-EXAMPLE MAP
#     cc with `pkg-config --cflags --libs veldrin`, and a fully static program with --static;
#   installed_example.sh cmake BUILD SOURCE BUILT-EXAMPLE MAP
#     a CMake project with find_package(veldrin), linking veldrin::veldrin and veldrin::veldrin_static.
set -u
consumer=$1
build=$2
source=$3
built=$4
map=$5
. "$(dirname "$0")/common.sh"

command -v cc >/dev/null 2>&1 || { echo "cc is not installed: skipped"; exit 77; }
case $consumer in
    pkg-config) command -v pkg-config >/dev/null 2>&1 || { echo "pkg-config is not installed: skipped"; exit 77; } ;;
    cmake) command -v cmake >/dev/null 2>&1 || { echo "cmake is not installed: skipped"; exit 77; } ;;
    *) echo "unknown consumer: $consumer"; exit 2 ;;
esac

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
DESTDIR="$scratch/root" cmake --install "$build" --prefix /opt/veldrin-test >"$scratch/log" 2>&1 ||
    fail "cmake --install failed: $(cat "$scratch/log")"
tree=$scratch/root/opt/veldrin-test
libdir=$tree/$(cache_value "$build" CMAKE_INSTALL_LIBDIR)
expected=$("$built" "$map") || fail "the example built in the source tree does not list $map"
case $expected in
    "13 variables
MapName (Text) "*) ;;
    *) fail "the example built in the source tree lists $map unexpectedly: $expected" ;;
esac

# Runs a program built against the tree on the map; "shared" ones must load the tree's library.
check_program() {
    program=$1 linkage=$2
    listed=$(LD_LIBRARY_PATH="$libdir" "$program" "$map" 2>"$scratch/stderr")
    status=$?
    [ "$status" -eq 0 ] || fail "$(basename "$program") exited $status: $(cat "$scratch/stderr")"
    [ "$listed" = "$expected" ] || fail "$(basename "$program") lists $map differently:
$listed"
    if [ "$linkage" = shared ]; then
        LD_LIBRARY_PATH="$libdir" check_loads_library "$program" "$libdir"
    elif command -v readelf >/dev/null 2>&1 && readelf -d "$program" | grep -q 'NEEDED.*libveldrin'; then
        fail "$(basename "$program") needs libveldrin.so although it links the static library"
    fi
}

if [ "$consumer" = pkg-config ]; then
    export PKG_CONFIG_PATH="$libdir/pkgconfig"
    flags=$(pkg-config --cflags --libs veldrin) || fail "pkg-config does not find veldrin in $PKG_CONFIG_PATH"
    # shellcheck disable=SC2086
    cc -std=c99 -Wall -Wextra -Wpedantic -Werror "$source/examples/list_variables.c" $flags \
        -o "$scratch/list_variables" 2>"$scratch/cc" || fail "cc $flags failed: $(cat "$scratch/cc")"
    check_program "$scratch/list_variables" shared
    static_flags=$(pkg-config --static --cflags --libs veldrin) || fail "pkg-config --static failed"
    # shellcheck disable=SC2086
    cc -std=c99 -static "$source/examples/list_variables.c" $static_flags -o "$scratch/list_variables_static" \
        2>"$scratch/cc" || fail "cc -static $static_flags failed: $(cat "$scratch/cc")"
    check_program "$scratch/list_variables_static" static
    echo "pkg-config: $flags; the example lists the example map, linked shared and static"
else
    mkdir "$scratch/project"
    cp "$source/examples/list_variables.c" "$scratch/project/"
    cat >"$scratch/project/CMakeLists.txt" <<'EOF_PROJECT'
cmake_minimum_required(VERSION 3.20)
project(list_variables_user C)
find_package(veldrin 2 REQUIRED)
add_executable(list_variables list_variables.c)
target_link_libraries(list_variables PRIVATE veldrin::veldrin)
add_executable(list_variables_static list_variables.c)
target_link_libraries(list_variables_static PRIVATE veldrin::veldrin_static)
EOF_PROJECT
    cmake -S "$scratch/project" -B "$scratch/project-build" -DCMAKE_PREFIX_PATH="$tree" \
        -DCMAKE_BUILD_TYPE=Release >"$scratch/log" 2>&1 || fail "configuring with find_package(veldrin) failed:
$(cat "$scratch/log")"
    found=$(cache_value "$scratch/project-build" veldrin_DIR)
    [ "$found" = "$libdir/cmake/veldrin" ] || fail "find_package found veldrin in $found, not in the installed tree"
    cmake --build "$scratch/project-build" >"$scratch/log" 2>&1 || fail "building against veldrin::veldrin failed:
$(cat "$scratch/log")"
    check_program "$scratch/project-build/list_variables" shared
    check_program "$scratch/project-build/list_variables_static" static
    echo "find_package(veldrin) in $found; the example lists the example map with veldrin::veldrin and veldrin::veldrin_static"
fi

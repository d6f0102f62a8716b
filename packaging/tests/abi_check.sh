#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# libveldrin.so.1 keeps the binary interface of 2.0.0: the library is built with debug information in a
# folder of its own, described by abidw and compared by abidiff with the description that 2.0.0 left in
# packaging/. Functions may be added; nothing may be removed or changed. With --write, the description
# is written instead (done once, when a release's interface is frozen).
# Usage: abi_check.sh [--write] SOURCE-DIR BUILD-DIR BASELINE
set -u
write=no
if [ "${1:-}" = "--write" ]; then
    write=yes
    shift
fi
source_dir=$1
build_dir=$2
baseline=$3
. "$(dirname "$0")/common.sh"

for tool in abidw abidiff; do
    command -v "$tool" >/dev/null 2>&1 || { echo "$tool is not installed (package abigail-tools): skipped"; exit 77; }
done
# The description is of the x86-64 library; another architecture lays out the same types differently.
[ "$(uname -m)" = "x86_64" ] || { echo "the baseline describes x86-64: skipped on $(uname -m)"; exit 77; }

cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELDRIN_BUILD_TESTS=OFF \
    >"$build_dir.log" 2>&1 || fail "cannot configure the library in $build_dir: $(tail -n 20 "$build_dir.log")"
cmake --build "$build_dir" --target veldrin_shared >>"$build_dir.log" 2>&1 ||
    fail "cannot build the library in $build_dir: $(tail -n 20 "$build_dir.log")"

# Only the types of the public header, and no path of this machine.
described="$build_dir/libveldrin.abi"
abidw --no-corpus-path --no-comp-dir-path --headers-dir "$source_dir/include" --drop-private-types \
    --out-file "$described.raw" "$build_dir/lib/libveldrin.so.1" || fail "abidw cannot describe the library"
sed "s|path='$source_dir/|path='|" "$described.raw" >"$described"
if [ "$write" = yes ]; then
    cp "$described" "$baseline"
    echo "wrote $baseline"
    exit 0
fi

abidiff "$baseline" "$described" >"$build_dir/abidiff.txt" 2>&1
status=$?
# abidiff's status is a set of bits: 1 an error of its own, 2 a usage error, 4 a change, 8 an
# incompatible one. Added functions are a change that keeps every caller working; anything removed or
# changed is not (a member appended to a record is for a person to judge, with the header's rules).
report=$(cat "$build_dir/abidiff.txt")
[ $((status & 3)) -eq 0 ] || fail "abidiff failed ($status): $report"
[ $((status & 8)) -eq 0 ] || fail "an incompatible change to the 2.0 ABI: $report"
if [ $((status & 4)) -ne 0 ]; then
    printf '%s\n' "$report" | grep -q 'changes summary: 0 Removed, 0 Changed,' ||
        fail "the 2.0 ABI changed: $report"
    printf '%s\n' "$report" | grep 'changes summary' | grep -qv ': 0 Removed, 0 Changed' &&
        fail "the 2.0 ABI changed: $report"
fi
echo "libveldrin.so.1 keeps the 2.0.0 ABI ($(printf '%s\n' "$report" | grep -c '^  \[A\]') functions added)"

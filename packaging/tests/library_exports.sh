#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# The shared library exports exactly the functions of the public header (those of other platforms
# aside), each with the symbol version of the version script, and nothing else but that version.
# Usage: library_exports.sh LIBRARY HEADER VERSION-SCRIPT
set -u
library=$1
header=$2
version_script=$3
. "$(dirname "$0")/common.sh"
. "$(dirname "$0")/api_names.sh"

command -v nm >/dev/null 2>&1 || { echo "nm is not installed (package binutils): skipped"; exit 77; }

node=$(sed -n 's/^\([A-Z0-9_.]*\) *{.*/\1/p' "$version_script" | head -n 1)
[ -n "$node" ] || fail "no version node in $version_script"
functions=$(header_functions "$header" native)
[ -n "$functions" ] || fail "no function found in $header"

expected=$( { echo "A $node"; echo "$functions" | sed "s/^/T /; s/\$/@@$node/"; } | LC_ALL=C sort)
exported=$(nm -D --defined-only "$library" | awk '{ print $2, $3 }' | LC_ALL=C sort) ||
    fail "nm cannot read $library"
if [ "$exported" != "$expected" ]; then
    echo "$library exports (- expected, + exported):"
    printf '%s\n' "$expected" >"${TMPDIR:-/tmp}/veldrin-expected-exports.$$"
    printf '%s\n' "$exported" | diff -u "${TMPDIR:-/tmp}/veldrin-expected-exports.$$" -
    rm -f "${TMPDIR:-/tmp}/veldrin-expected-exports.$$"
    fail "the exports differ from the header's functions"
fi
echo "$(basename "$library") exports the $(echo "$functions" | wc -l) functions of veldrin.h, version $node, and nothing else"

#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# libveldrin(3) against the library it describes.
#   library_man_page.sh covers PAGE HEADER
#     every function, type, constant, version macro and message of the header is in the page, and
#     every function that the page's synopsis declares is in the header;
#   library_man_page.sh example PAGE INCLUDE-DIR LIBRARY VELDRIN MAP
#     the page's example program, taken from the rendered page, builds as C99 against the header and
#     the shared library and prints the name and type of each variable of the map, as veldrin lists them.
set -u
mode=$1
shift
. "$(dirname "$0")/common.sh"
. "$(dirname "$0")/api_names.sh"

check_covers() {
    page=$1 header=$2
    missing=""
    for name in $(header_functions "$header") $(header_types_and_constants "$header"); do
        grep -qF -- "$name" "$page" || missing="$missing $name"
    done
    header_messages "$header" >"$scratch/messages"
    [ -s "$scratch/messages" ] || fail "no message found in $header"
    while IFS= read -r message; do
        grep -qF -- "$message" "$page" || missing="$missing \"$message\""
    done <"$scratch/messages"
    [ -z "$missing" ] || fail "$(basename "$page") does not mention:$missing"

    header_functions "$header" >"$scratch/declared"
    awk '/^\.SH SYNOPSIS/ { on = 1; next } /^\.SH/ { on = 0 } on' "$page" |
        grep -o 'veldrin_[a-z0-9_]*(' | tr -d '(' | LC_ALL=C sort -u >"$scratch/synopsis"
    [ -s "$scratch/synopsis" ] || fail "the synopsis of $(basename "$page") declares no function"
    unknown=$(LC_ALL=C comm -23 "$scratch/synopsis" "$scratch/declared")
    [ -z "$unknown" ] || fail "the synopsis declares functions that veldrin.h lacks: $unknown"
    echo "$(basename "$page") covers the $(wc -l <"$scratch/declared") functions and $(header_types_and_constants "$header" | wc -l) types and constants of veldrin.h"
}

check_example() {
    page=$1 include=$2 library=$3 veldrin=$4 map=$5
    command -v cc >/dev/null 2>&1 || { echo "cc is not installed: skipped"; exit 77; }
    if command -v mandoc >/dev/null 2>&1; then
        mandoc -T ascii "$page" >"$scratch/rendered"
    elif command -v groff >/dev/null 2>&1; then
        groff -man -T ascii -P -cbou "$page" >"$scratch/rendered"
    else
        echo "neither mandoc nor groff is installed: skipped"
        exit 77
    fi
    backspace=$(printf '\b')
    # The program: from its first #include to the closing brace at the indentation it began with.
    sed "s/.$backspace//g" "$scratch/rendered" | awk '
        !on && /^ *#include <stdio.h>$/ { on = 1; margin = substr($0, 1, index($0, "#") - 1) }
        on { print substr($0, length(margin) + 1) }
        on && $0 == margin "}" { exit }' >"$scratch/example.c"
    [ -s "$scratch/example.c" ] || fail "no example program in $(basename "$page")"
    cc -std=c99 -Wall -Wextra -Wpedantic -Werror -I"$include" "$scratch/example.c" \
        -L"$(dirname "$library")" -lveldrin -o "$scratch/example" 2>"$scratch/cc" ||
        fail "the page's example does not build: $(cat "$scratch/cc")"

    listing=$("$veldrin" "$map") || fail "$veldrin does not list $map"
    expected=$(printf '%s\n' "$listing" | sed '1d; s/^\([^(]*(\([A-Za-z0-9]*\))\).*/\1/')
    printed=$(LD_LIBRARY_PATH=$(dirname "$library") "$scratch/example" "$map" 2>"$scratch/stderr")
    status=$?
    [ "$status" -eq 0 ] || fail "the page's example exited $status: $(cat "$scratch/stderr")"
    [ "$printed" = "$expected" ] || fail "the page's example prints:
$printed
instead of:
$expected"
    LD_LIBRARY_PATH=$(dirname "$library") "$scratch/example" "$scratch/none.Map.Gbx" >/dev/null 2>"$scratch/stderr"
    status=$?
    [ "$status" -eq 1 ] && [ "$(cat "$scratch/stderr")" = "File not found." ] ||
        fail "the page's example on a missing file: exit $status, $(cat "$scratch/stderr")"
    echo "the example of $(basename "$page") builds and names the $(echo "$printed" | wc -l) variables of the example map"
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
case $mode in
    covers) check_covers "$@" ;;
    example) check_example "$@" ;;
    *) echo "unknown check: $mode"; exit 2 ;;
esac

# shellcheck shell=sh
# SPDX-License-Identifier: GPL-2.0-or-later
# The names that the public header declares, one a line, sorted: for the checks of the manual page
# and of the library's exports.

# Every function declared with VELDRIN_API; with "native", those inside "#ifdef _WIN32" left out.
header_functions() {
    awk -v only_native="${2:-}" '
        /^#ifdef _WIN32/ { windows = 1 }
        windows && /^#endif/ { windows = 0; next }
        only_native == "native" && windows { next }
        /^VELDRIN_API / {
            line = $0
            sub(/\(.*/, "", line)
            sub(/.*[ *]/, "", line)
            print line
        }' "$1" | LC_ALL=C sort -u
}

# Every type (typedef), every constant of its enums and every version macro.
header_types_and_constants() {
    {
        sed -n 's/^typedef struct [a-z_]* \([a-z_]*\);$/\1/p; s/^} \(veldrin_[a-z_]*\);$/\1/p' "$1"
        sed -n 's/^ *\(VELDRIN_[A-Z0-9_]*\) = .*/\1/p' "$1"
        sed -n 's/^#define \(VELDRIN_VERSION_[A-Z]*\) .*/\1/p' "$1"
    } | LC_ALL=C sort -u
}

# The fixed message of every outcome, as the enum's comments quote it.
header_messages() {
    sed -n 's/^ *VELDRIN_[A-Z_]* = [0-9]*, *\/\* "\([^"]*\)".*/\1/p' "$1"
}

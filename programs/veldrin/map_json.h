// SPDX-License-Identifier: GPL-2.0-or-later
// One map as one JSON object, written from the library's typed walk, and the pieces it is made of: a
// JSON string from arbitrary bytes and the shortest JSON number of a float. Everything is appended to
// the caller's string, so a caller that keeps one string from map to map allocates nothing per map
// once the string has grown.
#pragma once

#include <string>
#include <string_view>

#include "veldrin.h"

// Appends the JSON object of one map to out, with no line end. `opened` is what the map's open
// returned; for an opened map the walk is consumed. Returns false when the object holds "error".
bool AppendMapJson(std::string* out, std::string_view path, veldrin_map* map, int opened);

// Building blocks, used by the command line for its own lines too:
void AppendJsonString(std::string* out, std::string_view bytes);  // quoted, escaped per RFC 8259; ill-formed UTF-8 becomes U+FFFD per maximal subpart; a zero byte is \u0000
void AppendJsonReal(std::string* out, float value);  // the shortest decimal that reads back as the same float32; NaN, Infinity, -Infinity as those three JSON strings

// The same text as AppendJsonReal, found with snprintf and strtof instead of std::to_chars: what
// AppendJsonReal does where the standard library has no floating-point std::to_chars. Declared here
// so that the tests compare both ways on every build.
void AppendJsonRealWithoutToChars(std::string* out, float value);

// SPDX-License-Identifier: GPL-2.0-or-later
// One map as one JSON object, written from the library's typed walk, and the pieces it is made of: a
// JSON string from arbitrary bytes and the shortest JSON number of a float. Each is written into a
// sink (output_sink.h), which the object streams through whatever its size, or appended to the
// caller's string, so that a caller that keeps one string from map to map allocates nothing per map
// once the string has grown.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "output_sink.h"
#include "veldrin.h"

// Writes the JSON object of one map into the sink, with no line end. `opened` is what the map's open
// returned; for an opened map the walk is consumed. Returns VELDRIN_OK when the map was listed, else the
// code of the object's "error"; when the sink fails (out of memory, or its drain refused) the object
// is cut short there and the result is VELDRIN_OUT_OF_MEMORY.
int WriteMapJson(OutputSink* out, std::string_view path, veldrin_map* map, int opened);

// Appends the JSON object of one map to out, with no line end. `opened` is what the map's open
// returned; for an opened map the walk is consumed. Returns false when the object holds "error".
bool AppendMapJson(std::string* out, std::string_view path, veldrin_map* map, int opened);

// The same, for a caller whose memory is bounded (the web page): a map whose object would grow past
// limit bytes is written as the failure "Out of memory.", as a body past the reader's body limit is.
// The walk is given up as soon as the next variable or element could take the object past the limit,
// before it is written. Returns VELDRIN_OK when the map was listed, else the failure
// code of its "error".
int AppendMapJsonWithin(std::string* out, std::string_view path, veldrin_map* map, int opened, uint64_t limit);

// Building blocks, into a sink and appended to a string:
// {"path":...,"notices":[...]: the head of every object of a map (the JSON line's, the table row's).
void WriteJsonObjectHead(OutputSink* out, std::string_view path, veldrin_map* map);
// ,"error":MESSAGE}: the end of a failed map's object.
void WriteJsonErrorEnd(OutputSink* out, int code);
void WriteJsonString(OutputSink* out, std::string_view bytes);
void WriteJsonReal(OutputSink* out, float value);
void WriteJsonRealWithoutToChars(OutputSink* out, float value);
// A value of a type with a value form as the object writes it (null for a Void value), and an array's
// element: its value when the keys are Void, else [key,value].
void WriteJsonValue(OutputSink* out, const veldrin_value& value);
void WriteJsonElement(OutputSink* out, const veldrin_element& element);
void AppendJsonString(std::string* out, std::string_view bytes);  // quoted, escaped per RFC 8259; ill-formed UTF-8 becomes U+FFFD per maximal subpart; a zero byte is \u0000
void AppendJsonReal(std::string* out, float value);  // the shortest decimal that reads back as the same float32; NaN, Infinity, -Infinity as those three JSON strings

// The same text as AppendJsonReal, found with snprintf and strtof instead of std::to_chars: what
// AppendJsonReal does where the standard library has no floating-point std::to_chars. Declared here
// so that the tests compare both ways on every build.
void AppendJsonRealWithoutToChars(std::string* out, float value);

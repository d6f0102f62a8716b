// SPDX-License-Identifier: GPL-2.0-or-later
// One map as rows of CSV (RFC 4180, lines ended by CRLF): a row per variable read, or one row for a
// map that failed, written from the library's typed walk into a sink (output_sink.h) as the JSON object
// is, so that rows of any size stream through it. Every cell holds what the map's JSON object holds:
// the CSV and the JSON Lines of a collection carry the same facts.
#pragma once

#include <string>
#include <string_view>

#include "output_sink.h"
#include "veldrin.h"

// The header line, ended by CRLF, that comes once before the rows of every map.
inline constexpr std::string_view kCsvHeader =
    "path,index,name,type,value,error,notices,complete,stopped,count,keyType,valueType,elements,code,keyCode,"
    "valueCode\r\n";

// Writes the rows of one map into the sink. `opened` is what the map's open returned; for an opened
// map the walk is consumed. With terminal set, the control characters of every cell are written
// visibly (\t, \n, \r, \xHH, \u0080 to \u009F) as the listing does for a terminal. Returns VELDRIN_OK
// when the map was listed, else the code of its row's error; when the sink fails (out of memory, or
// its drain refused) the rows are cut short there and the result is VELDRIN_OUT_OF_MEMORY.
int WriteMapCsv(OutputSink* out, std::string_view path, veldrin_map* map, int opened, bool terminal);

// Appends the rows of one map to out; returns false when the map failed.
bool AppendMapCsv(std::string* out, std::string_view path, veldrin_map* map, int opened);

// The same, for a caller whose memory is bounded (the web page): rows that pass limit bytes are taken
// back, and the map is written as the failure "Out of memory.", as its JSON object is past its own
// limit. The rows are given up once they have passed the limit, at the next row or array element.
// Returns VELDRIN_OK when the map was listed, else the failure code of its row.
int AppendMapCsvWithin(std::string* out, std::string_view path, veldrin_map* map, int opened, uint64_t limit);

// A cell of text as the rows write it: UTF-8 with each ill-formed sequence as U+FFFD (as the JSON
// does), enclosed in double quotes, with quotes doubled, when it holds a comma, a quote, CR or LF.
void WriteCsvText(OutputSink* out, std::string_view bytes, bool terminal);

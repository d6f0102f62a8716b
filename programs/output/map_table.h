// SPDX-License-Identifier: GPL-2.0-or-later
// One map as a row of a table across maps (the web page's): its outcome, and for each variable its
// name, its type and its value as the listing writes it, for a person to read: True, 100000 and 9.81
// (printf's %g, as the listing), <1, 2.5, -3>, [1=>"abc", 20=>"Hello"]; a text whole, without quotes.
// Written from the typed walk as one JSON object, so that a page reads it with JSON.parse:
//   {"path":P,"notices":[...],"error":E}                                   a map that failed
//   {"path":P,"notices":[...],"count":N,"complete":B,"cells":[[name,type,value],...],"more":M}
// "notices" only when there are any; "more" only when variables beyond the first kTableVariables were
// left out. A cell's name and value hold at most kTableCellBytes bytes of UTF-8, a cut one ending in
// "…". The value of Void is empty, that of the variable where the walk stops the listing's "...",
// "[..." or "[key=>...".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "output_sink.h"
#include "veldrin.h"

// The variables of a map that get a cell; the row counts the rest in "more".
inline constexpr uint32_t kTableVariables = 200;
// The bytes of a cell's name or value, before "…".
inline constexpr size_t kTableCellBytes = 256;

// Writes the row of one map into the sink, with no line end. `opened` is what the map's open
// returned; for an opened map the walk is consumed. Returns VELDRIN_OK when the map was listed, else
// the code of its "error"; VELDRIN_OUT_OF_MEMORY when the sink failed.
int WriteMapTable(OutputSink* out, std::string_view path, veldrin_map* map, int opened);

// Appends the row of one map to out; returns false when the map failed.
bool AppendMapTable(std::string* out, std::string_view path, veldrin_map* map, int opened);

// SPDX-License-Identifier: GPL-2.0-or-later
// What one opened map gives the two output streams, in each of the command line's forms: the listing
// alone with its failure or notice as "Veldrin: MESSAGE" (one map); the listing behind "==> PATH <=="
// with "Veldrin: PATH: MESSAGE" (several); or one JSON object (--json), never anything on standard
// error. Written from the library alone, with no file system, so the web page shows the same texts.
#pragma once

#include <string>
#include <string_view>

#include "veldrin.h"

enum class OutputForm { kOneMap, kManyMaps, kJson };

struct MapReport {
    std::string out;      // for standard output
    std::string err;      // for standard error
    bool failed = false;  // the map was not listed
};

// Writes the report of the map the reader holds, replacing what report held. `opened` is what its
// open returned; shownPath names the map in the text of several maps, jsonPath in its JSON object.
// For an opened map the JSON form consumes the walk; the text forms leave it untouched.
void WriteMapReport(veldrin_map* reader, std::string_view shownPath, std::string_view jsonPath, OutputForm form,
                    int opened, MapReport* report);

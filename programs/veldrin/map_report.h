// SPDX-License-Identifier: GPL-2.0-or-later
// What one map gives the two output streams, in each of the command line's forms: the listing alone
// with its failure or notice as "Veldrin: MESSAGE" (one map); the listing behind "==> PATH <==" with
// "Veldrin: PATH: MESSAGE" (several); or one JSON object (--json), never anything on standard error.
#pragma once

#include <string>

#include "collection.h"
#include "veldrin.h"

enum class OutputForm { kOneMap, kManyMaps, kJson };

struct MapReport {
    std::string out;      // for standard output
    std::string err;      // for standard error
    bool failed = false;  // the map was not listed
};

// Reads the map with the reader (which keeps its buffers for the next map) and writes its report,
// replacing what report held.
void ReportMap(veldrin_map* reader, const MapJob& job, OutputForm form, MapReport* report);

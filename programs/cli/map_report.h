// SPDX-License-Identifier: GPL-2.0-or-later
// One map of the command line, from its path to its report (map_output.h has the forms).
#pragma once

#include "cli_platform.h"
#include "collection.h"
#include "map_output.h"
#include "veldrin.h"

// Reads the map with the reader (which keeps its buffers for the next map) and writes its report into
// the sinks; returns true when the map failed. A null reader (one that could not be made) makes the
// map "Out of memory.". With terminal set, the listing is the terminal's form.
bool ReportMap(const CliPlatform& platform, veldrin_map* reader, const MapJob& job, OutputForm form, bool terminal,
               ReportSinks sinks);

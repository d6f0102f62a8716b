// SPDX-License-Identifier: GPL-2.0-or-later
// What one opened map gives the two output streams, in each of the command line's forms: the listing
// alone with its failure or notice as "Veldrin: MESSAGE" (one map); the listing behind "==> PATH <=="
// with "Veldrin: PATH: MESSAGE" (several); one JSON object (--json) or rows of CSV (--csv), never
// anything on standard error. Written from the library alone, with no file system, so the web page shows the same texts.
#pragma once

#include <string>
#include <string_view>

#include "output_sink.h"
#include "veldrin.h"

enum class OutputForm { kOneMap, kManyMaps, kJson, kCsv };

// The report of one map: what it is, how it was opened and how it is to be written.
struct ReportRequest {
    std::string_view shownPath;  // names the map in the text of several maps
    std::string_view jsonPath;   // names it in its JSON object and its CSV rows
    OutputForm form;
    int opened;                  // what the map's open returned
    bool terminal = false;       // standard output is a terminal: control characters of names and texts (and of
                                 // every CSV cell) shown escaped
};

// The sinks of the two streams, standard output's and standard error's.
struct ReportSinks {
    OutputSink* out;
    OutputSink* err;
};

// Writes the report of the map the reader holds into the sinks (standard error's bytes before
// standard output's); returns true when the map failed. For an opened map the JSON and CSV forms
// consume the walk; the text forms leave it untouched. A sink that runs out of memory turns the report into the
// map's failure "Out of memory." (its line, its JSON object's error or its CSV row's).
bool WriteMapReportTo(veldrin_map* reader, const ReportRequest& request, ReportSinks sinks);

struct MapReport {
    std::string out;      // for standard output
    std::string err;      // for standard error
    bool failed = false;  // the map was not listed
};

// A path as headers and diagnostics show it: as it is when it is valid UTF-8 with no control character
// (C0, DEL, C1); otherwise in the shell's ANSI-C quoted form $'...', which is one line, valid UTF-8, and
// names the same file when pasted into a shell: \n, \t, \r, and \xHH for the other control bytes
// and for bytes that are not well-formed UTF-8, \\ and \' for backslash and quote, well-formed
// characters as they are.
void WritePathForDisplay(OutputSink* out, std::string_view path);
std::string PathForDisplay(std::string_view path);

// The same into strings, replacing what report held.
void WriteMapReport(veldrin_map* reader, std::string_view shownPath, std::string_view jsonPath, OutputForm form,
                    int opened, MapReport* report);

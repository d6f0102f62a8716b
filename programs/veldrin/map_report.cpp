// SPDX-License-Identifier: GPL-2.0-or-later
#include "map_report.h"

#include "cli_platform.h"
#include "map_json.h"

namespace {

// Standard input has no path of its own; text output names it as head and tail do.
const std::string& ShownPath(const MapJob& job) {
    // Built once, on the first call; each call returns a reference to it.
    static const std::string kStandardInput = "standard input";
    return job.standardInput ? kStandardInput : job.path;
}

void AppendMessage(MapReport* report, const MapJob& job, OutputForm form, int code) {
    report->err += "Veldrin: ";
    if (form == OutputForm::kManyMaps) report->err += ShownPath(job) + ": ";
    report->err += veldrin_message(code);
    report->err += '\n';
}

int Open(veldrin_map* reader, const MapJob& job) {
    // A failure already on the job stands for the open's result, and the map is then never opened.
    if (job.failure != 0) return job.failure;
    return job.standardInput ? OpenStandardInput(reader) : OpenMapPath(reader, job.native);
}

void ReportListing(veldrin_map* reader, const MapJob& job, OutputForm form, int opened, MapReport* report) {
    // Notices are read by index until one gives VELDRIN_OK, each becoming its own line.
    for (size_t i = 0; veldrin_map_notice(reader, i) != VELDRIN_OK; ++i) {
        AppendMessage(report, job, form, veldrin_map_notice(reader, i));
    }
    const char* listing = nullptr;
    size_t size = 0;
    // A failed open skips the listing and takes the same failure path as a failed listing.
    const int status = opened == VELDRIN_OK ? veldrin_map_listing_utf8(reader, &listing, &size) : opened;
    if (status != VELDRIN_OK) {
        AppendMessage(report, job, form, status);
        report->failed = true;
        return;
    }
    // Reached only with a listing, so a failed map adds nothing to standard output.
    if (form == OutputForm::kManyMaps) report->out += "==> " + ShownPath(job) + " <==\n";
    report->out.append(listing, size);
}

}  // namespace

void ReportMap(veldrin_map* reader, const MapJob& job, OutputForm form, MapReport* report) {
    report->out.clear();
    report->err.clear();
    report->failed = false;
    const int opened = Open(reader, job);
    if (form == OutputForm::kJson) {
        // A failure goes into the JSON line too, so err stays empty.
        report->failed = !AppendMapJson(&report->out, job.path, reader, opened);
        report->out += '\n';
    } else {
        ReportListing(reader, job, form, opened, report);
    }
    // Closed whatever the open gave, so the reader is ready for the next job.
    veldrin_map_close(reader);
}

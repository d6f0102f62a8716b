// SPDX-License-Identifier: GPL-2.0-or-later
#include "map_report.h"

#include "cli_platform.h"

namespace {

// Standard input has no path of its own; text output names it as head and tail do.
const std::string& ShownPath(const MapJob& job) {
    static const std::string kStandardInput = "standard input";
    return job.standardInput ? kStandardInput : job.path;
}

int Open(const CliPlatform& platform, veldrin_map* reader, const MapJob& job) {
    if (job.failure != 0) return job.failure;
    if (job.standardInput) return platform.openStandardInput(platform.context, reader);
    return platform.openMapPath(platform.context, reader, job.native);
}

}  // namespace

void ReportMap(const CliPlatform& platform, veldrin_map* reader, const MapJob& job, OutputForm form,
               MapReport* report) {
    const int opened = Open(platform, reader, job);
    WriteMapReport(reader, ShownPath(job), job.path, form, opened, report);
    veldrin_map_close(reader);
}

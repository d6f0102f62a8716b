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
    if (reader == nullptr) return VELDRIN_OUT_OF_MEMORY;
    if (job.standardInput) return platform.openStandardInput(platform.context, reader);
    return platform.openMapPath(platform.context, reader, job.native);
}

}  // namespace

bool ReportMap(const CliPlatform& platform, veldrin_map* reader, const MapJob& job, OutputForm form, bool terminal,
               ReportSinks sinks) {
    ReportRequest request = {ShownPath(job), job.path, form, Open(platform, reader, job), terminal};
    const bool failed = WriteMapReportTo(reader, request, sinks);
    veldrin_map_close(reader);
    return failed;
}

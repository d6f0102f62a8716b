// SPDX-License-Identifier: GPL-2.0-or-later
#include "map_report.h"

#include "cli_platform.h"

namespace {

// Standard input has no path of its own; text output names it as head and tail do.
std::string_view ShownPath(const MapJob& job) { return job.standardInput ? "standard input" : job.path; }

int Open(const CliPlatform& platform, veldrin_map* reader, const MapJob& job) {
    if (job.failure != 0) return job.failure;
    if (reader == nullptr) return VELDRIN_OUT_OF_MEMORY;
    if (job.standardInput) return platform.openStandardInput(platform.context, reader);
    return platform.openMap(platform.context, reader, FolderOf(job), job.name);
}

}  // namespace

bool ReportMap(const CliPlatform& platform, veldrin_map* reader, const MapJob& job, OutputForm form, bool terminal,
               ReportSinks sinks) {
    ReportRequest request = {ShownPath(job), job.path, form, Open(platform, reader, job), terminal};
    const bool failed = WriteMapReportTo(reader, request, sinks);
    veldrin_map_close(reader);
    return failed;
}

// SPDX-License-Identifier: GPL-2.0-or-later
#include "map_output.h"

#include "map_json.h"

namespace {

void AppendMessage(MapReport* report, std::string_view shownPath, OutputForm form, int code) {
    report->err += "Veldrin: ";
    if (form == OutputForm::kManyMaps) report->err.append(shownPath).append(": ");
    report->err += veldrin_message(code);
    report->err += '\n';
}

void WriteListing(veldrin_map* reader, std::string_view shownPath, OutputForm form, int opened, MapReport* report) {
    for (size_t i = 0; veldrin_map_notice(reader, i) != VELDRIN_OK; ++i) {
        AppendMessage(report, shownPath, form, veldrin_map_notice(reader, i));
    }
    const char* listing = nullptr;
    size_t size = 0;
    const int status = opened == VELDRIN_OK ? veldrin_map_listing_utf8(reader, &listing, &size) : opened;
    if (status != VELDRIN_OK) {
        AppendMessage(report, shownPath, form, status);
        report->failed = true;
        return;
    }
    if (form == OutputForm::kManyMaps) report->out.append("==> ").append(shownPath).append(" <==\n");
    report->out.append(listing, size);
}

}  // namespace

void WriteMapReport(veldrin_map* reader, std::string_view shownPath, std::string_view jsonPath, OutputForm form,
                    int opened, MapReport* report) {
    report->out.clear();
    report->err.clear();
    report->failed = false;
    if (form == OutputForm::kJson) {
        report->failed = !AppendMapJson(&report->out, jsonPath, reader, opened);
        report->out += '\n';
    } else {
        WriteListing(reader, shownPath, form, opened, report);
    }
}

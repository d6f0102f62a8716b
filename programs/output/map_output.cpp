// SPDX-License-Identifier: GPL-2.0-or-later
#include "map_output.h"

#include "map_csv.h"
#include "map_json.h"
#include "utf8.h"

namespace {

// Controls are C0 (below 0x20), DEL (0x7F) and C1 (0x80 to 0x9F), the set the header promises to
// escape.
bool IsControl(char32_t code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F); }

// Valid UTF-8 without a control character: shown as it is.
bool IsPlainPath(std::string_view path) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(path.data());
    // Steps by the length DecodeUtf8 reports, so each sequence is judged once; the first
    // ill-formed sequence or control character sends the whole path to the quoted form.
    for (size_t i = 0; i < path.size();) {
        size_t length = 0;
        bool wellFormed = false;
        const char32_t code = DecodeUtf8(bytes + i, path.size() - i, &length, &wellFormed);
        if (!wellFormed || IsControl(code)) return false;
        i += length;
    }
    return true;
}

void WriteHexEscapes(OutputSink* out, const unsigned char* bytes, size_t count) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < count; ++i) {
        // Each byte becomes four characters in upper-case hex, so a lone byte 0xC3 is written as
        // \xC3.
        const char escape[] = {'\\', 'x', kHex[bytes[i] >> 4], kHex[bytes[i] & 0xF]};
        SinkWrite(out, escape, sizeof escape);
    }
}

void WriteQuotedPath(OutputSink* out, std::string_view path) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(path.data());
    SinkText(out, "$'");
    for (size_t i = 0; i < path.size();) {
        size_t length = 0;
        bool wellFormed = false;
        const char32_t code = DecodeUtf8(bytes + i, path.size() - i, &length, &wellFormed);
        // An ill-formed sequence is escaped byte by byte over the length DecodeUtf8 reported,
        // which keeps the quoted form valid UTF-8; newline, tab and return skip this branch for
        // their short escapes below.
        if (!wellFormed || (IsControl(code) && code != '\n' && code != '\t' && code != '\r')) {
            WriteHexEscapes(out, bytes + i, length);
        } else if (code == '\n') {
            SinkText(out, "\\n");
        } else if (code == '\t') {
            SinkText(out, "\\t");
        } else if (code == '\r') {
            SinkText(out, "\\r");
        } else if (code == '\\' || code == '\'') {
            SinkPut(out, '\\');
            SinkPut(out, static_cast<char>(code));
        } else {
            // A well-formed, non-control character is copied as its original bytes.
            SinkWrite(out, path.data() + i, length);
        }
        i += length;
    }
    SinkPut(out, '\'');
}

void AppendMessage(OutputSink* err, std::string_view shownPath, OutputForm form, int code) {
    SinkText(err, "Veldrin: ");
    // Only the several-maps form names the path; a lone map's line is just "Veldrin: MESSAGE".
    if (form == OutputForm::kManyMaps) {
        WritePathForDisplay(err, shownPath);
        SinkText(err, ": ");
    }
    SinkText(err, veldrin_message(code));
    SinkPut(err, '\n');
}

// Returns true when the map failed.
bool WriteListing(veldrin_map* reader, const ReportRequest& request, int opened, ReportSinks sinks) {
    // Notices are read by index until the library returns VELDRIN_OK, which ends the list; each
    // goes to standard error before the listing or the failure.
    for (size_t i = 0; veldrin_map_notice(reader, i) != VELDRIN_OK; ++i) {
        AppendMessage(sinks.err, request.shownPath, request.form, veldrin_map_notice(reader, i));
    }
    const char* listing = nullptr;
    size_t size = 0;
    // A failed open skips the listing call, and its code becomes the failure reported.
    int status = opened;
    if (opened == VELDRIN_OK) {
        status = request.terminal ? veldrin_map_listing_terminal(reader, &listing, &size)
                                  : veldrin_map_listing_utf8(reader, &listing, &size);
    }
    // On failure standard output gets nothing, not even the "==> PATH <==" header.
    if (status != VELDRIN_OK) {
        AppendMessage(sinks.err, request.shownPath, request.form, status);
        return true;
    }
    if (request.form == OutputForm::kManyMaps) {
        SinkText(sinks.out, "==> ");
        WritePathForDisplay(sinks.out, request.shownPath);
        SinkText(sinks.out, " <==\n");
    }
    SinkWrite(sinks.out, listing, size);
    return false;
}

bool WriteReport(veldrin_map* reader, const ReportRequest& request, int opened, ReportSinks sinks) {
    // CSV and JSON carry their failures inside their own output, so only the text forms write to
    // standard error.
    if (request.form == OutputForm::kCsv) {
        return WriteMapCsv(sinks.out, request.jsonPath, reader, opened, request.terminal) != VELDRIN_OK;
    }
    if (request.form != OutputForm::kJson) return WriteListing(reader, request, opened, sinks);
    const bool failed = WriteMapJson(sinks.out, request.jsonPath, reader, opened) != VELDRIN_OK;
    // The JSON object has no line end of its own; every map takes exactly one line, whether it
    // failed or not.
    SinkPut(sinks.out, '\n');
    return failed;
}

bool AppendToString(void* context, OutputSink* sink) {
    // Returning true lets Drain count the bytes as taken out and reuse the same buffer for what
    // follows.
    static_cast<std::string*>(context)->append(sink->bytes, sink->size);
    return true;
}

}  // namespace

bool WriteMapReportTo(veldrin_map* reader, const ReportRequest& request, ReportSinks sinks) {
    const bool failed = WriteReport(reader, request, request.opened, sinks);
    if (!sinks.out->outOfMemory && !sinks.err->outOfMemory) return failed;
    // A buffer is drained only once it has grown to its bound, and grows no more then: a sink that
    // ran out of memory has given nothing away yet, and the report can still be the failure's.
    if (sinks.out->drained > 0 || sinks.err->drained > 0) return true;
    // Both sinks are emptied and made fixed, borrowing the reserve when they had no buffer, so the
    // second report cannot ask for memory and can only drain.
    ResetSinkForFailure(sinks.out);
    ResetSinkForFailure(sinks.err);
    // Passing VELDRIN_OUT_OF_MEMORY as the open's result makes each form write the map's failure
    // instead of its contents.
    WriteReport(reader, request, VELDRIN_OUT_OF_MEMORY, sinks);
    return true;
}

void WritePathForDisplay(OutputSink* out, std::string_view path) {
    if (IsPlainPath(path)) {
        SinkText(out, path);
    } else {
        WriteQuotedPath(out, path);
    }
}

std::string PathForDisplay(std::string_view path) {
    std::string shown;
    char buffer[1024];
    OutputSink out;
    // The 1024-byte stack buffer is fixed, so it drains into shown each time it fills and a longer
    // path still comes out whole; FlushSink hands over the tail.
    SinkOverBuffer(&out, buffer, sizeof buffer, AppendToString, &shown);
    WritePathForDisplay(&out, path);
    FlushSink(&out);
    return shown;
}

void WriteMapReport(veldrin_map* reader, std::string_view shownPath, std::string_view jsonPath, OutputForm form,
                    int opened, MapReport* report) {
    report->out.clear();
    report->err.clear();
    // SinkOverBuffer makes these stack buffers fixed, so a long report drains into the strings in
    // pieces of at most 8192 or 1024 bytes instead of growing.
    char outBuffer[8192];
    char errBuffer[1024];
    OutputSink out;
    OutputSink err;
    SinkOverBuffer(&out, outBuffer, sizeof outBuffer, AppendToString, &report->out);
    SinkOverBuffer(&err, errBuffer, sizeof errBuffer, AppendToString, &report->err);
    ReportRequest request = {shownPath, jsonPath, form, opened};
    report->failed = WriteMapReportTo(reader, request, ReportSinks{&out, &err});
    // Standard error is flushed first, the order WriteMapReportTo's callers expect.
    FlushSink(&err);
    FlushSink(&out);
}

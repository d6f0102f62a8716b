// SPDX-License-Identifier: GPL-2.0-or-later
// The JavaScript package's reader: libveldrin and the programs' writers built to a standalone
// WebAssembly module (veldrin.wasm), with none of emscripten's JavaScript. Its imports, which the
// package's loader (src/reader.js) gives it, read the map's bytes and report that memory ran out; its
// exports read one map at a time per reader and write the texts the command line gives for it.
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "map_csv.h"
#include "map_json.h"
#include "map_output.h"
#include "map_table.h"
#include "output_sink.h"
#include "veldrin.h"

// Copies up to count bytes of the map, from position on, into memory at destination; returns how
// many arrived, fewer at the end of the file or when the read failed. A stream is read in order and
// its position only counts what it delivered.
extern "C" __attribute__((import_module("veldrin"), import_name("read"))) double
VeldrinImportRead(double position, uint8_t* destination, double count);

// Does not return: the loader drops this instance and writes the map as "Out of memory." with a fresh
// one.
extern "C" __attribute__((import_module("veldrin"), import_name("out_of_memory"))) void VeldrinImportOutOfMemory();

namespace {

// The forms a read writes, as the command line writes them: the --json line, and the text of one map
// ("veldrin MAP") or of one among several ("veldrin A B": named on both streams), in the terminal's
// form of the listing where kTerminal is asked for too (control characters shown escaped); or in place
// of the --json line, the map's row of the web page's table (map_table.h) or its rows of "veldrin
// --csv" without the header. The walk is read once: one of the JSON, the table and the CSV per read.
enum Form : uint32_t { kJsonForm = 1, kOneMapText = 2, kManyMapsText = 4, kTerminal = 8, kTableForm = 16, kCsvForm = 32 };

// The map's bytes, as the loader reads them. A stream has no size and cannot skip.
struct ImportedSource {
    uint64_t size;
    uint64_t position;  // may stand past the end after a skip: reads then deliver nothing
};

uint64_t ReadImported(void* context, void* destination, uint64_t count) {
    auto* source = static_cast<ImportedSource*>(context);
    if (source->position >= source->size) return 0;
    const uint64_t wanted = count < source->size - source->position ? count : source->size - source->position;
    const double got = VeldrinImportRead(static_cast<double>(source->position), static_cast<uint8_t*>(destination),
                                         static_cast<double>(wanted));
    const uint64_t delivered = got > 0 && got <= static_cast<double>(wanted) ? static_cast<uint64_t>(got) : 0;
    source->position += delivered;
    return delivered;
}

int SkipImported(void* context, uint64_t distance) {
    auto* source = static_cast<ImportedSource*>(context);
    source->position = distance > UINT64_MAX - source->position ? UINT64_MAX : source->position + distance;
    return 1;
}

int ImportedSize(void* context, uint64_t* size) {
    *size = static_cast<ImportedSource*>(context)->size;
    return 1;
}

// The body buffers come from malloc, unfilled (the library writes every byte before it reads one),
// and the last two are kept for the next map: a collection's maps then reuse them, and a large body
// costs no zero fill of memory that the decompressor writes over anyway.
struct KeptBuffers {
    void* buffer[2];
    uint64_t capacity[2];
    bool inUse[2];
};

// The free kept buffer that fits size best, or -1.
int BestFit(const KeptBuffers* kept, uint64_t size) {
    int best = -1;
    for (int i = 0; i < 2; ++i) {
        if (kept->buffer[i] == nullptr || kept->inUse[i] || kept->capacity[i] < size) continue;
        if (best < 0 || kept->capacity[i] < kept->capacity[best]) best = i;
    }
    return best;
}

// A slot for a new buffer: an empty one, else the smaller free one, whose buffer is given up.
int FreeSlot(KeptBuffers* kept) {
    int slot = -1;
    for (int i = 0; i < 2; ++i) {
        if (kept->inUse[i]) continue;
        if (kept->buffer[i] == nullptr) return i;
        if (slot < 0 || kept->capacity[i] < kept->capacity[slot]) slot = i;
    }
    if (slot >= 0) {
        std::free(kept->buffer[slot]);
        kept->buffer[slot] = nullptr;
        kept->capacity[slot] = 0;
    }
    return slot;
}

void* AcquireKept(void* context, uint64_t size) {
    auto* kept = static_cast<KeptBuffers*>(context);
    int slot = BestFit(kept, size);
    if (slot < 0) {
        slot = FreeSlot(kept);
        if (slot < 0 || size == 0 || size > SIZE_MAX) return nullptr;
        kept->buffer[slot] = std::malloc(static_cast<size_t>(size));
        if (kept->buffer[slot] == nullptr) return nullptr;
        kept->capacity[slot] = size;
    }
    kept->inUse[slot] = true;
    return kept->buffer[slot];
}

void ReleaseKept(void* context, void* buffer, uint64_t) {
    auto* kept = static_cast<KeptBuffers*>(context);
    for (int i = 0; i < 2; ++i) {
        if (kept->buffer[i] == buffer) kept->inUse[i] = false;
    }
}

// What one read gives the loader: the texts asked for, valid until the reader's next read.
struct Result {
    const char* json;
    uint32_t jsonSize;
    const char* out;  // standard output of the text form
    uint32_t outSize;
    const char* err;  // standard error of the text form
    uint32_t errSize;
    uint32_t failed;  // the map was not listed
};

}  // namespace

// A reader for map after map, which keeps its buffers and texts between them.
struct VeldrinJsReader {
    veldrin_map* map;
    KeptBuffers kept;
    std::string json;
    MapReport report;
    Result result;
};

namespace {

// The C++ runtime cannot report a failed allocation without exceptions. The body and the JSON object
// are bounded, but both together may still not find room in the module's memory: the string that
// could not grow is then the map's "Out of memory.", as the loader writes it.
[[noreturn]] void OutOfMemory() {
    VeldrinImportOutOfMemory();
    std::abort();
}

int OpenImported(VeldrinJsReader* reader, double size, double bodyLimit, ImportedSource* source) {
    veldrin_map_set_body_limit(reader->map, static_cast<uint64_t>(bodyLimit));
    if (size < 0) {  // a stream: read in order until it ends
        source->size = UINT64_MAX;
        const veldrin_io io = {sizeof(veldrin_io), ReadImported, nullptr, nullptr, source};
        return veldrin_map_open_io(reader->map, &io);
    }
    source->size = static_cast<uint64_t>(size);
    const veldrin_io io = {sizeof(veldrin_io), ReadImported, SkipImported, ImportedSize, source};
    return veldrin_map_open_io(reader->map, &io);
}

bool AppendToString(void* context, OutputSink* sink) {
    static_cast<std::string*>(context)->append(sink->bytes, sink->size);
    return true;
}

// The text form of the report into the reader's strings, as WriteMapReport writes it, in the
// terminal's form where asked for.
bool WriteText(VeldrinJsReader* reader, OutputForm form, bool terminal, int opened, std::string_view path,
               std::string_view shownPath) {
    char outBuffer[8192];
    char errBuffer[1024];
    OutputSink out;
    OutputSink err;
    SinkOverBuffer(&out, outBuffer, sizeof outBuffer, AppendToString, &reader->report.out);
    SinkOverBuffer(&err, errBuffer, sizeof errBuffer, AppendToString, &reader->report.err);
    const ReportRequest request = {shownPath, path, form, opened, terminal};
    const bool failed = WriteMapReportTo(reader->map, request, ReportSinks{&out, &err});
    FlushSink(&err);
    FlushSink(&out);
    return failed;
}

// Writes the forms asked for. The JSON object comes first, as the one that can pass its limit: then
// the text says "Out of memory." too, so that both forms of one read agree.
void WriteForms(VeldrinJsReader* reader, uint32_t forms, int opened, double jsonLimit, std::string_view path,
                std::string_view shownPath) {
    reader->json.clear();
    reader->report.out.clear();
    reader->report.err.clear();
    int textOutcome = opened;
    bool failed = false;
    if ((forms & kJsonForm) != 0) {
        const int outcome =
            AppendMapJsonWithin(&reader->json, path, reader->map, opened, static_cast<uint64_t>(jsonLimit));
        reader->json += '\n';
        failed = outcome != VELDRIN_OK;
        if (outcome == VELDRIN_OUT_OF_MEMORY) textOutcome = outcome;
    } else if ((forms & kTableForm) != 0) {
        failed = !AppendMapTable(&reader->json, path, reader->map, opened);
    } else if ((forms & kCsvForm) != 0) {
        failed = AppendMapCsvWithin(&reader->json, path, reader->map, opened, static_cast<uint64_t>(jsonLimit)) !=
                 VELDRIN_OK;
    }
    if ((forms & (kOneMapText | kManyMapsText)) != 0) {
        const OutputForm form = (forms & kManyMapsText) != 0 ? OutputForm::kManyMaps : OutputForm::kOneMap;
        const bool textFailed = WriteText(reader, form, (forms & kTerminal) != 0, textOutcome, path, shownPath);
        failed = failed || textFailed;
    }
    reader->result = Result{reader->json.data(),       static_cast<uint32_t>(reader->json.size()),
                            reader->report.out.data(), static_cast<uint32_t>(reader->report.out.size()),
                            reader->report.err.data(), static_cast<uint32_t>(reader->report.err.size()),
                            failed ? 1u : 0u};
}

}  // namespace

extern "C" {

// A reader, or null when memory is short.
__attribute__((used, export_name("veldrin_js_new"))) VeldrinJsReader* veldrin_js_new() {
    std::set_new_handler(OutOfMemory);
    auto* reader = new (std::nothrow) VeldrinJsReader{};
    if (reader == nullptr) return nullptr;
    reader->map = veldrin_map_new();
    const veldrin_allocator allocator = {sizeof(veldrin_allocator), AcquireKept, ReleaseKept, &reader->kept};
    if (reader->map == nullptr || veldrin_map_set_allocator(reader->map, &allocator) != VELDRIN_OK) {
        veldrin_map_free(reader->map);
        delete reader;
        return nullptr;
    }
    return reader;
}

// Reads one map through the import and writes the forms asked for. size is the file's size, or
// negative for a stream; failure, when not 0, is the loader's own outcome for a map it could not open
// (such as "File not found."), written without reading. path names the map in the JSON object,
// shownPath in the text of several maps. Bodies above bodyLimit bytes and JSON objects above jsonLimit
// bytes are "Out of memory.".
__attribute__((used, export_name("veldrin_js_read"))) const Result* veldrin_js_read(
    VeldrinJsReader* reader, double size, uint32_t failure, double bodyLimit, double jsonLimit, uint32_t forms,
    const char* path, uint32_t pathSize, const char* shownPath, uint32_t shownPathSize) {
    ImportedSource source = {0, 0};
    const int opened = failure != 0 ? static_cast<int>(failure) : OpenImported(reader, size, bodyLimit, &source);
    WriteForms(reader, forms, opened, jsonLimit, std::string_view(path, pathSize),
               std::string_view(shownPath, shownPathSize));
    veldrin_map_close(reader->map);
    return &reader->result;
}

// Scratch memory for the paths the loader hands in.
__attribute__((used, export_name("veldrin_js_alloc"))) void* veldrin_js_alloc(uint32_t size) {
    return std::malloc(size > 0 ? size : 1);
}

__attribute__((used, export_name("veldrin_js_free"))) void veldrin_js_free(void* pointer) { std::free(pointer); }

__attribute__((used, export_name("veldrin_js_version"))) const char* veldrin_js_version() {
    return veldrin_version_string();
}

}  // extern "C"

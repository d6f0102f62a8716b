// SPDX-License-Identifier: GPL-2.0-or-later
// The page's reader, built to WebAssembly and run in a Web Worker (worker.js): one map at a time, read
// through the worker's synchronous source (a File or bytes), written as the two texts the command
// line gives for it, "veldrin MAP" and "veldrin --json MAP". The page's memory is bounded, so a body
// and an object larger than it can hold are "Out of memory.", the reader's own answer to a body past
// its limit.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "map_json.h"
#include "map_output.h"
#include "veldrin.h"

namespace {

// Both buffers of a 1 GiB body and its object fit in the worker's 2 GiB of memory.
constexpr uint64_t kBodyLimit = uint64_t{1} << 30;
// A JSON object of 64 MiB is already more than a table in a page can show; the JSON text of
// every real map is far smaller.
constexpr uint64_t kJsonLimit = uint64_t{64} << 20;

// The map's bytes, read by the worker's JavaScript into the reader's buffers.
struct WorkerSource {
    uint64_t size;
    uint64_t position;  // may stand past the end after a skip: reads then deliver nothing
};

}  // namespace

// Copies up to count bytes from position into the heap at destination; returns how many arrived.
EM_JS(double, ReadWorkerSource, (double position, uint8_t* destination, double count), {
    return readWorkerSource(position, destination, count);
});

namespace {

uint64_t Read(void* context, void* destination, uint64_t count) {
    auto* source = static_cast<WorkerSource*>(context);
    if (source->position >= source->size) return 0;
    const uint64_t wanted = std::min(count, source->size - source->position);
    const auto got = static_cast<uint64_t>(ReadWorkerSource(static_cast<double>(source->position),
                                                            static_cast<uint8_t*>(destination),
                                                            static_cast<double>(wanted)));
    source->position += got;
    return got;
}

int Skip(void* context, uint64_t distance) {
    auto* source = static_cast<WorkerSource*>(context);
    source->position = distance > UINT64_MAX - source->position ? UINT64_MAX : source->position + distance;
    return 1;
}

int Size(void* context, uint64_t* size) {
    *size = static_cast<WorkerSource*>(context)->size;
    return 1;
}

// What one read gives the worker: both texts, valid until the next read.
struct WebResult {
    const char* json;
    size_t jsonSize;
    const char* text;
    size_t textSize;
};

std::string json;
std::string text;
WebResult result;

// Writes both texts of the opened (or failed) map; a reader that could not be made (null) is
// "Out of memory.". The JSON object comes first, as it is the one that can pass its limit; the
// listing has bounds of its own.
void WriteTexts(veldrin_map* map, std::string_view path, int opened) {
    json.clear();
    const int outcome = AppendMapJsonWithin(&json, path, map, opened, kJsonLimit);
    json += '\n';
    const int textOutcome = outcome == VELDRIN_OUT_OF_MEMORY ? outcome : opened;
    MapReport report;
    WriteMapReport(map, path, path, OutputForm::kOneMap, textOutcome, &report);
    // As a terminal shows both streams of "veldrin MAP": the program writes standard error first.
    text = report.err + report.out;
}

[[noreturn]] void OutOfMemory() { std::abort(); }

}  // namespace

extern "C" {

// Reads the map of size bytes that the worker's source holds; path is its file name (UTF-8). The
// C++ runtime cannot report a failed allocation without exceptions: it aborts the run, and the
// worker starts afresh. Every large allocation is bounded above, so that does not happen.
EMSCRIPTEN_KEEPALIVE const WebResult* veldrin_web_read(double size, const char* path, size_t pathSize) {
    std::set_new_handler(OutOfMemory);
    veldrin_map* map = veldrin_map_new();
    int opened = VELDRIN_OUT_OF_MEMORY;
    WorkerSource source = {static_cast<uint64_t>(size), 0};
    if (map != nullptr) {
        veldrin_map_set_body_limit(map, kBodyLimit);
        const veldrin_io io = {sizeof(veldrin_io), Read, Skip, Size, &source};
        opened = veldrin_map_open_io(map, &io);
    }
    WriteTexts(map, std::string_view(path, pathSize), opened);
    veldrin_map_free(map);
    result = WebResult{json.data(), json.size(), text.data(), text.size()};
    return &result;
}

}  // extern "C"

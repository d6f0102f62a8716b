// SPDX-License-Identifier: GPL-2.0-or-later
// Reports written through a sink: pieces of at most its bound, in order, adding up to exactly what the
// string forms write; a buffer that cannot grow turns the report into the map's "Out of memory."; a
// drain that refuses stops the writing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "map_json.h"
#include "map_output.h"
#include "map_writer.h"
#include "output_sink.h"
#include "veldrin.h"
#include "writer_test_support.h"

namespace {

using mapwriter::Bytes;
using mapwriter::ByteVector;

constexpr char kPath[] = "maps/Some.Map.Gbx";

using writertest::MapReader;
using writertest::MapOf;

// What a drain was handed: the pieces, each no larger than the bound.
struct Pieces {
    std::string bytes;
    size_t count = 0;
    size_t largest = 0;
    size_t refuseAfter = SIZE_MAX;  // pieces taken before the drain refuses
};

bool Collect(void* context, OutputSink* sink) {
    auto* pieces = static_cast<Pieces*>(context);
    if (pieces->count == pieces->refuseAfter) return false;
    ++pieces->count;
    if (sink->size > pieces->largest) pieces->largest = sink->size;
    pieces->bytes.append(sink->bytes, sink->size);
    return true;
}

// A sink of the sinks' own kind (realloc'd, drained at its bound) with a small bound.
struct TestSink {
    OutputSink sink;
    Pieces pieces;
    explicit TestSink(size_t bound) {
        sink.bound = bound;
        sink.drain = Collect;
        sink.context = &pieces;
    }
    ~TestSink() { FreeSink(&sink); }
    std::string All() {
        EXPECT_TRUE(FlushSink(&sink));
        return pieces.bytes;
    }
};

// Maps whose reports are long and short, listed, stopped and failed.
std::vector<std::pair<const char*, ByteVector>> Maps() {
    Bytes many;
    for (int i = 0; i < 300; ++i) many.Variable("Variable" + std::to_string(i), mapwriter::kText).Text(std::string(i, '\x01'));
    Bytes array = Bytes().ArrayHead("A", mapwriter::kInteger, mapwriter::kText, 500);
    for (int i = 0; i < 500; ++i) array.I32(i).Text("element\n" + std::to_string(i));
    return {
        {"example", mapwriter::ExampleMap()},
        {"many texts", MapOf(many, 300)},
        {"array", MapOf(array, 1)},
        {"notice", MapOf(many, 300, 0x11002001u)},
        {"stopped at an element", MapOf(Bytes().ArrayHead("S", mapwriter::kInteger, mapwriter::kClass, 3).I32(1), 1)},
        {"read error", MapOf(Bytes(many).Variable("T", mapwriter::kText).U32(100000), 301)},
        {"not a map", ByteVector{'G', 'B', 'X'}},
    };
}

OutputForm kForms[] = {OutputForm::kOneMap, OutputForm::kManyMaps, OutputForm::kJson, OutputForm::kCsv};

TEST(OutputSink, AReportStreamsInPiecesOfItsBoundAsTheStringFormWritesIt) {
    MapReader map(veldrin_map_new());
    for (const auto& [what, file] : Maps()) {
        for (OutputForm form : kForms) {
            for (size_t bound : {size_t{1}, size_t{7}, size_t{4096}, kSinkBound}) {
                SCOPED_TRACE(std::string(what) + ", form " + std::to_string(static_cast<int>(form)) + ", bound " +
                             std::to_string(bound));
                MapReport whole;
                WriteMapReport(map.get(), kPath, kPath, form, veldrin_map_open_memory(map.get(), file.data(), file.size()),
                               &whole);
                TestSink out(bound);
                TestSink err(bound);
                const ReportRequest request = {kPath, kPath, form, veldrin_map_open_memory(map.get(), file.data(), file.size())};
                EXPECT_EQ(WriteMapReportTo(map.get(), request, ReportSinks{&out.sink, &err.sink}), whole.failed);
                EXPECT_TRUE(out.All() == whole.out);
                EXPECT_EQ(err.All(), whole.err);
                EXPECT_LE(out.pieces.largest, bound);
                EXPECT_LE(out.sink.capacity, bound);
            }
        }
    }
}

// The sink's allocator for the tests: refuses once the buffer would pass `allowed` bytes.
size_t allowed = 0;
void* LimitedRealloc(void* block, size_t size) { return size <= allowed ? std::realloc(block, size) : nullptr; }

TEST(OutputSink, ABufferThatCannotGrowMakesTheReportOutOfMemory) {
    Bytes many;
    for (int i = 0; i < 300; ++i) many.Variable("Variable" + std::to_string(i), mapwriter::kText).Text(std::string(500, '\x02'));
    const ByteVector file = MapOf(many, 300, 0x11002001u);  // with the notice, which the failure keeps
    const std::string longPath = std::string(1000, 'p') + ".Gbx";
    MapReader map(veldrin_map_new());
    // No buffer at all (the sink's own reserve writes the failure, in pieces for the long path), and a
    // first buffer that cannot grow to hold the report.
    for (size_t room : {size_t{0}, size_t{4096}}) {
        for (const std::string& path : {std::string(kPath), longPath}) {
            const std::string notice = "Unexpected script class ID.";
            const struct {
                OutputForm form;
                std::string out;
                std::string err;
            } forms[] = {
                {OutputForm::kOneMap, "", "Veldrin: " + notice + "\nVeldrin: Out of memory.\n"},
                {OutputForm::kManyMaps, "", "Veldrin: " + path + ": " + notice + "\nVeldrin: " + path + ": Out of memory.\n"},
                {OutputForm::kJson, "{\"path\":\"" + path + "\",\"notices\":[\"" + notice + "\"],\"error\":\"Out of memory.\"}\n", ""},
                {OutputForm::kCsv, path + ",,,,,Out of memory.," + notice + ",,,,,,,,,\r\n", ""},
            };
            for (const auto& form : forms) {
                SCOPED_TRACE(std::to_string(static_cast<int>(form.form)) + ", room " + std::to_string(room) + ", " + path);
                allowed = room;
                TestSink out(kSinkBound);
                TestSink err(kSinkBound);
                out.sink.reallocate = err.sink.reallocate = LimitedRealloc;
                const ReportRequest request = {path, path, form.form,
                                               veldrin_map_open_memory(map.get(), file.data(), file.size())};
                EXPECT_TRUE(WriteMapReportTo(map.get(), request, ReportSinks{&out.sink, &err.sink}));
                EXPECT_EQ(out.All(), form.out);
                EXPECT_EQ(err.All(), form.err);
                EXPECT_LE(out.sink.capacity, room == 0 ? kSinkReserve : room);
            }
        }
    }
}

// A drain that refuses (standard output closed) stops the sink: nothing more is handed to it, and the
// writing of a large object ends without walking the rest of the map.
TEST(OutputSink, ADrainThatRefusesStopsTheWriting) {
    Bytes many;
    for (int i = 0; i < 3000; ++i) many.Variable("Variable" + std::to_string(i), mapwriter::kInteger).I32(i);
    const ByteVector file = MapOf(many, 3000);
    MapReader map(veldrin_map_new());
    TestSink out(256);
    out.pieces.refuseAfter = 2;
    const int opened = veldrin_map_open_memory(map.get(), file.data(), file.size());
    WriteMapJson(&out.sink, kPath, map.get(), opened);
    EXPECT_TRUE(out.sink.stopped);
    EXPECT_FALSE(FlushSink(&out.sink));
    EXPECT_EQ(out.pieces.count, 2u);
    EXPECT_EQ(out.pieces.bytes.size(), 512u);
    const veldrin_variable* variable;
    EXPECT_EQ(veldrin_map_next_variable(map.get(), &variable), VELDRIN_ROW) << "the walk went on to its end";
}

// A sink over the caller's buffer never allocates, and drains each time it is full.
TEST(OutputSink, ASinkOverABufferDrainsWhenFull) {
    char buffer[5];
    Pieces pieces;
    OutputSink sink;
    sink.reallocate = [](void*, size_t) -> void* {
        ADD_FAILURE() << "allocated";
        return nullptr;
    };
    SinkOverBuffer(&sink, buffer, sizeof buffer, Collect, &pieces);
    SinkText(&sink, "0123456789abc");
    EXPECT_EQ(pieces.bytes, "0123456789");
    EXPECT_EQ(SinkTotal(&sink), 13u);
    EXPECT_TRUE(FlushSink(&sink));
    EXPECT_EQ(pieces.bytes, "0123456789abc");
    EXPECT_EQ(pieces.count, 3u);
}

}  // namespace

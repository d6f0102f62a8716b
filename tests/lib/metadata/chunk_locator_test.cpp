// SPDX-License-Identifier: GPL-2.0-or-later
// The first occurrence of the chunk identifier decides; the head fields are checked in the order they
// are stored, and a head cut off by the body's end is a read error.
#include "metadata/chunk_locator.h"

#include <gtest/gtest.h>

#include <string>

#include "map_writer.h"

namespace {

using namespace veldrin;
using mapwriter::Bytes;
using mapwriter::ByteVector;
using mapwriter::ChunkHead;

struct Located {
    Status failure;
    bool notice;          // the script class ID was not the expected one
    uint32_t variableCount;
    size_t cursorOffset;  // from the body's start
};

// The count and offset are copied only when the status is VELDRIN_OK; otherwise they keep the
// zeros from value-initialization.
Located Locate(const ByteVector& body) {
    MetadataChunk chunk = {};
    Located located = {};
    located.failure = LocateMetadataChunk(body.data(), body.size(), &chunk, &located.notice);
    if (located.failure == VELDRIN_OK) {
        located.variableCount = chunk.variableCount;
        located.cursorOffset = static_cast<size_t>(chunk.cursor.position - body.data());
    }
    return located;
}

// The head is 32 bytes, followed by 40 filler bytes, so the chunk is 72 bytes long; that is why a
// chunk size of 72 passes and 73 fails below.
ByteVector Chunk(void (*change)(ChunkHead&)) {
    ChunkHead head;
    head.variableCount = 3;
    change(head);
    return mapwriter::MetadataChunk(head, Bytes().Raw(std::string(40, '\x01')));
}

ByteVector Concat(const ByteVector& a, const ByteVector& b) {
    ByteVector joined = a;
    joined.insert(joined.end(), b.begin(), b.end());
    return joined;
}

TEST(ChunkLocator, FindsTheChunkAnywhereAndStandsOnTheFirstVariable) {
    const ByteVector chunk = Chunk([](ChunkHead&) {});
    // The offsets before the chunk vary its alignment, from directly at the start to 4096 bytes
    // in.
    for (size_t before : {0u, 1u, 7u, 4096u}) {
        const Located located = Locate(Concat(mapwriter::OtherChunks(before), chunk));
        EXPECT_EQ(located.failure, VELDRIN_OK) << before;
        EXPECT_EQ(located.variableCount, 3u);
        // The cursor stands just past the 32-byte head, counted from wherever the chunk begins.
        EXPECT_EQ(located.cursorOffset, before + 32);
    }
}

TEST(ChunkLocator, HeadChecks) {
    struct Case {
        const char* what;
        ByteVector body;
        Status failure;
    } cases[] = {
        {"no identifier", mapwriter::OtherChunks(300), VELDRIN_CHUNK_NOT_FOUND},
        {"body of 3 bytes", {0x44, 0x30, 0x04}, VELDRIN_CHUNK_NOT_FOUND},
        {"identifier in the last 4 bytes", Concat(mapwriter::OtherChunks(9), {0x44, 0x30, 0x04, 0x03}), VELDRIN_CHUNK_NOT_FOUND},
        {"marker cut off", {0x44, 0x30, 0x04, 0x03, 'P', 'I', 'K'}, VELDRIN_CHUNK_NOT_FOUND},
        {"no marker", Chunk([](ChunkHead& h) { h.marker = 0x534B4951; }), VELDRIN_CHUNK_NOT_FOUND},
        {"first occurrence without marker, real chunk later",
         Concat(Bytes().U32(mapwriter::kChunkIdentifier).U32(0).data, Chunk([](ChunkHead&) {})), VELDRIN_CHUNK_NOT_FOUND},
        {"chunk size 0", Chunk([](ChunkHead& h) { h.chunkSize = 0; }), VELDRIN_READ_ERROR},
        {"chunk size 0 decides before the version", Chunk([](ChunkHead& h) { h.chunkSize = 0; h.version = 1; }), VELDRIN_READ_ERROR},
        {"chunk size above the body", Chunk([](ChunkHead& h) { h.chunkSize = 73; }), VELDRIN_READ_ERROR},
        {"chunk size equal to the body", Chunk([](ChunkHead& h) { h.chunkSize = 72; }), VELDRIN_OK},
        {"version 1", Chunk([](ChunkHead& h) { h.version = 1; }), VELDRIN_UNSUPPORTED_VERSION},
        {"version 3", Chunk([](ChunkHead& h) { h.version = 3; }), VELDRIN_UNSUPPORTED_VERSION},
        {"no variables", Chunk([](ChunkHead& h) { h.variableCount = 0; }), VELDRIN_NO_METADATA},
        {"most variables", Chunk([](ChunkHead& h) { h.variableCount = 0x10000000; }), VELDRIN_OK},
        {"too many variables", Chunk([](ChunkHead& h) { h.variableCount = 0x10000001; }), VELDRIN_READ_ERROR},
        {"too many variables, unsigned", Chunk([](ChunkHead& h) { h.variableCount = 0xFFFFFFFF; }), VELDRIN_READ_ERROR},
    };
    // Each case keeps the default script class ID, so none of them may raise the notice.
    for (const Case& c : cases) {
        const Located located = Locate(c.body);
        EXPECT_EQ(located.failure, c.failure) << c.what;
        EXPECT_FALSE(located.notice) << c.what;
    }
    // The largest accepted count, 0x10000000 = 268435456, comes through unchanged; one more is
    // refused, as is 0xFFFFFFFF, which a signed comparison would treat as -1. In the table, a
    // first identifier without its marker gives VELDRIN_CHUNK_NOT_FOUND even though a valid chunk
    // follows, because only the first occurrence is examined.
    EXPECT_EQ(Locate(Chunk([](ChunkHead& h) { h.variableCount = 0x10000000; })).variableCount, 268435456u);
}

TEST(ChunkLocator, AnUnexpectedScriptClassIdIsANoticeOnly) {
    const Located located = Locate(Chunk([](ChunkHead& h) { h.scriptClassId = 0x11002001; }));
    EXPECT_EQ(located.failure, VELDRIN_OK);
    EXPECT_TRUE(located.notice);

    // The notice comes before a later field fails, and is not looked at when the chunk size failed first.
    const Located badVersion = Locate(Chunk([](ChunkHead& h) { h.scriptClassId = 0; h.version = 3; }));
    // The class ID is checked before the version, so the notice is already set when the version
    // fails.
    EXPECT_EQ(badVersion.failure, VELDRIN_UNSUPPORTED_VERSION);
    EXPECT_TRUE(badVersion.notice);
    // The chunk size is checked before the class ID, so a size of 0 fails before the notice can be
    // raised.
    const Located badSize = Locate(Chunk([](ChunkHead& h) { h.scriptClassId = 0; h.chunkSize = 0; }));
    EXPECT_EQ(badSize.failure, VELDRIN_READ_ERROR);
    EXPECT_FALSE(badSize.notice);
}

// Every cut inside the head behind the marker leaves a field missing: a read error, not a zero value.
TEST(ChunkLocator, AHeadCutOffByTheBodysEndIsAReadError) {
    // A chunk size of 8 is no larger than any cut tried, so the read error here comes from a field
    // left missing.
    const ByteVector chunk = Chunk([](ChunkHead& h) { h.chunkSize = 8; });
    // Cuts begin at 8, so the identifier and marker are whole; any cut below 32 leaves a later
    // head field incomplete.
    for (size_t length = 8; length < 32; ++length) {
        // The cast to long gives a signed offset for the iterator arithmetic.
        const ByteVector cut(chunk.begin(), chunk.begin() + static_cast<long>(length));
        EXPECT_EQ(Locate(cut).failure, VELDRIN_READ_ERROR) << "cut at " << length;
    }
}

}  // namespace

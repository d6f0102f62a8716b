// SPDX-License-Identifier: GPL-2.0-or-later
// Both buffers are obtained before the one read of the compressed body, and the decompressed body must
// be exactly as large as the header says. Whatever was obtained is left for the reader to release. A
// stream, whose size is not known ahead, ends in the outcome a file of the same bytes gives.
#include "container/body_loader.h"

#include <gtest/gtest.h>

#include "map_writer.h"
#include "source_fixture.h"

namespace {

using namespace veldrin;
using mapwriter::ByteVector;

struct Load {
    Status failure;
    bool compressedHeld;
    bool decompressedHeld;
    ByteVector body;
};

// Loads the body that follows a header giving these sizes, from a source holding exactly the given
// bytes behind headerSize bytes already read.
Load LoadFrom(const ByteVector& fileBody, uint32_t compressedSize, uint32_t uncompressedSize,
              SourceKind kind = SourceKind::kFile, uint64_t bufferLimit = UINT64_MAX, uint64_t bodyLimit = UINT64_MAX,
              uint64_t headerSize = 0) {
    TestSource test(fileBody, kind);
    test.source.consumed = headerSize;
    CountingAllocator allocator;
    allocator.limit = bufferLimit;
    BodyBuffers buffers = {};
    buffers.caller = allocator.Callbacks();
    DecompressedBody body = {};
    Load load;
    load.failure = LoadBody(&test.source, ContainerHeader{uncompressedSize, compressedSize}, bodyLimit, &buffers, &body);
    load.compressedHeld = buffers.held[kCompressedBuffer] != nullptr;
    load.decompressedHeld = buffers.held[kDecompressedBuffer] != nullptr;
    if (load.failure == VELDRIN_OK) load.body.assign(body.start, body.start + body.size);
    ReleaseBodyBuffers(&buffers);
    EXPECT_EQ(allocator.held, 0);
    return load;
}

const ByteVector kBody = mapwriter::OtherChunks(5000);
const ByteVector kStream = mapwriter::CompressLzo1x(kBody);
const auto kStreamSize = static_cast<uint32_t>(kStream.size());
const auto kBodySize = static_cast<uint32_t>(kBody.size());

class BodyLoader : public ::testing::TestWithParam<SourceKind> {};

TEST_P(BodyLoader, DecompressesExactlyTheDeclaredSize) {
    ByteVector file = kStream;
    file.push_back(0x99);  // bytes behind the compressed body are never read
    const Load load = LoadFrom(file, kStreamSize, kBodySize, GetParam());
    EXPECT_EQ(load.failure, VELDRIN_OK);
    EXPECT_EQ(load.body, kBody);
}

TEST_P(BodyLoader, SizesThatCannotBeHad) {
    const Load noCompressed = LoadFrom(kStream, 0, kBodySize, GetParam());
    EXPECT_EQ(noCompressed.failure, VELDRIN_OUT_OF_MEMORY);
    EXPECT_FALSE(noCompressed.compressedHeld);

    const Load noDecompressed = LoadFrom(kStream, kStreamSize, 0, GetParam());
    EXPECT_EQ(noDecompressed.failure, VELDRIN_OUT_OF_MEMORY);
    EXPECT_FALSE(noDecompressed.decompressedHeld);

    // Both allocations come before the read: a file too short for its body is still out of memory.
    const Load tooLarge = LoadFrom(ByteVector(kStream.begin(), kStream.begin() + 10), kStreamSize, 0xFFFFFFFF,
                                   GetParam(), /*bufferLimit=*/1u << 20, UINT64_MAX, /*headerSize=*/kStreamSize);
    EXPECT_EQ(tooLarge.failure, VELDRIN_OUT_OF_MEMORY);
}

TEST_P(BodyLoader, TheBodyLimitRefusesBeforeAnythingIsAcquired) {
    EXPECT_EQ(LoadFrom(kStream, kStreamSize, kBodySize, GetParam(), UINT64_MAX, kBodySize).failure, VELDRIN_OK);
    const Load over = LoadFrom(kStream, kStreamSize, kBodySize, GetParam(), UINT64_MAX, kBodySize - 1);
    EXPECT_EQ(over.failure, VELDRIN_OUT_OF_MEMORY);
    EXPECT_FALSE(over.compressedHeld);
}

TEST_P(BodyLoader, ABodyCutShortIsAReadErrorAfterBothBuffers) {
    const Load load = LoadFrom(ByteVector(kStream.begin(), kStream.end() - 1), kStreamSize, kBodySize, GetParam(),
                               UINT64_MAX, UINT64_MAX, /*headerSize=*/40);
    EXPECT_EQ(load.failure, VELDRIN_READ_ERROR);
    EXPECT_TRUE(load.compressedHeld);
    EXPECT_TRUE(load.decompressedHeld);
}

TEST_P(BodyLoader, StreamsThatDoNotDecodeToExactlyTheDeclaredSize) {
    ByteVector trailing = kStream;
    trailing.push_back(0);
    struct Case {
        const char* what;
        ByteVector stream;
        uint32_t uncompressedSize;
    } cases[] = {
        {"decodes to fewer bytes", kStream, kBodySize + 1},
        {"decodes to more bytes", kStream, kBodySize - 1},
        {"bytes behind the end marker", trailing, kBodySize},
        {"stops before the end marker", ByteVector(kStream.begin(), kStream.end() - 3), kBodySize},
        {"not a stream at all", ByteVector(64, 0xFF), kBodySize},
    };
    for (const Case& c : cases) {
        const Load load = LoadFrom(c.stream, static_cast<uint32_t>(c.stream.size()), c.uncompressedSize, GetParam());
        EXPECT_EQ(load.failure, VELDRIN_DECOMPRESS_FAILED) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(FileAndStream, BodyLoader, ::testing::Values(SourceKind::kFile, SourceKind::kStream));

// A stream has not been held to the header's test that the compressed size fits the whole file; the
// loader learns the answer from what arrives, so that each outcome is the one the file would give:
// the read error where the file is shorter than the compressed size, even when a buffer could not be
// had or the body limit is passed.
TEST(StreamedBody, ATooShortStreamIsTheSizeTestsReadError) {
    const ByteVector shortBody(kStream.begin(), kStream.begin() + 100);
    const uint64_t headerSize = 40;
    const uint32_t tooLarge = 40 + 100 + 1;  // one byte more than the whole stream
    EXPECT_EQ(LoadFrom(shortBody, tooLarge, 0, SourceKind::kStream, UINT64_MAX, UINT64_MAX, headerSize).failure,
              VELDRIN_READ_ERROR);
    EXPECT_EQ(LoadFrom(shortBody, tooLarge, kBodySize, SourceKind::kStream, 0, UINT64_MAX, headerSize).failure,
              VELDRIN_READ_ERROR);
    EXPECT_EQ(LoadFrom(shortBody, tooLarge, kBodySize, SourceKind::kStream, UINT64_MAX, 0, headerSize).failure,
              VELDRIN_READ_ERROR);
    // One byte less and the file passes the size test: the buffers decide, then the body read.
    const uint32_t fits = tooLarge - 1;
    EXPECT_EQ(LoadFrom(shortBody, fits, 0, SourceKind::kStream, UINT64_MAX, UINT64_MAX, headerSize).failure,
              VELDRIN_OUT_OF_MEMORY);
    EXPECT_EQ(LoadFrom(shortBody, fits, kBodySize, SourceKind::kStream, 0, UINT64_MAX, headerSize).failure,
              VELDRIN_OUT_OF_MEMORY);
    EXPECT_EQ(LoadFrom(shortBody, fits, kBodySize, SourceKind::kStream, UINT64_MAX, 0, headerSize).failure,
              VELDRIN_OUT_OF_MEMORY);
    EXPECT_EQ(LoadFrom(shortBody, fits, kBodySize, SourceKind::kStream, UINT64_MAX, UINT64_MAX, headerSize).failure,
              VELDRIN_READ_ERROR);
}

// The reader's own buffers are kept from map to map and only grow.
TEST(KeptBuffers, AreReusedAndGrowOnlyWhenNeeded) {
    BodyBuffers buffers = {};
    uint8_t* first = AcquireBodyBuffer(&buffers, kDecompressedBuffer, 1000);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(AcquireBodyBuffer(&buffers, kDecompressedBuffer, 1000), first);
    EXPECT_EQ(AcquireBodyBuffer(&buffers, kDecompressedBuffer, 10), first);
    EXPECT_EQ(AcquireBodyBuffer(&buffers, kDecompressedBuffer, 0), nullptr);  // no bytes is no buffer
    uint8_t* grown = AcquireBodyBuffer(&buffers, kDecompressedBuffer, 3u << 20);
    ASSERT_NE(grown, nullptr);
    grown[(3u << 20) - 1] = 1;
    EXPECT_EQ(buffers.keptCapacity[kDecompressedBuffer], 3u << 20);
    ReleaseBodyBuffers(&buffers);  // the end of one map keeps them
    EXPECT_EQ(buffers.kept[kDecompressedBuffer], grown);
    FreeBodyBuffers(&buffers);
    EXPECT_EQ(buffers.kept[kDecompressedBuffer], nullptr);
}

}  // namespace

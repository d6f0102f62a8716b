// SPDX-License-Identifier: GPL-2.0-or-later
// Both buffers are obtained before the one read of the compressed body, and the decompressed body must
// be exactly as large as the header says. Whatever was obtained is left for the reader to release. A
// stream, whose size is not known ahead, ends in the outcome a file of the same bytes gives. However
// large the declared compressed size, the loader ends as liblzo2 ends the whole stream while holding at
// most twice the body and 4 bytes of it.
#include "container/body_loader.h"

#include <gtest/gtest.h>
#include <lzo/lzo1x.h>

#include <algorithm>
#include <optional>
#include <random>

#include "map_writer.h"
#include "source_fixture.h"

namespace {

using namespace veldrin;
using mapwriter::ByteVector;

struct Load {
    Status failure;
    bool compressedHeld;
    bool decompressedHeld;
    uint64_t compressedSize;  // of the compressed buffer held
    uint64_t largestAsked;    // of the allocator, granted or not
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
    load.compressedSize = buffers.heldSize[kCompressedBuffer];
    load.largestAsked = allocator.largestAsked;
    if (load.failure == VELDRIN_OK) load.body.assign(body.start, body.start + body.size);
    ReleaseBodyBuffers(&buffers);
    EXPECT_EQ(allocator.held, 0);
    return load;
}

const ByteVector kBody = mapwriter::OtherChunks(5000);
const ByteVector kStream = mapwriter::CompressLzo1x(kBody);
const auto kStreamSize = static_cast<uint32_t>(kStream.size());
const auto kBodySize = static_cast<uint32_t>(kBody.size());

// The stream with its end marker (0x11 0 0, as lzo1x_1_compress writes it) in the long form: 0x10, any
// number of zeros, a nonzero length byte and two zero offset bytes. liblzo2 ends the stream there too.
ByteVector WithPaddedEnd(const ByteVector& stream, size_t zeros) {
    ByteVector padded(stream.begin(), stream.end() - 3);
    padded.push_back(0x10);
    padded.insert(padded.end(), zeros, 0);
    padded.insert(padded.end(), {0x01, 0x00, 0x00});
    return padded;
}

// liblzo2's own verdict on the whole stream: the body when it decodes to exactly size bytes.
std::optional<ByteVector> DecodeWhole(const ByteVector& stream, uint32_t size) {
    if (lzo_init() != LZO_E_OK) return std::nullopt;
    ByteVector body(size + 1);
    lzo_uint produced = size;
    const int result = lzo1x_decompress_safe(stream.data(), stream.size(), body.data(), &produced, nullptr);
    if (result != LZO_E_OK || produced != size) return std::nullopt;
    body.resize(size);
    return body;
}

uint64_t Usable(uint32_t uncompressedSize) { return 2 * uint64_t{uncompressedSize} + 4; }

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

TEST_P(BodyLoader, TheBodyLimitRefusesEitherSizeBeforeAnythingIsAcquired) {
    EXPECT_EQ(LoadFrom(kStream, kStreamSize, kBodySize, GetParam(), UINT64_MAX, kBodySize).failure, VELDRIN_OK);
    const Load over = LoadFrom(kStream, kStreamSize, kBodySize, GetParam(), UINT64_MAX, kBodySize - 1);
    EXPECT_EQ(over.failure, VELDRIN_OUT_OF_MEMORY);
    EXPECT_EQ(over.largestAsked, 0u);

    // A stream that decodes, longer than its body: the limit holds its compressed size to it as well.
    const ByteVector padded = WithPaddedEnd(kStream, kBodySize);
    const auto paddedSize = static_cast<uint32_t>(padded.size());
    ASSERT_GT(paddedSize, kBodySize);
    EXPECT_EQ(LoadFrom(padded, paddedSize, kBodySize, GetParam(), UINT64_MAX, paddedSize).failure, VELDRIN_OK);
    const Load compressedOver = LoadFrom(padded, paddedSize, kBodySize, GetParam(), UINT64_MAX, paddedSize - 1);
    EXPECT_EQ(compressedOver.failure, VELDRIN_OUT_OF_MEMORY);
    EXPECT_EQ(compressedOver.largestAsked, 0u);
}

// liblzo2 takes any number of zeros in the end marker, so no compressed size is too large for a stream
// to decode; the loader reads all of it but holds only the part the decompressor can use.
TEST_P(BodyLoader, APaddedEndMarkerDecodesFromABufferOfTwiceTheBodyAndFourBytes) {
    const uint64_t usable = Usable(kBodySize);
    for (size_t zeros : {size_t{0}, size_t(usable - kStreamSize - 2), size_t(usable - kStreamSize - 1),
                         size_t(usable - kStreamSize), size_t{3} << 20}) {
        const ByteVector padded = WithPaddedEnd(kStream, zeros);
        ASSERT_EQ(DecodeWhole(padded, kBodySize), kBody) << zeros;
        const Load load = LoadFrom(padded, static_cast<uint32_t>(padded.size()), kBodySize, GetParam());
        EXPECT_EQ(load.failure, VELDRIN_OK) << zeros;
        EXPECT_EQ(load.body, kBody) << zeros;
        EXPECT_EQ(load.compressedSize, std::min<uint64_t>(padded.size(), usable)) << zeros;
    }
}

// Past twice the body and 4 bytes only zeros can stand before the marker's last 3 bytes. Any other byte
// there is the decompressor's failure, after the whole body is read; a body cut short is still the
// read's failure.
TEST_P(BodyLoader, ABodyLongerThanAnyStreamOfItsSizeIsNotAskedFor) {
    const uint64_t usable = Usable(kBodySize);
    ByteVector padded = WithPaddedEnd(kStream, usable);
    for (uint64_t dropped : {usable - 3, uint64_t{padded.size()} - 4}) {
        ByteVector damaged = padded;
        damaged[dropped] = 0x01;
        ASSERT_FALSE(DecodeWhole(damaged, kBodySize).has_value()) << dropped;
        const Load load = LoadFrom(damaged, static_cast<uint32_t>(damaged.size()), kBodySize, GetParam());
        EXPECT_EQ(load.failure, VELDRIN_DECOMPRESS_FAILED) << dropped;
        EXPECT_EQ(load.largestAsked, usable) << dropped;
        damaged.pop_back();
        EXPECT_EQ(LoadFrom(damaged, static_cast<uint32_t>(damaged.size() + 1), kBodySize, GetParam(), UINT64_MAX,
                           UINT64_MAX, /*headerSize=*/40)
                      .failure,
                  VELDRIN_READ_ERROR)
            << dropped;
    }
    // A declared size one byte above the bound, the stream's own bytes behind it.
    ByteVector behind = kStream;
    behind.resize(usable + 1, 0xA5);
    const Load justAbove = LoadFrom(behind, static_cast<uint32_t>(usable + 1), kBodySize, GetParam());
    EXPECT_EQ(justAbove.failure, VELDRIN_DECOMPRESS_FAILED);
    EXPECT_EQ(justAbove.largestAsked, usable);
}

// Whatever the stream, the loader ends as liblzo2 ends the whole of it. The streams are small bodies'
// own, their end markers padded, then often damaged in one byte or declared a byte off in size; every
// one that decodes and is longer than twice its body and 4 bytes has only zeros between.
TEST_P(BodyLoader, EveryStreamEndsAsTheDecompressorEndsTheWholeOfIt) {
    std::mt19937 random(20261212);
    const uint8_t instructions[] = {0x00, 0x01, 0x03, 0x10, 0x11, 0x12, 0x15, 0x18, 0x20, 0x21, 0x40, 0x41, 0xFF};
    int decodedLong = 0;
    for (int round = 0; round < 4000; ++round) {
        ByteVector body(1 + random() % 12);
        for (uint8_t& byte : body) byte = static_cast<uint8_t>('a' + random() % 3);
        ByteVector stream = WithPaddedEnd(mapwriter::CompressLzo1x(body), random() % 40);
        if (random() % 2 == 0) {
            stream[random() % stream.size()] = instructions[random() % sizeof instructions];
        }
        auto size = static_cast<uint32_t>(body.size());
        if (random() % 4 == 0) size += random() % 2 == 0 ? 1 : -1;
        if (size == 0) continue;

        const std::optional<ByteVector> whole = DecodeWhole(stream, size);
        const Load load = LoadFrom(stream, static_cast<uint32_t>(stream.size()), size, GetParam());
        ASSERT_EQ(load.failure, whole ? VELDRIN_OK : VELDRIN_DECOMPRESS_FAILED) << round;
        if (whole) {
            ASSERT_EQ(load.body, *whole) << round;
        }
        ASSERT_LE(load.largestAsked, std::max<uint64_t>(size, Usable(size))) << round;
        if (whole && stream.size() > Usable(size)) {
            ++decodedLong;
            ASSERT_TRUE(std::all_of(stream.begin() + 2 * size + 1, stream.end() - 3, [](uint8_t b) { return b == 0; }));
        }
    }
    EXPECT_GT(decodedLong, 500);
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
    EXPECT_EQ(LoadFrom(shortBody, tooLarge, 100, SourceKind::kStream, UINT64_MAX, tooLarge - 1, headerSize).failure,
              VELDRIN_READ_ERROR);
    // One byte less and the file passes the size test: the buffers decide, then the body read.
    const uint32_t fits = tooLarge - 1;
    EXPECT_EQ(LoadFrom(shortBody, fits, 0, SourceKind::kStream, UINT64_MAX, UINT64_MAX, headerSize).failure,
              VELDRIN_OUT_OF_MEMORY);
    EXPECT_EQ(LoadFrom(shortBody, fits, kBodySize, SourceKind::kStream, 0, UINT64_MAX, headerSize).failure,
              VELDRIN_OUT_OF_MEMORY);
    EXPECT_EQ(LoadFrom(shortBody, fits, kBodySize, SourceKind::kStream, UINT64_MAX, 0, headerSize).failure,
              VELDRIN_OUT_OF_MEMORY);
    EXPECT_EQ(LoadFrom(shortBody, fits, 100, SourceKind::kStream, UINT64_MAX, fits - 1, headerSize).failure,
              VELDRIN_OUT_OF_MEMORY);
    EXPECT_EQ(LoadFrom(shortBody, fits, kBodySize, SourceKind::kStream, UINT64_MAX, UINT64_MAX, headerSize).failure,
              VELDRIN_READ_ERROR);
}

// liblzo2 counts the zeros of a padded end marker in an lzo_uint and, where that has 32 bits, refuses
// more than 16843007 of them. The loader, which holds none of them, ends as liblzo2 ends the whole
// stream on either side of that count, wherever it runs.
TEST(LongEndMarker, EndsAsTheDecompressorEndsTheWholeStream) {
    const ByteVector oneByte = mapwriter::CompressLzo1x({'A'});
    for (size_t zeros : {size_t{16843007}, size_t{16843008}}) {
        const ByteVector padded = WithPaddedEnd(oneByte, zeros);
        const bool decodes = DecodeWhole(padded, 1).has_value();
        EXPECT_EQ(decodes, zeros <= (uint64_t{LZO_UINT_MAX} - 510) / 255);
        const Load load = LoadFrom(padded, static_cast<uint32_t>(padded.size()), 1);
        EXPECT_EQ(load.failure, decodes ? VELDRIN_OK : VELDRIN_DECOMPRESS_FAILED) << zeros;
        EXPECT_EQ(load.largestAsked, Usable(1));
    }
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

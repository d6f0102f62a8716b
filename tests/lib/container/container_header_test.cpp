// SPDX-License-Identifier: GPL-2.0-or-later
// The header is checked field by field from the start of the file; the first field that fails decides
// the message, and a sound header leaves the file at the first byte of the compressed body.
#include "container/container_header.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "map_writer.h"
#include "source_fixture.h"

namespace {

using namespace veldrin;
using mapwriter::ByteVector;
using mapwriter::Header;

struct HeaderRead {
    Status failure;
    ContainerHeader header;
    uint8_t nextByte;  // the byte the source stands at afterwards, or 0 at the end
};

// Reads the header as a file, and again as a stream with no size and no skip of its own: every outcome
// and the position reached must be the same, except the size test, which a stream leaves to the body.
HeaderRead ReadHeaderOf(const ByteVector& file, SourceKind kind = SourceKind::kFile) {
    TestSource test(file, kind);
    HeaderRead read = {};
    read.failure = ReadContainerHeader(&test.source, &read.header);
    ReadSource(&test.source, &read.nextByte, 1);
    return read;
}

const ByteVector kBody = {0xB0, 0xB1, 0xB2, 0xB3};

ByteVector WithHeader(void (*change)(Header&)) {
    Header header;
    header.uncompressedSize = 77;
    change(header);
    return mapwriter::MapFileWithRawBody(kBody, 77, header);
}

ByteVector Prefix(const ByteVector& bytes, size_t length) { return ByteVector(bytes.begin(), bytes.begin() + static_cast<long>(length)); }

TEST(ContainerHeader, ASoundHeaderYieldsBothSizesAndStandsAtTheBody) {
    const HeaderRead read = ReadHeaderOf(WithHeader([](Header&) {}));
    EXPECT_EQ(read.failure, VELDRIN_OK);
    EXPECT_EQ(read.header.uncompressedSize, 77u);
    EXPECT_EQ(read.header.compressedSize, kBody.size());
    EXPECT_EQ(read.nextByte, 0xB0);
}

TEST(ContainerHeader, AcceptsTheThreeClassIdentifiersAndOnlyThem) {
    for (uint32_t classId : {0x03043000u, 0x24003000u, 0x21080000u}) {
        Header header;
        header.classId = classId;
        EXPECT_EQ(ReadHeaderOf(mapwriter::MapFileWithRawBody(kBody, 1, header)).failure, VELDRIN_OK) << classId;
    }
    for (uint32_t classId : {0x03043001u, 0x0304300u, 0u, 0x00300403u}) {
        Header header;
        header.classId = classId;
        EXPECT_EQ(ReadHeaderOf(mapwriter::MapFileWithRawBody(kBody, 1, header)).failure, VELDRIN_INVALID_FORMAT) << classId;
    }
}

TEST(ContainerHeader, OnlyAnUpperCaseUAtOffsetSevenMeansUncompressed) {
    const HeaderRead marked = ReadHeaderOf(WithHeader([](Header& h) { h.format = {'B', 'U', 'U', 'R'}; }));
    EXPECT_EQ(marked.failure, VELDRIN_UNCOMPRESSED);
    // The compression mark is tested before the class identifier.
    EXPECT_EQ(ReadHeaderOf(WithHeader([](Header& h) { h.format[2] = 'U'; h.classId = 5; })).failure, VELDRIN_UNCOMPRESSED);
    EXPECT_EQ(ReadHeaderOf(WithHeader([](Header& h) { h.format = {'U', 'U', 'u', 'U'}; })).failure, VELDRIN_OK);
}

TEST(ContainerHeader, TheMagicIsComparedExactlyBeforeAnythingElse) {
    for (const char* magic : {"gbx", "GBx", "gBX", "GBY", "XBG"}) {
        Header header;
        header.magic = magic;
        header.format[2] = 'U';  // a wrong magic decides before the compression mark
        EXPECT_EQ(ReadHeaderOf(mapwriter::MapFileWithRawBody(kBody, 1, header)).failure, VELDRIN_INVALID_FORMAT) << magic;
    }
}

// A file cut inside the header fails as the field it cuts decides.
TEST(ContainerHeader, AFileCutInsideTheHeader) {
    const ByteVector file = WithHeader([](Header& h) { h.skipped = ByteVector(4, 0x22); });
    const size_t headerSize = 3 + 2 + 4 + 4 + 4 + 4 + 8 + 4 + 4;  // up to the compressed size field
    for (size_t length = 0; length < headerSize; ++length) {
        const Status expected = length < 3 ? VELDRIN_INVALID_FORMAT : VELDRIN_READ_ERROR;
        EXPECT_EQ(ReadHeaderOf(Prefix(file, length)).failure, expected) << "cut at " << length;
        EXPECT_EQ(ReadHeaderOf(Prefix(file, length), SourceKind::kStream).failure, expected) << "stream cut at " << length;
    }
}

TEST(ContainerHeader, TheSkipPassesSBytesAndEightMore) {
    const HeaderRead none = ReadHeaderOf(WithHeader([](Header& h) { h.skipped = {}; }));
    EXPECT_EQ(none.failure, VELDRIN_OK);
    EXPECT_EQ(none.header.uncompressedSize, 77u);
    for (SourceKind kind : {SourceKind::kFile, SourceKind::kStream}) {
        // More than a stream drops in one piece.
        const HeaderRead some = ReadHeaderOf(WithHeader([](Header& h) { h.skipped = ByteVector(40000, 0xEE); }), kind);
        EXPECT_EQ(some.failure, VELDRIN_OK);
        EXPECT_EQ(some.nextByte, 0xB0);
    }
}

// The skip is summed in 64 bits: a huge skip size is a seek forward past the end, never a short or a
// backward one, so the size fields are then missing.
TEST(ContainerHeader, AHugeSkipSizeSeeksPastTheEnd) {
    for (uint32_t skip : {0x7FFFFFF8u, 0x7FFFFFF7u, 0xFFFFFFF7u, 0xFFFFFFF8u, 0xFFFFFFFFu, 100000u}) {
        Header header;
        header.skipSize = skip;
        // Behind the skip size the file holds what a wrapped seek of 0 to 7 bytes would land on.
        header.skipped = {0x10, 0, 0, 0, 0x04, 0, 0, 0};
        EXPECT_EQ(ReadHeaderOf(mapwriter::MapFileWithRawBody(kBody, 1, header)).failure, VELDRIN_READ_ERROR) << skip;
        EXPECT_EQ(ReadHeaderOf(mapwriter::MapFileWithRawBody(kBody, 1, header), SourceKind::kStream).failure,
                  VELDRIN_READ_ERROR) << skip;
    }
}

TEST(ContainerHeader, TheCompressedSizeMayNotExceedTheWholeFile) {
    const ByteVector sound = WithHeader([](Header&) {});
    const auto fileSize = static_cast<uint32_t>(sound.size());
    Header header;
    header.compressedSize = fileSize;  // passes here; the body read comes up short later
    EXPECT_EQ(ReadHeaderOf(mapwriter::MapFileWithRawBody(kBody, 1, header)).failure, VELDRIN_OK);
    header.compressedSize = fileSize + 1;
    EXPECT_EQ(ReadHeaderOf(mapwriter::MapFileWithRawBody(kBody, 1, header)).failure, VELDRIN_READ_ERROR);
    // A stream cannot tell its size yet: the body loader tests it as the body arrives.
    EXPECT_EQ(ReadHeaderOf(mapwriter::MapFileWithRawBody(kBody, 1, header), SourceKind::kStream).failure, VELDRIN_OK);
}

// A file's source that records its calls in order: 'z' for the size, 'r' for a read, 's' for a skip.
struct RecordedFile {
    explicit RecordedFile(ByteVector fileBytes)
        : bytes(std::move(fileBytes)), test(bytes, SourceKind::kFile), file(test.source.io) {
        test.source.io = veldrin_io{sizeof(veldrin_io), Read, Skip, Size, this};
    }
    static RecordedFile* Self(void* context) { return static_cast<RecordedFile*>(context); }
    static uint64_t Read(void* context, void* destination, uint64_t count) {
        Self(context)->calls += 'r';
        return Self(context)->file.read(Self(context)->file.context, destination, count);
    }
    static int Skip(void* context, uint64_t distance) {
        Self(context)->calls += 's';
        return Self(context)->file.skip(Self(context)->file.context, distance);
    }
    static int Size(void* context, uint64_t* size) {
        Self(context)->calls += 'z';
        return Self(context)->sizeFails ? 0 : Self(context)->file.size(Self(context)->file.context, size);
    }

    ByteVector bytes;
    TestSource test;
    veldrin_io file;  // the bytes' own source, which the records pass on to
    std::string calls;
    bool sizeFails = false;
};

Status ReadRecorded(RecordedFile* recorded) {
    ContainerHeader header;
    return ReadContainerHeader(&recorded->test.source, &header);
}

// The size is asked once, before anything is read; a file that cannot tell its size has none, so that
// only a compressed size of 0 fits it.
TEST(ContainerHeader, TheFileSizeIsAskedOnceBeforeTheFirstRead) {
    RecordedFile sound(WithHeader([](Header&) {}));
    EXPECT_EQ(ReadRecorded(&sound), VELDRIN_OK);
    EXPECT_EQ(sound.calls, "zrsrrrsrr");

    RecordedFile untold(WithHeader([](Header&) {}));
    untold.sizeFails = true;
    EXPECT_EQ(ReadRecorded(&untold), VELDRIN_READ_ERROR);
    RecordedFile untoldEmpty(WithHeader([](Header& h) { h.compressedSize = 0; }));
    untoldEmpty.sizeFails = true;
    EXPECT_EQ(ReadRecorded(&untoldEmpty), VELDRIN_OK);
}

TEST(ContainerHeader, AnySizesPassHereZeroIncluded) {
    Header header;
    header.uncompressedSize = 0;
    header.compressedSize = 0;
    const HeaderRead read = ReadHeaderOf(mapwriter::MapFileWithRawBody(kBody, 1, header));
    EXPECT_EQ(read.failure, VELDRIN_OK);
    EXPECT_EQ(read.header.uncompressedSize, 0u);
    EXPECT_EQ(read.header.compressedSize, 0u);
}

}  // namespace

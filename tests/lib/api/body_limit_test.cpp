// SPDX-License-Identifier: GPL-2.0-or-later
// What one map can make the library ask of the caller's allocator. With a body limit: nothing for a map
// whose compressed or uncompressed size is above it, however large the file claims to be. With or
// without one: the body, and of the compressed body at most twice that and 4 bytes, whatever the header
// declares. A stream (callbacks without a size, a pipe) ends as a file of the same bytes.
#include "veldrin.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "api_fixture.h"
#include "map_writer.h"

namespace {

using mapwriter::Bytes;
using mapwriter::ByteVector;
using mapwriter::Header;

constexpr uint64_t kMiB = uint64_t{1} << 20;

// Keeps every size asked for; grants none above 64 MiB, which no map here needs.
struct RecordingAllocator {
    std::vector<uint64_t> asked;
    int held = 0;

    veldrin_allocator Callbacks() { return veldrin_allocator{sizeof(veldrin_allocator), Acquire, Release, this}; }
    static void* Acquire(void* context, uint64_t size) {
        auto* self = static_cast<RecordingAllocator*>(context);
        self->asked.push_back(size);
        if (size == 0 || size > 64 * kMiB) return nullptr;
        ++self->held;
        return std::calloc(1, static_cast<size_t>(size));
    }
    static void Release(void* context, void* buffer, uint64_t) {
        --static_cast<RecordingAllocator*>(context)->held;
        std::free(buffer);
    }
};

// A file of size bytes that holds head at its start, tail at its end and zeros between, read through the
// caller's callbacks: as a file, with its size and a skip, or as a stream, with reads alone.
struct SparseFile {
    ByteVector head;
    ByteVector tail;
    uint64_t size = 0;
    uint64_t position = 0;

    // Copies the part of piece, which stands at offset in the file, that falls in [from, from + count).
    static void CopyOverlap(const ByteVector& piece, uint64_t offset, uint8_t* destination, uint64_t from,
                            uint64_t count) {
        const uint64_t start = std::max(offset, from);
        const uint64_t end = std::min(offset + piece.size(), from + count);
        if (start < end) {
            std::memcpy(destination + (start - from), piece.data() + (start - offset), static_cast<size_t>(end - start));
        }
    }
    static uint64_t Read(void* context, void* destination, uint64_t count) {
        auto* file = static_cast<SparseFile*>(context);
        const uint64_t left = file->position < file->size ? file->size - file->position : 0;
        const uint64_t delivered = std::min(count, left);
        auto* bytes = static_cast<uint8_t*>(destination);
        std::memset(bytes, 0, static_cast<size_t>(delivered));
        CopyOverlap(file->head, 0, bytes, file->position, delivered);
        CopyOverlap(file->tail, file->size - file->tail.size(), bytes, file->position, delivered);
        file->position += delivered;
        return delivered;
    }
    static int Skip(void* context, uint64_t distance) {
        static_cast<SparseFile*>(context)->position += distance;
        return 1;
    }
    static int Size(void* context, uint64_t* size) {
        *size = static_cast<SparseFile*>(context)->size;
        return 1;
    }
};

// What a map gives and what it asked for.
struct Opened {
    Outcome outcome;
    std::vector<uint64_t> asked;
};

Opened OpenSparse(SparseFile file, bool stream, uint64_t limit) {
    RecordingAllocator allocator;
    const veldrin_allocator callbacks = allocator.Callbacks();
    MapReader map = NewReader();
    veldrin_map_set_allocator(map.get(), &callbacks);
    veldrin_map_set_body_limit(map.get(), limit);
    veldrin_io io = {sizeof(veldrin_io), SparseFile::Read, SparseFile::Skip, SparseFile::Size, &file};
    if (stream) io.skip = nullptr, io.size = nullptr;
    Opened opened = {ListOpened(map.get(), veldrin_map_open_io(map.get(), &io)), {}};
    veldrin_map_close(map.get());
    EXPECT_EQ(allocator.held, 0);
    opened.asked = allocator.asked;
    return opened;
}

// A pipe that carries the bytes (few enough for the pipe to hold them), handed to the library as the
// system's own handle.
Opened OpenPipe(const ByteVector& bytes, uint64_t limit) {
    RecordingAllocator allocator;
    const veldrin_allocator callbacks = allocator.Callbacks();
    MapReader map = NewReader();
    veldrin_map_set_allocator(map.get(), &callbacks);
    veldrin_map_set_body_limit(map.get(), limit);
    Opened opened;
#ifdef _WIN32
    HANDLE readEnd;
    HANDLE writeEnd;
    if (!CreatePipe(&readEnd, &writeEnd, nullptr, 1 << 16)) return {};
    DWORD written = 0;
    WriteFile(writeEnd, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(writeEnd);
    opened.outcome = ListOpened(map.get(), veldrin_map_open_handle(map.get(), readEnd));
    CloseHandle(readEnd);
#else
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return {};
    const ssize_t written = write(ends[1], bytes.data(), bytes.size());
    (void)written;
    close(ends[1]);
    opened.outcome = ListOpened(map.get(), veldrin_map_open_fd(map.get(), ends[0]));
    close(ends[0]);
#endif
    veldrin_map_close(map.get());
    EXPECT_EQ(allocator.held, 0);
    opened.asked = allocator.asked;
    return opened;
}

// A body of 45 bytes, compressed: the bodies of the hostile maps below.
const ByteVector kSmallBody = mapwriter::OtherChunks(45);
const ByteVector kSmallStream = mapwriter::CompressLzo1x(kSmallBody);
constexpr uint64_t kSmallUsable = 2 * 45 + 4;  // the most of its compressed body the library holds

ByteVector SmallMapDeclaring(uint32_t compressedSize) {
    Header header;
    header.compressedSize = compressedSize;
    return mapwriter::MapFileWithRawBody(kSmallStream, static_cast<uint32_t>(kSmallBody.size()), header);
}

// A 512 MiB file whose header declares a 45-byte body and 512 MiB of compressed body. With a limit of
// 1 MiB it is out of memory before anything is asked for; without one it is the read error of a body
// cut short (the header takes the first 45 bytes), and only the body and 94 bytes are asked for.
TEST(BodyLimit, AHugeDeclaredCompressedBodyIsNeverAskedFor) {
    ASSERT_EQ(kSmallBody.size(), 45u);
    SparseFile file;
    file.size = 512 * kMiB;
    file.head = SmallMapDeclaring(static_cast<uint32_t>(file.size));
    for (bool stream : {false, true}) {
        SCOPED_TRACE(stream ? "stream" : "file");
        const Opened limited = OpenSparse(file, stream, kMiB);
        EXPECT_EQ(limited.outcome.status, VELDRIN_OUT_OF_MEMORY);
        EXPECT_TRUE(limited.asked.empty());
        const Opened unlimited = OpenSparse(file, stream, UINT64_MAX);
        EXPECT_EQ(unlimited.outcome.status, VELDRIN_READ_ERROR);
        EXPECT_EQ(unlimited.asked, (std::vector<uint64_t>{kSmallUsable, 45}));
    }
}

// 88 bytes that declare 0xFFFFFFFF bytes of compressed body: a file of them fails the header's size
// test; a stream of them, read through callbacks or from a pipe, ends the same way, asking for nothing
// with a limit and for no more than 94 bytes without one.
TEST(BodyLimit, AShortStreamThatDeclaresFourGibibytesEndsAsItsFile) {
    ByteVector bytes = SmallMapDeclaring(0xFFFFFFFF);
    bytes.resize(88, 0x5A);
    MapReader memory = NewReader();
    ASSERT_EQ(ListMemory(memory.get(), bytes).status, VELDRIN_READ_ERROR);
    SparseFile file;
    file.head = bytes;
    file.size = bytes.size();
    for (uint64_t limit : {kMiB, UINT64_MAX}) {
        SCOPED_TRACE(limit);
        const Opened asFile = OpenSparse(file, false, limit);
        const Opened asStream = OpenSparse(file, true, limit);
        const Opened fromPipe = OpenPipe(bytes, limit);
        for (const Opened* opened : {&asFile, &asStream, &fromPipe}) {
            EXPECT_EQ(opened->outcome.status, VELDRIN_READ_ERROR);
            for (uint64_t size : opened->asked) EXPECT_LE(size, kSmallUsable);
        }
        EXPECT_TRUE(asFile.asked.empty());
        if (limit == kMiB) {
            EXPECT_TRUE(asStream.asked.empty());
            EXPECT_TRUE(fromPipe.asked.empty());
        }
    }
}

// A map whose compressed body is padded with zeros in its end marker decodes as it does unpadded, which
// liblzo2 accepts however many zeros there are (up to 16843007 where its lzo_uint has 32 bits): the
// library reads it all and holds 2u + 4 bytes of it. The limit refuses it once the padded size is above
// the limit.
TEST(BodyLimit, APaddedEndMarkerReadsAsTheMapUnpadded) {
    const ByteVector body = mapwriter::Body(mapwriter::ChunkHead{}, Bytes().Variable("Score", mapwriter::kInteger).I32(7));
    const ByteVector compressed = mapwriter::CompressLzo1x(body);
    const auto bodySize = static_cast<uint32_t>(body.size());
    MapReader reader = NewReader();
    const Outcome unpadded = ListMemory(reader.get(), mapwriter::MapFileWithRawBody(compressed, bodySize));
    ASSERT_EQ(unpadded.status, VELDRIN_OK);

    ByteVector padded(compressed.begin(), compressed.end() - 3);  // the end marker 0x11 0 0 ...
    padded.push_back(0x10);                                         // ... as 0x10, zeros, 1 0 0
    SparseFile file;
    file.size = 16 * kMiB;
    Header header;
    header.compressedSize = static_cast<uint32_t>(file.size - 45);
    file.head = mapwriter::MapFileWithRawBody(padded, bodySize, header);
    ASSERT_EQ(file.head.size() - padded.size(), 45u);
    file.tail = {0x01, 0x00, 0x00};
    for (bool stream : {false, true}) {
        SCOPED_TRACE(stream ? "stream" : "file");
        const Opened opened = OpenSparse(file, stream, UINT64_MAX);
        EXPECT_EQ(opened.outcome, unpadded);
        EXPECT_EQ(opened.asked, (std::vector<uint64_t>{2 * uint64_t{bodySize} + 4, bodySize}));
        EXPECT_EQ(OpenSparse(file, stream, file.size - 46).outcome.status, VELDRIN_OUT_OF_MEMORY);
    }
}

}  // namespace

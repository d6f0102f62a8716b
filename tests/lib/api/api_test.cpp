// SPDX-License-Identifier: GPL-2.0-or-later
// The public API as a program uses it: every outcome a map can end in, from memory, from the caller's
// callbacks (a file and a stream alike) and with the caller's allocator; the notice; the body limit;
// a reader reused from map to map; and misuse that is refused, never a crash.
#include "veldrin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <set>
#include <string>

#include "api_fixture.h"
#include "map_writer.h"

namespace {

using mapwriter::Bytes;
using mapwriter::ByteVector;
using mapwriter::ChunkHead;
using mapwriter::Header;

// With the defaults it builds a one-variable map (Score, Integer 3) that opens cleanly. Passing
// another class ID or version gives the notice and failure cases.
ByteVector SmallMap(uint32_t scriptClassId = mapwriter::kScriptClassId, uint32_t version = 2) {
    ChunkHead head;
    head.scriptClassId = scriptClassId;
    head.version = version;
    return mapwriter::MapFile(mapwriter::Body(head, Bytes().Variable("Score", mapwriter::kInteger).I32(3), 100, 20));
}

// The caller's file: reads of at most a few bytes at a time are gathered as the callback promises.
struct CallerFile {
    // Borrowed, not owned: the vector must outlive every read.
    const ByteVector* bytes;
    uint64_t position = 0;

    // Gives at most what is left, so a cut file simply delivers fewer bytes than were asked for.
    // memcpy is skipped when nothing is delivered.
    static uint64_t Read(void* context, void* destination, uint64_t count) {
        auto* file = static_cast<CallerFile*>(context);
        const uint64_t left = file->position < file->bytes->size() ? file->bytes->size() - file->position : 0;
        const uint64_t delivered = count < left ? count : left;
        if (delivered > 0) std::memcpy(destination, file->bytes->data() + file->position, delivered);
        file->position += delivered;
        return delivered;
    }
    // Unchecked, as in a plain file: a skip past the end leaves reads returning 0.
    static int Skip(void* context, uint64_t distance) {
        static_cast<CallerFile*>(context)->position += distance;
        return 1;
    }
    // Reports the full length whatever the current position.
    static int Size(void* context, uint64_t* size) {
        *size = static_cast<CallerFile*>(context)->bytes->size();
        return 1;
    }
};

// With stream set, skip and size are cleared, so the library gets only read and must take the map
// front to back, as from a pipe.
Outcome ListThroughCallbacks(veldrin_map* map, const ByteVector& file, bool stream) {
    CallerFile caller{&file};
    // The initializer follows veldrin_io's member order: struct_size, read, skip, size, context.
    veldrin_io io = {sizeof(veldrin_io), CallerFile::Read, CallerFile::Skip, CallerFile::Size, &caller};
    if (stream) io.skip = nullptr, io.size = nullptr;
    return ListOpened(map, veldrin_map_open_io(map, &io));
}

// Counts the buffers the caller's allocator holds; refuses sizes above its limit.
struct CountingAllocator {
    // Requests above this get nullptr; UINT64_MAX refuses none.
    uint64_t limit = UINT64_MAX;
    // Counts buffers handed out and not yet released. Refused requests do not count, so it returns
    // to 0 only if every granted buffer comes back.
    int held = 0;
    // Every requested size, refused ones included, so a test can see what was asked for even when
    // the answer was nullptr.
    std::vector<uint64_t> sizes;

    static void* Acquire(void* context, uint64_t size) {
        auto* self = static_cast<CountingAllocator*>(context);
        self->sizes.push_back(size);
        // A size of 0 is refused like an oversize one, so a zero-size request becomes out of
        // memory.
        if (size == 0 || size > self->limit) return nullptr;
        ++self->held;
        return std::calloc(1, size);
    }
    static void Release(void* context, void* buffer, uint64_t) {
        --static_cast<CountingAllocator*>(context)->held;
        std::free(buffer);
    }
};

// Each case damages one field of an otherwise good map and expects the code that field decides.
// One reader runs all the cases, so no case may leave a notice behind for the next.
TEST(Api, EveryOutcomeOfAMapHasItsCodeAndMessage) {
    const Bytes score = Bytes().Variable("Score", mapwriter::kInteger).I32(3);
    const ByteVector body = mapwriter::Body(ChunkHead{}, score, 200, 10);
    auto withHeader = [&](void (*change)(Header&)) { return mapwriter::MapWithHeader(body, change); };
    const auto withChunk = mapwriter::MapWithChunkHead;
    // Pairs a damaged file with the code its open must end in and the message for that code.
    struct Case {
        const char* name;
        ByteVector file;
        int code;
        const char* message;
    } cases[] = {
        {"empty", {}, VELDRIN_INVALID_FORMAT, "Invalid or unsupported file format."},
        {"uncompressed", withHeader([](Header& h) { h.format[2] = 'U'; }), VELDRIN_UNCOMPRESSED,
         "Uncompressed maps not supported."},
        {"skip past the end", withHeader([](Header& h) { h.skipSize = 100000; }), VELDRIN_READ_ERROR,
         "Error while reading input file."},
        {"compressed size 0", withHeader([](Header& h) { h.compressedSize = 0; }), VELDRIN_OUT_OF_MEMORY, "Out of memory."},
        {"stream decodes short", withHeader([](Header& h) { h.uncompressedSize = 100000; }), VELDRIN_DECOMPRESS_FAILED,
         "Could not decompress file body."},
        {"no chunk", mapwriter::MapFile(mapwriter::OtherChunks(500)), VELDRIN_CHUNK_NOT_FOUND, "Metadata chunk not found."},
        {"version 3", withChunk([](ChunkHead& c) { c.version = 3; }, score), VELDRIN_UNSUPPORTED_VERSION,
         "Unsupported metadata chunk version."},
        {"no variables", withChunk([](ChunkHead& c) { c.variableCount = 0; }, score), VELDRIN_NO_METADATA,
         "This map contains no metadata."},
        {"name refused", withChunk([](ChunkHead&) {}, Bytes().U32(0xFFFF)), VELDRIN_READ_ERROR,
         "Error while reading input file."},
    };
    MapReader map = NewReader();
    for (const Case& c : cases) {
        const Outcome outcome = ListMemory(map.get(), c.file);
        EXPECT_EQ(outcome.status, c.code) << c.name;
        EXPECT_STREQ(veldrin_message(c.code), c.message) << c.name;
        EXPECT_TRUE(outcome.notices.empty()) << c.name;
    }
    // These codes are not produced by any case above, so their messages are checked directly.
    EXPECT_STREQ(veldrin_message(VELDRIN_FILE_NOT_FOUND), "File not found.");
    EXPECT_STREQ(veldrin_message(VELDRIN_CANNOT_OPEN), "Could not open input file.");
    EXPECT_STREQ(veldrin_message(VELDRIN_UNEXPECTED_CLASS_ID), "Unexpected script class ID.");
    // Success and walk codes have no message, and neither does any number outside the code set,
    // such as -1 or 99.
    for (int code : std::initializer_list<int>{VELDRIN_OK, VELDRIN_ROW, VELDRIN_DONE, VELDRIN_STOPPED, -1, 99}) {
        EXPECT_STREQ(veldrin_message(code), "");
    }
}

TEST(Api, AnUnexpectedScriptClassIdIsANoticeAndTheMapIsReadOn) {
    MapReader map = NewReader();
    // The class ID differs from mapwriter's default, which gives the notice while reading still
    // goes on to OK.
    const Outcome listed = ListMemory(map.get(), SmallMap(0x11002001));
    EXPECT_EQ(listed.notices, std::vector<int>{VELDRIN_UNEXPECTED_CLASS_ID});
    EXPECT_EQ(listed.status, VELDRIN_OK);
    EXPECT_EQ(listed.listing, "Number of variables: 1\nScore (Integer): 3\n");
    // The notice stays with a map whose later field fails, and goes with the next map.
    const Outcome failed = ListMemory(map.get(), SmallMap(0, 3));
    EXPECT_EQ(failed.notices, std::vector<int>{VELDRIN_UNEXPECTED_CLASS_ID});
    EXPECT_EQ(failed.status, VELDRIN_UNSUPPORTED_VERSION);
    // The next open clears the previous map's notice.
    EXPECT_TRUE(ListMemory(map.get(), SmallMap()).notices.empty());
}

// The UTF-16 form ends lines with \r\n and has no line break after the last line; the UTF-8 form
// uses \n and ends with one. The text's own line break follows the form it appears in. The second
// variable's empty name leaves only "(Void)".
TEST(Api, TheListingInBothForms) {
    MapReader map = NewReader();
    ChunkHead head;
    head.variableCount = 2;
    const ByteVector file = mapwriter::MapFile(
        mapwriter::Body(head, Bytes().Variable("T", mapwriter::kText).Text("a\r\nb").Variable("", mapwriter::kVoid)));
    ASSERT_EQ(veldrin_map_open_memory(map.get(), file.data(), file.size()), VELDRIN_OK);
    const uint16_t* units;
    size_t count;
    ASSERT_EQ(veldrin_map_listing_utf16(map.get(), &units, &count), VELDRIN_OK);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(units), count),
              u"Number of variables: 2\r\nT (Text): \"a\r\nb\"\r\n(Void)");
    const char* text;
    size_t size;
    ASSERT_EQ(veldrin_map_listing_utf8(map.get(), &text, &size), VELDRIN_OK);
    EXPECT_EQ(std::string(text, size), "Number of variables: 2\nT (Text): \"a\nb\"\n(Void)\n");
}

// A map cut at any length fails as the first field it cuts decides, from memory, through a file's
// callbacks and through a stream's alike.
TEST(Api, AMapCutAtEveryLengthFailsWithTheMessageOfWhereItIsCut) {
    const ByteVector map = mapwriter::ExampleMap();
    MapReader reader = NewReader();
    // Lengths run from 0 to one short of the whole map, so every length is cut. A length under 3
    // is an invalid format, and from 3 on it is a read error; for example 2 gives INVALID_FORMAT
    // and 3 gives READ_ERROR.
    for (size_t length = 0; length < map.size(); ++length) {
        const ByteVector cut(map.begin(), map.begin() + static_cast<long>(length));
        const int expected = length < 3 ? VELDRIN_INVALID_FORMAT : VELDRIN_READ_ERROR;
        ASSERT_EQ(ListMemory(reader.get(), cut).status, expected) << "cut at " << length;
        ASSERT_EQ(ListThroughCallbacks(reader.get(), cut, false).status, expected) << "cut at " << length;
        ASSERT_EQ(ListThroughCallbacks(reader.get(), cut, true).status, expected) << "stream cut at " << length;
    }
}

// Any single damaged byte ends in one of the fixed outcomes, the same from memory and from a stream,
// with the caller's buffers all given back.
TEST(Api, EveryDamagedByteEndsInAFixedOutcome) {
    // Every code a damaged map may end in. OK is also allowed, since a flip can land on a byte
    // that does not change the outcome.
    const std::set<int> failures = {VELDRIN_INVALID_FORMAT, VELDRIN_UNCOMPRESSED, VELDRIN_READ_ERROR,
                                    VELDRIN_OUT_OF_MEMORY, VELDRIN_DECOMPRESS_FAILED, VELDRIN_CHUNK_NOT_FOUND,
                                    VELDRIN_UNSUPPORTED_VERSION, VELDRIN_NO_METADATA};
    const ByteVector map = mapwriter::ExampleMap();
    MapReader memory = NewReader();
    MapReader streamed = NewReader();
    CountingAllocator allocator;
    // 64 MiB, so a damaged size field cannot ask for huge memory. The streamed reader is bounded
    // by its allocator and the memory reader by its body limit.
    allocator.limit = 64u << 20;  // a damaged size asks for no more than this
    const veldrin_allocator callbacks = {sizeof(veldrin_allocator), CountingAllocator::Acquire, CountingAllocator::Release, &allocator};
    ASSERT_EQ(veldrin_map_set_allocator(streamed.get(), &callbacks), VELDRIN_OK);
    veldrin_map_set_body_limit(memory.get(), 64u << 20);
    for (size_t offset = 0; offset < map.size(); ++offset) {
        // Each byte is damaged twice: once with every bit flipped and once with only the lowest
        // bit, giving two runs per offset.
        for (uint8_t flip : {uint8_t{0xFF}, uint8_t{0x01}}) {
            ByteVector damaged = map;
            damaged[offset] ^= flip;
            const Outcome fromMemory = ListMemory(memory.get(), damaged);
            if (fromMemory.status != VELDRIN_OK) {
                ASSERT_TRUE(failures.count(fromMemory.status)) << offset;
            }
            // Outcomes are compared whole (notices, status and listing), not only the status.
            ASSERT_EQ(ListThroughCallbacks(streamed.get(), damaged, true), fromMemory) << offset;
            veldrin_map_close(streamed.get());
            // After every close, even after a failed open, every buffer must be back with the
            // allocator.
            ASSERT_EQ(allocator.held, 0) << offset;
        }
    }
}

TEST(Api, TheCallersAllocatorHoldsBothBuffersUntilTheMapIsClosed) {
    CountingAllocator allocator;
    const veldrin_allocator callbacks = {sizeof(veldrin_allocator), CountingAllocator::Acquire, CountingAllocator::Release, &allocator};
    MapReader map = NewReader();
    ASSERT_EQ(veldrin_map_set_allocator(map.get(), &callbacks), VELDRIN_OK);
    const ByteVector file = mapwriter::ExampleMap();
    ASSERT_EQ(veldrin_map_open_memory(map.get(), file.data(), file.size()), VELDRIN_OK);
    // The compressed and decompressed bodies: exactly two buffers while the map is open.
    EXPECT_EQ(allocator.held, 2);
    veldrin_map_close(map.get());
    EXPECT_EQ(allocator.held, 0);

    // The decompressed body cannot be had: the compressed one is given back when the map is closed.
    allocator.limit = file.size();
    EXPECT_EQ(ListMemory(map.get(), file).status, VELDRIN_OUT_OF_MEMORY);
    EXPECT_EQ(allocator.held, 1);
    veldrin_map_close(map.get());
    EXPECT_EQ(allocator.held, 0);

    // A size of 0 is asked for as well, as Windows' global memory is, and is out of memory.
    Header header;
    header.uncompressedSize = 0;
    allocator.sizes.clear();
    EXPECT_EQ(ListMemory(map.get(), mapwriter::MapFile(mapwriter::Body(ChunkHead{}, Bytes().Variable("A", 0)), header)).status,
              VELDRIN_OUT_OF_MEMORY);
    // The last request seen is the zero-size one for the decompressed body.
    EXPECT_EQ(allocator.sizes.back(), 0u);
    // release() hands the map over, so the unique_ptr does not free it a second time. free must
    // also give back whatever the map still holds.
    veldrin_map_free(map.release());
    EXPECT_EQ(allocator.held, 0);
}

TEST(Api, TheBodyLimitIsOutOfMemoryBeforeAnythingIsAcquired) {
    CountingAllocator allocator;
    const veldrin_allocator callbacks = {sizeof(veldrin_allocator), CountingAllocator::Acquire, CountingAllocator::Release, &allocator};
    MapReader map = NewReader();
    veldrin_map_set_allocator(map.get(), &callbacks);
    const ByteVector body = mapwriter::Body(ChunkHead{}, Bytes().Variable("A", 0), 5000, 0);
    const ByteVector file = mapwriter::MapFile(body);
    // The limit is inclusive: a body exactly this size opens.
    veldrin_map_set_body_limit(map.get(), body.size());
    EXPECT_EQ(ListMemory(map.get(), file).status, VELDRIN_OK);
    veldrin_map_set_body_limit(map.get(), body.size() - 1);
    allocator.sizes.clear();
    EXPECT_EQ(ListMemory(map.get(), file).status, VELDRIN_OUT_OF_MEMORY);
    // Refused before any request reaches the allocator.
    EXPECT_TRUE(allocator.sizes.empty());
    // UINT64_MAX removes the limit.
    veldrin_map_set_body_limit(map.get(), UINT64_MAX);
    EXPECT_EQ(ListMemory(map.get(), file).status, VELDRIN_OK);
}

// One reader, map after map of growing and shrinking sizes, lists each as a fresh reader does.
TEST(Api, AReaderReusedFromMapToMapListsEachAsAFreshOne) {
    MapReader reused = NewReader();
    // Sizes grow and shrink in turn. Each is written as Score's value and passed to Body, so
    // anything left over from the previous map would show in the listing.
    for (size_t before : {100u, 3u << 20, 50u, 1u << 20, 7u}) {
        ChunkHead head;
        head.variableCount = 2;
        const ByteVector file = mapwriter::MapFile(mapwriter::Body(
            head, Bytes().Variable("Size", mapwriter::kInteger).I32(static_cast<int32_t>(before)).Variable("T", mapwriter::kText).Text("x"),
            before, 9));
        MapReader fresh = NewReader();
        const Outcome expected = ListMemory(fresh.get(), file);
        ASSERT_EQ(expected.status, VELDRIN_OK);
        // Compares the reused reader's whole outcome with a fresh reader's for the same file.
        EXPECT_EQ(ListMemory(reused.get(), file), expected) << before;
    }
}

TEST(Api, MisuseIsRefusedNeverACrash) {
    const veldrin_variable* variable;
    const veldrin_element* element;
    const uint16_t* units;
    const char* text;
    size_t size;
    // A null map is refused, free and close accept it, and notice on it reports OK, the same as
    // having no notice.
    EXPECT_EQ(veldrin_map_open_memory(nullptr, "", 0), VELDRIN_MISUSE);
    EXPECT_EQ(veldrin_map_next_variable(nullptr, &variable), VELDRIN_MISUSE);
    veldrin_map_free(nullptr);
    veldrin_map_close(nullptr);
    EXPECT_EQ(veldrin_map_notice(nullptr, 0), VELDRIN_OK);

    MapReader map = NewReader();
    // Before any open, walking, listing and walk_end are all misuse.
    EXPECT_EQ(veldrin_map_next_variable(map.get(), &variable), VELDRIN_MISUSE);  // nothing open yet
    EXPECT_EQ(veldrin_map_listing_utf8(map.get(), &text, &size), VELDRIN_MISUSE);
    EXPECT_EQ(veldrin_map_walk_end(map.get()), VELDRIN_MISUSE);
    EXPECT_EQ(veldrin_map_open_path(map.get(), nullptr), VELDRIN_MISUSE);
    EXPECT_EQ(veldrin_map_open_io(map.get(), nullptr), VELDRIN_MISUSE);
    // An allocator without release is refused, since buffers acquired through it could not be
    // given back.
    const veldrin_allocator half = {sizeof(veldrin_allocator), CountingAllocator::Acquire, nullptr, nullptr};
    EXPECT_EQ(veldrin_map_set_allocator(map.get(), &half), VELDRIN_MISUSE);

    const ByteVector broken = mapwriter::MapFile(mapwriter::OtherChunks(100));
    EXPECT_EQ(veldrin_map_open_memory(map.get(), broken.data(), broken.size()), VELDRIN_CHUNK_NOT_FOUND);
    // A failed open leaves no walk and a variable count of 0.
    EXPECT_EQ(veldrin_map_next_variable(map.get(), &variable), VELDRIN_MISUSE);  // a failed map has no walk
    EXPECT_EQ(veldrin_map_walk_end(map.get()), VELDRIN_MISUSE);
    EXPECT_EQ(veldrin_map_variable_count(map.get()), 0u);

    const ByteVector file = SmallMap();
    ASSERT_EQ(veldrin_map_open_memory(map.get(), file.data(), file.size()), VELDRIN_OK);
    EXPECT_EQ(veldrin_map_variable_count(map.get()), 1u);
    // Null output pointers are refused even on an open map.
    EXPECT_EQ(veldrin_map_next_variable(map.get(), nullptr), VELDRIN_MISUSE);
    EXPECT_EQ(veldrin_map_listing_utf16(map.get(), &units, nullptr), VELDRIN_MISUSE);
    veldrin_map_close(map.get());
    // A closed map has no walk, so asking for an element is misuse.
    EXPECT_EQ(veldrin_map_next_element(map.get(), &element), VELDRIN_MISUSE);
}

// A caller's struct carries its size: one smaller than 2.0's is refused, one of a later release, with
// members this library does not know, is read as far as this library's own.
TEST(Api, CallerStructsCarryTheirSize) {
    // The 2.0 struct with one member added after it; struct_size covers the whole, as a later
    // release's header would set it.
    struct LaterIo {
        veldrin_io io;
        void* laterMember;
    };
    struct LaterAllocator {
        veldrin_allocator allocator;
        void* laterMember;
    };
    const ByteVector file = SmallMap();
    CallerFile caller{&file};
    CountingAllocator counting;
    MapReader map = NewReader();
    // Short by one byte, and short by a whole pointer member; both are refused.
    for (const size_t smaller : {size_t{1}, sizeof(void*)}) {
        const veldrin_io io = {sizeof(veldrin_io) - smaller, CallerFile::Read, CallerFile::Skip, CallerFile::Size, &caller};
        EXPECT_EQ(veldrin_map_open_io(map.get(), &io), VELDRIN_MISUSE) << smaller;
        const veldrin_allocator allocator = {sizeof(veldrin_allocator) - smaller, CountingAllocator::Acquire,
                                             CountingAllocator::Release, &counting};
        EXPECT_EQ(veldrin_map_set_allocator(map.get(), &allocator), VELDRIN_MISUSE) << smaller;
    }
    const LaterAllocator later = {
        {sizeof(LaterAllocator), CountingAllocator::Acquire, CountingAllocator::Release, &counting}, &counting};
    ASSERT_EQ(veldrin_map_set_allocator(map.get(), &later.allocator), VELDRIN_OK);
    const LaterIo io = {{sizeof(LaterIo), CallerFile::Read, CallerFile::Skip, CallerFile::Size, &caller}, nullptr};
    // Opening through the longer struct must give the same outcome as opening the same bytes from
    // memory on a fresh reader.
    EXPECT_EQ(ListOpened(map.get(), veldrin_map_open_io(map.get(), &io.io)), ListMemory(NewReader().get(), file));
    // The allocator from the longer struct was taken: both buffers are held through it.
    EXPECT_EQ(counting.held, 2);
    veldrin_map_close(map.get());
    EXPECT_EQ(counting.held, 0);
}

TEST(Api, VersionAndTypeNames) {
    // The runtime version must match the header's, and the string must be major.minor.patch.
    EXPECT_EQ(veldrin_version_number(), static_cast<unsigned>(VELDRIN_VERSION_NUMBER));
    EXPECT_STREQ(veldrin_version_string(), VELDRIN_VERSION_STRING);
    EXPECT_EQ(std::to_string(VELDRIN_VERSION_MAJOR) + "." + std::to_string(VELDRIN_VERSION_MINOR) + "." +
                  std::to_string(VELDRIN_VERSION_PATCH),
              VELDRIN_VERSION_STRING);
    const char* names[] = {"Void", "Boolean", "Integer", "Real", "Class", "Text", "Enum", "Array",
                           "ParamArray", "Vec2", "Vec3", "Int3", "Iso4", "Ident", "Int2"};
    // Type numbers 0 to 14 have names, each at its index in names.
    for (uint32_t type = 0; type < 15; ++type) EXPECT_STREQ(veldrin_type_name(type), names[type]);
    // 15 and the largest uint32 value both name "Unknown".
    EXPECT_STREQ(veldrin_type_name(15), "Unknown");
    EXPECT_STREQ(veldrin_type_name(UINT32_MAX), "Unknown");
}

}  // namespace

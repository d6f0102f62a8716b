// SPDX-License-Identifier: GPL-2.0-or-later
// The reader behind the public API. Opening a map runs its road: the container header, the body
// loaded and decompressed, the metadata chunk located. The walk and the listing then read the body
// that the reader holds until the map is closed.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "container/body_loader.h"
#include "container/container_header.h"
#include "listing/listing.h"
#include "listing/unicode.h"
#include "metadata/chunk_locator.h"
#include "metadata/walk.h"
#include "platform.h"
#include "veldrin.h"

using namespace veldrin;

namespace {

constexpr size_t kMaxNotices = 1;  // the script class ID is the one notice a map can give
constexpr size_t kListingUtf8Capacity = ListingUtf8Capacity(kListingMaxLength);
constexpr size_t kListingTerminalCapacity = ListingTerminalCapacity(kListingMaxLength);

enum class ListingState { kNotMade, kMade, kReadError };

// The members of the caller's structs as 2.0 declared them; a later caller's struct may be larger.
constexpr size_t kIo20Size = offsetof(veldrin_io, context) + sizeof(void*);
constexpr size_t kAllocator20Size = offsetof(veldrin_allocator, context) + sizeof(void*);

}  // namespace

struct veldrin_map {
    uint64_t bodyLimit;
    BodyBuffers buffers;

    // The open map.
    Status status;  // VELDRIN_MISUSE while no map is open
    int notices[kMaxNotices];
    size_t noticeCount;
    MetadataChunk chunk;
    Walk walk;
    int walkEnd;  // 0 until veldrin_map_walk_end has found it

    // The listing, made at the first request and kept until the map is closed.
    ListingState listingState;
    ListingText listing;
    size_t utf8Size;  // 0: not converted yet
    char utf8[kListingUtf8Capacity];
    // The terminal's form of the listing, in a buffer allocated at its first request and kept from map
    // to map until the reader is freed (most callers never ask for it).
    size_t terminalSize;  // 0: not converted yet
    char* terminal;
};

namespace {

Status ReadMap(veldrin_map* map, Source* source) {
    ContainerHeader header;
    Status status = ReadContainerHeader(source, &header);
    if (status != VELDRIN_OK) return status;

    DecompressedBody body;
    status = LoadBody(source, header, map->bodyLimit, &map->buffers, &body);
    if (status != VELDRIN_OK) return status;

    bool unexpectedClassId = false;
    status = LocateMetadataChunk(body.start, body.size, &map->chunk, &unexpectedClassId);
    if (unexpectedClassId) map->notices[map->noticeCount++] = VELDRIN_UNEXPECTED_CLASS_ID;
    if (status != VELDRIN_OK) return status;

    StartWalk(&map->walk, map->chunk);
    return VELDRIN_OK;
}

int OpenSource(veldrin_map* map, const veldrin_io& io) {
    veldrin_map_close(map);
    Source source = MakeSource(io);
    map->status = ReadMap(map, &source);
    return map->status;
}

// A map whose open failed still counts as open (its notices can be asked for) until it is closed.
int OpenFailed(veldrin_map* map, Status status) {
    veldrin_map_close(map);
    map->status = status;
    return status;
}

// A map opened by its path: its file is closed as soon as the map is read, since everything the
// reader needs of it is in its buffers then.
int OpenPathFile(veldrin_map* map, Status opened, platform::OpenFile* file, const veldrin_io& io) {
    if (opened != VELDRIN_OK) return OpenFailed(map, opened);
    const int status = OpenSource(map, io);
    platform::ClosePath(file);
    return status;
}

// A map read from the caller's open file, which stays the caller's.
int OpenAttached(veldrin_map* map, intptr_t handle) {
    platform::OpenFile file = {handle, 0};
    veldrin_io io;
    const Status attached = platform::AttachFile(&file, &io);
    return attached == VELDRIN_OK ? OpenSource(map, io) : OpenFailed(map, attached);
}

bool IsReadable(const veldrin_map* map) { return map != nullptr && map->status == VELDRIN_OK; }

// The caller's struct as this library declares it: the members its struct_size holds, the rest null.
template <typename Struct>
Struct CopyCallerStruct(const Struct& given) {
    Struct copy;
    std::memset(&copy, 0, sizeof copy);
    std::memcpy(&copy, &given, given.struct_size < sizeof copy ? given.struct_size : sizeof copy);
    copy.struct_size = sizeof copy;
    return copy;
}

Status MakeListing(veldrin_map* map) {
    if (map->listingState == ListingState::kNotMade) {
        Walk walk;  // the listing's own, apart from the caller's walk
        const int end = BuildListing(map->chunk, &map->listing, &walk);
        map->listingState = end == VELDRIN_READ_ERROR ? ListingState::kReadError : ListingState::kMade;
    }
    return map->listingState == ListingState::kMade ? VELDRIN_OK : VELDRIN_READ_ERROR;
}

}  // namespace

extern "C" {

veldrin_map* veldrin_map_new(void) {
    void* memory = std::malloc(sizeof(veldrin_map));
    if (memory == nullptr) return nullptr;
    auto* map = new (memory) veldrin_map;
    map->bodyLimit = UINT64_MAX;
    map->buffers = BodyBuffers{};
    map->status = VELDRIN_MISUSE;
    map->noticeCount = 0;
    map->walk = Walk{};
    map->walk.state = WalkState::kDone;
    map->walkEnd = 0;
    map->listingState = ListingState::kNotMade;
    map->utf8Size = 0;
    map->terminalSize = 0;
    map->terminal = nullptr;
    return map;
}

void veldrin_map_free(veldrin_map* map) {
    if (map == nullptr) return;
    veldrin_map_close(map);
    FreeBodyBuffers(&map->buffers);
    std::free(map->terminal);
    map->~veldrin_map();
    std::free(map);
}

int veldrin_map_set_body_limit(veldrin_map* map, uint64_t limit) {
    if (map == nullptr) return VELDRIN_MISUSE;
    map->bodyLimit = limit;
    return VELDRIN_OK;
}

int veldrin_map_set_allocator(veldrin_map* map, const veldrin_allocator* allocator) {
    if (map == nullptr) return VELDRIN_MISUSE;
    if (allocator != nullptr && (allocator->struct_size < kAllocator20Size || allocator->acquire == nullptr ||
                                 allocator->release == nullptr)) {
        return VELDRIN_MISUSE;
    }
    veldrin_map_close(map);
    FreeBodyBuffers(&map->buffers);  // the reader's own buffers are not needed beside the caller's
    map->buffers.caller = allocator != nullptr ? CopyCallerStruct(*allocator) : veldrin_allocator{};
    return VELDRIN_OK;
}

int veldrin_map_open_memory(veldrin_map* map, const void* bytes, size_t size) {
    if (map == nullptr) return VELDRIN_MISUSE;
    if (bytes == nullptr && size > 0) return OpenFailed(map, VELDRIN_MISUSE);
    MemoryFile file = {static_cast<const uint8_t*>(bytes), size, 0};
    return OpenSource(map, MemoryIo(&file));
}

int veldrin_map_open_path(veldrin_map* map, const char* path) {
    if (map == nullptr) return VELDRIN_MISUSE;
    if (path == nullptr) return OpenFailed(map, VELDRIN_MISUSE);
    platform::OpenFile file;
    veldrin_io io;
    return OpenPathFile(map, platform::OpenPath(path, &file, &io), &file, io);
}

#ifdef _WIN32
int veldrin_map_open_path_w(veldrin_map* map, const wchar_t* path) {
    if (map == nullptr) return VELDRIN_MISUSE;
    if (path == nullptr) return OpenFailed(map, VELDRIN_MISUSE);
    platform::OpenFile file;
    veldrin_io io;
    return OpenPathFile(map, platform::OpenPathW(path, &file, &io), &file, io);
}

int veldrin_map_open_handle(veldrin_map* map, void* handle) {
    if (map == nullptr) return VELDRIN_MISUSE;
    return OpenAttached(map, reinterpret_cast<intptr_t>(handle));
}
#endif

#ifndef _WIN32
int veldrin_map_open_fd(veldrin_map* map, int fd) {
    if (map == nullptr) return VELDRIN_MISUSE;
    if (fd < 0) return OpenFailed(map, VELDRIN_MISUSE);
    return OpenAttached(map, fd);
}

int veldrin_map_open_at(veldrin_map* map, int folder, const char* name) {
    if (map == nullptr) return VELDRIN_MISUSE;
    if (name == nullptr || folder < 0) return OpenFailed(map, VELDRIN_MISUSE);
    platform::OpenFile file;
    veldrin_io io;
    return OpenPathFile(map, platform::OpenPathAt(folder, name, &file, &io), &file, io);
}
#endif

int veldrin_map_open_io(veldrin_map* map, const veldrin_io* io) {
    if (map == nullptr) return VELDRIN_MISUSE;
    if (io == nullptr || io->struct_size < kIo20Size || io->read == nullptr) return OpenFailed(map, VELDRIN_MISUSE);
    return OpenSource(map, CopyCallerStruct(*io));
}

void veldrin_map_close(veldrin_map* map) {
    if (map == nullptr) return;
    ReleaseBodyBuffers(&map->buffers);
    map->status = VELDRIN_MISUSE;
    map->noticeCount = 0;
    map->chunk = MetadataChunk{};
    map->walk.state = WalkState::kDone;
    map->walkEnd = 0;
    map->listingState = ListingState::kNotMade;
    map->utf8Size = 0;
    map->terminalSize = 0;
}

int veldrin_map_notice(const veldrin_map* map, size_t index) {
    if (map == nullptr || index >= map->noticeCount) return VELDRIN_OK;
    return map->notices[index];
}

uint32_t veldrin_map_variable_count(const veldrin_map* map) { return IsReadable(map) ? map->chunk.variableCount : 0; }

int veldrin_map_next_variable(veldrin_map* map, const veldrin_variable** variable) {
    if (!IsReadable(map) || variable == nullptr) return VELDRIN_MISUSE;
    return NextVariable(&map->walk, variable);
}

int veldrin_map_next_element(veldrin_map* map, const veldrin_element** element) {
    if (!IsReadable(map) || element == nullptr) return VELDRIN_MISUSE;
    return NextElement(&map->walk, element);
}

int veldrin_map_walk_end(veldrin_map* map) {
    if (!IsReadable(map)) return VELDRIN_MISUSE;
    if (map->walkEnd == 0) {
        Walk walk;  // its own, apart from the caller's walk
        StartWalk(&walk, map->chunk);
        map->walkEnd = PassVariables(&walk);
    }
    return map->walkEnd;
}

int veldrin_map_listing_utf16(veldrin_map* map, const uint16_t** units, size_t* count) {
    if (!IsReadable(map) || units == nullptr || count == nullptr) return VELDRIN_MISUSE;
    const Status status = MakeListing(map);
    if (status != VELDRIN_OK) return status;
    // UTF-16 units are 16-bit unsigned numbers in both forms; C callers see them as uint16_t.
    *units = reinterpret_cast<const uint16_t*>(map->listing.units);
    *count = map->listing.length;
    return VELDRIN_OK;
}

int veldrin_map_listing_utf8(veldrin_map* map, const char** text, size_t* size) {
    if (!IsReadable(map) || text == nullptr || size == nullptr) return VELDRIN_MISUSE;
    const Status status = MakeListing(map);
    if (status != VELDRIN_OK) return status;
    if (map->utf8Size == 0) map->utf8Size = ConvertListingToUtf8(map->listing.units, map->listing.length, map->utf8);
    *text = map->utf8;
    *size = map->utf8Size;
    return VELDRIN_OK;
}

int veldrin_map_listing_terminal(veldrin_map* map, const char** text, size_t* size) {
    if (!IsReadable(map) || text == nullptr || size == nullptr) return VELDRIN_MISUSE;
    const Status status = MakeListing(map);
    if (status != VELDRIN_OK) return status;
    if (map->terminal == nullptr) map->terminal = static_cast<char*>(std::malloc(kListingTerminalCapacity));
    if (map->terminal == nullptr) return VELDRIN_OUT_OF_MEMORY;
    if (map->terminalSize == 0) {
        map->terminalSize = ConvertListingForTerminal(map->listing.units, map->listing.fromText, map->listing.length,
                                                      map->terminal);
    }
    *text = map->terminal;
    *size = map->terminalSize;
    return VELDRIN_OK;
}

}  // extern "C"

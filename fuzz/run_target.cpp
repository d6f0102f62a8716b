// SPDX-License-Identifier: GPL-2.0-or-later
// Fuzzes the whole road of a map file through the caller's callbacks, as Veldrin.exe reads one: header,
// body loading and decompression, chunk location and listing. Promise: one fixed failure (after at
// most one class ID notice) or a sound listing, the one the plain second reading of the format gives,
// and every buffer the caller's allocator handed out is given back when the map is closed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_checks.h"
#include "reference_model.h"

namespace {

// Bodies above this size are "Out of memory.", so that the fuzzer measures parsing, not the allocator.
constexpr uint64_t kMaxBodySize = 64u << 20;

struct File {
    const uint8_t* bytes;
    uint64_t size;
    uint64_t position;
};

uint64_t Read(void* context, void* destination, uint64_t count) {
    auto* file = static_cast<File*>(context);
    const uint64_t left = file->position < file->size ? file->size - file->position : 0;
    const uint64_t delivered = count < left ? count : left;
    if (delivered > 0) std::memcpy(destination, file->bytes + file->position, delivered);
    file->position += delivered;
    return delivered;
}

int Skip(void* context, uint64_t distance) {
    static_cast<File*>(context)->position += distance;
    return 1;
}

int Size(void* context, uint64_t* size) {
    *size = static_cast<File*>(context)->size;
    return 1;
}

int gHeld = 0;
veldrin_map* gMap = nullptr;  // one reader for every input, as a program keeps one

void FreeReader() { veldrin_map_free(gMap); }

void* Acquire(void*, uint64_t size) {
    if (size == 0 || size > kMaxBodySize) return nullptr;
    ++gHeld;
    return std::calloc(1, size);
}

void Release(void*, void* buffer, uint64_t) {
    --gHeld;
    std::free(buffer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using fuzzcheck::Require;
    if (gMap == nullptr) {
        gMap = veldrin_map_new();
        std::atexit(FreeReader);
    }
    veldrin_map* map = gMap;
    const veldrin_allocator allocator = {sizeof(veldrin_allocator), Acquire, Release, nullptr};
    Require(map != nullptr && veldrin_map_set_allocator(map, &allocator) == VELDRIN_OK, "a reader is made");

    File file = {data, size, 0};
    const veldrin_io io = {sizeof(veldrin_io), Read, Skip, Size, &file};
    const int opened = veldrin_map_open_io(map, &io);
    int notices = 0;
    while (veldrin_map_notice(map, notices) != VELDRIN_OK) {
        Require(veldrin_map_notice(map, notices) == VELDRIN_UNEXPECTED_CLASS_ID, "the only notice is the class ID");
        ++notices;
    }
    Require(notices <= 1, "the class ID notice comes at most once");

    const uint16_t* units = nullptr;
    size_t count = 0;
    const int outcome = opened == VELDRIN_OK ? veldrin_map_listing_utf16(map, &units, &count) : opened;
    const reference::Outcome expected = reference::ListMapFile(data, size, kMaxBodySize);
    Require(notices == expected.notices, "the class ID notice is given where the format says");
    if (outcome == VELDRIN_OK) {
        const auto* listing = reinterpret_cast<const char16_t*>(units);
        fuzzcheck::RequireSoundListing(listing, count);
        Require(expected.failure == VELDRIN_OK && expected.listing == std::u16string_view(listing, count),
                "the listing is the format's listing");
    } else {
        Require(fuzzcheck::IsFileFailure(outcome), "the failure is one of the fixed failures");
        Require(outcome == expected.failure, "the failure is the one the format gives");
        if (notices == 1) {
            Require(fuzzcheck::IsOneOf(outcome, {VELDRIN_UNSUPPORTED_VERSION, VELDRIN_NO_METADATA, VELDRIN_READ_ERROR}),
                    "only the chunk head's later checks follow the class ID notice");
        }
    }
    veldrin_map_close(map);
    Require(gHeld == 0, "both body buffers are given back when the map is closed");
    return 0;
}

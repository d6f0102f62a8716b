// SPDX-License-Identifier: GPL-2.0-or-later
#include "container/source.h"

#include <cstring>

namespace veldrin {

namespace {

// Bytes that a source without a skip of its own reads and drops at a time.
constexpr uint64_t kDropPiece = 16 * 1024;

// Each byte equals the next and the first is zero: one memcmp, as fast as the C library compares.
bool AreZero(const uint8_t* bytes, uint64_t count) {
    return count == 0 || (bytes[0] == 0 && std::memcmp(bytes, bytes + 1, static_cast<size_t>(count - 1)) == 0);
}

// Reads and drops count bytes; with allZero, tells whether every byte that arrived was zero.
uint64_t DropBytes(Source* source, uint64_t count, bool* allZero) {
    uint8_t dropped[kDropPiece];
    uint64_t done = 0;
    while (done < count) {
        const uint64_t piece = count - done < kDropPiece ? count - done : kDropPiece;
        uint64_t got = source->io.read(source->io.context, dropped, piece);
        if (got > piece) got = piece;  // a callback that claims more than it was asked for gave piece
        if (allZero != nullptr) *allZero = *allZero && AreZero(dropped, got);
        done += got;
        if (got < piece) break;
    }
    source->consumed += done;
    return done;
}

uint64_t ReadMemory(void* context, void* destination, uint64_t count) {
    auto* file = static_cast<MemoryFile*>(context);
    if (file->position >= file->size) return 0;
    const uint64_t left = file->size - file->position;
    const uint64_t delivered = count < left ? count : left;
    std::memcpy(destination, file->bytes + file->position, static_cast<size_t>(delivered));
    file->position += delivered;
    return delivered;
}

int SkipMemory(void* context, uint64_t distance) {
    auto* file = static_cast<MemoryFile*>(context);
    // Saturates instead of wrapping: every position past the end reads nothing alike.
    file->position = distance > UINT64_MAX - file->position ? UINT64_MAX : file->position + distance;
    return 1;
}

int MemorySize(void* context, uint64_t* size) {
    *size = static_cast<MemoryFile*>(context)->size;
    return 1;
}

}  // namespace

uint64_t ReadSource(Source* source, void* destination, uint64_t count) {
    uint64_t got = source->io.read(source->io.context, destination, count);
    if (got > count) got = count;  // a callback that claims more than it was asked for gave count
    source->consumed += got;
    return got;
}

bool SkipSource(Source* source, uint64_t distance) {
    if (source->io.skip == nullptr) {
        DropBytes(source, distance, nullptr);  // a stream that ends first stands at its end, as a file would
        return true;
    }
    if (source->io.skip(source->io.context, distance) == 0) return false;
    source->consumed += distance;
    return true;
}

bool SourceHolds(Source* source, uint64_t size) {
    if (source->consumed < size) DropBytes(source, size - source->consumed, nullptr);
    return source->consumed >= size;
}

uint64_t DropZeros(Source* source, uint64_t count, bool* allZero) {
    *allZero = true;
    return DropBytes(source, count, allZero);
}

veldrin_io MemoryIo(MemoryFile* file) {
    return veldrin_io{sizeof(veldrin_io), ReadMemory, SkipMemory, MemorySize, file};
}

}  // namespace veldrin

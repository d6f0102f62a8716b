// SPDX-License-Identifier: GPL-2.0-or-later
// Where a map's bytes come from: the caller's callbacks, or the library's own for memory and paths.
// The source counts the bytes it has gone past, so that a stream, whose size is not known ahead, can
// still be held to the header's size test.
#pragma once

#include <cstdint>

#include "veldrin.h"

namespace veldrin {

using Status = int;  // VELDRIN_OK or one of the failure codes of veldrin.h

struct Source {
    veldrin_io io;
    uint64_t consumed;  // bytes read or skipped since the start of the file
};

inline Source MakeSource(const veldrin_io& io) { return Source{io, 0}; }

inline bool IsStream(const Source* source) { return source->io.size == nullptr; }

// Reads up to count bytes; returns how many arrived (fewer: the file ended or the read failed).
uint64_t ReadSource(Source* source, void* destination, uint64_t count);

// Moves forward by distance bytes; false when the source refuses. Past the end is no failure.
bool SkipSource(Source* source, uint64_t distance);

// Reads and drops bytes until the source has given size bytes in all or has ended; true when it has
// given them. A stream learns its size this way.
bool SourceHolds(Source* source, uint64_t size);

// Reads and drops count bytes; returns how many arrived, and tells whether every one of them was zero.
uint64_t DropZeros(Source* source, uint64_t count, bool* allZero);

// A source over bytes in memory, which must outlive it.
struct MemoryFile {
    const uint8_t* bytes;
    uint64_t size;
    uint64_t position;
};

veldrin_io MemoryIo(MemoryFile* file);

}  // namespace veldrin

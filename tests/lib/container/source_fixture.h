// SPDX-License-Identifier: GPL-2.0-or-later
// Sources over a byte vector for the container tests: a file (size and skip of its own) or a stream
// (reads alone, as a pipe gives them), and an allocator that counts what it holds.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "container/body_buffers.h"
#include "container/source.h"
#include "map_writer.h"

enum class SourceKind { kFile, kStream };

struct TestSource {
    TestSource(const mapwriter::ByteVector& bytes, SourceKind kind)
        : file{bytes.data(), bytes.size(), 0}, source(veldrin::MakeSource(veldrin::MemoryIo(&file))) {
        if (kind == SourceKind::kStream) {
            source.io.skip = nullptr;
            source.io.size = nullptr;
        }
    }
    veldrin::MemoryFile file;
    veldrin::Source source;
};

// Hands out calloc'd buffers up to a size limit, counts those not yet given back and keeps the largest
// size asked for, granted or not.
struct CountingAllocator {
    uint64_t limit = UINT64_MAX;
    int held = 0;
    int acquired = 0;
    uint64_t largestAsked = 0;

    veldrin_allocator Callbacks() { return veldrin_allocator{sizeof(veldrin_allocator), Acquire, Release, this}; }

    static void* Acquire(void* context, uint64_t size) {
        auto* self = static_cast<CountingAllocator*>(context);
        if (size > self->largestAsked) self->largestAsked = size;
        if (size == 0 || size > self->limit) return nullptr;
        void* buffer = std::calloc(1, static_cast<size_t>(size));
        if (buffer != nullptr) {
            ++self->held;
            ++self->acquired;
        }
        return buffer;
    }
    static void Release(void* context, void* buffer, uint64_t) {
        std::free(buffer);
        --static_cast<CountingAllocator*>(context)->held;
    }
};

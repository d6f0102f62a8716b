// SPDX-License-Identifier: GPL-2.0-or-later
// The two body buffers of a reader: the compressed body and the decompressed body. With the caller's
// allocator each map acquires its own and gives them back when it is closed. Without one the reader
// keeps its buffers from map to map and only grows them: no new mapping and no zero fill per map,
// since the read fills every byte of the one and the decompressor every byte of the other before
// anything looks at them.
#pragma once

#include <cstdint>

#include "veldrin.h"

namespace veldrin {

enum BufferRole { kCompressedBuffer = 0, kDecompressedBuffer = 1, kBufferRoles = 2 };

struct BodyBuffers {
    veldrin_allocator caller;           // acquire is null: the reader's own buffers
    uint8_t* held[kBufferRoles];        // acquired for the open map
    uint64_t heldSize[kBufferRoles];
    uint8_t* kept[kBufferRoles];        // the reader's own, kept from map to map
    uint64_t keptCapacity[kBufferRoles];
};

// A buffer of at least size bytes for the role, or null when it cannot be had; a size of 0 gives null.
uint8_t* AcquireBodyBuffer(BodyBuffers* buffers, BufferRole role, uint64_t size);

// The end of one map: the caller's buffers go back, decompressed first; the reader's own stay.
void ReleaseBodyBuffers(BodyBuffers* buffers);

// The end of the reader: the kept buffers go too.
void FreeBodyBuffers(BodyBuffers* buffers);

}  // namespace veldrin

// SPDX-License-Identifier: GPL-2.0-or-later
#include "container/body_buffers.h"

#include <initializer_list>

#include "platform.h"

namespace veldrin {

namespace {

// The buffer is recorded under its role so that ReleaseBodyBuffers can give it back with the same
// size.
uint8_t* AcquireFromCaller(BodyBuffers* buffers, BufferRole role, uint64_t size) {
    void* address = buffers->caller.acquire(buffers->caller.context, size);
    if (address == nullptr) return nullptr;
    if (size == 0) {  // no bytes is no buffer, whatever the allocator says
        buffers->caller.release(buffers->caller.context, address, size);
        return nullptr;
    }
    buffers->held[role] = static_cast<uint8_t*>(address);
    buffers->heldSize[role] = size;
    return buffers->held[role];
}

uint8_t* AcquireKept(BodyBuffers* buffers, BufferRole role, uint64_t size) {
    if (size == 0) return nullptr;
    // A kept buffer that is large enough is reused as it is, so it keeps the bytes of its earlier
    // use and is not zeroed again.
    if (buffers->keptCapacity[role] >= size) return buffers->kept[role];
    if (buffers->kept[role] != nullptr) platform::ReleaseZeroedBuffer(buffers->kept[role], buffers->keptCapacity[role]);
    buffers->kept[role] = static_cast<uint8_t*>(platform::AcquireZeroedBuffer(size));
    // A failed allocation leaves no kept buffer and a capacity of 0, so the next call tries again.
    buffers->keptCapacity[role] = buffers->kept[role] != nullptr ? size : 0;
    return buffers->kept[role];
}

}  // namespace

uint8_t* AcquireBodyBuffer(BodyBuffers* buffers, BufferRole role, uint64_t size) {
    // A caller's allocator, when set, takes over both roles, and the kept buffers are then not
    // used.
    if (buffers->caller.acquire != nullptr) return AcquireFromCaller(buffers, role, size);
    return AcquireKept(buffers, role, size);
}

// Gives back only the caller's buffers; kept buffers stay for the next map until FreeBodyBuffers.
void ReleaseBodyBuffers(BodyBuffers* buffers) {
    for (BufferRole role : {kDecompressedBuffer, kCompressedBuffer}) {
        if (buffers->held[role] != nullptr) {
            buffers->caller.release(buffers->caller.context, buffers->held[role], buffers->heldSize[role]);
        }
        buffers->held[role] = nullptr;
        buffers->heldSize[role] = 0;
    }
}

void FreeBodyBuffers(BodyBuffers* buffers) {
    ReleaseBodyBuffers(buffers);
    for (BufferRole role : {kDecompressedBuffer, kCompressedBuffer}) {
        if (buffers->kept[role] != nullptr) platform::ReleaseZeroedBuffer(buffers->kept[role], buffers->keptCapacity[role]);
        buffers->kept[role] = nullptr;
        buffers->keptCapacity[role] = 0;
    }
}

}  // namespace veldrin

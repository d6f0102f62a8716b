// SPDX-License-Identifier: GPL-2.0-or-later
#include "output_sink.h"

namespace {

// The first buffer a sink gets; it doubles from there up to its bound.
constexpr size_t kFirstCapacity = 4096;

// Only memory obtained through reallocate is freed or resized; the built-in reserve and a caller's
// buffer are never passed on.
bool OwnsBytes(const OutputSink* sink) {
    return sink->bytes != nullptr && sink->bytes != sink->reserve && !sink->callerBuffer;
}

bool Grow(OutputSink* sink) {
    // Capacity doubles from 4096 and is clamped to the bound, and the second test catches a
    // doubling that wrapped around; with a bound of 10000 the steps are 4096, 8192, then 10000.
    size_t capacity = sink->capacity < kFirstCapacity ? kFirstCapacity : sink->capacity * 2;
    if (capacity > sink->bound || capacity < sink->capacity) capacity = sink->bound;
    // Only owned bytes are handed to reallocate; otherwise it gets null, as it does for a sink's
    // first buffer.
    void* grown = sink->reallocate(OwnsBytes(sink) ? sink->bytes : nullptr, capacity);
    if (grown == nullptr) {
        sink->outOfMemory = true;
        return false;
    }
    sink->bytes = static_cast<char*>(grown);
    sink->capacity = capacity;
    return true;
}

bool Drain(OutputSink* sink) {
    // A missing drain counts the same as a refusal: the sink is marked stopped and its bytes stay
    // unsent.
    if (sink->drain == nullptr || !sink->drain(sink->context, sink)) {
        sink->stopped = true;
        return false;
    }
    SinkTakenOut(sink);
    return true;
}

// Room for at least one more byte: a larger buffer while the bound allows, else the drain.
bool MakeRoom(OutputSink* sink) {
    // A growable sink below its bound always grows first and drains only at the bound, which is
    // why a sink that ran out of memory still has drained == 0.
    if (!sink->fixed && sink->capacity < sink->bound) return Grow(sink);
    if (sink->size == 0) {  // a buffer of no room at all could only drain nothing, for ever
        sink->outOfMemory = true;
        return false;
    }
    return Drain(sink);
}

}  // namespace

void SinkOverBuffer(OutputSink* sink, char* buffer, size_t size, SinkDrain drain, void* context) {
    // Any owned buffer is released first, so a sink can be pointed at a new buffer without leaking
    // the old one.
    FreeSink(sink);
    sink->bytes = buffer;
    sink->capacity = size;
    sink->bound = size;
    sink->drain = drain;
    sink->context = context;
    sink->callerBuffer = true;
    ResetSink(sink);
}

void ResetSink(OutputSink* sink) {
    // Dropping the reserve lets a reset sink grow from nothing again, while owned and caller
    // buffers are kept for reuse.
    if (sink->bytes == sink->reserve) {
        sink->bytes = nullptr;
        sink->capacity = 0;
    }
    sink->size = 0;
    sink->drained = 0;
    sink->outOfMemory = false;
    sink->stopped = false;
    // A caller's buffer stays fixed, so it is drained when full and never grown.
    sink->fixed = sink->callerBuffer;
}

void ResetSinkForFailure(OutputSink* sink) {
    ResetSink(sink);
    // An empty sink borrows the reserve so the failure report has room without allocating, and a
    // sink that already has a buffer keeps it.
    if (sink->capacity == 0) {
        sink->bytes = sink->reserve;
        sink->capacity = kSinkReserve;
    }
    sink->fixed = true;
}

void FreeSink(OutputSink* sink) {
    if (OwnsBytes(sink)) std::free(sink->bytes);
    sink->bytes = nullptr;
    sink->capacity = 0;
    sink->size = 0;
}

void ShrinkSink(OutputSink* sink, size_t keep) {
    // Shrinks only an owned buffer that is larger than keep and holds no more than keep bytes, so
    // no buffered byte is lost.
    if (!OwnsBytes(sink) || sink->capacity <= keep || sink->size > keep) return;
    if (keep == 0) {
        FreeSink(sink);
        return;
    }
    void* shrunk = sink->reallocate(sink->bytes, keep);
    if (shrunk == nullptr) return;  // the larger buffer stays: no harm but its size
    sink->bytes = static_cast<char*>(shrunk);
    sink->capacity = keep;
}

void SinkTakenOut(OutputSink* sink) {
    // drained adds up every byte handed over, which lets WriteMapReportTo tell whether any output
    // has already left the sink.
    sink->drained += sink->size;
    sink->size = 0;
}

bool FlushSink(OutputSink* sink) {
    if (SinkFailed(sink)) return false;
    // An empty buffer counts as flushed without calling the drain.
    return sink->size == 0 || Drain(sink);
}

void SinkWriteSlow(OutputSink* sink, const char* bytes, size_t count) {
    // Copies piece by piece into the free room; when the buffer is full, MakeRoom grows or drains
    // it and the loop re-reads the capacity, stopping as soon as the sink fails.
    while (count > 0 && !SinkFailed(sink)) {
        const size_t room = sink->capacity - sink->size;
        if (room == 0) {
            MakeRoom(sink);
            continue;
        }
        const size_t piece = count < room ? count : room;
        std::memcpy(sink->bytes + sink->size, bytes, piece);
        sink->size += piece;
        bytes += piece;
        count -= piece;
    }
}

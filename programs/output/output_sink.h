// SPDX-License-Identifier: GPL-2.0-or-later
// The buffer that the writers of a report write into. It holds at most `bound` bytes: when it is full,
// its owner's drain takes the bytes out (to a stream, to the thread that writes them, to a string), so
// that a report of any size passes through a buffer of fixed size. Its own memory comes from realloc,
// every failure checked: a sink whose buffer cannot grow is marked out of memory and takes nothing
// more, and the writer then makes the report "Out of memory.", never an abort.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

// The bound of the sinks the command line writes its reports through.
inline constexpr size_t kSinkBound = size_t{1} << 20;

struct OutputSink;

// Takes the bytes the sink holds out, in order; false when they cannot go anywhere (a closed output),
// which stops the sink. The sink is empty afterwards.
using SinkDrain = bool (*)(void* context, OutputSink* sink);

// A buffer that cannot be had at all falls back on this much room inside the sink itself, enough to
// write a failure's few bytes piece by piece.
inline constexpr size_t kSinkReserve = 256;

struct OutputSink {
    char* bytes = nullptr;
    size_t size = 0;      // bytes held
    size_t capacity = 0;  // of bytes
    size_t bound = kSinkBound;  // the buffer grows up to this, then is drained
    SinkDrain drain = nullptr;  // required once the buffer is full
    void* context = nullptr;
    uint64_t drained = 0;       // bytes drained since the sink was last reset
    bool outOfMemory = false;   // the buffer could not grow: what came since was dropped
    bool stopped = false;       // the drain refused: what came since was dropped
    bool callerBuffer = false;  // bytes is the caller's (SinkOverBuffer): never grown nor freed
    bool fixed = false;         // the buffer never grows: it is drained whenever it is full
    void* (*reallocate)(void* block, size_t size) = std::realloc;  // the tests' own may fail
    char reserve[kSinkReserve];
};

// A sink over the caller's fixed buffer, drained into drain whenever it is full; it never allocates.
void SinkOverBuffer(OutputSink* sink, char* buffer, size_t size, SinkDrain drain, void* context);

// Empties the sink for the next report (keeping its buffer) and clears its marks.
void ResetSink(OutputSink* sink);
// Empties the sink for a failure's few bytes after it ran out of memory: it grows no more, and drains
// whenever it is full, the reserve standing in for a buffer it never had.
void ResetSinkForFailure(OutputSink* sink);
// Gives the sink's buffer back.
void FreeSink(OutputSink* sink);
// Gives back a buffer that grew past keep bytes, so that a sink kept between reports holds little.
void ShrinkSink(OutputSink* sink, size_t keep);

// Marks what the sink held as taken out, for a drain that took the bytes of another sink with its own.
void SinkTakenOut(OutputSink* sink);

// Hands what the sink holds to its drain now; false when the sink has failed.
bool FlushSink(OutputSink* sink);

void SinkWriteSlow(OutputSink* sink, const char* bytes, size_t count);

inline void SinkWrite(OutputSink* sink, const char* bytes, size_t count) {
    if (count <= sink->capacity - sink->size) {
        if (count > 0) std::memcpy(sink->bytes + sink->size, bytes, count);
        sink->size += count;
        return;
    }
    SinkWriteSlow(sink, bytes, count);
}

inline void SinkText(OutputSink* sink, std::string_view text) { SinkWrite(sink, text.data(), text.size()); }

inline void SinkPut(OutputSink* sink, char byte) {
    if (sink->size < sink->capacity) {
        sink->bytes[sink->size++] = byte;
        return;
    }
    SinkWriteSlow(sink, &byte, 1);
}

// Bytes written since the sink was last reset, drained or held.
inline uint64_t SinkTotal(const OutputSink* sink) { return sink->drained + sink->size; }

inline bool SinkFailed(const OutputSink* sink) { return sink->outOfMemory || sink->stopped; }

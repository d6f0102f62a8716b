// SPDX-License-Identifier: GPL-2.0-or-later
// Turns the container's compressed body into one buffer that holds the decompressed body, exactly as
// large as the header declares: both buffers first, then one read, then one LZO1X decompression. The
// compressed buffer holds at most twice the uncompressed size and 4 bytes, whatever size is declared.
#pragma once

#include <cstdint>

#include "container/body_buffers.h"
#include "container/container_header.h"
#include "container/source.h"

namespace veldrin {

// The decompressed body: every one of its bytes was written by the decompressor.
struct DecompressedBody {
    const uint8_t* start;
    uint64_t size;
};

// Uncompressed or compressed sizes above bodyLimit are "Out of memory." before anything is acquired (a
// stream's body is read and dropped first, to tell whether the file would have been long enough).
// Buffers acquired stay with buffers, on failure too, for the reader to release.
Status LoadBody(Source* source, const ContainerHeader& header, uint64_t bodyLimit, BodyBuffers* buffers,
                DecompressedBody* body);

}  // namespace veldrin

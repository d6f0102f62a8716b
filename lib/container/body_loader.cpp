// SPDX-License-Identifier: GPL-2.0-or-later
// Both allocations come before the read, and the read before the decompressor starts, so an impossible
// uncompressed size is "Out of memory." even when the file is too short for its body.
#include "container/body_loader.h"

#include <lzo/lzo1x.h>

namespace veldrin {

namespace {

// The stream must fill the compressed size exactly and produce exactly the uncompressed size.
Status Decompress(const uint8_t* compressed, uint32_t compressedSize, uint8_t* decompressed,
                  uint32_t uncompressedSize, DecompressedBody* body) {
    if (lzo_init() != LZO_E_OK) return VELDRIN_DECOMPRESS_FAILED;
    lzo_uint produced = uncompressedSize;
    const int result = lzo1x_decompress_safe(compressed, compressedSize, decompressed, &produced, nullptr);
    if (result != LZO_E_OK || produced != uncompressedSize) return VELDRIN_DECOMPRESS_FAILED;
    *body = DecompressedBody{decompressed, uncompressedSize};
    return VELDRIN_OK;
}

// A stream has not yet been held to the header's test that the compressed size fits the file: whether
// it would have passed decides between the read error and "Out of memory.", learnt from the bytes that
// arrive. Each outcome is the one a file of the same bytes gives.
Status LoadStreamedBody(Source* source, const ContainerHeader& header, uint64_t bodyLimit, BodyBuffers* buffers,
                        DecompressedBody* body) {
    const uint32_t compressedSize = header.compressedSize;
    uint8_t* compressed = header.uncompressedSize <= bodyLimit
                              ? AcquireBodyBuffer(buffers, kCompressedBuffer, compressedSize)
                              : nullptr;
    if (compressed == nullptr) {
        return SourceHolds(source, compressedSize) ? VELDRIN_OUT_OF_MEMORY : VELDRIN_READ_ERROR;
    }
    const uint64_t delivered = ReadSource(source, compressed, compressedSize);
    if (source->consumed < compressedSize) return VELDRIN_READ_ERROR;  // the whole stream is shorter

    uint8_t* decompressed = AcquireBodyBuffer(buffers, kDecompressedBuffer, header.uncompressedSize);
    if (decompressed == nullptr) return VELDRIN_OUT_OF_MEMORY;
    if (delivered != compressedSize) return VELDRIN_READ_ERROR;
    return Decompress(compressed, compressedSize, decompressed, header.uncompressedSize, body);
}

}  // namespace

Status LoadBody(Source* source, const ContainerHeader& header, uint64_t bodyLimit, BodyBuffers* buffers,
                DecompressedBody* body) {
    if (IsStream(source)) return LoadStreamedBody(source, header, bodyLimit, buffers, body);
    if (header.uncompressedSize > bodyLimit) return VELDRIN_OUT_OF_MEMORY;

    uint8_t* compressed = AcquireBodyBuffer(buffers, kCompressedBuffer, header.compressedSize);
    if (compressed == nullptr) return VELDRIN_OUT_OF_MEMORY;
    uint8_t* decompressed = AcquireBodyBuffer(buffers, kDecompressedBuffer, header.uncompressedSize);
    if (decompressed == nullptr) return VELDRIN_OUT_OF_MEMORY;

    if (ReadSource(source, compressed, header.compressedSize) != header.compressedSize) return VELDRIN_READ_ERROR;
    return Decompress(compressed, header.compressedSize, decompressed, header.uncompressedSize, body);
}

}  // namespace veldrin

// SPDX-License-Identifier: GPL-2.0-or-later
// Both allocations come before the read, and the read before the decompressor starts, so an impossible
// uncompressed size is "Out of memory." even when the file is too short for its body. The compressed
// buffer holds no more than the decompressor can use: the rest of a longer body is read, not held.
#include "container/body_loader.h"

#include <lzo/lzo1x.h>

namespace veldrin {

namespace {

// How much of a compressed body the decompressor can use. liblzo2's lzo1x_decompress_safe accepts a
// stream only when its end marker ends exactly at the stream's end. Every instruction before the marker
// writes at least half as many bytes as it reads: the worst is a first literal run of one byte (reads
// 2, writes 1); other literal runs read one byte more than they write, matches read 2 or 3 bytes and
// write at least 2, trailing literals read what they write, and a length extended by zero bytes writes
// 255 more for each. So a stream that writes at most u bytes has at most 2u bytes before its end
// marker. The marker is 0x11-0x17 and two offset bytes, or 0x10, any number of zeros, a nonzero byte
// and two offset bytes. A stream longer than 2u + 4 bytes is therefore accepted only when its bytes
// from offset 2u + 1 to its last 3 are zeros of its marker, and then exactly when its first 2u + 1
// bytes followed by its last 3 are: the same instructions, and the same marker with fewer zeros.
constexpr uint64_t kEndMarkerTail = 3;  // the end marker's nonzero byte and two offset bytes

uint64_t UsableCompressedSize(const ContainerHeader& header) {
    const uint64_t usable = 2 * uint64_t{header.uncompressedSize} + 1 + kEndMarkerTail;
    return header.compressedSize < usable ? header.compressedSize : usable;
}

// liblzo2 counts the end marker's zero bytes in an lzo_uint, 255 for each, and refuses the stream once
// the count passes (lzo_uint)0 - 511, the largest value less 510: only a 32-bit lzo_uint can get
// there, after 16843007 zeros.
constexpr uint64_t kLongestZeroRun = (uint64_t{LZO_UINT_MAX} - 510) / 255;

uint64_t TrailingZeros(const uint8_t* bytes, uint64_t size) {
    uint64_t zeros = 0;
    while (zeros < size && bytes[size - 1 - zeros] == 0) ++zeros;
    return zeros;
}

// What a read of the compressed body brought: usable of its bytes in the buffer, and whether the
// stream can still decode, as far as the bytes read and dropped between them tell.
struct CompressedRead {
    uint64_t delivered;
    uint64_t usable;
    bool decodable;
};

// Reads the compressed body, the usable size into the buffer. Of a longer body the buffer keeps its
// first bytes and its last kEndMarkerTail; the bytes between are read and dropped.
CompressedRead ReadCompressedBody(Source* source, const ContainerHeader& header, uint8_t* compressed) {
    const uint64_t usable = UsableCompressedSize(header);
    if (usable == header.compressedSize) return CompressedRead{ReadSource(source, compressed, usable), usable, true};
    const uint64_t head = usable - kEndMarkerTail;
    const uint64_t between = header.compressedSize - usable;
    CompressedRead read = {ReadSource(source, compressed, head), usable, false};
    bool allZero = false;
    if (read.delivered == head) read.delivered += DropZeros(source, between, &allZero);
    if (read.delivered == head + between) read.delivered += ReadSource(source, compressed + head, kEndMarkerTail);
    read.decodable = allZero && TrailingZeros(compressed, head) + between <= kLongestZeroRun;
    return read;
}

// The stream must fill the compressed size exactly and produce exactly the uncompressed size.
Status Decompress(const uint8_t* compressed, uint64_t compressedSize, uint8_t* decompressed,
                  uint32_t uncompressedSize, DecompressedBody* body) {
    if (lzo_init() != LZO_E_OK) return VELDRIN_DECOMPRESS_FAILED;
    lzo_uint produced = uncompressedSize;
    const int result = lzo1x_decompress_safe(compressed, static_cast<lzo_uint>(compressedSize), decompressed,
                                             &produced, nullptr);
    if (result != LZO_E_OK || produced != uncompressedSize) return VELDRIN_DECOMPRESS_FAILED;
    *body = DecompressedBody{decompressed, uncompressedSize};
    return VELDRIN_OK;
}

// The body read whole, then decompressed.
Status DecompressRead(const CompressedRead& read, const ContainerHeader& header, const uint8_t* compressed,
                      uint8_t* decompressed, DecompressedBody* body) {
    if (read.delivered != header.compressedSize) return VELDRIN_READ_ERROR;
    if (!read.decodable) return VELDRIN_DECOMPRESS_FAILED;
    return Decompress(compressed, read.usable, decompressed, header.uncompressedSize, body);
}

bool WithinLimit(const ContainerHeader& header, uint64_t bodyLimit) {
    return header.uncompressedSize <= bodyLimit && header.compressedSize <= bodyLimit;
}

// A stream has not yet been held to the header's test that the compressed size fits the file: whether
// it would have passed decides between the read error and "Out of memory.", learnt from the bytes that
// arrive. Each outcome is the one a file of the same bytes gives.
Status LoadStreamedBody(Source* source, const ContainerHeader& header, uint64_t bodyLimit, BodyBuffers* buffers,
                        DecompressedBody* body) {
    const uint32_t compressedSize = header.compressedSize;
    uint8_t* compressed = WithinLimit(header, bodyLimit)
                              ? AcquireBodyBuffer(buffers, kCompressedBuffer, UsableCompressedSize(header))
                              : nullptr;
    if (compressed == nullptr) {
        return SourceHolds(source, compressedSize) ? VELDRIN_OUT_OF_MEMORY : VELDRIN_READ_ERROR;
    }
    const CompressedRead read = ReadCompressedBody(source, header, compressed);
    if (source->consumed < compressedSize) return VELDRIN_READ_ERROR;  // the whole stream is shorter

    uint8_t* decompressed = AcquireBodyBuffer(buffers, kDecompressedBuffer, header.uncompressedSize);
    if (decompressed == nullptr) return VELDRIN_OUT_OF_MEMORY;
    return DecompressRead(read, header, compressed, decompressed, body);
}

}  // namespace

Status LoadBody(Source* source, const ContainerHeader& header, uint64_t bodyLimit, BodyBuffers* buffers,
                DecompressedBody* body) {
    if (IsStream(source)) return LoadStreamedBody(source, header, bodyLimit, buffers, body);
    if (!WithinLimit(header, bodyLimit)) return VELDRIN_OUT_OF_MEMORY;

    uint8_t* compressed = AcquireBodyBuffer(buffers, kCompressedBuffer, UsableCompressedSize(header));
    if (compressed == nullptr) return VELDRIN_OUT_OF_MEMORY;
    uint8_t* decompressed = AcquireBodyBuffer(buffers, kDecompressedBuffer, header.uncompressedSize);
    if (decompressed == nullptr) return VELDRIN_OUT_OF_MEMORY;

    const CompressedRead read = ReadCompressedBody(source, header, compressed);
    return DecompressRead(read, header, compressed, decompressed, body);
}

}  // namespace veldrin

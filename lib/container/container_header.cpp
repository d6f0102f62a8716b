// SPDX-License-Identifier: GPL-2.0-or-later
// The header is checked front to back, so the first field that fails decides the message.
#include "container/container_header.h"

#include "container/little_endian.h"

namespace veldrin {

namespace {

constexpr uint8_t kMagic[3] = {'G', 'B', 'X'};
constexpr uint8_t kUncompressedMark = 'U';  // at file offset 7: the body is stored uncompressed
constexpr uint32_t kAcceptedClassIds[] = {0x03043000, 0x24003000, 0x21080000};
constexpr uint64_t kVersionFieldWidth = 2;  // offset 3, never interpreted
constexpr uint64_t kSkipTrailerWidth = 8;   // passed together with the S skipped bytes

bool ReadField(Source* source, uint32_t* value) {
    uint8_t bytes[4];
    if (ReadSource(source, bytes, sizeof bytes) != sizeof bytes) return false;
    *value = LoadLittleEndian32(bytes);
    return true;
}

bool IsAcceptedClassId(uint32_t classId) {
    for (uint32_t accepted : kAcceptedClassIds) {
        if (classId == accepted) return true;
    }
    return false;
}

// The whole file's size (all 64 bits), asked once before anything is read; a size not told is none.
uint64_t FileSize(Source* source) {
    uint64_t fileSize = 0;
    if (source->io.size(source->io.context, &fileSize) == 0) fileSize = 0;
    return fileSize;
}

}  // namespace

Status ReadContainerHeader(Source* source, ContainerHeader* header) {
    // A stream cannot tell its size; the body loader holds it to the size test as it reads.
    const uint64_t fileSize = IsStream(source) ? UINT64_MAX : FileSize(source);

    uint8_t magic[3];
    if (ReadSource(source, magic, sizeof magic) != sizeof magic) return VELDRIN_INVALID_FORMAT;
    if (magic[0] != kMagic[0] || magic[1] != kMagic[1] || magic[2] != kMagic[2]) return VELDRIN_INVALID_FORMAT;

    if (!SkipSource(source, kVersionFieldWidth)) return VELDRIN_READ_ERROR;

    uint8_t format[4];
    if (ReadSource(source, format, sizeof format) != sizeof format) return VELDRIN_READ_ERROR;
    if (format[2] == kUncompressedMark) return VELDRIN_UNCOMPRESSED;

    uint32_t classId;
    if (!ReadField(source, &classId)) return VELDRIN_READ_ERROR;
    if (!IsAcceptedClassId(classId)) return VELDRIN_INVALID_FORMAT;

    // The skip is S bytes and 8 more, summed in 64 bits: a huge S is a long forward skip, never a
    // short or backward one.
    uint32_t skipSize;
    if (!ReadField(source, &skipSize)) return VELDRIN_READ_ERROR;
    if (!SkipSource(source, uint64_t{skipSize} + kSkipTrailerWidth)) return VELDRIN_READ_ERROR;

    if (!ReadField(source, &header->uncompressedSize)) return VELDRIN_READ_ERROR;
    if (!ReadField(source, &header->compressedSize)) return VELDRIN_READ_ERROR;
    // Compared with the whole file, not with what follows the header.
    if (header->compressedSize > fileSize) return VELDRIN_READ_ERROR;
    return VELDRIN_OK;
}

}  // namespace veldrin

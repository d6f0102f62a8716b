// SPDX-License-Identifier: GPL-2.0-or-later
// The chunk head: identifier, skip marker "PIKS", chunk size, two fields of no interest, script class
// ID, metadata version and variable count, 4 bytes each. Only the first occurrence of the identifier
// counts; the scan is never resumed behind it.
#include "metadata/chunk_locator.h"

#include <cstring>

#include "metadata/byte_search.h"

namespace veldrin {

namespace {

constexpr uint8_t kChunkIdentifier[4] = {0x44, 0x30, 0x04, 0x03};  // 0x03043044
constexpr uint8_t kSkipMarker[4] = {'P', 'I', 'K', 'S'};
constexpr uint32_t kExpectedScriptClassId = 0x11002000;
constexpr uint32_t kMetadataVersion = 2;

// The head fields behind the marker, read in the order they are stored.
Status ReadChunkHead(BodyCursor* cursor, uint64_t bodySize, uint32_t* variableCount, bool* unexpectedClassId) {
    uint32_t chunkSize;
    if (!ReadUint32(cursor, &chunkSize)) return VELDRIN_READ_ERROR;
    if (chunkSize == 0 || chunkSize > bodySize) return VELDRIN_READ_ERROR;

    uint32_t ignored;
    if (!ReadUint32(cursor, &ignored) || !ReadUint32(cursor, &ignored)) return VELDRIN_READ_ERROR;

    uint32_t scriptClassId;
    if (!ReadUint32(cursor, &scriptClassId)) return VELDRIN_READ_ERROR;
    *unexpectedClassId = scriptClassId != kExpectedScriptClassId;

    uint32_t version;
    if (!ReadUint32(cursor, &version)) return VELDRIN_READ_ERROR;
    if (version != kMetadataVersion) return VELDRIN_UNSUPPORTED_VERSION;

    if (!ReadUint32(cursor, variableCount)) return VELDRIN_READ_ERROR;
    if (*variableCount == 0) return VELDRIN_NO_METADATA;
    if (*variableCount > kMaxVariableCount) return VELDRIN_READ_ERROR;
    return VELDRIN_OK;
}

}  // namespace

const uint8_t* FindChunkIdentifier(const uint8_t* body, uint64_t size) {
    return FindFourBytes(body, static_cast<size_t>(size), kChunkIdentifier);
}

Status LocateMetadataChunk(const uint8_t* body, uint64_t size, MetadataChunk* chunk, bool* unexpectedClassId) {
    *unexpectedClassId = false;
    const uint8_t* const end = body + size;
    const uint8_t* identifier = FindChunkIdentifier(body, size);
    if (identifier == nullptr) return VELDRIN_CHUNK_NOT_FOUND;

    // A marker that the body's end cuts off counts as no marker.
    const uint8_t* marker = identifier + sizeof kChunkIdentifier;
    if (static_cast<size_t>(end - marker) < sizeof kSkipMarker) return VELDRIN_CHUNK_NOT_FOUND;
    if (std::memcmp(marker, kSkipMarker, sizeof kSkipMarker) != 0) return VELDRIN_CHUNK_NOT_FOUND;

    chunk->cursor = BodyCursor{marker + sizeof kSkipMarker, end};
    return ReadChunkHead(&chunk->cursor, size, &chunk->variableCount, unexpectedClassId);
}

}  // namespace veldrin

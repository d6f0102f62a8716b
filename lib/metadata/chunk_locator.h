// SPDX-License-Identifier: GPL-2.0-or-later
// Finds the chunk that holds the map's script metadata by its identifier in the raw decompressed body,
// checks the chunk head and places the cursor on the first variable.
#pragma once

#include <cstdint>

#include "container/source.h"
#include "metadata/body_cursor.h"

namespace veldrin {

// Largest variable count a chunk may claim; a larger one is a read error.
inline constexpr uint32_t kMaxVariableCount = 0x10000000;

struct MetadataChunk {
    BodyCursor cursor;       // on the first variable
    uint32_t variableCount;  // 1 to kMaxVariableCount
};

// Returns the first byte of the first occurrence of the 4-byte identifier, or null.
const uint8_t* FindChunkIdentifier(const uint8_t* body, uint64_t size);

// unexpectedClassId is set when the head's script class ID is not the expected one: a notice, after
// which the head is checked on.
Status LocateMetadataChunk(const uint8_t* body, uint64_t size, MetadataChunk* chunk, bool* unexpectedClassId);

}  // namespace veldrin

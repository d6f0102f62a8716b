// SPDX-License-Identifier: GPL-2.0-or-later
// Everything taken from the decompressed body is read through one cursor that knows where the body
// ends. Every read either lies wholly inside the body or is refused; the bound is checked as
// count > end - position, which cannot wrap around.
#pragma once

#include <cstddef>
#include <cstdint>

#include "container/little_endian.h"
#include "veldrin.h"

namespace veldrin {

struct BodyCursor {
    const uint8_t* position;  // the next unread byte
    const uint8_t* end;       // one past the body's last byte
};

// Stored text lengths from this value on are refused; 65534 is the longest text accepted.
inline constexpr uint32_t kRefusedTextLength = 0xFFFF;

// Passes count bytes; false, with the cursor unmoved, when they are not all inside the body.
inline bool SkipBytes(BodyCursor* cursor, uint64_t count) {
    if (count > static_cast<uint64_t>(cursor->end - cursor->position)) return false;
    cursor->position += count;
    return true;
}

// Reads one little-endian 32-bit field; false when its four bytes are not all inside the body.
inline bool ReadUint32(BodyCursor* cursor, uint32_t* value) {
    constexpr ptrdiff_t kFieldSize = 4;
    if (cursor->end - cursor->position < kFieldSize) return false;
    *value = LoadLittleEndian32(cursor->position);
    cursor->position += kFieldSize;
    return true;
}

// Reads one length-prefixed text: a 32-bit length L, then L bytes, no terminator. The text is given
// where it lies in the body, whole. False for a length of 65535 or more, or bytes past the body's end.
inline bool ReadText(BodyCursor* cursor, veldrin_text* text) {
    uint32_t length;
    if (!ReadUint32(cursor, &length) || length >= kRefusedTextLength) return false;
    const uint8_t* start = cursor->position;
    if (!SkipBytes(cursor, length)) return false;
    *text = veldrin_text{reinterpret_cast<const char*>(start), length};
    return true;
}

}  // namespace veldrin

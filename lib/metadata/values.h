// SPDX-License-Identifier: GPL-2.0-or-later
// The script variable types and how their values are stored: which types have a value form (and which
// of those may be array keys), how wide a value is, and reading or passing one at the cursor.
#pragma once

#include <cstdint>

#include "metadata/body_cursor.h"

namespace veldrin {

// Codes above this have no type.
inline constexpr uint32_t kLastScriptType = VELDRIN_TYPE_INT2;

// Largest element count an array may claim; a larger one is a read error.
inline constexpr uint32_t kMaxArrayElements = 0x10000000;

// Types that may be array keys: Boolean, Integer, Real and Text.
inline bool HasKeyForm(uint32_t type) {
    return type == VELDRIN_TYPE_BOOLEAN || type == VELDRIN_TYPE_INTEGER || type == VELDRIN_TYPE_REAL ||
           type == VELDRIN_TYPE_TEXT;
}

// Types whose value is stored and given: Boolean, Integer, Real, Text and the four vectors.
inline bool HasValueForm(uint32_t type) {
    return HasKeyForm(type) || type == VELDRIN_TYPE_VEC2 || type == VELDRIN_TYPE_VEC3 || type == VELDRIN_TYPE_INT3 ||
           type == VELDRIN_TYPE_INT2;
}

// Reads a value of a type with a value form, or of Void (nothing is read); false when its bytes are
// not in the body.
bool ReadValue(BodyCursor* cursor, uint32_t type, veldrin_value* value);

// Passes a value of a type with a value form, or of Void, as ReadValue would read it; false when its
// bytes are not in the body.
bool SkipValue(BodyCursor* cursor, uint32_t type);

// How one array ends when its remaining elements are passed over unread: listed, stopped at a key or
// value type without a form, or a read error. Reads exactly what the element walk would read.
enum class ArrayEnd { kListed, kStopped, kReadError };

ArrayEnd SkipElements(BodyCursor* cursor, uint32_t keyType, uint32_t valueType, uint32_t remaining);

}  // namespace veldrin

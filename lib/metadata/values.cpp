// SPDX-License-Identifier: GPL-2.0-or-later
// Values are stored by their type with no gaps: 32-bit fields for Boolean, Integer and Real, two or
// three of them for the vectors, a length-prefixed text for Text, nothing for Void.
#include "metadata/values.h"

#include <cstring>

namespace veldrin {

namespace {

constexpr uint32_t kField = 4;
constexpr uint32_t kNoFixedWidth = UINT32_MAX;

// The bytes a value of this type takes, for the types stored with a fixed width.
uint32_t FixedWidth(uint32_t type) {
    switch (type) {
        case VELDRIN_TYPE_VOID: return 0;
        case VELDRIN_TYPE_BOOLEAN:
        case VELDRIN_TYPE_INTEGER:
        case VELDRIN_TYPE_REAL: return kField;
        case VELDRIN_TYPE_VEC2:
        case VELDRIN_TYPE_INT2: return 2 * kField;
        case VELDRIN_TYPE_VEC3:
        case VELDRIN_TYPE_INT3: return 3 * kField;
        default: return kNoFixedWidth;
    }
}

bool ReadIntegers(BodyCursor* cursor, int components, int32_t* integers) {
    for (int i = 0; i < components; ++i) {
        uint32_t field;
        if (!ReadUint32(cursor, &field)) return false;
        integers[i] = static_cast<int32_t>(field);
    }
    return true;
}

bool ReadReals(BodyCursor* cursor, int components, float* reals) {
    for (int i = 0; i < components; ++i) {
        uint32_t field;
        if (!ReadUint32(cursor, &field)) return false;
        // The bits as they are, NaN payloads included. memcpy rather than std::bit_cast, which not
        // every C++20 standard library has yet (emscripten's, for the web page).
        std::memcpy(&reals[i], &field, sizeof field);
    }
    return true;
}

bool IsKeyOrVoid(uint32_t type) { return type == VELDRIN_TYPE_VOID || HasKeyForm(type); }
bool IsValueOrVoid(uint32_t type) { return type == VELDRIN_TYPE_VOID || HasValueForm(type); }

}  // namespace

bool SkipValue(BodyCursor* cursor, uint32_t type) {
    if (type == VELDRIN_TYPE_TEXT) {
        veldrin_text text;
        return ReadText(cursor, &text);
    }
    return SkipBytes(cursor, FixedWidth(type));
}

bool ReadValue(BodyCursor* cursor, uint32_t type, veldrin_value* value) {
    value->type = type;
    switch (type) {
        case VELDRIN_TYPE_VOID: return true;
        case VELDRIN_TYPE_BOOLEAN: return ReadUint32(cursor, &value->boolean);
        case VELDRIN_TYPE_INTEGER: return ReadIntegers(cursor, 1, value->integer);
        case VELDRIN_TYPE_REAL: return ReadReals(cursor, 1, value->real);
        case VELDRIN_TYPE_TEXT: return ReadText(cursor, &value->text);
        case VELDRIN_TYPE_VEC2: return ReadReals(cursor, 2, value->real);
        case VELDRIN_TYPE_VEC3: return ReadReals(cursor, 3, value->real);
        case VELDRIN_TYPE_INT3: return ReadIntegers(cursor, 3, value->integer);
        case VELDRIN_TYPE_INT2: return ReadIntegers(cursor, 2, value->integer);
        default: return false;  // no value form: the caller stops before this
    }
}

ArrayEnd SkipElements(BodyCursor* cursor, uint32_t keyType, uint32_t valueType, uint32_t remaining) {
    if (remaining == 0) return ArrayEnd::kListed;
    // A key without a form stops the walk before anything of the element is read; a value without one
    // stops it once the first key is read.
    if (!IsKeyOrVoid(keyType)) return ArrayEnd::kStopped;
    if (!IsValueOrVoid(valueType)) return SkipValue(cursor, keyType) ? ArrayEnd::kStopped : ArrayEnd::kReadError;

    // Keys and values of fixed width: the elements either all lie inside the body or a read fails.
    if (keyType != VELDRIN_TYPE_TEXT && valueType != VELDRIN_TYPE_TEXT) {
        const uint64_t width = uint64_t{FixedWidth(keyType)} + FixedWidth(valueType);
        return SkipBytes(cursor, width * remaining) ? ArrayEnd::kListed : ArrayEnd::kReadError;
    }
    for (; remaining > 0; --remaining) {
        if (!SkipValue(cursor, keyType) || !SkipValue(cursor, valueType)) return ArrayEnd::kReadError;
    }
    return ArrayEnd::kListed;
}

}  // namespace veldrin

// SPDX-License-Identifier: GPL-2.0-or-later
// A variable record is a length-prefixed name, a 32-bit type code and a value stored by that type. An
// array's value is its key type, its value type, its element count and then each element's key and
// value. Types without a value form stop the walk with nothing of their value read; an array of arrays
// stops before its count.
#include "metadata/walk.h"

#include "metadata/values.h"

namespace veldrin {

namespace {

// Maps the final state to the code returned. Done and the two walking states all give
// VELDRIN_DONE. Because the state is stored, every later call that finds it neither kVariables nor
// kElements passes it back here and returns the same code again.
int End(Walk* walk, WalkState state) {
    walk->state = state;
    switch (state) {
        case WalkState::kStopped: return VELDRIN_STOPPED;
        case WalkState::kReadError: return VELDRIN_READ_ERROR;
        default: return VELDRIN_DONE;
    }
}

// A row after which the walk stops.
int StopAfter(Walk* walk, int* stopped) {
    *stopped = 1;
    // The caller still gets this row, with stopped set. Only the next call returns
    // VELDRIN_STOPPED.
    walk->state = WalkState::kStopped;
    return VELDRIN_ROW;
}

// Passes the elements of the last array that were not asked for; false when the walk ended in them.
bool FinishArray(Walk* walk) {
    // Skips whatever elements NextElement has not read yet, with the same stop and error rules, so
    // the cursor ends on the next variable record.
    const ArrayEnd end = SkipElements(&walk->cursor, walk->keyType, walk->valueType, walk->elementsLeft);
    walk->elementsLeft = 0;
    if (end == ArrayEnd::kListed) {
        walk->state = WalkState::kVariables;
        return true;
    }
    walk->state = end == ArrayEnd::kStopped ? WalkState::kStopped : WalkState::kReadError;
    return false;
}

int StartArray(Walk* walk, veldrin_variable* variable) {
    if (!ReadUint32(&walk->cursor, &variable->key_type) || !ReadUint32(&walk->cursor, &variable->value_type)) {
        return End(walk, WalkState::kReadError);
    }
    // An array of arrays stops here, after its two types but before any count is read. Its count
    // stays 0, as NextVariable reset it.
    if (variable->value_type == VELDRIN_TYPE_ARRAY) return StopAfter(walk, &variable->stopped);
    if (!ReadUint32(&walk->cursor, &variable->count) || variable->count > kMaxArrayElements) {
        return End(walk, WalkState::kReadError);
    }
    walk->state = WalkState::kElements;
    walk->keyType = variable->key_type;
    walk->valueType = variable->value_type;
    walk->elementsLeft = variable->count;
    // Element indices count from zero within each array. With a count of 3, the rows carry indices
    // 0, 1 and 2, then VELDRIN_DONE.
    walk->nextIndex = 0;
    return VELDRIN_ROW;
}

}  // namespace

void StartWalk(Walk* walk, const MetadataChunk& chunk) {
    *walk = Walk{};
    walk->cursor = chunk.cursor;
    walk->variablesLeft = chunk.variableCount;
    walk->state = WalkState::kVariables;
    walk->variable.value = &walk->variableValue;
    walk->element.key = &walk->elementKey;
    walk->element.value = &walk->elementValue;
}

int NextVariable(Walk* walk, const veldrin_variable** given) {
    // Leaving an array part-way is allowed: its remaining elements are read here, and the walk can
    // end in them.
    if (walk->state == WalkState::kElements && !FinishArray(walk)) return End(walk, walk->state);
    if (walk->state != WalkState::kVariables) return End(walk, walk->state);
    if (walk->variablesLeft == 0) return End(walk, WalkState::kDone);
    // The variable counts as used before its bytes are read. A read error ends the walk anyway.
    --walk->variablesLeft;

    veldrin_variable* variable = &walk->variable;
    *given = variable;
    uint32_t type;
    if (!ReadText(&walk->cursor, &variable->name) || !ReadUint32(&walk->cursor, &type)) {
        return End(walk, WalkState::kReadError);
    }
    variable->type = type;
    // Clears the array fields so that a scalar row never shows the count or types of an earlier
    // array.
    variable->stopped = 0;
    variable->key_type = 0;
    variable->value_type = 0;
    variable->count = 0;
    walk->variableValue.type = type;
    if (type == VELDRIN_TYPE_ARRAY) return StartArray(walk, variable);
    // A type with neither a value form nor Void is given as a row, but none of its value is read.
    if (type != VELDRIN_TYPE_VOID && !HasValueForm(type)) return StopAfter(walk, &variable->stopped);
    if (!ReadValue(&walk->cursor, type, &walk->variableValue)) return End(walk, WalkState::kReadError);
    return VELDRIN_ROW;
}

int PassVariables(Walk* walk) {
    // Uses the same checks as NextVariable but skips values instead of filling records. Both paths
    // therefore end in the same state at the same byte.
    if (walk->state == WalkState::kElements && !FinishArray(walk)) return End(walk, walk->state);
    if (walk->state != WalkState::kVariables) return End(walk, walk->state);
    BodyCursor* cursor = &walk->cursor;
    for (; walk->variablesLeft > 0; --walk->variablesLeft) {
        veldrin_text name;
        uint32_t type;
        if (!ReadText(cursor, &name) || !ReadUint32(cursor, &type)) return End(walk, WalkState::kReadError);
        if (type == VELDRIN_TYPE_ARRAY) {
            uint32_t count;
            // The types are kept in the walk because FinishArray reads them to skip the elements.
            if (!ReadUint32(cursor, &walk->keyType) || !ReadUint32(cursor, &walk->valueType)) {
                return End(walk, WalkState::kReadError);
            }
            // Unlike NextVariable, no row is given here, so the walk ends at once.
            if (walk->valueType == VELDRIN_TYPE_ARRAY) return End(walk, WalkState::kStopped);
            if (!ReadUint32(cursor, &count) || count > kMaxArrayElements) return End(walk, WalkState::kReadError);
            walk->elementsLeft = count;
            if (!FinishArray(walk)) return End(walk, walk->state);
            continue;
        }
        if (type != VELDRIN_TYPE_VOID && !HasValueForm(type)) return End(walk, WalkState::kStopped);
        if (!SkipValue(cursor, type)) return End(walk, WalkState::kReadError);
    }
    return End(walk, WalkState::kDone);
}

int NextElement(Walk* walk, const veldrin_element** given) {
    // Outside an array, returns done but leaves the state as it is, so NextVariable carries on
    // normally.
    if (walk->state == WalkState::kVariables) return VELDRIN_DONE;
    if (walk->state != WalkState::kElements) return End(walk, walk->state);
    if (walk->elementsLeft == 0) {
        // Going back to kVariables means the next NextVariable has nothing left to skip.
        walk->state = WalkState::kVariables;
        return VELDRIN_DONE;
    }
    --walk->elementsLeft;
    veldrin_element* element = &walk->element;
    *given = element;
    element->index = walk->nextIndex++;
    element->stopped = 0;
    walk->elementKey.type = walk->keyType;
    walk->elementValue.type = walk->valueType;
    // A key type without a form stops the walk before any of the element is read. A value type
    // without one stops it only after the key is read, as SkipElements does.
    if (walk->keyType != VELDRIN_TYPE_VOID && !HasKeyForm(walk->keyType)) return StopAfter(walk, &element->stopped);
    if (!ReadValue(&walk->cursor, walk->keyType, &walk->elementKey)) return End(walk, WalkState::kReadError);
    if (walk->valueType != VELDRIN_TYPE_VOID && !HasValueForm(walk->valueType)) {
        return StopAfter(walk, &element->stopped);
    }
    if (!ReadValue(&walk->cursor, walk->valueType, &walk->elementValue)) return End(walk, WalkState::kReadError);
    return VELDRIN_ROW;
}

}  // namespace veldrin

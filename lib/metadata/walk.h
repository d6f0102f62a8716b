// SPDX-License-Identifier: GPL-2.0-or-later
// The typed walk over the script variables, in the order they are stored: one variable at a time, and
// for an array its elements one at a time. It makes the listing's every decision: a read past the body
// is a read error, a type without a value form stops the walk, an array count above 268435456 is a
// read error. Nothing is copied: names and texts are given where they lie in the body, and the records
// handed out are the walk's own, filled in place.
#pragma once

#include <cstdint>

#include "metadata/body_cursor.h"
#include "metadata/chunk_locator.h"

namespace veldrin {

enum class WalkState { kVariables, kElements, kDone, kStopped, kReadError };

struct Walk {
    BodyCursor cursor;
    uint32_t variablesLeft;
    WalkState state;
    // The array being walked.
    uint32_t keyType;
    uint32_t valueType;
    uint32_t elementsLeft;
    uint32_t nextIndex;
    // The records handed out, pointing at their values; valid until the next step that fills them. A
    // walk is never copied once started, as the records point into it.
    veldrin_variable variable;
    veldrin_value variableValue;
    veldrin_element element;
    veldrin_value elementKey;
    veldrin_value elementValue;
};

void StartWalk(Walk* walk, const MetadataChunk& chunk);

// VELDRIN_ROW with *variable pointing at the walk's record of it, or VELDRIN_DONE, VELDRIN_STOPPED or
// VELDRIN_READ_ERROR from then on. The elements of the array before it that were not walked are read
// first.
int NextVariable(Walk* walk, const veldrin_variable** variable);

// Reads the variables that are left (and the rest of the array being walked) without giving them,
// making every decision the walk makes on the way; returns how the walk ends: VELDRIN_DONE,
// VELDRIN_STOPPED or VELDRIN_READ_ERROR. For a reader that no longer needs the values, such as a full
// listing, at the cost of a plain scan.
int PassVariables(Walk* walk);

// VELDRIN_ROW with *element pointing at the walk's record of the next element of the array just given,
// VELDRIN_DONE at its end (or outside an array), VELDRIN_STOPPED or VELDRIN_READ_ERROR.
int NextElement(Walk* walk, const veldrin_element** element);

}  // namespace veldrin

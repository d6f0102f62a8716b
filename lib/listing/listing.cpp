// SPDX-License-Identifier: GPL-2.0-or-later
// A variable's line is its name, a blank, "(" and its type word, and then ")" for Void, "): " and the
// value for the types with a value form, ")..." for the types without one. An array's value is
// "[key=>value, ...]"; Void keys print nothing, not even "=>".
#include "listing/listing.h"

#include "metadata/values.h"
#include "metadata/walk.h"

namespace veldrin {

namespace {

// "(" and the type's word, "(Unknown" above the last type: the words of veldrin_type_name, in ASCII.
void AppendTypeWord(ListingText* listing, uint32_t type) {
    char16_t units[16] = {u'('};
    size_t length = 1;
    for (const char* word = veldrin_type_name(type); *word != '\0' && length < sizeof units / sizeof units[0]; ++word) {
        units[length++] = static_cast<unsigned char>(*word);
    }
    AppendListing(listing, units, length);
}

void AppendVector(ListingText* listing, const veldrin_value& value, int components, bool integers) {
    AppendLiteral(listing, u"<");
    for (int i = 0; i < components; ++i) {
        if (integers) {
            AppendInteger(listing, value.integer[i], i > 0);
        } else {
            AppendReal(listing, value.real[i], i > 0);
        }
    }
    AppendLiteral(listing, u">");
}

// The text of a value of a type with a value form: "True", "-1", "\"abc\"", "<1, 2.5, -3>".
void AppendValue(ListingText* listing, const veldrin_value& value) {
    switch (value.type) {
        case VELDRIN_TYPE_BOOLEAN:
            if (value.boolean == 0) {
                AppendLiteral(listing, u"False");
            } else {
                AppendLiteral(listing, u"True");
            }
            break;
        case VELDRIN_TYPE_INTEGER: AppendInteger(listing, value.integer[0], false); break;
        case VELDRIN_TYPE_REAL: AppendReal(listing, value.real[0], false); break;
        case VELDRIN_TYPE_TEXT:
            AppendLiteral(listing, u"\"");
            AppendStoredText(listing, value.text.data, value.text.size);
            AppendLiteral(listing, u"\"");
            break;
        case VELDRIN_TYPE_VEC2: AppendVector(listing, value, 2, false); break;
        case VELDRIN_TYPE_VEC3: AppendVector(listing, value, 3, false); break;
        case VELDRIN_TYPE_INT3: AppendVector(listing, value, 3, true); break;
        case VELDRIN_TYPE_INT2: AppendVector(listing, value, 2, true); break;
        default: break;  // Void: nothing
    }
}

// Elements of Void keys and Void values read nothing and print only their separators. Once the
// listing is full no separator can change it, so the loop ends there instead of running on for up to
// 268435456 elements; the walk passes them at once.
void AppendVoidElements(ListingText* listing, uint32_t count) {
    for (uint32_t remaining = count; remaining > 1 && !IsListingFull(listing); --remaining) {
        AppendLiteral(listing, u", ");
    }
    AppendLiteral(listing, u"]");
}

// The elements behind "[". Once the listing is full the rest is left to the walk, which reads it on.
Status AppendElements(ListingText* listing, Walk* walk) {
    const veldrin_element* element;
    for (;;) {
        const int step = NextElement(walk, &element);
        if (step == VELDRIN_READ_ERROR) return VELDRIN_READ_ERROR;
        if (step == VELDRIN_DONE) AppendLiteral(listing, u"]");
        if (step != VELDRIN_ROW || IsListingFull(listing)) return VELDRIN_OK;
        if (element->index > 0) AppendLiteral(listing, u", ");
        if (HasKeyForm(element->key->type)) {
            AppendValue(listing, *element->key);
            AppendLiteral(listing, u"=>");
        }
        if (element->stopped) {
            AppendLiteral(listing, u"...");
            return VELDRIN_OK;
        }
        AppendValue(listing, *element->value);
    }
}

Status AppendVariable(ListingText* listing, Walk* walk, const veldrin_variable& variable) {
    AppendLiteral(listing, u"\r\n");
    if (AppendStoredText(listing, variable.name.data, variable.name.size)) AppendLiteral(listing, u" ");
    AppendTypeWord(listing, variable.type);
    if (variable.type == VELDRIN_TYPE_VOID) {
        AppendLiteral(listing, u")");
        return VELDRIN_OK;
    }
    if (variable.type == VELDRIN_TYPE_ARRAY) {
        AppendLiteral(listing, u"): ");
        if (variable.stopped) {
            AppendLiteral(listing, u"...");
            return VELDRIN_OK;
        }
        AppendLiteral(listing, u"[");
        if (variable.key_type == VELDRIN_TYPE_VOID && variable.value_type == VELDRIN_TYPE_VOID) {
            AppendVoidElements(listing, variable.count);
            return VELDRIN_OK;
        }
        return AppendElements(listing, walk);
    }
    if (variable.stopped) {
        AppendLiteral(listing, u")...");
        return VELDRIN_OK;
    }
    AppendLiteral(listing, u"): ");
    AppendValue(listing, *variable.value);
    return VELDRIN_OK;
}

}  // namespace

int BuildListing(const MetadataChunk& chunk, ListingText* listing, Walk* walk) {
    StartListing(listing, chunk.variableCount);
    StartWalk(walk, chunk);
    const veldrin_variable* variable;
    for (;;) {
        const int step = NextVariable(walk, &variable);
        if (step != VELDRIN_ROW) return step;
        if (AppendVariable(listing, walk, *variable) == VELDRIN_READ_ERROR) return VELDRIN_READ_ERROR;
        // A full listing no longer changes: the rest is still read, so that a read error behind the cut
        // still counts.
        if (IsListingFull(listing)) return PassVariables(walk);
    }
}

}  // namespace veldrin

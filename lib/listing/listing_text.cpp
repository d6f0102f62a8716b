// SPDX-License-Identifier: GPL-2.0-or-later
#include "listing/listing_text.h"

#include <cstdio>
#include <cstring>

#include "platform.h"

namespace veldrin {

namespace {

// Widens an ASCII text formatted by the C library and appends it.
void AppendAscii(ListingText* listing, const char* text, int count) {
    char16_t wide[64];
    // A negative count is snprintf's report of a formatting failure; nothing is appended then.
    if (count < 0) return;
    for (int i = 0; i < count; ++i) wide[i] = static_cast<unsigned char>(text[i]);
    AppendListing(listing, wide, static_cast<size_t>(count));
}

}  // namespace

void StartListing(ListingText* listing, uint32_t variableCount) {
    // The fromText bits are not cleared here: every append rewrites the bit of each unit it
    // copies, so bits of an earlier listing are never read.
    listing->length = 0;
    listing->units[0] = u'\0';
    char line[32];
    AppendAscii(listing, line, std::snprintf(line, sizeof line, "Number of variables: %u", variableCount));
}

// Appends units, marked as a name's or a text's or as the listing's own.
static void AppendUnits(ListingText* listing, const char16_t* text, size_t count, bool fromText) {
    // The cut keeps the terminator inside the buffer: with length 32760 and count 10, 7 units are
    // copied, length becomes 32767 and the listing is full.
    const size_t room = kListingMaxLength - listing->length;
    if (count > room) count = room;
    char16_t* destination = listing->units + listing->length;
    for (size_t i = 0; i < count; ++i) {
        destination[i] = text[i];
        const size_t unit = listing->length + i;
        const auto bit = static_cast<uint8_t>(1u << (unit % 8));
        // Sets the bit for a name's or a text's unit and clears it otherwise, so a bit left by an
        // earlier listing at the same position is overwritten.
        listing->fromText[unit / 8] = fromText ? listing->fromText[unit / 8] | bit : listing->fromText[unit / 8] & ~bit;
    }
    listing->length += count;
    listing->units[listing->length] = u'\0';
}

void AppendListing(ListingText* listing, const char16_t* text, size_t count) { AppendUnits(listing, text, count, false); }

bool AppendStoredText(ListingText* listing, const char* text, size_t size) {
    size_t shown = size < kShownTextBytes ? size : kShownTextBytes;
    const void* zero = std::memchr(text, 0, shown);
    if (zero != nullptr) shown = static_cast<size_t>(static_cast<const char*>(zero) - text);
    // A text that is empty or starts with a zero byte returns false, which lets the caller drop
    // the blank after a name.
    if (shown == 0) return false;
    // A full listing skips the conversion but still reports the text as shown.
    if (IsListingFull(listing)) return true;
    char16_t wide[kShownTextBytes];
    AppendUnits(listing, wide, platform::ConvertTextForListing(text, shown, wide), true);
    return true;
}

void AppendInteger(ListingText* listing, int32_t value, bool separated) {
    if (IsListingFull(listing)) return;
    char formatted[24];
    AppendAscii(listing, formatted, std::snprintf(formatted, sizeof formatted, separated ? ", %d" : "%d", value));
}

void AppendReal(ListingText* listing, float value, bool separated) {
    if (IsListingFull(listing)) return;
    char formatted[64];
    // Widened explicitly, as a float passed to snprintf would be anyway.
    const double widened = value;
    AppendAscii(listing, formatted, std::snprintf(formatted, sizeof formatted, separated ? ", %g" : "%g", widened));
}

}  // namespace veldrin

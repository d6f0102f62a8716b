// SPDX-License-Identifier: GPL-2.0-or-later
// The text the listing is written into: 32768 UTF-16 units, at most 32767 of them before the terminator.
// Every append is cut silently to the room that is left; once the listing is full nothing changes it,
// so formatting and conversion are skipped from then on. A bit per unit tells the units that come from
// a name or a text from the listing's own, for the form that shows a terminal their control characters.
#pragma once

#include <cstddef>
#include <cstdint>

namespace veldrin {

inline constexpr size_t kListingCapacity = 32768;
inline constexpr size_t kListingMaxLength = kListingCapacity - 1;

// Names and texts are shown up to their first zero byte and at most this many bytes of them.
inline constexpr size_t kShownTextBytes = 1023;

struct ListingText {
    char16_t units[kListingCapacity];
    size_t length;  // units before the terminator
    uint8_t fromText[kListingCapacity / 8];  // bit i % 8 of byte i / 8: unit i is a name's or a text's
};

inline bool IsFromText(const ListingText* listing, size_t unit) {
    return (listing->fromText[unit / 8] >> (unit % 8) & 1) != 0;
}

// Replaces the listing with its first line, "Number of variables: N".
void StartListing(ListingText* listing, uint32_t variableCount);

void AppendListing(ListingText* listing, const char16_t* text, size_t count);

template <size_t N>
void AppendLiteral(ListingText* listing, const char16_t (&text)[N]) {
    AppendListing(listing, text, N - 1);
}

inline bool IsListingFull(const ListingText* listing) { return listing->length == kListingMaxLength; }

// Appends a stored text as the listing shows it: up to its first zero byte and its first 1023 bytes,
// converted from UTF-8. Returns false when nothing of it is shown (an empty text).
bool AppendStoredText(ListingText* listing, const char* text, size_t size);

// Appends a number as "%d" or "%g" (the real widened to double) would write it, with ", " in front
// when separated is set.
void AppendInteger(ListingText* listing, int32_t value, bool separated);
void AppendReal(ListingText* listing, float value, bool separated);

}  // namespace veldrin

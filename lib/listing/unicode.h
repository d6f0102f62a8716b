// SPDX-License-Identifier: GPL-2.0-or-later
// UTF-8 and UTF-16 conversions: names and texts are stored as UTF-8, the listing is built in UTF-16 and
// goes to a terminal as UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>

namespace veldrin {

// Converts size bytes of UTF-8 to UTF-16 in wide, which holds at least size units: the output never
// has more units than the input has bytes. Every ill-formed sequence becomes one U+FFFD per maximal
// subpart, as Unicode recommends. Returns the units written; no terminator.
size_t ConvertUtf8ToUtf16(const char* text, size_t size, char16_t* wide);

// Bytes that ConvertListingToUtf8 may write for count units, its final line feed included.
inline constexpr size_t ListingUtf8Capacity(size_t count) { return count * 3 + 1; }

// Converts the listing to UTF-8 for a terminal: each "\r\n" pair becomes "\n", an unpaired surrogate
// becomes U+FFFD, and one "\n" ends the text. Returns the bytes written.
size_t ConvertListingToUtf8(const char16_t* units, size_t count, char* out);

// Bytes that ConvertListingForTerminal may write for count units: six for a unit shown as "\u0080".
inline constexpr size_t ListingTerminalCapacity(size_t count) { return count * 6 + 1; }

// The same, but every control character among the units that fromText marks (bit i % 8 of byte i / 8
// for unit i) is written visibly, so that no name or text moves a terminal's cursor or starts a line:
// "\t", "\n", "\r", "\xHH" for the other C0 characters and DEL, "\u0080" to "\u009F" for C1.
size_t ConvertListingForTerminal(const char16_t* units, const uint8_t* fromText, size_t count, char* out);

}  // namespace veldrin

// SPDX-License-Identifier: GPL-2.0-or-later
#include "listing/unicode.h"

#include <cstdint>

namespace veldrin {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// The range the second byte of a sequence must lie in, by its lead byte (the well-formed table of
// Unicode, chapter 3); later continuation bytes are always 0x80 to 0xBF.
struct LeadRule {
    int continuations;
    uint8_t secondLow;
    uint8_t secondHigh;
};

// Gives the number of continuation bytes and the allowed second byte; the narrowed second ranges
// keep out overlong forms, surrogates and code points above U+10FFFF, so every sequence that
// completes decodes to a scalar value.
LeadRule RuleForLead(uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return {1, 0x80, 0xBF};
    if (lead == 0xE0) return {2, 0xA0, 0xBF};
    if (lead == 0xED) return {2, 0x80, 0x9F};  // no surrogates
    if (lead >= 0xE1 && lead <= 0xEF) return {2, 0x80, 0xBF};
    if (lead == 0xF0) return {3, 0x90, 0xBF};
    if (lead >= 0xF1 && lead <= 0xF3) return {3, 0x80, 0xBF};
    if (lead == 0xF4) return {3, 0x80, 0x8F};  // nothing above U+10FFFF
    return {-1, 0, 0};  // 0x80 to 0xC1 and 0xF5 to 0xFF never lead
}

// Encodes a code point as one unit or a surrogate pair: U+1F600 less 0x10000 is 0xF600, giving
// 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
size_t AppendCodePoint(uint32_t codePoint, char16_t* wide) {
    if (codePoint < 0x10000) {
        wide[0] = static_cast<char16_t>(codePoint);
        return 1;
    }
    codePoint -= 0x10000;
    wide[0] = static_cast<char16_t>(0xD800 + (codePoint >> 10));
    wide[1] = static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
    return 2;
}

// Writes 1 to 4 bytes; U+00E9 gives 0xC3 0xA9 (0xC0 | 3 and 0x80 | 0x29).
size_t AppendUtf8(uint32_t codePoint, char* out) {
    if (codePoint < 0x80) {
        out[0] = static_cast<char>(codePoint);
        return 1;
    }
    if (codePoint < 0x800) {
        out[0] = static_cast<char>(0xC0 | codePoint >> 6);
        out[1] = static_cast<char>(0x80 | (codePoint & 0x3F));
        return 2;
    }
    if (codePoint < 0x10000) {
        out[0] = static_cast<char>(0xE0 | codePoint >> 12);
        out[1] = static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
        out[2] = static_cast<char>(0x80 | (codePoint & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | codePoint >> 18);
    out[1] = static_cast<char>(0x80 | (codePoint >> 12 & 0x3F));
    out[2] = static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
    out[3] = static_cast<char>(0x80 | (codePoint & 0x3F));
    return 4;
}

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

// Writes at most as many units as it reads bytes (only a four-byte sequence gives two units), so
// wide needs room for size units.
size_t ConvertUtf8ToUtf16(const char* text, size_t size, char16_t* wide) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    const uint8_t* const end = bytes + size;
    size_t written = 0;
    while (bytes < end) {
        const uint8_t lead = *bytes++;
        if (lead < 0x80) {
            wide[written++] = lead;
            continue;
        }
        const LeadRule rule = RuleForLead(lead);
        if (rule.continuations < 0) {
            wide[written++] = kReplacement;
            continue;
        }
        // Keeps the lead's payload bits: the mask is 0x1F after a two-byte lead, 0x0F after a
        // three-byte one, 0x07 after a four-byte one.
        uint32_t codePoint = lead & (0x3F >> rule.continuations);
        int taken = 0;
        // Stops at the first byte out of range or at the end of the text: for E2 82 41, E2 takes
        // 82, then 41 breaks the sequence, so one U+FFFD is written and 41 is read next as A.
        for (; taken < rule.continuations && bytes < end; ++taken) {
            const uint8_t low = taken == 0 ? rule.secondLow : 0x80;
            const uint8_t high = taken == 0 ? rule.secondHigh : 0xBF;
            if (*bytes < low || *bytes > high) break;
            codePoint = codePoint << 6 | (*bytes++ & 0x3F);
        }
        // A maximal subpart that is not a whole sequence gives one replacement; the byte that broke it
        // starts the next sequence.
        written += taken == rule.continuations ? AppendCodePoint(codePoint, wide + written)
                                               : AppendCodePoint(kReplacement, wide + written);
    }
    return written;
}

namespace {

// C0 controls, DEL and C1 controls.
bool IsControl(char16_t unit) { return unit < 0x20 || (unit >= 0x7F && unit <= 0x9F); }

// A control character of a name or a text, written visibly.
size_t AppendVisible(char16_t unit, char* out) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const char named = unit == u'\t' ? 't' : unit == u'\n' ? 'n' : unit == u'\r' ? 'r' : '\0';
    if (named != '\0') {
        out[0] = '\\';
        out[1] = named;
        return 2;
    }
    if (unit < 0x80) {
        const char escape[] = {'\\', 'x', kHex[unit >> 4], kHex[unit & 0xF]};
        for (size_t i = 0; i < sizeof escape; ++i) out[i] = escape[i];
        return sizeof escape;
    }
    // Only C1 units reach here, 0x80 to 0x9F, so both hex digits index within kHex.
    const char escape[] = {'\\', 'u', '0', '0', kHex[unit >> 4], kHex[unit & 0xF]};
    for (size_t i = 0; i < sizeof escape; ++i) out[i] = escape[i];
    return sizeof escape;
}

bool IsMarked(const uint8_t* fromText, size_t unit) { return fromText != nullptr && (fromText[unit / 8] >> (unit % 8) & 1) != 0; }

// Both conversions: fromText null converts every unit as it is.
size_t ConvertListing(const char16_t* units, const uint8_t* fromText, size_t count, char* out) {
    // Each unit writes at most 6 bytes (an escape) and a surrogate pair 4 for two units, plus the
    // final newline, so out needs 6 × count + 1 bytes.
    size_t written = 0;
    for (size_t i = 0; i < count; ++i) {
        const char16_t unit = units[i];
        uint32_t codePoint = unit;
        if (IsMarked(fromText, i)) {
            if (IsControl(unit)) {
                written += AppendVisible(unit, out + written);
                continue;
            }
        } else if (unit == u'\r' && i + 1 < count && units[i + 1] == u'\n' && !IsMarked(fromText, i + 1)) {
            // An unmarked \r directly before an unmarked \n is dropped, so the listing's own line
            // breaks come out as a lone newline; with fromText null every such pair is collapsed.
            continue;  // the "\n" that follows is written on its own
        }
        // A high surrogate followed by a low one combines into one code point and consumes both;
        // any other surrogate becomes U+FFFD.
        if (IsHighSurrogate(unit) && i + 1 < count && IsLowSurrogate(units[i + 1])) {
            codePoint = 0x10000 + ((unit - 0xD800u) << 10) + (units[i + 1] - 0xDC00u);
            ++i;
        } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
            codePoint = kReplacement;
        }
        written += AppendUtf8(codePoint, out + written);
    }
    // A newline always ends the output, even for a count of 0.
    out[written++] = '\n';
    return written;
}

}  // namespace

size_t ConvertListingToUtf8(const char16_t* units, size_t count, char* out) {
    return ConvertListing(units, nullptr, count, out);
}

size_t ConvertListingForTerminal(const char16_t* units, const uint8_t* fromText, size_t count, char* out) {
    return ConvertListing(units, fromText, count, out);
}

}  // namespace veldrin

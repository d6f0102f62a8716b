// SPDX-License-Identifier: GPL-2.0-or-later
// Decoding UTF-8 as the command line meets it in names, texts and paths: one sequence at a time, every
// ill-formed one taken as U+FFFD over its maximal subpart, as Unicode recommends.
#pragma once

#include <cstddef>

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// The sequence at the start of bytes (size at least 1): its code point and *length. An ill-formed one
// gives U+FFFD, *wellFormed false and the length of its maximal subpart (at least 1). With surrogates
// set, the three-byte forms of U+D800 to U+DFFF count as well formed, as in the file names Windows
// holds; otherwise they are ill-formed.
inline char32_t DecodeUtf8(const unsigned char* bytes, size_t size, size_t* length, bool* wellFormed,
                           bool surrogates = false) {
    const unsigned lead = bytes[0];
    *length = 1;
    *wellFormed = true;
    if (lead < 0x80) return lead;
    size_t trailing;
    unsigned secondLow = 0x80;   // the second byte's range narrows for some leads (no overlong forms,
    unsigned secondHigh = 0xBF;  // no surrogates, nothing above U+10FFFF)
    char32_t code;
    if (lead >= 0xC2 && lead <= 0xDF) {
        trailing = 1;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        trailing = 2;
        code = lead & 0x0F;
        if (lead == 0xE0) secondLow = 0xA0;
        if (lead == 0xED && !surrogates) secondHigh = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        trailing = 3;
        code = lead & 0x07;
        if (lead == 0xF0) secondLow = 0x90;
        if (lead == 0xF4) secondHigh = 0x8F;
    } else {
        *wellFormed = false;
        return kReplacementCharacter;
    }
    for (size_t i = 1; i <= trailing; ++i) {
        const unsigned low = i == 1 ? secondLow : 0x80;
        const unsigned high = i == 1 ? secondHigh : 0xBF;
        if (i >= size || bytes[i] < low || bytes[i] > high) {
            *wellFormed = false;
            *length = i;
            return kReplacementCharacter;
        }
        code = code << 6 | (bytes[i] & 0x3F);
    }
    *length = trailing + 1;
    return code;
}

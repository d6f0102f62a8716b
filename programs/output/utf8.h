// SPDX-License-Identifier: GPL-2.0-or-later
// The programs' one UTF-8 decoder and encoder, for names, texts and paths: decoding goes one sequence
// at a time, every ill-formed one taken as U+FFFD over its maximal subpart, as Unicode recommends;
// encoding writes a code point as UTF-8 or as UTF-16 units.
#pragma once

#include <cstddef>
#include <string>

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

inline bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
inline bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Appends a code point (a lone surrogate's included, as a file name on Windows may hold one) as UTF-8.
inline void AppendUtf8(std::string* out, char32_t code) {
    if (code < 0x80) {
        *out += static_cast<char>(code);
    } else if (code < 0x800) {
        *out += static_cast<char>(0xC0 | (code >> 6));
        *out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        *out += static_cast<char>(0xE0 | (code >> 12));
        *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        *out += static_cast<char>(0xF0 | (code >> 18));
        *out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Appends a code point as one UTF-16 unit or a pair, to any string of 16-bit units (std::wstring on
// Windows, std::u16string elsewhere).
template <typename WideString>
void AppendUtf16(WideString* out, char32_t code) {
    using Unit = typename WideString::value_type;
    if (code < 0x10000) {
        *out += static_cast<Unit>(code);
        return;
    }
    code -= 0x10000;
    *out += static_cast<Unit>(0xD800 + (code >> 10));
    *out += static_cast<Unit>(0xDC00 + (code & 0x3FF));
}

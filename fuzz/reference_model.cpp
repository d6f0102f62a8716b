// SPDX-License-Identifier: GPL-2.0-or-later
// Written from the format's rules, not from the core: every field is read at an index that is checked
// against the size, and a field that is not wholly there is the read error.
#include "reference_model.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include <lzo/lzo1x.h>

#include "listing/unicode.h"
#include "veldrin.h"

namespace reference {
namespace {

// Upper bound, in UTF-16 units, of the listing that is shown; text past it is built but cut off by
// ListBody, and Listing::Full tests against it.
constexpr size_t kShownUnits = 32767;

// Little-endian reader over a byte span; at never passes size, because each step forward is
// checked first against what is left.
struct Reader {
    const uint8_t* bytes;
    size_t size;
    size_t at;

    bool Field(uint32_t* value) {
        // Written as size - at rather than at + 4 so the test cannot overflow; this relies on at
        // <= size.
        if (size - at < 4) return false;
        *value = bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
        at += 4;
        return true;
    }

    // A length-prefixed text: what is kept ends at the first zero byte and after 1023 bytes.
    bool Text(std::string* kept) {
        uint32_t length;
        // The whole declared length must be present, and lengths of 0xFFFF or more are a read
        // error even when the bytes are there.
        if (!Field(&length) || length >= 0xFFFF || length > size - at) return false;
        const char* start = reinterpret_cast<const char*>(bytes + at);
        size_t keep = 0;
        while (keep < length && keep < 1023 && start[keep] != '\0') ++keep;
        kept->assign(start, keep);
        // Steps over the whole declared length, not just the kept part: with length 5 and bytes
        // "ab\0cd", "ab" is kept and at moves 4 + 5 bytes.
        at += length;
        return true;
    }
};

// Next carries on, Stop ends the listing after "..." but still shows it, and Error turns the whole
// map into a read error.
enum class End { Next, Stop, Error };

struct Listing {
    std::u16string text;

    bool Full() const { return text.size() >= kShownUnits; }
    void Add(const char* ascii) {
        while (*ascii != '\0') text.push_back(static_cast<char16_t>(*ascii++));
    }
    // The buffer holds one unit per byte plus one; the converter's return value is the count of
    // units appended.
    void AddUtf8(const std::string& utf8) {
        std::vector<char16_t> wide(utf8.size() + 1);
        text.append(wide.data(), veldrin::ConvertUtf8ToUtf16(utf8.data(), utf8.size(), wide.data()));
    }
    void AddNumber(const char* format, double value) {
        char formatted[64];
        std::snprintf(formatted, sizeof formatted, format, value);
        Add(formatted);
    }
    void AddNumber(const char* format, int32_t value) {
        char formatted[64];
        std::snprintf(formatted, sizeof formatted, format, value);
        Add(formatted);
    }
};

// Reinterprets the field's bits as an IEEE float without any conversion.
float AsReal(uint32_t bits) {
    float real;
    std::memcpy(&real, &bits, sizeof real);
    return real;
}

// One value of a type that has a text form; Stop for the others.
End Value(Reader& in, Listing& out, uint32_t type) {
    uint32_t field;
    std::string text;
    switch (type) {
        case 1:
            if (!in.Field(&field)) return End::Error;
            out.Add(field != 0 ? "True" : "False");
            return End::Next;
        case 2:
            if (!in.Field(&field)) return End::Error;
            out.AddNumber("%d", static_cast<int32_t>(field));
            return End::Next;
        case 3:
            if (!in.Field(&field)) return End::Error;
            out.AddNumber("%g", static_cast<double>(AsReal(field)));
            return End::Next;
        case 5:
            if (!in.Text(&text)) return End::Error;
            out.Add("\"");
            out.AddUtf8(text);
            out.Add("\"");
            return End::Next;
        // Types 9 and 14 have two components, 10 and 11 have three, and only 9 and 10 are reals:
        // type 11 gives "<1, 2, 3>".
        case 9: case 10: case 11: case 14: {
            const int components = type == 9 || type == 14 ? 2 : 3;
            const bool real = type == 9 || type == 10;
            out.Add("<");
            for (int i = 0; i < components; ++i) {
                if (!in.Field(&field)) return End::Error;
                if (real) out.AddNumber(i == 0 ? "%g" : ", %g", static_cast<double>(AsReal(field)));
                else out.AddNumber(i == 0 ? "%d" : ", %d", static_cast<int32_t>(field));
            }
            out.Add(">");
            return End::Next;
        }
        // Any other type ends the listing here, with nothing read.
        default:
            out.Add("...");
            return End::Stop;
    }
}

End Array(Reader& in, Listing& out) {
    uint32_t keyType, valueType, count;
    if (!in.Field(&keyType) || !in.Field(&valueType)) return End::Error;
    // An array of arrays stops before its count is read, so a short file past this point is not an
    // error.
    if (valueType == 7) {
        out.Add("...");
        return End::Stop;
    }
    // Counts above 0x10000000 are a read error even when the bytes would cover them.
    if (!in.Field(&count) || count > 0x10000000) return End::Error;
    out.Add("[");
    for (uint32_t i = 0; i < count; ++i) {
        // Void keys and Void values read nothing: once the shown part is full, more commas change nothing.
        if (keyType == 0 && valueType == 0 && out.Full()) break;
        if (i > 0) out.Add(", ");
        if (keyType != 0) {
            // Only Boolean, Integer, Real and Text keys are listed; any other key type stops after
            // the ", " already written.
            if (keyType != 1 && keyType != 2 && keyType != 3 && keyType != 5) {
                out.Add("...");
                return End::Stop;
            }
            const End key = Value(in, out, keyType);
            if (key != End::Next) return key;
            out.Add("=>");
        }
        if (valueType != 0) {
            const End value = Value(in, out, valueType);
            if (value != End::Next) return value;
        }
    }
    out.Add("]");
    return End::Next;
}

End Variable(Reader& in, Listing& out) {
    // Indexed by the type field; its 15 entries cover types 0 to 14, which the check below
    // enforces.
    static const char* const kWords[] = {"Void", "Boolean", "Integer", "Real", "Class", "Text", "Enum", "Array",
                                         "ParamArray", "Vec2", "Vec3", "Int3", "Iso4", "Ident", "Int2"};
    // Each variable starts on its own line, so the heading stands alone on the first line.
    out.Add("\r\n");
    std::string name;
    if (!in.Text(&name)) return End::Error;
    // An empty name, or one that starts with a zero byte, leaves out the name and its space.
    if (!name.empty()) {
        out.AddUtf8(name);
        out.Add(" ");
    }
    uint32_t type;
    if (!in.Field(&type)) return End::Error;
    if (type > 14) {
        out.Add("(Unknown)...");
        return End::Stop;
    }
    out.Add("(");
    out.Add(kWords[type]);
    switch (type) {
        case 0:
            out.Add(")");
            return End::Next;
        // These types have no text form: the listing stops after the type word.
        case 4: case 6: case 8: case 12: case 13:
            out.Add(")...");
            return End::Stop;
        case 7:
            out.Add("): ");
            return Array(in, out);
        default:
            out.Add("): ");
            return Value(in, out, type);
    }
}

// A failed outcome has an empty listing; notices stays 0 unless the class ID was already read.
Outcome Failed(int code, int notices = 0) {
    Outcome outcome;
    outcome.failure = code;
    outcome.notices = notices;
    return outcome;
}

}  // namespace

Outcome ListBody(const uint8_t* body, size_t size) {
    static const uint8_t kIdentifier[4] = {0x44, 0x30, 0x04, 0x03};
    size_t at = 0;
    while (at + 4 <= size && std::memcmp(body + at, kIdentifier, 4) != 0) ++at;
    if (at + 4 > size) return Failed(VELDRIN_CHUNK_NOT_FOUND);
    if (size - at < 8 || std::memcmp(body + at + 4, "PIKS", 4) != 0) return Failed(VELDRIN_CHUNK_NOT_FOUND);

    Reader in{body, size, at + 8};
    uint32_t chunkSize, skipped, classId, version, count;
    // chunkSize is only checked to be non-zero and within the body; it does not limit where the
    // reading stops.
    if (!in.Field(&chunkSize) || chunkSize == 0 || chunkSize > size) return Failed(VELDRIN_READ_ERROR);
    if (!in.Field(&skipped) || !in.Field(&skipped) || !in.Field(&classId)) return Failed(VELDRIN_READ_ERROR);
    // A class ID other than the expected one is a notice, not a failure: it is reported with the
    // listing and with every later failure.
    const int notices = classId != 0x11002000 ? 1 : 0;
    if (!in.Field(&version)) return Failed(VELDRIN_READ_ERROR, notices);
    if (version != 2) return Failed(VELDRIN_UNSUPPORTED_VERSION, notices);
    if (!in.Field(&count)) return Failed(VELDRIN_READ_ERROR, notices);
    if (count == 0) return Failed(VELDRIN_NO_METADATA, notices);
    if (count > 0x10000000) return Failed(VELDRIN_READ_ERROR, notices);

    Listing out;
    char first[40];
    // The buffer holds the 21 characters of the heading plus up to 10 digits and the terminator.
    std::snprintf(first, sizeof first, "Number of variables: %u", count);
    out.Add(first);
    for (uint32_t i = 0; i < count; ++i) {
        const End end = Variable(in, out);
        if (end == End::Error) return Failed(VELDRIN_READ_ERROR, notices);
        // Stop keeps what was written so far, and that listing still counts as a success.
        if (end == End::Stop) break;
    }
    Outcome outcome;
    outcome.notices = notices;
    outcome.listing = out.text.substr(0, kShownUnits);
    return outcome;
}

Outcome ListMapFile(const uint8_t* file, size_t size, uint64_t maxBodySize) {
    // The checks run in this order, and the first one that fails picks the code: a file of "GBXU"
    // with 5 bytes is a read error, not uncompressed.
    if (size < 3 || std::memcmp(file, "GBX", 3) != 0) return Failed(VELDRIN_INVALID_FORMAT);
    if (size < 9) return Failed(VELDRIN_READ_ERROR);
    // Byte 7 being 'U' is a failure of its own, before the class ID is read.
    if (file[7] == 'U') return Failed(VELDRIN_UNCOMPRESSED);
    Reader in{file, size, 9};
    uint32_t classId, skip, uncompressedSize, compressedSize;
    if (!in.Field(&classId)) return Failed(VELDRIN_READ_ERROR);
    if (classId != 0x03043000 && classId != 0x24003000 && classId != 0x21080000) {
        return Failed(VELDRIN_INVALID_FORMAT);
    }
    if (!in.Field(&skip)) return Failed(VELDRIN_READ_ERROR);
    // Computed in 64 bits, so a skip near 2^32 cannot wrap around and pass the size check.
    const uint64_t sizes = 17ull + skip + 8;  // where the two body sizes stand
    if (sizes > size) return Failed(VELDRIN_READ_ERROR);
    in.at = static_cast<size_t>(sizes);
    if (!in.Field(&uncompressedSize) || !in.Field(&compressedSize)) return Failed(VELDRIN_READ_ERROR);
    // A compressed size larger than the whole file is a read error before the memory limits are
    // tested.
    if (compressedSize > size) return Failed(VELDRIN_READ_ERROR);
    if (compressedSize == 0 || compressedSize > maxBodySize) return Failed(VELDRIN_OUT_OF_MEMORY);
    if (uncompressedSize == 0 || uncompressedSize > maxBodySize) return Failed(VELDRIN_OUT_OF_MEMORY);
    // The compressed bytes must lie wholly after the two sizes.
    if (compressedSize > size - in.at) return Failed(VELDRIN_READ_ERROR);

    std::vector<uint8_t> body(uncompressedSize);
    lzo_uint produced = uncompressedSize;
    if (lzo_init() != LZO_E_OK ||
        lzo1x_decompress_safe(file + in.at, compressedSize, body.data(), &produced, nullptr) != LZO_E_OK ||
        produced != uncompressedSize) {
        return Failed(VELDRIN_DECOMPRESS_FAILED);
    }
    return ListBody(body.data(), body.size());
}

}  // namespace reference

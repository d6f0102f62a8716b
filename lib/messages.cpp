// SPDX-License-Identifier: GPL-2.0-or-later
// Every outcome's one fixed message, by its code, and the words of the script types. The programs show
// these texts as they are; the tests compare against the same table through veldrin_message.
#include "veldrin.h"

namespace {

constexpr const char* kMessages[] = {
    "",                                     // VELDRIN_OK
    "File not found.",                      // VELDRIN_FILE_NOT_FOUND
    "Could not open input file.",           // VELDRIN_CANNOT_OPEN
    "Invalid or unsupported file format.",  // VELDRIN_INVALID_FORMAT
    "Uncompressed maps not supported.",     // VELDRIN_UNCOMPRESSED
    "Error while reading input file.",      // VELDRIN_READ_ERROR
    "Out of memory.",                       // VELDRIN_OUT_OF_MEMORY
    "Could not decompress file body.",      // VELDRIN_DECOMPRESS_FAILED
    "Metadata chunk not found.",            // VELDRIN_CHUNK_NOT_FOUND
    "Unexpected script class ID.",          // VELDRIN_UNEXPECTED_CLASS_ID
    "Unsupported metadata chunk version.",  // VELDRIN_UNSUPPORTED_VERSION
    "This map contains no metadata.",       // VELDRIN_NO_METADATA
    "Invalid use of the library.",          // VELDRIN_MISUSE
};

constexpr const char* kTypeNames[] = {
    "Void", "Boolean", "Integer", "Real", "Class", "Text", "Enum", "Array",
    "ParamArray", "Vec2", "Vec3", "Int3", "Iso4", "Ident", "Int2",
};

constexpr int kMessageCount = sizeof kMessages / sizeof kMessages[0];
constexpr uint32_t kTypeCount = sizeof kTypeNames / sizeof kTypeNames[0];

}  // namespace

extern "C" {

const char* veldrin_message(int code) {
    if (code < 0 || code >= kMessageCount) return "";
    return kMessages[code];
}

const char* veldrin_type_name(uint32_t type) { return type < kTypeCount ? kTypeNames[type] : "Unknown"; }

unsigned veldrin_version_number(void) { return VELDRIN_VERSION_NUMBER; }

const char* veldrin_version_string(void) { return VELDRIN_VERSION_STRING; }

}  // extern "C"

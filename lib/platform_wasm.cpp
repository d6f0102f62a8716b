// SPDX-License-Identifier: GPL-2.0-or-later
// The library in WebAssembly (emscripten). A page has no file system of its own: maps come from memory
// or through the caller's callbacks, and neither a path nor a descriptor names anything that can be
// read. Buffers come from the heap, which grows as needed.
#include <cstdlib>

#include "listing/unicode.h"
#include "platform.h"

namespace veldrin::platform {

Status OpenPath(const char*, OpenFile*, veldrin_io*) { return VELDRIN_CANNOT_OPEN; }

Status OpenPathAt(int, const char*, OpenFile*, veldrin_io*) { return VELDRIN_CANNOT_OPEN; }

void ClosePath(OpenFile*) {}

Status AttachFile(OpenFile*, veldrin_io*) { return VELDRIN_CANNOT_OPEN; }

void* AcquireZeroedBuffer(uint64_t size) {
    if (size > SIZE_MAX) return nullptr;
    return std::calloc(1, static_cast<size_t>(size));
}

void ReleaseZeroedBuffer(void* buffer, uint64_t) { std::free(buffer); }

size_t ConvertTextForListing(const char* text, size_t size, char16_t* wide) {
    return ConvertUtf8ToUtf16(text, size, wide);
}

}  // namespace veldrin::platform

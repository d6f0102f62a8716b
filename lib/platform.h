// SPDX-License-Identifier: GPL-2.0-or-later
// What the library takes from its operating system, declared portably; one file per platform
// (platform_posix.cpp, platform_windows.cpp, platform_wasm.cpp, chosen by the build) implements it
// and is the only place that includes the system's headers: opening a map by its path, the reader's
// own body buffers, and the conversion of texts for the listing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "container/source.h"

namespace veldrin::platform {

// An open file: the system's own handle (a descriptor or a HANDLE), and the file's size, told once when
// it is opened or handed in.
struct OpenFile {
    intptr_t handle;
    uint64_t size;
};

// Opens the map at a path in the system's form: VELDRIN_FILE_NOT_FOUND when nothing exists there,
// VELDRIN_CANNOT_OPEN when it is not a regular file that can be read. On success io reads it from its
// start, until ClosePath.
Status OpenPath(const char* path, OpenFile* file, veldrin_io* io);
#ifdef _WIN32
Status OpenPathW(const wchar_t* path, OpenFile* file, veldrin_io* io);
#else
// The same for a path relative to an open folder's descriptor.
Status OpenPathAt(int folder, const char* path, OpenFile* file, veldrin_io* io);
#endif
void ClosePath(OpenFile* file);

// Reads the caller's open file (file->handle) from where it stands: a file as a file, anything else
// as a stream. The handle stays the caller's. VELDRIN_CANNOT_OPEN, before anything is read, for what
// cannot be read (closed, a folder, open for writing only) and where the platform has no files.
Status AttachFile(OpenFile* file, veldrin_io* io);

// A buffer of size zero bytes, or null; size is never 0.
void* AcquireZeroedBuffer(uint64_t size);
void ReleaseZeroedBuffer(void* buffer, uint64_t size);

// Converts a text of at most 1023 UTF-8 bytes with no zero byte among them to UTF-16 for the listing,
// in wide (at least size units). Returns the units written. Ill-formed sequences become U+FFFD.
size_t ConvertTextForListing(const char* text, size_t size, char16_t* wide);

}  // namespace veldrin::platform

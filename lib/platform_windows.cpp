// SPDX-License-Identifier: GPL-2.0-or-later
// The library on Windows. A map is opened while others may only read it, and texts are converted for
// the listing by Windows itself (MultiByteToWideChar with the UTF-8 code page), as a message box shows
// them.
#include <cstdlib>
#include <cstring>

#include <windows.h>

#include "platform.h"

namespace veldrin::platform {

namespace {

// ReadFile counts in 32 bits; a longer read is made of pieces no larger than this.
constexpr DWORD kReadPiece = 1u << 30;

// Texts of the listing are at most 1023 bytes; MultiByteToWideChar takes them terminated.
constexpr int kTextCapacity = 1024;

HANDLE Handle(void* context) { return reinterpret_cast<HANDLE>(static_cast<OpenFile*>(context)->handle); }

uint64_t ReadHandle(void* context, void* destination, uint64_t count) {
    auto* bytes = static_cast<unsigned char*>(destination);
    uint64_t delivered = 0;
    while (delivered < count) {
        const uint64_t left = count - delivered;
        const DWORD piece = left < kReadPiece ? static_cast<DWORD>(left) : kReadPiece;
        DWORD got = 0;
        // Success with nothing read is the end of the file.
        if (!ReadFile(Handle(context), bytes + delivered, piece, &got, nullptr) || got == 0) break;
        delivered += got;
    }
    return delivered;
}

int SkipHandle(void* context, uint64_t distance) {
    LARGE_INTEGER move;
    move.QuadPart = static_cast<LONGLONG>(distance);
    return SetFilePointerEx(Handle(context), move, nullptr, FILE_CURRENT) ? 1 : 0;
}

// The size was told when the file was opened or handed in; asking again would be one more call.
int FileSize(void* context, uint64_t* size) {
    *size = static_cast<OpenFile*>(context)->size;
    return 1;
}

// A file: its size told once, here, the first thing asked of it, as it always was; a size that cannot
// be told counts as none.
veldrin_io FileIo(OpenFile* file) {
    LARGE_INTEGER whole;
    file->size = GetFileSizeEx(Handle(file), &whole) ? static_cast<uint64_t>(whole.QuadPart) : 0;
    return veldrin_io{sizeof(veldrin_io), ReadHandle, SkipHandle, FileSize, file};
}

// Only these say that nothing is at the path; a file that may not be looked at, a file in use by the
// system or a loop of links hide whatever may be there.
bool NothingThere(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_DIRECTORY ||
           error == ERROR_INVALID_NAME || error == ERROR_INVALID_DRIVE || error == ERROR_BAD_NETPATH ||
           error == ERROR_BAD_NET_NAME;
}

// A handle the library can read from: a valid one, not a folder's, and a file's only when it may be
// read (a read of no bytes is refused to a handle without read access, and moves nothing).
bool IsReadable(HANDLE handle, DWORD type) {
    if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) return false;  // not a handle
    if (type != FILE_TYPE_DISK) return true;
    // The standard information, which Wine tells of every handle, a standard input made of a Unix
    // descriptor too (GetFileInformationByHandle refuses that one there).
    FILE_STANDARD_INFO information;
    if (!GetFileInformationByHandleEx(handle, FileStandardInfo, &information, sizeof information)) return false;
    if (information.Directory) return false;
    DWORD got = 0;
    char nothing;
    return ReadFile(handle, &nothing, 0, &got, nullptr) != 0;
}

}  // namespace

Status OpenPathW(const wchar_t* path, OpenFile* file, veldrin_io* io) {
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return NothingThere(GetLastError()) ? VELDRIN_FILE_NOT_FOUND : VELDRIN_CANNOT_OPEN;
    }
    const HANDLE handle = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return VELDRIN_CANNOT_OPEN;
    if (GetFileType(handle) != FILE_TYPE_DISK) {  // a device or a pipe is not a map file
        CloseHandle(handle);
        return VELDRIN_CANNOT_OPEN;
    }
    file->handle = reinterpret_cast<intptr_t>(handle);
    *io = FileIo(file);
    return VELDRIN_OK;
}

Status OpenPath(const char* path, OpenFile* file, veldrin_io* io) {
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
    if (units <= 0) return VELDRIN_FILE_NOT_FOUND;  // no file has a name that is not UTF-8 here
    auto* wide = static_cast<wchar_t*>(std::malloc(static_cast<size_t>(units) * sizeof(wchar_t)));
    if (wide == nullptr) return VELDRIN_OUT_OF_MEMORY;
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, units);
    const Status status = OpenPathW(wide, file, io);
    std::free(wide);
    return status;
}

void ClosePath(OpenFile* file) { CloseHandle(reinterpret_cast<HANDLE>(file->handle)); }

// A file on a disk is read as a file; anything else (a pipe, a console) as a stream, which learns its
// size as it is read.
Status AttachFile(OpenFile* file, veldrin_io* io) {
    SetLastError(NO_ERROR);  // GetFileType tells an unknown type from a failure only by the last error
    const DWORD type = GetFileType(Handle(file));
    if (!IsReadable(Handle(file), type)) return VELDRIN_CANNOT_OPEN;
    *io = type == FILE_TYPE_DISK ? FileIo(file) : veldrin_io{sizeof(veldrin_io), ReadHandle, nullptr, nullptr, file};
    return VELDRIN_OK;
}

void* AcquireZeroedBuffer(uint64_t size) {
    if (size > SIZE_MAX) return nullptr;
    return std::calloc(1, static_cast<size_t>(size));
}

void ReleaseZeroedBuffer(void* buffer, uint64_t) { std::free(buffer); }

size_t ConvertTextForListing(const char* text, size_t size, char16_t* wide) {
    static_assert(sizeof(wchar_t) == sizeof(char16_t), "wchar_t holds one UTF-16 unit on Windows");
    char terminated[kTextCapacity];
    wchar_t converted[kTextCapacity];
    if (size >= kTextCapacity) size = kTextCapacity - 1;
    std::memcpy(terminated, text, size);
    terminated[size] = '\0';
    const int units = MultiByteToWideChar(CP_UTF8, 0, terminated, -1, converted, kTextCapacity);
    const size_t length = units > 0 ? static_cast<size_t>(units) - 1 : 0;  // a failed conversion is empty
    std::memcpy(wide, converted, length * sizeof(wchar_t));
    return length;
}

}  // namespace veldrin::platform

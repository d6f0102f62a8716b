// SPDX-License-Identifier: GPL-2.0-or-later
// Veldrin.exe: the command tail of the wide GUI entry is the path (its first 259 characters), the
// shell's path functions unquote and test it, the file is read while others may only read it, the body
// buffers are movable global memory, and every outcome is a message box captioned "Veldrin". The
// library reads the map through these calls.
#include <cstring>

#include <windows.h>
#include <shlwapi.h>

#include "veldrin.h"

namespace {

constexpr int kExitListed = 0;  // the listing was shown, complete or stopped at a marker
constexpr int kExitFailed = 1;  // a failure message ended the run, or the listing could not be shown

constexpr wchar_t kCaption[] = L"Veldrin";
constexpr wchar_t kUsage[] = L"Usage: Veldrin.exe <Map.Gbx>";
constexpr int kMessageCapacity = 128;   // every message is a short constant
constexpr size_t kListingCapacity = 32768;  // the listing's 32767 units and a terminator

// ReadFile counts in 32 bits; a longer read is made of pieces no larger than this.
constexpr DWORD kReadPiece = 1u << 30;

wchar_t gPath[MAX_PATH];  // at most 259 characters of the command tail and a terminator
wchar_t gListing[kListingCapacity];

// The map file's own reading, rather than veldrin_map_open_handle, which first asks what kind of file
// the handle is: the program makes 1.0's calls and no other.
uint64_t ReadMapFile(void* context, void* destination, uint64_t count) {
    const HANDLE file = static_cast<HANDLE>(context);
    auto* bytes = static_cast<unsigned char*>(destination);
    uint64_t delivered = 0;
    while (delivered < count) {
        const uint64_t left = count - delivered;
        const DWORD piece = left < kReadPiece ? static_cast<DWORD>(left) : kReadPiece;
        DWORD got = 0;
        // Success with nothing read is the end of the file.
        if (!ReadFile(file, bytes + delivered, piece, &got, nullptr) || got == 0) break;
        delivered += got;
    }
    return delivered;
}

int SkipMapFile(void* context, uint64_t distance) {
    LARGE_INTEGER move;
    move.QuadPart = static_cast<LONGLONG>(distance);
    return SetFilePointerEx(static_cast<HANDLE>(context), move, nullptr, FILE_CURRENT) ? 1 : 0;
}

int MapFileSize(void* context, uint64_t* size) {
    LARGE_INTEGER whole;
    if (!GetFileSizeEx(static_cast<HANDLE>(context), &whole)) return 0;
    *size = static_cast<uint64_t>(whole.QuadPart);
    return 1;
}

// Movable global memory, zero-filled, known afterwards by its address alone.
void* AcquireGlobal(void*, uint64_t size) {
    if (size > SIZE_MAX) return nullptr;
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<SIZE_T>(size));
    if (block == nullptr) return nullptr;
    void* address = GlobalLock(block);
    // A block of size 0 has no memory and cannot be locked; it is freed at once, as nothing refers to it.
    if (address == nullptr) GlobalFree(block);
    return address;
}

void ReleaseGlobal(void*, void* address, uint64_t) {
    GlobalUnlock(GlobalHandle(address));
    GlobalFree(GlobalHandle(address));
}

void ShowWarning(const wchar_t* text) { MessageBoxW(nullptr, text, kCaption, MB_ICONWARNING); }

// Shows one of the library's ASCII messages with the warning icon.
void ShowMessage(int code) {
    wchar_t text[kMessageCapacity];
    if (MultiByteToWideChar(CP_UTF8, 0, veldrin_message(code), -1, text, kMessageCapacity) == 0) text[0] = L'\0';
    ShowWarning(text);
}

int ShowFailure(int code) {
    ShowMessage(code);
    return kExitFailed;
}

// A box that could not be shown at all is a listing the user never saw.
int ShowListing(veldrin_map* map) {
    const uint16_t* units;
    size_t count;
    const int listed = veldrin_map_listing_utf16(map, &units, &count);
    if (listed != VELDRIN_OK) return ShowFailure(listed);
    if (count >= kListingCapacity) count = kListingCapacity - 1;
    std::memcpy(gListing, units, count * sizeof(wchar_t));
    gListing[count] = L'\0';
    return MessageBoxW(nullptr, gListing, kCaption, MB_ICONINFORMATION) != 0 ? kExitListed : kExitFailed;
}

// The map open with read sharing only: its outcome is shown while the file and both buffers are held,
// then the buffers go back, decompressed first, and the file is closed.
int ListOpenFile(veldrin_map* map, HANDLE file) {
    const veldrin_io io = {sizeof(veldrin_io), ReadMapFile, SkipMapFile, MapFileSize, file};
    const veldrin_allocator globalMemory = {sizeof(veldrin_allocator), AcquireGlobal, ReleaseGlobal, nullptr};
    int status = kExitFailed;
    if (veldrin_map_set_allocator(map, &globalMemory) != VELDRIN_OK) {
        status = ShowFailure(VELDRIN_OUT_OF_MEMORY);
    } else {
        const int opened = veldrin_map_open_io(map, &io);
        // The notice came while the map was read; it is shown before the outcome.
        for (size_t i = 0; veldrin_map_notice(map, i) != VELDRIN_OK; ++i) ShowMessage(veldrin_map_notice(map, i));
        status = opened == VELDRIN_OK ? ShowListing(map) : ShowFailure(opened);
    }
    veldrin_map_close(map);
    return status;
}

int RunVeldrin() {
    if (gPath[0] == L'\0') {
        ShowWarning(kUsage);
        return kExitFailed;
    }
    PathUnquoteSpacesW(gPath);
    if (!PathFileExistsW(gPath)) return ShowFailure(VELDRIN_FILE_NOT_FOUND);
    const HANDLE file = CreateFileW(gPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return ShowFailure(VELDRIN_CANNOT_OPEN);
    veldrin_map* map = veldrin_map_new();
    const int status = map != nullptr ? ListOpenFile(map, file) : ShowFailure(VELDRIN_OUT_OF_MEMORY);
    veldrin_map_free(map);
    CloseHandle(file);
    return status;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR commandTail, int) {
    // An absent tail leaves the path empty, as an empty one does.
    if (commandTail != nullptr) lstrcpynW(gPath, commandTail, MAX_PATH);
    return RunVeldrin();
}

// SPDX-License-Identifier: GPL-2.0-or-later
// Veldrin.exe: the command tail of the wide GUI entry is the path (its first 259 characters), the
// shell's path functions unquote and test it, the file is read while others may only read it, the body
// buffers are movable global memory, and every outcome is a message box captioned "Veldrin" but for a
// listing too tall for the screen, which a scrolling window of the same caption and icon shows. The
// library reads the map through these calls.
#include <cstring>

#include <windows.h>
#include <shlwapi.h>

#include "veldrin.h"
#include "veldrin_resources.h"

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

// How a message box lays out its text, and the decision between the box and the scrolling window.
// A box wraps its text at a width of its own (a share of the screen that differs between Windows
// versions and Wine), widened by any word longer than that, and grows as tall as the text.
// The rule here: the text is laid out in the message font at half the work area's width, which wraps
// lines no later than Windows' own boxes do, so the height found is at least the box's; a longer word
// widens it as it widens a box. Around the text go the box's frame and caption, and, in lines of the
// message font, its margins and the row of its button (kBoxRowsBesideText) and the margins beside its
// icon (kBoxColumnsBesideText). The box fits when all of it lies within the work area in both directions.
// A listing whose layout cannot be found keeps the box, as before.
constexpr LONG kBoxRowsBesideText = 5;
constexpr LONG kBoxColumnsBesideText = 4;

struct TextExtent {
    LONG width;
    LONG height;
    LONG lineHeight;
};

HFONT CreateMessageFont() {
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof metrics;
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) return nullptr;
    return CreateFontIndirectW(&metrics.lfMessageFont);
}

bool MeasureText(const wchar_t* text, HFONT font, LONG wrapWidth, TextExtent* extent) {
    const HDC screen = GetDC(nullptr);
    if (screen == nullptr) return false;
    const HGDIOBJ previous = SelectObject(screen, font);
    TEXTMETRICW metrics;
    RECT layout = {0, 0, wrapWidth, 0};
    const bool measured = previous != nullptr && GetTextMetricsW(screen, &metrics) &&
                          DrawTextW(screen, text, -1, &layout,
                                    DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX) != 0;
    if (previous != nullptr) SelectObject(screen, previous);
    ReleaseDC(nullptr, screen);
    if (!measured) return false;
    *extent = {layout.right - layout.left, layout.bottom - layout.top, metrics.tmHeight + metrics.tmExternalLeading};
    return true;
}

bool FitsMessageBox(const TextExtent& text, const RECT& workArea) {
    const LONG frameWidth = 2 * GetSystemMetrics(SM_CXFIXEDFRAME);
    const LONG frameHeight = 2 * GetSystemMetrics(SM_CYFIXEDFRAME) + GetSystemMetrics(SM_CYCAPTION);
    const LONG boxWidth = text.width + frameWidth + GetSystemMetrics(SM_CXICON) + kBoxColumnsBesideText * text.lineHeight;
    const LONG boxHeight = text.height + frameHeight + kBoxRowsBesideText * text.lineHeight;
    return boxWidth <= workArea.right - workArea.left && boxHeight <= workArea.bottom - workArea.top;
}

// The scrolling window: what it shows and where.
struct ListingWindow {
    const wchar_t* text;
    HFONT font;
    RECT workArea;
    TextExtent extent;
    WNDPROC editProcedure;  // the text control's own, behind the keys added here
};

// The window takes four fifths of the work area's height and the text's width, no less than 30 lines
// of the font are high and no more than the work area's width less a margin, centred in the work area
// as a message box is.
RECT ListingWindowPlace(const ListingWindow& window) {
    const RECT& area = window.workArea;
    const LONG areaWidth = area.right - area.left;
    const LONG areaHeight = area.bottom - area.top;
    const LONG line = window.extent.lineHeight;
    const LONG wanted = window.extent.width + GetSystemMetrics(SM_CXVSCROLL) + GetSystemMetrics(SM_CXICON) +
                        2 * GetSystemMetrics(SM_CXSIZEFRAME) + (kBoxColumnsBesideText + 2) * line;
    const LONG widest = areaWidth - 2 * line;
    const LONG width = wanted < 30 * line ? 30 * line : wanted;
    const LONG placed = width < widest ? width : widest;
    const LONG height = areaHeight * 4 / 5;
    const LONG left = area.left + (areaWidth - placed) / 2;
    const LONG top = area.top + (areaHeight - height) / 2;
    return {left, top, left + placed, top + height};
}

// The icon at the top left, the text beside it down to the button row, OK at the bottom right; laid
// out again whenever the user resizes the window.
void LayOutListing(HWND dialog, LONG line) {
    RECT client;
    if (!GetClientRect(dialog, &client)) return;
    const LONG margin = line;
    const LONG icon = GetSystemMetrics(SM_CXICON);
    const LONG buttonWidth = 6 * line;
    const LONG buttonHeight = 2 * line;
    const LONG textLeft = 2 * margin + icon;
    const LONG textBottom = client.bottom - 2 * margin - buttonHeight;
    MoveWindow(GetDlgItem(dialog, VELDRIN_LISTING_ICON), margin, margin, icon, GetSystemMetrics(SM_CYICON), TRUE);
    MoveWindow(GetDlgItem(dialog, VELDRIN_LISTING_TEXT), textLeft, margin, client.right - textLeft - margin,
               textBottom - margin, TRUE);
    MoveWindow(GetDlgItem(dialog, IDOK), client.right - margin - buttonWidth, client.bottom - margin - buttonHeight,
               buttonWidth, buttonHeight, TRUE);
}

bool ControlKeyDown() { return (GetKeyState(VK_CONTROL) & 0x8000) != 0; }

// The text control selects all of its text on Ctrl+A and, with nothing selected, copies all of it on
// Ctrl+C, as a message box copies its whole text.
LRESULT CALLBACK ListingTextProcedure(HWND text, UINT message, WPARAM wParam, LPARAM lParam) {
    const auto* window = reinterpret_cast<const ListingWindow*>(GetWindowLongPtrW(GetParent(text), DWLP_USER));
    if (message == WM_KEYDOWN && ControlKeyDown() && wParam == 'A') {
        SendMessageW(text, EM_SETSEL, 0, -1);
        return 0;
    }
    if (message == WM_KEYDOWN && ControlKeyDown() && wParam == 'C') {
        DWORD start = 0;
        DWORD end = 0;
        SendMessageW(text, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        if (start == end) SendMessageW(text, EM_SETSEL, 0, -1);
        SendMessageW(text, WM_COPY, 0, 0);
        if (start == end) SendMessageW(text, EM_SETSEL, start, end);
        return 0;
    }
    // Ctrl+A and Ctrl+C also arrive as characters, which a read-only control would answer with a beep.
    if (message == WM_CHAR && (wParam == 1 || wParam == 3)) return 0;
    return CallWindowProcW(window->editProcedure, text, message, wParam, lParam);
}

INT_PTR CALLBACK ListingProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* window = reinterpret_cast<ListingWindow*>(lParam);
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        const HWND text = GetDlgItem(dialog, VELDRIN_LISTING_TEXT);
        SendDlgItemMessageW(dialog, VELDRIN_LISTING_ICON, STM_SETICON,
                            reinterpret_cast<WPARAM>(LoadIconW(nullptr, IDI_INFORMATION)), 0);
        SendMessageW(text, WM_SETFONT, reinterpret_cast<WPARAM>(window->font), FALSE);
        SendMessageW(text, EM_SETLIMITTEXT, 0, 0);
        SetWindowTextW(text, window->text);
        window->editProcedure = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(text, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ListingTextProcedure)));
        const RECT place = ListingWindowPlace(*window);
        MoveWindow(dialog, place.left, place.top, place.right - place.left, place.bottom - place.top, FALSE);
        LayOutListing(dialog, window->extent.lineHeight);
        // The text has the focus, at its start: the arrows and Page Down scroll it, Enter presses OK.
        SetFocus(text);
        SendMessageW(text, EM_SETSEL, 0, 0);
        return FALSE;
    }
    if (message == WM_SIZE) {
        const auto* window = reinterpret_cast<const ListingWindow*>(GetWindowLongPtrW(dialog, DWLP_USER));
        if (window != nullptr) LayOutListing(dialog, window->extent.lineHeight);
        return TRUE;
    }
    // OK, Enter (the default button), Escape and the close box end the run.
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(dialog, IDOK);
        return TRUE;
    }
    return FALSE;
}

// Whether the listing fits the work area as a message box; a layout that cannot be found says it does.
bool ListingFitsBox(const wchar_t* text, HFONT font, ListingWindow* window) {
    if (font == nullptr || !SystemParametersInfoW(SPI_GETWORKAREA, 0, &window->workArea, 0)) return true;
    const LONG wrapWidth = (window->workArea.right - window->workArea.left) / 2;
    if (!MeasureText(text, font, wrapWidth, &window->extent)) return true;
    return FitsMessageBox(window->extent, window->workArea);
}

// The box, or the scrolling window for a listing too tall for one; a run of either that could not be
// shown at all is a listing the user never saw.
bool ShowListingText(const wchar_t* text) {
    const HFONT font = CreateMessageFont();
    ListingWindow window = {text, font, {}, {}, nullptr};
    bool shown;
    if (ListingFitsBox(text, font, &window)) {
        shown = MessageBoxW(nullptr, text, kCaption, MB_ICONINFORMATION) != 0;
    } else {
        const INT_PTR ended = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(VELDRIN_LISTING_DIALOG),
                                              nullptr, ListingProcedure, reinterpret_cast<LPARAM>(&window));
        shown = ended == IDOK;
    }
    if (font != nullptr) DeleteObject(font);
    return shown;
}

int ShowListing(veldrin_map* map) {
    const uint16_t* units;
    size_t count;
    const int listed = veldrin_map_listing_utf16(map, &units, &count);
    if (listed != VELDRIN_OK) return ShowFailure(listed);
    if (count >= kListingCapacity) count = kListingCapacity - 1;
    std::memcpy(gListing, units, count * sizeof(wchar_t));
    gListing[count] = L'\0';
    return ShowListingText(gListing) ? kExitListed : kExitFailed;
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

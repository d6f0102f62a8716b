// SPDX-License-Identifier: GPL-2.0-or-later
// The command line on Windows: paths are UTF-16 in every call to the system, in the long form where
// they pass the classic limit (so folders are walked by their paths, whatever their depth); folders are
// read with the system's own search, which tells links apart;
// output goes out as UTF-8 bytes to a file or a pipe and as UTF-16 to a console. The C runtime's
// streams are never used, so no line end is translated: "\n" goes out as it is, in text and in JSON.
#include "cli_windows.h"

#include <windows.h>
#include <process.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "cli_platform.h"
#include "utf8.h"

namespace {

// WriteFile counts in 32 bits; longer runs are made of pieces no larger than this.
constexpr DWORD kFilePiece = 1u << 30;
// A console takes text in moderate pieces.
constexpr size_t kConsolePiece = 8192;

bool StartsWith(const std::wstring& text, const wchar_t* prefix) { return text.rfind(prefix, 0) == 0; }

std::wstring FullPath(const std::wstring& path) {
    const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return std::wstring();
    std::wstring full(needed, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) return std::wstring();
    full.resize(length);
    return full;
}

WindowsConsole* ConsoleOf(void* context) { return static_cast<WindowsConsole*>(context); }

WindowsStream StreamOf(DWORD which) {
    WindowsStream stream;
    stream.handle = GetStdHandle(which);
    DWORD mode = 0;
    stream.console = stream.handle != nullptr && stream.handle != INVALID_HANDLE_VALUE &&
                     GetConsoleMode(stream.handle, &mode) != 0;
    return stream;
}

bool WriteBytes(HANDLE handle, const char* bytes, size_t count) {
    while (count > 0) {
        const DWORD piece = count < kFilePiece ? static_cast<DWORD>(count) : kFilePiece;
        DWORD written = 0;
        // A pipe whose reader went away fails here (ERROR_NO_DATA): the run then stops.
        if (!WriteFile(handle, bytes, piece, &written, nullptr)) return false;
        if (written == 0) Sleep(1);  // a pipe left in the old no-wait mode takes nothing while it is full
        bytes += written;
        count -= written;
    }
    return true;
}

// A console shows UTF-16 whatever its code page.
bool WriteConsoleText(HANDLE handle, const char* bytes, size_t count) {
    const std::wstring text = WideFromUtf8(std::string_view(bytes, count));
    size_t done = 0;
    while (done < text.size()) {
        size_t piece = text.size() - done < kConsolePiece ? text.size() - done : kConsolePiece;
        if (done + piece < text.size() && IsHighSurrogate(text[done + piece - 1])) --piece;  // a pair stays whole
        DWORD written = 0;
        if (!WriteConsoleW(handle, text.data() + done, static_cast<DWORD>(piece), &written, nullptr) || written == 0) {
            return false;
        }
        done += written;
    }
    return true;
}

bool WriteStream(const WindowsStream& stream, const char* bytes, size_t count) {
    if (count == 0) return true;
    return stream.console ? WriteConsoleText(stream.handle, bytes, count) : WriteBytes(stream.handle, bytes, count);
}

// A symbolic link or a junction names another place. A reparse point whose tag the system does not
// tell (0) is taken for one too: the walk would rather pass a folder over than go round in a loop.
// Other reparse points (a cloud file's placeholder, a deduplicated file) are what they hold.
EntryKind KindOf(const WIN32_FIND_DATAW& found) {
    const bool reparse = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (reparse && (found.dwReserved0 == 0 || IsReparseTagNameSurrogate(found.dwReserved0))) return EntryKind::kLink;
    return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::kFolder : EntryKind::kOther;
}

// The search pattern of every entry of a folder: "\*" behind it, or "*" alone behind a separator or a
// drive's colon ("D:*" is the drive's current folder).
std::wstring EveryEntryOf(const std::wstring& folder) {
    const bool bare = folder.empty() || folder.back() == L'\\' || folder.back() == L'/' || folder.back() == L':';
    return folder + (bare ? L"*" : L"\\*");
}

}  // namespace

std::string Utf8FromWide(std::wstring_view wide) {
    std::string out;
    out.reserve(wide.size());
    for (size_t i = 0; i < wide.size(); ++i) {
        char32_t code = static_cast<char16_t>(wide[i]);
        if (IsHighSurrogate(code) && i + 1 < wide.size() && IsLowSurrogate(static_cast<char16_t>(wide[i + 1]))) {
            code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<char16_t>(wide[i + 1]) - 0xDC00);
            ++i;
        }
        AppendUtf8(&out, code);
    }
    return out;
}

std::wstring WideFromUtf8(std::string_view bytes) {
    std::wstring out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        size_t length = 0;
        bool wellFormed = false;
        // A surrogate's code point is taken as it is, so that any file name comes back whole.
        AppendUtf16(&out, DecodeUtf8(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &length,
                                     &wellFormed, /*surrogates=*/true));
        bytes.remove_prefix(length);
    }
    return out;
}

std::wstring SystemPath(const std::wstring& path) {
    if (StartsWith(path, L"\\\\?\\")) return path;
    const std::wstring full = FullPath(path);
    if (full.size() < MAX_PATH) return path;  // the classic limit: 259 characters and a terminator
    if (StartsWith(full, L"\\\\.\\")) return full;  // a device
    if (StartsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

void SetUpStandardStreams(WindowsConsole* console) {
    *console = WindowsConsole{};
    console->output = StreamOf(STD_OUTPUT_HANDLE);
    console->error = StreamOf(STD_ERROR_HANDLE);
    if (!console->error.console) return;
    DWORD mode = 0;
    if (!GetConsoleMode(console->error.handle, &mode)) return;
    if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) {
        console->errorShowsProgress = true;
    } else if (SetConsoleMode(console->error.handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
        console->errorShowsProgress = true;
        console->errorModeChanged = true;
        console->errorModeBefore = mode;
    }
}

void RestoreStandardStreams(const WindowsConsole& console) {
    if (console.errorModeChanged) SetConsoleMode(console.error.handle, console.errorModeBefore);
}

namespace {

bool WriteOutput(void* context, const char* bytes, size_t count) {
    return WriteStream(ConsoleOf(context)->output, bytes, count);
}

bool WriteError(void* context, const char* bytes, size_t count) {
    return WriteStream(ConsoleOf(context)->error, bytes, count);
}

// The line is drawn with escape sequences, which only a console that follows them shows right.
bool ErrorIsTerminal(void* context) { return ConsoleOf(context)->errorShowsProgress; }

bool OutputIsTerminal(void* context) { return ConsoleOf(context)->output.console; }

unsigned UsableProcessors(void*) {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) return 1;
    return static_cast<unsigned>(std::popcount(static_cast<uint64_t>(process)));
}

}  // namespace

// A thread as _beginthreadex made it, with what it runs.
struct CliThread {
    HANDLE handle;
    void (*run)(void* argument);
    void* argument;
};

namespace {

unsigned __stdcall RunThread(void* started) {
    CliThread* thread = static_cast<CliThread*>(started);
    thread->run(thread->argument);
    return 0;
}

// _beginthreadex, not CreateThread: the thread uses the C runtime.
CliThread* StartThread(void*, void (*run)(void* argument), void* argument) {
    auto* thread = static_cast<CliThread*>(std::malloc(sizeof(CliThread)));
    if (thread == nullptr) return nullptr;
    thread->run = run;
    thread->argument = argument;
    const uintptr_t handle = _beginthreadex(nullptr, 0, RunThread, thread, 0, nullptr);
    if (handle == 0) {
        std::free(thread);
        return nullptr;
    }
    thread->handle = reinterpret_cast<HANDLE>(handle);
    return thread;
}

void JoinThread(void*, CliThread* thread) {
    WaitForSingleObject(thread->handle, INFINITE);
    CloseHandle(thread->handle);
    std::free(thread);
}

// A file given as standard input is read as a file; a pipe or a console as a stream. A process
// started without standard input has none (null) or an invalid handle: "-" cannot be opened.
int OpenStandardInput(void*, veldrin_map* map) {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE) return VELDRIN_CANNOT_OPEN;
    return veldrin_map_open_handle(map, input);
}

}  // namespace

// A folder of the walk: its path. Windows' long form takes paths of any depth, so the walk reaches
// every folder by its path, and holds no handle.
struct CliFolder {
    std::wstring path;
};

namespace {

// A name in a folder, with one separator between them where the folder's path does not end in one
// already (nor in a drive's colon: "D:" and "x" make "D:x", the drive's current folder); an operand
// (no folder) as it is.
std::wstring PathOf(const CliFolder* folder, const char* name) {
    std::wstring path = WideFromUtf8(name);
    if (folder == nullptr) return path;
    const std::wstring& base = folder->path;
    const bool bare = base.empty() || base.back() == L'\\' || base.back() == L'/' || base.back() == L':';
    return base + (bare ? L"" : L"\\") + path;
}

int OpenMap(void*, veldrin_map* map, CliFolder* folder, const char* name) {
    return veldrin_map_open_path_w(map, SystemPath(PathOf(folder, name)).c_str());
}

// Opened (with no access to the contents, for a folder too), the file tells what it is behind any links.
bool IsFolderAt(const std::wstring& path) {
    const HANDLE file = CreateFileW(SystemPath(path).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION information;
    const bool folder = GetFileInformationByHandle(file, &information) &&
                        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    CloseHandle(file);
    return folder;
}

bool IsFolder(void*, CliFolder* folder, const char* name) { return IsFolderAt(PathOf(folder, name)); }

int OpenFolder(void*, CliFolder* folder, const char* name, CliFolder** opened) {
    *opened = new (std::nothrow) CliFolder{PathOf(folder, name)};
    return *opened != nullptr ? VELDRIN_OK : VELDRIN_OUT_OF_MEMORY;
}

void CloseFolder(void*, CliFolder* folder) { delete folder; }

int ReadFolder(void*, CliFolder* folder, FolderEntries* entries) {
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileExW(SystemPath(EveryEntryOf(folder->path)).c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    // Only an empty drive's root has no entry at all, not even "." and "..".
    if (search == INVALID_HANDLE_VALUE) {
        const bool empty = GetLastError() == ERROR_FILE_NOT_FOUND && IsFolderAt(folder->path);
        return empty ? VELDRIN_OK : VELDRIN_CANNOT_OPEN;
    }
    int status = VELDRIN_OK;
    do {
        const std::wstring_view name(found.cFileName);
        if (name == L"." || name == L"..") continue;
        const std::string utf8 = Utf8FromWide(name);
        if (!AddFolderEntry(entries, utf8.data(), utf8.size(), KindOf(found))) {
            status = VELDRIN_OUT_OF_MEMORY;
            break;
        }
    } while (FindNextFileW(search, &found));
    if (status == VELDRIN_OK && GetLastError() != ERROR_NO_MORE_FILES) status = VELDRIN_CANNOT_OPEN;  // not read whole
    FindClose(search);
    return status;
}

}  // namespace

CliPlatform WindowsPlatform(WindowsConsole* console) {
    CliPlatform platform = {};
    platform.programName = "veldrin-cli";
    platform.pathSeparator = '\\';
    platform.context = console;
    platform.writeOutput = WriteOutput;
    platform.writeError = WriteError;
    platform.errorIsTerminal = ErrorIsTerminal;
    platform.outputIsTerminal = OutputIsTerminal;
    platform.usableProcessors = UsableProcessors;
    platform.startThread = StartThread;
    platform.joinThread = JoinThread;
    platform.openMap = OpenMap;
    platform.openStandardInput = OpenStandardInput;
    platform.isFolder = IsFolder;
    platform.openFolder = OpenFolder;
    platform.closeFolder = CloseFolder;
    platform.readFolder = ReadFolder;
    return platform;
}

// SPDX-License-Identifier: GPL-2.0-or-later
// The installer's custom actions for the user's PATH (HKCU\Environment): AddToPath appends the
// install folder, so that a new console finds veldrin-cli; RemoveFromPath takes out exactly what
// AddToPath put there, so the value is again what the user had (or absent, when it was empty).
// Both take the folder from CustomActionData, keep the value's type, and tell running programs.
#include <windows.h>
#include <msi.h>
#include <msiquery.h>

#include <string>

namespace {

constexpr wchar_t kEnvironmentKey[] = L"Environment";
constexpr wchar_t kPathName[] = L"Path";
constexpr DWORD kBroadcastMilliseconds = 5000;

// The user's PATH as it stands: its text, its type, and whether it exists at all.
struct UserPath {
    std::wstring text;
    DWORD type = REG_EXPAND_SZ;  // the type Windows gives the user's PATH
    bool exists = false;
};

// The install folder from CustomActionData, without the trailing separator MSI folders carry.
bool ReadFolder(MSIHANDLE install, std::wstring* folder) {
    wchar_t empty[1] = L"";
    DWORD length = 0;
    if (MsiGetPropertyW(install, L"CustomActionData", empty, &length) != ERROR_MORE_DATA) return false;
    folder->assign(length + 1, L'\0');
    ++length;
    if (MsiGetPropertyW(install, L"CustomActionData", folder->data(), &length) != ERROR_SUCCESS) return false;
    folder->resize(length);
    while (!folder->empty() && folder->back() == L'\\') folder->pop_back();
    return !folder->empty();
}

// A value of another type than a string is not the user's PATH as Windows reads it: left alone.
bool ReadUserPath(HKEY environment, UserPath* path) {
    DWORD bytes = 0;
    const LSTATUS asked = RegQueryValueExW(environment, kPathName, nullptr, &path->type, nullptr, &bytes);
    if (asked == ERROR_FILE_NOT_FOUND) {
        path->type = REG_EXPAND_SZ;
        return true;
    }
    if (asked != ERROR_SUCCESS || (path->type != REG_SZ && path->type != REG_EXPAND_SZ)) return false;
    path->text.assign(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(path->text.size() * sizeof(wchar_t));
    if (RegQueryValueExW(environment, kPathName, nullptr, &path->type, reinterpret_cast<BYTE*>(path->text.data()),
                         &bytes) != ERROR_SUCCESS) {
        return false;
    }
    path->text.resize(bytes / sizeof(wchar_t));
    while (!path->text.empty() && path->text.back() == L'\0') path->text.pop_back();
    path->exists = true;
    return true;
}

// An empty PATH is written as no PATH: that is what the user had before the folder was added.
bool WriteUserPath(HKEY environment, const UserPath& path) {
    if (path.text.empty()) {
        const LSTATUS deleted = RegDeleteValueW(environment, kPathName);
        return deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND;
    }
    const DWORD bytes = static_cast<DWORD>((path.text.size() + 1) * sizeof(wchar_t));
    return RegSetValueExW(environment, kPathName, 0, path.type, reinterpret_cast<const BYTE*>(path.text.c_str()),
                          bytes) == ERROR_SUCCESS;
}

// An entry names the folder whatever its case and a trailing separator.
bool NamesFolder(const std::wstring& text, size_t start, size_t end, const std::wstring& folder) {
    if (end > start && text[end - 1] == L'\\') --end;
    return end - start == folder.size() &&
           CompareStringOrdinal(text.c_str() + start, static_cast<int>(end - start), folder.c_str(),
                                static_cast<int>(folder.size()), TRUE) == CSTR_EQUAL;
}

// Where the folder's entry starts in the PATH, or npos.
size_t FindEntry(const std::wstring& text, const std::wstring& folder) {
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(L';', start);
        if (end == std::wstring::npos) end = text.size();
        if (NamesFolder(text, start, end, folder)) return start;
        start = end + 1;
    }
    return std::wstring::npos;
}

// AddToPath appends ";folder" (or the folder alone to an empty PATH); this takes away each entry of
// the folder with the separator before it (after it, for the first entry), so every other entry and
// separator stays as it was.
void RemoveEntries(std::wstring* text, const std::wstring& folder) {
    for (size_t start = FindEntry(*text, folder); start != std::wstring::npos; start = FindEntry(*text, folder)) {
        size_t end = text->find(L';', start);
        if (end == std::wstring::npos) end = text->size();
        if (start > 0) {
            text->erase(start - 1, end - start + 1);
        } else {
            text->erase(0, end < text->size() ? end + 1 : end);
        }
    }
}

// Consoles and Explorer read the new PATH once told that the environment changed.
void AnnounceEnvironment() {
    SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Environment"),
                        SMTO_ABORTIFHUNG, kBroadcastMilliseconds, nullptr);
}

HKEY OpenEnvironment() {
    HKEY environment = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kEnvironmentKey, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr,
                        &environment, nullptr) != ERROR_SUCCESS) {
        return nullptr;
    }
    return environment;
}

}  // namespace

// The folder is appended once: a PATH that already names it is left as it is. A failure fails the
// install, which a PATH the program cannot reach would otherwise leave half done without a word.
extern "C" __declspec(dllexport) UINT __stdcall AddToPath(MSIHANDLE install) {
    std::wstring folder;
    if (!ReadFolder(install, &folder)) return ERROR_INSTALL_FAILURE;
    const HKEY environment = OpenEnvironment();
    if (environment == nullptr) return ERROR_INSTALL_FAILURE;
    UserPath path;
    UINT status = ERROR_SUCCESS;
    if (!ReadUserPath(environment, &path)) {
        status = ERROR_INSTALL_FAILURE;
    } else if (FindEntry(path.text, folder) == std::wstring::npos) {
        path.text += path.exists && !path.text.empty() ? L";" + folder : folder;
        status = WriteUserPath(environment, path) ? ERROR_SUCCESS : ERROR_INSTALL_FAILURE;
    }
    RegCloseKey(environment);
    if (status == ERROR_SUCCESS) AnnounceEnvironment();
    return status;
}

// Removal never fails on the PATH: a value that cannot be read or written is left to the user.
extern "C" __declspec(dllexport) UINT __stdcall RemoveFromPath(MSIHANDLE install) {
    std::wstring folder;
    if (!ReadFolder(install, &folder)) return ERROR_SUCCESS;
    const HKEY environment = OpenEnvironment();
    if (environment == nullptr) return ERROR_SUCCESS;
    UserPath path;
    if (ReadUserPath(environment, &path) && path.exists && FindEntry(path.text, folder) != std::wstring::npos) {
        RemoveEntries(&path.text, folder);
        if (WriteUserPath(environment, path)) AnnounceEnvironment();
    }
    RegCloseKey(environment);
    return ERROR_SUCCESS;
}

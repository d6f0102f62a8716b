// SPDX-License-Identifier: GPL-2.0-or-later
// The command line's Windows part under Wine: UTF-16 to UTF-8 and back (lone surrogates and ill-formed
// bytes included), the long form of paths past 259 characters, and the walk of folders through it, with
// names outside any ANSI code page, a path of more than 259 characters and a drive's current folder.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cli_platform.h"
#include "cli_windows.h"
#include "collection.h"
#include "map_output.h"
#include "map_writer.h"
#include "veldrin.h"

namespace {

TEST(WindowsText, Utf16AndUtf8ConvertBothWays) {
    const struct {
        std::wstring wide;
        std::string utf8;
    } cases[] = {
        {L"", ""},
        {L"Maps\\a.Map.Gbx", "Maps\\a.Map.Gbx"},
        {L"Caf\u00E9 \u5730\u56F3", "Caf\xC3\xA9 \xE5\x9C\xB0\xE5\x9B\xB3"},
        {L"\U0001F3C1.gbx", "\xF0\x9F\x8F\x81.gbx"},                       // a pair of surrogates
        {std::wstring(1, wchar_t(0xD800)) + L"x", "\xED\xA0\x80x"},          // a lone high surrogate
        {L"x" + std::wstring(1, wchar_t(0xDFFF)), "x\xED\xBF\xBF"},          // a lone low surrogate
        {std::wstring{wchar_t(0xDC00), wchar_t(0xD800)}, "\xED\xB0\x80\xED\xA0\x80"},  // a pair the wrong way round
        {std::wstring(1, wchar_t(0xFFFF)), "\xEF\xBF\xBF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8FromWide(c.wide), c.utf8) << c.utf8;
        EXPECT_EQ(WideFromUtf8(c.utf8), c.wide) << c.utf8;
    }
}

// Output for a console is made from bytes that may not be UTF-8: one U+FFFD per maximal subpart.
TEST(WindowsText, IllFormedBytesBecomeOneReplacementPerMaximalSubpart) {
    const struct {
        std::string bytes;
        std::wstring wide;
    } cases[] = {
        {"a\xC3" "b", L"a\uFFFDb"},
        {"a\xE2\x82" "b", L"a\uFFFDb"},
        {"a\xF0\x9F\x98" "b", L"a\uFFFDb"},
        {"a\xF0\x9F\x98", L"a\uFFFD"},
        {"a\xC0\xAF" "b", L"a\uFFFD\uFFFDb"},
        {"a\xE0\x80\xAF" "b", L"a\uFFFD\uFFFD\uFFFDb"},
        {"a\xF4\x90\x80\x80" "b", L"a\uFFFD\uFFFD\uFFFD\uFFFDb"},
        {"a\x80\xBF" "b", L"a\uFFFD\uFFFDb"},
        {"a\xFE\xFF" "b", L"a\uFFFD\uFFFDb"},
        {"\xF4\x8F\xBF\xBF", L"\U0010FFFF"},
    };
    for (const auto& c : cases) EXPECT_EQ(WideFromUtf8(c.bytes), c.wide) << c.bytes;
}

std::wstring FullPathOf(const std::wstring& path) {
    wchar_t full[4096];
    const DWORD length = GetFullPathNameW(path.c_str(), 4096, full, nullptr);
    return std::wstring(full, length);
}

TEST(WindowsPaths, PastTheClassicLimitPathsTakeTheLongForm) {
    const std::wstring folder = L"C:\\Maps\\";
    const std::wstring name(259 - folder.size(), L'm');
    const std::wstring longest = folder + name;  // 259 characters: the classic form still takes it
    const std::wstring past = longest + L"x";
    EXPECT_EQ(SystemPath(longest), longest);
    EXPECT_EQ(SystemPath(past), L"\\\\?\\" + past);
    // The long form takes a path as it stands, so it is made full first: separators, "." and "..".
    EXPECT_EQ(SystemPath(L"C:/Maps/./old/../" + name + L"x"), L"\\\\?\\" + past);
    EXPECT_EQ(SystemPath(L"\\\\server\\share\\" + name + L"x"), L"\\\\?\\UNC\\server\\share\\" + name + L"x");
    EXPECT_EQ(SystemPath(L"\\\\?\\C:\\Maps\\a.gbx"), L"\\\\?\\C:\\Maps\\a.gbx");
    // A short path stays as the user gave it; a relative one whose full form is long takes that form.
    EXPECT_EQ(SystemPath(L"a.gbx"), L"a.gbx");
    EXPECT_EQ(SystemPath(L"Maps\\a.gbx"), L"Maps\\a.gbx");
    const std::wstring relative(300, L'r');
    EXPECT_EQ(SystemPath(relative), L"\\\\?\\" + FullPathOf(relative));
}

// Paths reach the core as UTF-8, a lone surrogate as its three bytes, which are not well-formed UTF-8:
// headers and diagnostics quote such a name for the shell, \xHH for each of those bytes, while names
// outside any code page are plain and shown as they are.
TEST(WindowsPaths, NamesThatAreNotPlainUtf8AreQuotedForTheShell) {
    const std::string plain = Utf8FromWide(L"C:\\Maps\\\u5730\u56F3 \U0001F3C1.gbx");
    EXPECT_EQ(PathForDisplay(plain), plain);
    const std::wstring lone = std::wstring(L"C:\\M\\") + wchar_t(0xD800) + L"x.gbx";
    EXPECT_EQ(PathForDisplay(Utf8FromWide(lone)), "$'C:\\\\M\\\\\\xED\\xA0\\x80x.gbx'");
    EXPECT_EQ(PathForDisplay(Utf8FromWide(L"C:\\M\\a\nb.gbx")), "$'C:\\\\M\\\\a\\nb.gbx'");
}

// A process started without standard input has a null or an invalid handle for it: "-" cannot be
// opened, and nothing else is read in its place.
TEST(WindowsStreams, WithoutStandardInputADashCannotBeOpened) {
    WindowsConsole console;
    const CliPlatform platform = WindowsPlatform(&console);
    const HANDLE before = GetStdHandle(STD_INPUT_HANDLE);
    veldrin_map* map = veldrin_map_new();
    for (HANDLE none : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
        ASSERT_TRUE(SetStdHandle(STD_INPUT_HANDLE, none));
        EXPECT_EQ(platform.openStandardInput(platform.context, map), VELDRIN_CANNOT_OPEN);
    }
    SetStdHandle(STD_INPUT_HANDLE, before);
    veldrin_map_free(map);
}

class WindowsWalk : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
        root_ = std::wstring(temp) + L"veldrin-walk-" + std::to_wstring(GetCurrentProcessId());
        ASSERT_TRUE(CreateDirectoryW(root_.c_str(), nullptr));
    }

    void TearDown() override {
        for (auto i = made_.rbegin(); i != made_.rend(); ++i) {
            if (!DeleteFileW(i->c_str())) RemoveDirectoryW(i->c_str());
        }
        RemoveDirectoryW(root_.c_str());
    }

    // Folders and files below the root, made through the long form as any long path must be.
    void Folder(const std::wstring& relative) {
        ASSERT_TRUE(CreateDirectoryW(SystemPath(root_ + L"\\" + relative).c_str(), nullptr)) << Utf8FromWide(relative);
        made_.push_back(SystemPath(root_ + L"\\" + relative));
    }

    void Map(const std::wstring& relative) {
        const mapwriter::ByteVector bytes = mapwriter::ExampleMap();
        const std::wstring path = SystemPath(root_ + L"\\" + relative);
        const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << Utf8FromWide(relative);
        DWORD written = 0;
        EXPECT_TRUE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
        CloseHandle(file);
        made_.push_back(path);
    }

    // The paths the walk names, each opened as the program opens it.
    std::vector<std::string> Walk(const std::string& operand) {
        const std::vector<std::string> operands = {operand};
        Collection collection;
        collection.platform = &platform_;
        collection.operands = &operands;
        collection.recursive = true;
        std::vector<std::string> paths;
        veldrin_map* map = veldrin_map_new();
        MapJob job;
        while (NextMap(&collection, &job)) {
            paths.emplace_back(job.path);
            EXPECT_EQ(job.failure, 0) << job.path;
            EXPECT_EQ(platform_.openMap(platform_.context, map, FolderOf(job), job.name), VELDRIN_OK) << job.path;
            ReleaseMap(&collection, &job);
        }
        EndCollection(&collection);
        FreeMapJob(&job);
        veldrin_map_free(map);
        return paths;
    }

    std::wstring root_;
    std::vector<std::wstring> made_;
    WindowsConsole console_;
    CliPlatform platform_ = WindowsPlatform(&console_);
};

TEST_F(WindowsWalk, NamesAndLongPathsAreWalkedInByteOrder) {
    Folder(L"\u03A9mega");
    Map(L"\u03A9mega\\\u00FC.GBX");
    Map(L"\u5730\u56F3.gbx");
    Map(L"\U0001F3C1.gbx");
    Map(L"b.gbx");
    Map(L"notes.txt");
    std::wstring deep = L"deep";
    Folder(deep);
    while ((root_ + L"\\" + deep).size() < 300) {
        deep += L"\\" + std::wstring(60, L'd');
        Folder(deep);
    }
    Map(deep + L"\\long.Map.Gbx");

    const std::string root = Utf8FromWide(root_);
    const std::string deepPath = root + "\\" + Utf8FromWide(deep) + "\\long.Map.Gbx";
    ASSERT_GT(deepPath.size(), 259u);
    // Byte order of UTF-8: "b" < "deep" < U+03A9 < U+5730 < U+1F3C1.
    const std::vector<std::string> expected = {
        root + "\\b.gbx", deepPath, root + "\\\u03A9mega\\\u00FC.GBX", root + "\\\u5730\u56F3.gbx",
        root + "\\\U0001F3C1.gbx"};
    EXPECT_EQ(Walk(root), expected);

    // A separator at the end of the operand is not doubled, and "/" counts as one.
    EXPECT_EQ(Walk(root + "\\").front(), root + "\\b.gbx");
    EXPECT_EQ(Walk(root + "/").front(), root + "/b.gbx");

    // A drive's current folder: "C:" and a name make "C:b.gbx".
    wchar_t before[MAX_PATH];
    ASSERT_NE(GetCurrentDirectoryW(MAX_PATH, before), 0u);
    ASSERT_TRUE(SetCurrentDirectoryW(root_.c_str()));
    const std::string drive = root.substr(0, 2);
    const std::vector<std::string> relative = Walk(drive);
    SetCurrentDirectoryW(before);
    ASSERT_FALSE(relative.empty());
    EXPECT_EQ(relative.front(), drive + "b.gbx");
}

TEST_F(WindowsWalk, AFolderOfALongPathIsAFolder) {
    std::wstring deep = L"f";
    Folder(deep);
    while ((root_ + L"\\" + deep).size() < 300) {
        deep += L"\\" + std::wstring(60, L'f');
        Folder(deep);
    }
    const std::string path = Utf8FromWide(root_ + L"\\" + deep);
    EXPECT_TRUE(platform_.isFolder(platform_.context, nullptr, path.c_str()));
    CliFolder* folder = nullptr;
    ASSERT_EQ(platform_.openFolder(platform_.context, nullptr, path.c_str(), &folder), VELDRIN_OK);
    FolderEntries entries;
    EXPECT_EQ(platform_.readFolder(platform_.context, folder, &entries), VELDRIN_OK);
    EXPECT_EQ(entries.count, 0u);
    EXPECT_FALSE(platform_.isFolder(platform_.context, folder, "missing"));
    CliFolder* missing = nullptr;
    ASSERT_EQ(platform_.openFolder(platform_.context, folder, "missing", &missing), VELDRIN_OK);  // a path: nothing is asked
    EXPECT_EQ(platform_.readFolder(platform_.context, missing, &entries), VELDRIN_CANNOT_OPEN);
    platform_.closeFolder(platform_.context, missing);
    platform_.closeFolder(platform_.context, folder);
    std::free(entries.names);
    std::free(entries.entries);
}

}  // namespace

// SPDX-License-Identifier: GPL-2.0-or-later
// Opening a map by its path, or from a file or pipe the caller holds open, goes through the system's
// own file calls, the only part of the library that differs between systems: a map there reads as its
// bytes do from memory, a name that is not ASCII included; nothing there is "File not found.", a
// folder "Could not open input file.".
#include "veldrin.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "api_fixture.h"
#include "map_writer.h"

namespace {

namespace fs = std::filesystem;

using mapwriter::ByteVector;

// A folder of the test's own, removed at its end.
class MapFolder : public testing::Test {
protected:
    void SetUp() override {
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        folder_ = fs::temp_directory_path() / ("veldrin-path-test-" + std::to_string(now));
        ASSERT_TRUE(fs::create_directory(folder_));
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    // The path of name (UTF-8) in the folder.
    fs::path PathOf(const std::string& name) const {
        return folder_ / fs::path(std::u8string(name.begin(), name.end()));
    }
    static std::string Utf8(const fs::path& path) {
        const std::u8string bytes = path.u8string();
        return std::string(bytes.begin(), bytes.end());
    }
    fs::path folder_;
};

void WriteBytes(const fs::path& path, const ByteVector& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(file.good());
}

// What the map gives from an open file, and from a pipe that carries its bytes (small enough for the
// pipe to hold them whole), each handed to the library as the system's own handle.
#ifdef _WIN32
Outcome ListOpenFile(veldrin_map* reader, const fs::path& path) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    const Outcome outcome = ListOpened(reader, veldrin_map_open_handle(reader, file));
    CloseHandle(file);
    return outcome;
}

Outcome ListPipe(veldrin_map* reader, const ByteVector& bytes) {
    HANDLE readEnd;
    HANDLE writeEnd;
    if (!CreatePipe(&readEnd, &writeEnd, nullptr, 1 << 20)) return {};
    DWORD written = 0;
    WriteFile(writeEnd, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(writeEnd);
    const Outcome outcome = ListOpened(reader, veldrin_map_open_handle(reader, readEnd));
    CloseHandle(readEnd);
    return outcome;
}
#else
Outcome ListOpenFile(veldrin_map* reader, const fs::path& path) {
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const Outcome outcome = ListOpened(reader, veldrin_map_open_fd(reader, file));
    close(file);
    return outcome;
}

Outcome ListPipe(veldrin_map* reader, const ByteVector& bytes) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return {};
    const ssize_t written = write(ends[1], bytes.data(), bytes.size());
    (void)written;
    close(ends[1]);
    const Outcome outcome = ListOpened(reader, veldrin_map_open_fd(reader, ends[0]));
    close(ends[0]);
    return outcome;
}
#endif

TEST_F(MapFolder, AMapAtAPathReadsAsItsBytesDo) {
    const ByteVector map = mapwriter::ExampleMap();
    const fs::path path = PathOf("C\xC3\xB4te d'Azur \xE5\xB1\xB1.Map.Gbx");
    WriteBytes(path, map);
    MapReader reader = NewReader();
    const Outcome fromMemory = ListMemory(reader.get(), map);
    ASSERT_EQ(fromMemory.status, VELDRIN_OK);
    EXPECT_EQ(ListOpened(reader.get(), veldrin_map_open_path(reader.get(), Utf8(path).c_str())), fromMemory);
#ifdef _WIN32
    EXPECT_EQ(ListOpened(reader.get(), veldrin_map_open_path_w(reader.get(), path.c_str())), fromMemory);
#endif
    // Nothing holds the file once the map is read, though the map stays open: Windows would refuse to
    // remove a file still open.
    std::error_code removal;
    EXPECT_TRUE(fs::remove(path, removal)) << removal.message();
}

// An open file is read as a file, a pipe as a stream; both as the bytes read from memory, a map cut
// short among them.
TEST_F(MapFolder, AnOpenFileOrAPipeReadsAsItsBytesDo) {
    const ByteVector map = mapwriter::ExampleMap();
    const ByteVector cut(map.begin(), map.end() - 7);
    MapReader reader = NewReader();
    for (const ByteVector* bytes : {&map, &cut}) {
        const Outcome fromMemory = ListMemory(reader.get(), *bytes);
        const fs::path path = PathOf("open.Map.Gbx");
        WriteBytes(path, *bytes);
        EXPECT_EQ(ListOpenFile(reader.get(), path), fromMemory);
        EXPECT_EQ(ListPipe(reader.get(), *bytes), fromMemory);
    }
    EXPECT_EQ(ListMemory(reader.get(), cut).status, VELDRIN_READ_ERROR);
}

TEST_F(MapFolder, NothingThereIsNotFoundAndAFolderCannotBeOpened) {
    MapReader reader = NewReader();
    EXPECT_EQ(veldrin_map_open_path(reader.get(), Utf8(PathOf("missing.Map.Gbx")).c_str()), VELDRIN_FILE_NOT_FOUND);
    EXPECT_EQ(veldrin_map_open_path(reader.get(), Utf8(folder_).c_str()), VELDRIN_CANNOT_OPEN);
#ifdef _WIN32
    EXPECT_EQ(veldrin_map_open_path_w(reader.get(), PathOf("missing.Map.Gbx").c_str()), VELDRIN_FILE_NOT_FOUND);
    EXPECT_EQ(veldrin_map_open_path_w(reader.get(), folder_.c_str()), VELDRIN_CANNOT_OPEN);
#endif
}

}  // namespace

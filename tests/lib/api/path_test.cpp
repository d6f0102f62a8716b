// SPDX-License-Identifier: GPL-2.0-or-later
// Opening a map by its path goes through the system's own file calls, the only part of the library
// that differs between systems: a map there reads as its bytes do from memory, a name that is not
// ASCII included; nothing there is "File not found.", a folder "Could not open input file.".
#include "veldrin.h"

#include <gtest/gtest.h>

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

TEST_F(MapFolder, AMapAtAPathReadsAsItsBytesDo) {
    const ByteVector map = mapwriter::ExampleMap();
    const fs::path path = PathOf("C\xC3\xB4te d'Azur \xE5\xB1\xB1.Map.Gbx");
    {
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(map.data()), static_cast<std::streamsize>(map.size()));
        ASSERT_TRUE(file.good());
    }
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

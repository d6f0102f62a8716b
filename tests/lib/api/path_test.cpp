// SPDX-License-Identifier: GPL-2.0-or-later
// Opening a map by its path, or from a file or pipe the caller holds open, goes through the system's
// own file calls, the only part of the library that differs between systems: a map there reads as its
// bytes do from memory, a name that is not ASCII included; only nothing there is "File not found.";
// what is there but cannot be read (a folder, a path that cannot be looked through, a descriptor or
// handle not open for reading) is "Could not open input file.".
#include "veldrin.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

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

#ifdef _WIN32
TEST_F(MapFolder, OnlyNothingThereIsNotFound) {
    WriteBytes(PathOf("map.Map.Gbx"), mapwriter::ExampleMap());
    struct Case {
        const char* what;
        fs::path path;
        int expected;
    } cases[] = {
        {"nothing there", PathOf("missing.Map.Gbx"), VELDRIN_FILE_NOT_FOUND},
        {"in a missing folder", PathOf("missing/map.Map.Gbx"), VELDRIN_FILE_NOT_FOUND},
        {"below a file", PathOf("map.Map.Gbx/map.Map.Gbx"), VELDRIN_FILE_NOT_FOUND},
        {"a name no file can have", PathOf("a<b.Map.Gbx"), VELDRIN_FILE_NOT_FOUND},
        {"empty", fs::path(), VELDRIN_FILE_NOT_FOUND},
        {"a folder", folder_, VELDRIN_CANNOT_OPEN},
    };
    MapReader reader = NewReader();
    for (const Case& c : cases) {
        EXPECT_EQ(veldrin_map_open_path(reader.get(), Utf8(c.path).c_str()), c.expected) << c.what;
        EXPECT_EQ(veldrin_map_open_path_w(reader.get(), c.path.c_str()), c.expected) << c.what;
    }
}

// A handle the library cannot read from is refused before anything is read; one open for reading and
// writing is read as any other.
TEST_F(MapFolder, AHandleThatCannotBeReadIsNotOpened) {
    const ByteVector map = mapwriter::ExampleMap();
    const fs::path path = PathOf("map.Map.Gbx");
    WriteBytes(path, map);
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    auto open = [&](const fs::path& at, DWORD access, DWORD flags) {
        return CreateFileW(at.c_str(), access, share, nullptr, OPEN_EXISTING, flags, nullptr);
    };
    const HANDLE folder = open(folder_, GENERIC_READ, FILE_FLAG_BACKUP_SEMANTICS);
    const HANDLE writeOnly = open(path, GENERIC_WRITE, FILE_ATTRIBUTE_NORMAL);
    const HANDLE readWrite = open(path, GENERIC_READ | GENERIC_WRITE, FILE_ATTRIBUTE_NORMAL);
    const HANDLE closed = open(path, GENERIC_READ, FILE_ATTRIBUTE_NORMAL);
    for (HANDLE handle : {folder, writeOnly, readWrite, closed}) ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    CloseHandle(closed);
    MapReader reader = NewReader();
    struct Case {
        const char* what;
        HANDLE handle;
        int expected;
    } cases[] = {
        {"a folder", folder, VELDRIN_CANNOT_OPEN},
        {"open for writing only", writeOnly, VELDRIN_CANNOT_OPEN},
        {"closed", closed, VELDRIN_CANNOT_OPEN},
        {"no handle", nullptr, VELDRIN_CANNOT_OPEN},
        {"INVALID_HANDLE_VALUE", INVALID_HANDLE_VALUE, VELDRIN_CANNOT_OPEN},
        {"open for reading and writing", readWrite, VELDRIN_OK},
    };
    for (const Case& c : cases) EXPECT_EQ(veldrin_map_open_handle(reader.get(), c.handle), c.expected) << c.what;
    for (HANDLE handle : {folder, writeOnly, readWrite}) CloseHandle(handle);
}
#else
// Opens the path in a child process that cannot pass over permissions, and returns what the open gave
// as the child's exit status. Root stays root but drops the two capabilities that override them from
// its effective set, as the end-to-end tests do for the programs they start; any other user never had
// them.
bool DropPermissionOverride() {
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
        data[CAP_TO_INDEX(capability)].effective &= ~CAP_TO_MASK(capability);
    }
    return syscall(SYS_capset, &header, data) == 0;
}

int OpenPathWithoutOverride(const std::string& path) {
    const pid_t child = fork();
    if (child == 0) {
        if (!DropPermissionOverride()) _exit(126);
        _exit(veldrin_map_open_path(veldrin_map_new(), path.c_str()));
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// stat says what is at the path: only nothing (ENOENT, ENOTDIR) is "File not found."; a folder that
// may not be searched (EACCES), a loop of symbolic links (ELOOP) or a name too long for the system
// may hide a map, which cannot be opened.
TEST_F(MapFolder, OnlyNothingThereIsNotFound) {
    const ByteVector map = mapwriter::ExampleMap();
    WriteBytes(PathOf("map.Map.Gbx"), map);
    ASSERT_TRUE(fs::create_directory(PathOf("locked")));
    WriteBytes(PathOf("locked/map.Map.Gbx"), map);
    fs::permissions(PathOf("locked"), fs::perms::none);
    fs::create_symlink("loop-b", PathOf("loop-a"));
    fs::create_symlink("loop-a", PathOf("loop-b"));
    struct Case {
        const char* what;
        fs::path path;
        int expected;
    } cases[] = {
        {"nothing there", PathOf("missing.Map.Gbx"), VELDRIN_FILE_NOT_FOUND},
        {"in a missing folder", PathOf("missing/map.Map.Gbx"), VELDRIN_FILE_NOT_FOUND},
        {"below a file", PathOf("map.Map.Gbx/map.Map.Gbx"), VELDRIN_FILE_NOT_FOUND},
        {"empty", fs::path(), VELDRIN_FILE_NOT_FOUND},
        {"a map", PathOf("map.Map.Gbx"), VELDRIN_OK},
        {"a folder", folder_, VELDRIN_CANNOT_OPEN},
        {"in a folder that may not be searched", PathOf("locked/map.Map.Gbx"), VELDRIN_CANNOT_OPEN},
        {"a loop of symbolic links", PathOf("loop-a"), VELDRIN_CANNOT_OPEN},
        {"a name too long", PathOf(std::string(300, 'n')), VELDRIN_CANNOT_OPEN},
    };
    for (const Case& c : cases) EXPECT_EQ(OpenPathWithoutOverride(Utf8(c.path)), c.expected) << c.what;
    fs::permissions(PathOf("locked"), fs::perms::owner_all);
}

// A descriptor the library cannot read from is refused before anything is read, as open_path refuses
// what it cannot read; one open for reading and writing is read as any other.
TEST_F(MapFolder, ADescriptorThatCannotBeReadIsNotOpened) {
    const ByteVector map = mapwriter::ExampleMap();
    const fs::path path = PathOf("map.Map.Gbx");
    WriteBytes(path, map);
    const int folder = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int writeOnly = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    const int pathOnly = open(path.c_str(), O_PATH | O_CLOEXEC);
    const int readWrite = open(path.c_str(), O_RDWR | O_CLOEXEC);
    const int closed = open(path.c_str(), O_RDONLY | O_CLOEXEC);  // the last opened: nothing takes its number
    for (int descriptor : {folder, writeOnly, pathOnly, readWrite, closed}) ASSERT_GE(descriptor, 0);
    close(closed);
    MapReader reader = NewReader();
    const Outcome fromMemory = ListMemory(reader.get(), map);
    struct Case {
        const char* what;
        int descriptor;
        int expected;
    } cases[] = {
        {"a folder", folder, VELDRIN_CANNOT_OPEN},
        {"open for writing only", writeOnly, VELDRIN_CANNOT_OPEN},
        {"open as a path only", pathOnly, VELDRIN_CANNOT_OPEN},
        {"closed", closed, VELDRIN_CANNOT_OPEN},
        {"open for reading and writing", readWrite, fromMemory.status},
    };
    for (const Case& c : cases) EXPECT_EQ(veldrin_map_open_fd(reader.get(), c.descriptor), c.expected) << c.what;
    for (int descriptor : {folder, writeOnly, pathOnly, readWrite}) close(descriptor);
}

// A map relative to an open folder follows the rules of a path, from that folder: a name of one
// component or several, only nothing there is "File not found.", only a regular file is opened (a
// FIFO never), and an absolute path ignores the folder. However deep the folder lies, its maps open:
// here under a path three times as long as the system takes in one call.
TEST_F(MapFolder, AMapRelativeToAnOpenFolderFollowsThePathRules) {
    const ByteVector map = mapwriter::ExampleMap();
    WriteBytes(PathOf("map.Map.Gbx"), map);
    ASSERT_TRUE(fs::create_directory(PathOf("inner")));
    WriteBytes(PathOf("inner/deeper.Gbx"), map);
    ASSERT_EQ(mkfifo(PathOf("pipe.Gbx").c_str(), 0644), 0);
    fs::create_symlink("map.Map.Gbx", PathOf("link.Gbx"));
    const int folder = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int pathOnly = open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    ASSERT_GE(pathOnly, 0);
    MapReader reader = NewReader();
    const Outcome fromMemory = ListMemory(reader.get(), map);
    const std::string absolute = Utf8(PathOf("map.Map.Gbx"));
    struct Case {
        const char* what;
        int folder;
        const char* name;
        int expected;
    } cases[] = {
        {"a map", folder, "map.Map.Gbx", VELDRIN_OK},
        {"through an O_PATH folder", pathOnly, "map.Map.Gbx", VELDRIN_OK},
        {"two components", folder, "inner/deeper.Gbx", VELDRIN_OK},
        {"a link to a map", folder, "link.Gbx", VELDRIN_OK},
        {"the working folder (AT_FDCWD), no folder of the caller's", AT_FDCWD, absolute.c_str(), VELDRIN_MISUSE},
        {"an absolute path from a folder", folder, absolute.c_str(), VELDRIN_OK},
        {"nothing there", folder, "missing.Gbx", VELDRIN_FILE_NOT_FOUND},
        {"below a file", folder, "map.Map.Gbx/x", VELDRIN_FILE_NOT_FOUND},
        {"a folder", folder, "inner", VELDRIN_CANNOT_OPEN},
        {"a FIFO", folder, "pipe.Gbx", VELDRIN_CANNOT_OPEN},  // and no writer: an open would block
        {"no name", folder, nullptr, VELDRIN_MISUSE},
    };
    for (const Case& c : cases) {
        const int opened = veldrin_map_open_at(reader.get(), c.folder, c.name);
        EXPECT_EQ(opened, c.expected) << c.what;
        if (c.expected == VELDRIN_OK) {
            EXPECT_EQ(ListOpened(reader.get(), opened), fromMemory) << c.what;
        }
    }
    close(pathOnly);

    // Forty folders of 200-byte names: 8 KB of path, which no single call takes whole.
    int deep = dup(folder);
    std::string path = Utf8(folder_);
    for (int level = 0; level < 40; ++level) {
        const std::string name = std::string(199, 'd') + static_cast<char>('A' + level % 26);
        ASSERT_EQ(mkdirat(deep, name.c_str(), 0755), 0);
        const int inner = openat(deep, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(deep);
        ASSERT_GE(inner, 0);
        deep = inner;
        path += "/" + name;
    }
    const int written = openat(deep, "deep.Gbx", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_EQ(write(written, map.data(), map.size()), static_cast<ssize_t>(map.size()));
    close(written);
    EXPECT_EQ(veldrin_map_open_path(reader.get(), (path + "/deep.Gbx").c_str()), VELDRIN_CANNOT_OPEN) << "the name too long";
    EXPECT_EQ(ListOpened(reader.get(), veldrin_map_open_at(reader.get(), deep, "deep.Gbx")), fromMemory);
    close(deep);
    close(folder);
    std::system(("rm -rf '" + Utf8(folder_) + "'").c_str());  // remove_all meets the name too long
}
#endif

}  // namespace

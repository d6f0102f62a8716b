// SPDX-License-Identifier: GPL-2.0-or-later
// veldrin --csv run as a user runs it, where the bytes matter beyond what a CSV reader sees: the rows
// of a collection stream through bounded memory however large a cell is, come out the same for every
// number of jobs, show a terminal no control character, and stop quietly at a closed output. (The
// cells themselves are read back with real CSV readers in csv_check.py.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "map_csv.h"
#include "map_writer.h"
#include "program_runner.h"
#include "veldrin.h"

namespace {

using mapwriter::Bytes;
using mapwriter::ByteVector;

struct MapDeleter {
    void operator()(veldrin_map* map) const { veldrin_map_free(map); }
};

const std::string kHeader(kCsvHeader);

class CsvOutput : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/veldrin-csv-XXXXXX";
        root_ = mkdtemp(pattern);
    }
    static void TearDownTestSuite() { std::system(("rm -rf '" + root_ + "'").c_str()); }

    // Writes the file, in a folder of the root's when the name holds one.
    static std::string Write(const std::string& name, const ByteVector& bytes) {
        const size_t slash = name.find('/');
        if (slash != std::string::npos) mkdir((root_ + "/" + name.substr(0, slash)).c_str(), 0755);
        const std::string path = root_ + "/" + name;
        EXPECT_TRUE(mapwriter::WriteFile(path, bytes));
        return path;
    }

    static ByteVector MapOf(const Bytes& variables, uint32_t count) {
        mapwriter::ChunkHead head;
        head.variableCount = count;
        return mapwriter::MapFile(mapwriter::Body(head, variables, 120, 12));
    }

    // The rows the writer gives the file, as the program must write them.
    static std::string RowsOf(const ByteVector& file, const std::string& path) {
        std::unique_ptr<veldrin_map, MapDeleter> map(veldrin_map_new());
        std::string rows;
        AppendMapCsv(&rows, path, map.get(), veldrin_map_open_memory(map.get(), file.data(), file.size()));
        return rows;
    }

    static std::string root_;
};

std::string CsvOutput::root_;

// A map's rows stream out through bounded memory whatever their size: one array of 256 texts of
// control bytes, each escaped as \u0001 in the array's JSON text and that text's quotes doubled, makes
// one cell of 96 MiB from a body of 16 MiB, and 256 texts of quotes, each doubled, 32 MiB more. Under an
// address-space limit that leaves room for the bodies and little more, one map and three on two jobs
// come out whole and in order.
TEST_F(CsvOutput, RowsOfAnySizeStreamThroughBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit the limit";
#endif
    if (std::getenv("VELDRIN_TEST_WRAPPER") != nullptr) GTEST_SKIP() << "the checker does not fit the limit";
    if (ProgramRunsUnderALauncher()) GTEST_SKIP() << "the emulator keeps the limit to itself";
    constexpr uint32_t kTexts = 256;
    Bytes variables = Bytes().ArrayHead("Controls", mapwriter::kVoid, mapwriter::kText, kTexts);
    for (uint32_t i = 0; i < kTexts; ++i) variables.Text(std::string(65534, '\x01'));
    for (uint32_t i = 0; i < kTexts; ++i) variables.Variable(std::to_string(1000 + i), mapwriter::kText).Text(std::string(65534, '"'));
    const ByteVector file = MapOf(variables, kTexts + 1);
    const std::string path = Write("large.Gbx", file);
    const std::string expected = RowsOf(file, path);
    ASSERT_GT(expected.size(), size_t{128} << 20);

    RunOptions limited;
    limited.addressSpaceLimit = uint64_t{128} << 20;  // holding the rows would take more than that
    const ProgramResult one = RunProgram({"--csv", path}, limited);
    EXPECT_EQ(one.status, 0);
    EXPECT_EQ(one.err, "");
    ASSERT_EQ(one.out.size(), kHeader.size() + expected.size());
    EXPECT_TRUE(one.out == kHeader + expected);

    limited.addressSpaceLimit = uint64_t{320} << 20;  // two bodies, the threads' stacks and heaps
    const ProgramResult three = RunProgram({"-j", "2", "--csv", path, path, path}, limited);
    EXPECT_EQ(three.status, 0);
    EXPECT_EQ(three.err, "");
    ASSERT_EQ(three.out.size(), kHeader.size() + 3 * expected.size());
    EXPECT_TRUE(std::string_view(three.out).substr(0, kHeader.size()) == kHeader);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(std::string_view(three.out).substr(kHeader.size() + i * expected.size(), expected.size()) == expected) << i;
    }
}

// The header once, then each map's rows in the order of the operands and of the walk, whatever the
// number of jobs; a failed map is its row and status 1, with nothing on standard error.
TEST_F(CsvOutput, OneHeaderThenTheMapsInOrderForEveryNumberOfJobs) {
    std::vector<std::string> paths;
    std::vector<std::string> rows;
    std::string expected = kHeader;
    for (int i = 0; i < 40; ++i) {
        const ByteVector file = i % 7 == 3 ? ByteVector{'G', 'B', 'X'}
                                           : MapOf(Bytes().Variable("Laps", mapwriter::kInteger).I32(i).Variable("Title", mapwriter::kText)
                                                       .Text(std::string(static_cast<size_t>(i) * 3000, 'x')), 2);
        paths.push_back(Write("order/m" + std::to_string(100 + i) + ".Map.Gbx", file));
        rows.push_back(RowsOf(file, paths.back()));
        expected += rows.back();
    }
    for (const char* jobs : {"1", "2", "5"}) {
        const ProgramResult walked = RunProgram({"--csv", "-r", "-j", jobs, root_ + "/order"});
        EXPECT_TRUE(walked.out == expected) << jobs;
        EXPECT_EQ(walked.err, "");
        EXPECT_EQ(walked.status, 1);
    }
    const ProgramResult listed = RunProgram({"--csv", paths[0], paths[1]});
    EXPECT_EQ(listed.out, kHeader + rows[0] + rows[1]);
    EXPECT_EQ(listed.status, 0);
}

// On a terminal the cells show their control characters escaped, so a map cannot steer it; to a pipe
// they are exact.
TEST_F(CsvOutput, ATerminalSeesNoControlCharacter) {
    const std::string path = Write("esc\x1B[2J.Gbx", MapOf(Bytes().Variable("T\x07", mapwriter::kText).Text("a\x1B[31m\r\nb\xC2\x9B"), 1));
    RunOptions terminal;
    terminal.stdoutTerminal = true;
    const std::string tail = ",,,true,false,1,,,,,,\r\n";
    for (const char* jobs : {"1", "2"}) {
        const ProgramResult shown = RunProgram({"--csv", "-j", jobs, path, path}, terminal);
        const std::string row = root_ + "/esc\\x1B[2J.Gbx,1,T\\x07,Text,a\\x1B[31m\\r\\nb\\u009B" + tail;
        EXPECT_EQ(shown.out, kHeader + row + row) << jobs;
        EXPECT_EQ(shown.status, 0);
    }
    const ProgramResult piped = RunProgram({"--csv", path});
    EXPECT_EQ(piped.out, kHeader + root_ + "/esc\x1B[2J.Gbx,1,T\x07,Text,\"a\x1B[31m\r\nb\xC2\x9B\"" + tail);
}

// A reader that goes away ends the run at once, quietly, with status 1; so does an output that cannot
// take the header.
TEST_F(CsvOutput, AClosedOutputEndsTheRunQuietly) {
    for (int i = 0; i < 200; ++i) {
        Write("closed/m" + std::to_string(1000 + i) + ".gbx", MapOf(Bytes().Variable("T", mapwriter::kText).Text(std::string(1000, 'c')), 1));
    }
    RunOptions early;
    early.closeOutputAfter = 1;
    const ProgramResult closed = RunProgram({"--csv", "-r", "-j", "2", root_ + "/closed"}, early);
    EXPECT_EQ(closed.err, "");
    EXPECT_EQ(closed.status, 1);
    RunOptions full;
    full.stdoutPath = "/dev/full";
    const ProgramResult noRoom = RunProgram({"--csv", root_ + "/closed/m1000.gbx"}, full);
    EXPECT_EQ(noRoom.err, "");
    EXPECT_EQ(noRoom.status, 1);
}

}  // namespace

// SPDX-License-Identifier: GPL-2.0-or-later
// The command line over many maps, run as a user runs it: every operand one map, folders walked with
// -r, listings behind "==> PATH <==" in the order of the operands whatever the jobs, failures on
// standard error, options anywhere before "--", standard input, bad options, a closed standard output
// and the progress line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "map_writer.h"
#include "program_runner.h"

namespace {

using mapwriter::Bytes;
using mapwriter::ByteVector;

class Collection : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/veldrin-collection-XXXXXX";
        root_ = mkdtemp(pattern);
    }
    static void TearDownTestSuite() { std::system(("chmod -R u+rwx '" + root_ + "'; rm -rf '" + root_ + "'").c_str()); }

    // A map whose one variable names it, so that each listing shows which map it is.
    static ByteVector NamedMap(const std::string& name, size_t before = 100) {
        mapwriter::ChunkHead head;
        head.variableCount = 1;
        return mapwriter::MapFile(mapwriter::Body(head, Bytes().Variable("Map", mapwriter::kText).Text(name), before, 10));
    }

    static std::string Listing(const std::string& name) {
        return "Number of variables: 1\nMap (Text): \"" + name + "\"\n";
    }

    static std::string Write(const std::string& relative, const ByteVector& bytes) {
        const std::string path = root_ + "/" + relative;
        const std::string folder = path.substr(0, path.rfind('/'));
        std::system(("mkdir -p '" + folder + "'").c_str());
        EXPECT_TRUE(mapwriter::WriteFile(path, bytes));
        return path;
    }

    static std::string root_;
};

std::string Collection::root_;

TEST_F(Collection, EachOperandIsOneMapWithAHeaderInTheirOrder) {
    const std::string a = Write("order/a.Map.Gbx", NamedMap("a"));
    const std::string b = Write("order/b.Map.Gbx", NamedMap("b"));
    const std::string missing = root_ + "/order/missing.Map.Gbx";
    const ProgramResult result = RunProgram({b, missing, a, b});
    EXPECT_EQ(result.out, "==> " + b + " <==\n" + Listing("b") + "\n==> " + a + " <==\n" + Listing("a") + "\n==> " +
                              b + " <==\n" + Listing("b"));
    EXPECT_EQ(result.err, "Veldrin: " + missing + ": File not found.\n");
    EXPECT_EQ(result.status, 1);
    // Every map listed: status 0. Enclosing quotes of each operand are removed.
    const ProgramResult listed = RunProgram({a, "\"" + b + "\""});
    EXPECT_EQ(listed.out, "==> " + a + " <==\n" + Listing("a") + "\n==> " + b + " <==\n" + Listing("b"));
    EXPECT_EQ(listed.status, 0);
}

TEST_F(Collection, NoticesAndFailuresNameTheirMap) {
    mapwriter::ChunkHead head;
    head.scriptClassId = 0x11002001;
    const std::string notice = Write("notice/odd.Gbx", mapwriter::MapFile(mapwriter::Body(head, Bytes().Variable("A", 0))));
    const std::string broken = Write("notice/broken.Gbx", ByteVector{'G', 'B', 'X'});
    const ProgramResult result = RunProgram({notice, broken});
    EXPECT_EQ(result.out, "==> " + notice + " <==\nNumber of variables: 1\nA (Void)\n");
    EXPECT_EQ(result.err, "Veldrin: " + notice + ": Unexpected script class ID.\nVeldrin: " + broken +
                              ": Error while reading input file.\n");
    EXPECT_EQ(result.status, 1);
}

// The jobs change nothing of what comes out: maps of very different sizes finish out of order, and
// come out in order on both streams.
TEST_F(Collection, OrderIsTheSameWhateverTheJobs) {
    std::vector<std::string> operands;
    for (int i = 0; i < 24; ++i) {
        const std::string name = std::string("m") + std::to_string(100 + i);
        const size_t before = i % 5 == 0 ? (3u << 20) : 100;
        operands.push_back(i % 7 == 3 ? root_ + "/jobs/missing" + std::to_string(i)
                                      : Write("jobs/" + name + ".Gbx", NamedMap(name, before)));
    }
    const ProgramResult one = RunProgram([&] { auto a = operands; a.insert(a.begin(), {"-j", "1"}); return a; }());
    EXPECT_EQ(one.status, 1);
    EXPECT_NE(one.out.find("==> " + operands[23] + " <==\n" + Listing("m123")), std::string::npos);
    for (const char* jobs : {"2", "5", "64"}) {
        std::vector<std::string> arguments = operands;
        arguments.insert(arguments.begin(), std::string("--jobs=") + jobs);
        const ProgramResult many = RunProgram(arguments);
        EXPECT_EQ(many.out, one.out) << jobs;
        EXPECT_EQ(many.err, one.err) << jobs;
        EXPECT_EQ(many.status, one.status) << jobs;
    }
}

// -r walks a folder depth first, each folder's entries in byte order, taking files whose names end in
// ".gbx" in any case (and any operand named on its own); links to folders are not followed, links to
// files are; other files are passed over.
TEST_F(Collection, RecursiveWalksFoldersDepthFirstInByteOrder) {
    const std::string top = root_ + "/walk";
    Write("walk/B.GBX", NamedMap("B"));
    Write("walk/a.Map.Gbx", NamedMap("a"));
    Write("walk/a/z.gbx", NamedMap("a/z"));
    Write("walk/a/inner/y.Gbx", NamedMap("a/inner/y"));
    Write("walk/c.Map.Gbx.txt", NamedMap("not a map name"));
    Write("walk/notes.txt", ByteVector{'h', 'i'});
    Write("elsewhere/far.gbx", NamedMap("far"));
    ASSERT_EQ(symlink((root_ + "/elsewhere").c_str(), (top + "/linked").c_str()), 0);
    ASSERT_EQ(symlink((root_ + "/elsewhere/far.gbx").c_str(), (top + "/link.gbx").c_str()), 0);
    const ProgramResult result = RunProgram({"-r", top});
    // "B.GBX" < "a" < "a.Map.Gbx" < "link.gbx" in byte order; "a" is walked where it stands.
    EXPECT_EQ(result.out, "==> " + top + "/B.GBX <==\n" + Listing("B") + "\n==> " + top + "/a/inner/y.Gbx <==\n" +
                              Listing("a/inner/y") + "\n==> " + top + "/a/z.gbx <==\n" + Listing("a/z") + "\n==> " + top +
                              "/a.Map.Gbx <==\n" + Listing("a") + "\n==> " + top + "/link.gbx <==\n" + Listing("far"));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);

    // A trailing slash is not doubled; a file operand is read whatever its name; -r may come last.
    const ProgramResult slash = RunProgram({top + "/a/", top + "/c.Map.Gbx.txt", "-r"});
    EXPECT_EQ(slash.out, "==> " + top + "/a/inner/y.Gbx <==\n" + Listing("a/inner/y") + "\n==> " + top +
                             "/a/z.gbx <==\n" + Listing("a/z") + "\n==> " + top + "/c.Map.Gbx.txt <==\n" +
                             Listing("not a map name"));
}

TEST_F(Collection, AFolderIsNoMapWithoutRecursive) {
    Write("plain/one.gbx", NamedMap("one"));
    const ProgramResult result = RunProgram({root_ + "/plain"});
    EXPECT_EQ(result.err, "Veldrin: Could not open input file.\n");
    EXPECT_EQ(result.status, 1);
}

// A folder that cannot be read is one failure of its own, and the walk goes on behind it.
TEST_F(Collection, AFolderThatCannotBeReadIsOneFailure) {
    Write("locked/a.gbx", NamedMap("a"));
    Write("locked/secret/s.gbx", NamedMap("s"));
    Write("locked/z.gbx", NamedMap("z"));
    chmod((root_ + "/locked/secret").c_str(), 0);
    RunOptions setup;
    setup.withoutOverride = true;
    const std::string top = root_ + "/locked";
    const ProgramResult result = RunProgram({"-r", top}, setup);
    chmod((root_ + "/locked/secret").c_str(), 0755);
    EXPECT_EQ(result.out, "==> " + top + "/a.gbx <==\n" + Listing("a") + "\n==> " + top + "/z.gbx <==\n" + Listing("z"));
    EXPECT_EQ(result.err, "Veldrin: " + top + "/secret: Could not open input file.\n");
    EXPECT_EQ(result.status, 1);
}

TEST_F(Collection, OptionsMayFollowOperandsUntilTheDoubleDash) {
    const std::string map = Write("dash/-r.gbx", NamedMap("dash"));
    ASSERT_EQ(chdir((root_ + "/dash").c_str()), 0);
    // "--" ends the options: "-r.gbx" behind it is a map, not options.
    const ProgramResult result = RunProgram({"--", "-r.gbx"});
    EXPECT_EQ(result.out, Listing("dash"));
    EXPECT_EQ(result.status, 0);
    const ProgramResult options = RunProgram({map, "--jobs", "3", map, "-r"});
    EXPECT_EQ(options.out, "==> " + map + " <==\n" + Listing("dash") + "\n==> " + map + " <==\n" + Listing("dash"));
    EXPECT_EQ(options.status, 0);
}

TEST_F(Collection, BadOptionsNameThemselvesAndListNothing) {
    const std::string map = Write("bad/a.gbx", NamedMap("a"));
    const struct {
        std::vector<std::string> arguments;
        const char* err;
    } cases[] = {
        {{"--bogus", map}, "Veldrin: unknown option '--bogus'\n"},
        {{map, "-x"}, "Veldrin: unknown option '-x'\n"},
        {{"-j", "0", map}, "Veldrin: invalid number of jobs: '0' (1 to 1024)\n"},
        {{"--jobs=two", map}, "Veldrin: invalid number of jobs: 'two' (1 to 1024)\n"},
        {{"-j", "-3", map}, "Veldrin: invalid number of jobs: '-3' (1 to 1024)\n"},
        {{"-j", "1025", map}, "Veldrin: invalid number of jobs: '1025' (1 to 1024)\n"},
        {{map, "--jobs"}, "Veldrin: option '--jobs' needs a value\n"},
        {{map, "-j"}, "Veldrin: option '-j' needs a value\n"},
        {{"--json=yes", map}, "Veldrin: option '--json' takes no value\n"},
    };
    for (const auto& c : cases) {
        const ProgramResult result = RunProgram(c.arguments);
        EXPECT_EQ(result.out, "") << c.err;
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.status, 2) << c.err;
    }
}

// A long option may be abbreviated to a prefix that names it alone, as getopt_long allows; one that
// names two is a bad option.
TEST_F(Collection, LongOptionsMayBeAbbreviated) {
    const std::string map = Write("abbreviated/a.gbx", NamedMap("a"));
    const struct {
        std::vector<std::string> abbreviated;
        std::vector<std::string> whole;
    } cases[] = {
        {{"--jso", map}, {"--json", map}},
        {{"--rec", root_ + "/abbreviated"}, {"--recursive", root_ + "/abbreviated"}},
        {{"--jo=1", map, map}, {"--jobs=1", map, map}},
        {{"--vers"}, {"--version"}},
    };
    for (const auto& c : cases) {
        const ProgramResult abbreviated = RunProgram(c.abbreviated);
        const ProgramResult whole = RunProgram(c.whole);
        EXPECT_EQ(abbreviated.out, whole.out) << c.abbreviated[0];
        EXPECT_EQ(abbreviated.status, 0) << c.abbreviated[0];
    }
    const ProgramResult ambiguous = RunProgram({"--j", map});  // --json or --jobs
    EXPECT_EQ(ambiguous.out, "");
    EXPECT_EQ(ambiguous.status, 2);
}

TEST_F(Collection, HelpAndVersionGoToStandardOutput) {
    const ProgramResult help = RunProgram({"--help"});
    EXPECT_EQ(help.out.rfind("Usage: veldrin [OPTION]... [--] MAP...\n", 0), 0u);
    for (const char* option : {"--recursive", "--json", "--jobs", "--version"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.status, 0);
    const ProgramResult version = RunProgram({"--version", "whatever"});
    EXPECT_EQ(version.out, "veldrin 2.0.0\n");
    EXPECT_EQ(version.status, 0);
}

// "-" reads one map from standard input, a pipe as well as a file.
TEST_F(Collection, StandardInputIsAMap) {
    const ByteVector map = NamedMap("piped", 70000);
    RunOptions pipe;
    pipe.stdinFromPipe = true;
    pipe.stdinBytes = std::string(map.begin(), map.end());
    const ProgramResult piped = RunProgram({"-"}, pipe);
    EXPECT_EQ(piped.out, Listing("piped"));
    EXPECT_EQ(piped.status, 0);

    RunOptions file;
    file.stdinPath = Write("stdin/in.gbx", map);
    const std::string other = Write("stdin/other.gbx", NamedMap("other"));
    const ProgramResult many = RunProgram({other, "-"}, file);
    EXPECT_EQ(many.out, "==> " + other + " <==\n" + Listing("other") + "\n==> standard input <==\n" + Listing("piped"));

    // A stream shorter than its header claims fails as the same file would.
    pipe.stdinBytes.resize(map.size() - 1);
    const ProgramResult cut = RunProgram({"-"}, pipe);
    EXPECT_EQ(cut.err, "Veldrin: Error while reading input file.\n");
    EXPECT_EQ(cut.status, 1);
}

// A reader that goes away ends the run at once, quietly, with status 1.
TEST_F(Collection, AClosedStandardOutputEndsTheRunQuietly) {
    // Far more than a pipe holds, so that the writes meet the closed end.
    for (int i = 0; i < 200; ++i) Write("closed/m" + std::to_string(1000 + i) + ".gbx", NamedMap(std::string(1000, 'c')));
    RunOptions setup;
    setup.closeOutputAfter = 1;
    const ProgramResult result = RunProgram({"-r", "-j", "2", root_ + "/closed"}, setup);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 1);
}

TEST_F(Collection, TheProgressLineIsOnlyForATerminal) {
    for (int i = 0; i < 3; ++i) Write("progress/p" + std::to_string(i) + ".gbx", NamedMap("p"));
    Write("progress/broken.gbx", ByteVector{'G', 'B', 'X'});
    RunOptions setup;
    setup.stderrTerminal = true;
    const ProgramResult result = RunProgram({"-r", root_ + "/progress"}, setup);
    EXPECT_EQ(result.status, 1);
    // The terminal shows the failure; the line, whenever it was drawn, is erased at the end.
    EXPECT_NE(result.err.find("Veldrin: " + root_ + "/progress/broken.gbx: Error while reading input file."),
              std::string::npos);
    if (result.err.find("maps, ") != std::string::npos) {
        EXPECT_EQ(result.err.substr(result.err.size() - 4), "\r\033[K");
    }
    // Not a terminal: no line at all.
    EXPECT_EQ(RunProgram({"-r", root_ + "/progress"}).err,
              "Veldrin: " + root_ + "/progress/broken.gbx: Error while reading input file.\n");
}

// Threads that cannot be made leave the work to those that could: under an address-space limit (as
// `ulimit -v 400000`) 64 jobs come out as one does; where no thread at all can be made, the run's own
// thread reads every map, and the progress line goes on without its count of the total.
TEST_F(Collection, ThreadsThatCannotBeMadeLeaveTheWorkToThoseThatCould) {
    for (int i = 0; i < 100; ++i) Write("threads/m" + std::to_string(100 + i) + ".gbx", NamedMap(std::to_string(i)));
    Write("threads/broken.gbx", ByteVector{'G', 'B', 'X'});
    const std::string top = root_ + "/threads";
    const ProgramResult one = RunProgram({"-j", "1", "-r", top});
    ASSERT_EQ(one.status, 1);

#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer's shadow memory does not fit the limit
    if (std::getenv("VELDRIN_TEST_WRAPPER") == nullptr && !ProgramRunsUnderALauncher()) {
        RunOptions limited;
        limited.addressSpaceLimit = uint64_t{400000} << 10;
        const ProgramResult many = RunProgram({"-j", "64", "-r", top}, limited);
        EXPECT_EQ(many.status, 1);
        EXPECT_EQ(many.err, one.err);
        EXPECT_TRUE(many.out == one.out);
        // Even under a limit where few threads can be made, and few of those have memory to read with:
        // maps are "Out of memory." then, but the run ends as it should.
        limited.addressSpaceLimit = uint64_t{64} << 20;
        const ProgramResult squeezed = RunProgram({"-j", "1024", "-r", top}, limited);
        EXPECT_EQ(squeezed.status, 1);
        EXPECT_EQ(squeezed.err.find("terminate"), std::string::npos) << squeezed.err;
    }
#endif

    if (!CanRefuseThreads()) GTEST_SKIP() << "threads can be refused only to an x86-64 program run directly";
    RunOptions noThreads;
    noThreads.noThreads = true;
    noThreads.stderrTerminal = true;
    const ProgramResult alone = RunProgram({"-j", "4", "-r", top}, noThreads);
    EXPECT_EQ(alone.status, 1);
    EXPECT_TRUE(alone.out == one.out);
    EXPECT_NE(alone.err.find("Veldrin: " + top + "/broken.gbx: Error while reading input file."), std::string::npos);
    EXPECT_EQ(alone.err.find(" of "), std::string::npos) << "a total that no thread counted";
}

// A standard stream closed when the program starts stays closed for it, and no file the program
// opens takes its number: "-" on a closed standard input fails alone while every other map is read as
// it is; a closed standard output ends the run quietly with status 1; a closed standard error takes no
// diagnostic, which ends the run as a failed write does.
TEST_F(Collection, StreamsClosedAtTheStartStayClosed) {
    if (ProgramRunsUnderALauncher()) GTEST_SKIP() << "the emulator opens files of its own on a closed descriptor";
    const std::string a = Write("closed-streams/a.gbx", NamedMap("a"));
    const std::string missing = root_ + "/closed-streams/missing.gbx";
    const std::string listed = "==> " + a + " <==\n" + Listing("a");
    std::string eight;
    for (int i = 0; i < 8; ++i) eight += (i > 0 ? "\n" : "") + listed;
    RunOptions noInput;
    noInput.closedStdin = true;
    RunOptions noOutput;
    noOutput.closedStdout = true;
    RunOptions noError;
    noError.closedStderr = true;
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        const RunOptions& options;
        std::string out;
        std::string err;
        int status;
    } cases[] = {
        {"no input, among maps", {"-j", "8", a, a, a, a, "-", a, a, a, a}, noInput, eight,
         "Veldrin: standard input: Could not open input file.\n", 1},
        {"no input, alone", {"-"}, noInput, "", "Veldrin: Could not open input file.\n", 1},
        {"no input, JSON", {"--json", "-"}, noInput, "{\"path\":\"-\",\"error\":\"Could not open input file.\"}\n", "", 1},
        {"no output", {a, a}, noOutput, "", "", 1},
        {"no output, version", {"--version"}, noOutput, "", "", 1},
        {"no error", {a, a}, noError, listed + "\n" + listed, "", 0},
        {"no error, a failure", {a, missing, a}, noError, listed, "", 1},
    };
    for (const auto& c : cases) {
        const ProgramResult result = RunProgram(c.arguments, c.options);
        EXPECT_EQ(result.out, c.out) << c.what;
        EXPECT_EQ(result.err, c.err) << c.what;
        EXPECT_EQ(result.status, c.status) << c.what;
    }
}

// File names and texts forge nothing: a path that is not plain UTF-8 is quoted for the shell in headers
// and diagnostics, on a terminal or not, while its JSON string stays exact; on a terminal the listing
// shows the control characters of names and texts, and to a pipe it stays byte for byte as stored.
TEST_F(Collection, HostileNamesAndTextsForgeNothing) {
    const std::string top = root_ + "/hostile";
    const std::string text = "line\nVeldrin: forged\x1B[31m\r";
    Write("hostile/a\nVeldrin: forged.gbx", NamedMap("a"));
    Write("hostile/esc\x1B[2J.gbx", NamedMap("esc"));
    Write("hostile/odd\xFF.gbx", ByteVector{'G', 'B', 'X'});
    Write("hostile/plain.gbx", NamedMap(text));
    const std::string listed = "==> $'" + top + "/a\\nVeldrin: forged.gbx' <==\n" + Listing("a") + "\n==> $'" + top +
                               "/esc\\x1B[2J.gbx' <==\n" + Listing("esc") + "\n==> " + top + "/plain.gbx <==\n";
    const std::string err = "Veldrin: $'" + top + "/odd\\xFF.gbx': Error while reading input file.\n";

    const ProgramResult piped = RunProgram({"-r", top});
    EXPECT_EQ(piped.out, listed + Listing(text));
    EXPECT_EQ(piped.err, err);
    EXPECT_EQ(piped.status, 1);

    RunOptions terminal;
    terminal.stdoutTerminal = true;
    for (const char* jobs : {"1", "3"}) {
        const ProgramResult shown = RunProgram({"-j", jobs, "-r", top}, terminal);
        EXPECT_EQ(shown.out, listed + "Number of variables: 1\nMap (Text): \"line\\nVeldrin: forged\\x1B[31m\\r\"\n") << jobs;
        EXPECT_EQ(shown.err, err);
        EXPECT_EQ(shown.status, 1);
    }
    const ProgramResult one = RunProgram({top + "/plain.gbx"}, terminal);
    EXPECT_EQ(one.out, "Number of variables: 1\nMap (Text): \"line\\nVeldrin: forged\\x1B[31m\\r\"\n");

    // JSON is exact, on a terminal too.
    const ProgramResult json = RunProgram({"--json", top + "/plain.gbx", top + "/esc\x1B[2J.gbx"}, terminal);
    EXPECT_EQ(json.out.substr(0, json.out.find('\n')),
              "{\"path\":\"" + top + "/plain.gbx\",\"count\":1,\"complete\":true,\"variables\":[{\"name\":\"Map\",\"type\":"
              "\"Text\",\"value\":\"line\\nVeldrin: forged\\u001b[31m\\r\"}]}");
    EXPECT_NE(json.out.find("{\"path\":\"" + top + "/esc\\u001b[2J.gbx\","), std::string::npos);
}

// Folders nested deeper than a path can be long are walked whole, their paths shown whole: a hundred
// folders of 200-byte names, 20 KB of path, with maps on the way down (a.gbx) and on the way back up
// (z.gbx, behind the folder in byte order). The walk holds a fixed number of folders open whatever
// the depth, so a limit of 48 descriptors does not stop it.
TEST_F(Collection, FoldersDeeperThanAPathCanBeAreWalkedWhole) {
    constexpr int kLevels = 100;
    const std::string top = root_ + "/deep";
    ASSERT_EQ(mkdir(top.c_str(), 0755), 0);
    int folder = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    std::string path = top;
    std::vector<std::string> down;  // the listings in the walk's order: a.gbx going down...
    std::vector<std::string> up;    // ... and z.gbx coming back up, deepest first
    const auto writeMap = [&](const char* name, const std::string& text) {
        const ByteVector map = NamedMap(text);
        const int file = openat(folder, name, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(file, 0);
        ASSERT_EQ(write(file, map.data(), map.size()), static_cast<ssize_t>(map.size()));
        close(file);
    };
    for (int level = 0; level <= kLevels; ++level) {
        if (level % 7 == 3) {
            writeMap("a.gbx", std::to_string(level) + "a");
            down.push_back("==> " + path + "/a.gbx <==\n" + Listing(std::to_string(level) + "a"));
        }
        if (level % 9 == 4 || level == kLevels) {
            writeMap("z.gbx", std::to_string(level) + "z");
            up.insert(up.begin(), "==> " + path + "/z.gbx <==\n" + Listing(std::to_string(level) + "z"));
        }
        if (level == kLevels) break;
        const std::string name = std::string(199, 'd') + static_cast<char>('a' + level % 26);
        ASSERT_EQ(mkdirat(folder, name.c_str(), 0755), 0);
        const int inner = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(folder);
        ASSERT_GE(inner, 0);
        folder = inner;
        path += "/" + name;
    }
    close(folder);
    std::string expected;
    for (const std::vector<std::string>* listings : {&down, &up}) {
        for (const std::string& listing : *listings) expected += (expected.empty() ? "" : "\n") + listing;
    }
    RunOptions fewDescriptors;
    fewDescriptors.descriptorLimit = 48;
    for (const char* jobs : {"1", "4"}) {
        const ProgramResult result = RunProgram({"-j", jobs, "-r", top}, fewDescriptors);
        EXPECT_EQ(result.err, "") << jobs;
        EXPECT_TRUE(result.out == expected) << jobs << ": " << result.out.size() << " bytes, not " << expected.size();
        EXPECT_EQ(result.status, 0) << jobs;
    }
}

}  // namespace

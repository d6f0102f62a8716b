// SPDX-License-Identifier: GPL-2.0-or-later
// veldrin --json run as a user runs it: one JSON object per map and line, in the order of the
// operands and of the walk, every line parsed with a real JSON parser and held against what the
// library's typed walk reads from the same file; nothing about the maps on standard error.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "map_json.h"
#include "map_writer.h"
#include "program_runner.h"
#include "veldrin.h"

namespace {

using Json = nlohmann::ordered_json;
using mapwriter::Bytes;
using mapwriter::ByteVector;
using mapwriter::ChunkHead;

struct MapDeleter {
    void operator()(veldrin_map* map) const { veldrin_map_free(map); }
};

std::vector<Json> ParseLines(const std::string& out) {
    std::vector<Json> lines;
    std::istringstream stream(out);
    for (std::string line; std::getline(stream, line);) lines.push_back(Json::parse(line));
    return lines;
}

std::string Text(veldrin_text text) { return std::string(text.data, text.size); }

// A scalar value as the walk gives it, against its JSON.
void ExpectValue(const Json& json, const veldrin_value& value, const std::string& where) {
    switch (value.type) {
        case VELDRIN_TYPE_BOOLEAN: EXPECT_EQ(json, value.boolean != 0) << where; break;
        case VELDRIN_TYPE_INTEGER: EXPECT_EQ(json, value.integer[0]) << where; break;
        case VELDRIN_TYPE_REAL:
            if (std::isnan(value.real[0])) {
                EXPECT_EQ(json, "NaN") << where;
            } else {
                EXPECT_EQ(static_cast<float>(json.get<double>()), value.real[0]) << where;
            }
            break;
        case VELDRIN_TYPE_TEXT: EXPECT_EQ(json, Text(value.text)) << where; break;  // ASCII in these maps
        case VELDRIN_TYPE_VEC3:
            for (int i = 0; i < 3; ++i) EXPECT_EQ(static_cast<float>(json[i].get<double>()), value.real[i]) << where;
            break;
        case VELDRIN_TYPE_INT2:
            for (int i = 0; i < 2; ++i) EXPECT_EQ(json[i], value.integer[i]) << where;
            break;
        default: break;
    }
}

// The object of one map against the library's own reading of the file.
void ExpectObjectOfMap(const Json& object, const std::string& path) {
    std::unique_ptr<veldrin_map, MapDeleter> map(veldrin_map_new());
    const int opened = veldrin_map_open_path(map.get(), path.c_str());
    EXPECT_EQ(object["path"], path);
    EXPECT_EQ(object.contains("notices"), veldrin_map_notice(map.get(), 0) != VELDRIN_OK) << path;
    // Copies of the records and their values, which the map hands out anew for each variable.
    std::vector<std::pair<veldrin_variable, veldrin_value>> variables;
    const veldrin_variable* v;
    int step = opened;
    if (opened == VELDRIN_OK) {
        while ((step = veldrin_map_next_variable(map.get(), &v)) == VELDRIN_ROW) variables.emplace_back(*v, *v->value);
    }
    if (step != VELDRIN_DONE && step != VELDRIN_STOPPED) {
        EXPECT_EQ(object["error"], veldrin_message(step)) << path;
        EXPECT_FALSE(object.contains("variables")) << path;
        return;
    }
    EXPECT_EQ(object["count"], veldrin_map_variable_count(map.get())) << path;
    EXPECT_EQ(object["complete"], step == VELDRIN_DONE) << path;
    ASSERT_EQ(object["variables"].size(), variables.size()) << path;
    for (size_t i = 0; i < variables.size(); ++i) {
        const Json& json = object["variables"][i];
        const auto& [variable, value] = variables[i];
        const std::string where = path + " #" + std::to_string(i);
        EXPECT_EQ(json["name"], Text(variable.name)) << where;
        EXPECT_EQ(json["type"], veldrin_type_name(variable.type)) << where;
        if (variable.type == VELDRIN_TYPE_ARRAY) {
            EXPECT_EQ(json["count"], variable.count) << where;
        } else {
            EXPECT_EQ(json.contains("value"), !variable.stopped && variable.type != VELDRIN_TYPE_VOID) << where;
            if (json.contains("value")) ExpectValue(json["value"], value, where);
        }
    }
}

class JsonOutput : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/veldrin-json-XXXXXX";
        root_ = mkdtemp(pattern);
    }
    static void TearDownTestSuite() { std::system(("rm -rf '" + root_ + "'").c_str()); }

    static std::string Write(const std::string& name, const ByteVector& bytes) {
        const std::string path = root_ + "/" + name;
        EXPECT_TRUE(mapwriter::WriteFile(path, bytes));
        return path;
    }

    static ByteVector MapOf(const Bytes& variables, uint32_t count, uint32_t classId = mapwriter::kScriptClassId) {
        ChunkHead head;
        head.variableCount = count;
        head.scriptClassId = classId;
        return mapwriter::MapFile(mapwriter::Body(head, variables, 120, 12));
    }

    static std::string root_;
};

std::string JsonOutput::root_;

TEST_F(JsonOutput, EachMapIsOneLineHeldAgainstTheWalk) {
    Bytes every;
    every.Variable("Flag", mapwriter::kBoolean).U32(7).Variable("Laps", mapwriter::kInteger).I32(-3);
    every.Variable("Gravity", mapwriter::kReal).F32(9.81f).Variable("NaN", mapwriter::kReal).U32(0x7FC00000);
    every.Variable("Title", mapwriter::kText).Text(std::string(3000, 't')).Variable("Spawn", mapwriter::kVec3).F32(1).F32(-0.5f).F32(1e-40f);
    every.Variable("Grid", mapwriter::kInt2).I32(32).I32(48).Variable("", mapwriter::kVoid);
    every.ArrayHead("Names", mapwriter::kInteger, mapwriter::kText, 2).I32(1).Text("abc").I32(20).Text("Hello");
    const std::vector<std::string> paths = {
        Write("a-every.Gbx", MapOf(every, 9)),
        Write("b-stopped.Gbx", MapOf(Bytes().Variable("A", mapwriter::kInteger).I32(1).Variable("B", mapwriter::kEnum), 3)),
        Write("c-notice.Gbx", MapOf(Bytes().Variable("A", mapwriter::kVoid), 1, 0x11002001)),
        Write("d-broken.Gbx", ByteVector{'G', 'B', 'X'}),
        Write("e-cut.Gbx", MapOf(Bytes().Variable("A", mapwriter::kText).U32(100), 1)),
        root_ + "/f-missing.Gbx",
    };
    const ProgramResult result = RunProgram({"--json", "-j", "3", paths[0], paths[1], paths[2], paths[3], paths[4], paths[5]});
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 1);
    const std::vector<Json> objects = ParseLines(result.out);
    ASSERT_EQ(objects.size(), paths.size());
    for (size_t i = 0; i < paths.size(); ++i) ExpectObjectOfMap(objects[i], paths[i]);
    EXPECT_EQ(objects[2]["notices"], Json::array({"Unexpected script class ID."}));
    EXPECT_EQ(objects[4]["error"], "Error while reading input file.");

    // One map, sound: its one line, and status 0. The same walk with -r gives the same objects.
    const ProgramResult one = RunProgram({"--json", paths[0]});
    EXPECT_EQ(one.out, result.out.substr(0, result.out.find('\n') + 1));
    EXPECT_EQ(one.status, 0);
    const ProgramResult walked = RunProgram({"-r", "--json", root_});
    EXPECT_EQ(walked.out, result.out.substr(0, result.out.rfind('\n', result.out.size() - 2) + 1));
}

// Paths are bytes; the JSON is valid UTF-8 all the same. Standard input is "-".
TEST_F(JsonOutput, PathsAreValidUtf8AndStandardInputIsADash) {
    const std::string odd = Write("odd-\xFF-name.Gbx", MapOf(Bytes().Variable("A", mapwriter::kVoid), 1));
    RunOptions options;
    options.stdinPath = odd;
    const ProgramResult result = RunProgram({"--json", odd, "-"}, options);
    const std::vector<Json> objects = ParseLines(result.out);
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0]["path"], root_ + "/odd-\xEF\xBF\xBD-name.Gbx");
    EXPECT_EQ(objects[1]["path"], "-");
    EXPECT_EQ(objects[1]["variables"][0]["type"], "Void");
    EXPECT_EQ(result.status, 0);
}

// A JSON consumer as a user would put it behind the program, where one is installed.
TEST_F(JsonOutput, JqReadsEveryLine) {
    if (std::system("command -v jq >/dev/null 2>&1") != 0) GTEST_SKIP() << "jq is not installed";
    const std::string map = Write("jq.Gbx", MapOf(Bytes().Variable("Laps", mapwriter::kInteger).I32(5), 1));
    const std::string command = std::string(VELDRIN_PROGRAM) + " --json '" + map + "' '" + map +
                                "' | jq -e -s 'map(.variables[0].value) == [5, 5]' >/dev/null";
    if (ProgramRunsUnderALauncher()) GTEST_SKIP() << "the program runs under an emulator";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

// A map's object streams out through bounded memory whatever its size: a 16 MiB body of texts of
// control bytes, each written as a six-byte escape, makes an object of 96 MiB, which the program
// never holds. Under an address-space limit that leaves room for the bodies and little more, one map
// and three on two jobs (the window holding the maps ahead of the one being written) come out whole
// and in order.
TEST_F(JsonOutput, AnObjectOfAnySizeStreamsThroughBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit the limit";
#endif
    if (std::getenv("VELDRIN_TEST_WRAPPER") != nullptr) GTEST_SKIP() << "the checker does not fit the limit";
    if (ProgramRunsUnderALauncher()) GTEST_SKIP() << "the emulator keeps the limit to itself";
    constexpr uint32_t kTexts = 256;
    Bytes texts;
    for (uint32_t i = 0; i < kTexts; ++i) texts.Variable(std::to_string(1000 + i), mapwriter::kText).Text(std::string(65534, '\x01'));
    const ByteVector file = MapOf(texts, kTexts);
    const std::string path = Write("controls.Gbx", file);
    std::string expected;
    {
        std::unique_ptr<veldrin_map, MapDeleter> map(veldrin_map_new());
        AppendMapJson(&expected, path, map.get(), veldrin_map_open_memory(map.get(), file.data(), file.size()));
        expected += '\n';
    }
    ASSERT_GT(expected.size(), size_t{96} << 20);

    RunOptions limited;
    limited.addressSpaceLimit = uint64_t{128} << 20;  // holding the object would take twice that at least
    const ProgramResult one = RunProgram({"--json", path}, limited);
    EXPECT_EQ(one.status, 0);
    EXPECT_EQ(one.err, "");
    EXPECT_EQ(one.out.size(), expected.size());
    EXPECT_TRUE(one.out == expected);

    limited.addressSpaceLimit = uint64_t{320} << 20;  // two bodies, the threads' stacks and heaps
    const ProgramResult three = RunProgram({"-j", "2", "--json", path, path, path}, limited);
    EXPECT_EQ(three.status, 0);
    EXPECT_EQ(three.err, "");
    ASSERT_EQ(three.out.size(), 3 * expected.size());
    for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(std::string_view(three.out).substr(i * expected.size(), expected.size()) == expected) << i;
}

}  // namespace

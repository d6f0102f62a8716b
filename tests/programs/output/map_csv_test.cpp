// SPDX-License-Identifier: GPL-2.0-or-later
// The CSV rows of a map, byte for byte: every scalar type and its cell, the quoting of names and texts
// that hold commas, quotes and line breaks, zero bytes and ill-formed UTF-8, arrays as the JSON text of
// their values, each way the walk stops, failures and notices; and the terminal's form of the cells.
// (tests/programs/veldrin/csv_check.py reads the program's CSV with Python's csv module and SQLite.)
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "map_csv.h"
#include "map_writer.h"
#include "veldrin.h"
#include "writer_test_support.h"

namespace {

using mapwriter::Bytes;
using mapwriter::ByteVector;

constexpr char kPath[] = "maps/Some.Map.Gbx";

using writertest::MapReader;
using writertest::MapOf;

bool AppendToString(void* context, OutputSink* sink) {
    static_cast<std::string*>(context)->append(sink->bytes, sink->size);
    return true;
}

// The rows of the map's file, in the plain or the terminal's form, through a sink of a few bytes so
// that every cell crosses the sink's drains.
std::string RowsOf(const ByteVector& file, bool terminal = false, std::string_view path = kPath, int* outcome = nullptr) {
    MapReader map(veldrin_map_new());
    std::string rows;
    char buffer[7];
    OutputSink sink;
    SinkOverBuffer(&sink, buffer, sizeof buffer, AppendToString, &rows);
    const int opened = veldrin_map_open_memory(map.get(), file.data(), file.size());
    const int result = WriteMapCsv(&sink, path, map.get(), opened, terminal);
    FlushSink(&sink);
    if (outcome != nullptr) *outcome = result;
    return rows;
}

// A variable's row of a listed map that is complete, with `count` variables and no array cells.
std::string Row(int index, std::string_view nameTypeValue, uint32_t count, std::string_view path = kPath) {
    return std::string(path) + "," + std::to_string(index) + "," + std::string(nameTypeValue) + ",,,true,false," +
           std::to_string(count) + ",,,,,,\r\n";
}

// A failed map's one row.
std::string FailureRow(std::string_view path, std::string_view error, std::string_view notices = "") {
    std::string row(path);
    row.append(",,,,,").append(error).append(",").append(notices).append(",,,,,,,,,\r\n");
    return row;
}

TEST(MapCsv, TheHeaderNamesEveryColumnOnce) {
    EXPECT_EQ(kCsvHeader,
              "path,index,name,type,value,error,notices,complete,stopped,count,keyType,valueType,elements,code,keyCode,"
              "valueCode\r\n");
}

TEST(MapCsv, EveryScalarTypeWithItsCell) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Item {
        std::string name;
        uint32_t type;
        Bytes value;
        std::string cells;  // name,type,value as the row writes them
    } items[] = {
        {"False", mapwriter::kBoolean, Bytes().U32(0), "False,Boolean,false"},
        {"HighBit", mapwriter::kBoolean, Bytes().U32(0x80000000u), "HighBit,Boolean,true"},
        {"Min", mapwriter::kInteger, Bytes().I32(INT32_MIN), "Min,Integer,-2147483648"},
        {"Gravity", mapwriter::kReal, Bytes().F32(9.81f), "Gravity,Real,9.81"},
        {"Hundred thousand", mapwriter::kReal, Bytes().F32(100000.0f), "Hundred thousand,Real,1e+05"},
        {"Tiny", mapwriter::kReal, Bytes().F32(FLT_TRUE_MIN), "Tiny,Real,1e-45"},
        {"NaN", mapwriter::kReal, Bytes().U32(0xFFC00001u), "NaN,Real,NaN"},
        {"Inf", mapwriter::kReal, Bytes().U32(0x7F800000u), "Inf,Real,Infinity"},
        {"MinusInf", mapwriter::kReal, Bytes().U32(0xFF800000u), "MinusInf,Real,-Infinity"},
        {"Empty", mapwriter::kText, Bytes().Text(""), "Empty,Text,"},
        {"Plain", mapwriter::kText, Bytes().Text("Côte d'Azur — 山の道"), "Plain,Text,Côte d'Azur — 山の道"},
        {"a,b", mapwriter::kText, Bytes().Text("one, two"), "\"a,b\",Text,\"one, two\""},
        {"say \"hi\"", mapwriter::kText, Bytes().Text("\"quoted\""), "\"say \"\"hi\"\"\",Text,\"\"\"quoted\"\"\""},
        {"Lines", mapwriter::kText, Bytes().Text("one\r\ntwo\nthree\r"), "Lines,Text,\"one\r\ntwo\nthree\r\""},
        {"Zero", mapwriter::kText, Bytes().Text(std::string("a\0b\x01\x7F", 5)), std::string("Zero,Text,a\0b\x01\x7F", 15)},
        {"Bad\xC0\xAF", mapwriter::kText, Bytes().Text("a\xF0\x9F\x98z\xFF"), "Bad" + fffd + fffd + ",Text,a" + fffd + "z" + fffd},
        {"Minimap", mapwriter::kVec2, Bytes().F32(0.25f).F32(-0.5f), "Minimap,Vec2,\"[0.25,-0.5]\""},
        {"Spawn", mapwriter::kVec3, Bytes().F32(12.5f).U32(0x7FC00000u).U32(0xFF800000u),
         "Spawn,Vec3,\"[12.5,\"\"NaN\"\",\"\"-Infinity\"\"]\""},
        {"Grid", mapwriter::kInt2, Bytes().I32(32).I32(-48), "Grid,Int2,\"[32,-48]\""},
        {"Block", mapwriter::kInt3, Bytes().I32(INT32_MIN).I32(0).I32(INT32_MAX), "Block,Int3,\"[-2147483648,0,2147483647]\""},
        {"", mapwriter::kVoid, Bytes(), ",Void,"},
    };
    Bytes stored;
    std::string expected;
    const uint32_t count = static_cast<uint32_t>(std::size(items));
    int index = 0;
    for (const Item& item : items) {
        stored.Variable(item.name, item.type).Raw(item.value.data);
        expected += Row(++index, item.cells, count);
    }
    int outcome = -1;
    EXPECT_EQ(RowsOf(MapOf(stored, count), false, kPath, &outcome), expected);
    EXPECT_EQ(outcome, VELDRIN_OK);
}

// An array's value is the JSON text of its values (Void keys) or its [key,value] pairs, always quoted;
// the key type, value type and element count have cells of their own. Void keys and Void values have
// only their count, as in the JSON.
TEST(MapCsv, ArraysAsTheJsonTextOfTheirValues) {
    Bytes stored;
    stored.ArrayHead("Names", mapwriter::kInteger, mapwriter::kText, 2).I32(1).Text("a\"b,c").I32(20).Text(std::string("z\0\n", 3));
    stored.ArrayHead("Path", mapwriter::kVoid, mapwriter::kVec3, 2).F32(1).F32(2.5f).F32(-3).F32(0).F32(0.1f).F32(100000);
    stored.ArrayHead("Flags", mapwriter::kReal, mapwriter::kBoolean, 1).U32(0x7FC00000u).U32(1);
    stored.ArrayHead("None", mapwriter::kText, mapwriter::kInt2, 0);
    stored.ArrayHead("Voids", mapwriter::kVoid, mapwriter::kVoid, 0x10000000u);
    const std::string tail = ",,,true,false,5,";
    const std::string expected =
        std::string(kPath) + ",1,Names,Array,\"[[1,\"\"a\\\"\"b,c\"\"],[20,\"\"z\\u0000\\n\"\"]]\"" + tail + "Integer,Text,2,,,\r\n" +
        kPath + ",2,Path,Array,\"[[1,2.5,-3],[0,0.1,1e+05]]\"" + tail + "Void,Vec3,2,,,\r\n" +
        kPath + ",3,Flags,Array,\"[[\"\"NaN\"\",true]]\"" + tail + "Real,Boolean,1,,,\r\n" +
        kPath + ",4,None,Array,\"[]\"" + tail + "Text,Int2,0,,,\r\n" +
        kPath + ",5,Voids,Array," + tail + "Void,Void,268435456,,,\r\n";
    EXPECT_EQ(RowsOf(MapOf(stored, 5)), expected);
}

// The variable where the walk stops has no value and "stopped" true, every row "complete" false; a
// type code above 14 is "Unknown" with its code, as in the JSON.
TEST(MapCsv, EachWayTheWalkStops) {
    struct Case {
        const char* what;
        Bytes stop;
        std::string row;  // the stopped variable's cells from its name on
    } cases[] = {
        {"an Enum", Bytes().Variable("Mode", mapwriter::kEnum).U32(1), "Mode,Enum,,,,false,true,3,,,,,,"},
        {"an unknown type", Bytes().Variable("Future", 99).U32(1), "Future,Unknown,,,,false,true,3,,,,99,,"},
        {"an array of arrays", Bytes().ArrayHead("Grid", mapwriter::kInteger, mapwriter::kArray, 2),
         "Grid,Array,,,,false,true,3,Integer,Array,,,,"},
        {"an array's key", Bytes().ArrayHead("Blocks", mapwriter::kIdent, mapwriter::kInteger, 1).U32(0).I32(1),
         "Blocks,Array,,,,false,true,3,Ident,Integer,1,,,"},
        {"an array's unknown value", Bytes().ArrayHead("Owners", mapwriter::kInteger, 40, 1).I32(4),
         "Owners,Array,,,,false,true,3,Integer,Unknown,1,,,40"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes stored = Bytes().Variable("Laps", mapwriter::kInteger).I32(5);
        stored.Raw(c.stop.data).Variable("Never", mapwriter::kInteger).I32(1);
        const std::string expected = std::string(kPath) + ",1,Laps,Integer,5,,,false,false,3,,,,,,\r\n" + kPath + ",2," +
                                     c.row + "\r\n";
        int outcome = -1;
        EXPECT_EQ(RowsOf(MapOf(stored, 3), false, kPath, &outcome), expected);
        EXPECT_EQ(outcome, VELDRIN_OK);
    }
}

// A failed map is one row: its path, its error and its notices. A notice of a listed map stands in
// every row.
TEST(MapCsv, FailuresAndNotices) {
    const Bytes score = Bytes().Variable("Score", mapwriter::kInteger).I32(3);
    const ByteVector versionThree = mapwriter::MapWithChunkHead(
        [](mapwriter::ChunkHead& c) {
            c.scriptClassId = 0x11002001u;
            c.version = 3;
        },
        score);
    const std::string notice = "Unexpected script class ID.";
    int outcome = -1;
    EXPECT_EQ(RowsOf(versionThree, false, kPath, &outcome), FailureRow(kPath, "Unsupported metadata chunk version.", notice));
    EXPECT_EQ(outcome, VELDRIN_UNSUPPORTED_VERSION);
    EXPECT_EQ(RowsOf(ByteVector{'G', 'B', 'X'}, false, "a \"b\",c.Gbx"),
              FailureRow("\"a \"\"b\"\",c.Gbx\"", "Error while reading input file."));
    // A read error anywhere leaves the failure's row alone, however many variables came before it.
    Bytes many;
    for (int i = 0; i < 500; ++i) many.Variable(std::to_string(i), mapwriter::kInteger).I32(i);
    EXPECT_EQ(RowsOf(MapOf(Bytes(many).Variable("T", mapwriter::kText).U32(100000), 501)),
              FailureRow(kPath, "Error while reading input file."));

    const Bytes two = Bytes(score).Variable("Title", mapwriter::kText).Text("Night");
    EXPECT_EQ(RowsOf(MapOf(two, 2, 0x11002001u)),
              std::string(kPath) + ",1,Score,Integer,3,," + notice + ",true,false,2,,,,,,\r\n" + kPath + ",2,Title,Text,Night,," +
                  notice + ",true,false,2,,,,,,\r\n");
}

// Paths are made valid UTF-8 as in the JSON.
TEST(MapCsv, PathsAreValidUtf8) {
    const ByteVector file = MapOf(Bytes().Variable("A", mapwriter::kVoid), 1);
    EXPECT_EQ(RowsOf(file, false, "odd-\xFF-name.Gbx"), Row(1, "A,Void,", 1, "odd-\xEF\xBF\xBD-name.Gbx"));
    EXPECT_EQ(RowsOf(file, false, "line\nbreak.Gbx"), Row(1, "A,Void,", 1, "\"line\nbreak.Gbx\""));
}

// On a terminal the control characters of every cell are shown as the listing shows them there, so a
// map cannot steer the terminal; quotes are still doubled, and a cell is quoted only for a comma or a
// quote, its line breaks being visible.
TEST(MapCsv, TheTerminalsFormShowsControlCharacters) {
    struct Case {
        std::string bytes;
        std::string plain;
        std::string terminal;
    } cases[] = {
        {"plain", "plain", "plain"},
        {"red \x1B[31m\x07", "red \x1B[31m\x07", "red \\x1B[31m\\x07"},
        {"tab\tline\nreturn\r", "\"tab\tline\nreturn\r\"", "tab\\tline\\nreturn\\r"},
        {"DEL \x7F C1 \xC2\x9B" "2J \xC2\xA0", "DEL \x7F C1 \xC2\x9B" "2J \xC2\xA0", "DEL \\x7F C1 \\u009B2J \xC2\xA0"},
        {std::string("zero \0,", 7), std::string("\"zero \0,\"", 9), "\"zero \\x00,\""},
        {"quote \" \n", "\"quote \"\" \n\"", "\"quote \"\" \\n\""},
        {"bad \xFF\x1B", "bad \xEF\xBF\xBD\x1B", "bad \xEF\xBF\xBD\\x1B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plain);
        for (const bool terminal : {false, true}) {
            std::string cell;
            char buffer[3];
            OutputSink sink;
            SinkOverBuffer(&sink, buffer, sizeof buffer, AppendToString, &cell);
            WriteCsvText(&sink, c.bytes, terminal);
            FlushSink(&sink);
            EXPECT_EQ(cell, terminal ? c.terminal : c.plain);
        }
    }
    // Inside an array's JSON text, C0 is escaped by JSON already; DEL and C1 are shown, whichever piece
    // of the sink a character's two bytes fall in.
    Bytes stored = Bytes().ArrayHead("A\x1B", mapwriter::kVoid, mapwriter::kText, 2).Text("\x01\x7F").Text("\xC2\x9B\xC2\x9B\xC2\x9B");
    EXPECT_EQ(RowsOf(MapOf(stored, 1), true),
              std::string(kPath) + ",1,A\\x1B,Array,\"[\"\"\\u0001\\x7F\"\",\"\"\\u009B\\u009B\\u009B\"\"]\",,,true,false,1,Void,Text,2,,,\r\n");
}

// A sink that cannot take the rows (out of memory, or a drain that refuses) makes the map's outcome
// "Out of memory.": the caller's report then becomes the failure's.
TEST(MapCsv, ASinkThatFailsIsOutOfMemory) {
    Bytes many;
    for (int i = 0; i < 3000; ++i) many.Variable("Variable" + std::to_string(i), mapwriter::kText).Text("text");
    const ByteVector file = MapOf(many, 3000);
    MapReader map(veldrin_map_new());
    OutputSink sink;
    char buffer[256];
    SinkOverBuffer(&sink, buffer, sizeof buffer, [](void*, OutputSink*) { return false; }, nullptr);
    EXPECT_EQ(WriteMapCsv(&sink, kPath, map.get(), veldrin_map_open_memory(map.get(), file.data(), file.size()), false),
              VELDRIN_OUT_OF_MEMORY);
    EXPECT_TRUE(sink.stopped);
}

// Under a limit (the web page's), rows are written as without one while they fit, and a map whose rows
// pass it is the failure "Out of memory." with its notices, once a row or an element passes it: what
// was written of its rows is taken back.
TEST(MapCsv, ALimitTurnsRowsTooLargeIntoOutOfMemory) {
    Bytes manyVariables;
    for (int i = 0; i < 2000; ++i) manyVariables.Variable(std::to_string(i), mapwriter::kInteger).I32(i);
    Bytes manyElements = Bytes().ArrayHead("A", mapwriter::kInteger, mapwriter::kText, 2000);
    for (int i = 0; i < 2000; ++i) manyElements.I32(i).Text("element");
    const std::string notice = "Unexpected script class ID.";
    struct Case {
        const char* what;
        ByteVector file;
        std::string notices;
    } cases[] = {
        {"many variables", MapOf(manyVariables, 2000), ""},
        {"many elements", MapOf(manyElements, 1), ""},
        {"with the notice", MapOf(manyVariables, 2000, 0x11002001u), notice},
    };
    MapReader map(veldrin_map_new());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string whole;
        ASSERT_TRUE(AppendMapCsv(&whole, kPath, map.get(), veldrin_map_open_memory(map.get(), c.file.data(), c.file.size())));
        const std::string before = "earlier rows\r\n";
        std::string out = before;
        int opened = veldrin_map_open_memory(map.get(), c.file.data(), c.file.size());
        EXPECT_EQ(AppendMapCsvWithin(&out, kPath, map.get(), opened, whole.size()), VELDRIN_OK);
        EXPECT_TRUE(out == before + whole);
        out = before;
        opened = veldrin_map_open_memory(map.get(), c.file.data(), c.file.size());
        EXPECT_EQ(AppendMapCsvWithin(&out, kPath, map.get(), opened, 5000), VELDRIN_OUT_OF_MEMORY);
        EXPECT_EQ(out, before + FailureRow(kPath, "Out of memory.", c.notices));
    }
}

}  // namespace

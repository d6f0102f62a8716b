// SPDX-License-Identifier: GPL-2.0-or-later
// The JSON of a map, parsed with a real JSON parser and compared with what the map writer stored: every
// type, every array form, the stops, read errors and failed opens; JSON strings from arbitrary bytes;
// and the shortest decimal of a float, both with std::to_chars and without it.
#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "map_json.h"
#include "map_writer.h"
#include "veldrin.h"
#include "writer_test_support.h"

// Every allocation of the test program is counted, so that a test can show that writing a map's JSON
// into a string with room enough allocates nothing.
namespace {
std::atomic<size_t> allocations{0};
}  // namespace

// Out of line, so that the compiler sees no free() of what a new-expression gave.
__attribute__((noinline)) void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* block) noexcept { std::free(block); }
__attribute__((noinline)) void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace {

using Json = nlohmann::ordered_json;  // keeps the order of fields, so that equality checks it too
using mapwriter::Bytes;
using mapwriter::ByteVector;
using mapwriter::ChunkHead;
using mapwriter::Header;

constexpr char kPath[] = "maps/Some.Map.Gbx";
constexpr char kReadError[] = "Error while reading input file.";
constexpr char kClassIdNotice[] = "Unexpected script class ID.";

using writertest::MapReader;

float FloatOf(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

uint32_t BitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Numbers with a fraction or an exponent are compared as the float32 they read back as.
Json AsFloats(Json value) {
    if (value.is_number_float()) return static_cast<double>(static_cast<float>(value.get<double>()));
    if (value.is_structured()) {
        for (Json& item : value) item = AsFloats(item);
    }
    return value;
}

// One line as the parser reads it; a line the parser refuses is a failure that shows the line.
Json Parse(const std::string& line) {
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    Json parsed = Json::parse(line, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << line;
    return AsFloats(parsed);
}

// The JSON of an opened (or failed) map, appended behind what the string already holds.
Json JsonOfOpened(veldrin_map* map, int opened, std::string_view path = kPath) {
    std::string out = "earlier line\n";
    AppendMapJson(&out, path, map, opened);
    EXPECT_EQ(out.rfind("earlier line\n", 0), 0u);
    return Parse(out.substr(13));
}

Json JsonOf(const ByteVector& file, std::string_view path = kPath) {
    MapReader map(veldrin_map_new());
    return JsonOfOpened(map.get(), veldrin_map_open_memory(map.get(), file.data(), file.size()), path);
}

// A map with other chunks before the metadata chunk and `after` bytes of them behind it.
ByteVector MapOf(const Bytes& variables, uint32_t count, uint32_t scriptClassId = mapwriter::kScriptClassId,
                 size_t after = 20) {
    ChunkHead head;
    head.variableCount = count;
    head.scriptClassId = scriptClassId;
    return mapwriter::MapFile(mapwriter::Body(head, variables, 300, after));
}

// What a listed map's object holds.
Json Listed(uint32_t count, bool complete, const Json& variables) {
    return Json{{"path", kPath}, {"count", count}, {"complete", complete}, {"variables", variables}};
}

Json Failed(const char* message) { return Json{{"path", kPath}, {"error", message}}; }

Json Real(float value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    return static_cast<double>(value);
}

bool HasKeyForm(uint32_t type) {
    return type == mapwriter::kBoolean || type == mapwriter::kInteger || type == mapwriter::kReal || type == mapwriter::kText;
}

bool HasValueForm(uint32_t type) {
    return HasKeyForm(type) || type == mapwriter::kVec2 || type == mapwriter::kVec3 || type == mapwriter::kInt2 ||
           type == mapwriter::kInt3;
}

// Writes a value of the type, made from the seed, and gives its JSON: null for Void and for the types
// without a value form, of which nothing is written.
Json AddValue(Bytes* bytes, uint32_t type, int seed) {
    switch (type) {
        case mapwriter::kBoolean: {
            const uint32_t stored[] = {0, 1, 0x80000000u};
            bytes->U32(stored[seed % 3]);
            return seed % 3 != 0;
        }
        case mapwriter::kInteger: bytes->I32(-seed * 1000003); return -seed * 1000003;
        case mapwriter::kReal: bytes->F32(static_cast<float>(seed) / 3.0f); return Real(static_cast<float>(seed) / 3.0f);
        case mapwriter::kText: {
            const std::string text = std::string("k\0é", 4) + std::to_string(seed);
            bytes->Text(text);
            return text;
        }
        case mapwriter::kVec2: bytes->F32(0.5f).F32(static_cast<float>(-seed)); return {0.5, -seed};
        case mapwriter::kVec3:
            bytes->F32(1e-40f).F32(3.4e38f).F32(static_cast<float>(seed));
            return {Real(1e-40f), Real(3.4e38f), seed};
        case mapwriter::kInt2: bytes->I32(seed).I32(-seed); return {seed, -seed};
        case mapwriter::kInt3: bytes->I32(seed).I32(INT32_MIN).I32(INT32_MAX); return {seed, INT32_MIN, INT32_MAX};
        default: return nullptr;
    }
}

// "type":"Word", or "Unknown" with the code.
void AddType(Json* object, const char* field, const char* codeField, uint32_t type) {
    (*object)[field] = veldrin_type_name(type);
    if (type > mapwriter::kInt2) (*object)[codeField] = type;
}

Json Variable(const std::string& name, uint32_t type) {
    Json variable = {{"name", name}};
    AddType(&variable, "type", "code", type);
    return variable;
}

TEST(MapJson, EveryScalarTypeWithItsValue) {
    const std::string longName = std::string(1500, 'n') + std::string("\0tail", 5);
    // The longest text a map can hold, with zero bytes, non-ASCII and characters to escape at its end.
    const std::string tail = std::string("\0mid\0", 5) + "Côte d'Azur — 山の道" + "\t\"\\";
    const std::string longText = std::string(65534 - tail.size(), 'x') + tail;
    struct Item {
        std::string name;
        uint32_t type;
        Bytes value;
        Json json;  // null: no "value"
    } items[] = {
        {"False", mapwriter::kBoolean, Bytes().U32(0), false},
        {"True", mapwriter::kBoolean, Bytes().U32(1), true},
        {"HighBit", mapwriter::kBoolean, Bytes().U32(0x80000000u), true},
        {"AllBits", mapwriter::kBoolean, Bytes().U32(0xFFFFFFFFu), true},
        {"Min", mapwriter::kInteger, Bytes().I32(INT32_MIN), INT32_MIN},
        {"Max", mapwriter::kInteger, Bytes().I32(INT32_MAX), INT32_MAX},
        {"Gravity", mapwriter::kReal, Bytes().F32(9.81f), Real(9.81f)},
        {"Tiny", mapwriter::kReal, Bytes().F32(FLT_TRUE_MIN), Real(FLT_TRUE_MIN)},
        {"Huge", mapwriter::kReal, Bytes().F32(-FLT_MAX), Real(-FLT_MAX)},
        {"NaN", mapwriter::kReal, Bytes().U32(0xFFC00001u), "NaN"},
        {"Inf", mapwriter::kReal, Bytes().U32(0x7F800000u), "Infinity"},
        {"MinusInf", mapwriter::kReal, Bytes().U32(0xFF800000u), "-Infinity"},
        {"Empty", mapwriter::kText, Bytes().Text(""), ""},
        {longName, mapwriter::kText, Bytes().Text(longText), longText},
        {"Control", mapwriter::kText, Bytes().Text(std::string("\x01\x1F\x7F\r\n\0", 6)), std::string("\x01\x1F\x7F\r\n\0", 6)},
        {"Minimap", mapwriter::kVec2, Bytes().F32(0.25f).F32(-0.5f), {0.25, -0.5}},
        {"Spawn", mapwriter::kVec3, Bytes().F32(12.5f).U32(0x7FC00000u).U32(0xFF800000u), {12.5, "NaN", "-Infinity"}},
        {"Grid", mapwriter::kInt2, Bytes().I32(32).I32(-48), {32, -48}},
        {"Block", mapwriter::kInt3, Bytes().I32(INT32_MIN).I32(0).I32(INT32_MAX), {INT32_MIN, 0, INT32_MAX}},
        {"", mapwriter::kVoid, Bytes(), nullptr},
    };
    Bytes stored;
    Json variables = Json::array();
    for (const Item& item : items) {
        stored.Variable(item.name, item.type).Raw(item.value.data);
        Json variable = Variable(item.name, item.type);
        if (!item.json.is_null()) variable["value"] = item.json;
        variables.push_back(AsFloats(variable));
    }
    // Not UTF-8: U+FFFD for each maximal subpart (C0, AF, ED, A0, 80 in the name; F0 9F 98, FF in the text).
    stored.Variable("Bad\xC0\xAF\xED\xA0\x80", mapwriter::kText).Text("a\xF0\x9F\x98z\xFF");
    variables.push_back({{"name", "Bad\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
                         {"type", "Text"},
                         {"value", "a\xEF\xBF\xBDz\xEF\xBF\xBD"}});
    const uint32_t count = static_cast<uint32_t>(std::size(items)) + 1;
    EXPECT_EQ(JsonOf(MapOf(stored, count)), Listed(count, true, variables));
}

// Every key type against every value type, with no elements and with three: the elements as their
// values (Void keys) or [key, value] pairs; only the count when both are Void; no "value" and nothing
// after when the walk stops at the first element; no count either for an array of arrays.
TEST(MapJson, ArraysOfEveryKeyTypeAndValueType) {
    std::vector<uint32_t> types;
    for (uint32_t type = mapwriter::kVoid; type <= mapwriter::kInt2 + 1; ++type) types.push_back(type);
    types.push_back(0xFFFFFFFFu);
    for (uint32_t keyType : types) {
        for (uint32_t valueType : types) {
            for (uint32_t count : {0u, 3u}) {
                SCOPED_TRACE(std::to_string(keyType) + " => " + std::to_string(valueType) + ", " + std::to_string(count));
                Bytes stored;
                stored.ArrayHead("A", keyType, valueType, count);
                Json elements = Json::array();
                for (int seed = 1; seed <= static_cast<int>(count); ++seed) {
                    const Json key = AddValue(&stored, keyType, seed);
                    const Json value = AddValue(&stored, valueType, seed + 10);
                    elements.push_back(keyType == mapwriter::kVoid ? value : Json::array({key, value}));
                }
                stored.Variable("After", mapwriter::kInteger).I32(7);

                Json array = Variable("A", mapwriter::kArray);
                AddType(&array, "keyType", "keyCode", keyType);
                AddType(&array, "valueType", "valueCode", valueType);
                const bool arrayOfArrays = valueType == mapwriter::kArray;
                const bool stopsInElements = count > 0 && ((keyType != mapwriter::kVoid && !HasKeyForm(keyType)) ||
                                                           (valueType != mapwriter::kVoid && !HasValueForm(valueType)));
                if (!arrayOfArrays) array["count"] = count;
                const bool bothVoid = keyType == mapwriter::kVoid && valueType == mapwriter::kVoid;
                if (!arrayOfArrays && !stopsInElements && !bothVoid) array["value"] = elements;
                Json variables = Json::array({AsFloats(array)});
                const bool complete = !arrayOfArrays && !stopsInElements;
                if (complete) variables.push_back(Json{{"name", "After"}, {"type", "Integer"}, {"value", 7}});
                EXPECT_EQ(JsonOf(MapOf(stored, 2)), Listed(2, complete, variables));
            }
        }
    }
}

TEST(MapJson, TheWalkStopsAtATypeWithoutValueForm) {
    for (uint32_t type : {4u, 6u, 8u, 12u, 13u, 15u, 1000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(type);
        const Bytes stored = Bytes().Variable("First", mapwriter::kInteger).I32(1).Variable("Stop", type).U32(5)
                                 .Variable("Never", mapwriter::kInteger).I32(2);
        const Json variables = Json::array({Json{{"name", "First"}, {"type", "Integer"}, {"value", 1}}, Variable("Stop", type)});
        EXPECT_EQ(JsonOf(MapOf(stored, 3)), Listed(3, false, variables));
    }
}

// A read error anywhere in the walk leaves the path, the notices and the message, however much was
// written for the variables before.
TEST(MapJson, AReadErrorLeavesOnlyTheError) {
    Bytes many;
    for (int i = 0; i < 5000; ++i) {
        many.ArrayHead("Array" + std::to_string(i), mapwriter::kInteger, mapwriter::kText, 2);
        for (int seed = 0; seed < 2; ++seed) {
            AddValue(&many, mapwriter::kInteger, seed);
            AddValue(&many, mapwriter::kText, seed);
        }
        many.Variable("Text" + std::to_string(i), mapwriter::kText).Text(std::string(30, 't'));
    }
    struct Case {
        const char* what;
        Bytes stored;
        uint32_t count;
    } cases[] = {
        {"a text past the body after 10000 variables", Bytes(many).Variable("T", mapwriter::kText).U32(100000), 10001},
        {"a name past the body", Bytes(many).U32(100000), 10001},
        {"the variables end early", many, 10002},
        {"an element's text past the body",
         Bytes().Variable("I", mapwriter::kInteger).I32(1).ArrayHead("A", mapwriter::kInteger, mapwriter::kText, 3)
             .I32(1).Text("one").I32(2).U32(100000),
         2},
        {"elements past the body", Bytes().ArrayHead("A", mapwriter::kVoid, mapwriter::kInteger, 1000).I32(1), 1},
        {"a name past the body after the largest array of Void keys and values",
         Bytes().ArrayHead("A", mapwriter::kVoid, mapwriter::kVoid, 0x10000000u).U32(100000), 2},
        {"the key before a stop past the body", Bytes().ArrayHead("A", mapwriter::kText, mapwriter::kEnum, 1).U32(100000), 1},
        {"an array count above the limit", Bytes().ArrayHead("A", mapwriter::kInteger, mapwriter::kInteger, 0x10000001u), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The body ends with the metadata chunk, so that nothing behind it is read as variables.
        EXPECT_EQ(JsonOf(MapOf(c.stored, c.count, mapwriter::kScriptClassId, 0)), Failed(kReadError));
        const Json withNotice = {{"path", kPath}, {"notices", {kClassIdNotice}}, {"error", kReadError}};
        EXPECT_EQ(JsonOf(MapOf(c.stored, c.count, 0x11002001u, 0)), withNotice);
    }
}

TEST(MapJson, AFailedOpenIsItsMessage) {
    const Bytes score = Bytes().Variable("Score", mapwriter::kInteger).I32(3);
    const ByteVector body = mapwriter::Body(ChunkHead{}, score, 200, 10);
    auto withHeader = [&](void (*change)(Header&)) { return mapwriter::MapWithHeader(body, change); };
    auto withChunk = [&](void (*change)(ChunkHead&)) { return mapwriter::MapWithChunkHead(change, score); };
    struct Case {
        ByteVector file;
        const char* message;
    } cases[] = {
        {withHeader([](Header& h) { h.magic = "GBY"; }), "Invalid or unsupported file format."},
        {withHeader([](Header& h) { h.format[2] = 'U'; }), "Uncompressed maps not supported."},
        {withHeader([](Header& h) { h.skipSize = 100000; }), kReadError},
        {withHeader([](Header& h) { h.compressedSize = 0; }), "Out of memory."},
        {withHeader([](Header& h) { h.uncompressedSize = 100000; }), "Could not decompress file body."},
        {mapwriter::MapFile(mapwriter::OtherChunks(500)), "Metadata chunk not found."},
        {withChunk([](ChunkHead& c) { c.version = 3; }), "Unsupported metadata chunk version."},
        {withChunk([](ChunkHead& c) { c.variableCount = 0; }), "This map contains no metadata."},
    };
    for (const Case& c : cases) EXPECT_EQ(JsonOf(c.file), Failed(c.message)) << c.message;

    // The notice of an unexpected script class ID comes before the failure of a later field.
    const ByteVector noticed = withChunk([](ChunkHead& c) {
        c.scriptClassId = 0x11002001u;
        c.version = 3;
    });
    const Json withNotice = {{"path", kPath}, {"notices", {kClassIdNotice}}, {"error", "Unsupported metadata chunk version."}};
    EXPECT_EQ(JsonOf(noticed), withNotice);

    // Paths: nothing there, and a folder. The path is written as given, made valid UTF-8.
    MapReader map(veldrin_map_new());
    const char* missing = "/nonexistent-veldrin-folder/\xE9t\xE9.Map.Gbx";
    EXPECT_EQ(JsonOfOpened(map.get(), veldrin_map_open_path(map.get(), missing), missing),
              (Json{{"path", "/nonexistent-veldrin-folder/\xEF\xBF\xBDt\xEF\xBF\xBD.Map.Gbx"}, {"error", "File not found."}}));
    EXPECT_EQ(JsonOfOpened(map.get(), veldrin_map_open_path(map.get(), "/"), "/"),
              (Json{{"path", "/"}, {"error", "Could not open input file."}}));
    veldrin_map_set_body_limit(map.get(), 100);
    const ByteVector file = MapOf(score, 1);
    EXPECT_EQ(JsonOfOpened(map.get(), veldrin_map_open_memory(map.get(), file.data(), file.size())), Failed("Out of memory."));
}

TEST(MapJson, TheNoticeOfAListedMap) {
    const Json expected = {{"path", kPath}, {"notices", {kClassIdNotice}}, {"count", 1}, {"complete", true},
                           {"variables", {{{"name", "Score"}, {"type", "Integer"}, {"value", 3}}}}};
    EXPECT_EQ(JsonOf(MapOf(Bytes().Variable("Score", mapwriter::kInteger).I32(3), 1, 0x11002001u)), expected);
}

// A string that has room for the JSON already is not grown, whatever the map holds.
TEST(MapJson, NoAllocationIntoAStringWithRoom) {
    Bytes stored;
    for (int i = 0; i < 200; ++i) {
        for (uint32_t type : {1u, 2u, 3u, 5u, 9u, 10u, 11u, 14u}) {
            stored.Variable("V", type);
            AddValue(&stored, type, i);
        }
        stored.ArrayHead("A", mapwriter::kText, mapwriter::kVec3, 2);
        for (int seed = 0; seed < 2; ++seed) {
            AddValue(&stored, mapwriter::kText, seed);
            AddValue(&stored, mapwriter::kVec3, seed);
        }
    }
    const uint32_t listed = 200 * 9;
    const ByteVector stops = MapOf(Bytes(stored).ArrayHead("S", mapwriter::kInteger, mapwriter::kClass, 1).I32(4), listed + 1);
    const ByteVector fails = MapOf(Bytes(stored).Variable("T", mapwriter::kText).U32(100000), listed + 1);
    MapReader map(veldrin_map_new());
    std::string out;
    out.reserve(1 << 20);
    for (const ByteVector* file : {&stops, &fails}) {
        const int opened = veldrin_map_open_memory(map.get(), file->data(), file->size());
        out.clear();
        const size_t before = allocations.load();
        AppendMapJson(&out, kPath, map.get(), opened);
        EXPECT_EQ(allocations.load(), before);
        EXPECT_FALSE(Parse(out).is_null());
    }
}

// Under a limit, a map is listed as without one while its object fits with room for one more piece at
// its worst, and is "Out of memory." once a variable or an element could take it past the limit, before
// that piece is written: a text of zero bytes, six times as long escaped, never reaches the string. The
// limit counts the object alone.
TEST(MapJson, ALimitTurnsAnObjectTooLargeIntoOutOfMemory) {
    Bytes manyVariables;
    for (int i = 0; i < 2000; ++i) manyVariables.Variable("Variable" + std::to_string(i), mapwriter::kInteger).I32(i);
    Bytes manyElements = Bytes().ArrayHead("A", mapwriter::kInteger, mapwriter::kReal, 2000);
    for (int i = 0; i < 2000; ++i) manyElements.I32(i).F32(-3.4e38f);
    const std::string zeros(60000, '\0');
    const Bytes longText = Bytes().Variable("Short", mapwriter::kText).Text("x").Variable("Long", mapwriter::kText).Text(zeros);
    const Bytes longKey = Bytes().ArrayHead("A", mapwriter::kText, mapwriter::kVoid, 1).Text(zeros);
    struct Case {
        const char* what;
        ByteVector file;
    } cases[] = {
        {"many variables", MapOf(manyVariables, 2000)},
        {"many elements", MapOf(manyElements, 1)},
        {"a long text", MapOf(longText, 2)},
        {"a long key", MapOf(longKey, 1)},
        {"with the notice", MapOf(manyVariables, 2000, 0x11002001u)},
    };
    MapReader map(veldrin_map_new());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string whole;
        AppendMapJson(&whole, kPath, map.get(), veldrin_map_open_memory(map.get(), c.file.data(), c.file.size()));
        const std::string before(5000, 'b');  // more than the limits below: only the object counts

        std::string out = before;
        int opened = veldrin_map_open_memory(map.get(), c.file.data(), c.file.size());
        EXPECT_EQ(AppendMapJsonWithin(&out, kPath, map.get(), opened, whole.size() + 512), VELDRIN_OK);
        EXPECT_TRUE(out == before + whole);

        out = before;
        out.shrink_to_fit();
        opened = veldrin_map_open_memory(map.get(), c.file.data(), c.file.size());
        EXPECT_EQ(AppendMapJsonWithin(&out, kPath, map.get(), opened, 1000), VELDRIN_OUT_OF_MEMORY);
        ASSERT_EQ(out.rfind(before, 0), 0u);
        Json expected = Failed("Out of memory.");
        if (veldrin_map_notice(map.get(), 0) != VELDRIN_OK) {
            expected = Json{{"path", kPath}, {"notices", {kClassIdNotice}}, {"error", "Out of memory."}};
        }
        EXPECT_EQ(Parse(out.substr(before.size())), expected);
        EXPECT_LE(out.capacity(), 2 * (before.size() + 1000)) << "the object grew past the limit";
    }
}

// ---- Strings ----

std::string JsonString(std::string_view bytes) {
    std::string out;
    AppendJsonString(&out, bytes);
    return out;
}

// What the parser reads from the JSON string of the bytes.
std::string ReadBack(std::string_view bytes) {
    const std::string written = JsonString(bytes);
    const Json parsed = Json::parse(written, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_string()) {
        ADD_FAILURE() << "not a JSON string: " << written;
        return {};
    }
    return parsed.get<std::string>();
}

TEST(JsonString, EscapesAndReplacements) {
    const std::string kFffd = "\xEF\xBF\xBD";
    struct Case {
        std::string bytes;
        std::string read;
    } cases[] = {
        {"plain ASCII ~ and DEL \x7F", "plain ASCII ~ and DEL \x7F"},
        {"\"quoted\" \\ back/slash", "\"quoted\" \\ back/slash"},
        {"\xC2\x80 \xDF\xBF \xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 \xEF\xBF\xBF \xF0\x90\x80\x80 \xF4\x8F\xBF\xBF",
         "\xC2\x80 \xDF\xBF \xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 \xEF\xBF\xBF \xF0\x90\x80\x80 \xF4\x8F\xBF\xBF"},
        // The example of the Unicode Standard for maximal subparts.
        {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", "a" + kFffd + kFffd + kFffd + "b" + kFffd + "c" + kFffd + kFffd + "d"},
        {"\xC0\xAF|\xC1\xBF", kFffd + kFffd + "|" + kFffd + kFffd},                     // overlong two-byte forms
        {"\xE0\x80\xAF|\xE0\x9F\xBF", kFffd + kFffd + kFffd + "|" + kFffd + kFffd + kFffd},  // overlong three-byte
        {"\xF0\x80\x80\xAF|\xF0\x8F\xBF\xBF", std::string() + kFffd + kFffd + kFffd + kFffd + "|" + kFffd + kFffd + kFffd + kFffd},
        {"\xED\xA0\x80|\xED\xBF\xBF", kFffd + kFffd + kFffd + "|" + kFffd + kFffd + kFffd},  // surrogates
        {"\xF4\x90\x80\x80|\xF5\x80|\xFF", kFffd + kFffd + kFffd + kFffd + "|" + kFffd + kFffd + "|" + kFffd},  // above U+10FFFF
        {"\xE2\x82|\xF0\x9F\x98|\xC3", kFffd + "|" + kFffd + "|" + kFffd},  // cut sequences, the last one at the end
        {"\xE2\x82\x41\xF0\x9F\x98\xC3\xA9", kFffd + "A" + kFffd + "\xC3\xA9"},
    };
    for (const Case& c : cases) EXPECT_EQ(ReadBack(c.bytes), c.read) << c.bytes;

    std::string controls;
    for (int byte = 0; byte < 0x20; ++byte) controls.push_back(static_cast<char>(byte));
    EXPECT_EQ(ReadBack(controls), controls);
    EXPECT_EQ(JsonString(controls),
              "\"\\u0000\\u0001\\u0002\\u0003\\u0004\\u0005\\u0006\\u0007\\b\\t\\n\\u000b\\f\\r\\u000e\\u000f"
              "\\u0010\\u0011\\u0012\\u0013\\u0014\\u0015\\u0016\\u0017\\u0018\\u0019\\u001a\\u001b\\u001c\\u001d"
              "\\u001e\\u001f\"");
    EXPECT_EQ(JsonString(std::string("a\0b", 3)), "\"a\\u0000b\"");
}

// Which bytes form a well-formed sequence, as the Unicode Standard lists them: for each lead byte range,
// the range of each following byte.
struct WellFormedRange {
    size_t length;
    unsigned char low[4];
    unsigned char high[4];
};
constexpr WellFormedRange kWellFormed[] = {
    {1, {0x00}, {0x7F}},
    {2, {0xC2, 0x80}, {0xDF, 0xBF}},
    {3, {0xE0, 0xA0, 0x80}, {0xE0, 0xBF, 0xBF}},
    {3, {0xE1, 0x80, 0x80}, {0xEC, 0xBF, 0xBF}},
    {3, {0xED, 0x80, 0x80}, {0xED, 0x9F, 0xBF}},
    {3, {0xEE, 0x80, 0x80}, {0xEF, 0xBF, 0xBF}},
    {4, {0xF0, 0x90, 0x80, 0x80}, {0xF0, 0xBF, 0xBF, 0xBF}},
    {4, {0xF1, 0x80, 0x80, 0x80}, {0xF3, 0xBF, 0xBF, 0xBF}},
    {4, {0xF4, 0x80, 0x80, 0x80}, {0xF4, 0x8F, 0xBF, 0xBF}},
};

// The bytes with U+FFFD for each maximal subpart of an ill-formed sequence: the longest start of a
// well-formed sequence, or one byte.
std::string Replaced(const std::string& bytes) {
    std::string result;
    for (size_t i = 0; i < bytes.size();) {
        size_t longest = 0;
        bool whole = false;
        for (const WellFormedRange& range : kWellFormed) {
            size_t matched = 0;
            while (matched < range.length && i + matched < bytes.size() &&
                   static_cast<unsigned char>(bytes[i + matched]) >= range.low[matched] &&
                   static_cast<unsigned char>(bytes[i + matched]) <= range.high[matched]) {
                ++matched;
            }
            if (matched > longest) longest = matched;
            if (matched == range.length) whole = true;
        }
        const size_t taken = longest == 0 ? 1 : longest;
        result += whole ? bytes.substr(i, taken) : "\xEF\xBF\xBD";
        i += taken;
    }
    return result;
}

TEST(JsonString, RandomBytesAreValidJson) {
    const unsigned char alphabet[] = {0x00, 0x0A, 0x1F, 'a', '"', '\\', 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0,
                                      0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
    std::mt19937 random(20261211);
    for (int round = 0; round < 30000; ++round) {
        std::string bytes(random() % 9, '\0');
        for (char& byte : bytes) byte = static_cast<char>(alphabet[random() % sizeof alphabet]);
        ASSERT_EQ(ReadBack(bytes), Replaced(bytes)) << JsonString(bytes);
    }
    // Every scalar value, UTF-8 encoded, comes back as it was.
    std::string all;
    for (uint32_t code = 0; code <= 0x10FFFF; ++code) {
        if (code >= 0xD800 && code <= 0xDFFF) continue;
        if (code < 0x80) {
            all += static_cast<char>(code);
        } else if (code < 0x800) {
            all += {static_cast<char>(0xC0 | code >> 6), static_cast<char>(0x80 | (code & 0x3F))};
        } else if (code < 0x10000) {
            all += {static_cast<char>(0xE0 | code >> 12), static_cast<char>(0x80 | (code >> 6 & 0x3F)),
                    static_cast<char>(0x80 | (code & 0x3F))};
        } else {
            all += {static_cast<char>(0xF0 | code >> 18), static_cast<char>(0x80 | (code >> 12 & 0x3F)),
                    static_cast<char>(0x80 | (code >> 6 & 0x3F)), static_cast<char>(0x80 | (code & 0x3F))};
        }
    }
    EXPECT_TRUE(ReadBack(all) == all);
}

// ---- Reals ----

std::string RealText(float value, bool withToChars) {
    std::string out;
    if (withToChars) {
        AppendJsonReal(&out, value);
    } else {
        AppendJsonRealWithoutToChars(&out, value);
    }
    return out;
}

TEST(JsonReal, TheTextOfSpecialAndTypicalValues) {
    struct Case {
        uint32_t bits;
        const char* text;
    } cases[] = {
        {0x7FC00000u, "\"NaN\""}, {0xFFC00000u, "\"NaN\""}, {0x7F800001u, "\"NaN\""},
        {0x7F800000u, "\"Infinity\""}, {0xFF800000u, "\"-Infinity\""},
        {BitsOf(0.0f), "0"}, {BitsOf(-0.0f), "-0"}, {BitsOf(1.0f), "1"}, {BitsOf(-40.0f), "-40"},
        {BitsOf(9.81f), "9.81"}, {BitsOf(0.1f), "0.1"}, {BitsOf(0.001f), "0.001"}, {BitsOf(1e-4f), "1e-04"},
        {BitsOf(1.5e-5f), "1.5e-05"}, {BitsOf(100000.0f), "1e+05"}, {BitsOf(16777216.0f), "16777216"},
        {BitsOf(123456792.0f), "123456790"}, {BitsOf(FLT_MAX), "3.4028235e+38"}, {BitsOf(-FLT_MIN), "-1.1754944e-38"},
        {BitsOf(FLT_TRUE_MIN), "1e-45"}, {0x007FFFFFu, "1.1754942e-38"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RealText(FloatOf(c.bits), true), c.text) << std::hex << c.bits;
        EXPECT_EQ(RealText(FloatOf(c.bits), false), c.text) << std::hex << c.bits;
    }
}

// The significant digits of a JSON number and the power of ten of the last one: "-1.5e-05" is 15, -6.
struct Digits {
    std::string digits;
    int power = 0;
};

Digits SignificantDigits(const std::string& number) {
    Digits result;
    const size_t e = number.find('e');
    if (e != std::string::npos) result.power = std::atoi(number.c_str() + e + 1);
    bool fraction = false;
    for (char c : number.substr(0, e)) {
        if (c == '.') fraction = true;
        if (c < '0' || c > '9') continue;
        if (c == '0' && result.digits.empty()) {
            if (fraction) --result.power;
            continue;
        }
        result.digits += c;
        if (fraction) --result.power;
    }
    while (result.digits.size() > 1 && result.digits.back() == '0') {
        result.digits.pop_back();
        ++result.power;
    }
    return result;
}

bool DecimalReadsBack(uint64_t mantissa, int power, float magnitude) {
    char text[48];
    std::snprintf(text, sizeof text, "%llue%d", static_cast<unsigned long long>(mantissa), power);
    return std::strtof(text, nullptr) == magnitude;
}

// The float's text is a JSON number that reads back as the same bits, and no decimal with fewer
// significant digits reads back: neither of the two that enclose the float's exact value.
void ExpectShortest(float value, const std::string& text) {
    const Json parsed = Json::parse(text, nullptr, false);
    ASSERT_TRUE(!parsed.is_discarded() && parsed.is_number()) << text;
    ASSERT_EQ(BitsOf(std::strtof(text.c_str(), nullptr)), BitsOf(value)) << text;
    const Digits digits = SignificantDigits(text);
    if (value == 0 || digits.digits.size() <= 1) return;
    char exact[192];  // every float's exact decimal value has fewer than 120 significant digits
    std::snprintf(exact, sizeof exact, "%.150e", std::fabs(static_cast<double>(value)));
    const size_t fewer = digits.digits.size() - 1;
    uint64_t below = 0;
    for (size_t i = 0, taken = 0; taken < fewer; ++i) {
        if (exact[i] == '.') continue;
        below = below * 10 + static_cast<uint64_t>(exact[i] - '0');
        ++taken;
    }
    const int power = std::atoi(std::strchr(exact, 'e') + 1) - static_cast<int>(fewer - 1);
    EXPECT_FALSE(DecimalReadsBack(below, power, std::fabs(value))) << text << " " << below << "e" << power;
    EXPECT_FALSE(DecimalReadsBack(below + 1, power, std::fabs(value))) << text << " " << below + 1 << "e" << power;
}

// Floats of every exponent (with the smallest, largest and random mantissas, subnormals included) and
// random bit patterns: both ways give the same text, and it is the shortest that reads back.
TEST(JsonReal, ShortestThatReadsBackBothWays) {
    std::mt19937 random(7);
    std::vector<uint32_t> patterns;
    for (uint32_t exponent = 0; exponent < 255; ++exponent) {
        std::vector<uint32_t> mantissas = {0, 1, 2, 3, 0x400000, 0x7FFFFD, 0x7FFFFE, 0x7FFFFF};
        for (int i = 0; i < 24; ++i) mantissas.push_back(random() & 0x7FFFFF);
        for (uint32_t mantissa : mantissas) {
            patterns.push_back(exponent << 23 | mantissa);
            patterns.push_back(0x80000000u | exponent << 23 | mantissa);
        }
    }
    for (int i = 0; i < 60000; ++i) patterns.push_back(static_cast<uint32_t>(random()));
    for (uint32_t bits : patterns) {
        const float value = FloatOf(bits);
        const std::string text = RealText(value, true);
        ASSERT_EQ(RealText(value, false), text) << std::hex << bits;
        if (std::isnan(value) || std::isinf(value)) {
            EXPECT_EQ(text, std::isnan(value) ? "\"NaN\"" : value > 0 ? "\"Infinity\"" : "\"-Infinity\"");
            continue;
        }
        ExpectShortest(value, text);
#if defined(__cpp_lib_to_chars)
        // As the standard library writes it, except that a whole number shows its shortest digits
        // followed by zeros where the library shows the exact value, which is as long.
        char plain[32];
        const std::string library(plain, std::to_chars(plain, plain + sizeof plain, value).ptr);
        const bool wholeNumber = library.find_first_of(".e") == std::string::npos;
        EXPECT_TRUE(text == library || (wholeNumber && text.size() == library.size())) << text << " " << library;
#endif
    }
}

}  // namespace

// SPDX-License-Identifier: GPL-2.0-or-later
// The typed walk and the listing read the same maps alike: the listing written here from the walk's
// values, as the listing's rules say, equals the library's listing, and the walk gives every name and
// text whole (beyond 1023 bytes, zero bytes included) and every number bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "api_fixture.h"
#include "map_writer.h"

namespace {

using mapwriter::Bytes;
using mapwriter::ByteVector;
using mapwriter::ChunkHead;

// A stored text as the listing shows it: up to its first zero byte, at most 1023 bytes (these tests
// keep to ASCII, so no UTF-8 sequence is cut).
std::string Shown(veldrin_text text) {
    std::string shown(text.data, text.size < 1023 ? text.size : 1023);
    return shown.substr(0, shown.find('\0'));
}

std::string Format(const char* format, double value) {
    char formatted[64];
    std::snprintf(formatted, sizeof formatted, format, value);
    return formatted;
}

std::string ValueText(const veldrin_value& value) {
    switch (value.type) {
        case mapwriter::kBoolean: return value.boolean != 0 ? "True" : "False";
        case mapwriter::kInteger: return std::to_string(value.integer[0]);
        case mapwriter::kReal: return Format("%g", value.real[0]);
        case mapwriter::kText: return "\"" + Shown(value.text) + "\"";
        case mapwriter::kVec2: return "<" + Format("%g", value.real[0]) + Format(", %g", value.real[1]) + ">";
        case mapwriter::kVec3:
            return "<" + Format("%g", value.real[0]) + Format(", %g", value.real[1]) + Format(", %g", value.real[2]) + ">";
        case mapwriter::kInt2: return "<" + std::to_string(value.integer[0]) + ", " + std::to_string(value.integer[1]) + ">";
        case mapwriter::kInt3:
            return "<" + std::to_string(value.integer[0]) + ", " + std::to_string(value.integer[1]) + ", " +
                   std::to_string(value.integer[2]) + ">";
        default: return "";
    }
}

bool IsKeyType(uint32_t type) { return type == 1 || type == 2 || type == 3 || type == 5; }

// The listing as the walk gives it, before the 32767-unit cut (these maps stay far below it). How the
// walk ends is asked before it starts and again in its midst, which must foretell it and leave the
// walk where it was.
Outcome ListFromWalk(veldrin_map* map) {
    Outcome outcome;
    std::string& out = outcome.listing;
    out = "Number of variables: " + std::to_string(veldrin_map_variable_count(map));
    const int foreseen = veldrin_map_walk_end(map);
    const veldrin_variable* v;
    int step;
    while ((step = veldrin_map_next_variable(map, &v)) == VELDRIN_ROW) {
        EXPECT_EQ(veldrin_map_walk_end(map), foreseen);
        out += "\n";
        if (!Shown(v->name).empty()) out += Shown(v->name) + " ";
        out += std::string("(") + veldrin_type_name(v->type);
        if (v->type == mapwriter::kVoid) {
            out += ")";
        } else if (v->type == mapwriter::kArray) {
            out += "): ";
            if (v->stopped) {
                out += "...";
                continue;
            }
            out += "[";
            const veldrin_element* e;
            int elementStep;
            while ((elementStep = veldrin_map_next_element(map, &e)) == VELDRIN_ROW) {
                if (e->index > 0) out += ", ";
                if (IsKeyType(e->key->type)) out += ValueText(*e->key) + "=>";
                if (e->stopped) {
                    out += "...";
                    break;
                }
                out += ValueText(*e->value);
            }
            if (elementStep == VELDRIN_DONE) out += "]";
        } else {
            out += v->stopped ? ")..." : "): " + ValueText(*v->value);
        }
    }
    EXPECT_EQ(step, foreseen);
    outcome.status = step == VELDRIN_READ_ERROR ? VELDRIN_READ_ERROR : VELDRIN_OK;
    out += "\n";
    if (outcome.status != VELDRIN_OK) out.clear();
    return outcome;
}

// A value of each form that an array element can hold.
void AddElementValue(Bytes* bytes, uint32_t type, int seed) {
    switch (type) {
        case mapwriter::kBoolean: bytes->U32(seed % 2 ? 0x80000000u : 0u); break;
        case mapwriter::kInteger: bytes->I32(-seed * 1000003); break;
        case mapwriter::kReal: bytes->F32(static_cast<float>(seed) / 3.0f); break;
        case mapwriter::kText: bytes->Text(std::string(static_cast<size_t>(seed), 'k')); break;
        case mapwriter::kVec2: bytes->F32(0.5f).F32(static_cast<float>(-seed)); break;
        case mapwriter::kVec3: bytes->F32(1e-40f).F32(3.4e38f).F32(static_cast<float>(seed)); break;
        case mapwriter::kInt2: bytes->I32(seed).I32(-seed); break;
        case mapwriter::kInt3: bytes->I32(seed).I32(INT32_MIN).I32(INT32_MAX); break;
        default: break;
    }
}

ByteVector MapOf(const Bytes& variables, uint32_t count) {
    ChunkHead head;
    head.variableCount = count;
    return mapwriter::MapFile(mapwriter::Body(head, variables, 64, 8));
}

void ExpectWalkListsAsTheListing(const std::string& what, const ByteVector& file) {
    MapReader listed = NewReader();
    MapReader walked = NewReader();
    const Outcome expected = ListMemory(listed.get(), file);
    const int opened = veldrin_map_open_memory(walked.get(), file.data(), file.size());
    ASSERT_EQ(opened, VELDRIN_OK) << what;
    const Outcome fromWalk = ListFromWalk(walked.get());
    EXPECT_EQ(fromWalk.status, expected.status) << what;
    EXPECT_EQ(fromWalk.listing, expected.listing) << what;
}

TEST(WalkAndListing, EveryArrayOfKeyFormAndValueForm) {
    const uint32_t types[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    for (uint32_t keyType : types) {
        for (uint32_t valueType : types) {
            Bytes variables;
            variables.ArrayHead("A", keyType, valueType, 3);
            for (int element = 1; element <= 3; ++element) {
                AddElementValue(&variables, keyType, element);
                AddElementValue(&variables, valueType, element + 1);
            }
            variables.Variable("After", mapwriter::kInteger).I32(1);
            ExpectWalkListsAsTheListing(std::to_string(keyType) + "=>" + std::to_string(valueType), MapOf(variables, 2));
        }
    }
}

TEST(WalkAndListing, ScalarsStopsAndReadErrors) {
    const std::string longText = std::string(1500, 'x') + "tail";
    const std::string zeroed("ab\0cd", 5);
    struct Case {
        const char* what;
        Bytes variables;
        uint32_t count;
    } cases[] = {
        {"every scalar form",
         Bytes().Variable("B", 1).U32(2).Variable("I", 2).I32(-7).Variable("R", 3).F32(-0.0f).Variable("T", 5).Text("t")
             .Variable("V2", 9).F32(1.5f).F32(2).Variable("V3", 10).U32(0x7FC00000).U32(0xFF800000).U32(0x7F800000)
             .Variable("I3", 11).I32(1).I32(2).I32(3).Variable("I2", 14).I32(4).I32(5).Variable("", 0),
         9},
        {"long and zeroed names and texts", Bytes().Variable(longText, 5).Text(zeroed).Variable(zeroed, 5).Text(longText), 2},
        {"class stops", Bytes().Variable("A", 2).I32(1).Variable("C", 4).U32(0xFFFF), 3},
        {"unknown type stops", Bytes().Variable("U", 99), 2},
        {"a text past the body", Bytes().Variable("A", 2).I32(1).Variable("T", 5).U32(1000), 2},
        {"an array count above the limit", Bytes().ArrayHead("A", 2, 2, 0x10000001), 1},
    };
    for (const Case& c : cases) ExpectWalkListsAsTheListing(c.what, MapOf(c.variables, c.count));
}

// What the listing cannot show, the walk gives whole: names and texts past 1023 bytes and zero bytes,
// NaN payloads and the sign of zero.
TEST(WalkAndListing, TheWalkGivesWhatTheListingCuts) {
    const std::string longText = std::string(60000, 'y') + std::string("\0z", 2);
    const std::string zeroed("\0lead", 5);
    Bytes variables;
    variables.Variable(zeroed, mapwriter::kText).Text(longText);
    variables.Variable("R", mapwriter::kVec3).U32(0x7FC00001).F32(-0.0f).U32(0xFF800000);
    const ByteVector file = MapOf(variables, 2);
    MapReader map = NewReader();
    ASSERT_EQ(veldrin_map_open_memory(map.get(), file.data(), file.size()), VELDRIN_OK);
    const veldrin_variable* v;
    ASSERT_EQ(veldrin_map_next_variable(map.get(), &v), VELDRIN_ROW);
    EXPECT_EQ(std::string(v->name.data, v->name.size), zeroed);
    EXPECT_EQ(std::string(v->value->text.data, v->value->text.size), longText);
    ASSERT_EQ(veldrin_map_next_variable(map.get(), &v), VELDRIN_ROW);
    uint32_t bits;
    std::memcpy(&bits, &v->value->real[0], sizeof bits);
    EXPECT_EQ(bits, 0x7FC00001u);
    EXPECT_TRUE(std::signbit(v->value->real[1]));
    EXPECT_EQ(v->value->real[1], 0.0f);
    EXPECT_TRUE(std::isinf(v->value->real[2]) && v->value->real[2] < 0);
    EXPECT_EQ(veldrin_map_next_variable(map.get(), &v), VELDRIN_DONE);
    EXPECT_EQ(veldrin_map_next_variable(map.get(), &v), VELDRIN_DONE);
}

std::string TerminalListing(veldrin_map* map) {
    const char* text = nullptr;
    size_t size = 0;
    EXPECT_EQ(veldrin_map_listing_terminal(map, &text, &size), VELDRIN_OK);
    return std::string(text, size);
}

std::string Utf8Listing(veldrin_map* map) {
    const char* text = nullptr;
    size_t size = 0;
    EXPECT_EQ(veldrin_map_listing_utf8(map, &text, &size), VELDRIN_OK);
    return std::string(text, size);
}

// The terminal's form shows the control characters of names and texts, and of nothing else: the
// listing's own line ends stay line ends, and everything else is the UTF-8 form byte for byte.
TEST(WalkAndListing, TheTerminalFormShowsTheControlCharactersOfNamesAndTexts) {
    const struct {
        std::string stored;
        std::string shown;
    } cases[] = {
        {"plain", "plain"},
        {"a\nb", "a\\nb"},
        {"line\r\nbreak", "line\\r\\nbreak"},
        {"\ttab", "\\ttab"},
        {"\x1B[2J\x1B]0;title\x07", "\\x1B[2J\\x1B]0;title\\x07"},
        {"\x01\x1F\x7F", "\\x01\\x1F\\x7F"},
        {"c1 \xC2\x80 \xC2\x9B \xC2\x9F", "c1 \\u0080 \\u009B \\u009F"},
        {"\xC2\xA0 kept, C\xC3\xB4te \xE5\xB1\xB1", "\xC2\xA0 kept, C\xC3\xB4te \xE5\xB1\xB1"},
        {"back\\slash \"quoted\"", "back\\slash \"quoted\""},
        {"ill \xFF formed", "ill \xEF\xBF\xBD formed"},
        {"cut\0\x1B hidden", "cut"},
    };
    MapReader map = NewReader();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        const Bytes variables = Bytes().Variable(c.stored, mapwriter::kText).Text(c.stored);
        ChunkHead head;
        head.variableCount = 1;
        const ByteVector file = mapwriter::MapFile(mapwriter::Body(head, variables));
        ASSERT_EQ(veldrin_map_open_memory(map.get(), file.data(), file.size()), VELDRIN_OK);
        EXPECT_EQ(TerminalListing(map.get()), "Number of variables: 1\n" + c.shown + " (Text): \"" + c.shown + "\"\n");
        EXPECT_EQ(TerminalListing(map.get()), "Number of variables: 1\n" + c.shown + " (Text): \"" + c.shown + "\"\n")
            << "asked twice";
    }
    // An ordinary map's terminal form is its UTF-8 form; arrays' texts are a text's too.
    ASSERT_EQ(veldrin_map_open_memory(map.get(), mapwriter::ExampleMap().data(), mapwriter::ExampleMap().size()), VELDRIN_OK);
    EXPECT_EQ(TerminalListing(map.get()), Utf8Listing(map.get()));
    const Bytes array = Bytes().ArrayHead("L", mapwriter::kText, mapwriter::kText, 1).Text("k\n").Text("v\r");
    ChunkHead head;
    head.variableCount = 1;
    const ByteVector file = mapwriter::MapFile(mapwriter::Body(head, array));
    ASSERT_EQ(veldrin_map_open_memory(map.get(), file.data(), file.size()), VELDRIN_OK);
    EXPECT_EQ(TerminalListing(map.get()), "Number of variables: 1\nL (Array): [\"k\\n\"=>\"v\\r\"]\n");
    EXPECT_EQ(Utf8Listing(map.get()), "Number of variables: 1\nL (Array): [\"k\n\"=>\"v\r\"]\n");
}

// Both forms end at the same unit: a listing cut at 32767 units by texts of line feeds shows them all
// escaped, and nothing beyond the cut.
TEST(WalkAndListing, TheTerminalFormIsCutWhereTheListingIs) {
    Bytes variables;
    for (int i = 0; i < 40; ++i) variables.Variable("T", mapwriter::kText).Text(std::string(1000, '\n'));
    ChunkHead head;
    head.variableCount = 40;
    const ByteVector file = mapwriter::MapFile(mapwriter::Body(head, variables));
    MapReader map = NewReader();
    ASSERT_EQ(veldrin_map_open_memory(map.get(), file.data(), file.size()), VELDRIN_OK);
    const uint16_t* units = nullptr;
    size_t count = 0;
    ASSERT_EQ(veldrin_map_listing_utf16(map.get(), &units, &count), VELDRIN_OK);
    ASSERT_EQ(count, 32767u);
    // The units as the listing holds them (ASCII: a unit a byte), a text's line feed as \x01.
    std::string held = "Number of variables: 40";
    for (int i = 0; i < 40; ++i) held += "\r\nT (Text): \"" + std::string(1000, '\x01') + "\"";
    held.resize(32767);
    std::string expected;
    for (size_t i = 0; i < held.size(); ++i) {
        if (held[i] == '\r') continue;  // the listing's own "\r\n" is a line feed
        expected += held[i] == '\x01' ? std::string("\\n") : std::string(1, held[i]);
    }
    EXPECT_TRUE(TerminalListing(map.get()) == expected + "\n");
}

TEST(WalkAndListing, TheTerminalFormNeedsAnOpenedMap) {
    MapReader map = NewReader();
    const char* text = nullptr;
    size_t size = 0;
    EXPECT_EQ(veldrin_map_listing_terminal(map.get(), &text, &size), VELDRIN_MISUSE);
    EXPECT_EQ(veldrin_map_listing_terminal(nullptr, &text, &size), VELDRIN_MISUSE);
    const ByteVector cut = {'G', 'B', 'X'};
    veldrin_map_open_memory(map.get(), cut.data(), cut.size());
    EXPECT_EQ(veldrin_map_listing_terminal(map.get(), &text, &size), VELDRIN_MISUSE);
}

}  // namespace

// SPDX-License-Identifier: GPL-2.0-or-later
// A map as a row of the table across maps, parsed with a real JSON parser: the cells' values are the
// library's listing's own (the listing rebuilt from the cells must be the listing), cells are cut on a
// character's boundary, variables past the first kTableVariables are counted, failures and notices are the
// JSON's.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "map_table.h"
#include "map_writer.h"
#include "sample_maps.h"
#include "utf8.h"
#include "veldrin.h"
#include "writer_test_support.h"

namespace {

using Json = nlohmann::ordered_json;
using mapwriter::Bytes;
using mapwriter::ByteVector;

constexpr char kPath[] = "maps/Some.Map.Gbx";

using writertest::MapReader;
using writertest::MapOf;

Json RowOf(const ByteVector& file) {
    MapReader map(veldrin_map_new());
    std::string row;
    AppendMapTable(&row, kPath, map.get(), veldrin_map_open_memory(map.get(), file.data(), file.size()));
    Json parsed = Json::parse(row, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << row;
    return parsed;
}

// The listing as the cells tell it: each variable's line, its value the cell's.
std::string ListingOfCells(const Json& row) {
    std::string listing = "Number of variables: " + std::to_string(row["count"].get<uint32_t>()) + "\n";
    for (const Json& cell : row["cells"]) {
        const std::string name = cell[0];
        const std::string type = cell[1];
        const std::string value = cell[2];
        listing += name + (name.empty() ? "" : " ") + "(" + type;
        if (type == "Void") {
            listing += ")";
        } else if (type != "Array" && value == "...") {
            listing += ")...";
        } else {
            listing += "): " + (type == "Text" ? "\"" + value + "\"" : value);
        }
        listing += "\n";
    }
    return listing;
}

// On Windows the listing converts texts with Windows's own converter, whose replacements for
// ill-formed UTF-8 are its own; the cells keep the portable rules the page shows everywhere. There,
// only well-formed texts are compared.
bool ShownAlikeEverywhere(const std::string& bytes) {
#ifdef _WIN32
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    for (size_t at = 0; at < bytes.size();) {
        size_t length;
        bool wellFormed;
        DecodeUtf8(data + at, bytes.size() - at, &length, &wellFormed);
        if (!wellFormed) return false;
        at += length;
    }
#else
    (void)bytes;
#endif
    return true;
}

// Whether the listing and the cells both show every name and text whole: none longer than a cell
// (shorter than the listing's 1023 bytes), none with a zero byte or a carriage return (which the
// listing writes otherwise), no more variables than a row takes, and the listing not cut.
bool ListingShowsAllOf(veldrin_map* map, const std::string& listing) {
    if (listing.size() > 30000 || veldrin_map_variable_count(map) > kTableVariables) return false;
    const veldrin_variable* variable;
    auto whole = [](veldrin_text text) {
        const std::string bytes(text.data, text.size);
        return bytes.size() <= kTableCellBytes && bytes.find('\0') == std::string::npos &&
               bytes.find('\r') == std::string::npos && ShownAlikeEverywhere(bytes);
    };
    while (veldrin_map_next_variable(map, &variable) == VELDRIN_ROW) {
        if (!whole(variable->name)) return false;
        if (variable->type == VELDRIN_TYPE_TEXT && !variable->stopped && !whole(variable->value->text)) return false;
        if (variable->type == VELDRIN_TYPE_ARRAY) return false;  // its texts are checked below, by hand
    }
    return true;
}

// The cells hold the values the library's listing writes: for every map whose listing shows its
// names and texts whole, the listing rebuilt from the cells is the listing.
TEST(MapTable, TheCellsAreTheListingsValues) {
    std::vector<mapwriter::NamedMap> maps = mapwriter::FormMaps();
    for (size_t i = 0; i < 40; ++i) maps.push_back(mapwriter::CollectionMap(i));
    size_t compared = 0;
    for (const mapwriter::NamedMap& sample : maps) {
        SCOPED_TRACE(sample.name);
        MapReader map(veldrin_map_new());
        if (veldrin_map_open_memory(map.get(), sample.bytes.data(), sample.bytes.size()) != VELDRIN_OK) continue;
        const char* text;
        size_t size;
        if (veldrin_map_listing_utf8(map.get(), &text, &size) != VELDRIN_OK) continue;
        const std::string listing(text, size);
        if (!ListingShowsAllOf(map.get(), listing)) continue;
        EXPECT_EQ(ListingOfCells(RowOf(sample.bytes)), listing);
        ++compared;
    }
    EXPECT_GE(compared, 25u);
}

// Arrays as the listing writes them, texts quoted inside; where the walk stops, the listing's marker.
TEST(MapTable, ArraysAndStops) {
    Bytes stored;
    stored.ArrayHead("Names", mapwriter::kInteger, mapwriter::kText, 2).I32(1).Text("abc").I32(20).Text("Hello");
    stored.ArrayHead("Path", mapwriter::kVoid, mapwriter::kVec3, 2).F32(1).F32(2.5f).F32(-3).F32(0).F32(0.1f).F32(100000);
    stored.ArrayHead("Voids", mapwriter::kVoid, mapwriter::kVoid, 3);
    stored.ArrayHead("Empty", mapwriter::kText, mapwriter::kBoolean, 0);
    stored.ArrayHead("Owners", mapwriter::kReal, mapwriter::kClass, 1).F32(1e6f);
    EXPECT_EQ(RowOf(MapOf(stored, 6))["cells"],
              Json::parse(R"([["Names","Array","[1=>\"abc\", 20=>\"Hello\"]"],["Path","Array","[<1, 2.5, -3>, <0, 0.1, 100000>]"],
                              ["Voids","Array","[, , ]"],["Empty","Array","[]"],["Owners","Array","[1e+06=>..."]])"));
    const Json stops = RowOf(MapOf(Bytes().Variable("Mode", mapwriter::kEnum), 2));
    EXPECT_EQ(stops, Json::parse(R"({"path":"maps/Some.Map.Gbx","count":2,"complete":false,"cells":[["Mode","Enum","..."]]})"));
    EXPECT_EQ(RowOf(MapOf(Bytes().ArrayHead("Grid", mapwriter::kInteger, mapwriter::kArray, 2), 1))["cells"],
              Json::parse(R"([["Grid","Array","..."]])"));
    EXPECT_EQ(RowOf(MapOf(Bytes().ArrayHead("Keys", mapwriter::kIdent, mapwriter::kText, 2), 1))["cells"],
              Json::parse(R"([["Keys","Array","[..."]])"));
}

// A cell holds kTableCellBytes bytes at most, cut on a character's boundary and marked; texts are
// whole up to there, zero bytes and all; a map's variables past kTableVariables are counted.
TEST(MapTable, CellsAreBoundedAndVariablesCounted) {
    const std::string ellipsis = "\xE2\x80\xA6";
    std::string cut = std::string(kTableCellBytes - 1, 'x') + "\xE5\xB1\xB1";  // 山 across the bound
    Bytes stored;
    stored.Variable(std::string(kTableCellBytes + 5, 'n'), mapwriter::kText).Text(cut);
    stored.Variable("Zero", mapwriter::kText).Text(std::string("a\0b\xFF", 4));
    stored.ArrayHead("Long", mapwriter::kVoid, mapwriter::kInteger, 100);
    for (int i = 0; i < 100; ++i) stored.I32(1000000);
    const Json cells = RowOf(MapOf(stored, 3))["cells"];
    EXPECT_EQ(cells[0][0], std::string(kTableCellBytes, 'n') + ellipsis);
    EXPECT_EQ(cells[0][2], std::string(kTableCellBytes - 1, 'x') + ellipsis);
    EXPECT_EQ(cells[1][2], std::string("a\0b\xEF\xBF\xBD", 6));
    const std::string array = cells[2][2];
    EXPECT_EQ(array.substr(0, 17), "[1000000, 1000000");
    EXPECT_EQ(array.size(), kTableCellBytes + ellipsis.size());
    EXPECT_EQ(array.substr(array.size() - 3), ellipsis);

    Bytes many;
    for (uint32_t i = 0; i < kTableVariables + 25; ++i) many.Variable(std::to_string(i), mapwriter::kInteger).I32(static_cast<int32_t>(i));
    const Json row = RowOf(MapOf(many, kTableVariables + 25));
    EXPECT_EQ(row["cells"].size(), kTableVariables);
    EXPECT_EQ(row["more"], 25);
    EXPECT_EQ(row["cells"][kTableVariables - 1], Json::parse(R"(["199","Integer","199"])"));
}

TEST(MapTable, FailuresAndNoticesAsInTheJson) {
    EXPECT_EQ(RowOf(ByteVector{'G', 'B', 'X'}), Json::parse(R"({"path":"maps/Some.Map.Gbx","error":"Error while reading input file."})"));
    const Json noticed = RowOf(MapOf(Bytes().Variable("Laps", mapwriter::kInteger).I32(3), 1, 0x11002001u));
    EXPECT_EQ(noticed, Json::parse(R"({"path":"maps/Some.Map.Gbx","notices":["Unexpected script class ID."],"count":1,
                                       "complete":true,"cells":[["Laps","Integer","3"]]})"));
    const Json readError = RowOf(MapOf(Bytes().Variable("Laps", mapwriter::kInteger).I32(3).Variable("T", mapwriter::kText).U32(9999), 2));
    EXPECT_EQ(readError, Json::parse(R"({"path":"maps/Some.Map.Gbx","error":"Error while reading input file."})"));
}

}  // namespace

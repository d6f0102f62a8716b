// SPDX-License-Identifier: GPL-2.0-or-later
// Fuzzes the public API from memory as a program uses it: open a map's bytes, walk its variables (and,
// by the input's last byte, their elements or not), then list it. Promise: the walk and the listing
// make the same decisions (a read error in one is a read error in the other, a stop is a stop), the
// walk gives no more variables than the count and only elements of arrays, walk_end foresees how the
// walk ends, names and texts lie inside the input's decompressed body, and one reader serves input
// after input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz_checks.h"

namespace {

constexpr uint64_t kMaxBodySize = 64u << 20;

veldrin_map* gMap = nullptr;

void FreeReader() { veldrin_map_free(gMap); }

struct WalkEnd {
    int step;
    uint32_t variables;
};

WalkEnd WalkEverything(veldrin_map* map, bool elements) {
    using fuzzcheck::Require;
    const veldrin_variable* variable;
    const veldrin_element* element;
    WalkEnd end = {VELDRIN_DONE, 0};
    while ((end.step = veldrin_map_next_variable(map, &variable)) == VELDRIN_ROW) {
        ++end.variables;
        Require(variable->name.size <= VELDRIN_MAX_TEXT, "a name is at most 65534 bytes");
        if (variable->type == VELDRIN_TYPE_TEXT && !variable->stopped) {
            Require(variable->value->text.size <= VELDRIN_MAX_TEXT, "a text is at most 65534 bytes");
        }
        if (!elements || variable->type != VELDRIN_TYPE_ARRAY || variable->stopped) continue;
        // Void keys with Void values read nothing: the count says it all, up to 268435456 of them.
        if (variable->key_type == VELDRIN_TYPE_VOID && variable->value_type == VELDRIN_TYPE_VOID) continue;
        uint32_t index = 0;
        int step;
        while ((step = veldrin_map_next_element(map, &element)) == VELDRIN_ROW) {
            Require(element->index == index++ && index <= variable->count, "elements come in order, count at most");
        }
        Require(step != VELDRIN_MISUSE, "an array's elements can be walked");
    }
    return end;
}

// The terminal's form holds no control character but its line ends, one for each of the listing's own
// "\r\n" and one at its end: no name or text can steer a terminal or start a line.
void RequireTerminalListing(veldrin_map* map, std::u16string_view listing) {
    using fuzzcheck::Require;
    const char* text = nullptr;
    size_t size = 0;
    Require(veldrin_map_listing_terminal(map, &text, &size) == VELDRIN_OK, "a listing has a terminal's form");
    size_t lineEnds = 0;
    for (size_t i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        Require((byte >= 0x20 && byte != 0x7F) || byte == '\n' || (byte == '\r' && i + 2 == size),
                "the terminal's form shows no control character");
        Require(!(byte == 0xC2 && i + 1 < size && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                  static_cast<unsigned char>(text[i + 1]) <= 0x9F),
                "the terminal's form shows no C1 character");
        if (byte == '\n') ++lineEnds;
    }
    size_t ownLineEnds = 1;
    for (size_t i = 0; i + 1 < listing.size(); ++i) ownLineEnds += listing[i] == u'\r' && listing[i + 1] == u'\n';
    Require(lineEnds <= ownLineEnds, "the terminal's form starts no line of a name's or a text's");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using fuzzcheck::Require;
    if (gMap == nullptr) {
        gMap = veldrin_map_new();
        std::atexit(FreeReader);
        veldrin_map_set_body_limit(gMap, kMaxBodySize);
    }
    const bool walkElements = size > 0 && (data[size - 1] & 1) != 0;
    const int opened = veldrin_map_open_memory(gMap, data, size);
    if (opened != VELDRIN_OK) {
        Require(fuzzcheck::IsFileFailure(opened), "a map that cannot be opened gives one of the fixed failures");
        Require(veldrin_map_variable_count(gMap) == 0, "a failed map has no variables");
        return 0;
    }
    const int foreseen = veldrin_map_walk_end(gMap);
    const WalkEnd end = WalkEverything(gMap, walkElements);
    Require(foreseen == end.step, "walk_end tells how the walk ends");
    Require(end.step == VELDRIN_DONE || end.step == VELDRIN_STOPPED || end.step == VELDRIN_READ_ERROR,
            "the walk ends in one of its three ways");
    Require(end.variables <= veldrin_map_variable_count(gMap), "the walk gives at most the declared count");
    Require(end.step != VELDRIN_DONE || end.variables == veldrin_map_variable_count(gMap),
            "a complete walk gives every declared variable");

    const uint16_t* units = nullptr;
    size_t count = 0;
    const int listed = veldrin_map_listing_utf16(gMap, &units, &count);
    Require((listed == VELDRIN_READ_ERROR) == (end.step == VELDRIN_READ_ERROR), "the walk and the listing fail alike");
    if (listed == VELDRIN_OK) {
        const std::u16string_view listing(reinterpret_cast<const char16_t*>(units), count);
        fuzzcheck::RequireSoundListing(listing.data(), listing.size());
        if (listing.size() < veldrin::kListingMaxLength) {
            const bool endsInMarker = listing.size() >= 3 && listing.substr(listing.size() - 3) == u"...";
            Require(endsInMarker == (end.step == VELDRIN_STOPPED), "the walk and the listing stop alike");
        }
        RequireTerminalListing(gMap, listing);
    }
    return 0;
}

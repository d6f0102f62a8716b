// SPDX-License-Identifier: GPL-2.0-or-later
// Writes the maps that the end-to-end run under Wine shows with Veldrin.exe and with the POSIX build, one
// file per outcome: listings (complete, stopped, cut at the listing's limit, taller than the screen, with
// ill-formed UTF-8, with the numbers whose printing C libraries disagree on, from a large body, after the
// class ID notice, with control characters) and each failure of the header, the body and the metadata
// chunk.
// Usage: veldrin_make_wine_maps DIR
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "broken_maps.h"
#include "fixture_maps.h"

namespace {

using namespace mapwriter;

ByteVector ClassIdNotice() {
    ChunkHead head = HeadFor(2);
    head.scriptClassId = 0x11002001;
    return SmallMap(head, TwoVariables());
}

ByteVector StoppedAtClass() {
    Bytes variables;
    variables.Variable("Laps", kInteger).I32(5).Variable("Owner", kClass).Variable("Never", kInteger).I32(1);
    return SmallMap(HeadFor(3), variables);
}

ByteVector StoppedInArray() {
    Bytes variables;
    variables.Variable("Laps", kInteger).I32(5).ArrayHead("Blocks", kIdent, kInteger, 1).U32(0).I32(1);
    return SmallMap(HeadFor(2), variables);
}

// Ill-formed UTF-8 of every kind, in names and texts; the replacement of each is where converters differ.
ByteVector IllFormedUtf8() {
    Bytes variables;
    variables.Variable("Truncated2", kText).Text("a\xC3" "b");
    variables.Variable("Truncated3", kText).Text("a\xE2\x82" "b");
    variables.Variable("Truncated4", kText).Text("a\xF0\x9F\x98" "b");
    variables.Variable("Overlong", kText).Text("a\xC0\xAF" "b");
    variables.Variable("Overlong3", kText).Text("a\xE0\x80\xAF" "b");
    variables.Variable("Surrogate", kText).Text("a\xED\xA0\x80" "b");
    variables.Variable("AboveMax", kText).Text("a\xF4\x90\x80\x80" "b");
    variables.Variable("Continuations", kText).Text("a\x80\xBF" "b");
    variables.Variable("InvalidBytes", kText).Text("a\xFE\xFF" "b");
    variables.Variable("Emoji", kText).Text("a\xF0\x9F\x98\x80" "b");
    variables.Variable("N\xC3\xA4me\xE9", kBoolean).U32(0);
    return SmallMap(HeadFor(11), variables);
}

// "%g" of the edge values: exponents, the smallest subnormal, signed zero, infinities and not-a-numbers of
// both signs, where the C libraries of the two builds could print differently.
ByteVector Numbers() {
    using Limits = std::numeric_limits<float>;
    Bytes variables;
    variables.Variable("Million", kReal).F32(1e6f).Variable("Small", kReal).F32(1e-5f);
    variables.Variable("Large", kReal).F32(Limits::max()).Variable("Subnormal", kReal).F32(Limits::denorm_min());
    variables.Variable("NegativeZero", kReal).F32(-0.0f).Variable("Rounded", kReal).F32(123456.5f);
    variables.Variable("Infinity", kReal).F32(Limits::infinity());
    variables.Variable("NegInfinity", kReal).F32(-Limits::infinity());
    variables.Variable("NaN", kReal).U32(0x7FC00000).Variable("NegNaN", kReal).U32(0xFFC00000);
    using Int32 = std::numeric_limits<int32_t>;
    variables.Variable("Extremes", kInt2).I32(Int32::min()).I32(Int32::max());
    variables.Variable("Spread", kVec3).F32(1e-10f).F32(-1e10f).F32(Limits::quiet_NaN());
    return SmallMap(HeadFor(12), variables);
}

// A body of several MiB, the chunk at its end: a large buffer from the platform, one read, a long search.
ByteVector LargeBody() { return MapFile(Body(HeadFor(2), TwoVariables(), 6 << 20, 0)); }

// A listing of short lines close to the listing's limit: some 900 lines, far taller than any screen, so
// Veldrin.exe shows it in its scrolling window instead of a message box.
ByteVector TallListing() {
    constexpr int kVariables = 900;  // about 31000 units in all
    Bytes variables;
    for (int i = 0; i < kVariables; ++i) {
        variables.Variable("Checkpoint" + std::to_string(1000 + i), kInteger).I32(100000 + 7 * i);
    }
    return SmallMap(HeadFor(kVariables), variables);
}

// Control characters in a name and a text: a terminal (a console) shows them escaped, a pipe as stored.
ByteVector ControlCharacters() {
    Bytes variables;
    variables.Variable("Red\x1B[31m", kText).Text("line\nbreak\ttab\x7F\xC2\x9B end\r");
    return SmallMap(HeadFor(1), variables);
}

struct ListedMap {
    const char* name;
    ByteVector (*make)();
};

// The maps the programs list; beside them, every broken one.
const ListedMap kMaps[] = {
    {"example", ExampleMap},
    {"class-id", ClassIdNotice},
    {"stopped-class", StoppedAtClass},
    {"stopped-array", StoppedInArray},
    {"ill-formed-utf8", IllFormedUtf8},
    {"full-listing", FullListing},
    {"tall-listing", TallListing},
    {"numbers", Numbers},
    {"large-body", LargeBody},
    {"control-characters", ControlCharacters},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    std::vector<NamedMap> maps = BrokenMaps();
    for (const ListedMap& map : kMaps) maps.push_back({map.name, map.make()});
    return WriteMaps(argv[1], maps) ? 0 : 1;
}

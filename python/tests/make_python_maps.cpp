// SPDX-License-Identifier: GPL-2.0-or-later
// Writes the maps the Python package's tests read and compare with the command line, one file each:
//   listed/  every type and its edge values (zero bytes, ill-formed UTF-8, NaN payloads, negative
//            zero, Booleans other than 0 and 1), every array form, each way a walk stops, unknown
//            type codes, the class-ID notice, a listing past its cut, and seeded random maps;
//   broken/  each failure a map can give once it is chosen (tests/support/broken_maps), and a header
//            that declares an empty body.
// Usage: veldrin_make_python_maps DIR
#include <cstdio>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "broken_maps.h"
#include "fixture_maps.h"

namespace {

using namespace mapwriter;

// Every type with a value form, each at its edges.
ByteVector Scalars() {
    using Int32 = std::numeric_limits<int32_t>;
    Bytes variables;
    variables.Variable("Nothing", kVoid);
    variables.Variable("False", kBoolean).U32(0).Variable("True", kBoolean).U32(1);
    variables.Variable("HighBit", kBoolean).U32(0x80000000u);
    variables.Variable("Zero", kInteger).I32(0).Variable("Lowest", kInteger).I32(Int32::min());
    variables.Variable("Highest", kInteger).I32(Int32::max());
    variables.Variable("Gravity", kReal).F32(9.81f);
    variables.Variable("Title", kText).Text("Night run");
    variables.Variable("Minimap", kVec2).F32(0.25f).F32(-0.5f);
    variables.Variable("Spawn", kVec3).F32(12.5f).F32(-0.0f).F32(1e-40f);
    variables.Variable("Grid", kInt2).I32(Int32::min()).I32(Int32::max());
    variables.Variable("Block", kInt3).I32(16).I32(-9).I32(0);
    return SmallMap(HeadFor(13), variables);
}

// Reals in each form of their shortest decimal, and the values without a JSON number.
ByteVector Reals() {
    using Limits = std::numeric_limits<float>;
    const float values[] = {1e6f, 100.0f, 1e-5f, 0.1f, 1.0f / 3.0f, 123456.5f, 16777216.0f, 3.4e38f, Limits::max(),
                            Limits::min(), Limits::denorm_min(), -0.0f, 0.0f, -2.5f, 9.81f, Limits::infinity(),
                            -Limits::infinity()};
    Bytes variables;
    uint32_t count = 0;
    for (float value : values) variables.Variable("Real" + std::to_string(count++), kReal).F32(value);
    // NaNs with their sign and payload: quiet, negative, with a payload, signalling.
    for (uint32_t bits : {0x7FC00000u, 0xFFC00000u, 0x7FC12345u, 0x7F800001u, 0xFFFFFFFFu}) {
        variables.Variable("NaN" + std::to_string(count++), kReal).U32(bits);
    }
    variables.Variable("Vec3NaN", kVec3).F32(1.0f).U32(0xFFC00001u).F32(-0.0f);
    variables.Variable("Vec2Infinite", kVec2).F32(Limits::infinity()).F32(-Limits::infinity());
    return SmallMap(HeadFor(count + 2), variables);
}

// Texts and names as stored: zero bytes, control characters, ill-formed UTF-8 of each kind, long ones.
ByteVector Texts() {
    std::string huge = "Début — ";
    while (huge.size() < 65000) huge += "Route 66, 山の道; ";
    Bytes variables;
    variables.Variable("Zeros", kText).Text(std::string("a\0b\0\0", 5));
    variables.Variable("Controls", kText).Text("tab\tline\r\nquote\"back\\slash\x01\x1F\x7F");
    variables.Variable("Truncated", kText).Text("a\xC3" "b\xE2\x82" "c\xF0\x9F\x98" "d");
    variables.Variable("Overlong", kText).Text("a\xC0\xAF" "b\xE0\x80\xAF" "c");
    variables.Variable("Surrogate", kText).Text("a\xED\xA0\x80" "b\xF4\x90\x80\x80" "c");
    variables.Variable("Stray", kText).Text("a\x80\xBF" "b\xFE\xFF" "c");
    variables.Variable("Ending", kText).Text("end\xE2\x82");
    variables.Variable("Empty", kText).Text("");
    variables.Variable("Huge", kText).Text(huge);
    variables.Variable(std::string("N\xC3\xA4me\xE9\0z", 8), kBoolean).U32(1);
    variables.Variable("", kText).Text(std::string(1, '\0'));
    variables.Variable("Émoji 😀", kText).Text("🏁 finish");
    return SmallMap(HeadFor(12), variables);
}

// Every key type with a key form (and Void) with every value type with a value form (and Void), four
// elements each; the largest array of Void keys and values; an empty one.
ByteVector Arrays() {
    Bytes variables;
    const uint32_t count = AddArraysOfEveryKind(&variables, 4);
    variables.ArrayHead("Largest", kVoid, kVoid, 0x10000000u);
    variables.ArrayHead("Empty", kInteger, kText, 0);
    variables.ArrayHead("EmptyIdent", kIdent, kClass, 0);
    return SmallMap(HeadFor(count + 3), variables);
}

// Laps, then the stop, then a variable the walk never reaches.
ByteVector StoppedAt(const Bytes& stop) {
    Bytes variables;
    variables.Variable("Laps", kInteger).I32(5).Raw(stop.data).Variable("Never", kInteger).I32(1);
    return SmallMap(HeadFor(3), variables);
}

// Variables of random types and values from a seed, with random bytes in names and texts; the walk
// may stop anywhere a random array or type says.
ByteVector RandomMap(uint32_t seed) {
    uint32_t state = seed * 2654435761u + 7;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    auto randomText = [&next] {
        std::string text;
        const uint32_t length = next() % 12;
        for (uint32_t i = 0; i < length; ++i) text += next() % 3 == 0 ? static_cast<char>(next() & 0xFF) : static_cast<char>('a' + next() % 26);
        return text;
    };
    const uint32_t scalars[] = {kVoid, kBoolean, kInteger, kReal, kText, kVec2, kVec3, kInt2, kInt3};
    Bytes variables;
    constexpr uint32_t kVariables = 200;
    for (uint32_t i = 0; i < kVariables; ++i) {
        const uint32_t pick = next() % 40;
        const std::string name = randomText();
        auto addRandom = [&](uint32_t type) {
            switch (type) {
                case kBoolean: variables.U32(next() % 2 == 0 ? next() % 2 : next()); break;
                case kInteger: variables.U32(next()); break;
                case kReal: variables.U32(next()); break;  // any bits: NaNs, infinities, subnormals
                case kText: variables.Text(randomText()); break;
                case kVec2: variables.U32(next()).U32(next()); break;
                case kVec3: variables.U32(next()).U32(next()).U32(next()); break;
                case kInt2: variables.U32(next()).U32(next()); break;
                case kInt3: variables.U32(next()).U32(next()).U32(next()); break;
                default: break;
            }
        };
        if (pick == 0) {
            variables.Variable(name, next() % 2 == 0 ? kEnum : 20 + next() % 100);  // stops here
            continue;
        }
        if (pick < 6) {
            const uint32_t key = scalars[next() % 5];
            const uint32_t value = scalars[next() % 9];
            const uint32_t elements = next() % 6;
            variables.ArrayHead(name, key, value, elements);
            for (uint32_t e = 0; e < elements; ++e) {
                addRandom(key);
                addRandom(value);
            }
            continue;
        }
        const uint32_t type = scalars[next() % 9];
        variables.Variable(name, type);
        addRandom(type);
    }
    return SmallMap(HeadFor(kVariables), variables);
}

struct NamedFile {
    const char* name;
    ByteVector (*make)();
};

const NamedFile kListed[] = {
    {"example", ExampleMap},
    {"scalars", Scalars},
    {"reals", Reals},
    {"texts", Texts},
    {"arrays", Arrays},
    {"class-id", [] { Bytes v; v.Variable("Laps", kInteger).I32(5); return SmallMap(HeadFor(1, 0x11002001), v); }},
    {"stopped-class", [] { return StoppedAt(Bytes().Variable("Owner", kClass)); }},
    {"stopped-enum", [] { return StoppedAt(Bytes().Variable("Mood", kEnum)); }},
    {"stopped-unknown-type", [] { return StoppedAt(Bytes().Variable("Future", 99)); }},
    {"stopped-array-of-arrays", [] { return StoppedAt(Bytes().ArrayHead("Grid", kInteger, kArray, 2)); }},
    {"stopped-key", [] { return StoppedAt(Bytes().ArrayHead("Blocks", kIdent, kInteger, 1).U32(0).I32(1)); }},
    {"stopped-value", [] { return StoppedAt(Bytes().ArrayHead("Owners", kInteger, kClass, 2).I32(4)); }},
    {"stopped-unknown-value", [] { return StoppedAt(Bytes().ArrayHead("Later", kReal, 55, 3).F32(1.5f)); }},
    {"stopped-unknown-key", [] { return StoppedAt(Bytes().ArrayHead("Keys", 77, kInteger, 1).I32(1)); }},
    {"full-listing", FullListing},
    {"random-1", [] { return RandomMap(1); }},
    {"random-2", [] { return RandomMap(2); }},
    {"random-3", [] { return RandomMap(3); }},
    {"random-4", [] { return RandomMap(4); }},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::string root = argv[1];
    for (const char* folder : {"", "/listed", "/broken"}) mkdir((root + folder).c_str(), 0755);
    std::vector<NamedMap> listed;
    for (const NamedFile& map : kListed) listed.push_back({map.name, map.make()});
    std::vector<NamedMap> broken = BrokenMaps();
    Header emptyBody;
    emptyBody.uncompressedSize = 0;
    Bytes laps;
    laps.Variable("Laps", kInteger).I32(5);
    broken.push_back({"empty-body", SmallMap(HeadFor(1), laps, emptyBody)});
    return WriteMaps(root + "/listed", listed) && WriteMaps(root + "/broken", broken) ? 0 : 1;
}

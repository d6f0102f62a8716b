// SPDX-License-Identifier: GPL-2.0-or-later
// Sound maps shared by the fixture generators of the page, the Python package and the Windows checks.
#include "fixture_maps.h"

#include <cstdio>
#include <iterator>
#include <limits>

namespace mapwriter {

// Every field but these two keeps its ChunkHead default.
ChunkHead HeadFor(uint32_t variableCount, uint32_t scriptClassId) {
    ChunkHead head;
    head.variableCount = variableCount;
    head.scriptClassId = scriptClassId;
    return head;
}

// 42 bytes in all: Laps takes 16 (8 for the prefixed name, 4 for the type, 4 for the value) and
// Title 26 (9, 4, then 4 plus the 9 bytes of its text).
Bytes TwoVariables() {
    Bytes variables;
    variables.Variable("Laps", kInteger).I32(5).Variable("Title", kText).Text("Night run");
    return variables;
}

// Body draws the chunks before from seed 1 and those after from seed 2, so the two sides differ.
ByteVector SmallMap(const ChunkHead& head, const Bytes& variables, const Header& header) {
    return MapFile(Body(head, variables, 300, 100), header);
}

// 60 texts of 600 bytes each make 36000, beyond the 32767 the header names.
ByteVector FullListing() {
    constexpr int kVariables = 60;
    const std::string word(600, 'x');  // one long word: a message box wraps at blanks only
    Bytes variables;
    for (int i = 0; i < kVariables; ++i) variables.Variable("Text" + std::to_string(i), kText).Text(word);
    return SmallMap(HeadFor(kVariables), variables);
}

// The words sit in type-code order, 0 to 14 as enum Type numbers them, so a code of 15 or more,
// such as 99, gives "?".
const char* TypeWord(uint32_t type) {
    static const char* const kWords[] = {"Void", "Boolean", "Integer", "Real", "Class", "Text", "Enum", "Array",
                                         "ParamArray", "Vec2", "Vec3", "Int3", "Iso4", "Ident", "Int2"};
    return type < std::size(kWords) ? kWords[type] : "?";
}

// The seed's remainders pick the variant: seed 3 gives Boolean 0x80000000, Integer -3000009, a
// Real NaN with bits 0xFFC00003 and the Text "3" followed by a lone lead byte; seed 4 gives
// Boolean 1, Real 4/3 and "4" followed by a blank and a complete two-byte sequence.
void AddSampleValue(Bytes* bytes, uint32_t type, int seed) {
    using Int32 = std::numeric_limits<int32_t>;
    const auto number = static_cast<float>(seed);
    switch (type) {
        case kBoolean: bytes->U32(seed % 3 == 0 ? 0 : seed % 3 == 1 ? 1 : 0x80000000u); break;
        case kInteger: bytes->I32(-seed * 1000003); break;
        case kReal:
            if (seed % 4 == 3) {
                bytes->U32(0xFFC00000u + static_cast<uint32_t>(seed));  // a NaN with a payload
            } else {
                bytes->F32(number / 3.0f);
            }
            break;
        case kText: bytes->Text(std::to_string(seed) + (seed % 2 == 0 ? " \xC3\xBC" : "\xC3")); break;
        case kVec2: bytes->F32(0.5f).F32(-number); break;
        // 1e-40f lies below the smallest normal float, so it is stored as a subnormal; 3.4e38f is
        // close to the largest finite float.
        case kVec3: bytes->F32(1e-40f).F32(3.4e38f).F32(number); break;
        case kInt2: bytes->I32(seed).I32(-seed); break;
        case kInt3: bytes->I32(seed).I32(Int32::min()).I32(Int32::max()); break;
        // Any code without a case here appends nothing, Void included.
        default: break;  // Void: nothing
    }
}

// 5 key types times 9 value types make 45 arrays, so it returns 45 whatever elementsEach is; keys
// take seeds 1, 2, ... and values seeds 7, 8, ..., so a key and its value differ.
uint32_t AddArraysOfEveryKind(Bytes* variables, uint32_t elementsEach) {
    const uint32_t keys[] = {kVoid, kBoolean, kInteger, kReal, kText};
    const uint32_t values[] = {kVoid, kBoolean, kInteger, kReal, kText, kVec2, kVec3, kInt2, kInt3};
    uint32_t count = 0;
    for (uint32_t key : keys) {
        for (uint32_t value : values) {
            // Names such as "Integer=>Text" or "Void=>Vec3" are built from TypeWord.
            variables->ArrayHead(std::string(TypeWord(key)) + "=>" + TypeWord(value), key, value, elementsEach);
            for (uint32_t i = 0; i < elementsEach; ++i) {
                AddSampleValue(variables, key, static_cast<int>(i + 1));
                AddSampleValue(variables, value, static_cast<int>(i + 7));
            }
            ++count;
        }
    }
    return count;
}

// Stops at the first write that fails: the maps before it stay written and those after it are not
// written.
bool WriteMaps(const std::string& folder, const std::vector<NamedMap>& maps) {
    for (const NamedMap& map : maps) {
        const std::string path = folder + "/" + map.name + ".Map.Gbx";
        if (!WriteFile(path, map.bytes)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace mapwriter

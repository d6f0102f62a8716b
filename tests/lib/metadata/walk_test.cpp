// SPDX-License-Identifier: GPL-2.0-or-later
// The typed walk: what each record gives, where it stops, and that passing an array's elements unasked
// reads exactly what asking for each of them reads, ending the same way, for every type, every array
// of key type and value type, and every cut of their bytes.
#include "metadata/walk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "map_writer.h"

namespace {

using namespace veldrin;
using mapwriter::Bytes;
using mapwriter::ByteVector;

struct Ending {
    int step;         // VELDRIN_DONE, VELDRIN_STOPPED or VELDRIN_READ_ERROR
    size_t consumed;  // bytes read; compared only where the walk did not fail
};

Walk WalkOver(const ByteVector& bytes, size_t size, uint32_t count) {
    Walk walk;
    StartWalk(&walk, MetadataChunk{BodyCursor{bytes.data(), bytes.data() + size}, count});
    return walk;
}

// Passes the variables from the given one on, unasked, as a full listing does.
Ending PassFrom(const ByteVector& bytes, size_t size, uint32_t count, uint32_t first) {
    Walk walk = WalkOver(bytes, size, count);
    const veldrin_variable* variable;
    for (uint32_t i = 0; i < first; ++i) {
        const int step = NextVariable(&walk, &variable);
        if (step != VELDRIN_ROW) return {step, static_cast<size_t>(walk.cursor.position - bytes.data())};
    }
    const int step = PassVariables(&walk);
    return {step, static_cast<size_t>(walk.cursor.position - bytes.data())};
}

// Walks every variable, and every element of each array when elements is set.
Ending WalkAll(const ByteVector& bytes, size_t size, uint32_t count, bool elements) {
    Walk walk = WalkOver(bytes, size, count);
    const veldrin_variable* variable;
    const veldrin_element* element;
    int step;
    while ((step = NextVariable(&walk, &variable)) == VELDRIN_ROW) {
        if (!elements || variable->type != VELDRIN_TYPE_ARRAY) continue;
        while (NextElement(&walk, &element) == VELDRIN_ROW) {
        }
    }
    return {step, static_cast<size_t>(walk.cursor.position - bytes.data())};
}

// Walks the variables and every cut of them every way (elements asked for or passed, variables given
// or passed from the first or the second on) and expects the same ending.
void ExpectPassingWalksAlike(const std::string& what, const Bytes& variables, uint32_t count) {
    for (size_t size = 0; size <= variables.data.size(); ++size) {
        const Ending asked = WalkAll(variables.data, size, count, true);
        const Ending ways[] = {WalkAll(variables.data, size, count, false), PassFrom(variables.data, size, count, 0),
                               PassFrom(variables.data, size, count, 1)};
        for (const Ending& passed : ways) {
            ASSERT_EQ(passed.step, asked.step) << what << ", cut at " << size;
            if (asked.step != VELDRIN_READ_ERROR) {
                ASSERT_EQ(passed.consumed, asked.consumed) << what << ", cut at " << size;
            }
        }
    }
}

// A value of the type as it would be stored; types without a stored form get bytes all the same.
void AddValue(Bytes* bytes, uint32_t type, uint32_t seed) {
    switch (type) {
        case mapwriter::kText: bytes->Text(std::string(seed % 4, 'a')); break;
        case mapwriter::kVoid: break;
        case mapwriter::kVec2: case mapwriter::kInt2: bytes->U32(seed).U32(0); break;
        case mapwriter::kVec3: case mapwriter::kInt3: bytes->U32(seed).U32(1).U32(2); break;
        default: bytes->U32(seed); break;
    }
}

TEST(Walk, GivesEachRecordWhereItLies) {
    Bytes variables;
    variables.Variable("Flag", mapwriter::kBoolean).U32(0x100);
    variables.Variable(std::string("a\0b", 3), mapwriter::kText).Text(std::string(2000, 't'));
    variables.Variable("Spawn", mapwriter::kVec3).F32(1.5f).F32(-0.0f).U32(0x7FC00000);
    variables.ArrayHead("Names", mapwriter::kInteger, mapwriter::kText, 2).I32(-1).Text("abc").I32(20).Text("");
    variables.Variable("Mode", mapwriter::kEnum).U32(0xFFFF);
    Walk walk = WalkOver(variables.data, variables.data.size(), 6);
    const veldrin_variable* v;
    const veldrin_element* e;

    ASSERT_EQ(NextVariable(&walk, &v), VELDRIN_ROW);
    EXPECT_EQ(std::string(v->name.data, v->name.size), "Flag");
    EXPECT_EQ(v->value->type, mapwriter::kBoolean);
    EXPECT_EQ(v->value->boolean, 0x100u);

    ASSERT_EQ(NextVariable(&walk, &v), VELDRIN_ROW);
    EXPECT_EQ(std::string(v->name.data, v->name.size), std::string("a\0b", 3));  // the whole stored name
    EXPECT_EQ(v->value->text.size, 2000u);                                        // the whole stored text

    ASSERT_EQ(NextVariable(&walk, &v), VELDRIN_ROW);
    EXPECT_EQ(v->value->real[0], 1.5f);
    EXPECT_TRUE(std::signbit(v->value->real[1]));
    EXPECT_TRUE(std::isnan(v->value->real[2]));

    ASSERT_EQ(NextVariable(&walk, &v), VELDRIN_ROW);
    EXPECT_EQ(v->type, mapwriter::kArray);
    EXPECT_EQ(v->key_type, mapwriter::kInteger);
    EXPECT_EQ(v->value_type, mapwriter::kText);
    EXPECT_EQ(v->count, 2u);
    ASSERT_EQ(NextElement(&walk, &e), VELDRIN_ROW);
    EXPECT_EQ(e->index, 0u);
    EXPECT_EQ(e->key->integer[0], -1);
    EXPECT_EQ(std::string(e->value->text.data, e->value->text.size), "abc");
    ASSERT_EQ(NextElement(&walk, &e), VELDRIN_ROW);
    EXPECT_EQ(e->index, 1u);
    EXPECT_EQ(NextElement(&walk, &e), VELDRIN_DONE);
    EXPECT_EQ(NextElement(&walk, &e), VELDRIN_DONE);  // outside an array

    ASSERT_EQ(NextVariable(&walk, &v), VELDRIN_ROW);
    EXPECT_EQ(v->type, mapwriter::kEnum);
    EXPECT_TRUE(v->stopped);
    EXPECT_EQ(NextVariable(&walk, &v), VELDRIN_STOPPED);  // the sixth is never read
    EXPECT_EQ(NextVariable(&walk, &v), VELDRIN_STOPPED);
    EXPECT_EQ(walk.cursor.end - walk.cursor.position, 4);
}

TEST(Walk, WhereArraysStop) {
    struct Case {
        const char* what;
        Bytes array;
        bool variableStopped;  // the array itself: an array of arrays
        bool elementStopped;   // the first element
        bool keyRead;
    } cases[] = {
        {"array of arrays", Bytes().Variable("A", mapwriter::kArray).U32(mapwriter::kInteger).U32(mapwriter::kArray),
         true, false, false},
        {"enum keys", Bytes().ArrayHead("A", mapwriter::kEnum, mapwriter::kInteger, 2), false, true, false},
        {"vec2 keys", Bytes().ArrayHead("A", mapwriter::kVec2, mapwriter::kInteger, 2), false, true, false},
        {"class values behind a key", Bytes().ArrayHead("A", mapwriter::kInteger, mapwriter::kClass, 2).I32(7), false,
         true, true},
        {"unknown values behind a void key", Bytes().ArrayHead("A", mapwriter::kVoid, 15, 2), false, true, true},
    };
    for (const Case& c : cases) {
        Walk walk = WalkOver(c.array.data, c.array.data.size(), 2);
        const veldrin_variable* v;
        const veldrin_element* e;
        ASSERT_EQ(NextVariable(&walk, &v), VELDRIN_ROW) << c.what;
        EXPECT_EQ(v->stopped != 0, c.variableStopped) << c.what;
        if (!c.variableStopped) {
            ASSERT_EQ(NextElement(&walk, &e), VELDRIN_ROW) << c.what;
            EXPECT_EQ(e->stopped != 0, c.elementStopped) << c.what;
            if (c.keyRead && e->key->type == mapwriter::kInteger) {
                EXPECT_EQ(e->key->integer[0], 7) << c.what;
            }
            EXPECT_EQ(NextElement(&walk, &e), VELDRIN_STOPPED) << c.what;
        }
        EXPECT_EQ(NextVariable(&walk, &v), VELDRIN_STOPPED) << c.what;
        EXPECT_EQ(walk.cursor.position, walk.cursor.end) << c.what;  // nothing read behind the stop
    }
}

TEST(Walk, PassingEveryScalarTypeAndEveryCut) {
    for (uint32_t type = 0; type <= 16; ++type) {
        if (type == mapwriter::kArray) continue;
        Bytes variables;
        variables.Variable("First", type);
        AddValue(&variables, type, 3);
        variables.Variable("", mapwriter::kInteger).I32(-5);
        ExpectPassingWalksAlike("type " + std::to_string(type), variables, 2);
    }
}

TEST(Walk, PassingEveryArrayOfKeyTypeAndValueTypeAndEveryCut) {
    for (uint32_t keyType = 0; keyType <= 15; ++keyType) {
        for (uint32_t valueType = 0; valueType <= 15; ++valueType) {
            for (uint32_t count : {0u, 1u, 3u}) {
                Bytes variables;
                variables.ArrayHead("A", keyType, valueType, count);
                for (uint32_t element = 0; element < count; ++element) {
                    AddValue(&variables, keyType, element + 1);
                    AddValue(&variables, valueType, element + 2);
                }
                variables.Variable("After", mapwriter::kBoolean).U32(1);
                ExpectPassingWalksAlike("array " + std::to_string(keyType) + "=>" + std::to_string(valueType) +
                                            " of " + std::to_string(count),
                                        variables, 2);
            }
        }
    }
}

TEST(Walk, RefusedLengthsAndCounts) {
    const struct {
        const char* what;
        Bytes variables;
        int step;
        bool ask = true;  // also walk each element (not for a quarter of a billion of them)
    } cases[] = {
        {"name of 65535 bytes", Bytes().U32(0xFFFF).Raw(std::string(70000, 'n')).U32(0), VELDRIN_READ_ERROR},
        {"name of 65534 bytes", Bytes().U32(0xFFFE).Raw(std::string(65534, 'n')).U32(0).Variable("", 0), VELDRIN_DONE},
        {"text longer than the body", Bytes().Variable("T", mapwriter::kText).U32(100).Raw("abc"), VELDRIN_READ_ERROR},
        {"count above 268435456", Bytes().ArrayHead("A", 0, 0, 0x10000001).Variable("", 0), VELDRIN_READ_ERROR},
        {"count of 268435456 with too few bytes",
         Bytes().ArrayHead("A", mapwriter::kInteger, mapwriter::kVec3, 0x10000000).U32(1), VELDRIN_READ_ERROR},
        {"Void elements, 268435456 of them", Bytes().ArrayHead("A", 0, 0, 0x10000000).Variable("", 0), VELDRIN_DONE, false},
        {"array of arrays", Bytes().ArrayHead("A", 2, 7, 5), VELDRIN_STOPPED},
    };
    for (const auto& c : cases) {
        const Ending passed = WalkAll(c.variables.data, c.variables.data.size(), 2, false);
        EXPECT_EQ(passed.step, c.step) << c.what;
        if (!c.ask) continue;
        const Ending asked = WalkAll(c.variables.data, c.variables.data.size(), 2, true);
        EXPECT_EQ(asked.step, c.step) << c.what;
        if (c.step != VELDRIN_READ_ERROR) {
            EXPECT_EQ(passed.consumed, asked.consumed) << c.what;
        }
    }
}

}  // namespace

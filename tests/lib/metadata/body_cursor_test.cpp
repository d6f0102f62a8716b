// SPDX-License-Identifier: GPL-2.0-or-later
// Reads through the cursor lie wholly inside the body. A text is given whole, where it lies, however
// long (up to 65534 bytes) and whatever bytes it holds; a refused one leaves nothing to show.
#include "metadata/body_cursor.h"

#include <gtest/gtest.h>

#include <string>

#include "map_writer.h"

namespace {

using namespace veldrin;
using mapwriter::Bytes;

// Builds a cursor over the first min(cut, size) bytes; the default cut of SIZE_MAX covers them
// all, while a cut of 2 on six bytes puts the end at data + 2.
BodyCursor CursorOver(const Bytes& bytes, size_t cut = SIZE_MAX) {
    const size_t size = cut < bytes.data.size() ? cut : bytes.data.size();
    return BodyCursor{bytes.data.data(), bytes.data.data() + size};
}

TEST(BodyCursor, FieldsAndSkipsPastTheEndAreRefusedWithoutMoving) {
    // Six bytes in all: four for the U32, then two raw bytes, so after the read exactly 2 remain.
    const Bytes bytes = Bytes().U32(0x04030201).Raw("\x05\x06");
    BodyCursor cursor = CursorOver(bytes);
    uint32_t value = 0;
    EXPECT_TRUE(SkipBytes(&cursor, 0));
    EXPECT_TRUE(ReadUint32(&cursor, &value));
    EXPECT_EQ(value, 0x04030201u);
    EXPECT_FALSE(ReadUint32(&cursor, &value));  // only 2 are left
    EXPECT_FALSE(SkipBytes(&cursor, 3));
    // A skip of UINT64_MAX must be refused, not wrapped around to a position before the end.
    EXPECT_FALSE(SkipBytes(&cursor, UINT64_MAX));
    // Still at offset 4 after the three refusals, so a refused read or skip leaves the position
    // where it was.
    EXPECT_EQ(cursor.position, bytes.data.data() + 4);
    EXPECT_TRUE(SkipBytes(&cursor, 2));
    EXPECT_EQ(cursor.position, cursor.end);
}

TEST(ReadText, GivesTheWholeStoredTextOrRefusesIt) {
    const std::string longest(65534, 'd');
    struct Case {
        const char* what;
        Bytes bytes;
        bool read;
        size_t consumed;   // bytes the cursor moved when the text was read
        std::string text;  // as given
    } cases[] = {
        {"empty", Bytes().U32(0), true, 4, ""},
        {"short", Bytes().Text("Score"), true, 9, "Score"},
        {"65534 is the longest accepted", Bytes().Text(longest), true, 65538, longest},
        {"zero bytes are part of the text", Bytes().U32(5).Raw(std::string("ab\0de", 5)), true, 9,
         std::string("ab\0de", 5)},
        {"65535 is refused", Bytes().U32(0xFFFF).Raw(std::string(70000, 'e')), false, 0, ""},
        {"the comparison is unsigned", Bytes().U32(0xFFFFFFFF), false, 0, ""},
        {"a text past the body's end", Bytes().U32(6).Raw("abc"), false, 0, ""},
        {"a length cut off", Bytes().Raw("\x05\x00"), false, 0, ""},
    };
    // For a refused case the consumed count and text are never compared; the 65535 case holds
    // 70000 bytes, so it is refused for its length alone, and 0xFFFFFFFF would pass a signed
    // comparison as -1.
    for (const Case& c : cases) {
        BodyCursor cursor = CursorOver(c.bytes);
        veldrin_text text = {nullptr, 0};
        ASSERT_EQ(ReadText(&cursor, &text), c.read) << c.what;
        if (!c.read) continue;
        // Consumed is four length bytes plus the text: "Score" gives 4 + 5 = 9, and the longest
        // text gives 4 + 65534 = 65538.
        EXPECT_EQ(static_cast<size_t>(cursor.position - c.bytes.data.data()), c.consumed) << c.what;
        EXPECT_EQ(std::string(text.data, text.size), c.text) << c.what;
    }
}

TEST(ReadText, TextsFollowOneAnotherWithNoGap) {
    // The three texts take 7, 4 and 9 bytes, 20 in all, and the last read must end exactly at the
    // cursor's end.
    const Bytes bytes = Bytes().Text("one").Text("").Text("three");
    BodyCursor cursor = CursorOver(bytes);
    veldrin_text text;
    ASSERT_TRUE(ReadText(&cursor, &text));
    EXPECT_EQ(std::string(text.data, text.size), "one");
    ASSERT_TRUE(ReadText(&cursor, &text));
    EXPECT_EQ(text.size, 0u);
    ASSERT_TRUE(ReadText(&cursor, &text));
    EXPECT_EQ(std::string(text.data, text.size), "three");
    EXPECT_EQ(cursor.position, cursor.end);
}

}  // namespace

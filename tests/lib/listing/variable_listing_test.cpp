// SPDX-License-Identifier: GPL-2.0-or-later
// One line per variable: name, type word, value. Types without a text form stop the listing; a value
// that cannot be read drops the whole listing for the read error.
#include "listing/listing.h"

#include <gtest/gtest.h>

#include <string>

#include "listing_fixture.h"
#include "map_writer.h"

namespace {

using namespace veldrin;

using mapwriter::Bytes;
namespace type = mapwriter;

// These cases show the following rules. Any nonzero boolean prints True. Integers print as signed
// 32-bit values. Texts are quoted with no escaping of quotes or line breaks. A type with no text
// form prints its type word, then "...", and stops. A name is cut at its first zero byte, and an
// empty name drops the space before the parenthesis.
TEST(VariableListing, OneLinePerType) {
    ExpectVariableLines({
        {"void", Bytes().Variable("Ready", type::kVoid), "Ready (Void)", VELDRIN_DONE},
        {"false", Bytes().Variable("B", type::kBoolean).U32(0), "B (Boolean): False", VELDRIN_DONE},
        {"true 1", Bytes().Variable("B", type::kBoolean).U32(1), "B (Boolean): True", VELDRIN_DONE},
        {"true 2", Bytes().Variable("B", type::kBoolean).U32(2), "B (Boolean): True", VELDRIN_DONE},
        {"true all bits", Bytes().Variable("B", type::kBoolean).U32(0xFFFFFFFF), "B (Boolean): True", VELDRIN_DONE},
        {"integer -1", Bytes().Variable("I", type::kInteger).U32(0xFFFFFFFF), "I (Integer): -1", VELDRIN_DONE},
        {"integer min", Bytes().Variable("I", type::kInteger).U32(0x80000000), "I (Integer): -2147483648", VELDRIN_DONE},
        {"real 0.1", Bytes().Variable("R", type::kReal).U32(0x3DCCCCCD), "R (Real): 0.1", VELDRIN_DONE},
        {"real 1.5", Bytes().Variable("R", type::kReal).U32(0x3FC00000), "R (Real): 1.5", VELDRIN_DONE},
        {"real -2", Bytes().Variable("R", type::kReal).U32(0xC0000000), "R (Real): -2", VELDRIN_DONE},
        {"text", Bytes().Variable("T", type::kText).Text("Blue sky"), "T (Text): \"Blue sky\"", VELDRIN_DONE},
        {"empty text", Bytes().Variable("T", type::kText).Text(""), "T (Text): \"\"", VELDRIN_DONE},
        {"text with a line break and quotes", Bytes().Variable("T", type::kText).Text("a\r\n\"b\""),
         "T (Text): \"a\r\n\"b\"\"", VELDRIN_DONE},
        {"vec2", Bytes().Variable("V", type::kVec2).F32(1.5f).F32(-2.0f), "V (Vec2): <1.5, -2>", VELDRIN_DONE},
        {"vec3 of zeros", Bytes().Variable("V", type::kVec3).F32(0).F32(0).F32(0), "V (Vec3): <0, 0, 0>", VELDRIN_DONE},
        {"int3", Bytes().Variable("V", type::kInt3).I32(1).I32(-2).I32(3), "V (Int3): <1, -2, 3>", VELDRIN_DONE},
        {"int2", Bytes().Variable("V", type::kInt2).I32(-7).I32(2147483647), "V (Int2): <-7, 2147483647>", VELDRIN_DONE},
        {"class", Bytes().Variable("C", type::kClass), "C (Class)...", VELDRIN_STOPPED},
        {"enum", Bytes().Variable("C", type::kEnum), "C (Enum)...", VELDRIN_STOPPED},
        {"param array", Bytes().Variable("C", type::kParamArray), "C (ParamArray)...", VELDRIN_STOPPED},
        {"iso4", Bytes().Variable("C", type::kIso4), "C (Iso4)...", VELDRIN_STOPPED},
        {"ident", Bytes().Variable("C", type::kIdent), "C (Ident)...", VELDRIN_STOPPED},
        {"code 15", Bytes().Variable("C", 15), "C (Unknown)...", VELDRIN_STOPPED},
        {"code 0xFFFFFFFF", Bytes().Variable("C", 0xFFFFFFFF), "C (Unknown)...", VELDRIN_STOPPED},
        {"empty name", Bytes().Variable("", type::kInteger).I32(5), "(Integer): 5", VELDRIN_DONE},
        {"name whose first byte is zero", Bytes().Variable(std::string("\0ab", 3), type::kInteger).I32(5), "(Integer): 5",
         VELDRIN_DONE},
        {"name with a zero byte further in", Bytes().Variable(std::string("ab\0cd", 5), type::kVoid), "ab (Void)",
         VELDRIN_DONE},
        {"non-ASCII name", Bytes().Variable("C\xC3\xB4te", type::kVoid), "C\xC3\xB4te (Void)", VELDRIN_DONE},
    });
}

// On POSIX systems the library converts ill-formed UTF-8 itself, one U+FFFD per maximal subpart; on
// Windows the system's conversion decides.
#ifndef _WIN32
TEST(VariableListing, IllFormedTextsShowReplacementCharacters) {
    // The byte 0xFF can never start a UTF-8 sequence, so it becomes one U+FFFD, which is EF BF BD
    // in UTF-8.
    ExpectVariableLines({
        {"ill-formed name", Bytes().Variable("a\xFF" "b", type::kVoid), "a\xEF\xBF\xBD" "b (Void)", VELDRIN_DONE},
    });
}
#endif

// The chunk claims six variables but only five are written; the enum stops the walk before a sixth
// would be needed. The Origin bits are the same ones the "real 1.5" and "real -2" cases read.
TEST(VariableListing, ReproducesTheWorkedExample) {
    Bytes variables;
    variables.Variable("Score", type::kInteger).I32(3);
    variables.Variable("Title", type::kText).Text("Blue sky");
    variables.Variable("Origin", type::kVec2).U32(0x3FC00000).U32(0xC0000000);
    variables.Variable("", type::kBoolean).U32(0);
    variables.Variable("Mode", type::kEnum);
    const ListingResult result = ListVariablesOf(variables, 6);  // the sixth is never read
    EXPECT_EQ(result.end, VELDRIN_STOPPED);
    EXPECT_EQ(result.text,
              "Number of variables: 6\r\nScore (Integer): 3\r\nTitle (Text): \"Blue sky\"\r\n"
              "Origin (Vec2): <1.5, -2>\r\n(Boolean): False\r\nMode (Enum)...");
}

TEST(VariableListing, AStopLeavesLaterVariablesUnread) {
    Bytes variables;
    variables.Variable("A", type::kInteger).I32(1).Variable("B", type::kClass).U32(0xFFFF);  // garbage behind
    const ListingResult result = ListVariablesOf(variables, 3);
    EXPECT_EQ(result.end, VELDRIN_STOPPED);
    EXPECT_EQ(result.text, "Number of variables: 3\r\nA (Integer): 1\r\nB (Class)...");
    // The four garbage bytes behind the class variable stay unread.
    EXPECT_EQ(result.unreadBytes, 4u);
}

// Both the 1500-byte name and the 1027-byte text are cut to 1023 bytes.
TEST(VariableListing, LongTextsAreCutTo1023Bytes) {
    const std::string name(1500, 'n');
    const std::string text = std::string(1023, 't') + "rest";
    const ListingResult result = ListVariablesOf(Bytes().Variable(name, type::kText).Text(text), 1);
    EXPECT_EQ(OnlyVariableLine(result), std::string(1023, 'n') + " (Text): \"" + std::string(1023, 't') + "\"");
    // The cut bytes are still consumed, so nothing is left behind the variable.
    EXPECT_EQ(result.unreadBytes, 0u);
}

// How a sequence cut in two is shown is the conversion's decision: the library's own on POSIX systems
// gives one U+FFFD, while Windows' (Wine's, for one) may drop the cut bytes instead.
#ifndef _WIN32
TEST(VariableListing, ASequenceCutByThe1023ByteLimitIsOneReplacementCharacter) {
    // The 1023-byte limit keeps 1022 't' bytes and only the lead byte E5 of the three-byte
    // sequence; that lone lead becomes one U+FFFD, and the last two bytes of the sequence and
    // "rest" are dropped.
    const std::string text = std::string(1022, 't') + "\xE5\xB1\xB1" + "rest";
    const ListingResult result = ListVariablesOf(Bytes().Variable("T", type::kText).Text(text), 1);
    EXPECT_EQ(OnlyVariableLine(result), "T (Text): \"" + std::string(1022, 't') + "\xEF\xBF\xBD\"");
    EXPECT_EQ(result.unreadBytes, 0u);
}
#endif

// Every variable must be read whole: any cut of the variable bytes is a read error, never a value
// made of bytes that are not there.
TEST(VariableListing, EveryCutOfTheVariablesIsAReadError) {
    // One variable of each readable type plus an array, ten in all, to match the count passed
    // below.
    Bytes variables;
    variables.Variable("Void", type::kVoid);
    variables.Variable("Bool", type::kBoolean).U32(1);
    variables.Variable("Int", type::kInteger).I32(-5);
    variables.Variable("Real", type::kReal).F32(0.5f);
    variables.Variable("Text", type::kText).Text("abc");
    variables.Variable("Vec2", type::kVec2).F32(1).F32(2);
    variables.Variable("Vec3", type::kVec3).F32(1).F32(2).F32(3);
    variables.Variable("Int3", type::kInt3).I32(1).I32(2).I32(3);
    variables.Variable("Int2", type::kInt2).I32(1).I32(2);
    variables.ArrayHead("Arr", type::kText, type::kInteger, 2).Text("k").I32(1).Text("").I32(2);
    // The whole sequence must list cleanly first, so that each failure below comes from the cut
    // alone.
    ASSERT_EQ(ListVariablesOf(variables, 10).end, VELDRIN_DONE);
    // Every prefix, from no bytes up to one byte short, must fail; none may end as done or
    // stopped.
    for (size_t length = 0; length < variables.data.size(); ++length) {
        Bytes cut;
        // The cast turns the size_t length into a signed iterator offset.
        cut.data.assign(variables.data.begin(), variables.data.begin() + static_cast<long>(length));
        const ListingResult result = ListVariablesOf(cut, 10);
        ASSERT_EQ(result.end, VELDRIN_READ_ERROR) << "cut at " << length;
    }
}

TEST(VariableListing, RefusedTextsAreReadErrors) {
    // Bytes whose first four are 0xFFFF where a name should start are refused; in the second call,
    // 0xFFFFFFFF is refused in the text value's place.
    EXPECT_EQ(ListVariablesOf(Bytes().U32(0xFFFF), 1).end, VELDRIN_READ_ERROR);
    EXPECT_EQ(ListVariablesOf(Bytes().Variable("T", type::kText).U32(0xFFFFFFFF), 1).end, VELDRIN_READ_ERROR);
}

// A full listing is cut at 32767 units, yet every later variable is still read, so a read error behind
// the cut still wins.
TEST(VariableListing, AFullListingStillReadsEveryVariable) {
    // Each line holds a 1000-unit name, so forty lines pass 32767 units and the listing is cut
    // partway.
    Bytes variables;
    const std::string name(1000, 'x');
    for (int i = 0; i < 40; ++i) variables.Variable(name, type::kInteger).I32(i);
    const ListingResult full = ListVariablesOf(variables, 40);
    EXPECT_EQ(full.end, VELDRIN_DONE);
    EXPECT_EQ(full.units, 32767u);
    EXPECT_EQ(full.unreadBytes, 0u);

    // The 41st variable lies entirely behind the cut, yet reading its refused text still turns the
    // whole run into a read error.
    variables.Variable("late", type::kText).U32(0xFFFF);
    EXPECT_EQ(ListVariablesOf(variables, 41).end, VELDRIN_READ_ERROR);
}

}  // namespace

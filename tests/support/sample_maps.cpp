// SPDX-License-Identifier: GPL-2.0-or-later
#include "sample_maps.h"

#include "fixture_maps.h"

#include <limits>

namespace mapwriter {

namespace {

// ---- Forms ----

ByteVector NonAsciiNames() {
    // Five variables in all, the array counting as one.
    Bytes variables;
    variables.Variable("Nom du circuit", kText).Text("Côte d'Azur — 山の道");
    variables.Variable("Ĉefa_名前", kInteger).I32(42);
    variables.Variable("Émoji 😀", kText).Text("🏁 finish");
    variables.Variable("مسار", kText).Text("طريق الصحراء");
    variables.ArrayHead("Étapes", kText, kText, 2).Text("première").Text("Zürich").Text("двое").Text("東京");
    return SmallMap(HeadFor(5), variables);
}

// Laps, then the stop bytes, then Never; count is what the head claims and each caller sets it:
// stopped-class claims 3 (Laps, Owner, Never), stopped-unknown-type 2.
ByteVector StoppedAt(const Bytes& stop, uint32_t count) {
    Bytes variables;
    variables.Variable("Laps", kInteger).I32(5).Raw(stop.data).Variable("Never", kInteger).I32(1);
    return SmallMap(HeadFor(count), variables);
}

// Texts longer than the listing's 1023 bytes, with zero bytes, control characters and line ends.
ByteVector LongTexts() {
    // The length 5 keeps the zero byte and "tail", which a plain C string would end before; the
    // name is 2005 bytes.
    const std::string longName = std::string(2000, 'n') + std::string("\0tail", 5);
    std::string mixed;
    // Fifty rounds of tabs, CR LF, a lone CR, control bytes, a zero byte and non-ASCII text.
    for (int i = 0; i < 50; ++i) mixed += "line " + std::to_string(i) + "\tcol\r\nnext\rcr\x01\x1F\x7F" + std::string(1, '\0') + "é山;";
    // Starts at 11 bytes and grows by 10 until it reaches 60000, so it ends at 60001 bytes.
    std::string huge = "Début — ";
    while (huge.size() < 60000) huge += "Route 66, ";  // the longest text a map holds is 65534 bytes
    Bytes variables;
    // The value is 5004 bytes: 5000 of x, a zero byte, then "end".
    variables.Variable(longName, kText).Text(std::string(5000, 'x') + std::string("\0end", 4));
    variables.Variable("Mixed", kText).Text(mixed);
    variables.Variable("Huge", kText).Text(huge);
    variables.Variable("Empty", kText).Text("");
    // A nameless variable whose text is a single zero byte.
    variables.Variable("", kText).Text(std::string(1, '\0'));
    return SmallMap(HeadFor(5), variables);
}

// What a table's cells must survive: separators, quotes and line breaks in names and texts, cells
// that begin with a formula's sign or with blanks, a name met twice.
ByteVector Separators() {
    // Eight variables; the second Formula repeats a name with another type.
    Bytes variables;
    variables.Variable("Name, with comma", kText).Text("a, b; c\td");
    variables.Variable("Say \"hi\"", kText).Text("\"quoted\" and \"\"doubled\"\"");
    variables.Variable("Two\nlines", kText).Text("one\r\ntwo\nthree\rfour\r\n");
    variables.Variable("Formula", kText).Text("=1+2");
    variables.Variable("Blanks", kText).Text("  padded  ");
    variables.Variable("Minus", kInteger).I32(-7);
    variables.Variable("Formula", kInteger).I32(3);
    // Keys and values alternate: k,1 pairs with v"1, and k LF 2 pairs with v CR LF 2.
    variables.ArrayHead("Pairs", kText, kText, 2).Text("k,1").Text("v\"1").Text("k\n2").Text("v\r\n2");
    return SmallMap(HeadFor(8), variables);
}

// Every key type with a key form (and Void) with every value type with a value form (and Void), two
// elements each; the largest array of Void keys and values; an empty one; one of 1000 elements.
ByteVector Arrays() {
    // 45 arrays come from AddArraysOfEveryKind and three more follow, so the head claims 48.
    Bytes variables;
    const uint32_t count = AddArraysOfEveryKind(&variables, 2);
    // Void keys and values append nothing per element, so 0x10000000 elements take no bytes beyond
    // the head.
    variables.ArrayHead("Largest", kVoid, kVoid, 0x10000000u);
    variables.ArrayHead("Empty", kInteger, kText, 0);
    // With Void keys, each of the 1000 elements is just its Integer value: 0, 7, ..., 6993.
    variables.ArrayHead("Thousand", kVoid, kInteger, 1000);
    for (int i = 0; i < 1000; ++i) variables.I32(i * 7);
    return SmallMap(HeadFor(count + 3), variables);
}

// The numbers whose shortest decimals take each form, and the ones without a JSON number.
ByteVector Numbers() {
    using Limits = std::numeric_limits<float>;
    // Sixteen variables, two to a line where they fit.
    Bytes variables;
    variables.Variable("Million", kReal).F32(1e6f).Variable("Small", kReal).F32(1e-5f);
    variables.Variable("Large", kReal).F32(Limits::max()).Variable("Subnormal", kReal).F32(Limits::denorm_min());
    variables.Variable("NegativeZero", kReal).F32(-0.0f).Variable("Rounded", kReal).F32(123456.5f);
    variables.Variable("Tenth", kReal).F32(0.1f).Variable("Third", kReal).F32(1.0f / 3.0f);
    variables.Variable("Infinity", kReal).F32(Limits::infinity());
    variables.Variable("NegInfinity", kReal).F32(-Limits::infinity());
    // The bit patterns give one quiet NaN of each sign.
    variables.Variable("NaN", kReal).U32(0x7FC00000).Variable("NegNaN", kReal).U32(0xFFC00000);
    using Int32 = std::numeric_limits<int32_t>;
    variables.Variable("Extremes", kInt2).I32(Int32::min()).I32(Int32::max());
    variables.Variable("Spread", kVec3).F32(1e-10f).F32(-1e10f).F32(Limits::quiet_NaN());
    // A Boolean with all 32 bits set rather than 0 or 1.
    variables.Variable("HundredThousand", kReal).F32(100000.0f).Variable("Booleans", kBoolean).U32(0xFFFFFFFFu);
    return SmallMap(HeadFor(16), variables);
}

ByteVector IllFormedUtf8() {
    Bytes variables;
    // Each escape ends its literal so that the next letter, a hex digit b, c or d, is not read
    // into it: "\xC3b" would be a single escape.
    variables.Variable("Truncated", kText).Text("a\xC3" "b\xE2\x82" "c\xF0\x9F\x98" "d");
    variables.Variable("Overlong", kText).Text("a\xC0\xAF" "b\xE0\x80\xAF" "c");
    variables.Variable("Surrogate", kText).Text("a\xED\xA0\x80" "b\xF4\x90\x80\x80" "c");
    variables.Variable("Stray", kText).Text("a\x80\xBF" "b\xFE\xFF" "c");
    // The ill-formed bytes sit in a name rather than in a text.
    variables.Variable("N\xC3\xA4me\xE9", kBoolean).U32(1);
    return SmallMap(HeadFor(5), variables);
}

// 1200 Integer variables, Variable0 to Variable1199, each holding its own index.
ByteVector ManyVariables() {
    constexpr int kVariables = 1200;
    Bytes variables;
    for (int i = 0; i < kVariables; ++i) variables.Variable("Variable" + std::to_string(i), kInteger).I32(i);
    return SmallMap(HeadFor(kVariables), variables);
}

// ---- A collection ----

const char* const kMapNames[] = {"Canyon", "Night Run", "Côte d'Azur", "Desert Loop", "山の道", "Ice Rink", "Harbour"};
const char* const kAuthors[] = {"veldrin", "Mapper", "Zoé", "night_owl"};

// Fills the variables of the collection map at index and sets count to how many were added, for
// the head. Index 0 gets 8: MapName "Canyon 0", Author veldrin, IsNight 0, LapCount 1, GoldTime
// 30000, Gravity 100000, Spawn and Tags.
Bytes CollectionVariables(size_t index, uint32_t* count) {
    const int seed = static_cast<int>(index);
    Bytes variables;
    *count = 0;
    // Every plain variable goes through add so that the count keeps in step; Tags is counted by
    // hand because ArrayHead does not go through add.
    auto add = [&](const char* name, uint32_t type) -> Bytes& {
        ++*count;
        return variables.Variable(name, type);
    };
    add("MapName", kText).Text(std::string(kMapNames[index % 7]) + " " + std::to_string(index));
    // A remainder of 1 leaves Author out and 2 gives it an empty text; the rest take one of the
    // four authors.
    if (index % 5 == 2) {
        add("Author", kText).Text("");
    } else if (index % 5 != 1) {
        add("Author", kText).Text(kAuthors[index % 4]);
    }
    if (index % 3 == 0) {
        add("IsNight", kBoolean).U32(index % 2 == 0 ? 0 : 1);
    } else {
        add("Mood", kText).Text(index % 2 == 0 ? "Night" : "Day");
    }
    add("LapCount", kInteger).I32(seed % 7 + 1);
    add("GoldTime", kInteger).I32(30000 + seed * 37);
    // 11 is tested before 13, so index 143, a multiple of both, gets 100000.
    add("Gravity", kReal).F32(index % 11 == 0 ? 100000.0f : index % 13 == 0 ? 1.5e-5f : 9.81f);
    if (index % 4 == 0) add("Spawn", kVec3).F32(12.5f).F32(static_cast<float>(seed) / 8.0f).F32(-40.0f);
    if (index % 9 == 0) {
        ++*count;
        variables.ArrayHead("Tags", kVoid, kText, 2).Text("race").Text(index % 2 == 0 ? "tech, fast" : "fun");
    }
    // Indexes 22, 45, 68, ... end on a Class variable with no value bytes; it is counted like the
    // rest.
    if (index % 23 == 22) add("Owner", kClass);  // the walk stops here
    return variables;
}

// The number with zeros in front, to width digits.
std::string Padded(size_t number, size_t width) {
    std::string digits = std::to_string(number);
    return std::string(digits.size() < width ? width - digits.size() : 0, '0') + digits;
}

}  // namespace

// These names become file names, so they carry non-ASCII text, a comma and quotes themselves. Each
// stopped map puts one thing after Laps: a Class, the unknown type 99, an array of arrays, an
// Ident key, or value type 40.
std::vector<NamedMap> FormMaps() {
    return {
        {"example", ExampleMap()},
        {"Côte d'Azur 山の道", NonAsciiNames()},
        {"class-id", SmallMap(HeadFor(2, 0x11002001), TwoVariables())},
        {"stopped-class", StoppedAt(Bytes().Variable("Owner", kClass), 3)},
        {"stopped-unknown-type", StoppedAt(Bytes().Variable("Future", 99), 2)},
        {"stopped-array-of-arrays", StoppedAt(Bytes().ArrayHead("Grid", kInteger, kArray, 2), 3)},
        {"stopped-key", StoppedAt(Bytes().ArrayHead("Blocks", kIdent, kInteger, 1).U32(0).I32(1), 3)},
        {"stopped-value", StoppedAt(Bytes().ArrayHead("Owners", kInteger, 40, 1).I32(4), 3)},
        {"long-texts", LongTexts()},
        {"separators, \"quoted\"", Separators()},
        {"arrays", Arrays()},
        {"numbers", Numbers()},
        {"ill-formed-utf8", IllFormedUtf8()},
        {"many-variables", ManyVariables()},
    };
}

// Every 17th index (16, 33, ...) takes a broken map, going through the list in turn: 16 gives
// "m00016 empty.Map.Gbx" and 33 gives "m00033 only-magic.Map.Gbx". Other names end in "
// Côte.Map.Gbx" when the last digit is 3, in ".MAP.GBX" when it is 7, and in ".Map.Gbx" otherwise.
NamedMap CollectionMap(size_t index) {
    std::string prefix = "m";
    prefix += Padded(index, 5);
    if (index % 17 == 16) {
        // The whole list of broken maps is built again on each such call.
        const std::vector<NamedMap> broken = BrokenMaps();
        const NamedMap& map = broken[(index / 17) % broken.size()];
        return {prefix.append(" ").append(map.name).append(".Map.Gbx"), map.bytes};
    }
    const char* suffix = index % 10 == 3 ? " Côte.Map.Gbx" : index % 10 == 7 ? ".MAP.GBX" : ".Map.Gbx";
    uint32_t count = 0;
    const Bytes variables = CollectionVariables(index, &count);
    // A remainder of 5 by 29 (5, 34, ...) uses the class ID of the class-id form map.
    const uint32_t scriptClassId = index % 29 == 5 ? 0x11002001u : kScriptClassId;
    return {prefix.append(suffix), SmallMap(HeadFor(count, scriptClassId), variables)};
}

// Fifty maps share a b folder and five b folders share an a folder: index 1234 is in group 24,
// giving "a04/b4/".
std::string CollectionFolder(size_t index) {
    const size_t group = index / 50;
    std::string folder = "a";
    folder.append(Padded(group / 5, 2)).append("/b").append(std::to_string(group % 5)).append("/");
    return folder;
}

}  // namespace mapwriter

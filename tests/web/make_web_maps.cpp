// SPDX-License-Identifier: GPL-2.0-or-later
// Writes the maps that the web page's tests select in headless Chromium (tests/web/check) and that the
// npm package's tests read (js/check), one file per case:
//   listed/    maps the page lists, compared card by card with the POSIX program: every type, every
//              array form, each way a walk stops, non-ASCII names, long texts, reals of every form,
//              the class ID notice;
//   broken/    each failure a chosen file can give, compared the same way;
//   large/     a body of 256 MiB, listed and compared, and timed;
//   hostile/   maps made to exhaust a reader, whose card must show its message within seconds.
// Usage: veldrin_make_web_maps DIR
#include <cstdio>
#include <limits>
#include <string>
#include <sys/stat.h>

#include "broken_maps.h"
#include "map_writer.h"

namespace {

using namespace mapwriter;

ChunkHead HeadFor(uint32_t variableCount, uint32_t scriptClassId = kScriptClassId) {
    ChunkHead head;
    head.variableCount = variableCount;
    head.scriptClassId = scriptClassId;
    return head;
}

ByteVector SmallMap(const ChunkHead& head, const Bytes& variables, const Header& header = {}) {
    return MapFile(Body(head, variables, 300, 100), header);
}

Bytes TwoVariables() {
    Bytes variables;
    variables.Variable("Laps", kInteger).I32(5).Variable("Title", kText).Text("Night run");
    return variables;
}

// ---- Listed ----

ByteVector NonAsciiNames() {
    Bytes variables;
    variables.Variable("Nom du circuit", kText).Text("Côte d'Azur — 山の道");
    variables.Variable("Ĉefa_名前", kInteger).I32(42);
    variables.Variable("Émoji 😀", kText).Text("🏁 finish");
    variables.Variable("مسار", kText).Text("طريق الصحراء");
    variables.ArrayHead("Étapes", kText, kText, 2).Text("première").Text("Zürich").Text("двое").Text("東京");
    return SmallMap(HeadFor(5), variables);
}

ByteVector ClassIdNotice() { return SmallMap(HeadFor(2, 0x11002001), TwoVariables()); }

ByteVector StoppedAt(const Bytes& stop, uint32_t count) {
    Bytes variables;
    variables.Variable("Laps", kInteger).I32(5).Raw(stop.data).Variable("Never", kInteger).I32(1);
    return SmallMap(HeadFor(count), variables);
}

// Texts longer than the listing's 1023 bytes, with zero bytes, control characters and line ends, and
// one longer than the page shows at first.
ByteVector LongTexts() {
    const std::string longName = std::string(2000, 'n') + std::string("\0tail", 5);
    std::string mixed;
    for (int i = 0; i < 50; ++i) mixed += "line " + std::to_string(i) + "\tcol\r\nnext\rcr\x01\x1F\x7F" + std::string(1, '\0') + "é山;";
    std::string huge = "Début — ";
    while (huge.size() < 60000) huge += "Route 66, ";  // the longest text a map holds is 65534 bytes
    Bytes variables;
    variables.Variable(longName, kText).Text(std::string(5000, 'x') + std::string("\0end", 4));
    variables.Variable("Mixed", kText).Text(mixed);
    variables.Variable("Huge", kText).Text(huge);
    variables.Variable("Empty", kText).Text("");
    variables.Variable("", kText).Text(std::string(1, '\0'));
    return SmallMap(HeadFor(5), variables);
}

// The type words of the types used here, for the names of the arrays.
const char* const kTypeWords[] = {"Void", "Boolean", "Integer", "Real", "Class", "Text", "Enum", "Array",
                                         "ParamArray", "Vec2", "Vec3", "Int3", "Iso4", "Ident", "Int2"};

// A value of the type, made from the seed.
void AddValue(Bytes* bytes, uint32_t type, int seed) {
    switch (type) {
        case kBoolean: bytes->U32(seed % 2 == 0 ? 0 : 0x80000000u); break;
        case kInteger: bytes->I32(-seed * 1000003); break;
        case kReal: bytes->F32(static_cast<float>(seed) / 3.0f); break;
        case kText: bytes->Text(std::to_string(seed).append(" ü")); break;
        case kVec2: bytes->F32(0.5f).F32(static_cast<float>(-seed)); break;
        case kVec3: bytes->F32(1e-40f).F32(3.4e38f).F32(static_cast<float>(seed)); break;
        case kInt2: bytes->I32(seed).I32(-seed); break;
        case kInt3: bytes->I32(seed).I32(std::numeric_limits<int32_t>::min()).I32(std::numeric_limits<int32_t>::max()); break;
        default: break;  // Void: nothing
    }
}

// Every key type with a key form (and Void) with every value type with a value form (and Void), two
// elements each; the largest array of Void keys and values; an empty one; one of 1000 elements.
ByteVector Arrays() {
    const uint32_t keys[] = {kVoid, kBoolean, kInteger, kReal, kText};
    const uint32_t values[] = {kVoid, kBoolean, kInteger, kReal, kText, kVec2, kVec3, kInt2, kInt3};
    Bytes variables;
    uint32_t count = 0;
    for (uint32_t key : keys) {
        for (uint32_t value : values) {
            const uint32_t elements = key == kVoid && value == kVoid ? 3 : 2;
            const std::string name = std::string(kTypeWords[key]) + "=>" + kTypeWords[value];
            variables.ArrayHead(name, key, value, elements);
            for (uint32_t i = 0; i < elements; ++i) {
                AddValue(&variables, key, static_cast<int>(i + 1));
                AddValue(&variables, value, static_cast<int>(i + 7));
            }
            ++count;
        }
    }
    variables.ArrayHead("Largest", kVoid, kVoid, 0x10000000u);
    variables.ArrayHead("Empty", kInteger, kText, 0);
    variables.ArrayHead("Thousand", kVoid, kInteger, 1000);
    for (int i = 0; i < 1000; ++i) variables.I32(i * 7);
    return SmallMap(HeadFor(count + 3), variables);
}

// The numbers whose shortest decimals take each form, and the ones without a JSON number.
ByteVector Numbers() {
    using Limits = std::numeric_limits<float>;
    Bytes variables;
    variables.Variable("Million", kReal).F32(1e6f).Variable("Small", kReal).F32(1e-5f);
    variables.Variable("Large", kReal).F32(Limits::max()).Variable("Subnormal", kReal).F32(Limits::denorm_min());
    variables.Variable("NegativeZero", kReal).F32(-0.0f).Variable("Rounded", kReal).F32(123456.5f);
    variables.Variable("Tenth", kReal).F32(0.1f).Variable("Third", kReal).F32(1.0f / 3.0f);
    variables.Variable("Infinity", kReal).F32(Limits::infinity());
    variables.Variable("NegInfinity", kReal).F32(-Limits::infinity());
    variables.Variable("NaN", kReal).U32(0x7FC00000).Variable("NegNaN", kReal).U32(0xFFC00000);
    using Int32 = std::numeric_limits<int32_t>;
    variables.Variable("Extremes", kInt2).I32(Int32::min()).I32(Int32::max());
    variables.Variable("Spread", kVec3).F32(1e-10f).F32(-1e10f).F32(Limits::quiet_NaN());
    return SmallMap(HeadFor(14), variables);
}

ByteVector IllFormedUtf8() {
    Bytes variables;
    variables.Variable("Truncated", kText).Text("a\xC3" "b\xE2\x82" "c\xF0\x9F\x98" "d");
    variables.Variable("Overlong", kText).Text("a\xC0\xAF" "b\xE0\x80\xAF" "c");
    variables.Variable("Surrogate", kText).Text("a\xED\xA0\x80" "b\xF4\x90\x80\x80" "c");
    variables.Variable("Stray", kText).Text("a\x80\xBF" "b\xFE\xFF" "c");
    variables.Variable("N\xC3\xA4me\xE9", kBoolean).U32(1);
    return SmallMap(HeadFor(5), variables);
}

// More text than the listing holds: "Copy as text" is cut at 32767 units, the JSON is whole.
ByteVector FullListing() {
    constexpr int kVariables = 60;
    Bytes variables;
    for (int i = 0; i < kVariables; ++i) variables.Variable("Text" + std::to_string(i), kText).Text(std::string(600, 'x'));
    return SmallMap(HeadFor(kVariables), variables);
}

// Reals of every form, for the writer's shortest decimals and for the readers that turn the numbers of
// the JSON back into its text: bit patterns spread over every exponent and mantissa, NaNs and
// subnormals among them.
ByteVector Reals() {
    constexpr uint32_t kReals = 2000;
    Bytes variables;
    uint32_t state = 0x12345678u;
    for (uint32_t i = 0; i < kReals; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        variables.Variable("Real" + std::to_string(i), kReal).U32(state);
    }
    return SmallMap(HeadFor(kReals), variables);
}

// More variables than the page shows at first.
ByteVector ManyVariables() {
    constexpr int kVariables = 1200;
    Bytes variables;
    for (int i = 0; i < kVariables; ++i) variables.Variable("Variable" + std::to_string(i), kInteger).I32(i);
    return SmallMap(HeadFor(kVariables), variables);
}

// ---- Large and hostile ----

// 256 MiB of other chunks, about three times compressible, with the metadata chunk at its very end.
ByteVector LargeBody() {
    constexpr size_t kBody = size_t{256} << 20;
    const ByteVector chunk = MetadataChunk(HeadFor(2), TwoVariables());
    return MapFile(Body(HeadFor(2), TwoVariables(), kBody - chunk.size(), 0));
}

// A header that asks for a body of 4 GiB - 1 bytes, with a few bytes of it.
ByteVector DeclaresFourGiB() { return MapFileWithRawBody(ByteVector(64, 0x11), 0xFFFFFFFFu); }

// A few MiB that decompress to 1 GiB of zeros, with no metadata chunk in them.
ByteVector Bomb() { return MapFile(ByteVector(size_t{1} << 30, 0)); }

// 20 million Void variables with empty names: 8 zero bytes each, a JSON object of 500 MB.
ByteVector MillionsOfVariables() {
    constexpr uint32_t kVariables = 20'000'000;
    Bytes variables;
    variables.Raw(ByteVector(size_t{8} * kVariables, 0));
    return MapFile(Body(HeadFor(kVariables), variables, 0, 0));
}

// An array of 50 million Booleans, all false: 4 zero bytes each, a JSON object of 300 MB.
ByteVector MillionsOfElements() {
    constexpr uint32_t kElements = 50'000'000;
    Bytes variables;
    variables.ArrayHead("Flags", kVoid, kBoolean, kElements).Raw(ByteVector(size_t{4} * kElements, 0));
    return MapFile(Body(HeadFor(1), variables, 0, 0));
}

struct FolderMap {
    const char* folder;
    const char* name;
    ByteVector (*make)();
};

const FolderMap kMaps[] = {
    {"listed", "example.Map.Gbx", ExampleMap},
    {"listed", "Côte d'Azur 山の道.Map.Gbx", NonAsciiNames},
    {"listed", "class-id.Map.Gbx", ClassIdNotice},
    {"listed", "stopped-class.Map.Gbx", [] { return StoppedAt(Bytes().Variable("Owner", kClass), 3); }},
    {"listed", "stopped-unknown-type.Map.Gbx", [] { return StoppedAt(Bytes().Variable("Future", 99), 2); }},
    {"listed", "stopped-array-of-arrays.Map.Gbx", [] { return StoppedAt(Bytes().ArrayHead("Grid", kInteger, kArray, 2), 3); }},
    {"listed", "stopped-key.Map.Gbx", [] { return StoppedAt(Bytes().ArrayHead("Blocks", kIdent, kInteger, 1).U32(0).I32(1), 3); }},
    {"listed", "stopped-value.Map.Gbx", [] { return StoppedAt(Bytes().ArrayHead("Owners", kInteger, kClass, 1).I32(4), 3); }},
    {"listed", "long-texts.Map.Gbx", LongTexts},
    {"listed", "arrays.Map.Gbx", Arrays},
    {"listed", "numbers.Map.Gbx", Numbers},
    {"listed", "reals.Map.Gbx", Reals},
    {"listed", "ill-formed-utf8.Map.Gbx", IllFormedUtf8},
    {"listed", "full-listing.Map.Gbx", FullListing},
    {"listed", "many-variables.Map.Gbx", ManyVariables},
    {"large", "body-256MiB.Map.Gbx", LargeBody},
    {"hostile", "declares-4GiB.Map.Gbx", DeclaresFourGiB},
    {"hostile", "bomb-1GiB.Map.Gbx", Bomb},
    {"hostile", "20-million-variables.Map.Gbx", MillionsOfVariables},
    {"hostile", "50-million-elements.Map.Gbx", MillionsOfElements},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::string root = argv[1];
    for (const char* folder : {"listed", "broken", "large", "hostile"}) mkdir((root + "/" + folder).c_str(), 0755);
    for (const FolderMap& map : kMaps) {
        const std::string path = root + "/" + map.folder + "/" + map.name;
        if (!WriteFile(path, map.make())) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    for (const mapwriter::NamedMap& map : BrokenMaps()) {
        const std::string path = root + "/broken/" + map.name + ".Map.Gbx";
        if (!WriteFile(path, map.bytes)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}

// SPDX-License-Identifier: GPL-2.0-or-later
// Writes the maps that the web page's tests select in headless Chromium (tests/web/check) and that the
// npm package's tests read (js/check), one file per case:
//   listed/    maps the page lists, compared card by card with the POSIX program: one of each form
//              (tests/support/sample_maps: every type and array form, each way a walk stops,
//              non-ASCII names, long texts, the class ID notice), reals of every form, a cut listing;
//   broken/    each failure a chosen file can give, compared the same way;
//   large/     a body of 256 MiB, listed and compared, and timed;
//   hostile/   maps made to exhaust a reader, whose card must show its message within seconds.
// Usage: veldrin_make_web_maps DIR
#include <cstdio>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "fixture_maps.h"
#include "sample_maps.h"

namespace {

using namespace mapwriter;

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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::string root = argv[1];
    for (const char* folder : {"listed", "broken", "large", "hostile"}) mkdir((root + "/" + folder).c_str(), 0755);
    std::vector<NamedMap> listed = FormMaps();
    listed.push_back({"reals", Reals()});
    listed.push_back({"full-listing", FullListing()});
    const std::vector<NamedMap> large = {{"body-256MiB", LargeBody()}};
    const std::vector<NamedMap> hostile = {
        {"declares-4GiB", DeclaresFourGiB()},
        {"bomb-1GiB", Bomb()},
        {"20-million-variables", MillionsOfVariables()},
        {"50-million-elements", MillionsOfElements()},
    };
    const bool written = WriteMaps(root + "/listed", listed) && WriteMaps(root + "/broken", BrokenMaps()) &&
                         WriteMaps(root + "/large", large) && WriteMaps(root + "/hostile", hostile);
    return written ? 0 : 1;
}

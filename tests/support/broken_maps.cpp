// SPDX-License-Identifier: GPL-2.0-or-later
#include "broken_maps.h"

#include "fixture_maps.h"

namespace mapwriter {

namespace {

// The head for the two variables of TwoVariables; every other field keeps the default of a sound
// chunk, so each change below is the only one.
ChunkHead TwoVariableHead() {
    ChunkHead head;
    head.variableCount = 2;
    return head;
}

// Unlike the shared SmallMap, this one always takes TwoVariables; 300 bytes of other chunks go
// before the metadata chunk and 100 after, as there.
ByteVector SmallMap(const ChunkHead& head, const Header& header = {}) {
    return MapFile(Body(head, TwoVariables(), 300, 100), header);
}

// The change is a captureless lambda, which converts to this function pointer; it edits a default
// header before the map is built.
ByteVector WithHeader(void (*change)(Header&)) {
    Header header;
    change(header);
    return SmallMap(TwoVariableHead(), header);
}

ByteVector WithChunk(void (*change)(ChunkHead&)) {
    ChunkHead head = TwoVariableHead();
    change(head);
    return SmallMap(head);
}

// Title declares 100 bytes but only the 3 of "cut" follow, and with no chunks after it the text's
// claimed end lies past the body's end.
ByteVector TextPastBodyEnd() {
    Bytes variables;
    variables.Variable("Laps", kInteger).I32(5).Variable("Title", kText).U32(100).Raw("cut");
    return MapFile(Body(TwoVariableHead(), variables, 300, 0));
}

// The compressed body ends the file, so dropping its last 40 bytes leaves the header's compressed
// size larger than what remains.
ByteVector CutInTheBody() {
    ByteVector file = SmallMap(TwoVariableHead());
    file.resize(file.size() - 40);
    return file;
}

}  // namespace

std::vector<NamedMap> BrokenMaps() {
    // Written as the compressed body just as it stands, with an uncompressed size of 4000; it
    // never goes through the compressor.
    const ByteVector garbage = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC};
    return {
        {"empty", {}},
        {"only-magic", {'G', 'B', 'X'}},
        {"lower-case-magic", WithHeader([](Header& h) { h.magic = "gbx"; })},
        {"uncompressed", WithHeader([](Header& h) { h.format[2] = 'U'; })},
        {"class-unknown", WithHeader([](Header& h) { h.classId = 0x03043001; })},
        {"skip-past-end", WithHeader([](Header& h) { h.skipSize = 0xFFFFFFF0u; })},
        {"compressed-size-0", WithHeader([](Header& h) { h.compressedSize = 0; })},
        {"compressed-beyond-file", WithHeader([](Header& h) { h.compressedSize = 100000; })},
        {"cut-in-the-body", CutInTheBody()},
        {"undecodable", MapFileWithRawBody(garbage, 4000)},
        {"no-chunk", MapFile(OtherChunks(3000, 7))},
        {"version-3", WithChunk([](ChunkHead& c) { c.version = 3; })},
        {"no-variables", WithChunk([](ChunkHead& c) { c.variableCount = 0; })},
        // The notice, and then a failure: two messages in turn.
        {"class-id-then-version", WithChunk([](ChunkHead& c) { c.scriptClassId = 0; c.version = 3; })},
        {"text-past-end", TextPastBodyEnd()},
    };
}

}  // namespace mapwriter

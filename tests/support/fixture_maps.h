// SPDX-License-Identifier: GPL-2.0-or-later
// Sound maps that the fixture generators of the programs' other homes share (the page and the
// JavaScript package, the Python package, the Windows programs under Wine): each is compared there with
// what the POSIX program makes of it, so one definition serves them all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "broken_maps.h"
#include "map_writer.h"

namespace mapwriter {

// The metadata chunk head of a map of that many variables.
ChunkHead HeadFor(uint32_t variableCount, uint32_t scriptClassId = kScriptClassId);

// Laps (Integer 5) and Title (Text "Night run"): the variables of a small sound map.
Bytes TwoVariables();

// A map whose body holds 300 bytes of other chunks before the metadata chunk and 100 after.
ByteVector SmallMap(const ChunkHead& head, const Bytes& variables, const Header& header = {});

// More text than the listing holds (60 texts of 600 units against its 32767): the listing is cut, the
// walk and the JSON are whole.
ByteVector FullListing();

// The type's word as the listing writes it, for names made of types; "?" for a code without one.
const char* TypeWord(uint32_t type);

// Appends a value of the type made from the seed: high Booleans, NaNs, subnormals, the ends of the
// integers and ill-formed UTF-8 among them. Void appends nothing.
void AddSampleValue(Bytes* bytes, uint32_t type, int seed);

// Appends an array for every key type with a key form (and Void) with every value type with a value
// form (and Void), named "Key=>Value", with elementsEach elements; returns how many it appended.
uint32_t AddArraysOfEveryKind(Bytes* variables, uint32_t elementsEach);

// Writes each map to folder/NAME.Map.Gbx; false, with a line on standard error, at the first that
// cannot be written.
bool WriteMaps(const std::string& folder, const std::vector<NamedMap>& maps);

}  // namespace mapwriter

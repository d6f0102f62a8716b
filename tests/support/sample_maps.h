// SPDX-License-Identifier: GPL-2.0-or-later
// Maps for the tests that hold a whole output form against another (CSV against JSON, the web page
// against the command line): one of each form a listed map takes, and a collection of many small maps
// of a map maker's kind, with broken ones among them. Deterministic: the same maps on every run.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "broken_maps.h"
#include "map_writer.h"

namespace mapwriter {

// One map of each form: every type and array form, each way a walk stops, the class-ID notice,
// non-ASCII and ill-formed names and texts, zero bytes, control characters, commas, quotes and line
// breaks in names and texts, the numbers whose decimals take each form, many variables.
std::vector<NamedMap> FormMaps();

// The index-th map of a collection: the variables a map maker's maps hold (MapName, Author, IsNight,
// LapCount, GoldTime, Gravity, ...), some of them missing or of another type in some maps, and now and
// then a broken map (every seventeenth) or one that stops. Its name is the file name without folder.
NamedMap CollectionMap(size_t index);

// Where the index-th map of a collection lies below the collection's folder: folders of 50 maps, two
// levels deep ("a03/b1/"), so that the walk's byte order of names keeps the order of the indices.
std::string CollectionFolder(size_t index);

}  // namespace mapwriter

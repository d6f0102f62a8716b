// SPDX-License-Identifier: GPL-2.0-or-later
// The listing: "Number of variables: N", then for each variable "\r\n", its name and a blank, its type
// word and its value, written from the typed walk. Types without a value form end it with a marker
// ending in "..."; a variable that cannot be read leaves no listing at all.
#pragma once

#include "container/source.h"
#include "listing/listing_text.h"
#include "metadata/chunk_locator.h"
#include "metadata/walk.h"

namespace veldrin {

// Writes the listing through walk, which it starts, and returns how the walk ended: VELDRIN_DONE,
// VELDRIN_STOPPED, or VELDRIN_READ_ERROR (no listing then). Every variable is read, even once the
// listing is full, so that a later read error still counts.
int BuildListing(const MetadataChunk& chunk, ListingText* listing, Walk* walk);

}  // namespace veldrin

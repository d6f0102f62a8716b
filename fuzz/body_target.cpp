// SPDX-License-Identifier: GPL-2.0-or-later
// Fuzzes a decompressed body directly: chunk location and the listing, so that the fuzzer reaches the
// records without producing valid LZO streams. The input is the body, exactly sized, so a read past its
// end is an ASan finding. Promise: one of the locator's failures, or a read error, or a sound listing
// whose first line gives the count; the cursor never leaves the body; and the outcome is the one that
// the plain second reading of the format gives.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "fuzz_checks.h"
#include "listing/listing.h"
#include "reference_model.h"

namespace {

using namespace veldrin;

ListingText gListing;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using fuzzcheck::Require;
    const reference::Outcome expected = reference::ListBody(data, size);
    MetadataChunk chunk;
    bool notice = false;
    const Status failure = LocateMetadataChunk(data, size, &chunk, &notice);
    Require((notice ? 1 : 0) == expected.notices, "the class ID notice is given where the format says");
    if (failure != VELDRIN_OK) {
        Require(fuzzcheck::IsBodyFailure(failure), "the locator fails with one of its fixed failures");
        Require(failure == expected.failure, "the locator fails with the failure the format gives");
        return 0;
    }
    Require(chunk.variableCount >= 1 && chunk.variableCount <= kMaxVariableCount, "the count is 1 to 268435456");
    Require(chunk.cursor.position >= data + 32 && chunk.cursor.end == data + size, "the cursor stands behind the head");

    Walk walk;
    const int end = BuildListing(chunk, &gListing, &walk);
    Require(end == VELDRIN_DONE || end == VELDRIN_STOPPED || end == VELDRIN_READ_ERROR,
            "the listing ends in one of its three ways");
    Require(walk.cursor.position <= data + size, "the cursor never passes the body's end");
    Require(gListing.units[gListing.length] == u'\0', "the listing is terminated at its length");
    fuzzcheck::RequireSoundListing(gListing.units, gListing.length);
    if (end == VELDRIN_READ_ERROR) {
        Require(expected.failure == VELDRIN_READ_ERROR, "the read error is where the format has one");
    } else {
        Require(expected.failure == VELDRIN_OK, "a shown listing is what the format shows");
        Require(expected.listing == std::u16string_view(gListing.units, gListing.length),
                "the listing is exactly the format's listing");
    }
    return 0;
}

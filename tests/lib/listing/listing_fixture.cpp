// SPDX-License-Identifier: GPL-2.0-or-later
#include "listing_fixture.h"

#include <gtest/gtest.h>

#include <memory>

#include "listing/unicode.h"

using namespace veldrin;

// The listing is converted one segment at a time, each ending before a carriage return, because
// the converter folds a CR LF pair into one line feed and ends its output with a line feed. For
// "a", CR, LF, "b": "a" becomes "a" plus LF, kept as "a" then CR; the next segment starts at the
// LF and keeps LF "b", so the pair survives.
std::string ListingAsUtf8(const ListingText& listing) {
    // One buffer sized for the whole listing is reused, since no segment is longer than the
    // listing.
    std::string out(ListingUtf8Capacity(listing.length), '\0');
    std::string text;
    // Convert line by line so that "\r\n" stays as it is in the listing.
    size_t start = 0;
    for (size_t i = 0; i <= listing.length; ++i) {
        if (i == listing.length || listing.units[i] == u'\r') {
            const size_t written = ConvertListingToUtf8(listing.units + start, i - start, out.data());
            text.append(out.data(), written - 1);  // without the final line feed
            if (i < listing.length) text += '\r';
            start = i + 1;
        }
    }
    return text;
}

// The listing starts empty and terminated, so when the locator refuses the body the result has
// empty text and zero units; the locator's notice flag is dropped.
ListingResult ListBody(const mapwriter::ByteVector& body) {
    auto listing = std::make_unique<ListingText>();
    listing->length = 0;
    listing->units[0] = u'\0';
    ListingResult result;
    MetadataChunk chunk;
    bool notice = false;
    result.failure = LocateMetadataChunk(body.data(), body.size(), &chunk, &notice);
    if (result.failure == VELDRIN_OK) {
        Walk walk;
        result.end = BuildListing(chunk, listing.get(), &walk);
        if (result.end == VELDRIN_READ_ERROR) result.failure = VELDRIN_READ_ERROR;
        // Zero here means the walk consumed every byte up to the cursor's end.
        result.unreadBytes = static_cast<size_t>(walk.cursor.end - walk.cursor.position);
    }
    result.text = ListingAsUtf8(*listing);
    result.units = listing->length;
    return result;
}

// The head's count need not match the variables written, so a test can claim more variables than
// the bytes hold.
ListingResult ListVariablesOf(const mapwriter::Bytes& variables, uint32_t variableCount) {
    mapwriter::ChunkHead head;
    head.variableCount = variableCount;
    return ListBody(mapwriter::MetadataChunk(head, variables));
}

std::string OnlyVariableLine(const ListingResult& result) {
    const size_t lineBreak = result.text.find("\r\n");
    // A listing without a line break, such as a header alone or the empty text of a refused body,
    // gives an empty string.
    return lineBreak == std::string::npos ? std::string() : result.text.substr(lineBreak + 2);
}

void ExpectVariableLines(std::initializer_list<LineCase> cases) {
    for (const LineCase& c : cases) {
        const ListingResult result = ListVariablesOf(c.variable, 1);
        EXPECT_EQ(OnlyVariableLine(result), c.line) << c.what;
        EXPECT_EQ(result.end, c.end) << c.what;
        EXPECT_EQ(result.unreadBytes, 0u) << c.what;
    }
}

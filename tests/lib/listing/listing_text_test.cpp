// SPDX-License-Identifier: GPL-2.0-or-later
// The listing holds at most 32767 units before its terminator; appends are cut to the room left.
#include "listing/listing_text.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace veldrin;

// StartListing writes the "Number of variables" header; callers that compare bare appends set
// length to zero instead.
std::unique_ptr<ListingText> NewListing(uint32_t count = 1) {
    auto listing = std::make_unique<ListingText>();
    StartListing(listing.get(), count);
    return listing;
}

TEST(ListingText, StartsWithTheVariableCountAndNoLineBreak) {
    auto listing = NewListing(7);
    AppendLiteral(listing.get(), u"tail");
    // A second StartListing overwrites the earlier header and the appended "tail", and it adds no
    // line break after the count, which is printed in full decimal.
    StartListing(listing.get(), 268435456);  // replaces whatever was there
    EXPECT_EQ(std::u16string(listing->units, listing->length), u"Number of variables: 268435456");
    // The units after the last counted one must hold a terminator.
    EXPECT_EQ(listing->units[listing->length], u'\0');
}

// The filler leaves exactly two units of room.
TEST(ListingText, AnAppendIsCutAtTheLastUnitAndLaterOnesChangeNothing) {
    auto listing = NewListing();
    const std::u16string filler(kListingMaxLength - listing->length - 2, u'x');
    AppendListing(listing.get(), filler.data(), filler.size());
    EXPECT_FALSE(IsListingFull(listing.get()));
    // Only "ab" fits in the two units left, so "c" is dropped and the length reaches
    // kListingMaxLength.
    AppendLiteral(listing.get(), u"abc");
    EXPECT_EQ(listing->length, kListingMaxLength);
    EXPECT_TRUE(IsListingFull(listing.get()));
    EXPECT_EQ(listing->units[kListingMaxLength - 1], u'b');
    EXPECT_EQ(listing->units[kListingMaxLength], u'\0');

    // Once the listing is full, every kind of append leaves the length and the last unit
    // unchanged.
    AppendLiteral(listing.get(), u"more");
    AppendInteger(listing.get(), 5, true);
    AppendReal(listing.get(), 1.5f, false);
    AppendStoredText(listing.get(), "text", 4);
    EXPECT_EQ(listing->length, kListingMaxLength);
    EXPECT_EQ(listing->units[kListingMaxLength - 1], u'b');
}

// A stored text is shown up to its first zero byte and at most its first 1023 bytes.
TEST(ListingText, StoredTextsAreShownUpToTheirFirstZeroByteAnd1023Bytes) {
    // This text is 1025 bytes; only the first 1023 bytes, all 'a', are kept.
    const std::string longText = std::string(1023, 'a') + "bc";
    struct Case {
        const char* what;
        std::string stored;
        bool shown;
        std::u16string expected;
    } cases[] = {
        {"empty", "", false, u""},
        {"short", "Score", true, u"Score"},
        {"a zero byte ends it", std::string("ab\0de", 5), true, u"ab"},
        {"a zero first byte shows nothing", std::string("\0xy", 3), false, u""},
        {"1024 bytes are cut to 1023", longText, true, std::u16string(1023, u'a')},
    };
    for (const Case& c : cases) {
        auto listing = std::make_unique<ListingText>();
        // The listing has no header, so its units hold only what the stored text added.
        listing->length = 0;
        EXPECT_EQ(AppendStoredText(listing.get(), c.stored.data(), c.stored.size()), c.shown) << c.what;
        EXPECT_EQ(std::u16string(listing->units, listing->length), c.expected) << c.what;
    }
}

// The expected reals follow printf's %g: six significant digits, with exponent form once the
// exponent reaches 6 or falls below -4, which is why 100000 is plain and 1e6 is "1e+06".
TEST(ListingText, NumbersAreWrittenAsTheCLibraryFormatsThem) {
    struct Case {
        float real;
        const char16_t* expected;
    } reals[] = {
        {0.1f, u"0.1"}, {1.5f, u"1.5"}, {-2.0f, u"-2"}, {100000.0f, u"100000"}, {1e6f, u"1e+06"},
        {3.4028235e38f, u"3.40282e+38"}, {1e-45f, u"1.4013e-45"}, {-0.0f, u"-0"},
    };
    for (const Case& c : reals) {
        auto listing = std::make_unique<ListingText>();
        listing->length = 0;
        AppendReal(listing.get(), c.real, false);
        EXPECT_EQ(std::u16string(listing->units, listing->length), c.expected);
    }
    auto listing = std::make_unique<ListingText>();
    listing->length = 0;
    // This is written as -2147483647 - 1 because the literal 2147483648 does not fit in an int.
    AppendInteger(listing.get(), -2147483647 - 1, false);
    // A true second argument puts ", " before the number; the first call passes false, so no
    // separator leads the text.
    AppendInteger(listing.get(), 42, true);
    AppendReal(listing.get(), 2.5f, true);
    EXPECT_EQ(std::u16string(listing->units, listing->length), u"-2147483648, 42, 2.5");
}

}  // namespace

// SPDX-License-Identifier: GPL-2.0-or-later
// Runs the chunk locator and the listing over a body built by the map writer, and gives the outcome
// with the listing as UTF-8 (line breaks kept as "\r\n") for readable comparisons.
#pragma once

#include <initializer_list>
#include <string>

#include "listing/listing.h"
#include "map_writer.h"

struct ListingResult {
    veldrin::Status failure = VELDRIN_OK;  // from the locator, or the listing's read error
    int end = VELDRIN_DONE;                // how the walk ended: done, stopped or read error
    std::string text;                      // the listing as UTF-8, "\r\n" kept
    size_t units = 0;                      // UTF-16 units in the listing
    size_t unreadBytes = 0;                // body bytes behind the cursor when the listing ended
};

// The listing's UTF-16 units as UTF-8, line breaks unchanged.
std::string ListingAsUtf8(const veldrin::ListingText& listing);

ListingResult ListBody(const mapwriter::ByteVector& body);

// A body holding just the metadata chunk with these variables.
ListingResult ListVariablesOf(const mapwriter::Bytes& variables, uint32_t variableCount);

// The lines behind the first one, for a listing with one variable: what that variable printed.
std::string OnlyVariableLine(const ListingResult& result);

// One variable listed on its own: the line it prints and how the walk ends.
struct LineCase {
    const char* what;
    mapwriter::Bytes variable;
    const char* line;
    int end;
};

// Lists each case's variable on its own and expects its line, its end, and that the variable was read
// up to its end and not one byte further.
void ExpectVariableLines(std::initializer_list<LineCase> cases);

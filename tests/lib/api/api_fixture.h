// SPDX-License-Identifier: GPL-2.0-or-later
// Helpers for the tests of the public API: a reader that is freed at the end of its scope, and a map's
// whole outcome read through veldrin.h alone.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "map_writer.h"
#include "veldrin.h"

struct MapDeleter {
    void operator()(veldrin_map* map) const { veldrin_map_free(map); }
};
using MapReader = std::unique_ptr<veldrin_map, MapDeleter>;

inline MapReader NewReader() { return MapReader(veldrin_map_new()); }

// What opening and listing a map gives: its notices, its open status, and its terminal listing (or the
// listing's read error).
struct Outcome {
    std::vector<int> notices;
    int status = VELDRIN_OK;
    std::string listing;  // UTF-8, as the terminal shows it

    bool operator==(const Outcome&) const = default;
};

inline Outcome ListOpened(veldrin_map* map, int opened) {
    Outcome outcome;
    for (size_t i = 0; veldrin_map_notice(map, i) != VELDRIN_OK; ++i) outcome.notices.push_back(veldrin_map_notice(map, i));
    outcome.status = opened;
    if (opened != VELDRIN_OK) return outcome;
    const char* text = nullptr;
    size_t size = 0;
    outcome.status = veldrin_map_listing_utf8(map, &text, &size);
    if (outcome.status == VELDRIN_OK) outcome.listing.assign(text, size);
    return outcome;
}

inline Outcome ListMemory(veldrin_map* map, const mapwriter::ByteVector& file) {
    return ListOpened(map, veldrin_map_open_memory(map, file.data(), file.size()));
}

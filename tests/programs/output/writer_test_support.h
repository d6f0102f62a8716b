// SPDX-License-Identifier: GPL-2.0-or-later
// What the writers' tests share: a reader that frees itself at the end of a test, and a small map of
// given variables behind other chunks.
#pragma once

#include <cstdint>
#include <memory>

#include "map_writer.h"
#include "veldrin.h"

namespace writertest {

struct MapDeleter {
    void operator()(veldrin_map* map) const { veldrin_map_free(map); }
};
using MapReader = std::unique_ptr<veldrin_map, MapDeleter>;

inline mapwriter::ByteVector MapOf(const mapwriter::Bytes& variables, uint32_t count,
                                   uint32_t scriptClassId = mapwriter::kScriptClassId) {
    mapwriter::ChunkHead head;
    head.variableCount = count;
    head.scriptClassId = scriptClassId;
    return mapwriter::MapFile(mapwriter::Body(head, variables, 300, 20));
}

}  // namespace writertest

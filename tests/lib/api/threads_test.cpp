// SPDX-License-Identifier: GPL-2.0-or-later
// The library keeps no global state: readers on separate threads read separate maps at the same time,
// each exactly as alone. (make sanitize-threads runs this under ThreadSanitizer.)
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "api_fixture.h"
#include "map_writer.h"

namespace {

using mapwriter::Bytes;
using mapwriter::ByteVector;

ByteVector MapWith(int variables, size_t before) {
    mapwriter::ChunkHead head;
    head.variableCount = static_cast<uint32_t>(variables);
    Bytes bytes;
    for (int i = 0; i < variables; ++i) {
        // Appended rather than "V" + ...: GCC 12 warns falsely (-Wrestrict) about that operator+.
        std::string name = "V";
        name += std::to_string(i);
        bytes.Variable(name, mapwriter::kReal).F32(static_cast<float>(i) / 7);
    }
    return mapwriter::MapFile(mapwriter::Body(head, bytes, before, 16));
}

TEST(Threads, TwoReadersReadTwoMapsAtOnce) {
    const ByteVector maps[2] = {MapWith(300, 2u << 20), MapWith(5, 1000)};
    Outcome alone[2];
    for (int i = 0; i < 2; ++i) {
        MapReader map = NewReader();
        alone[i] = ListMemory(map.get(), maps[i]);
        ASSERT_EQ(alone[i].status, VELDRIN_OK);
    }
    int mismatches[2] = {0, 0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
        threads.emplace_back([&, i] {
            MapReader map = NewReader();
            for (int round = 0; round < 20; ++round) {
                const ByteVector& file = maps[(i + round) % 2];
                if (ListMemory(map.get(), file) != alone[(i + round) % 2]) ++mismatches[i];
                const veldrin_variable* variable;
                while (veldrin_map_next_variable(map.get(), &variable) == VELDRIN_ROW) {
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(mismatches[0], 0);
    EXPECT_EQ(mismatches[1], 0);
}

}  // namespace

// SPDX-License-Identifier: GPL-2.0-or-later
// A map file for each way a map can fail once it is chosen (every header failure, the body's, the
// chunk head's, a text past the body's end, and the class-ID notice before a failure), each a small
// sound map changed in one thing, with the name of its file. The end-to-end tests of the programs in
// other places (under Wine, in the browser) write these and compare the outcomes with the POSIX program.
#pragma once

#include <string>
#include <vector>

#include "map_writer.h"

namespace mapwriter {

struct NamedMap {
    std::string name;  // the file's name without ".Map.Gbx"
    ByteVector bytes;
};

std::vector<NamedMap> BrokenMaps();

}  // namespace mapwriter

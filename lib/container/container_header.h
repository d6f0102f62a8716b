// SPDX-License-Identifier: GPL-2.0-or-later
// Reads and checks the GBX container header from the start of a map file, field by field, and yields
// the two sizes of the container body. The source is left at the first byte of the compressed body.
#pragma once

#include <cstdint>

#include "container/source.h"

namespace veldrin {

struct ContainerHeader {
    uint32_t uncompressedSize;
    uint32_t compressedSize;
};

Status ReadContainerHeader(Source* source, ContainerHeader* header);

}  // namespace veldrin

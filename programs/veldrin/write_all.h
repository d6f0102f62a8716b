// SPDX-License-Identifier: GPL-2.0-or-later
// Writes every byte to a descriptor, through interruptions and short writes.
#pragma once

#include <cstddef>

bool WriteAll(int descriptor, const char* bytes, size_t count);

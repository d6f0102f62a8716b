// SPDX-License-Identifier: GPL-2.0-or-later
// (placeholder until the JSON writer lands)
#pragma once
#include <string>
#include <string_view>
#include "veldrin.h"
void AppendMapJson(std::string* out, std::string_view path, veldrin_map* map, int opened);

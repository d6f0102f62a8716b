// SPDX-License-Identifier: GPL-2.0-or-later
// The command line shared by every platform: options, operands, and the run over the maps they name.
#pragma once

#include <string>
#include <vector>

#include "cli_platform.h"

// Exit statuses.
inline constexpr int kExitListed = 0;     // every map was listed (complete or stopped at a marker)
inline constexpr int kExitFailed = 1;     // a map failed, the usage was shown, or output could not be written
inline constexpr int kExitBadOption = 2;  // an unknown option or a bad value; nothing was listed

struct Options {
    bool json = false;
    bool csv = false;
    bool recursive = false;
    unsigned jobs = 0;  // 0: as many as the processors this process may use
    std::vector<std::string> operands;
};

// Parses argv (UTF-8 or the system's bytes) and runs; returns the exit status.
int RunCommandLine(const CliPlatform& platform, int argc, char** argv);

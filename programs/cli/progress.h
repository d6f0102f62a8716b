// SPDX-License-Identifier: GPL-2.0-or-later
// The progress line of a run over many maps, on standard error when it is a terminal: maps done of
// the total, failures, maps per second, redrawn a few times a second and erased at the end. The total
// is counted by a walk of its own beside the run. Reports are written around the line, never into it.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "cli_platform.h"

inline constexpr std::chrono::milliseconds kProgressInterval{250};

struct Progress;

// Starts counting the maps; null when there is nothing to show.
Progress* StartProgress(const CliPlatform& platform, const std::vector<std::string>& operands, bool recursive);

// One more map done.
void CountProgress(Progress* progress, bool failed);

// Redraws the line when it is due.
void ShowProgress(Progress* progress);

// Writes a map's report (standard error first), the line taken away and shown again around it; false
// when standard output or standard error could not be written. progress may be null.
bool WriteReport(const CliPlatform& platform, Progress* progress, const std::string& out, const std::string& err);

// Erases the line and stops the count. progress may be null.
void EndProgress(Progress* progress);

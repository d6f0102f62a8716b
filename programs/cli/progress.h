// SPDX-License-Identifier: GPL-2.0-or-later
// The progress line of a run over many maps, on standard error when it is a terminal: maps done of
// the total, failures, maps per second, redrawn a few times a second and erased at the end. The total
// is counted by a walk of its own beside the run. Reports are written around the line, never into it.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "cli_platform.h"

inline constexpr std::chrono::milliseconds kProgressInterval{250};

struct Progress;

// Starts counting the maps on a thread of its own; null when there is nothing to show. Without a thread
// for the count, or when the count is not done yet, the line shows no total.
Progress* StartProgress(const CliPlatform& platform, const std::vector<std::string>& operands, bool recursive);

// One more map done.
void CountProgress(Progress* progress, bool failed);

// Redraws the line when it is due.
void ShowProgress(Progress* progress);

// Writes a map's report or a piece of it, standard error's bytes first, then a blank line when
// blankLine is set, then standard output's; the line is taken away and shown again around it. False
// when standard output or standard error could not be written. progress may be null.
bool WriteReport(const CliPlatform& platform, Progress* progress, std::string_view err, bool blankLine,
                 std::string_view out);

// Erases the line and stops the count. progress may be null.
void EndProgress(Progress* progress);

// SPDX-License-Identifier: GPL-2.0-or-later
// Runs the command line over the maps its operands name: one map in the run's own thread; several on
// every core, each worker with its own reader, their reports written in the order of the operands
// through a window that bounds what is held by the jobs, never by the collection.
#pragma once

#include "cli_platform.h"
#include "command_line.h"

// Returns the exit status.
int RunMaps(const CliPlatform& platform, const Options& options);

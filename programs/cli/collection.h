// SPDX-License-Identifier: GPL-2.0-or-later
// The maps that the operands name, one after the other: each operand is one map, and with -r a folder
// is walked depth first, the entries of each folder in byte order of their names, taking the files
// whose names end in ".gbx" in any case. Links to folders are not followed. The walk holds the folders
// on its way down, never the collection.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_platform.h"

struct MapJob {
    std::string path;             // as it is shown: the operand, and the entry names joined to it
    std::filesystem::path native; // as it is opened
    bool standardInput = false;   // the operand "-"
    int failure = 0;              // a folder that cannot be read: its failure code, nothing to open
};

struct FolderLevel {
    std::string path;
    std::filesystem::path native;
    std::vector<FolderEntry> entries;  // in byte order of their names
    size_t next = 0;
};

struct Collection {
    const CliPlatform* platform = nullptr;
    std::vector<std::string> operands;
    bool recursive = false;
    size_t nextOperand = 0;
    std::vector<FolderLevel> folders;  // the walk's way down from the current operand
};

// The next map, or false when there is none.
bool NextMap(Collection* collection, MapJob* job);

// How many maps the operands name, by the same walk (for the progress line); gives up, early and with
// what it has counted, once going turns false.
size_t CountMaps(const CliPlatform& platform, const std::vector<std::string>& operands, bool recursive,
                 const std::atomic<bool>* going);

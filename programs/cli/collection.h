// SPDX-License-Identifier: GPL-2.0-or-later
// The maps that the operands name, one after the other: each operand is one map, and with -r a folder
// is walked depth first, the entries of each folder in byte order of their names, taking the files
// whose names end in ".gbx" in any case. Links to folders are not followed. The walk holds the folders
// on its way down, never the collection, and holds them open (as fts and find do), so that its depth
// is bounded by nothing but the file system: each folder is opened from the one above it and each map
// from its folder, whatever the length of their paths. Its memory comes from malloc, every failure
// checked: what cannot be held is the failure "Out of memory." of the folder or the map it was for.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "cli_platform.h"

struct FolderNode;

struct MapJob {
    std::string_view path;         // as it is shown: the operand, or the entry names joined to it
    FolderNode* folder = nullptr;  // the open folder it lies in, held for it until ReleaseMap; null for an operand
    const char* name = nullptr;    // its name in that folder, or the operand
    bool standardInput = false;    // the operand "-"
    int failure = 0;               // a folder that cannot be walked: its failure code, nothing to open
    char* joined = nullptr;        // the job's own room for joined paths, kept from map to map
    size_t joinedCapacity = 0;
};

// The folder a map lies in, open, while the job holds it.
CliFolder* FolderOf(const MapJob& job);

struct Collection {
    const CliPlatform* platform = nullptr;
    const std::vector<std::string>* operands = nullptr;
    bool recursive = false;
    size_t nextOperand = 0;
    FolderNode* current = nullptr;  // the deepest folder on the walk's way down
    size_t openFolders = 0;         // folders this walk holds open
};

// The next map, or false when there is none. The job's folder stays open and held until ReleaseMap.
bool NextMap(Collection* collection, MapJob* job);

// The job is done with its folder; called on the walk's thread, or under the lock the walk is taken with.
void ReleaseMap(Collection* collection, MapJob* job);

// Gives back what the walk holds: its folders (those that jobs still hold, once they are released).
void EndCollection(Collection* collection);

// Gives back the job's own memory.
void FreeMapJob(MapJob* job);

// How many maps the operands name, by the same walk (for the progress line); gives up, early and with
// what it has counted, once going turns false.
size_t CountMaps(const CliPlatform& platform, const std::vector<std::string>& operands, bool recursive,
                 const std::atomic<bool>* going);

// SPDX-License-Identifier: GPL-2.0-or-later
// What the command line's core takes from its operating system: one struct of functions that each
// platform's main fills in and hands to RunCommandLine (programs/veldrin for POSIX, programs/windows
// for Windows consoles). The core keeps no state of its own beyond one run; everything a platform
// needs to remember lives behind `context`, which every function is handed.
#pragma once

#include <cstddef>

#include "veldrin.h"

// An entry of a folder as the folder's listing tells it: a link (to a file or a folder, whose own
// kind is left unasked), a folder, or anything else.
enum class EntryKind { kFolder, kLink, kOther };

// A folder's entries as the walk keeps them: the names one after the other in one block, each ended
// by a zero byte, and a record per entry. Memory from malloc, every failure checked.
struct FolderEntry {
    size_t name;  // offset of the name in the block
    size_t size;  // of the name, in bytes
    EntryKind kind;
};

struct FolderEntries {
    char* names = nullptr;
    size_t namesSize = 0;
    size_t namesCapacity = 0;
    FolderEntry* entries = nullptr;
    size_t count = 0;
    size_t capacity = 0;
};

// Adds an entry (a name as UTF-8 bytes, for output); false when memory for it cannot be had.
bool AddFolderEntry(FolderEntries* entries, const char* name, size_t size, EntryKind kind);

// A folder that the platform holds open for the walk: a descriptor on POSIX, its path on Windows.
struct CliFolder;

// A thread that the platform started, as the platform holds it.
struct CliThread;

struct CliPlatform {
    // The program's name, as its usage line and its version show it.
    const char* programName;
    // Joins a folder's path with an entry's name for output ('/' on POSIX, '\' on Windows).
    char pathSeparator;
    void* context;

    // The two output streams. Writes go on until every byte is out; false when the stream is closed or
    // cannot be written (the run then stops).
    bool (*writeOutput)(void* context, const char* bytes, size_t count);
    bool (*writeError)(void* context, const char* bytes, size_t count);

    // True when standard error is a terminal, which may show a progress line.
    bool (*errorIsTerminal)(void* context);
    // True when standard output is a terminal (a console on Windows), where a listing shows the control
    // characters of names and texts escaped.
    bool (*outputIsTerminal)(void* context);

    // The processors this process may run on; at least 1.
    unsigned (*usableProcessors)(void* context);

    // Runs run(argument) on a thread of its own; null when no thread can be made (the run then goes on
    // with the threads it has). joinThread waits for the thread to end and lets go of it.
    CliThread* (*startThread)(void* context, void (*run)(void* argument), void* argument);
    void (*joinThread)(void* context, CliThread* thread);

    // Names are UTF-8 bytes for output (the system's bytes on POSIX), each ended by a zero byte. With a
    // null folder, a name is an operand's path, through any links; in an open folder, an entry's name.
    // The functions that take a folder may be called from several threads at once.

    // Opens a map, or standard input.
    int (*openMap)(void* context, veldrin_map* map, CliFolder* folder, const char* name);
    int (*openStandardInput)(void* context, veldrin_map* map);
    // True when the name is a folder, through any links.
    bool (*isFolder)(void* context, CliFolder* folder, const char* name);
    // Opens a folder to walk (an entry of a folder is not opened through a link): VELDRIN_OK,
    // VELDRIN_CANNOT_OPEN, or VELDRIN_OUT_OF_MEMORY.
    int (*openFolder)(void* context, CliFolder* folder, const char* name, CliFolder** opened);
    void (*closeFolder)(void* context, CliFolder* folder);
    // Adds a folder's entries, in no particular order ("." and ".." left out): VELDRIN_OK,
    // VELDRIN_CANNOT_OPEN when the folder cannot be read whole, or VELDRIN_OUT_OF_MEMORY.
    int (*readFolder)(void* context, CliFolder* folder, FolderEntries* entries);
};

// Helpers for the core: the platform's functions with its context.
inline bool WriteOutput(const CliPlatform& platform, const char* bytes, size_t count) {
    return platform.writeOutput(platform.context, bytes, count);
}
inline bool WriteError(const CliPlatform& platform, const char* bytes, size_t count) {
    return platform.writeError(platform.context, bytes, count);
}

// SPDX-License-Identifier: GPL-2.0-or-later
// What the command line's core takes from its operating system: one struct of functions that each
// platform's main fills in and hands to RunCommandLine (programs/veldrin for POSIX, programs/windows
// for Windows consoles). The core keeps no state of its own beyond one run; everything a platform
// needs to remember lives behind `context`, which every function is handed.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "veldrin.h"

// An entry of a folder as the folder's listing tells it: a link (to a file or a folder, whose own
// kind is left unasked), a folder, or anything else.
enum class EntryKind { kFolder, kLink, kOther };

struct FolderEntry {
    std::string name;  // as pathForOutput gives it
    EntryKind kind;
};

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

    // Opens a map by its path in the system's form, or standard input.
    int (*openMapPath)(void* context, veldrin_map* map, const std::filesystem::path& path);
    int (*openStandardInput)(void* context, veldrin_map* map);

    // The path as UTF-8 bytes for output, and a UTF-8 path in the system's form.
    std::string (*pathForOutput)(const std::filesystem::path& path);
    std::filesystem::path (*pathFromOutput)(const std::string& text);

    // Appends a folder's entries, in no particular order ("." and ".." left out); false when the
    // folder cannot be read whole.
    bool (*readFolder)(void* context, const std::filesystem::path& folder, std::vector<FolderEntry>* entries);

    // True when the path names a folder, through any links on the way.
    bool (*isFolder)(void* context, const std::filesystem::path& path);
};

// Helpers for the core: the platform's functions with its context.
inline bool WriteOutput(const CliPlatform& platform, const char* bytes, size_t count) {
    return platform.writeOutput(platform.context, bytes, count);
}
inline bool WriteError(const CliPlatform& platform, const char* bytes, size_t count) {
    return platform.writeError(platform.context, bytes, count);
}

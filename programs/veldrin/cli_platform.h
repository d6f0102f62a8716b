// SPDX-License-Identifier: GPL-2.0-or-later
// What the command line takes from its operating system, declared portably: one file per platform
// implements it (cli_posix.cpp here, the console program's file on Windows), chosen by the build.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "veldrin.h"

// The two output streams. Writes go on until every byte is out; false when the stream is closed or
// cannot be written (the run then stops).
bool WriteOutput(const char* bytes, size_t count);
bool WriteError(const char* bytes, size_t count);

// True when standard error is a terminal, which may show a progress line.
bool ErrorIsTerminal();

// The processors this process may run on; at least 1.
unsigned UsableProcessors();

// Opens a map by its path in the system's form, or standard input.
int OpenMapPath(veldrin_map* map, const std::filesystem::path& path);
int OpenStandardInput(veldrin_map* map);

// The path as UTF-8 bytes for output, and a UTF-8 path in the system's form.
std::string PathForOutput(const std::filesystem::path& path);
std::filesystem::path PathFromOutput(const std::string& text);

// An entry of a folder as the folder's listing tells it: a link (to a file or a folder, whose own
// kind is left unasked), a folder, or anything else.
enum class EntryKind { kFolder, kLink, kOther };

struct FolderEntry {
    std::string name;  // as PathForOutput gives it
    EntryKind kind;
};

// Appends a folder's entries, in no particular order ("." and ".." left out); false when the folder
// cannot be read whole.
bool ReadFolder(const std::filesystem::path& folder, std::vector<FolderEntry>* entries);

// True when the path names a folder, through any links on the way.
bool IsFolder(const std::filesystem::path& path);

// Joins a folder's path with an entry's name for output ("/" on POSIX, "\" on Windows).
inline constexpr char kPathSeparator = std::filesystem::path::preferred_separator == L'\\' ? '\\' : '/';

// The program's name, as its usage line and its version show it.
extern const char kProgramName[];

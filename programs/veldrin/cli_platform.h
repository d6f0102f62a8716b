// SPDX-License-Identifier: GPL-2.0-or-later
// What the command line takes from its operating system, declared portably: one file per platform
// implements it (cli_posix.cpp here, the console program's file on Windows), chosen by the build.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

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

// Joins a folder's path with an entry's name for output ("/" on POSIX, "\" on Windows).
inline constexpr char kPathSeparator = std::filesystem::path::preferred_separator == L'\\' ? '\\' : '/';

// The command line's usage line, naming this program.
extern const char kUsage[];

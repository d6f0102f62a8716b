// SPDX-License-Identifier: GPL-2.0-or-later
// Writing a whole buffer to a descriptor that the program was handed: standard output or standard
// error may be non-blocking (a parent process can leave O_NONBLOCK on a pipe or a terminal it passes
// on), and a full one is then waited for instead of cutting the output short.
#pragma once

#include <cstddef>

// Writes all count bytes. A write interrupted by a signal is retried; one that finds a non-blocking
// descriptor full waits in poll() until it takes more. False on any other error (errno tells which).
bool WriteAll(int descriptor, const char* bytes, size_t count);

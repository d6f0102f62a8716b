// SPDX-License-Identifier: GPL-2.0-or-later
// The Windows part of the command line: the CliPlatform it hands the core, the text forms it converts
// between and the standard streams it sets up. Arguments, names and paths are UTF-16 on Windows; the
// command line's core works in UTF-8.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "cli_platform.h"

// A standard stream as the run found it.
struct WindowsStream {
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool console = false;
};

// The run's standard streams, the platform's context.
struct WindowsConsole {
    WindowsStream output;
    WindowsStream error;
    bool errorShowsProgress = false;  // standard error is a console that follows escape sequences
    bool errorModeChanged = false;
    DWORD errorModeBefore = 0;
};

// The command line's platform on Windows, over the console's streams.
CliPlatform WindowsPlatform(WindowsConsole* console);

// UTF-16 as UTF-8. A surrogate without its pair, which a Windows file name may hold, becomes the three
// bytes of its code point (the form known as WTF-8), so that every name converts back exactly.
std::string Utf8FromWide(std::wstring_view wide);

// UTF-8 (the three bytes of a lone surrogate included) as UTF-16; ill-formed bytes become U+FFFD, one
// per maximal subpart.
std::wstring WideFromUtf8(std::string_view bytes);

// The path as the system's calls take it: as it is while its full form has at most 259 characters;
// longer, the full form behind "\\?\" ("\\?\UNC\" for a share), which lifts that limit but takes the
// path as it stands, hence made full first. A path that is already in that form stays as it is.
std::wstring SystemPath(const std::wstring& path);

// Learns what standard output and standard error are (a console or not) and, for a console's
// standard error, turns its escape sequences on for the progress line; RestoreStandardStreams puts
// the console's mode back as it was.
void SetUpStandardStreams(WindowsConsole* console);
void RestoreStandardStreams(const WindowsConsole& console);

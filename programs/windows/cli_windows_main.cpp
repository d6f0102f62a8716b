// SPDX-License-Identifier: GPL-2.0-or-later
// veldrin-cli.exe, the command line in a Windows console: the wide entry point takes the arguments as
// UTF-16, as Windows keeps them, and hands them to the command line's core as UTF-8.
#include <string>
#include <vector>

#include "cli_windows.h"
#include "command_line.h"

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<size_t>(argc));
    for (int i = 0; i < argc; ++i) arguments.push_back(Utf8FromWide(argv[i]));
    std::vector<char*> words;
    for (std::string& argument : arguments) words.push_back(argument.data());
    words.push_back(nullptr);

    WindowsConsole console;
    SetUpStandardStreams(&console);
    const int status = RunCommandLine(WindowsPlatform(&console), argc, words.data());
    RestoreStandardStreams(console);
    return status;
}

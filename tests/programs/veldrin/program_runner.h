// SPDX-License-Identifier: GPL-2.0-or-later
// Runs the built program as a user would and collects its standard output, standard error and exit
// status. A command prefix from VELDRIN_TEST_WRAPPER (words split on blanks) runs it under a checker
// such as valgrind; in a cross build the program runs under the build's emulator (qemu-i386), which
// the test programs themselves run under as well but which does not follow them into a new program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ProgramResult {
    std::string out;
    std::string err;
    int status = -1;  // the exit status, or -1 when the program did not exit normally
};

// True in a cross build, where an emulator starts the program: limits set for the program bind the
// emulator instead, or nothing at all.
bool ProgramRunsUnderALauncher();

// True where RunOptions::noThreads can be honoured.
bool CanRefuseThreads();

struct RunOptions {
    std::string stdoutPath;  // when set, receives standard output instead of a pipe (for example /dev/full)
    uint64_t dataLimit = 0;  // when set, caps the program's data and heap (RLIMIT_DATA): large allocations fail
    uint64_t addressSpaceLimit = 0;  // when set, caps the program's address space (RLIMIT_AS), as prlimit --as does
    uint64_t descriptorLimit = 0;    // when set, the most descriptors the program may hold open (RLIMIT_NOFILE)
    bool noThreads = false;          // no thread can be made in the program (a seccomp filter fails clone); x86-64 only
    // Standard output is a pipe of one page that is non-blocking and already full when the program
    // starts, as a parent process can hand it over; what was in it first is not part of the result.
    bool fullNonBlockingStdout = false;
    std::string stdinPath;          // a file for standard input (default /dev/null)
    bool stdinFromPipe = false;     // standard input is a pipe that carries stdinBytes
    std::string stdinBytes;
    bool withoutOverride = false;   // as root, without the power to read any file: chmod 0 denies it access
    bool stderrTerminal = false;    // standard error is a pseudo-terminal (its output still arrives in err)
    bool stdoutTerminal = false;    // standard output is a pseudo-terminal in raw mode (its bytes arrive in out as written)
    size_t closeOutputAfter = 0;    // stop reading standard output and close it once this many bytes came
    bool closedStdin = false;       // the program starts with descriptor 0 closed (as after <&-)
    bool closedStdout = false;      // ... descriptor 1
    bool closedStderr = false;      // ... descriptor 2
};

ProgramResult RunProgram(const std::vector<std::string>& arguments, const RunOptions& options = {});

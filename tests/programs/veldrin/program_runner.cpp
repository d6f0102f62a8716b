// SPDX-License-Identifier: GPL-2.0-or-later
#include "program_runner.h"

#include <cstdlib>
#include <cstdio>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::vector<std::string> CommandLine(const std::vector<std::string>& arguments) {
    std::vector<std::string> command;
    if (const char* wrapper = std::getenv("VELDRIN_TEST_WRAPPER")) {
        std::istringstream words(wrapper);
        for (std::string word; words >> word;) command.push_back(word);
    }
    command.push_back(VELDRIN_PROGRAM);
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

// Reads both pipes until both close, so that neither can fill up and stall the program. Standard
// output is closed early once closeOutputAfter bytes came, when that is set.
void Drain(int outFd, int errFd, ProgramResult* result, size_t closeOutputAfter = 0) {
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* sinks[2] = {&result->out, &result->err};
    int open = outFd >= 0 ? 2 : 1;
    if (outFd < 0) fds[0].fd = -1;
    char buffer[65536];
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            const bool enough = i == 0 && closeOutputAfter > 0 && result->out.size() >= closeOutputAfter;
            if (got > 0 && !enough) {
                sinks[i]->append(buffer, static_cast<size_t>(got));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

void ExecProgram(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

}  // namespace

ProgramResult RunProgram(const std::vector<std::string>& arguments, const std::string& stdoutPath,
                         uint64_t dataLimit) {
    const std::vector<std::string> command = CommandLine(arguments);
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);

    int outPipe[2] = {-1, -1};
    int errPipe[2];
    if ((stdoutPath.empty() && pipe(outPipe) != 0) || pipe(errPipe) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        if (stdoutPath.empty()) {
            dup2(outPipe[1], STDOUT_FILENO);
        } else {
            const int fd = open(stdoutPath.c_str(), O_WRONLY);
            dup2(fd, STDOUT_FILENO);
        }
        dup2(errPipe[1], STDERR_FILENO);
        const int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, STDIN_FILENO);
        if (dataLimit != 0) {
            const rlimit limit = {static_cast<rlim_t>(dataLimit), static_cast<rlim_t>(dataLimit)};
            if (setrlimit(RLIMIT_DATA, &limit) != 0) _exit(126);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (stdoutPath.empty()) close(outPipe[1]);
    close(errPipe[1]);
    ProgramResult result;
    Drain(outPipe[0], errPipe[0], &result);
    int status = 0;
    waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

ProgramResult RunProgramWith(const std::vector<std::string>& arguments, const RunSetup& setup) {
    const std::vector<std::string> command = CommandLine(arguments);
    int outPipe[2];
    int errPipe[2] = {-1, -1};
    int inPipe[2] = {-1, -1};
    int terminal = -1;
    if (pipe2(outPipe, O_CLOEXEC) != 0 || (setup.stdinFromPipe && pipe2(inPipe, O_CLOEXEC) != 0)) return {};
    if (setup.stderrTerminal) {
        terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) return {};
    } else if (pipe2(errPipe, O_CLOEXEC) != 0) {
        return {};
    }
    const pid_t child = fork();
    if (child == 0) {
        dup2(outPipe[1], STDOUT_FILENO);
        if (setup.stderrTerminal) {
            const int secondary = open(ptsname(terminal), O_RDWR | O_NOCTTY);
            dup2(secondary, STDERR_FILENO);
        } else {
            dup2(errPipe[1], STDERR_FILENO);
        }
        const int input = setup.stdinFromPipe ? inPipe[0]
                                              : open(setup.stdinPath.empty() ? "/dev/null" : setup.stdinPath.c_str(), O_RDONLY);
        dup2(input, STDIN_FILENO);
        if (setup.stdinFromPipe) close(inPipe[1]);
        if (setup.asNobody && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(126);
        ExecProgram(command);
    }
    close(outPipe[1]);
    if (errPipe[1] >= 0) close(errPipe[1]);
    if (setup.stdinFromPipe) {
        close(inPipe[0]);
        // The map is small: it fits the pipe, so the program need not read while this writes.
        const ssize_t written = write(inPipe[1], setup.stdinBytes.data(), setup.stdinBytes.size());
        (void)written;
        close(inPipe[1]);
    }
    ProgramResult result;
    Drain(outPipe[0], setup.stderrTerminal ? terminal : errPipe[0], &result, setup.closeOutputAfter);
    int status = 0;
    waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

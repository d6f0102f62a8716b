// SPDX-License-Identifier: GPL-2.0-or-later
#include "program_runner.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include <cerrno>
#include <cstddef>

#include <fcntl.h>
#include <poll.h>
#include <linux/audit.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

void AppendWords(const char* text, std::vector<std::string>* command) {
    std::istringstream words(text);
    for (std::string word; words >> word;) command->push_back(word);
}

std::vector<std::string> CommandLine(const std::vector<std::string>& arguments) {
    std::vector<std::string> command;
    if (const char* wrapper = std::getenv("VELDRIN_TEST_WRAPPER")) AppendWords(wrapper, &command);
    AppendWords(VELDRIN_PROGRAM_LAUNCHER, &command);
    command.push_back(VELDRIN_PROGRAM);
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

// Reads both streams until both close, so that neither can fill up and stall the program. Standard
// output is closed early once closeOutputAfter bytes came, when that is set.
void Drain(int outFd, int errFd, ProgramResult* result, size_t closeOutputAfter) {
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

// Shrinks the pipe to one page, makes it non-blocking (for the program too, which shares the open
// pipe) and fills it. Returns the bytes it holds.
size_t FillNonBlocking(int writeEnd) {
    fcntl(writeEnd, F_SETPIPE_SZ, 4096);  // the smallest pipe; a larger one only takes longer to fill
    fcntl(writeEnd, F_SETFL, fcntl(writeEnd, F_GETFL) | O_NONBLOCK);
    const char filler[4096] = {};
    size_t filled = 0;
    for (size_t piece : {sizeof filler, size_t{1}}) {
        for (ssize_t written; (written = write(writeEnd, filler, piece)) > 0;) filled += static_cast<size_t>(written);
    }
    return filled;
}

// The streams of the run as the parent holds them: each pipe's other end goes to the child. All are
// closed on exec, so that the program holds only its own three.
struct Streams {
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    int in[2] = {-1, -1};
    int terminal = -1;        // the pseudo-terminal's main side, when standard error is one
    int outputTerminal = -1;  // the same for standard output
};

int OpenTerminal() {
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) return -1;
    return terminal;
}

// The other side of a pseudo-terminal, in raw mode: bytes pass as they are, "\n" stays "\n".
int OpenRawSide(int terminal) {
    const int side = open(ptsname(terminal), O_RDWR | O_NOCTTY);
    termios mode;
    if (side >= 0 && tcgetattr(side, &mode) == 0) {
        cfmakeraw(&mode);
        tcsetattr(side, TCSANOW, &mode);
    }
    return side;
}

bool OpenStreams(const RunOptions& options, Streams* streams) {
    if (options.stdoutTerminal) {
        streams->outputTerminal = OpenTerminal();
        if (streams->outputTerminal < 0) return false;
    } else if (options.stdoutPath.empty() && pipe2(streams->out, O_CLOEXEC) != 0) {
        return false;
    }
    if (options.stdinFromPipe && pipe2(streams->in, O_CLOEXEC) != 0) return false;
    if (!options.stderrTerminal) return pipe2(streams->err, O_CLOEXEC) == 0;
    streams->terminal = OpenTerminal();
    return streams->terminal >= 0;
}

// A seccomp filter, for the program the child becomes, under which no thread can be made: clone3 is
// "not there" (the C library then uses clone), and clone for a thread fails as when the system has
// none to give. Processes and everything else go on.
bool RefuseThreads() {
#if defined(__x86_64__)
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 6),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone3, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),  // the flags' low half
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
#else
    return false;
#endif
}

// In the child: the three streams in place, the limits set, the program started.
[[noreturn]] void StartProgram(const std::vector<std::string>& command, const RunOptions& options, const Streams& streams) {
    const int out = options.stdoutTerminal          ? OpenRawSide(streams.outputTerminal)
                    : options.stdoutPath.empty() ? streams.out[1]
                                                 : open(options.stdoutPath.c_str(), O_WRONLY);
    dup2(out, STDOUT_FILENO);
    dup2(options.stderrTerminal ? open(ptsname(streams.terminal), O_RDWR | O_NOCTTY) : streams.err[1], STDERR_FILENO);
    const char* inPath = options.stdinPath.empty() ? "/dev/null" : options.stdinPath.c_str();
    dup2(options.stdinFromPipe ? streams.in[0] : open(inPath, O_RDONLY), STDIN_FILENO);
    if (options.closedStdin) close(STDIN_FILENO);
    if (options.closedStdout) close(STDOUT_FILENO);
    if (options.closedStderr) close(STDERR_FILENO);
    if (options.dataLimit != 0) {
        const rlimit limit = {static_cast<rlim_t>(options.dataLimit), static_cast<rlim_t>(options.dataLimit)};
        if (setrlimit(RLIMIT_DATA, &limit) != 0) _exit(126);
    }
    if (options.noThreads && !RefuseThreads()) _exit(126);
    if (options.descriptorLimit != 0) {
        const rlimit limit = {static_cast<rlim_t>(options.descriptorLimit), static_cast<rlim_t>(options.descriptorLimit)};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
    }
    if (options.addressSpaceLimit != 0) {
        const rlimit limit = {static_cast<rlim_t>(options.addressSpaceLimit), static_cast<rlim_t>(options.addressSpaceLimit)};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    }
    // Root stays root, so that the program (wherever the build lies) can still be run, but loses the two
    // capabilities that let it pass over a file's permissions, for the program it starts too.
    if (options.withoutOverride && geteuid() == 0 &&
        (prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0 ||
         prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) != 0)) {
        _exit(126);
    }
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

}  // namespace

bool ProgramRunsUnderALauncher() { return VELDRIN_PROGRAM_LAUNCHER[0] != '\0'; }

bool CanRefuseThreads() {
#if defined(__x86_64__)
    return !ProgramRunsUnderALauncher();
#else
    return false;
#endif
}

ProgramResult RunProgram(const std::vector<std::string>& arguments, const RunOptions& options) {
    const std::vector<std::string> command = CommandLine(arguments);
    Streams streams;
    if (!OpenStreams(options, &streams)) return {};
    const size_t filled = options.fullNonBlockingStdout ? FillNonBlocking(streams.out[1]) : 0;
    const pid_t child = fork();
    if (child == 0) StartProgram(command, options, streams);
    if (streams.out[1] >= 0) close(streams.out[1]);
    if (streams.err[1] >= 0) close(streams.err[1]);
    if (options.stdinFromPipe) {
        close(streams.in[0]);
        // The map is small: it fits the pipe, so the program need not read while this writes.
        const ssize_t written = write(streams.in[1], options.stdinBytes.data(), options.stdinBytes.size());
        (void)written;
        close(streams.in[1]);
    }
    ProgramResult result;
    Drain(options.stdoutTerminal ? streams.outputTerminal : streams.out[0],
          options.stderrTerminal ? streams.terminal : streams.err[0], &result, options.closeOutputAfter);
    result.out.erase(0, filled);
    int status = 0;
    waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// SPDX-License-Identifier: GPL-2.0-or-later
// The command line on POSIX systems: arguments and paths are bytes, standard input can be a file or a
// pipe, and a closed standard output is a failed write, never a killed process. A standard stream that
// was closed when the program started is opened on /dev/null, so that no file the program opens takes
// its number, and stays closed for the program: its writes fail and "-" cannot be opened.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <system_error>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include "cli_platform.h"
#include "command_line.h"
#include "write_all.h"

namespace {

// The standard streams that were closed when the program started; the platform's context.
struct ClosedStreams {
    bool input = false;
    bool output = false;
    bool error = false;
};

ClosedStreams* ClosedOf(void* context) { return static_cast<ClosedStreams*>(context); }

// Before any thread starts: each of descriptors 0, 1 and 2 that is closed is opened on /dev/null (the
// lowest free number is the one that is missing, as the others below it are open).
ClosedStreams OpenClosedStandardStreams() {
    ClosedStreams closed;
    bool* marks[] = {&closed.input, &closed.output, &closed.error};
    for (int descriptor = 0; descriptor < 3; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
        *marks[descriptor] = true;
        const int opened = open("/dev/null", O_RDWR | O_NOCTTY);
        if (opened >= 0 && opened != descriptor) close(opened);  // not ours to hold: leave it closed
    }
    return closed;
}

// A stream closed at the start takes nothing, as it did before /dev/null stood in for it.
bool WriteStream(int descriptor, bool closed, const char* bytes, size_t count) {
    if (closed) return count == 0;
    return WriteAll(descriptor, bytes, count);
}

bool WriteOutput(void* context, const char* bytes, size_t count) {
    return WriteStream(STDOUT_FILENO, ClosedOf(context)->output, bytes, count);
}

bool WriteError(void* context, const char* bytes, size_t count) {
    return WriteStream(STDERR_FILENO, ClosedOf(context)->error, bytes, count);
}

bool ErrorIsTerminal(void*) { return isatty(STDERR_FILENO) == 1; }

bool OutputIsTerminal(void* context) { return !ClosedOf(context)->output && isatty(STDOUT_FILENO) == 1; }

unsigned UsableProcessors(void*) {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    const int count = CPU_COUNT(&set);
    return count > 0 ? static_cast<unsigned>(count) : 1;
}

}  // namespace

// A thread as pthread_create made it, with what it runs.
struct CliThread {
    pthread_t thread;
    void (*run)(void* argument);
    void* argument;
};

namespace {

void* RunThread(void* started) {
    CliThread* thread = static_cast<CliThread*>(started);
    thread->run(thread->argument);
    return nullptr;
}

// The threads' stacks: their deepest frames take a few tens of KiB. The default (the stack limit, often
// 8 MiB) would let 64 jobs take half a gigabyte of address space for stacks alone.
constexpr size_t kThreadStack = size_t{1} << 20;

CliThread* StartThread(void*, void (*run)(void* argument), void* argument) {
    auto* thread = static_cast<CliThread*>(std::malloc(sizeof(CliThread)));
    if (thread == nullptr) return nullptr;
    thread->run = run;
    thread->argument = argument;
    pthread_attr_t attributes;
    bool started = pthread_attr_init(&attributes) == 0;
    if (started) {
        pthread_attr_setstacksize(&attributes, kThreadStack);  // refused: the default, which works too
        started = pthread_create(&thread->thread, &attributes, RunThread, thread) == 0;
        pthread_attr_destroy(&attributes);
    }
    if (!started) {
        std::free(thread);
        return nullptr;
    }
    return thread;
}

void JoinThread(void*, CliThread* thread) {
    pthread_join(thread->thread, nullptr);
    std::free(thread);
}

int OpenMapPath(void*, veldrin_map* map, const std::filesystem::path& path) {
    return veldrin_map_open_path(map, path.c_str());
}

// A file given as standard input is read as a file; a pipe or a terminal as a stream.
int OpenStandardInput(void* context, veldrin_map* map) {
    if (ClosedOf(context)->input) return VELDRIN_CANNOT_OPEN;
    return veldrin_map_open_fd(map, STDIN_FILENO);
}

std::string PathForOutput(const std::filesystem::path& path) { return path.native(); }

std::filesystem::path PathFromOutput(const std::string& text) { return std::filesystem::path(text); }

// The kind of an entry as the folder's listing tells it, without a look at the file where it can.
EntryKind KindOf(const std::filesystem::directory_entry& entry) {
    std::error_code error;
    if (entry.is_symlink(error)) return EntryKind::kLink;
    return entry.is_directory(error) && !error ? EntryKind::kFolder : EntryKind::kOther;
}

bool ReadFolder(void*, const std::filesystem::path& folder, std::vector<FolderEntry>* entries) {
    std::error_code error;
    std::filesystem::directory_iterator iterator(folder, error);
    if (error) return false;
    for (const std::filesystem::directory_iterator end; iterator != end; iterator.increment(error)) {
        if (error) return false;
        entries->push_back(FolderEntry{PathForOutput(iterator->path().filename()), KindOf(*iterator)});
    }
    return !error;
}

bool IsFolder(void*, const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error) && !error;
}

}  // namespace

int main(int argc, char** argv) {
    // A closed pipe on standard output is a failed write that stops the run quietly, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    ClosedStreams closed = OpenClosedStandardStreams();
    CliPlatform platform = {};
    platform.context = &closed;
    platform.programName = "veldrin";
    platform.pathSeparator = '/';
    platform.writeOutput = WriteOutput;
    platform.writeError = WriteError;
    platform.errorIsTerminal = ErrorIsTerminal;
    platform.outputIsTerminal = OutputIsTerminal;
    platform.usableProcessors = UsableProcessors;
    platform.startThread = StartThread;
    platform.joinThread = JoinThread;
    platform.openMapPath = OpenMapPath;
    platform.openStandardInput = OpenStandardInput;
    platform.pathForOutput = PathForOutput;
    platform.pathFromOutput = PathFromOutput;
    platform.readFolder = ReadFolder;
    platform.isFolder = IsFolder;
    return RunCommandLine(platform, argc, argv);
}

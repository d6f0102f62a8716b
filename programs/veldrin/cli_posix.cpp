// SPDX-License-Identifier: GPL-2.0-or-later
// The command line on POSIX systems: arguments and paths are bytes, standard input can be a file or a
// pipe, and a closed standard output is a failed write, never a killed process. Folders are walked
// through descriptors (openat, fdopendir, fstatat), so that no path the system is handed is longer than
// an operand or one name. A standard stream that
// was closed when the program started is opened on /dev/null, so that no file the program opens takes
// its number, and stays closed for the program: its writes fail and "-" cannot be opened.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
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

// A file given as standard input is read as a file; a pipe or a terminal as a stream.
int OpenStandardInput(void* context, veldrin_map* map) {
    if (ClosedOf(context)->input) return VELDRIN_CANNOT_OPEN;
    return veldrin_map_open_fd(map, STDIN_FILENO);
}

}  // namespace

// A folder of the walk: a descriptor open on it, which names are taken relative to.
struct CliFolder {
    int descriptor;
};

namespace {

// An operand's path is taken from the working folder.
int DescriptorOf(const CliFolder* folder) { return folder != nullptr ? folder->descriptor : AT_FDCWD; }

int FailureOf(int error) { return error == ENOMEM ? VELDRIN_OUT_OF_MEMORY : VELDRIN_CANNOT_OPEN; }

int OpenMap(void*, veldrin_map* map, CliFolder* folder, const char* name) {
    if (folder == nullptr) return veldrin_map_open_path(map, name);
    return veldrin_map_open_at(map, folder->descriptor, name);
}

bool IsFolder(void*, CliFolder* folder, const char* name) {
    struct stat status;
    return fstatat(DescriptorOf(folder), name, &status, 0) == 0 && S_ISDIR(status.st_mode);
}

// An operand's folder is opened through links; an entry's never: one put in its place since the
// folder was read is not followed.
int OpenFolder(void*, CliFolder* folder, const char* name, CliFolder** opened) {
    auto* made = static_cast<CliFolder*>(std::malloc(sizeof(CliFolder)));
    if (made == nullptr) return VELDRIN_OUT_OF_MEMORY;
    const int flags = O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC | (folder != nullptr ? O_NOFOLLOW : 0);
    made->descriptor = openat(DescriptorOf(folder), name, flags);
    if (made->descriptor < 0) {
        const int failure = FailureOf(errno);
        std::free(made);
        return failure;
    }
    *opened = made;
    return VELDRIN_OK;
}

void CloseFolder(void*, CliFolder* folder) {
    close(folder->descriptor);
    std::free(folder);
}

// The kind of an entry as the folder's listing tells it; where the file system does not tell, the
// entry itself is asked, never what it links to.
EntryKind KindOf(int folder, const dirent& entry) {
    unsigned char type = entry.d_type;
    if (type == DT_UNKNOWN) {
        struct stat status;
        if (fstatat(folder, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::kOther;
        type = S_ISLNK(status.st_mode) ? DT_LNK : S_ISDIR(status.st_mode) ? DT_DIR : DT_REG;
    }
    return type == DT_LNK ? EntryKind::kLink : type == DT_DIR ? EntryKind::kFolder : EntryKind::kOther;
}

bool IsDots(const char* name) { return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')); }

int ReadFolder(void*, CliFolder* folder, FolderEntries* entries) {
    // The listing reads a descriptor of its own, which closedir closes; the folder's stays for openat.
    const int listed = openat(folder->descriptor, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0) return FailureOf(errno);
    DIR* stream = fdopendir(listed);
    if (stream == nullptr) {
        const int failure = FailureOf(errno);
        close(listed);
        return failure;
    }
    int status = VELDRIN_OK;
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(stream);
        if (entry == nullptr) {
            if (errno != 0) status = VELDRIN_CANNOT_OPEN;  // not read whole
            break;
        }
        if (IsDots(entry->d_name)) continue;
        if (!AddFolderEntry(entries, entry->d_name, std::strlen(entry->d_name), KindOf(folder->descriptor, *entry))) {
            status = VELDRIN_OUT_OF_MEMORY;
            break;
        }
    }
    closedir(stream);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef M_ARENA_MAX
    // The GNU C library gives each new thread a heap of its own, up to eight per processor, each a
    // reservation of 64 MiB of address space: under an address-space limit those reservations, not
    // the memory in use, would run out first. The workers allocate little once their buffers have
    // grown, so two heaps serve them all.
    mallopt(M_ARENA_MAX, 2);
#endif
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
    platform.openMap = OpenMap;
    platform.openStandardInput = OpenStandardInput;
    platform.isFolder = IsFolder;
    platform.openFolder = OpenFolder;
    platform.closeFolder = CloseFolder;
    platform.readFolder = ReadFolder;
    return RunCommandLine(platform, argc, argv);
}

// SPDX-License-Identifier: GPL-2.0-or-later
// The library on POSIX systems. A map is opened only when it is a regular file, and never in a way
// that could block on a FIFO or take a terminal; a lease that another process holds on it is waited
// for. Large body buffers are mapped from the kernel with huge pages where it offers them.
#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "listing/unicode.h"
#include "platform.h"

namespace veldrin::platform {

// The build asks for 64-bit file offsets (_FILE_OFFSET_BITS=64); without them a 32-bit system could not
// open a map over 2 GiB and would cut a skip past 4 GiB to its low 32 bits.
static_assert(sizeof(off_t) == 8, "file offsets must be 64 bits wide");

namespace {

// Buffers from this size on are mapped straight from the kernel, aligned to and backed by huge pages
// where it offers them: their first touch then costs one fault per 2 MiB instead of one per 4 KiB, and
// releasing them is as cheap. Smaller ones come from the heap.
constexpr uint64_t kMappedBufferSize = uint64_t{1} << 20;
constexpr uint64_t kHugePageSize = uint64_t{2} << 20;
constexpr uint64_t kPageSize = 4096;

uint64_t RoundUp(uint64_t size, uint64_t unit) { return (size + unit - 1) / unit * unit; }

// A fresh anonymous mapping is zero-filled and touches no page until it is written.
void* MapZeroedBuffer(uint64_t size) {
    const uint64_t length = RoundUp(size, kPageSize);
    if (length > SIZE_MAX - kHugePageSize) return nullptr;
    const size_t mapped = static_cast<size_t>(length + kHugePageSize);
    void* start = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED) return nullptr;
    // Keep the huge-page-aligned part and give back the slack on both sides. Counted in sizes, not
    // end addresses: a 32-bit mapping may end at the very top of the address space, where its end wraps.
    const auto first = reinterpret_cast<uintptr_t>(start);
    const auto aligned = static_cast<uintptr_t>(RoundUp(first, kHugePageSize));
    const size_t before = aligned - first;
    const size_t after = mapped - before - static_cast<size_t>(length);
    if (before > 0) munmap(start, before);
    if (after > 0) munmap(reinterpret_cast<void*>(aligned + static_cast<uintptr_t>(length)), after);
    void* buffer = reinterpret_cast<void*>(aligned);
    madvise(buffer, static_cast<size_t>(length), MADV_HUGEPAGE);  // a hint: without it, plain pages
    return buffer;
}

int Descriptor(void* context) { return static_cast<int>(static_cast<OpenFile*>(context)->handle); }

uint64_t ReadDescriptor(void* context, void* destination, uint64_t count) {
    auto* bytes = static_cast<char*>(destination);
    uint64_t delivered = 0;
    while (delivered < count) {
        // read() takes at most SSIZE_MAX at once; larger requests go in pieces.
        const uint64_t left = count - delivered;
        const size_t piece = left < (uint64_t{1} << 30) ? static_cast<size_t>(left) : size_t{1} << 30;
        const ssize_t got = read(Descriptor(context), bytes + delivered, piece);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        delivered += static_cast<uint64_t>(got);
    }
    return delivered;
}

int SkipDescriptor(void* context, uint64_t distance) {
    if (distance > static_cast<uint64_t>(INT64_MAX)) return 0;
    return lseek(Descriptor(context), static_cast<off_t>(distance), SEEK_CUR) >= 0 ? 1 : 0;
}

// The size was told when the file was opened or handed in; asking again would be one more call.
int FileSize(void* context, uint64_t* size) {
    *size = static_cast<OpenFile*>(context)->size;
    return 1;
}

// A regular file is read as a file; anything else as a stream, which learns its size as it is read.
veldrin_io DescriptorIo(OpenFile* file, const struct stat& status) {
    if (!S_ISREG(status.st_mode)) return veldrin_io{sizeof(veldrin_io), ReadDescriptor, nullptr, nullptr, file};
    file->size = static_cast<uint64_t>(status.st_size);
    return veldrin_io{sizeof(veldrin_io), ReadDescriptor, SkipDescriptor, FileSize, file};
}

// Paths are taken relative to folder: an open folder's descriptor, or AT_FDCWD for the working folder.
bool IsRegularFile(int folder, const char* path) {
    struct stat status;
    return fstatat(folder, path, &status, 0) == 0 && S_ISREG(status.st_mode);
}

// Retries of an open that meets a lease being broken, kLeasePause apart: two minutes in all, well past
// the kernel's lease-break-time (45 s unless changed), after which it takes a lease away itself.
constexpr int kLeaseRetries = 12000;
constexpr timespec kLeasePause = {0, 10 * 1000 * 1000};

// O_NONBLOCK, so that a FIFO or a device put at the path since it was looked at can never block the
// program. On a regular file the flag has one more effect: while another process (a file server such
// as Samba) holds a lease on it, the open fails with EWOULDBLOCK, after the kernel has asked the holder
// to let go. The open is then tried again, while the path still names a regular file, until the holder
// has let go or the kernel has taken the lease away: as long as a blocking open would wait.
int OpenForReading(int folder, const char* path) {
    for (int retry = 0;; ++retry) {
        const int descriptor = openat(folder, path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (descriptor >= 0 || (errno != EWOULDBLOCK && errno != EAGAIN)) return descriptor;
        if (retry == kLeaseRetries || !IsRegularFile(folder, path)) return -1;
        nanosleep(&kLeasePause, nullptr);  // woken early by a signal: one more try, no harm
    }
}

// Only these say that nothing is at the path; a folder that may not be searched, a loop of symbolic
// links or a name too long hide whatever may be there.
bool NothingThere(int error) { return error == ENOENT || error == ENOTDIR; }

// A descriptor the library can read from: open, not a folder, and open for reading.
bool IsReadable(int descriptor, const struct stat& status) {
    if (S_ISDIR(status.st_mode)) return false;
    const int flags = fcntl(descriptor, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_WRONLY) return false;
#ifdef O_PATH
    if ((flags & O_PATH) != 0) return false;  // Linux: a descriptor that only names a file
#endif
    return true;
}

}  // namespace

Status OpenPath(const char* path, OpenFile* file, veldrin_io* io) { return OpenPathAt(AT_FDCWD, path, file, io); }

Status OpenPathAt(int folder, const char* path, OpenFile* file, veldrin_io* io) {
    struct stat status;
    if (fstatat(folder, path, &status, 0) != 0) return NothingThere(errno) ? VELDRIN_FILE_NOT_FOUND : VELDRIN_CANNOT_OPEN;
    // Only a regular file is opened: opening a device can have effects of its own, and opening a FIFO
    // lets a writer that waits for a reader go on.
    if (!S_ISREG(status.st_mode)) return VELDRIN_CANNOT_OPEN;
    const int descriptor = OpenForReading(folder, path);
    if (descriptor < 0) return VELDRIN_CANNOT_OPEN;
    // The path may name something else by now.
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(descriptor);
        return VELDRIN_CANNOT_OPEN;
    }
    file->handle = descriptor;
    *io = DescriptorIo(file, status);
    return VELDRIN_OK;
}

void ClosePath(OpenFile* file) { close(static_cast<int>(file->handle)); }

Status AttachFile(OpenFile* file, veldrin_io* io) {
    struct stat status;
    if (fstat(Descriptor(file), &status) != 0 || !IsReadable(Descriptor(file), status)) return VELDRIN_CANNOT_OPEN;
    *io = DescriptorIo(file, status);
    return VELDRIN_OK;
}

void* AcquireZeroedBuffer(uint64_t size) {
    if (size > SIZE_MAX) return nullptr;
    if (size >= kMappedBufferSize) return MapZeroedBuffer(size);
    return std::calloc(1, static_cast<size_t>(size));
}

void ReleaseZeroedBuffer(void* buffer, uint64_t size) {
    if (size >= kMappedBufferSize) {
        munmap(buffer, static_cast<size_t>(RoundUp(size, kPageSize)));
    } else {
        std::free(buffer);
    }
}

size_t ConvertTextForListing(const char* text, size_t size, char16_t* wide) {
    return ConvertUtf8ToUtf16(text, size, wide);
}

}  // namespace veldrin::platform

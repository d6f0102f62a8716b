// SPDX-License-Identifier: GPL-2.0-or-later
#include "write_all.h"

#include <cerrno>

#include <poll.h>
#include <unistd.h>

namespace {

// Returns once the descriptor can take more bytes or has failed; a failure (a reader that went away, a
// closed descriptor) is left for the next write to report.
bool WaitUntilWritable(int descriptor) {
    pollfd target = {descriptor, POLLOUT, 0};
    for (;;) {
        if (poll(&target, 1, -1) >= 0) return true;
        if (errno != EINTR) return false;
    }
}

bool IsFull(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

}  // namespace

bool WriteAll(int descriptor, const char* bytes, size_t count) {
    while (count > 0) {
        const ssize_t written = write(descriptor, bytes, count);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && IsFull(errno)) {
            if (!WaitUntilWritable(descriptor)) return false;
            continue;
        }
        if (written <= 0) return false;
        bytes += written;
        count -= static_cast<size_t>(written);
    }
    return true;
}

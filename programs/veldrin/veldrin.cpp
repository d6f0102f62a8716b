// SPDX-License-Identifier: GPL-2.0-or-later
// veldrin MAP: lists the script metadata of one map file on standard output. The arguments joined with
// blanks are the path; enclosing double quotes are removed. A failure, or the notice that lets the run
// go on, is one line on standard error.
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "veldrin.h"
#include "write_all.h"

namespace {

constexpr int kExitListed = 0;  // the listing was shown, complete or stopped at a marker
constexpr int kExitFailed = 1;  // a failure message ended the run, or the listing could not be written

constexpr char kUsage[] = "Usage: veldrin <Map.Gbx>";

void ShowWarning(const char* message) {
    static constexpr char kPrefix[] = "Veldrin: ";
    char line[128];  // every message is a short constant
    const size_t length = std::min(std::strlen(message), sizeof line - sizeof kPrefix);
    std::memcpy(line, kPrefix, sizeof kPrefix - 1);
    std::memcpy(line + sizeof kPrefix - 1, message, length);
    line[sizeof kPrefix - 1 + length] = '\n';
    WriteAll(STDERR_FILENO, line, sizeof kPrefix + length);
}

int ShowFailure(const char* message) {
    ShowWarning(message);
    return kExitFailed;
}

// The arguments joined with one blank, terminated; null when there is no room for them.
char* JoinArguments(int argc, char** argv, size_t* length) {
    size_t size = 1;
    for (int i = 1; i < argc; ++i) size += std::strlen(argv[i]) + 1;
    char* path = static_cast<char*>(std::malloc(size));
    if (path == nullptr) return nullptr;
    *length = 0;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) path[(*length)++] = ' ';
        const size_t part = std::strlen(argv[i]);
        std::memcpy(path + *length, argv[i], part);
        *length += part;
    }
    path[*length] = '\0';
    return path;
}

// Removes one double quote at the very start together with one at the very end; otherwise no change.
void Unquote(char* path, size_t* length) {
    if (*length < 2 || path[0] != '"' || path[*length - 1] != '"') return;
    *length -= 2;
    std::memmove(path, path + 1, *length);
    path[*length] = '\0';
}

// The road of one map: open it (the notice first, if any), then its listing or its one failure.
int ListMap(veldrin_map* map, const char* path) {
    const int opened = veldrin_map_open_path(map, path);
    for (size_t i = 0; veldrin_map_notice(map, i) != VELDRIN_OK; ++i) ShowWarning(veldrin_message(veldrin_map_notice(map, i)));
    if (opened != VELDRIN_OK) return ShowFailure(veldrin_message(opened));
    const char* listing;
    size_t size;
    const int listed = veldrin_map_listing_utf8(map, &listing, &size);
    if (listed != VELDRIN_OK) return ShowFailure(veldrin_message(listed));
    return WriteAll(STDOUT_FILENO, listing, size) ? kExitListed : kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
    // A closed pipe on standard output is a failed write (exit status 1), not a killed process.
    std::signal(SIGPIPE, SIG_IGN);
    size_t length = 0;
    char* path = JoinArguments(argc, argv, &length);
    if (path == nullptr) return ShowFailure(veldrin_message(VELDRIN_OUT_OF_MEMORY));
    int status = kExitFailed;
    veldrin_map* map = nullptr;
    if (length == 0) {
        status = ShowFailure(kUsage);
    } else if ((map = veldrin_map_new()) == nullptr) {
        status = ShowFailure(veldrin_message(VELDRIN_OUT_OF_MEMORY));
    } else {
        Unquote(path, &length);
        status = ListMap(map, path);
    }
    veldrin_map_free(map);
    std::free(path);
    return status;
}

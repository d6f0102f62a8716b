// SPDX-License-Identifier: GPL-2.0-or-later
#include "collection.h"

#include <algorithm>

#include "cli_platform.h"
#include "veldrin.h"

namespace fs = std::filesystem;

namespace {

bool IsMapName(const std::string& name) {
    static constexpr char kExtension[] = ".gbx";
    constexpr size_t kLength = sizeof kExtension - 1;
    if (name.size() < kLength) return false;
    for (size_t i = 0; i < kLength; ++i) {
        char c = name[name.size() - kLength + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kExtension[i]) return false;
    }
    return true;
}

// Reads a folder's entries, sorted by the bytes of their names; false when it cannot be read whole.
bool ReadSortedFolder(const CliPlatform& platform, const fs::path& folder, std::vector<FolderEntry>* entries) {
    if (!platform.readFolder(platform.context, folder, entries)) return false;
    std::sort(entries->begin(), entries->end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return true;
}

// A folder's path and an entry's name, with one separator between them where the folder's path does
// not end in one already (nor, on Windows, in a drive's colon: "D:" and "x" make "D:x").
std::string Join(const CliPlatform& platform, const FolderLevel& folder, const std::string& name) {
    if (!folder.native.has_filename()) return folder.path + name;
    return folder.path + platform.pathSeparator + name;
}

MapJob FolderFailure(const std::string& path, const fs::path& native) {
    MapJob job;
    job.path = path;
    job.native = native;
    job.failure = VELDRIN_CANNOT_OPEN;
    return job;
}

// Goes down into a folder; false (and the folder's failure in job) when it cannot be read.
bool EnterFolder(Collection* collection, const std::string& path, const fs::path& native, MapJob* job) {
    FolderLevel level;
    level.path = path;
    level.native = native;
    if (!ReadSortedFolder(*collection->platform, native, &level.entries)) {
        *job = FolderFailure(path, native);
        return false;
    }
    collection->folders.push_back(std::move(level));
    return true;
}

// The next map inside the folders being walked; false once they are all done.
bool NextInFolders(Collection* collection, MapJob* job) {
    const CliPlatform& platform = *collection->platform;
    while (!collection->folders.empty()) {
        FolderLevel& level = collection->folders.back();
        if (level.next == level.entries.size()) {
            collection->folders.pop_back();
            continue;
        }
        const FolderEntry& entry = level.entries[level.next++];
        const std::string path = Join(platform, level, entry.name);
        const fs::path native = level.native / platform.pathFromOutput(entry.name);
        if (entry.kind == EntryKind::kFolder) {
            if (!EnterFolder(collection, path, native, job)) return true;  // the folder's own failure
            continue;
        }
        if (!IsMapName(entry.name)) continue;
        if (entry.kind == EntryKind::kLink && platform.isFolder(platform.context, native)) continue;  // links to folders are not followed
        job->path = path;
        job->native = native;
        job->standardInput = false;
        job->failure = 0;
        return true;
    }
    return false;
}

}  // namespace

bool NextMap(Collection* collection, MapJob* job) {
    const CliPlatform& platform = *collection->platform;
    for (;;) {
        if (NextInFolders(collection, job)) return true;
        if (collection->nextOperand == collection->operands.size()) return false;
        const std::string& operand = collection->operands[collection->nextOperand++];
        *job = MapJob{};
        job->path = operand;
        job->native = platform.pathFromOutput(operand);
        job->standardInput = operand == "-";
        // A folder named on the command line is walked, a link to one included.
        if (!collection->recursive || job->standardInput || !platform.isFolder(platform.context, job->native)) return true;
        if (!EnterFolder(collection, operand, job->native, job)) return true;
    }
}

size_t CountMaps(const CliPlatform& platform, const std::vector<std::string>& operands, bool recursive,
                 const std::atomic<bool>* going) {
    Collection collection;
    collection.platform = &platform;
    collection.operands = operands;
    collection.recursive = recursive;
    size_t count = 0;
    MapJob job;
    while (going->load() && NextMap(&collection, &job)) ++count;
    return count;
}

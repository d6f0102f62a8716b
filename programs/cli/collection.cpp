// SPDX-License-Identifier: GPL-2.0-or-later
// The walk keeps a node per folder on its way down, each linked to the folder it lies in. A node is
// held by the walk while it is on the way, by each folder below it, and by each map handed out from it
// until that map is opened and read; it is freed when nothing holds it. At most kOpenFolders folders
// of the way are open at once: when another must be, the one highest up that no map holds is closed,
// and it is opened again from its nearest open ancestor, one name at a time, when the walk comes back
// to it. So the walk holds a fixed number of descriptors whatever the depth, and never a path longer
// than one name.
#include "collection.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "cli_platform.h"
#include "veldrin.h"

struct FolderNode {
    FolderNode* parent;      // the folder it lies in; null for an operand's
    const char* name;        // its name there (in the parent's entries), or the operand
    char* path;              // as it is shown, ended by a zero byte
    size_t pathSize;
    CliFolder* handle;       // null while closed
    FolderEntries entries;   // in byte order of their names
    size_t next;             // the entry the walk takes next
    bool onWay;              // on the walk's way down
    size_t children;         // nodes that lie in it
    size_t jobs;             // maps handed out from it and not released
};

namespace {

// Folders of one walk held open at once, but for those that maps being read still need.
constexpr size_t kOpenFolders = 32;

bool IsMapName(const char* name, size_t size) {
    static constexpr char kExtension[] = ".gbx";
    constexpr size_t kLength = sizeof kExtension - 1;
    if (size < kLength) return false;
    for (size_t i = 0; i < kLength; ++i) {
        char c = name[size - kLength + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kExtension[i]) return false;
    }
    return true;
}

// Grows a malloc'd block to hold at least needed bytes (doubling); false when it cannot.
bool Reserve(void** block, size_t* capacity, size_t needed, size_t unit) {
    if (needed <= *capacity) return true;
    size_t grown = *capacity < 16 ? 16 : *capacity;
    while (grown < needed) {
        if (grown > SIZE_MAX / 2 / unit) return false;
        grown *= 2;
    }
    void* larger = std::realloc(*block, grown * unit);
    if (larger == nullptr) return false;
    *block = larger;
    *capacity = grown;
    return true;
}

void FreeEntries(FolderEntries* entries) {
    std::free(entries->names);
    std::free(entries->entries);
    *entries = FolderEntries{};
}

void SortEntries(FolderEntries* entries) {
    const char* names = entries->names;
    std::sort(entries->entries, entries->entries + entries->count, [names](const FolderEntry& a, const FolderEntry& b) {
        const int order = std::memcmp(names + a.name, names + b.name, a.size < b.size ? a.size : b.size);
        return order != 0 ? order < 0 : a.size < b.size;
    });
}

// A folder's path ends in a separator (or, on Windows, in a drive's colon: "D:" and "x" make "D:x"):
// its entries are joined to it without one more.
bool EndsBare(const CliPlatform& platform, const char* path, size_t size) {
    if (size == 0) return true;
    const char last = path[size - 1];
    if (last == '/') return true;
    return platform.pathSeparator == '\\' && (last == '\\' || last == ':');
}

// The shown path of a name in a folder, into the job's own room; false when it cannot be had.
bool JoinPath(const CliPlatform& platform, const FolderNode& folder, const char* name, MapJob* job) {
    const size_t nameSize = std::strlen(name);
    const bool bare = EndsBare(platform, folder.path, folder.pathSize);
    const size_t size = folder.pathSize + (bare ? 0 : 1) + nameSize;
    void* block = job->joined;
    if (!Reserve(&block, &job->joinedCapacity, size + 1, 1)) return false;
    job->joined = static_cast<char*>(block);
    char* end = job->joined;
    std::memcpy(end, folder.path, folder.pathSize);
    end += folder.pathSize;
    if (!bare) *end++ = platform.pathSeparator;
    std::memcpy(end, name, nameSize + 1);
    job->path = std::string_view(job->joined, size);
    return true;
}

void CloseNode(Collection* collection, FolderNode* node) {
    if (node->handle == nullptr) return;
    collection->platform->closeFolder(collection->platform->context, node->handle);
    node->handle = nullptr;
    --collection->openFolders;
}

// Frees the node, and the folders above it that nothing holds any more.
void FreeIfUnheld(Collection* collection, FolderNode* node) {
    while (node != nullptr && !node->onWay && node->children == 0 && node->jobs == 0) {
        FolderNode* parent = node->parent;
        CloseNode(collection, node);
        FreeEntries(&node->entries);
        std::free(node->path);
        std::free(node);
        if (parent != nullptr) --parent->children;
        node = parent;
    }
}

// Keeps the walk within its open folders: closes the one highest up on the way that no map holds,
// but for keep (the folder in use).
void KeepWithinOpenFolders(Collection* collection, const FolderNode* keep) {
    while (collection->openFolders > kOpenFolders) {
        FolderNode* highest = nullptr;
        for (FolderNode* node = collection->current; node != nullptr; node = node->parent) {
            if (node != keep && node->handle != nullptr && node->jobs == 0) highest = node;
        }
        if (highest == nullptr) return;  // all held by maps being read: they are let go soon
        CloseNode(collection, highest);
    }
}

int OpenNode(Collection* collection, FolderNode* node) {
    const CliPlatform& platform = *collection->platform;
    CliFolder* parent = node->parent != nullptr ? node->parent->handle : nullptr;
    const int opened = platform.openFolder(platform.context, parent, node->name, &node->handle);
    if (opened != VELDRIN_OK) {
        node->handle = nullptr;
        return opened;
    }
    ++collection->openFolders;
    KeepWithinOpenFolders(collection, node);
    return VELDRIN_OK;
}

// Opens a folder of the way that was closed, from its nearest open ancestor (or its operand) down.
int EnsureOpen(Collection* collection, FolderNode* node) {
    while (node->handle == nullptr) {
        FolderNode* highestClosed = node;
        while (highestClosed->parent != nullptr && highestClosed->parent->handle == nullptr) highestClosed = highestClosed->parent;
        const int opened = OpenNode(collection, highestClosed);
        if (opened != VELDRIN_OK) return opened;
    }
    return VELDRIN_OK;
}

// The job of a folder that cannot be walked: its failure, under its path.
void FolderFailure(MapJob* job, int failure) {
    job->folder = nullptr;
    job->name = nullptr;
    job->standardInput = false;
    job->failure = failure;
}

// Goes down into a folder (an operand's, with a null parent); false, with the folder's failure in job,
// when it cannot be read. job->path is the folder's path.
bool EnterFolder(Collection* collection, FolderNode* parent, const char* name, MapJob* job) {
    const CliPlatform& platform = *collection->platform;
    auto* node = static_cast<FolderNode*>(std::calloc(1, sizeof(FolderNode)));
    if (node != nullptr) node->path = static_cast<char*>(std::malloc(job->path.size() + 1));
    if (node == nullptr || node->path == nullptr) {
        std::free(node);
        FolderFailure(job, VELDRIN_OUT_OF_MEMORY);
        return false;
    }
    std::memcpy(node->path, job->path.data(), job->path.size());
    node->path[job->path.size()] = '\0';
    node->pathSize = job->path.size();
    node->parent = parent;
    node->name = name;
    node->onWay = true;
    if (parent != nullptr) ++parent->children;
    FolderNode* above = collection->current;
    collection->current = node;
    int status = parent != nullptr ? EnsureOpen(collection, parent) : VELDRIN_OK;
    if (status == VELDRIN_OK) status = OpenNode(collection, node);
    if (status == VELDRIN_OK) status = platform.readFolder(platform.context, node->handle, &node->entries);
    if (status != VELDRIN_OK) {
        collection->current = above;
        node->onWay = false;
        FreeIfUnheld(collection, node);  // frees it alone: the parent stays on the way
        FolderFailure(job, status);
        return false;
    }
    SortEntries(&node->entries);
    return true;
}

void LeaveFolder(Collection* collection) {
    FolderNode* node = collection->current;
    collection->current = node->parent;
    node->onWay = false;
    FreeIfUnheld(collection, node);
}

// The next map inside the folders being walked; false once they are all done.
bool NextInFolders(Collection* collection, MapJob* job) {
    const CliPlatform& platform = *collection->platform;
    while (collection->current != nullptr) {
        FolderNode* folder = collection->current;
        if (folder->next == folder->entries.count) {
            LeaveFolder(collection);
            continue;
        }
        const FolderEntry& entry = folder->entries.entries[folder->next++];
        const char* name = folder->entries.names + entry.name;
        if (entry.kind != EntryKind::kFolder && !IsMapName(name, entry.size)) continue;
        if (!JoinPath(platform, *folder, name, job)) {
            job->path = std::string_view(folder->path, folder->pathSize);
            FolderFailure(job, VELDRIN_OUT_OF_MEMORY);
            return true;
        }
        if (entry.kind == EntryKind::kFolder) {
            if (!EnterFolder(collection, folder, name, job)) return true;  // the folder's own failure
            continue;
        }
        const int open = EnsureOpen(collection, folder);
        if (open != VELDRIN_OK) {  // gone since it was read: the rest of it with it
            folder->next = folder->entries.count;
            job->path = std::string_view(folder->path, folder->pathSize);
            FolderFailure(job, open);
            return true;
        }
        if (entry.kind == EntryKind::kLink && platform.isFolder(platform.context, folder->handle, name)) continue;  // links to folders are not followed
        ++folder->jobs;
        job->folder = folder;
        job->name = name;
        job->standardInput = false;
        job->failure = 0;
        return true;
    }
    return false;
}

}  // namespace

bool AddFolderEntry(FolderEntries* entries, const char* name, size_t size, EntryKind kind) {
    void* names = entries->names;
    void* records = entries->entries;
    if (size > SIZE_MAX - 1 - entries->namesSize ||
        !Reserve(&names, &entries->namesCapacity, entries->namesSize + size + 1, 1)) {
        return false;
    }
    entries->names = static_cast<char*>(names);
    if (!Reserve(&records, &entries->capacity, entries->count + 1, sizeof(FolderEntry))) return false;
    entries->entries = static_cast<FolderEntry*>(records);
    std::memcpy(entries->names + entries->namesSize, name, size);
    entries->names[entries->namesSize + size] = '\0';
    entries->entries[entries->count++] = FolderEntry{entries->namesSize, size, kind};
    entries->namesSize += size + 1;
    return true;
}

CliFolder* FolderOf(const MapJob& job) { return job.folder != nullptr ? job.folder->handle : nullptr; }

bool NextMap(Collection* collection, MapJob* job) {
    const CliPlatform& platform = *collection->platform;
    for (;;) {
        if (NextInFolders(collection, job)) return true;
        if (collection->nextOperand == collection->operands->size()) return false;
        const std::string& operand = (*collection->operands)[collection->nextOperand++];
        job->path = operand;
        job->folder = nullptr;
        job->name = operand.c_str();
        job->standardInput = operand == "-";
        job->failure = 0;
        // A folder named on the command line is walked, a link to one included.
        if (!collection->recursive || job->standardInput || !platform.isFolder(platform.context, nullptr, job->name)) {
            return true;
        }
        if (!EnterFolder(collection, nullptr, operand.c_str(), job)) return true;
    }
}

void ReleaseMap(Collection* collection, MapJob* job) {
    FolderNode* folder = job->folder;
    job->folder = nullptr;
    if (folder == nullptr) return;
    --folder->jobs;
    FreeIfUnheld(collection, folder);
}

void EndCollection(Collection* collection) {
    while (collection->current != nullptr) LeaveFolder(collection);
}

void FreeMapJob(MapJob* job) {
    std::free(job->joined);
    job->joined = nullptr;
    job->joinedCapacity = 0;
}

size_t CountMaps(const CliPlatform& platform, const std::vector<std::string>& operands, bool recursive,
                 const std::atomic<bool>* going) {
    Collection collection;
    collection.platform = &platform;
    collection.operands = &operands;
    collection.recursive = recursive;
    size_t count = 0;
    MapJob job;
    while (going->load() && NextMap(&collection, &job)) {
        ReleaseMap(&collection, &job);
        ++count;
    }
    EndCollection(&collection);
    FreeMapJob(&job);
    return count;
}

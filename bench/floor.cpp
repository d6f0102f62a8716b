// SPDX-License-Identifier: GPL-2.0-or-later
// The least any reader of a map must do, as the benchmark's yardstick: read the header, read the
// compressed body in one read, decompress it with lzo1x_decompress_safe into a calloc'd buffer and find
// the metadata chunk's identifier with memmem. No checks beyond what keeps it from crashing, no listing.
// With -r it does the same for every map under a folder, serially, in one process.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <ftw.h>
#include <strings.h>
#include <unistd.h>

#include <lzo/lzo1x.h>

namespace {

constexpr unsigned char kChunkIdentifier[4] = {0x44, 0x30, 0x04, 0x03};

bool ReadExactly(int descriptor, void* destination, size_t count) {
    auto* bytes = static_cast<unsigned char*>(destination);
    while (count > 0) {
        const ssize_t got = read(descriptor, bytes, count);
        if (got <= 0) return false;
        bytes += got;
        count -= static_cast<size_t>(got);
    }
    return true;
}

uint32_t Field(const unsigned char* bytes) {
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// Reads one map as the floor does; false when it is not a map the floor can read.
bool ReadOneMap(const char* path, size_t* offset) {
    const int descriptor = open(path, O_RDONLY);
    if (descriptor < 0) return false;
    // Magic, version, format, class ID and skip size; then the skipped bytes; then the two body sizes.
    unsigned char head[17];
    unsigned char sizes[8];
    bool read = ReadExactly(descriptor, head, sizeof head) &&
                lseek(descriptor, static_cast<off_t>(Field(head + 13)) + 8, SEEK_CUR) >= 0 &&
                ReadExactly(descriptor, sizes, sizeof sizes);
    const uint32_t uncompressedSize = read ? Field(sizes) : 0;
    const uint32_t compressedSize = read ? Field(sizes + 4) : 0;
    auto* compressed = static_cast<unsigned char*>(std::calloc(1, compressedSize + 1));
    auto* body = static_cast<unsigned char*>(std::calloc(1, uncompressedSize + 1));
    read = read && compressed != nullptr && body != nullptr && ReadExactly(descriptor, compressed, compressedSize) &&
           lzo_init() == LZO_E_OK;
    lzo_uint produced = uncompressedSize;
    read = read && lzo1x_decompress_safe(compressed, compressedSize, body, &produced, nullptr) == LZO_E_OK;
    const void* found = read ? memmem(body, produced, kChunkIdentifier, sizeof kChunkIdentifier) : nullptr;
    if (found != nullptr) *offset = static_cast<size_t>(static_cast<const unsigned char*>(found) - body);
    std::free(body);
    std::free(compressed);
    close(descriptor);
    return found != nullptr;
}

size_t gMapsRead = 0;

int ReadIfMap(const char* path, const struct stat*, int kind, FTW*) {
    const size_t length = std::strlen(path);
    if (kind == FTW_F && length >= 4 && strcasecmp(path + length - 4, ".gbx") == 0) {
        size_t offset = 0;
        if (ReadOneMap(path, &offset)) ++gMapsRead;
    }
    return 0;
}

}  // namespace

// floor MAP: one map. floor -r FOLDER: every map under the folder, one after the other, in the order
// the file system gives them.
int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "-r") == 0) {
        if (nftw(argv[2], ReadIfMap, 64, FTW_PHYS) != 0) return 1;
        std::printf("%zu\n", gMapsRead);
        return 0;
    }
    if (argc != 2) return 2;
    size_t offset = 0;
    if (!ReadOneMap(argv[1], &offset)) return 1;
    std::printf("%zu\n", offset);
    return 0;
}

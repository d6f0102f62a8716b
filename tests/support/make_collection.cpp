// SPDX-License-Identifier: GPL-2.0-or-later
// Writes the maps that hold one output form against another (the CSV against the JSON, the web page's
// table and exports against the command line):
//   forms/       one map of each form (sample_maps.h), and a file that is no map;
//   broken/      each failure a map can give;
//   odd/         maps whose file names hold a line feed, a byte that is not UTF-8, a comma and a quote;
//   collection/  COUNT maps of a map maker's kind in folders two levels deep, some broken, beside files
//                that -r does not take.
// Usage: veldrin_make_collection DIR COUNT
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "sample_maps.h"

namespace {

using namespace mapwriter;

bool Write(const std::string& path, const ByteVector& bytes) {
    if (WriteFile(path, bytes)) return true;
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return false;
}

// Makes the folder and those above it below root.
void MakeFolders(const std::string& root, const std::string& relative) {
    for (size_t slash = relative.find('/'); slash != std::string::npos; slash = relative.find('/', slash + 1)) {
        mkdir((root + "/" + relative.substr(0, slash)).c_str(), 0755);
    }
}

bool WriteForms(const std::string& root) {
    for (const char* folder : {"forms", "broken", "odd", "collection"}) mkdir((root + "/" + folder).c_str(), 0755);
    for (const NamedMap& map : FormMaps()) {
        if (!Write(root + "/forms/" + map.name + ".Map.Gbx", map.bytes)) return false;
    }
    for (const NamedMap& map : BrokenMaps()) {
        if (!Write(root + "/broken/" + map.name + ".Map.Gbx", map.bytes)) return false;
    }
    const ByteVector example = ExampleMap();
    return Write(root + "/forms/notes.txt", {'n', 'o', 't', 'e', 's'}) && Write(root + "/odd/line\nfeed.Map.Gbx", example) &&
           Write(root + "/odd/byte-\xFF.Map.Gbx", example) && Write(root + "/odd/comma, \"quote\".gbx", example);
}

bool WriteCollection(const std::string& root, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const std::string folder = "collection/" + CollectionFolder(i);
        if (i % 50 == 0) {
            MakeFolders(root, folder);
            if (!Write(root + "/" + folder + "readme.txt", {'r'})) return false;  // not a map: -r leaves it
        }
        const NamedMap map = CollectionMap(i);
        if (!Write(root + "/" + folder + map.name, map.bytes)) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s DIR COUNT\n", argv[0]);
        return 2;
    }
    const std::string root = argv[1];
    mkdir(root.c_str(), 0755);
    const size_t count = std::strtoul(argv[2], nullptr, 10);
    return WriteForms(root) && WriteCollection(root, count) ? 0 : 1;
}

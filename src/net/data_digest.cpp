/*
 * Turns folder trees into one SHA-256 value. ListTree gathers the paths, which are then sorted and
 * stripped of duplicates, so neither the listing order nor overlapping folders change the result.
 */
#include "net/data_digest.h"

#include "engine/core/le.h"
#include "engine/files/file.h"
#include "engine/files/file_utils.h"
#include "engine/files/mounts.h"
#include "net/sha256.h"

#include <algorithm>

namespace {

void ListTree(const std::string& folder, std::vector<std::string>* out, int depth) {
    // The top folder has depth 0, so at most 17 levels are read.
    if (depth > 16) return;
    std::vector<std::string> subfolders;
    TFindData fd;
    for (ErrName err = FileFindFirst(&fd, folder.c_str()); !err; err = FileFindNext(&fd)) {
        if (!fd.name || fd.name[0] == '.') continue;
        const std::string path = folder + "/" + fd.name;
        if (fd.attributes & FILE_ATTR_DIRECTORY) subfolders.push_back(path);
        else out->push_back(path);
    }
    // Subfolders are walked only after this search is closed, so a deep tree does not hold one
    // open search per level.
    FileFindClose(&fd);
    for (const std::string& s : subfolders) ListTree(s, out, depth + 1);
}

}  // namespace

ErrName DigestGameData(const std::vector<std::string>& folders, uint8_t out[32]) {
    std::vector<std::string> files;
    for (std::string f : folders) {
        while (!f.empty() && (f.back() == '/' || f.back() == '\\')) f.pop_back();
        ListTree(f, &files, 0);
    }
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    CSha256 h;
    for (const std::string& path : files) {
        ErrName err = nullptr;
        uint32_t size = 0;
        std::unique_ptr<char[]> bytes = ReadWholeFile(path.c_str(), &err, &size);
        if (!bytes) return err;
        uint8_t sizeBytes[4];
        StoreLE32(sizeBytes, size);
        // The NUL and the size mark where a path and a file end. Without them, bytes moved from
        // one file to the next could give the same digest.
        h.Update(path.c_str(), path.size() + 1);
        h.Update(sizeBytes, 4);
        h.Update(bytes.get(), size);
    }
    h.Final(out);
    return nullptr;
}

std::string GameKeyText(const uint8_t key[16]) {
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < 16; ++i) {
        text += kHex[key[i] >> 4];
        text += kHex[key[i] & 15];
    }
    return text;
}

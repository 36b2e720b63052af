// hp_fuzz_walk.h -- what the handle-pool fuzz targets do with a file system they could open:
// walk the tree, read every file a little, then change it (create, grow, rename, delete,
// shrink) so that damaged trees and free lists are also written through.
#pragma once

#include "engine/files/hpfs.h"

#include <string>
#include <vector>

inline void FuzzWalk(CHPFS* fs, const std::string& folder, int depth, int* budget) {
    if (depth > 6 || *budget <= 0) return;
    std::vector<std::pair<std::string, bool>> entries;
    TFindData fd;
    for (ErrName err = fs->FindFirst(&fd, folder.c_str()); !err && entries.size() < 64; err = fs->FindNext(&fd))
        entries.emplace_back(fd.name, (fd.attributes & FILE_ATTR_DIRECTORY) != 0);
    fs->FindClose(&fd);
    for (const auto& [name, dir] : entries) {
        if (--*budget <= 0) return;
        const std::string path = folder.empty() ? name : folder + "/" + name;
        if (dir) {
            FuzzWalk(fs, path, depth + 1, budget);
            continue;
        }
        std::unique_ptr<CFile> f = fs->Open(path.c_str(), FILE_READ | FILE_WRITE | FILE_SHARE_READ);
        if (!f) continue;
        char buf[4096];
        uint32_t got = 0;
        f->Read(buf, sizeof buf, &got);
        f->Seek(static_cast<int32_t>(f->GetSize() / 2), FILE_SEEK_BEGIN);
        f->Read(buf, sizeof buf, &got);
        f->Write("fuzz", 4);
        f->Seek(1, FILE_SEEK_BEGIN);
        f->Truncate();
    }
}

inline void FuzzFileSystem(CHPFS* fs) {
    int budget = 200;
    FuzzWalk(fs, "", 0, &budget);
    fs->MkDir("", "fz");
    if (std::unique_ptr<CFile> f = fs->Open("fz/new.bin", FILE_WRITE | FILE_CREATE)) {
        std::string bytes(9000, 'x');
        f->Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    fs->Rename("fz/new.bin", "moved.bin");
    fs->Delete("moved.bin");
    fs->RmDir("", "fz");
    fs->GetPool()->Commit();
}

// A pack file mounted through the file layer: attach, then every folder listed and every member
// opened and read through the mounts, as the game reads its data packs. (pack_dir_fuzz covers
// the directory check alone.)
#include "engine/files/mem_file.h"
#include "engine/files/mounts.h"
#include "engine/files/pack_fs.h"
#include "fuzz_files.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

void Walk(const std::string& folder, int depth, int* opened) {
    if (depth > 8) return;
    std::vector<std::string> members, folders;
    TFindData fd;
    for (ErrName e = FileFindFirst(&fd, folder.c_str()); !e && members.size() + folders.size() < 64;
         e = FileFindNext(&fd)) {
        if (!fd.name) break;
        std::string path = (folder.back() == '/' ? folder : folder + "/") + fd.name;
        if (fd.attributes & FILE_ATTR_DIRECTORY) folders.push_back(path);
        else members.push_back(path);
    }
    FileFindClose(&fd);
    for (const std::string& m : members) {
        if (++*opened > 64) return;
        FileExists(m.c_str());
        char full[48];
        FileQuery(m.c_str(), QUERY_FULLPATH, full, sizeof full);
        if (std::unique_ptr<CFile> f = FileOpen(m.c_str(), FILE_READ)) DrainFuzzFile(*f);
    }
    for (const std::string& f : folders) Walk(f, depth + 1, opened);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InitMounts(kDefaultMountCapacity);
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (!MountPack(std::make_unique<CGrowableMemFile>(bytes, FILE_READ), "pk/")) {
        int opened = 0;
        Walk("pk/", 0, &opened);
        FileOpen("pk/no such member", FILE_READ);
        FileOpen("pk/x", FILE_READ | FILE_WRITE);
    }
    FreeMounts();
    return 0;
}

// The mounts of a "Config.ini": the input's first part is the INI text, its "mount" section is
// mounted through the file layer (MountFromIni) over real files, every mounted prefix is listed
// and its members read, then the section is unmounted (UnmountFromIni) before the mounts are
// freed, as the game does at start and exit. Parts two to four (split at "=====" lines) become
// the scratch files "a", "b" and "c" that the values may name (packs, block files, pool files),
// next to a folder "dir/" holding one plain file.
#include "engine/core/hash_ini.h"
#include "engine/files/mount_ini.h"
#include "fuzz_files.h"

#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mount_ini_fuzz_detail {

// A block or pool file's header may claim gigabytes; the handle-pool stores are opened for
// writing and commit when unmounted, so the process may not grow a file beyond 64 MB (a larger
// write fails with "file too large" instead of filling the disk).
void LimitFileSize() {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{};
    lim.rlim_cur = lim.rlim_max = 64u << 20;
    setrlimit(RLIMIT_FSIZE, &lim);
}

void WalkMounted(const std::string& folder, int depth, int* budget) {
    if (depth > 6 || *budget <= 0) return;
    std::vector<std::string> members, folders;
    TFindData fd;
    for (ErrName e = FileFindFirst(&fd, folder.c_str()); !e && members.size() + folders.size() < 32;
         e = FileFindNext(&fd)) {
        if (!fd.name) break;
        std::string path = (folder.empty() || folder.back() == '/' ? folder : folder + "/") + fd.name;
        if (fd.attributes & FILE_ATTR_DIRECTORY) folders.push_back(path);
        else members.push_back(path);
    }
    FileFindClose(&fd);
    for (const std::string& m : members) {
        if (--*budget <= 0) return;
        if (std::unique_ptr<CFile> f = FileOpen(m.c_str(), FILE_READ | FILE_SHARE_READ)) DrainFuzzFile(*f);
    }
    for (const std::string& f : folders) WalkMounted(f, depth + 1, budget);
}

}  // namespace mount_ini_fuzz_detail

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace mount_ini_fuzz_detail;
    static const bool ready = [] {
        LimitFileSize();
        return true;
    }();
    (void)ready;
    std::vector<std::string> parts = SplitFuzzParts(data, size);
    MountFuzzScratch();
    static const char* const kNames[] = {"a", "b", "c"};
    for (size_t i = 0; i < 3; ++i) {
        RemoveFuzzPath(kNames[i]);
        if (i + 1 < parts.size()) WriteFuzzFile(kNames[i], parts[i + 1]);
    }
    WriteFuzzFile("dir/plain.txt", std::string("plain"));

    CHashIni ini(16, 64);
    ini.ReadText(parts[0].data(), parts[0].size());
    MountFromIni(&ini, "mount");
    int budget = 96;
    int keys = 0;
    for (TIniKey* k = ini.GetFirstKey("mount"); k && keys < 16; k = CHashIni::GetNextKey(k), ++keys) {
        const char* prefix = CHashIni::GetKeyName(k);
        if (prefix && *prefix) WalkMounted(prefix, 0, &budget);
    }
    FileOpen("a", FILE_READ);
    UnmountFromIni(&ini, "mount");
    FreeMounts();
    return 0;
}

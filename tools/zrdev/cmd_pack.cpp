// zrdev pack: make, list and read pack files.
#include "commands.h"
#include "messages.h"
#include "os_path.h"
#include "pack_writer.h"

#include "engine/files/pack_fs.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Dispatches on the verb and the exact argument count, then either writes a pack from a folder or
// attaches an existing one for listing or copying to stdout. Listing and reading both go through
// AttachPack, which must succeed before the index or a member is used. Messages go to stderr, so
// stdout carries only the listing or the member's bytes.
int PackUsage() {
    std::fprintf(stderr, "usage: zrdev pack make DIR OUT | pack ls PACK | pack cat PACK MEMBER\n");
    return 2;
}

// Attaches a pack; reports why and answers false on failure.
bool AttachPack(const char* verb, const char* path, CPackFS* fs) {
    ErrName err = nullptr;
    auto file = OpenOSPath(path, FILE_READ | FILE_SHARE_READ, &err);
    if (!file) {
        ReportFailure(verb, path, err);
        return false;
    }
    // The file is moved into the pack here, so this function must not use it afterwards; a null
    // error name means success.
    if ((err = fs->Attach(std::move(file)))) {
        // Attach answers the generic failure for a file that does not start with the magic.
        ReportFailure(verb, path, err,
                      err == ERR_UNKNOWN         ? "not a pack file (it does not start with the pack magic)"
                      : err == ERR_EOF           ? "the pack ends inside its header or directory (cut short?)"
                      : err == ERR_INVALIDFORMAT ? "damaged pack directory"
                                                 : nullptr);
        return false;
    }
    return true;
}

} // namespace

int CmdPack(int argc, char** argv) {
    if (argc < 2) return PackUsage();
    const char* verb = argv[1];
    if (!std::strcmp(verb, "make") && argc == 4) {
        const std::string problem = WritePackFromFolder(argv[2], argv[3]);
        if (!problem.empty()) {
            std::fprintf(stderr, "zrdev pack make: %s\n", problem.c_str());
            return 1;
        }
        return 0;
    }
    if (!std::strcmp(verb, "ls") && argc == 3) {
        CPackFS fs;
        if (!AttachPack("pack ls", argv[2], &fs)) return 1;
        CPackIndex::Cursor at;
        // FindPrefix already fills the cursor with the first entry, so the body runs once before
        // Next; a false result prints nothing.
        if (fs.GetIndex().FindPrefix("", &at)) {
            do {
                // The separators are changed in a copy, leaving the cursor untouched for Next.
                std::string name = at.name;
                for (char& c : name)
                    if (c == '\\') c = '/';
                std::printf("%10u  %s\n", at.size, name.c_str());
            } while (fs.GetIndex().Next(&at));
        }
        return 0;
    }
    if (!std::strcmp(verb, "cat") && argc == 4) {
        CPackFS fs;
        if (!AttachPack("pack cat", argv[2], &fs)) return 1;
        ErrName err = nullptr;
        auto f = fs.Open(argv[3], FILE_READ, &err);
        if (f) {
            char buf[65536];
            // A member of 150000 bytes goes out as 65536, 65536 and 18928; an empty one skips the
            // loop and still succeeds.
            for (uint32_t left = f->GetSize(); left && !err;) {
                const uint32_t n = left < sizeof buf ? left : static_cast<uint32_t>(sizeof buf);
                err = f->Read(buf, n);
                if (!err && std::fwrite(buf, 1, n, stdout) != n) err = ERR_WRITEFAIL;
                left -= n;
            }
        }
        // Buffered output may fail only when flushed; an earlier error is kept.
        if (std::fflush(stdout) != 0 && !err) err = ERR_WRITEFAIL;
        if (err)
            return ReportFailure("pack cat", std::string(argv[2]) + ": " + argv[3], err,
                                 err == ERR_FILENOTFOUND ? "no such member" : nullptr);
        return 0;
    }
    // A known verb with the wrong argument count also ends here.
    return PackUsage();
}

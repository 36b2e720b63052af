// zrdev art make [--root DIR] [--check] -- remake the generated content of DIR (default
// "content") from the sources committed beside it: every sound description DIR/sound/src/*.txt,
// in name order, becomes the file its "out=" names below DIR. --check writes nothing and fails
// when a made file differs from the one in DIR or is missing.
#include "commands.h"
#include "messages.h"

#include "sound/sound_maker.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace cmd_art_detail {

namespace fs = std::filesystem;

const char kUsage[] = "usage: zrdev art make [--root DIR] [--check]\n";

bool ReadBytes(const fs::path& path, std::string* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream all;
    all << in.rdbuf();
    *bytes = all.str();
    return true;
}

// A made file's place must stay below the root.
bool SafeRelative(const std::string& out) {
    if (out.empty() || out[0] == '/' || out.find('\\') != std::string::npos || out.find(':') != std::string::npos)
        return false;
    for (const fs::path& part : fs::path(out))
        if (part == "..") return false;
    return true;
}

// Makes every sound of DIR/sound/src; answers the number of files that differ (or were written).
int MakeSounds(const fs::path& root, bool check, bool* failed) {
    const fs::path sources = root / "sound" / "src";
    std::vector<fs::path> files;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(sources, ec))
        if (e.is_regular_file() && e.path().extension() == ".txt") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    int changed = 0;
    for (const fs::path& src : files) {
        const std::string name = fs::relative(src, root).generic_string();
        std::string text, error, bytes, old;
        TSoundDescription d;
        if (!ReadBytes(src, &text) || !ParseSoundDescription(text, &d, &error)) {
            std::fprintf(stderr, "zrdev art make: %s: %s\n", name.c_str(), error.empty() ? "cannot be read" : error.c_str());
            *failed = true;
            continue;
        }
        if (!SafeRelative(d.out)) {
            std::fprintf(stderr, "zrdev art make: %s: out= must name a file below the root\n", name.c_str());
            *failed = true;
            continue;
        }
        if (!MakeSound(text, d.out, &bytes, &error)) {
            std::fprintf(stderr, "zrdev art make: %s: %s\n", name.c_str(), error.c_str());
            *failed = true;
            continue;
        }
        const fs::path target = root / d.out;
        const bool same = ReadBytes(target, &old) && old == bytes;
        const char* state = same ? "unchanged" : check ? (old.empty() ? "missing" : "differs") : "written";
        if (!same) {
            ++changed;
            if (!check) {
                fs::create_directories(target.parent_path(), ec);
                std::ofstream out(target, std::ios::binary | std::ios::trunc);
                out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
                if (!out.flush()) {
                    std::fprintf(stderr, "zrdev art make: %s cannot be written\n", d.out.c_str());
                    *failed = true;
                    continue;
                }
            }
        }
        std::printf("%s -> %s: %s\n", name.c_str(), d.out.c_str(), state);
    }
    return changed;
}

}  // namespace cmd_art_detail

int CmdArt(int argc, char** argv) {
    using namespace cmd_art_detail;
    const char* root = "content";
    bool check = false;
    bool bad = argc < 2 || std::strcmp(argv[1], "make") != 0;
    for (int i = 2; i < argc && !bad; ++i) {
        if (!std::strcmp(argv[i], "--root") && i + 1 < argc) root = argv[++i];
        else if (!std::strcmp(argv[i], "--check")) check = true;
        else bad = true;
    }
    if (bad) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (!fs::is_directory(root)) return ReportFailure("art make", root, ERR_PATHNOTFOUND, "is not a folder");
    bool failed = false;
    const int changed = MakeSounds(root, check, &failed);
    if (failed) return 1;
    if (check && changed) {
        std::fprintf(stderr, "zrdev art make: %d file(s) differ from their sources\n", changed);
        return 1;
    }
    return 0;
}

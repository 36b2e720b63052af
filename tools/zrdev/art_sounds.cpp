/*
 * Turns each sound description into sound bytes and brings the target files up to date with its
 * own compare and write loop. A description is read, parsed, made and its output path checked
 * before its target is touched. The first failure ends the run, so sounds earlier in name order
 * may already be written.
 */
#include "art_sounds.h"

#include "messages.h"

#include "sound/sound_maker.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace art_sounds_detail {

namespace fs = std::filesystem;

bool ReadBytes(const fs::path& path, std::string* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream all;
    all << in.rdbuf();
    *bytes = all.str();
    return true;
}

// A made file's place must stay below the root.
bool StaysBelow(const std::string& out) {
    // A backslash or colon is refused on every platform, so "c:x" fails even where it is not an
    // absolute path. The loop below then refuses "a/../b", although it would end inside the root,
    // while "a..b" passes because only a whole ".." part counts.
    if (out.empty() || fs::path(out).is_absolute() || out.find('\\') != std::string::npos ||
        out.find(':') != std::string::npos)
        return false;
    for (const fs::path& part : fs::path(out))
        if (part == "..") return false;
    return true;
}

}  // namespace art_sounds_detail

int MakeArtSounds(const std::filesystem::path& root, bool check, int* differ) {
    using namespace art_sounds_detail;
    *differ = 0;
    std::vector<fs::path> files;
    std::error_code ec;
    // With ec given, a missing folder yields an empty loop instead of an exception, and the run
    // succeeds with no sounds.
    for (const fs::directory_entry& e : fs::directory_iterator(root / "sound" / "src", ec))
        if (e.is_regular_file() && e.path().extension() == ".txt") files.push_back(e.path());
    // Directory order is unspecified; sorting fixes the order of the messages and which bad
    // description is reported first.
    std::sort(files.begin(), files.end());
    for (const fs::path& src : files) {
        const std::string name = fs::relative(src, root).generic_string();
        std::string text, why, bytes, old;
        TSoundDescription d;
        if (!ReadBytes(src, &text)) return ReportFailure("art", name, ERR_READFAIL, "cannot be read");
        // Parsing must come first because it fills d.out, which MakeSound takes; whichever of the
        // two fails supplies the reason in why.
        if (!ParseSoundDescription(text, &d, &why) || !MakeSound(text, d.out, &bytes, &why))
            return ReportFailure("art", name, ERR_INVALIDFORMAT, why.c_str());
        if (!StaysBelow(d.out)) return ReportFailure("art", name, ERR_BADPARAMS, "the out= path leaves the folder");
        const fs::path target = root / d.out;
        const bool same = ReadBytes(target, &old) && old == bytes;
        if (check) {
            if (!same) {
                std::printf("differs: %s (from %s)\n", d.out.c_str(), name.c_str());
                ++*differ;
            }
            continue;
        }
        if (same) {
            std::printf("unchanged: %s\n", d.out.c_str());
            continue;
        }
        fs::create_directories(target.parent_path(), ec);
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) return ReportFailure("art", d.out, ERR_WRITEFAIL, "cannot write the file");
        std::printf("wrote: %s (%zu bytes)\n", d.out.c_str(), bytes.size());
    }
    if (check) std::printf("%zu sounds checked, %d differ\n", files.size(), *differ);
    return 0;
}

/*
 * Compares generated bytes with what is on disk under root, then either writes the files that
 * differ or, under check, only reports and counts them. Files are handled in list order, and the
 * first that cannot be written ends the run, leaving earlier ones already replaced.
 */
#include "art_output.h"

#include "messages.h"

#include <cstdio>
#include <fstream>
#include <iterator>

int WriteArtFiles(const std::filesystem::path& root, const std::vector<TArtFile>& files, bool check,
                  const char* source, int* differ) {
    namespace fs = std::filesystem;
    for (const TArtFile& o : files) {
        const fs::path out = root / o.path;
        std::ifstream in(out, std::ios::binary);
        // A missing or unreadable file leaves the stream failed, so the read is skipped and the
        // file counts as different.
        const bool same = in && std::string(std::istreambuf_iterator<char>(in),
                                            std::istreambuf_iterator<char>()) == o.bytes;
        if (check) {
            if (!same) {
                if (source)
                    std::printf("differs: %s (from %s)\n", o.path.c_str(), source);
                else
                    std::printf("differs: %s\n", o.path.c_str());
                // The count is added to, not reset, so the caller has to zero it first.
                ++*differ;
            }
            continue;
        }
        if (same) {
            std::printf("unchanged: %s\n", o.path.c_str());
            continue;
        }
        std::error_code ec;
        fs::create_directories(out.parent_path(), ec);
        std::ofstream f(out, std::ios::binary | std::ios::trunc);
        f.write(o.bytes.data(), static_cast<std::streamsize>(o.bytes.size()));
        // This one test covers a failed folder creation, open or write, since the stream keeps its
        // failed state until here.
        if (!f.flush()) return ReportFailure("art", o.path, ERR_WRITEFAIL, "cannot write the file");
        std::printf("wrote: %s (%zu bytes)\n", o.path.c_str(), o.bytes.size());
    }
    return 0;
}

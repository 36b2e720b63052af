// Replays fuzz inputs without libFuzzer: `fuzz_replay TARGET PATH...` hands every file named on
// the command line, or every file of a named folder, to the target once. Used by the tests so
// that each target keeps building and keeps accepting its seed corpus. Every target is linked in
// under its own name (fuzz/CMakeLists.txt renames each LLVMFuzzerTestOneInput to
// zr_fuzz_<target> and lists the targets in fuzz_target_list.h).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#define ZR_FUZZ_TARGET(name) extern "C" int zr_fuzz_##name(const uint8_t* data, size_t size);
#include "fuzz_target_list.h"
#undef ZR_FUZZ_TARGET

namespace {

using TFuzzEntry = int (*)(const uint8_t* data, size_t size);

struct TFuzzTarget {
    const char* name;
    TFuzzEntry run;
};

const TFuzzTarget kFuzzTargets[] = {
#define ZR_FUZZ_TARGET(name) {#name, zr_fuzz_##name},
#include "fuzz_target_list.h"
#undef ZR_FUZZ_TARGET
};

void RunOne(TFuzzEntry run, const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    run(bytes.data(), bytes.size());
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: fuzz_replay TARGET PATH...\n");
        return 2;
    }
    TFuzzEntry run = nullptr;
    for (const TFuzzTarget& t : kFuzzTargets)
        if (std::strcmp(t.name, argv[1]) == 0) run = t.run;
    if (!run) {
        std::fprintf(stderr, "no such fuzz target: %s\n", argv[1]);
        return 2;
    }
    int runs = 0;
    // An empty input always runs once: the cheapest way to catch a target that crashes on nothing.
    run(nullptr, 0);
    for (int i = 2; i < argc; ++i) {
        std::filesystem::path p(argv[i]);
        std::error_code ec;
        if (std::filesystem::is_directory(p, ec)) {
            std::vector<std::filesystem::path> files;
            for (const auto& e : std::filesystem::directory_iterator(p))
                if (e.is_regular_file()) files.push_back(e.path());
            std::sort(files.begin(), files.end());
            for (const auto& f : files) { RunOne(run, f); ++runs; }
        } else if (std::filesystem::exists(p, ec)) {
            RunOne(run, p);
            ++runs;
        } else {
            std::fprintf(stderr, "no such corpus: %s\n", argv[i]);
            return 1;
        }
    }
    std::printf("replayed %d inputs\n", runs);
    // A target whose corpus is missing or empty replays nothing and would pass unnoticed.
    if (runs == 0) {
        std::fprintf(stderr, "no inputs replayed\n");
        return 1;
    }
    return 0;
}

// Replays fuzz inputs without libFuzzer: every file named on the command line, or every file of
// a named folder, is handed to the target once. Used by the tests so that each target keeps
// building and keeps accepting its seed corpus.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

static void RunOne(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
}

int main(int argc, char** argv) {
    int runs = 0;
    // An empty input always runs once: the cheapest way to catch a target that crashes on nothing.
    LLVMFuzzerTestOneInput(nullptr, 0);
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path p(argv[i]);
        std::error_code ec;
        if (std::filesystem::is_directory(p, ec)) {
            std::vector<std::filesystem::path> files;
            for (const auto& e : std::filesystem::directory_iterator(p))
                if (e.is_regular_file()) files.push_back(e.path());
            std::sort(files.begin(), files.end());
            for (const auto& f : files) { RunOne(f); ++runs; }
        } else if (std::filesystem::exists(p, ec)) {
            RunOne(p);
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

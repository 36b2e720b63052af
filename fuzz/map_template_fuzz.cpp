// The random map template (".rm.xml") over arbitrary bytes, read and generated as a game does: the
// file is parsed, then made into the heights of a map of 8192 units for two players from the
// shipped pictures (copied below "data/RandomMap/" of a scratch folder). Every failure must be an
// error name; a parse that succeeds holds only finite numbers in their ranges, and a generation
// that succeeds gives every player a home on the map and heights between 0 and 1.
#include "engine/core/debug_trace.h"
#include "engine/core/failure_note.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "fuzz_files.h"
#include "randommap/fractal_noise.h"
#include "randommap/map_template.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace map_template_fuzz_detail {

bool CopyShippedPictures() {
    namespace fs = std::filesystem;
    MountFuzzScratch();
    const fs::path from = fs::path(ZR_SOURCE_DIR) / "content" / "data" / "RandomMap";
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(from, ec)) {
        if (!e.is_regular_file() || e.path().extension() != ".bmp") continue;
        std::ifstream in(e.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        WriteFuzzFile("data/RandomMap/" + fs::relative(e.path(), from).generic_string(), bytes);
    }
    return !ec;
}

}  // namespace map_template_fuzz_detail

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (SetDebugOutputSink([](const char*) {}), map_template_fuzz_detail::CopyShippedPictures());
    if (!ready) std::abort();
    CLcgRandom random(4711);
    CZRMapTemplate t(random);
    if (t.LoadText(std::string(reinterpret_cast<const char*>(data), size))) return 0;
    if (!std::isfinite(t.GetAmp()) || std::fabs(t.GetAmp()) > 2.0f) std::abort();
    if (t.GetFirstOct() < 0 || t.GetFirstOct() >= CFractalNoise::kWeightCount) std::abort();
    if (t.GetNumberOcts() < 0 || t.GetNumberOcts() > CFractalNoise::kWeightCount) std::abort();
    TMapTemplateParams params;
    params.mapSize = 8192;
    params.teams[0] = 1;
    params.teams[1] = 2;
    std::unique_ptr<CFractalNoise> heights = CFractalNoise::Create(256);
    if (t.Generate(params, *heights)) return 0;
    if (t.GetAssignment().size() != 2) std::abort();
    for (int32_t home : t.GetAssignment()) {
        const auto& points = t.RegionPoints(kTmplPlayerStronghold);
        if (home < 0 || static_cast<size_t>(home) >= points.size()) std::abort();
        const TPoint p = points[static_cast<size_t>(home)];
        if (p.x < 0 || p.y < 0 || p.x >= params.mapSize || p.y >= params.mapSize) std::abort();
    }
    for (int32_t i = 0; i < 256 * 256; ++i)
        if (!(heights->Data()[i] >= 0.0f && heights->Data()[i] <= 1.0f)) std::abort();
    return 0;
}

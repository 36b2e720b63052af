// What the program does with the pixels of a BMP it loads, over arbitrary bytes as the file: the
// first byte picks a terrain transition mask that the file replaces among the shipped ones (then
// every mask is loaded, blended and quantised as a map view does), the rest is the file. The same
// file is then loaded as the transportation window's map picture (its corner pixel as the key,
// drawn onto a 16-bit screen at the window's places), as a saved game's thumbnail (an image a
// dialog button draws) and as a splash picture (drawn centred). Every failure must be a refusal;
// a mask that loads has the size and the range of values the view reads.
#include "engine/core/log.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/bmp_file.h"
#include "engine/graphics/drawable_image.h"
#include "engine/graphics/memory_dc.h"
#include "fuzz_files.h"
#include "view/terrain/terrain_masks.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

class CDC;

namespace transportation_window_detail {
std::unique_ptr<CBitmap> LoadTravelPicture(const char* path);
int32_t TravelKeyPixel(CBitmap* bitmap);
void TravelBlit(CDC* dc, CBitmap* bitmap, int32_t x, int32_t y, int32_t w, int32_t h, int32_t key);
}  // namespace transportation_window_detail
namespace save_load_game_detail {
std::unique_ptr<CBitmapImage> SlImageOf(std::unique_ptr<CBitmap> bitmap);
}  // namespace save_load_game_detail

namespace bmp_pixels_fuzz_detail {

constexpr const char* kMasks = "assets/terrain/transitions/";

bool CopyShippedMasks() {
    namespace fs = std::filesystem;
    MountFuzzScratch();
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::path(ZR_SOURCE_DIR) / "content" / kMasks, ec)) {
        std::ifstream in(e.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        WriteFuzzFile(std::string(kMasks) + e.path().filename().string(), bytes);
    }
    return !ec;
}

}  // namespace bmp_pixels_fuzz_detail

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace bmp_pixels_fuzz_detail;
    static const bool ready = (SetDebugOutputSink([](const char*) {}), CopyShippedMasks());
    if (!ready || size < 1) return 0;
    // The mask the file stands in for: one of the 4 sets x 14 masks.
    char name[64];
    const int32_t set = data[0] % 4, mask = 1 + (data[0] / 4) % 14;
    TransitionMaskName(set, mask, name);
    std::string original;
    {
        std::ifstream in(FuzzScratchFolder() / name, std::ios::binary);
        original.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    WriteFuzzFile(name, data + 1, size - 1);
    {
        TZRMaskTable masks;
        LoadTransitionMasks(masks);
        for (const auto& s : masks)
            for (const auto& m : s) {
                if (!m) continue;
                if (m->width < kMaskMinWidth || m->height < kMaskMinHeight) std::abort();
                if (m->pixels.size() != static_cast<size_t>(m->width) * static_cast<size_t>(m->height)) std::abort();
            }
    }

    CBitmap screen;
    if (screen.Create(640, 480, PIXEL_565, nullptr, 1)) std::abort();
    CMemoryDC dc(&screen);
    if (std::unique_ptr<CBitmap> picture = transportation_window_detail::LoadTravelPicture(name)) {
        const int32_t key = transportation_window_detail::TravelKeyPixel(picture.get());
        transportation_window_detail::TravelBlit(&dc, picture.get(), 10, 10, picture->Width(), picture->Height(), key);
        transportation_window_detail::TravelBlit(&dc, picture.get(), -5, 470, 32, 32, key);
        // A splash picture: centred on the screen, whatever its size.
        dc.Blit(picture.get(), (640 - picture->Width()) / 2, (480 - picture->Height()) / 2, kWholeBitmap, kWholeBitmap, 0, 0,
                kNoPixel, kRemapFromPalettes);
    }
    {
        const char* err = nullptr;
        std::unique_ptr<CBitmap> thumb(ReadBitmapPath(name, &err, false));
        if (err) thumb.reset();
        if (std::unique_ptr<CBitmapImage> image = save_load_game_detail::SlImageOf(std::move(thumb)))
            image->Draw(&dc, 100, 100, 160, 120, 0, 0);
    }
    WriteFuzzFile(name, original);
    return 0;
}

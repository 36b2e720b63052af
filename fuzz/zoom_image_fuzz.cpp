// The zoom-map picture of old saved games ("width", "height", "pixeltype", one "data" record per
// row) read from arbitrary bytes; a picture that loads is read pixel by pixel and saved again.
#include "engine/graphics/bitmap.h"
#include "object/persist_stream_bin.h"
#include "view/map_pictures.h"

#include <cstdint>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<CBitmap> picture;
    CZRPersistStreamLoad s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>(std::string(reinterpret_cast<const char*>(data), size)));
    if (PersistCatch([&] { PersistZoomImage(picture, s); }) == nullptr && picture) {
        uint32_t sum = 0;
        for (int32_t y = 0; y < picture->Height(); y += 7)
            for (int32_t x = 0; x < picture->Width(); x += 7) sum += picture->GetPixel(x, y);
        (void)sum;
        CZRPersistStreamSave out;
        out.AttachPort(std::make_unique<CZRMemPersistPort>());
        (void)PersistCatch([&] { PersistZoomImage(picture, out); });
    }
    return 0;
}

// The vector-quantised picture reader over arbitrary bytes. A picture that loads must keep its
// promises: a codebook of entries x 4 pixels, an index map covering the picture followed by 16
// zero bytes, and every pixel's index inside the codebook.
#include "engine/files/mem_file.h"
#include "view/vq_image.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CGrowableMemFile file(std::string(reinterpret_cast<const char*>(data), size), FILE_READ);
    TZRVQImage picture;
    if (ReadVQImage(&file, &picture)) {
        if (!picture.indices.empty() || !picture.codebook.empty()) std::abort();
        return 0;
    }
    const size_t blockPixels = static_cast<size_t>(picture.blockWidth) * picture.blockHeight;
    if (picture.codebook.size() != static_cast<size_t>(picture.entries) * blockPixels) std::abort();
    const size_t mapBytes = static_cast<size_t>(picture.indexColumns) * picture.indexRows * picture.bytesPerIndex;
    if (picture.indices.size() != mapBytes + 16) std::abort();
    for (size_t i = mapBytes; i < picture.indices.size(); ++i)
        if (picture.indices[i]) std::abort();
    // Every pixel of the picture reads a codebook pixel.
    uint32_t sum = 0;
    for (int32_t y = 0; y < picture.height; ++y)
        for (int32_t x = 0; x < picture.width; ++x) {
            const uint32_t index = picture.IndexAt(x / picture.blockWidth, y / picture.blockHeight);
            if (index >= static_cast<uint32_t>(picture.entries)) std::abort();
            sum += picture.codebook[index * blockPixels + static_cast<size_t>(x % picture.blockWidth)];
        }
    (void)sum;
    FreeVQImage(&picture);
    return 0;
}

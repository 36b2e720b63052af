/*
 * Packs a 16-bit picture into a byte string without loss. One pass over the pixels gathers the
 * distinct blocks into a codebook and notes one index per block. The header, the codebook and the
 * indices are then written in that order, the width of an index depending on the size of the
 * finished codebook.
 */
#include "view/terrain/vq_encode.h"

#include "view/vq_image.h"

#include <map>
#include <vector>

namespace vq_encode_detail {

// Writes the lowest byte first on any host: 0x0102 becomes 02 01 00 00.
void Word(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

}  // namespace vq_encode_detail

std::string EncodeVQImage(const uint16_t* pixels, int32_t width, int32_t height) {
    using vq_encode_detail::Word;
    if (width < 4 || width % 4 != 0 || width > kVQMaxSide || height < 1 || height > kVQMaxSide) return {};
    const int32_t columns = width / 4;
    std::map<uint64_t, uint32_t> codes;
    std::vector<uint64_t> book;
    std::vector<uint32_t> indices;
    indices.reserve(static_cast<size_t>(columns) * height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t c = 0; c < columns; ++c) {
            const uint16_t* p = pixels + static_cast<size_t>(y) * width + c * 4;
            // The first pixel takes the low 16 bits; the codebook loop below unpacks in the same
            // order.
            const uint64_t key = uint64_t{p[0]} | uint64_t{p[1]} << 16 | uint64_t{p[2]} << 32 | uint64_t{p[3]} << 48;
            // For a known block emplace changes nothing and yields its first index. A new block
            // gets book.size(), the place it is pushed to next.
            auto [it, added] = codes.emplace(key, static_cast<uint32_t>(book.size()));
            if (added) book.push_back(key);
            indices.push_back(it->second);
        }
    if (book.size() > 65536) return {};
    // 256 entries still fit one byte (0 to 255); 257 need two.
    const uint32_t wide = book.size() > 256 ? 1 : 0;
    std::string out = "mbqv";
    // An 8 x 2 picture with 3 distinct blocks writes 0, 3, 1, 0, 4, 1, 8, 2, 2, 2.
    for (uint32_t v : {wide, static_cast<uint32_t>(book.size()), wide + 1, 0u, 4u, 1u, static_cast<uint32_t>(width),
                       static_cast<uint32_t>(height), static_cast<uint32_t>(columns), static_cast<uint32_t>(height)})
        Word(out, v);
    for (uint64_t block : book)
        for (int k = 0; k < 4; ++k) {
            const uint16_t p = static_cast<uint16_t>(block >> (16 * k));
            out.push_back(static_cast<char>(p));
            out.push_back(static_cast<char>(p >> 8));
        }
    for (uint32_t i : indices) {
        out.push_back(static_cast<char>(i));
        if (wide) out.push_back(static_cast<char>(i >> 8));
    }
    return out;
}

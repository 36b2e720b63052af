/*
 * Turns font descriptions into the byte images that the font loaders read: anti-aliased glyph
 * fonts, run-coded bitmap fonts and bitmap fonts followed by a picture. The glyph font is built
 * front to back in one growing vector; fields whose values are known only later are reserved as
 * zeros and patched once the data they point to is in place. Offsets are taken from the vector's
 * current size, so the order of the appends and the patches decides whether they are right. Both
 * bitmap font formats share one 562-byte header.
 */
#include "engine/graphics/font_writer.h"

#include "engine/core/le.h"
#include "engine/files/mem_file.h"
#include "engine/graphics/bmp_file.h"

#include <algorithm>
#include <cstring>

namespace font_writer_detail {

void Put32(std::vector<uint8_t>* out, uint32_t v) {
    const size_t at = out->size();
    out->resize(at + 4);
    StoreLE32(out->data() + at, v);
}

// Overwrites four bytes that must already exist; unlike Put32 it never grows the vector.
void Set32(std::vector<uint8_t>* out, size_t at, uint32_t v) { StoreLE32(out->data() + at, v); }

// Lays a page out as a 16-byte header, glyph records, kerning pairs and glyph bits. Three glyphs
// and two pairs put the kerning table at 16 + 96 = 112 and the bits at 112 + 24 = 136.
std::vector<uint8_t> BuildPage(const TApfRangeDesc& range) {
    std::vector<uint8_t> page(16 + 32 * range.glyphs.size(), 0);
    // Collected apart from the page, so that its size before each glyph is that glyph's offset
    // within the bit area.
    std::vector<uint8_t> bits;
    for (size_t i = 0; i < range.glyphs.size(); ++i) {
        const TApfGlyphDesc& g = range.glyphs[i];
        const size_t at = 16 + 32 * i;
        const int32_t fields[7] = {g.a, g.b, g.c, g.left, g.top, g.right, g.bottom};
        for (int k = 0; k < 7; ++k) Set32(&page, at + k * 4, static_cast<uint32_t>(fields[k]));
        Set32(&page, at + 28, static_cast<uint32_t>(bits.size()));
        const std::vector<uint8_t> runs = EncodeGlyphRuns(g.levels);
        bits.insert(bits.end(), runs.begin(), runs.end());
    }
    // Sorted in a copy by first, then second character, the order the format requires; the
    // description itself stays unchanged.
    std::vector<TApfKernPair> pairs = range.kerning;
    std::sort(pairs.begin(), pairs.end(), [](const TApfKernPair& x, const TApfKernPair& y) {
        return x.first != y.first ? x.first < y.first : x.second < y.second;
    });
    // Has to be stored before the pairs are appended, as the page's size is the table's offset
    // only at this point. The bit area's offset below is taken in the same way after the pairs.
    Set32(&page, 0, static_cast<uint32_t>(page.size()));
    Set32(&page, 4, static_cast<uint32_t>(pairs.size()));
    for (const TApfKernPair& p : pairs) {
        Put32(&page, p.first);
        Put32(&page, p.second);
        Put32(&page, static_cast<uint32_t>(p.amount));
    }
    Set32(&page, 8, static_cast<uint32_t>(page.size()));
    Set32(&page, 12, static_cast<uint32_t>(bits.size()));
    page.insert(page.end(), bits.begin(), bits.end());
    return page;
}

}  // namespace font_writer_detail

// Packs levels into bytes of three level bits and five count bits. The levels 7, 7, 7, 7, 0, 7
// become 0xE3, 0x00, 0xE0. Row ends are not known here, so a run may continue into the next row.
std::vector<uint8_t> EncodeGlyphRuns(const std::vector<uint8_t>& levels) {
    std::vector<uint8_t> out;
    size_t i = 0;
    while (i < levels.size()) {
        // Levels are capped before they are compared, so 9 followed by 7 forms a single run. A run
        // ends at 32 pixels because the five bits hold the count less one.
        const uint8_t level = static_cast<uint8_t>(std::min<int>(levels[i], 7));
        size_t n = 1;
        while (n < 32 && i + n < levels.size() && std::min<int>(levels[i + n], 7) == level) ++n;
        out.push_back(static_cast<uint8_t>((level << 5) | (n - 1)));
        i += n;
    }
    return out;
}

std::vector<uint8_t> BuildApfFont(const TApfFontDesc& desc) {
    using namespace font_writer_detail;
    std::vector<uint8_t> file(32, 0);
    std::memcpy(file.data(), "ABCF", 4);
    // An empty text leaves the offset at 0, which readers take as no block. Otherwise the text is
    // stored with a terminating zero inside the header block.
    if (!desc.info1.empty()) {
        Set32(&file, 8, static_cast<uint32_t>(file.size()));
        file.insert(file.end(), desc.info1.begin(), desc.info1.end());
        file.push_back(0);
    }
    if (!desc.info2.empty()) {
        Set32(&file, 12, static_cast<uint32_t>(file.size()));
        file.insert(file.end(), desc.info2.begin(), desc.info2.end());
        file.push_back(0);
    }
    while (file.size() % 4) file.push_back(0);
    Set32(&file, 16, desc.defaultChar);
    Set32(&file, 20, desc.flags);
    Set32(&file, 24, static_cast<uint32_t>(desc.faces.size()));
    const size_t dir = file.size();
    Set32(&file, 28, static_cast<uint32_t>(dir));
    // Reserves the directory; its entries are filled in once the place of each face block is
    // known.
    file.resize(dir + 20 * desc.faces.size(), 0);
    // Set before any face is appended, so the header block ends with the directory. With the text
    // "tiny" and two faces, 32 + 5 is padded to 40, and 40 more bytes of entries make 80.
    Set32(&file, 4, static_cast<uint32_t>(file.size()));

    for (size_t f = 0; f < desc.faces.size(); ++f) {
        const TApfFaceDesc& face = desc.faces[f];
        std::vector<uint8_t> block;
        for (int32_t m : face.metrics) Put32(&block, static_cast<uint32_t>(m));
        Put32(&block, static_cast<uint32_t>(face.ranges.size()));
        // 60 bytes are the 14 metrics and the range count; the 16-byte range entries behind them
        // stay zero until their pages are written.
        block.resize(60 + 16 * face.ranges.size(), 0);
        const size_t blockAt = file.size();
        file.insert(file.end(), block.begin(), block.end());
        for (size_t r = 0; r < face.ranges.size(); ++r) {
            const std::vector<uint8_t> page = BuildPage(face.ranges[r]);
            const size_t at = blockAt + 60 + 16 * r;
            // The page goes to the current end of the file, so its offset must be taken before the
            // insert below.
            Set32(&file, at, static_cast<uint32_t>(file.size()));
            Set32(&file, at + 4, static_cast<uint32_t>(page.size()));
            Set32(&file, at + 8, face.ranges[r].first);
            Set32(&file, at + 12, static_cast<uint32_t>(face.ranges[r].glyphs.size()));
            file.insert(file.end(), page.begin(), page.end());
        }
        const size_t e = dir + 20 * f;
        Set32(&file, e, static_cast<uint32_t>(face.firstKey));
        // The directory stores the third key ahead of the second.
        Set32(&file, e + 4, static_cast<uint32_t>(face.thirdKey));
        Set32(&file, e + 8, static_cast<uint32_t>(face.secondKey));
        Set32(&file, e + 12, static_cast<uint32_t>(blockAt));
        Set32(&file, e + 16, static_cast<uint32_t>(60 + 16 * face.ranges.size()));
    }
    return file;
}

std::vector<uint8_t> BuildBitmapFontHeader(const TBitmapFontDesc& desc) {
    // 562 is 50 bytes of fields plus two tables of 256 bytes, at 50 and 306. Bytes without a field
    // here stay zero.
    std::vector<uint8_t> h(562, 0);
    StoreLE16(&h[32], desc.height);
    StoreLE16(&h[34], desc.boxWidth);
    StoreLE16(&h[40], desc.lineGap);
    StoreLE16(&h[46], desc.spacing);
    StoreLE16(&h[48], desc.cellCount);
    std::copy(desc.widths, desc.widths + 256, h.begin() + 50);
    std::copy(desc.cells, desc.cells + 256, h.begin() + 306);
    return h;
}

// Writes the tag, the shared header, 256 offsets, the data size and the data. For each character
// and row the data holds a count byte and that many codes, with the skipped pixels in the high
// four bits and the filled ones in the low four. Offsets count from the start of the data.
std::vector<uint8_t> BuildSFont(const TBitmapFontDesc& desc, const std::vector<std::vector<uint8_t>>& masks) {
    using namespace font_writer_detail;
    std::vector<uint8_t> data;
    uint16_t offsets[256] = {};
    for (int ch = 0; ch < 256; ++ch) {
        offsets[ch] = static_cast<uint16_t>(data.size());
        const int w = desc.widths[ch];
        // A character without a mask still gets its rows, each with a count of 0.
        const std::vector<uint8_t>* mask = ch < static_cast<int>(masks.size()) ? &masks[ch] : nullptr;
        for (int row = 0; row < desc.height; ++row) {
            std::vector<uint8_t> codes;
            int x = 0, pen = 0;
            while (mask && x < w) {
                const size_t at = static_cast<size_t>(row) * w + x;
                if (at >= mask->size() || !(*mask)[at]) {
                    ++x;
                    continue;
                }
                int fill = 0;
                while (x + fill < w && fill < 15 && (*mask)[static_cast<size_t>(row) * w + x + fill]) ++fill;
                // The distance is measured from the end of the previous fill. With pixels 17 and
                // 18 set in an otherwise empty row, the skip of 17 becomes 0xF0 and then 0x22.
                // Empty pixels after the last fill produce no code.
                int skip = x - pen;
                while (skip > 15) {  // a code skips at most 15 pixels: pad with empty codes
                    codes.push_back(0xF0);
                    skip -= 15;
                }
                codes.push_back(static_cast<uint8_t>((skip << 4) | fill));
                x += fill;
                // A fill longer than 15 goes on in the next code with a skip of 0: 20 pixels from
                // the left edge give 0x0F and 0x05.
                pen = x;
            }
            data.push_back(static_cast<uint8_t>(codes.size()));
            data.insert(data.end(), codes.begin(), codes.end());
        }
    }
    std::vector<uint8_t> file{'S', 'F', 'N', 'T'};
    const std::vector<uint8_t> header = BuildBitmapFontHeader(desc);
    file.insert(file.end(), header.begin(), header.end());
    for (uint16_t o : offsets) {
        file.push_back(static_cast<uint8_t>(o));
        file.push_back(static_cast<uint8_t>(o >> 8));
    }
    Put32(&file, static_cast<uint32_t>(data.size()));
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

std::vector<uint8_t> BuildBmpFont(const TBitmapFontDesc& desc, CBitmap* sheet) {
    CGrowableMemFile out;
    const std::vector<uint8_t> header = BuildBitmapFontHeader(desc);
    // The header is written first, so the sheet's bitmap follows directly behind its 562 bytes.
    out.Write(header.data(), static_cast<uint32_t>(header.size()));
    WriteBitmap(&out, sheet, -1);
    return out.ByteVector();
}

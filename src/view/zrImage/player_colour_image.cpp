// The player-colour builder (mode 2) compares an artist's red, blue and green renders of one
// picture (view/player_colours.h).
#include "view/zrImage/zr_image.h"

#include "engine/core/scope_trace.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/bmp_file.h"
#include "engine/graphics/colour_quant.h"
#include "engine/graphics/palette.h"
#include "view/player_colours.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace player_colour_image_detail {

// 64 shade indices plus 192 own colours make 256, so the highest index, 64 + 191 = 255, still fits
// a byte.
constexpr uint32_t kOwnColours = 192;

// Splits a packed 24-bit pixel lowest byte first: 0x112233 gives 0x33, 0x22, 0x11 and a zero
// fourth member.
TColor Bgr(uint32_t p) {
    return TColor{static_cast<uint8_t>(p), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p >> 16), 0};
}

}  // namespace player_colour_image_detail

// Puts the render's colour in front of the last dot: "unit.bmp" asks for "unit.red.bmp",
// "unit.blue.bmp" and "unit.green.bmp". A null name or one without a dot answers ERR_NOTFOUND, and
// so does a render that cannot be read, whatever the reader's own error was.
ErrName CZRRLEImage::CreatePlayerCol(const char* name, int32_t columns, int32_t rows) {
    CScopeEntry scope("Image.CreatePlayerCol");
    m_Mode = ZRIMAGE_PLAYER_COLOR;
    const std::string full = name ? name : "";
    const size_t dot = full.rfind('.');
    if (dot == std::string::npos) return ERR_NOTFOUND;
    std::unique_ptr<CBitmap> renders[3];
    const char* const kinds[3] = {".red.", ".blue.", ".green."};
    for (int i = 0; i < 3; ++i) {
        const std::string path = full.substr(0, dot) + kinds[i] + full.substr(dot + 1);
        const char* err = nullptr;
        renders[i].reset(ReadBitmapPath(path.c_str(), &err, false));
        if (!renders[i]) return ERR_NOTFOUND;
    }
    return CreatePlayerColFromRenders(renders[0].get(), renders[1].get(), renders[2].get(), columns, rows);
}

// Sorts the pixels into own colours and player shades, quantises the own colours, builds the
// 256-entry palette and an 8-bit index picture, and lets CutFrames turn that picture into records.
// The earlier contents are cleared first, so a failure does not bring them back.
ErrName CZRRLEImage::CreatePlayerColFromRenders(CBitmap* red, CBitmap* blue, CBitmap* green, int32_t columns,
                                                int32_t rows) {
    using namespace player_colour_image_detail;
    m_Mode = ZRIMAGE_PLAYER_COLOR;
    Clear();
    if (!red || !blue || !green || columns < 1 || rows < 1 || uint64_t(columns) * uint64_t(rows) > kZRImageMaxFrames)
        return ERR_BADPARAMS;
    // The renders are compared pixel by pixel at the same coordinates, so they must share one size
    // and be 24-bit.
    for (CBitmap* b : {red, blue, green})
        if (b->Type() != PIXEL_RGB24 || b->Width() != red->Width() || b->Height() != red->Height() ||
            !b->PixelsHandle())
            return ERR_BADPARAMS;
    const int32_t w = red->Width(), h = red->Height();

    // The work picture holds every pixel's own colour (the red render's key in player areas); the
    // index plane 64 for own colours and the shade index elsewhere.
    CBitmap work;
    if (ErrName err = work.Create(w, h, PIXEL_RGB24, nullptr, 1)) return err;
    std::vector<uint8_t> index(static_cast<size_t>(w) * h);
    // The top-left pixel of a render is its background key; the three keys may differ from one
    // another.
    const uint32_t keyRed = red->GetPixel(0, 0), keyBlue = blue->GetPixel(0, 0), keyGreen = green->GetPixel(0, 0);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t r = red->GetPixel(x, y), b = blue->GetPixel(x, y), g = green->GetPixel(x, y);
            const uint8_t rb[3] = {uint8_t(r), uint8_t(r >> 8), uint8_t(r >> 16)};
            const uint8_t gb[3] = {uint8_t(g), uint8_t(g >> 8), uint8_t(g >> 16)};
            const uint8_t bb[3] = {uint8_t(b), uint8_t(b >> 8), uint8_t(b >> 16)};
            uint8_t& i = index[static_cast<size_t>(y) * w + x];
            // A pixel keeps its own colour when it is background in all three renders or when the
            // renders agree on it. The value 64 only marks it here; its real index is found after
            // quantising.
            if ((r == keyRed && b == keyBlue && g == keyGreen) || RendersMatch(rb, gb, bb)) {
                i = kPlayerShadeCount;
                work.SetPixel(x, y, r);
                continue;
            }
            THsv hr, hg, hb;
            RgbToHsv(&hr, Bgr(r));
            RgbToHsv(&hg, Bgr(g));
            RgbToHsv(&hb, Bgr(b));
            // The three renders are averaged in 32 bits, as the sum can pass a byte: 250 + 250 +
            // 250 = 750, which gives 250.
            const int32_t s = (int32_t{hr.saturation} + hg.saturation + hb.saturation) / 3;
            const int32_t v = (int32_t{hr.value} + hg.value + hb.value) / 3;
            i = static_cast<uint8_t>(ShadeIndexFromSV(s, v));
            // Painting player areas with the key keeps the artist's reds out of the histogram, so
            // they take no palette entries from the own colours.
            work.SetPixel(x, y, keyRed);
        }

    std::vector<THistEntry> histogram, colours;
    if (ErrName err = BuildHistogram24(&histogram, &work, nullptr)) return err;
    if (ErrName err = MedianCut(&colours, histogram.data(), static_cast<uint32_t>(histogram.size()),
                                static_cast<int32_t>(kOwnColours), ChooseBoxToSplit))
        return err;
    CPalette* made = nullptr;
    if (ErrName err = ColorsToPalette(&made, colours.data(), static_cast<uint32_t>(colours.size()))) return err;
    std::unique_ptr<CPalette> quantised(made);
    if (ErrName err = quantised->Build555Table()) return err;
    if (ErrName err = quantised->BuildCandidateLists()) return err;
    // With no colours at all, own - 1 below would wrap around, hence the check for zero.
    const uint32_t own = std::min(quantised->Count(), kOwnColours);
    if (!own) return ERR_BADPARAMS;

    // Entries 0-63 hold the first 64 own colours (their 15-bit table the placeholder), 64 on the
    // own colours.
    auto palette = std::make_unique<CPalette>();
    if (ErrName err = palette->SetSize(kPaletteMaxCount)) return err;
    const TColor black{};
    for (uint32_t e = 0; e < kPaletteMaxCount; ++e) palette->SetEntry(e, &black);
    // With 10 own colours, entries 64-73 and 0-9 are filled and the others stay black.
    for (uint32_t e = 0; e < own; ++e) {
        TColor c;
        quantised->GetEntry(e, &c);
        palette->SetEntry(kPlayerShadeCount + e, &c);
        if (e < kPlayerShadeCount) palette->SetEntry(e, &c);
    }
    // This creates the 15-bit table, which is then overwritten: placeholders in 0-63, the
    // quantised colours from 64 on.
    if (ErrName err = palette->Build555Table()) return err;
    {
        CBlockLock to(palette->Table555Handle());
        CBlockLock from(quantised->Table555Handle());
        uint16_t* t = to.Get<uint16_t>();
        const uint16_t* q = from.Get<uint16_t>();
        if (!t || !q) return ERR_LOCKFAIL;
        std::fill(t, t + kPlayerShadeCount, kPlayerShadePlaceholder);
        std::copy(q, q + own, t + kPlayerShadeCount);
    }

    // The index picture, bound to a copy of the quantised colours while the frames are cut.
    auto bound = std::make_unique<CPalette>();
    if (ErrName err = bound->SetSize(kPaletteMaxCount)) return err;
    for (uint32_t e = 0; e < kPaletteMaxCount; ++e) {
        TColor c;
        palette->GetEntry(e, &c);
        bound->SetEntry(e, &c);
    }
    CBitmap indices;
    if (ErrName err = indices.Create(w, h, PIXEL_INDEX8, bound.release(), 1)) return err;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint32_t i = index[static_cast<size_t>(y) * w + x];
            // Indices below 64 are shades and pass through unchanged; own pixels look up their
            // nearest quantised colour and move up by 64.
            if (i >= kPlayerShadeCount) {
                const TColor c = Bgr(work.GetPixel(x, y));
                uint32_t nearest = 0;
                quantised->FindNearest(&c, &nearest);
                i = kPlayerShadeCount + std::min(nearest, own - 1);
            }
            indices.SetPixel(x, y, i);
        }
    // CutFrames takes the index at the top-left as the key. That pixel is background in the three
    // renders, so it carries an own-colour index.
    if (ErrName err = CutFrames(&indices, columns, rows, false)) return err;
    m_Palette = std::move(palette);
    return nullptr;
}

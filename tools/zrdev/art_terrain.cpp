/*
 * Turns a text description into terrain textures and opacity masks. Parse fills a TDescription,
 * DrawTexture and DrawMask compute pixels from it, and Bmp16, GreyBmp or EncodeVQImage turn those
 * into file bytes. All results gather in one list that reaches WriteArtFiles only when complete,
 * so a bad description or a failed encoding leaves the disk untouched. Pixels depend only on
 * coordinates, seeds and the description, not on the order in which they are drawn.
 */
#include "art_terrain.h"

#include "art_output.h"

#include "messages.h"
#include "statements.h"

#include "engine/files/mem_file.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/bmp_file.h"
#include "engine/graphics/palette.h"
#include "view/terrain/terrain_masks.h"
#include "view/terrain/vq_encode.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace art_terrain_detail {

namespace fs = std::filesystem;

constexpr int kMaskWidth = 64;
constexpr int kMaskHeight = 46;  // the flat rows a tile can reach: (63 x 181) / 256 + 1 and one more

// A pure function of its three inputs, relying on unsigned wraparound. The shifts fold high bits
// into the low ones, which matter because callers reduce the result with %. Changing a constant
// here changes the hashed textures and the mask borders.
uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed) {
    uint32_t h = seed * 0x9E3779B1u ^ x * 0x85EBCA77u ^ y * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

// The kind decides what the numbers in v mean. Parse sizes v from its effect table, and
// DrawTexture indexes it without checking, so a new effect needs both places to agree.
struct TEffect {
    std::string kind;
    std::vector<int> v;
};

struct TTexture {
    std::string name, ext;
    int frames = 1;
    // The season index follows the order of kSeasons in MakeArtTerrain: spring, autumn, winter.
    int colour[3][3] = {};  // season, channel
    std::vector<TEffect> effects;
};

// The initial values stand when the text has no size or masks statement.
struct TDescription {
    int width = 64, height = 64;
    std::vector<TTexture> textures;
    int sharpness[4] = {40, 40, 20, 20};
};

// Reads each statement into d and stores the reason for a refusal in why. On failure d may be
// partly filled, so callers should drop it.
bool Parse(const std::string& text, TDescription* d, std::string* why) {
    const bool read = ForEachStatement(text, [&](int number, const std::string& kind, std::istringstream& words) {
        auto bad = [&](const std::string& what) {
            *why = "line " + std::to_string(number) + ": " + what;
            return false;
        };
        if (kind == "size") {
            if (!(words >> d->width >> d->height) || d->width < 4 || d->width > 512 || d->width % 4 || d->height < 1 ||
                d->height > 512)
                return bad("size W H, W a multiple of 4, both up to 512");
        } else if (kind == "masks") {
            for (int& s : d->sharpness)
                if (!(words >> s) || s < 16 || s > 256) return bad("masks needs four sharpness values 16..256");
        } else if (kind == "texture") {
            TTexture t;
            if (!(words >> t.name >> t.ext >> t.frames) || (t.ext != "bmp" && t.ext != "vq") || t.frames < 1 || t.frames > 8)
                return bad("texture NAME bmp|vq FRAMES (1..8) and three colours");
            // The name becomes part of the output path, so separators, dots and colons are
            // refused.
            if (t.name.find_first_of("/\\.:") != std::string::npos) return bad("a texture name is a plain name");
            for (auto& season : t.colour)
                for (int& c : season)
                    if (!(words >> c) || c < 0 || c > 255) return bad("three colours of three channels 0..255");
            std::string effect;
            while (words >> effect) {
                static const struct {
                    const char* name;
                    size_t count;
                } kEffects[] = {{"noise", 1}, {"blotch", 2}, {"stripes", 2}, {"waves", 2}, {"dots", 5}};
                const auto* e = std::find_if(std::begin(kEffects), std::end(kEffects),
                                             [&](const auto& k) { return effect == k.name; });
                if (e == std::end(kEffects)) return bad("unknown effect " + effect);
                TEffect fx{effect, std::vector<int>(e->count)};
                for (int& v : fx.v)
                    if (!(words >> v) || v < -255 || v > 255) return bad(effect + " needs " + std::to_string(e->count) + " numbers");
                // The second number is used as a divisor or modulus when drawing, so zero must not
                // get through.
                if ((effect == "blotch" || effect == "stripes" || effect == "waves") && fx.v[1] < 1)
                    return bad(effect + " needs a positive period");
                t.effects.push_back(fx);
            }
            d->textures.push_back(t);
        } else {
            return bad("unknown statement " + kind);
        }
        return true;
    });
    if (!read) return false;
    // This check waits for the end of the text because a size statement may follow the textures it
    // applies to. Blotch needs a whole number of cells each way to wrap.
    for (const TTexture& t : d->textures)
        for (const TEffect& e : t.effects)
            if (e.kind == "blotch" && (d->width % e.v[1] || d->height % e.v[1])) {
                *why = t.name + ": blotch size " + std::to_string(e.v[1]) + " must divide the texture size";
                return false;
            }
    return true;
}

// Smooth value noise over a lattice of `cell` pixels that wraps at w x h: -amp..amp.
int Blotch(int x, int y, int w, int h, int cell, int amp, uint32_t seed) {
    const int cx = w / cell, cy = h / cell;
    const int gx = x / cell, gy = y / cell, fx = x % cell, fy = y % cell;
    // Lattice indices wrap, which makes opposite edges join. With w = 64 and cell = 16 there are 4
    // columns; x = 60 lies in column 3, and its right neighbour, 4 % 4, is column 0 again. Each
    // lattice value is -255..255.
    auto at = [&](int i, int j) { return static_cast<int>(Hash(static_cast<uint32_t>(i % cx), static_cast<uint32_t>(j % cy), seed) % 511) - 255; };
    const int64_t top = int64_t{at(gx, gy)} * (cell - fx) + int64_t{at(gx + 1, gy)} * fx;
    const int64_t bottom = int64_t{at(gx, gy + 1)} * (cell - fx) + int64_t{at(gx + 1, gy + 1)} * fx;
    // The four corner weights add up to cell * cell, so this is a weighted average that cannot
    // leave the range of the corners.
    const int64_t v = (top * (cell - fy) + bottom * fy) / (int64_t{cell} * cell);  // -255..255
    return static_cast<int>(v * amp / 255);
}

// One season's texture, all frames, as 5-5-5 pixels.
std::vector<uint16_t> DrawTexture(const TDescription& d, const TTexture& t, int season) {
    const int w = d.width, h = d.height;
    std::vector<uint16_t> px(static_cast<size_t>(w) * h * t.frames);
    uint32_t seed = 0;
    // The seed comes from the name alone, so the three seasons share one pattern in different
    // colours, and renaming a texture redraws its noise.
    for (char c : t.name) seed = seed * 31 + static_cast<uint8_t>(c);
    for (int f = 0; f < t.frames; ++f)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int rgb[3] = {t.colour[season][0], t.colour[season][1], t.colour[season][2]};
                int light = 0;
                for (size_t k = 0; k < t.effects.size(); ++k) {
                    const TEffect& e = t.effects[k];
                    // Mixing in the position k keeps two equal effects on one texture from
                    // repeating the same pattern; it also means that reordering effects changes
                    // the picture.
                    const uint32_t s = seed + static_cast<uint32_t>(k) * 7919u;
                    if (e.kind == "noise") {
                        // An amount of 3 takes the hash modulo 7, giving 0..6, and shifts it to
                        // -3..3. The frame number is not used, so the noise stands still through
                        // the animation.
                        light += static_cast<int>(Hash(static_cast<uint32_t>(x), static_cast<uint32_t>(y), s) % (2 * e.v[0] + 1)) - e.v[0];
                    } else if (e.kind == "blotch") {
                        light += Blotch(x, y, w, h, e.v[1], e.v[0], s);
                    } else if (e.kind == "stripes") {
                        const int p = e.v[1], m = y % p;
                        // A triangle wave: with period 8 and amount 10, row 0 gives -10, row 2
                        // gives 0, row 4 gives 10, and then it falls again. The max avoids
                        // dividing by zero at period 1.
                        light += e.v[0] * (2 * std::min(m, p - m) - p / 2) / std::max(1, p / 2);
                    } else if (e.kind == "waves") {
                        const int p = e.v[1];
                        // Each frame shifts the wave by its share of a period. With period 8 and 4
                        // frames the shifts are 0, 2, 4, 6, and the next would be 8, a full
                        // period, so the animation loops without a jump.
                        const int m = ((x + 2 * y + f * p / t.frames) % p + p) % p;
                        light += e.v[0] * (2 * std::min(m, p - m) - p / 2) / std::max(1, p / 2);
                    } else if (e.kind == "dots") {
                        // Dots hash with their own SEED rather than s, so textures naming the same
                        // seed get dots in the same places. A dot replaces the base colour and
                        // drops the light gathered so far; effects listed after it still shade it.
                        if (static_cast<int>(Hash(static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(e.v[0])) % 100) < e.v[1])
                            rgb[0] = e.v[2], rgb[1] = e.v[3], rgb[2] = e.v[4], light = 0;
                    }
                }
                uint16_t p = 0;
                // Red is shifted in first and ends in the top five bits, blue in the lowest.
                // Clamping comes before the shift so that 250 + 20 becomes 31 instead of spilling
                // into the next channel.
                for (int c = 0; c < 3; ++c) p = static_cast<uint16_t>(p << 5 | (std::clamp(rgb[c] + light, 0, 255) >> 3));
                px[(static_cast<size_t>(f) * h + y) * w + x] = p;
            }
    return px;
}

bool Bmp16(int w, int h, const std::vector<uint16_t>& px, std::string* bytes) {
    CBitmap b;
    if (b.Create(w, h, PIXEL_555, nullptr, 1)) return false;
    uint8_t* base = b.Lock();
    if (!base) return false;
    // The source rows are packed tightly, while AddressIn decides where each bitmap row starts, so
    // rows are copied one at a time.
    for (int y = 0; y < h; ++y) std::memcpy(b.AddressIn(base, 0, y), &px[static_cast<size_t>(y) * w], static_cast<size_t>(w) * 2);
    b.Unlock();
    CGrowableMemFile out;
    if (WriteBitmap(&out, &b, 0)) return false;
    *bytes = out.Bytes();
    return true;
}

bool GreyBmp(int w, int h, const std::vector<uint8_t>& px, std::string* bytes) {
    auto* palette = new CPalette;
    palette->SetSize(256);
    // Entry i is grey level i, which lets the mask's opacity bytes serve directly as pixel
    // indices.
    for (uint32_t i = 0; i < 256; ++i) {
        TColor c;
        c.red = c.green = c.blue = static_cast<uint8_t>(i);
        palette->SetEntry(i, &c);
    }
    CBitmap b;
    // The palette is deleted here only when Create fails; after a success it must not be deleted
    // by this function.
    if (b.Create(w, h, PIXEL_INDEX8, palette, 1)) {
        delete palette;
        return false;
    }
    uint8_t* base = b.Lock();
    if (!base) return false;
    for (int y = 0; y < h; ++y) std::memcpy(b.AddressIn(base, 0, y), &px[static_cast<size_t>(y) * w], static_cast<size_t>(w));
    b.Unlock();
    CGrowableMemFile out;
    if (WriteBitmap(&out, &b, 0)) return false;
    *bytes = out.Bytes();
    return true;
}

// Mask m of a set: the drawn type's opacity, 255 wherever the corners that carry it (those m's
// bits do not name) weigh half or more, falling to 0 towards the others across a border roughened
// by smooth noise. The types of a tile are laid over its lowest one in rising order, so along a
// tile edge one of its two corners' types must be opaque at every point: were both partly
// transparent there, a lower type carried only by the tile's far corners would show through on
// that edge but not on the same edge drawn by the neighbouring tile, which does not carry it, and
// shores where three or four types meet drew every tile as a square.
std::vector<uint8_t> DrawMask(int set, int m, int sharpness) {
    std::vector<uint8_t> px(static_cast<size_t>(kMaskWidth) * kMaskHeight);
    static const int kBits[4] = {8, 4, 2, 1};  // TL TR BR BL
    for (int y = 0; y < kMaskHeight; ++y)
        for (int x = 0; x < kMaskWidth; ++x) {
            const int u = x * 4, v = std::min(y * 256 / 45, 256);  // 0..256 across the tile
            // Bilinear corner weights that always add up to 65536; at u = v = 128 each is 16384.
            const int weight[4] = {(256 - u) * (256 - v), u * (256 - v), u * v, (256 - u) * v};
            int64_t on = 0;
            for (int k = 0; k < 4; ++k)
                if (!(m & kBits[k])) on += weight[k];
            // on: 0..65536; the border at the half, moved by smooth noise that fades to nothing at
            // the tile's edges, so neighbouring tiles meet whatever masks they use.
            const int64_t window = int64_t{u} * (256 - u) / 64 * (int64_t{v} * (256 - v) / 64) / 1024;  // 0..256
            // The seed depends on the set and not on m, so all masks of a set share one roughness
            // pattern.
            const int64_t noise = Blotch(x, std::min(v / 4, 63), 64, 64, 16, 48, 101u + static_cast<uint32_t>(set));
            const int64_t field = on / 256 - 128 + noise * window / 256;
            // Opaque from the half on; sharpness 16 ramps over the whole other half.
            const int64_t a = 255 + field * sharpness / 8;
            px[static_cast<size_t>(y) * kMaskWidth + x] = static_cast<uint8_t>(std::clamp<int64_t>(a, 0, 255));
        }
    return px;
}

bool ReadAll(const fs::path& p, std::string* bytes) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    std::ostringstream all;
    all << in.rdbuf();
    *bytes = all.str();
    return true;
}

}  // namespace art_terrain_detail

int MakeArtTerrain(const std::filesystem::path& root, bool check, int* differ) {
    using namespace art_terrain_detail;
    *differ = 0;
    const fs::path source = root / "art" / "terrain" / "terrain.txt";
    std::error_code ec;
    // A root without a description is not an error: nothing is made and the count stays zero.
    if (!fs::exists(source, ec)) return 0;
    std::string text;
    TDescription d;
    std::string why;
    const std::string name = fs::relative(source, root, ec).generic_string();
    if (!ReadAll(source, &text) || !Parse(text, &d, &why)) return ReportFailure("art", name, ERR_INVALIDFORMAT, why.c_str());

    using TOut = TArtFile;
    std::vector<TOut> outs;
    static const char* const kSeasons[3] = {"spring", "autumn", "winter"};
    for (const TTexture& t : d.textures)
        for (int s = 0; s < 3; ++s) {
            const std::vector<uint16_t> px = DrawTexture(d, t, s);
            TOut o{"assets/terrain/" + t.name + "." + kSeasons[s] + "." + t.ext, {}};
            // Frames are stacked downwards, so the encoders see one tall picture.
            const int h = d.height * t.frames;
            if (t.ext == "vq") o.bytes = EncodeVQImage(px.data(), d.width, h);
            else if (!Bmp16(d.width, h, px, &o.bytes)) o.bytes.clear();
            // Both formats signal failure through empty bytes, which is why a failed Bmp16 clears
            // them above.
            if (o.bytes.empty()) return ReportFailure("art", o.path, ERR_INVALIDFORMAT, "cannot encode the texture");
            outs.push_back(std::move(o));
        }
    for (int set = 0; set < 4; ++set)
        for (int m = 1; m <= 14; ++m) {
            char path[64];
            TransitionMaskName(set, m, path);
            TOut o{path, {}};
            if (!GreyBmp(kMaskWidth, kMaskHeight, DrawMask(set, m, d.sharpness[set]), &o.bytes))
                return ReportFailure("art", o.path, ERR_ALLOCFAIL, "cannot make the mask");
            outs.push_back(std::move(o));
        }
    if (int rc = WriteArtFiles(root, outs, check, name.c_str(), differ)) return rc;
    if (check) std::printf("%zu terrain files checked, %d differ\n", outs.size(), *differ);
    return 0;
}

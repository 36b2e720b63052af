/*
 * Derives the zoomed-out map's pictures from the game's own content: terrain textures and
 * transition masks averaged down for each zoom, and one-pixel outlines of building entities.
 * MakeArtMinimap mounts the content folder, collects the encoded pictures in memory, frees the
 * mounts and then calls WriteArtFiles. The zooms from MapZooms drive the terrain and mask parts,
 * while the outlines use a fixed zoom of 8. The error returns before the writing undo what has
 * been set up so far, and a new one there has to do the same.
 */
#include "art_minimap.h"

#include "art_output.h"

#include "messages.h"

#include "engine/core/memory.h"
#include "engine/files/mem_file.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/bmp_file.h"
#include "engine/graphics/palette.h"
#include "game/map/random_map_settings.h"
#include "game/map/terrain_type.h"
#include "game/objects/seasons.h"
#include "view/entity_library.h"
#include "view/map_pictures.h"
#include "view/terrain/terrain_texture.h"
#include "view/zoom_map_art.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace art_minimap_detail {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, which both callers then skip as having no
// match.
std::string ReadFileText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The zooms of the zoom image's terrain art: for the widths of the map sources and for every side
// a generated map may have.
std::set<int32_t> MapZooms(const fs::path& root) {
    // A set, because several map sizes can share a zoom and each zoom must be made once.
    std::set<int32_t> zooms;
    // 2 << (n - 1) is 2 to the power n, so a reduction of 3 gives zoom 8. The reduction must be at
    // least 1, or the shift count turns negative.
    for (int32_t side : kRandomMapSides) zooms.insert(2 << (WorldReduction(side) - 1));
    std::error_code ec;
    // The error_code forms do not throw: a missing folder sets ec and the loop body does not run,
    // leaving the zooms of the generated maps.
    for (auto it = fs::directory_iterator(root / "maps" / "src", ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        if (it->path().extension() != ".txt") continue;
        std::istringstream in(ReadFileText(it->path()));
        std::string line;
        while (std::getline(in, line)) {
            int32_t size = 0;
            // The first line with a positive size settles the file; a map source without one adds
            // no zoom.
            if (std::sscanf(line.c_str(), "size %d", &size) == 1 && size > 0) {
                zooms.insert(2 << (WorldReduction(size) - 1));
                break;
            }
        }
    }
    return zooms;
}

using TOutput = TArtFile;

std::unique_ptr<CBitmap> NewPicture(int32_t w, int32_t h, int type) {
    auto b = std::make_unique<CBitmap>();
    CPalette* palette = nullptr;
    // An 8-bit picture gets a grey ramp in which entry i is the grey i, so a mask's pixel value is
    // also its brightness.
    if (type == PIXEL_INDEX8) {
        palette = new CPalette();
        palette->SetSize(256);
        for (uint32_t i = 0; i < 256; ++i) {
            TColor c;
            c.red = c.green = c.blue = static_cast<uint8_t>(i);
            palette->SetEntry(i, &c);
        }
    }
    if (b->Create(w, h, type, palette, 1)) return nullptr;
    return b;
}

bool Encode(CBitmap* b, std::string* bytes) {
    CGrowableMemFile mem;
    if (WriteBitmap(&mem, b, -1)) return false;
    *bytes = mem.Bytes();
    return true;
}

// The first frame of a type's texture reduced by `factor` into a 24-bit picture.
bool TerrainArt(const CZRTerrainType& type, int32_t factor, std::string* bytes) {
    const TZRTerrainTexture* t = type.texture.get();
    // A texture smaller than one block would give a picture of zero width or height.
    if (!t || t->width < factor || type.rowsPerFrame < factor) return false;
    // Rounds down, so leftover columns and rows that do not fill a block are dropped: a width of
    // 130 at factor 4 gives 32 and leaves 2 columns unread.
    const int32_t w = t->width / factor, h = type.rowsPerFrame / factor;
    auto pic = NewPicture(w, h, PIXEL_RGB24);
    if (!pic) return false;
    std::vector<uint16_t> row(static_cast<size_t>(t->width));
    // Three running totals per target pixel, which lets the texture be read one row at a time.
    std::vector<uint32_t> sums(static_cast<size_t>(w) * 3 * h, 0);
    for (int32_t y = 0; y < h * factor; ++y) {
        t->CopyRow(y, 0, t->width, row.data());
        for (int32_t x = 0; x < w * factor; ++x) {
            const uint16_t p = row[static_cast<size_t>(x)];
            uint32_t* s = &sums[(static_cast<size_t>(y / factor) * w + x / factor) * 3];
            // Widens each 5-bit channel to 0..255 before adding, so 31 becomes 255 and 16 becomes
            // 4080 / 31 = 131. The lowest channel goes to s[0] and ends in the lowest byte of the
            // 24-bit pixel.
            s[0] += (p & 31) * 255 / 31, s[1] += (p >> 5 & 31) * 255 / 31, s[2] += (p >> 10 & 31) * 255 / 31;
        }
    }
    const uint32_t n = static_cast<uint32_t>(factor * factor);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t* s = &sums[(static_cast<size_t>(y) * w + x) * 3];
            pic->SetPixel(x, y, (s[0] / n) | (s[1] / n) << 8 | (s[2] / n) << 16);
        }
    return Encode(pic.get(), bytes);
}

// A transition mask reduced by `factor` (the mean weight of each block, partial blocks counted
// over their pixels) into an 8-bit picture.
bool ReducedMask(const char* path, int32_t factor, std::string* bytes) {
    const char* err = nullptr;
    std::unique_ptr<CBitmap> src(ReadBitmapPath(path, &err, false));
    // The pixel values are averaged as weights, so a source of another depth is refused.
    if (!src || src->BitsPerPixel() != 8) return false;
    // Rounds up, unlike TerrainArt, so the mask's last columns and rows are kept: 33 pixels at
    // factor 4 give 9 blocks, and the last one averages a single column.
    const int32_t w = (src->Width() + factor - 1) / factor, h = (src->Height() + factor - 1) / factor;
    auto pic = NewPicture(w, h, PIXEL_INDEX8);
    if (!pic) return false;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // n counts the pixels really read, so a block cut by the border is not darkened by the
            // part that lies outside.
            uint32_t sum = 0, n = 0;
            for (int32_t dy = 0; dy < factor && y * factor + dy < src->Height(); ++dy)
                for (int32_t dx = 0; dx < factor && x * factor + dx < src->Width(); ++dx, ++n)
                    sum += src->GetPixel(x * factor + dx, y * factor + dy) & 0xFF;
            pic->SetPixel(x, y, n ? sum / n : 0);
        }
    return Encode(pic.get(), bytes);
}

// The entities that building classes name ("entity" and its season variants).
std::vector<std::string> BuildingEntities(const fs::path& root) {
    // The closing quote is part of the pattern, so a longer class name that merely starts like one
    // of these does not match.
    static const std::regex kBuilding("cpp_class=\"CZR(Building|TownHall|Barrack|Gate|ItemHolder)\"");
    static const std::regex kEntity("entity(_spring|_autumn|_winter)?=\"([^\"]+)\"");
    std::set<std::string> names;
    std::vector<fs::path> files;
    std::error_code ec;
    for (auto it = fs::directory_iterator(root / "data" / "classes", ec);
         !ec && it != fs::directory_iterator(); it.increment(ec))
        if (it->path().extension() == ".xml") files.push_back(it->path());
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) {
        const std::string text = ReadFileText(f);
        // The test is for the file as a whole: one building class in it is enough for each entity
        // attribute in the text to be taken.
        if (!std::regex_search(text, kBuilding)) continue;
        // Group 2 is the name between the quotes. The iterators point into `text`, which therefore
        // has to be a named string that outlives the loop.
        for (auto m = std::sregex_iterator(text.begin(), text.end(), kEntity); m != std::sregex_iterator();
             ++m)
            names.insert((*m)[2].str());
    }
    // The set has removed duplicates and put the names in order, so the outputs come in the same
    // order on each run.
    return std::vector<std::string>(names.begin(), names.end());
}

// Full red and blue without green, filling the work picture before the entity is drawn. A pixel
// that still has this value counts as background.
constexpr uint16_t kWorkKey = 0x7C1F;
constexpr int32_t kOutlineZoom = 8;

// The "color" and "black" outlines of an entity at zoom 8.
bool Outlines(Entity* entity, std::string* color, std::string* black) {
    auto work = NewPicture(kIconWorkSize, kIconWorkSize, PIXEL_555);
    if (!work) return false;
    // Fill first, draw second: the bounding box and the block counts below both rely on the
    // untouched pixels having the key value.
    for (int32_t y = 0; y < kIconWorkSize; ++y)
        for (int32_t x = 0; x < kIconWorkSize; ++x) work->SetPixel(x, y, kWorkKey);
    RenderEntityPicture(work.get(), kIconCentre, kIconCentre, entity, false);
    int32_t minX = kIconWorkSize, maxX = -1, minY = kIconWorkSize, maxY = -1;
    for (int32_t y = 0; y < kIconWorkSize; ++y)
        for (int32_t x = 0; x < kIconWorkSize; ++x)
            if (work->GetPixel(x, y) != kWorkKey) {
                minX = std::min(minX, x), maxX = std::max(maxX, x);
                minY = std::min(minY, y), maxY = std::max(maxY, y);
            }
    // maxX keeps its starting -1 when the entity has drawn nothing, and then there is no shape to
    // outline.
    if (maxX < 0) return false;
    const TIconGrid g = IconGridFor(minX, maxX, minY, maxY, kOutlineZoom);
    const int32_t w = std::max(1, g.width), h = std::max(1, g.height);
    std::vector<uint8_t> inside(static_cast<size_t>(w) * h, 0);
    for (int32_t by = 0; by < h; ++by)
        for (int32_t bx = 0; bx < w; ++bx) {
            int32_t drawn = 0;
            for (int32_t dy = 0; dy < kOutlineZoom; ++dy)
                for (int32_t dx = 0; dx < kOutlineZoom; ++dx)
                    drawn += work->GetPixel(g.left + bx * kOutlineZoom + dx,
                                            g.top + by * kOutlineZoom + dy) != kWorkKey;
            // A block belongs to the shape when at least a quarter of it is drawn: 16 of its 64
            // pixels pass, 15 do not.
            inside[static_cast<size_t>(by) * w + bx] = drawn * 4 >= kOutlineZoom * kOutlineZoom;
        }
    // Cells beyond the grid count as outside, so a shape that touches the picture's border still
    // gets its edge there.
    auto in = [&](int32_t x, int32_t y) {
        return x >= 0 && y >= 0 && x < w && y < h && inside[static_cast<size_t>(y) * w + x];
    };
    auto c = NewPicture(w, h, PIXEL_555), b = NewPicture(w, h, PIXEL_555);
    if (!c || !b) return false;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // An edge cell is inside and has at least one of its four direct neighbours outside. A
            // filled 3 x 3 shape gives 8 edge cells and leaves its centre at 0.
            const bool edge = in(x, y) && !(in(x - 1, y) && in(x + 1, y) && in(x, y - 1) && in(x, y + 1));
            c->SetPixel(x, y, edge ? 0x7FFF : 0);
            // 0x0842 is 2 in each 5-bit channel: almost black, yet different from the 0 that fills
            // the rest.
            b->SetPixel(x, y, edge ? 0x0842 : 0);
        }
    return Encode(c.get(), color) && Encode(b.get(), black);
}

} // namespace art_minimap_detail

int MakeArtMinimap(const std::string& root, bool check, int* differ) {
    using namespace art_minimap_detail;
    *differ = 0;
    const fs::path base(root);
    std::vector<TOutput> outputs;
    InitMounts(kDefaultMountCapacity);
    // Mounted at the empty path, so names such as "assets/..." resolve below root.
    if (ErrName err = MountOSFolder("", root.c_str())) {
        FreeMounts();
        return ReportFailure("art", root, err, "cannot mount the content folder");
    }
    InstallTerrainArt();
    // A folder without terrain types or map sources has no terrain art to make.
    std::error_code exists;
    const std::set<int32_t> zooms =
        fs::exists(base / "assets/terrain/terrains.xml", exists) ? MapZooms(base) : std::set<int32_t>{};
    // With no zooms the terrain types are not read, and the mask loop below has nothing to do; the
    // building outlines are still made.
    for (int32_t season = kSeasonSpring; season <= kSeasonWinter && !zooms.empty(); ++season) {
        CZRTerrainType types[16];
        int32_t count = 0;
        if (ErrName err = ReadTerrainLayers("assets/terrain/terrains.xml", season, types, 16, &count)) {
            RemoveTerrainArt();
            FreeMounts();
            return ReportFailure("art", "assets/terrain/terrains.xml", err, "cannot read the terrain types");
        }
        for (int32_t zoom : zooms) {
            // Zoom 8 averages blocks of 4 x 4 texture pixels.
            const int32_t factor = zoom / 2;
            for (int32_t t = 0; t < count; ++t) {
                if (types[t].minimap.empty()) continue;
                // The result may be null, and then the name is used as it stands. A returned
                // string is copied into `file` before it goes back to the memory manager.
                char* name = TranslateSeason(types[t].minimap.c_str(), season);
                const std::string file = name ? name : types[t].minimap;
                if (name) GetMemoryManager()->Free(name);
                TOutput o{"assets/minimap/zoom" + std::to_string(zoom) + "/terrain/" + file, {}};
                if (!TerrainArt(types[t], factor, &o.bytes)) {
                    RemoveTerrainArt();
                    FreeMounts();
                    return ReportFailure("art", o.path, ERR_INVALIDFORMAT,
                                         "the type's texture cannot be reduced");
                }
                // A name without the season is the same picture for every season: made once.
                if (std::none_of(outputs.begin(), outputs.end(),
                                 [&](const TOutput& p) { return p.path == o.path; }))
                    outputs.push_back(std::move(o));
            }
        }
    }
    // The textures have been read by now; the mounts stay for the masks and the entities.
    RemoveTerrainArt();
    // Two sets of 14 masks make 28 per zoom. They do not depend on the season.
    for (int32_t zoom : zooms)
        for (char set : {'c', 'd'})
            for (int32_t n = 1; n <= 14; ++n) {
                const std::string to = MinimapMaskPath(zoom, set, n);
                // The source has the same file name as the target, taken after the last slash.
                const std::string from = "assets/terrain/transitions/" + to.substr(to.rfind('/') + 1);
                TOutput o{to, {}};
                if (!ReducedMask(from.c_str(), zoom / 2, &o.bytes)) {
                    FreeMounts();
                    return ReportFailure("art", from, ERR_INVALIDFORMAT,
                                         "the transition mask cannot be reduced");
                }
                outputs.push_back(std::move(o));
            }
    for (const std::string& name : BuildingEntities(base)) {
        const std::string path = "assets/entities/" + name + ".ent.xml";
        Entity* entity = nullptr;
        // An entity that cannot be loaded is passed over, not reported: unlike a missing texture
        // or mask, it does not stop the step.
        if (LoadEntity(path.c_str(), &entity) || !entity) continue;
        const std::string outline = GetOutlineBaseName(path.c_str());
        TOutput c{"assets/outlines/zoom8/color_" + outline + ".bmp", {}},
            b{"assets/outlines/zoom8/black_" + outline + ".bmp", {}};
        // The two outlines are added as a pair or not at all, even if just the second one failed.
        if (!Outlines(entity, &c.bytes, &b.bytes)) continue;
        outputs.push_back(std::move(c));
        outputs.push_back(std::move(b));
    }
    // Comes after the last use of an entity pointer, since the loop above does not release the
    // entities one by one.
    ClearEntityCache();
    FreeMounts();

    // The pictures are held in memory, so this works without the mounts. On an error the summary
    // line is not printed.
    if (int rc = WriteArtFiles(base, outputs, check, nullptr, differ)) return rc;
    std::printf("%zu zoom-map pictures %s, %d differ\n", outputs.size(), check ? "checked" : "made", *differ);
    return 0;
}

/*
 * Turns a template description and a picture into the first height field of a random map, plus
 * region centres, ridges and a home per slot. Parsing fills the settings; Generate then builds one
 * distortion field pair, lists the pictures and rasterises them in turn until one offers enough
 * strongholds and the danger search accepts it. The label grid carries state between steps: it
 * holds colour meanings first, then land-mass numbers, so the steps depend on their order. Points
 * and ridges stay in template cells until WriteHeights scales them in place.
 * GenerateTemplateRelief runs the whole chain and copies the results into the map generator.
 */
#include "randommap/map_template.h"

#include "engine/core/debug_trace.h"
#include "engine/core/failure_note.h"
#include "engine/core/isqrt.h"
#include "engine/core/random.h"
#include "engine/core/text.h"
#include "engine/files/file.h"
#include "engine/files/mounts.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/bmp_file.h"
#include "engine/graphics/palette.h"
#include "game/map/random_map_settings.h"
#include "game/world/game_state.h"
#include "game/world/world.h"
#include "randommap/fractal_noise.h"
#include "randommap/random_map_generator.h"
#include "randommap/rm_numbers.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>

namespace map_template_detail {

constexpr int32_t kSide = CZRMapTemplate::kSide;
constexpr size_t kCells = static_cast<size_t>(kSide) * kSide;
constexpr int32_t kRidgeReach = 32;         // mountains this far apart or more are not joined
// Larger than any distance on the grid, whose diagonal is about 723 cells, so the first candidate
// point always beats it.
constexpr float kRidgeSearchStart = 262144.0f;
// On a map of 8192 units the margin is 614400 / 8192 = 75 cells; a map half that size doubles it
// to 150.
constexpr int32_t kRegionMarginUnits = 614400;  // region points keep this / mapsize cells from an edge
constexpr int32_t kHomeEdgeUnits = 1024;        // player homes keep this many map units from an edge

// The position of a word is its ETemplateMeaning number, so the order here must follow the enum.
const char* const kMeaningWords[kTmplMeaningCount] = {"sea", "land", "player-stronghold", "ind-stronghold", "village",
                                                      "mountain"};

// The ranges of the template's numbers. The displacement (amp x 512 x at most a half) stays
// within twice the picture's side; the distortion's octaves are the noise's; the persistence
// keeps the heaviest octave weight finite.
constexpr TRmFloatRange kAmp{-2.0f, 2.0f};
constexpr TRmIntRange kFirstOctave{0, CFractalNoise::kWeightCount - 1};
constexpr TRmIntRange kOctaveCount{0, CFractalNoise::kWeightCount};
constexpr TRmFloatRange kPersist{-8.0f, 8.0f};

bool EndsWithNoCase(const std::string& s, const char* tail) {
    // The length test comes first, so the pointer below cannot land before the start of a string
    // shorter than the tail.
    const size_t n = std::strlen(tail);
    return s.size() >= n && StrCompareNoCase(s.c_str() + s.size() - n, tail) == 0;
}

// The bitmap path of a template file below the template folder, or "BADPARAMS" for one that is
// absolute or climbs out of it.
ErrName ResolveBitmapPath(const std::string& value, std::string* out) {
    // A colon is refused anywhere in the value, which covers drive prefixes as well as a leading
    // separator does rooted paths.
    if (value.empty() || value[0] == '/' || value[0] == '\\' || value.find(':') != std::string::npos)
        return ERR_BADPARAMS;
    size_t start = 0;
    // Walks the path component by component, taking both kinds of slash as separators. Only a
    // component that is exactly ".." is refused, so "a..b.bmp" passes while "maps/../x.bmp" does
    // not. When no separator is left, end becomes the size and start moves one past it, which ends
    // the loop.
    while (start <= value.size()) {
        size_t end = value.find_first_of("/\\", start);
        if (end == std::string::npos) end = value.size();
        if (value.compare(start, end - start, "..") == 0) return ERR_BADPARAMS;
        start = end + 1;
    }
    *out = std::string(CZRMapTemplate::kFolder) + value;
    return nullptr;
}

// Red, green and blue of a pixel value of the bitmap's type.
void PixelRGB(CBitmap& bitmap, uint32_t v, int32_t rgb[3]) {
    switch (bitmap.Type()) {
        case PIXEL_INDEX8: {
            TColor c;
            // Without a palette, or when the entry cannot be fetched, the pixel takes the default
            // colour instead of an unset one.
            if (!bitmap.Palette() || bitmap.Palette()->GetEntry(v, &c)) c = TColor{};
            rgb[0] = c.red, rgb[1] = c.green, rgb[2] = c.blue;
            return;
        }
        case PIXEL_555:
        case PIXEL_565: {
            const bool wide = bitmap.Type() == PIXEL_565;
            const uint32_t r = wide ? v >> 11 & 31 : v >> 10 & 31;
            // The sixth green bit is dropped so that all three channels have five bits and widen
            // alike. Repeating the top bits below makes 31 become 248 | 7 = 255 and 16 become 128
            // | 4 = 132, so full intensity still matches a colour code of 255.
            const uint32_t g = wide ? (v >> 5 & 63) >> 1 : v >> 5 & 31;
            const uint32_t b = v & 31;
            rgb[0] = static_cast<int32_t>(r << 3 | r >> 2);
            rgb[1] = static_cast<int32_t>(g << 3 | g >> 2);
            rgb[2] = static_cast<int32_t>(b << 3 | b >> 2);
            return;
        }
        default:
            rgb[0] = static_cast<int32_t>(v >> 16 & 255);
            rgb[1] = static_cast<int32_t>(v >> 8 & 255);
            rgb[2] = static_cast<int32_t>(v & 255);
    }
}

// Fades the displacement towards two opposite edges: the x field by its column, the y field by
// its row.
void FadeDistortion(CFractalNoise& field, float w, bool byColumn) {
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x) {
            const int32_t j = byColumn ? x : y;
            const float fj = static_cast<float>(j);
            float* v = field.At(x, y);
            if (fj < w) *v *= fj / w;
            if (fj > static_cast<float>(kSide) - w) *v *= static_cast<float>(kSide - j) / w;
        }
}

}  // namespace map_template_detail

const char* TemplateMeaningWord(int32_t meaning) {
    return meaning >= 0 && meaning < kTmplMeaningCount ? map_template_detail::kMeaningWords[meaning] : "";
}

// The random generator is kept by reference and must outlive the template. Both grids start as all
// sea.
CZRMapTemplate::CZRMapTemplate(CRandom& random)
    : m_Random(random),
      m_Mask(map_template_detail::kCells, 0.0f),
      m_Labels(map_template_detail::kCells, 0),
      m_DistX(CFractalNoise::Create(kSide)),
      m_DistY(CFractalNoise::Create(kSide)) {}

// Defined here because the header only forward-declares CFractalNoise, and destroying the
// unique_ptr members needs the complete type.
CZRMapTemplate::~CZRMapTemplate() = default;

int32_t CZRMapTemplate::Draw(int32_t lo, int32_t hi) {
    // A range with a single value has nothing to decide and is left out of the draw count.
    if (lo != hi) ++m_Draws;
    return m_Random.Random(lo, hi);
}

// Values the file does not mention keep what they held before the call, since nothing but the
// number errors is reset here. A number out of range takes precedence over the parser's own
// result.
ErrName CZRMapTemplate::Load(const char* file) {
    m_Numbers.SetFile(file ? file : "");
    m_Numbers.Clear();
    CXMLReader reader(this);
    const ErrName err = reader.ParseFile(file);
    return m_Numbers.Error() ? m_Numbers.Error() : err;
}

ErrName CZRMapTemplate::LoadText(const std::string& text) {
    if (m_Numbers.File().empty()) m_Numbers.SetFile("the template");
    m_Numbers.Clear();
    CXMLReader reader(this);
    const ErrName err = reader.ParseBuffer(text.data(), text.size());
    return m_Numbers.Error() ? m_Numbers.Error() : err;
}

ErrName CZRMapTemplate::OnElement(CXMLReader* reader, TXMLElement* element) {
    using namespace map_template_detail;
    const char* name = element->name;
    auto each = [&](auto&& f) {
        for (uint32_t i = 0; i < element->attributeCount; ++i)
            f(element->attributes[i].name, UnescapeXMLText(element->attributes[i].value));
    };
    if (!StrCompareNoCase(name, "bitmap")) {
        each([&](const char* a, const std::string& v) {
            if (!StrCompareNoCase(a, "file")) m_BitmapPath = v;
        });
    } else if (!StrCompareNoCase(name, "transform")) {
        // Integers that are no number read as 0; floats that are no number leave the field as it was.
        auto flag = [&](const char* attr, int32_t* out) {
            if (m_Numbers.Int(element, attr, rm_ranges::kAnyInt, out) == ERmNumber::kNoNumber) *out = 0;
        };
        flag("allow-rotate", &m_AllowRotate);
        flag("allow-mirror", &m_AllowMirror);
    } else if (!StrCompareNoCase(name, "distortion")) {
        m_Numbers.Float(element, "amp", kAmp, &m_Amp);
        if (m_Numbers.Int(element, "first-oct", kFirstOctave, &m_FirstOct) == ERmNumber::kNoNumber) m_FirstOct = 0;
        if (m_Numbers.Int(element, "number-octs", kOctaveCount, &m_NumberOcts) == ERmNumber::kNoNumber) m_NumberOcts = 0;
        // The flag is set only by a persistence that was really read; without it BuildDistortion
        // produces no displacement, whatever the octaves say.
        if (m_Numbers.Float(element, "persist", kPersist, &m_Persist) == ERmNumber::kRead) m_HasPersist = true;
    } else if (!StrCompareNoCase(name, "color-code")) {
        int32_t meaning = -1;
        bool named = false;
        each([&](const char* a, const std::string& v) {
            // The first "meaning" attribute decides, even if its word is unknown; a later one on
            // the same element is ignored.
            if (named || StrCompareNoCase(a, "meaning")) return;
            named = true;
            for (int32_t m = 0; m < kTmplMeaningCount; ++m)
                if (!StrCompareNoCase(v.c_str(), kMeaningWords[m])) meaning = m;
        });
        // Without a meaning, or with a word that is none of the six, the element is skipped.
        if (meaning < 0) return ERR_INVALIDFORMAT;
        uint8_t colour[4];
        // A null result means the colour was read. Otherwise the slot keeps its earlier state and
        // the element still counts as handled.
        if (!ReadXMLColor(reader, element, colour)) {
            std::copy(colour, colour + 4, m_Colours[static_cast<size_t>(meaning)].begin());
            m_ColourSet[static_cast<size_t>(meaning)] = true;
        }
    }
    return nullptr;
}

bool CZRMapTemplate::GetColour(int32_t meaning, uint8_t out[4]) const {
    // On false the output bytes are left untouched, so the caller must test the result before
    // using them.
    if (meaning < 0 || meaning >= kTmplMeaningCount || !m_ColourSet[static_cast<size_t>(meaning)]) return false;
    std::copy(m_Colours[static_cast<size_t>(meaning)].begin(), m_Colours[static_cast<size_t>(meaning)].end(), out);
    return true;
}

void CZRMapTemplate::SetColour(int32_t meaning, uint8_t red, uint8_t green, uint8_t blue) {
    // Stored blue first, the order in which Rasterize compares the channels. The meaning is not
    // range-checked here: it must lie between 0 and 5.
    m_Colours[static_cast<size_t>(meaning)] = {blue, green, red, 0};
    m_ColourSet[static_cast<size_t>(meaning)] = true;
}

std::vector<int32_t> CZRMapTemplate::NormaliseTeams(const int32_t teams[8]) {
    constexpr int32_t kTeamLimit = 16;
    bool marked[kTeamLimit] = {};
    // Only teams 1 to 15 reserve their number. Example: {0, 2, 0, -1, ...} marks 2; the first 0
    // stays team 0, t moves to 1, the third slot becomes team 1 and t skips the marked 2 to reach
    // 3. The result is {0, 2, 1}. An empty slot between used ones stays, so indexes still match
    // the caller's slots.
    for (int32_t i = 0; i < 8; ++i)
        if (teams[i] >= 1 && teams[i] < kTeamLimit) marked[teams[i]] = true;
    int32_t t = 0;
    std::vector<int32_t> out(teams, teams + 8);
    for (int32_t& team : out) {
        if (team != 0) continue;
        team = t;
        // The next free number; past 15 the slots go on counting up, each still a team of its own.
        do ++t;
        while (t < kTeamLimit && marked[t]);
    }
    while (!out.empty() && out.back() == -1) out.pop_back();
    return out;
}

ErrName CZRMapTemplate::BuildDistortion() {
    using namespace map_template_detail;
    // Without octaves (or persistence) there is nothing to normalise: no displacement, but both
    // seeds are drawn all the same, so the draws that follow stay in step.
    const bool displace = m_NumberOcts >= 1 && m_HasPersist;
    if (displace) {
        if (ErrName err = m_DistX->SetOctaves(m_FirstOct, m_NumberOcts, m_Persist)) return err;
        if (ErrName err = m_DistY->SetOctaves(m_FirstOct, m_NumberOcts, m_Persist)) return err;
    }
    // The fade width is twice the largest displacement, because the centred noise reaches at most
    // a half and Rasterize multiplies it by this same product.
    const float w = m_Amp * static_cast<float>(kSide);
    for (CFractalNoise* field : {m_DistX.get(), m_DistY.get()}) {
        // The x field draws first, then the y field; swapping them would change the map that a
        // given generator state yields.
        const uint32_t seed = static_cast<uint32_t>(Draw(0, 15));
        if (!displace) {
            std::fill(field->Data(), field->Data() + kCells, 0.0f);
            continue;
        }
        field->Generate(seed);
        field->Normalise();
        float* v = field->Data();
        // Centres the noise on zero so that cells are displaced in both directions.
        for (size_t i = 0; i < kCells; ++i) v[i] -= 0.5f;
        FadeDistortion(*field, w, field == m_DistX.get());
    }
    return nullptr;
}

ErrName CZRMapTemplate::ListCandidates(std::vector<std::string>* out) {
    using namespace map_template_detail;
    out->clear();
    std::string path;
    if (ErrName err = ResolveBitmapPath(m_BitmapPath, &path)) return err;
    // A trailing separator is what marks a folder. The path is never empty here, since the
    // template folder is in front of it.
    if (path.back() != '/' && path.back() != '\\') {
        out->push_back(path);
        return nullptr;
    }
    TFindData fd;
    ErrName err = FileFindFirst(&fd, path.c_str());
    for (; !err; err = FileFindNext(&fd)) {
        if (fd.attributes & FILE_ATTR_DIRECTORY) continue;
        const std::string name = fd.name;
        if (EndsWithNoCase(name, "bmp")) out->push_back(path + name);
    }
    FileFindClose(&fd);
    // Running out of entries is the normal end of the loop; any other error means the folder could
    // not be listed.
    if (err != ERR_NOMOREFILES) return ERR_PATHNOTFOUND;
    // The order in which a folder lists its entries can differ between machines. Sorting first
    // gives the shuffle the same starting point everywhere, so equal draws lead to equal
    // candidates.
    std::sort(out->begin(), out->end());
    for (size_t i = 1; i < out->size(); ++i) {
        // Each entry swaps with a random position up to and including its own, which takes one
        // draw per entry after the first: three files draw from 0..1 and then 0..2.
        const size_t j = static_cast<size_t>(Draw(0, static_cast<int32_t>(i)));
        std::swap((*out)[i], (*out)[j]);
    }
    return nullptr;
}

ErrName CZRMapTemplate::Rasterize(const std::string& bitmapPath) {
    using namespace map_template_detail;
    const char* loadErr = nullptr;
    std::unique_ptr<CBitmap> bitmap(ReadBitmapPath(bitmapPath.c_str(), &loadErr, false));
    if (!bitmap) {
        // The picture is at fault, not the template that chose it.
        NoteFailure("%.300s: %.200s", bitmapPath.c_str(), *BitmapReadProblem() ? BitmapReadProblem() : "cannot be read");
        return loadErr ? loadErr : ERR_INVALIDFORMAT;
    }
    // A picture of another size leaves everything as it was.
    if (bitmap->Width() != kSide || bitmap->Height() != kSide) {
        NoteFailure("%.300s: a picture of %d x %d pixels; a template picture has %d x %d", bitmapPath.c_str(),
                    bitmap->Width(), bitmap->Height(), kSide, kSide);
        return ERR_INVALIDFORMAT;
    }

    const float scale = m_Amp * static_cast<float>(kSide);
    const float top = static_cast<float>(kSide - 1);
    uint8_t* base = bitmap->Lock();
    if (!base) return ERR_INVALIDFORMAT;
    const int bytes = bitmap->BytesPerPixel();
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x) {
            // The displacement says where to read from, not where to write, so every target cell
            // gets a value and no holes appear. With amp 0.1 the scale is 51.2; at x = 100 a field
            // value of 0.25 gives 112.8, read as column 112. Clamping repeats the border pixels
            // for positions outside the picture.
            const float sx = std::clamp(static_cast<float>(x) + *m_DistX->At(x, y) * scale, 0.0f, top);
            const float sy = std::clamp(static_cast<float>(y) + *m_DistY->At(x, y) * scale, 0.0f, top);
            int32_t rgb[3];
            const uint8_t* px = bitmap->AddressIn(base, static_cast<int32_t>(sx), static_cast<int32_t>(sy));
            uint32_t v = 0;
            // Assembles the pixel with its lowest byte first in memory, for any number of bytes
            // per pixel.
            for (int k = bytes - 1; k >= 0; --k) v = v << 8 | px[k];
            PixelRGB(*bitmap, v, rgb);
            // The nearest colour code by the largest channel difference; the lower meaning wins a
            // tie, and a slot the file never filled matches nothing.
            int32_t best = 32767, meaning = kTmplSea;
            for (int32_t m = 0; m < kTmplMeaningCount; ++m) {
                if (!m_ColourSet[static_cast<size_t>(m)]) continue;
                const auto& c = m_Colours[static_cast<size_t>(m)];
                // The stored code is blue, green, red, hence the crossed indexes. A pixel of 200,
                // 40, 30 is 55 away from a code of 255, 0, 0 and 72 away from 128, 64, 64, so the
                // first one is taken.
                const int32_t d = std::max({std::abs(rgb[0] - c[2]), std::abs(rgb[1] - c[1]), std::abs(rgb[2] - c[0])});
                if (d < best) best = d, meaning = m;
            }
            const size_t i = static_cast<size_t>(y) * kSide + static_cast<size_t>(x);
            m_Labels[i] = static_cast<uint8_t>(meaning);
            // Strongholds, villages and mountains count as land in the mask; their differences
            // live in the labels alone.
            m_Mask[i] = meaning == kTmplSea ? 0.0f : 1.0f;
        }
    bitmap->Unlock();
    // The transform must come before the copy and the region search, so that mask, meanings and
    // points share one orientation. The copy must come before CollectRegions, which overwrites the
    // labels.
    RandomTransform();
    m_Meanings = m_Labels;
    CollectRegions();
    return nullptr;
}

void CZRMapTemplate::RandomTransform() {
    using namespace map_template_detail;
    // With both switches off no draw is taken.
    if (!m_AllowRotate && !m_AllowMirror) return;
    // One draw covers both choices: bits 1 and 2 select the quarter turns, bit 0 the mirror. A
    // draw of 5 is a half turn plus mirror; it becomes 1, the mirror alone, when turning is
    // forbidden, and 4, the half turn alone, when mirroring is.
    int32_t r = Draw(0, 7);
    if (!m_AllowRotate) r &= 1;
    if (!m_AllowMirror) r &= 6;
    std::vector<float> mask(kCells);
    std::vector<uint8_t> labels(kCells);
    constexpr int32_t n = kSide - 1;
    for (int32_t i = 0; i < kSide; ++i)
        for (int32_t j = 0; j < kSide; ++j) {
            // Row and col name the source of target cell (i, j). The mirror applies to the source
            // column after the turn, so r = 3 first gives (j, n - i) and then (j, i), a
            // transposition.
            int32_t row = i, col = j;
            switch (r & 6) {
                case 2: row = j, col = n - i; break;
                case 4: row = n - i, col = n - j; break;
                case 6: row = n - j, col = i; break;
                default: break;
            }
            if (r & 1) col = n - col;
            const size_t to = static_cast<size_t>(i) * kSide + static_cast<size_t>(j);
            const size_t from = static_cast<size_t>(row) * kSide + static_cast<size_t>(col);
            mask[to] = m_Mask[from];
            labels[to] = m_Labels[from];
        }
    m_Mask.swap(mask);
    m_Labels.swap(labels);
}

// The label b must differ from a. A cell is relabelled when it is queued, and that is the only
// thing keeping it from being queued again and running past the end of the queue. The start cell
// is taken without checking its label.
TPoint CZRMapTemplate::FloodFill(TPoint start, uint8_t a, uint8_t b) {
    using namespace map_template_detail;
    // A queue of cell indexes: every cell enters it once, so one grid's worth always suffices.
    std::vector<uint32_t>& queue = m_FillQueue;
    queue.resize(kCells);
    uint8_t* labels = m_Labels.data();
    constexpr uint32_t side = kSide;
    size_t head = 0, tail = 0;
    const uint32_t first = static_cast<uint32_t>(start.y) * side + static_cast<uint32_t>(start.x);
    labels[first] = b;
    queue[tail++] = first;
    int64_t sx = 0, sy = 0;
    while (head < tail) {
        const uint32_t i = queue[head++];
        const uint32_t x = i % side, y = i / side;
        sx += x;
        sy += y;
        // Up, left, right, down.
        if (y > 0 && labels[i - side] == a) labels[i - side] = b, queue[tail++] = i - side;
        // The column tests stop the fill from wrapping to the neighbouring row, since the indexes
        // of a row's end and the next row's start are adjacent.
        if (x > 0 && labels[i - 1] == a) labels[i - 1] = b, queue[tail++] = i - 1;
        if (x + 1 < side && labels[i + 1] == a) labels[i + 1] = b, queue[tail++] = i + 1;
        if (y + 1 < side && labels[i + side] == a) labels[i + side] = b, queue[tail++] = i + side;
    }
    const int64_t count = static_cast<int64_t>(tail);
    // The start cell makes the count at least 1. Division truncates: cells (3,4), (4,4) and (3,5)
    // give 10 / 3 and 13 / 3, so (3, 4). For a bent region the centroid may lie outside the region
    // itself.
    return TPoint{static_cast<int32_t>(sx / count), static_cast<int32_t>(sy / count)};
}

void CZRMapTemplate::CollectRegions() {
    using namespace map_template_detail;
    for (auto& list : m_Regions) list.clear();
    // Needs the map size set beforehand; with a size of 0 no region is dropped for its position.
    const int32_t m = m_MapSize > 0 ? kRegionMarginUnits / m_MapSize : 0;
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x) {
            const uint8_t label = LabelAt(x, y);
            if (label < kTmplPlayerStronghold || label > kTmplMountain) continue;
            // Filling the region with land keeps the scan from finding it twice and joins it to
            // the ground around it, so the second pass sees whole land masses. This happens even
            // when the centre lies too close to an edge and is not listed.
            const TPoint c = FloodFill(TPoint{x, y}, label, kTmplLand);
            if (c.x >= m && c.x <= kSide - 1 - m && c.y >= m && c.y <= kSide - 1 - m) m_Regions[label].push_back(c);
        }
    int32_t mass = 2;
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x) {
            if (LabelAt(x, y) != kTmplLand) continue;
            FloodFill(TPoint{x, y}, kTmplLand, static_cast<uint8_t>(mass));
            // After the first pass only 0 and 1 are left in the grid, so mass numbers start at 2.
            // The wrap from 255 back to 2 keeps them clear of sea and of the land label still
            // being searched for.
            mass = mass == 255 ? 2 : mass + 1;
        }
    m_StrongholdMasses.clear();
    // Runs parallel to the player-stronghold points: entry i is the label under the centre of
    // point i.
    for (const TPoint& p : m_Regions[kTmplPlayerStronghold]) m_StrongholdMasses.push_back(LabelAt(p.x, p.y));
}

// Chains mountains greedily: from an unvisited point it keeps stepping to the nearest unvisited
// one on the same mass. Centres at columns 100, 120, 145 and 200 of one row give the ridges
// 100-120 and 120-145; the gap of 55 ends the chain and 200 starts another without a partner. It
// needs the mass labels from CollectRegions and points still in template cells, as LabelAt is
// indexed with them.
void CZRMapTemplate::BuildMountainRidges() {
    using namespace map_template_detail;
    const std::vector<TPoint>& points = m_Regions[kTmplMountain];
    std::vector<uint8_t> visited(points.size(), 0);
    m_Ridges.clear();
    for (;;) {
        const auto first = std::find(visited.begin(), visited.end(), 0);
        if (first == visited.end()) break;
        size_t cur = static_cast<size_t>(first - visited.begin());
        for (;;) {
            visited[cur] = 1;
            const TPoint a = points[cur];
            const uint8_t mass = LabelAt(a.x, a.y);
            float best = kRidgeSearchStart;
            size_t nearest = points.size();
            for (size_t i = 0; i < points.size(); ++i) {
                if (visited[i] || LabelAt(points[i].x, points[i].y) != mass) continue;
                const double dx = points[i].x - a.x, dy = points[i].y - a.y;
                const float d = static_cast<float>(std::sqrt(dx * dx + dy * dy));
                // The strict comparison lets the earlier point win a tie, so the result depends
                // only on the list order.
                if (d < best) best = d, nearest = i;
            }
            if (nearest == points.size() || best >= static_cast<float>(kRidgeReach)) break;
            const TPoint b = points[nearest];
            const uint32_t dx = static_cast<uint32_t>(std::abs(b.x - a.x)), dy = static_cast<uint32_t>(std::abs(b.y - a.y));
            // Two regions can share a centre; such a pair adds no ridge of zero length, but the
            // chain still moves on to the second point.
            if (ISqrt(dx * dx + dy * dy) > 0) m_Ridges.push_back(TTemplateRidge{a.x, a.y, b.x, b.y});
            cur = nearest;
        }
    }
}

ErrName CZRMapTemplate::WriteHeights(CFractalNoise& heights) {
    using namespace map_template_detail;
    const int32_t n = heights.GetSize();
    // Checked before any scaling, so a refused size leaves points and ridges in template cells.
    if (n != 256 && n != 512 && n != 1024) return ERR_BADPARAMS;
    // A field point spans 32 map units, so a template cell is worth 16, 32 or 64 units for sides
    // of 256, 512 and 1024. The scaling works in place and must run once per rasterised picture.
    const int32_t s = n * 32 / kSide;
    for (auto& list : m_Regions)
        for (TPoint& p : list) p.x *= s, p.y *= s;
    for (TTemplateRidge& r : m_Ridges) r.x1 *= s, r.y1 *= s, r.x2 *= s, r.y2 *= s;
    // For a side of 256 this is 224 * 32 = 7168, which is 1024 below the full 8192 and so mirrors
    // the lower bound. Only player homes are clamped.
    const int32_t hi = (n - 32) * 32;
    for (TPoint& p : m_Regions[kTmplPlayerStronghold]) {
        p.x = std::clamp(p.x, kHomeEdgeUnits, hi);
        p.y = std::clamp(p.y, kHomeEdgeUnits, hi);
    }
    if (n == kSide) {
        std::copy(m_Mask.begin(), m_Mask.end(), heights.Data());
    } else if (n == kSide / 2) {
        for (int32_t y = 0; y < n; ++y)
            for (int32_t x = 0; x < n; ++x) {
                // Halving averages blocks of 2 x 2 cells, so a block with three land cells becomes
                // 0.75 and coasts get intermediate heights.
                const float* top = &m_Mask[static_cast<size_t>(2 * y) * kSide + static_cast<size_t>(2 * x)];
                const float* below = top + kSide;
                *heights.At(x, y) = (top[0] + top[1] + below[0] + below[1]) / 4.0f;
            }
    } else {
        // Enlarged by the noise's own interpolation: the mask is the fixed layer of the octave of
        // 512 points a side, every other octave weighs nothing.
        const float zeros[CFractalNoise::kWeightCount] = {};
        heights.SetWeights(zeros, CFractalNoise::kWeightCount);
        if (ErrName err = heights.SetOctaveLayer(IntLog2(kSide), 1.0f, m_Mask)) return err;
        heights.Generate(0);
        float* v = heights.Data();
        for (size_t i = 0, total = static_cast<size_t>(n) * static_cast<size_t>(n); i < total; ++i)
            v[i] = std::clamp(v[i], 0.0f, 1.0f);
    }
    return nullptr;
}

ErrName CZRMapTemplate::Generate(const TMapTemplateParams& params, CFractalNoise& heights) {
    m_MapSize = params.mapSize;
    m_Teams = NormaliseTeams(params.teams);
    // The distortion is built once, before the candidates are listed, and serves all of them. Both
    // steps draw from the shared generator, so their order is part of the result.
    if (ErrName err = BuildDistortion()) return err;
    std::vector<std::string> candidates;
    if (ErrName err = ListCandidates(&candidates)) return err;
    m_CandidateCount = static_cast<int32_t>(candidates.size());
    m_Candidate = -1;
    for (size_t i = 0; i < candidates.size(); ++i) {
        DebugTrace("\nAttempting generation based on template %s\n", candidates[i].c_str());
        // A picture that cannot be used ends the whole generation, while one with too few
        // strongholds or no acceptable assignment just passes the turn to the next candidate.
        if (ErrName err = Rasterize(candidates[i])) return err;
        // The team list still holds empty slots between used ones, and they count towards the
        // points required. The search runs only when there are enough points, and a null result
        // from it means success.
        if (m_Regions[kTmplPlayerStronghold].size() >= m_Teams.size() && !PlaceStrongholdsByDanger()) {
            m_Candidate = static_cast<int32_t>(i);
            m_CandidatePath = candidates[i];
            break;
        }
    }
    if (m_Candidate < 0) return ERR_INVALIDFORMAT;
    BuildMountainRidges();
    return WriteHeights(heights);
}

ErrName GenerateTemplateRelief(CZRRandomMapGenerator& gen, const char* templateFile, CFractalNoise& t) {
    CZRMapTemplate tmpl(GetWorld().State().syncRandom);
    if (ErrName err = tmpl.Load(templateFile)) return err;
    TMapTemplateParams params;
    params.path = templateFile;
    params.mapSize = gen.GetMapSide();
    const CZRRandomMapSettings& settings = gen.GetSettings();
    // The narrowing to a signed byte turns a value of 255 into -1, the mark of an empty slot.
    for (int32_t i = 0; i < CZRRandomMapSettings::kSlotCount; ++i) params.teams[i] = static_cast<int8_t>(settings.teams[i]);
    if (ErrName err = tmpl.Generate(params, t)) return err;
    std::vector<TRmRidge>& ridges = gen.GetRidges();
    // The generator's lists are replaced only after Generate has succeeded; an earlier error
    // leaves them as they were.
    ridges.clear();
    for (const TTemplateRidge& r : tmpl.GetRidges()) ridges.push_back(TRmRidge{r.x1, r.y1, r.x2, r.y2});
    std::vector<TRmTemplateSlot>& slots = gen.GetTemplateSlots();
    slots.clear();
    const std::vector<TPoint>& homes = tmpl.RegionPoints(kTmplPlayerStronghold);
    for (size_t i = 0; i < tmpl.Teams().size(); ++i) {
        TRmTemplateSlot slot;
        slot.team = tmpl.Teams()[i];
        const int32_t home = tmpl.GetAssignment()[i];
        // The assignment holds indexes into the stronghold points, which WriteHeights has already
        // turned into map units. A negative index means no home, and the slot keeps its default.
        if (home >= 0) slot.home = homes[static_cast<size_t>(home)];
        slots.push_back(slot);
    }
    return nullptr;
}

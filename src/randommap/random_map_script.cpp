/*
 * Turns the elements of an XML script into steps on the random map generator while the reader is
 * still parsing. BeginElement settles conditions and symbols itself and passes the rest to
 * Execute, whose steps read attributes through CStepAttrs and work on named noise layers that
 * later steps look up by name. Game object entries and tree groups gather in shared slots and
 * tables: entries are placed when their block closes, while trees are placed at the start of their
 * step from the groups closed by then. Order in the script therefore matters, and a refused number
 * makes the later callbacks do nothing.
 */
#include "randommap/random_map_script.h"

#include "engine/core/debug_trace.h"
#include "engine/core/random.h"
#include "game/map/decors.h"
#include "game/map/map.h"
#include "game/map/random_map_settings.h"
#include "game/objects/map_obj.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/world/game_state.h"
#include "game/world/world.h"
#include "randommap/fractal_noise.h"
#include "randommap/random_map_generator.h"
#include "randommap/rm_numbers.h"
#include "randommap/rnd_map.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace random_map_script_detail {

using Clock = std::chrono::steady_clock;

// The ranges of the script's numbers: what the layers, the influence field and the map hold.
constexpr TRmIntRange kOctave{-1, CFractalNoise::kWeightCount};  // -1: not given
constexpr TRmIntRange kOctaveCount{0, CFractalNoise::kWeightCount};
constexpr TRmFloatRange kPersistence{-8.0f, 8.0f};
constexpr TRmIntRange kInfluence{-1024, 1023};  // the influence field's values
constexpr TRmIntRange kFade{-8, 7};             // and its fades
constexpr TRmIntRange kGroup{0, 256};           // objects of one group
constexpr TRmIntRange kWeight{0, 1000000};      // tree weights: fifteen of them still add up in 32 bits
constexpr TRmIntRange kTreeReach{-512, 512};    // tree cells of the largest map, either way
constexpr TRmFloatRange kLevel{0.0f, 1.0f};     // a height of the normalised relief
constexpr TRmIntRange kDistance{-65536, 65536};  // map units, beyond the largest map's diagonal
constexpr TRmIntRange kBenefit{-1000000, 1000000};
constexpr TRmIntRange kObjectCount{INT32_MIN, 4096};  // objects of one entry (per player)
constexpr TRmIntRange kDecorCount{INT32_MIN, 1024 * 1024};  // decorations and tries of one step

// Thrown when a number of a step is refused: the step is abandoned before it does anything more.
struct TRefusedNumber {};

// The attributes of one element: names without case, the last of a repeated one, values
// unescaped, numbers through the script's number reader (a number out of its range refuses the
// file and abandons the step).
class CStepAttrs {
public:
    // Keeps the element pointer and the number reader by reference, so an instance must not
    // outlive the callback that made it.
    CStepAttrs(const TXMLElement* e, CRmNumbers& numbers) : m_E(e), m_Numbers(numbers) {}
    bool Has(const char* name) const { return Find(name) != nullptr; }
    // The default stands in only for an absent attribute; one that is present but empty gives an
    // empty string.
    std::string Text(const char* name, const char* def = "") const {
        const char* v = Find(name);
        return v ? UnescapeXMLText(v) : std::string(def);
    }
    // Text that is no number reads as 0.
    int32_t Int(const char* name, int32_t def, TRmIntRange range = rm_ranges::kAnyInt) const {
        int32_t v = def;
        const ERmNumber got = m_Numbers.Int(m_E, name, range, &v);
        if (got == ERmNumber::kRefused) throw TRefusedNumber{};
        // Zero is pulled into the range so that the caller's limits still hold: a range of 5 to 9
        // would give 5, while -1 to 8 gives 0.
        if (got == ERmNumber::kNoNumber) v = std::clamp<int32_t>(0, static_cast<int32_t>(range.lo), static_cast<int32_t>(range.hi));
        return v;
    }
    // Text that is no number reads as the default.
    float Float(const char* name, float def, TRmFloatRange range = rm_ranges::kAnyFloat) const {
        float f = def;
        if (m_Numbers.Float(m_E, name, range, &f) == ERmNumber::kRefused) throw TRefusedNumber{};
        return f;
    }

private:
    const char* Find(const char* name) const {
        const char* found = nullptr;
        // The loop does not stop at a match, which is what lets the last of a repeated attribute
        // win.
        for (uint32_t i = 0; i < m_E->attributeCount; ++i)
            if (!strcasecmp(m_E->attributes[i].name, name)) found = m_E->attributes[i].value;
        return found;
    }
    const TXMLElement* m_E;
    CRmNumbers& m_Numbers;
};

// A null name gives an empty string. The cast to unsigned char is needed because tolower is
// undefined for negative char values other than EOF.
std::string Lower(const char* s) {
    std::string out(s ? s : "");
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

uint64_t MillisSince(Clock::time_point start) {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

void TraceTook(const char* step, Clock::time_point start) {
    DebugTrace("%s took %lums\n", step, static_cast<unsigned long>(MillisSince(start)));
}

// Draws from the generator held in the world state, not from a local one, so whether a step draws,
// and in what order, is part of the outcome. The trace shows the number of possible values: 0 to
// 999999 is logged as Rnd(1000000).
int32_t SyncDraw(int32_t lo, int32_t hi) {
    const int32_t v = GetWorld().State().syncRandom.Random(lo, hi);
    DebugTrace("Rnd(%d) = %d\n", hi - lo + 1, v);
    return v;
}

// Null counts as a mismatch, so one call covers both a missing layer and layers of different
// sides.
bool SameSize(const CFractalNoise* a, const CFractalNoise* b) { return a && b && a->GetSize() == b->GetSize(); }

// Copies the samples alone, side times side of them (4096 for a side of 64); octave settings of
// the source are not carried over here.
std::unique_ptr<CFractalNoise> CopyOf(const CFractalNoise& src) {
    std::unique_ptr<CFractalNoise> g = CFractalNoise::Create(src.GetSize());
    std::copy(src.Data(), src.Data() + static_cast<size_t>(src.GetSize()) * static_cast<size_t>(src.GetSize()), g->Data());
    return g;
}

// The decor types of the current season whose group (or sub-group) name is `name`, in index order.
std::vector<uint8_t> DecorTypesNamed(const std::string& name, bool subGroup) {
    std::vector<uint8_t> out;
    const CZRDecorTable& table = GetDecorTable();
    // Starts at 1, so type 0 is never returned, and stops at 255, so each index fits the uint8_t
    // it is stored in.
    for (uint32_t i = 1; i < 256; ++i) {
        const TDecorType& t = table.GetType(i);
        if ((subGroup ? t.subgroup : t.group) == name) out.push_back(static_cast<uint8_t>(i));
    }
    return out;
}

}  // namespace random_map_script_detail

// The table is built on the first call and lives until the program ends, which lets a script keep
// a reference to it. These default placements return null whatever the generator does, so their
// steps are logged as successes.
const TRmScriptPlacements& GetRmScriptPlacements() {
    using namespace random_map_script_detail;
    static const TRmScriptPlacements s_Placements{
        [](CZRRmScript& script) {
            // Hands over the entries as a pointer to the first slot and a count, which works
            // because the slots lie in one array. EndElement calls this only with at least one
            // entry.
            script.GetGenerator().PlaceGameObjects(&script.GetEntry(0), script.GetEntryCount());
            return static_cast<ErrName>(nullptr);
        },
        [](CZRRmScript& script, CFractalNoise& layer, const TRmTreeParams& p) {
            script.GetGenerator().PlaceTrees(layer, script.GetTrees(), p);
            return static_cast<ErrName>(nullptr);
        },
        [](CZRRmScript& script, const std::vector<uint8_t>& types, const TRmDecorParams& p) {
            script.GetGenerator().PlaceDecors(types, p);
            return static_cast<ErrName>(nullptr);
        },
    };
    return s_Placements;
}

// Both arguments are kept as references and must outlive the script; a temporary table of
// placements would dangle.
CZRRmScript::CZRRmScript(CZRRandomMapGenerator& gen, const TRmScriptPlacements& placements)
    : m_Gen(gen), m_Placements(placements) {}

// Defined here because the header only forward-declares CFractalNoise, and destroying the layer
// map needs the complete type.
CZRRmScript::~CZRRmScript() = default;

// The old number error is cleared first, since BeginElement and EndElement do nothing while one is
// set. Layers, symbols, tree tables and the log are not reset, so a second run on the same object
// continues from them.
ErrName CZRRmScript::Run(const char* file) {
    m_Numbers.SetFile(file ? file : "");
    m_Numbers.Clear();
    CXMLReader reader(this);
    const ErrName err = reader.ParseFile(file, 2048);
    // The callbacks return nothing to the reader, so a refused number is picked up here, and it
    // takes precedence over the reader's own result.
    return m_Numbers.Error() ? m_Numbers.Error() : err;
}

ErrName CZRRmScript::RunText(const std::string& text) {
    // A name left by an earlier Run or RunText is kept; the general one only fills an empty name.
    if (m_Numbers.File().empty()) m_Numbers.SetFile("the generator script");
    m_Numbers.Clear();
    CXMLReader reader(this);
    const ErrName err = reader.ParseBuffer(text.data(), text.size(), 2048);
    return m_Numbers.Error() ? m_Numbers.Error() : err;
}

// The script's own entry wins even when it is false: undef of a symbol the generator has stores
// false and so hides it without touching the generator's set.
bool CZRRmScript::IsDefined(const std::string& symbol) const {
    auto it = m_Symbols.find(symbol);
    if (it != m_Symbols.end()) return it->second;
    return m_Gen.GetSymbols().count(symbol) != 0;
}

// A deleted layer keeps its key with a null pointer, so both cases come out as null. The returned
// pointer holds only until a layer is stored or deleted under that name.
CFractalNoise* CZRRmScript::FindLayer(const std::string& name) const {
    auto it = m_Layers.find(name);
    return it == m_Layers.end() ? nullptr : it->second.get();
}

// Replacing a name destroys its former layer, so a step must finish reading its sources before
// storing; its target may be one of them.
void CZRRmScript::Store(const std::string& id, std::unique_ptr<CFractalNoise> grid) { m_Layers[id] = std::move(grid); }

void CZRRmScript::BeginElement(CXMLReader*, TXMLElement* e) {
    using namespace random_map_script_detail;
    // A refused number ends the run: nothing after it is done.
    if (m_Skip || m_Numbers.Error()) return;
    const std::string name = Lower(e->name);
    const auto start = Clock::now();
    bool known = true;
    // Wrapping the work in a lambda lets each branch return early while the log entry below is
    // still written.
    const ErrName result = [&]() -> ErrName {
        const CStepAttrs a(e, m_Numbers);
        if (name == "ifdef" || name == "ifndef") {
            const std::string id = a.Text("id");
            // ifdef skips when the symbol is not defined (false differs from true), ifndef when it
            // is (true differs from false). Without an id the block is never skipped.
            if (!id.empty() && IsDefined(id) != (name == "ifdef")) m_Skip = true;
            return nullptr;
        }
        if (name == "define" || name == "undef") {
            const std::string id = a.Text("id");
            if (!id.empty()) m_Symbols[id] = name == "define";
            return nullptr;
        }
        // A refused number abandons its step where it is read: nothing of it is done.
        try {
            return Execute(name, e);
        } catch (const TRefusedNumber&) {
            // This value only goes into the log; what stops the following steps is the error kept
            // in m_Numbers.
            return ERR_OUTOFRANGE;
        }
    }();
    // Unknown elements and the root are no steps.
    static const char* const kSteps[] = {"ifdef", "ifndef", "define", "undef", "new-perlin", "del-perlin",
                                         "apply-mountains", "copy-perlin", "cut-perlin", "add-perlin", "mul-perlin",
                                         "combine-perlin", "scale-perlin", "invert-perlin", "water-level",
                                         "levelize-perlin", "blur-perlin", "window", "placegameobjects", "gameobj",
                                         "placetrees", "treegroup", "treesubgrp", "placedecors", "testplace"};
    // Execute returns null for names it does not know, so this list alone decides what is logged.
    // A new step has to be added both here and in Execute.
    known = std::find_if(std::begin(kSteps), std::end(kSteps), [&](const char* s) { return name == s; }) != std::end(kSteps);
    if (known)
        m_Log.push_back(TRmScriptStep{e->name, result,
                                      std::chrono::duration<double, std::milli>(Clock::now() - start).count()});
}

void CZRRmScript::EndElement(CXMLReader*, TXMLElement* e) {
    using namespace random_map_script_detail;
    const std::string name = Lower(e->name);
    // Tested before the skip flag, because the end of a skipped block arrives while the flag is
    // set and is what has to clear it.
    if (name == "ifdef" || name == "ifndef") {
        m_Skip = false;
        return;
    }
    if (m_Skip || m_Numbers.Error()) return;
    if (name == "placegameobjects") {
        // The flag is taken and cleared before the other tests, so gameobj elements after this
        // point are ignored until another block opens, even if nothing is placed now.
        const bool active = m_PlacementActive;
        m_PlacementActive = false;
        if (!active) return;
        const auto start = Clock::now();
        // A block without entries, or a generator without a relief, ends with neither a placement
        // nor a log entry.
        if (m_EntryCount < 1 || !m_Gen.GetRelief()) return;
        const ErrName result = m_Placements.placeGameObjects(*this);
        TraceTook("PlaceGameObjects", start);
        // The leading slash sets the placement apart from the opening element, which BeginElement
        // has logged under the plain name.
        m_Log.push_back(TRmScriptStep{std::string("/") + e->name, result,
                                      std::chrono::duration<double, std::milli>(Clock::now() - start).count()});
    } else if (name == "treegroup") {
        // A group joins the table only here, once it has at least one sub-group. An empty one
        // leaves no trace and its name can be used again.
        if (m_GroupOpen && m_OpenGroup.subCount > 0) m_Trees.groups.push_back(m_OpenGroup);
        m_GroupOpen = false;
    }
}

// Runs one step under its lower-case name. Failures come back as a result and let the script go
// on, while a refused number leaves by exception and is caught in BeginElement.
ErrName CZRRmScript::Execute(const std::string& name, const TXMLElement* e) {
    using namespace random_map_script_detail;
    const CStepAttrs a(e, m_Numbers);
    const std::string id = a.Text("id");
    if (name == "new-perlin") return NewPerlin(e);
    if (name == "del-perlin") {
        auto it = m_Layers.find(id);
        // Deleting a layer that does not exist counts as success.
        if (it != m_Layers.end()) it->second.reset();
        return nullptr;
    }
    if (name == "apply-mountains") {
        m_Gen.ApplyMountains();
        return nullptr;
    }
    if (name == "copy-perlin") {
        const CFractalNoise* from = FindLayer(a.Text("from"));
        if (!from) return ERR_UNKNOWN;
        // The copy is complete before it is stored, so copying a layer onto its own name works.
        Store(id, CopyOf(*from));
        return nullptr;
    }
    if (name == "cut-perlin") return CutPerlin(e);
    if (name == "add-perlin" || name == "mul-perlin" || name == "combine-perlin") return Binary(name, e);
    if (name == "scale-perlin") {
        CFractalNoise* g = FindLayer(id);
        if (!g) return ERR_UNKNOWN;
        const float bottom = a.Float("bottom", 0.0f), top = a.Float("top", 1.0f);
        // Only equal ends are refused; a top below the bottom is passed on to Scale.
        if (top == bottom) return ERR_BADPARAMS;
        if (a.Int("norm", 0)) g->Normalise();
        g->Scale(bottom, top);
        return nullptr;
    }
    if (name == "invert-perlin") {
        CFractalNoise* g = FindLayer(id);
        if (!g) return ERR_UNKNOWN;
        g->Invert();
        return nullptr;
    }
    if (name == "water-level") {
        // The current level is the default, so a missing height, or text that is no number, leaves
        // the water where it is.
        m_Gen.SetWaterLevel(a.Float("height", m_Gen.GetWaterLevel(), kLevel));
        return nullptr;
    }
    if (name == "levelize-perlin") {
        CFractalNoise* g = FindLayer(id);
        if (!g) return ERR_UNKNOWN;
        const int32_t levels = a.Int("levels", 5);
        if (levels < 1) return ERR_BADPARAMS;
        // The step is the reciprocal of the count: the default 5 gives 0.2, and 4 gives 0.25.
        g->Quantise(1.0f / static_cast<float>(levels));
        return nullptr;
    }
    if (name == "blur-perlin") {
        const auto start = Clock::now();
        const CFractalNoise* src = FindLayer(a.Text("src"));
        if (!src) return ERR_UNKNOWN;
        // A radius beyond the layer's side takes in nothing more.
        const int32_t r = a.Int("MatSize", 3, TRmIntRange{INT32_MIN, src->GetSize()});
        // The range above lets negative numbers through on purpose of this test: a radius of -1
        // fails only this step, whereas one above the layer's side is refused and ends the run.
        if (r < 0) return ERR_BADPARAMS;
        // The means go into a grid of their own, so the source stays unchanged while it is read,
        // also when src and id name the same layer.
        std::unique_ptr<CFractalNoise> g = CFractalNoise::Create(src->GetSize());
        g->BoxMean(*src, r);
        Store(id, std::move(g));
        TraceTook("blur-perlin", start);
        return nullptr;
    }
    if (name == "window") {
        // Only checks its numbers; a missing one reads as -1 and fails. Nothing else is changed by
        // this step.
        if (a.Int("mapsize", -1) <= 0 || a.Int("players", -1) <= 0 || a.Int("size", -1) <= 0) return ERR_BADPARAMS;
        return nullptr;
    }
    if (name == "placegameobjects") {
        // perlin-id is read and not used: the entries are placed on the relief grid.
        m_EntryCount = 0;
        const int32_t mapsize = a.Int("mapsize", 0);
        // Without mapsize, or with 0, the block applies to any map. Otherwise it must equal the
        // setting, so a script can hold one block per map size and only the matching ones take
        // entries.
        m_PlacementActive = mapsize == 0 || mapsize == m_Gen.GetSettings().mapsize;
        return nullptr;
    }
    if (name == "gameobj") return GameObj(e);
    if (name == "placetrees") {
        CFractalNoise* layer = FindLayer(a.Text("perlin-id"));
        if (!layer) return ERR_UNKNOWN;
        const auto start = Clock::now();
        TRmTreeParams p;
        // The struct's own values serve as the attribute defaults, so a bare element places with
        // threshold 0.7 and density 0.1.
        p.threshold = a.Float("thres", p.threshold);
        p.density = a.Float("dens", p.density);
        p.infMax = a.Int("inf-max", p.infMax, kInfluence);
        p.r1 = a.Int("r1", p.r1, kTreeReach);
        p.r2 = a.Int("r2", p.r2, kTreeReach);
        // The default placement uses the tree tables as they stand now, so groups must be closed
        // earlier in the script. The tables are not emptied by this step, and a later placetrees
        // sees the same groups plus any added since.
        const ErrName err = m_Placements.placeTrees(*this, *layer, p);
        TraceTook("PlaceTrees", start);
        return err;
    }
    if (name == "treegroup") return TreeGroup(e);
    if (name == "treesubgrp") return TreeSubGroup(e);
    if (name == "placedecors") return PlaceDecors(e);
    if (name == "testplace") return TestPlace(e);
    return nullptr;
}

ErrName CZRRmScript::NewPerlin(const TXMLElement* e) {
    using namespace random_map_script_detail;
    const CStepAttrs a(e, m_Numbers);
    const auto start = Clock::now();
    // cell-bits outside 0 to 8 is clamped rather than failed. Each layer cell spans 2 to that
    // power map cells.
    const int32_t bits = std::clamp(a.Int("cell-bits", 5), 0, 8);
    // This is the map side divided by the cell size, rounded up. With 5 bits a side of 256 gives
    // (255 >> 5) + 1 = 8, and 257 gives 9, so the last partial cell is covered.
    const int32_t side = ((m_Gen.GetMapSide() - 1) >> bits) + 1;
    // A script asks for no layer the noise cannot hold.
    if (side > kMaxLayerSide) return ERR_BADPARAMS;
    ErrName err = nullptr;
    std::unique_ptr<CFractalNoise> g = CFractalNoise::Create(side, &err);
    if (!g) return err;
    const int32_t L = g->GetOctaveCount();
    const int32_t major = a.Int("first-major-oct", -1, kOctave), minor = a.Int("first-minor-oct", -1, kOctave);
    const float persistence = a.Float("persistence", 0.0f, kPersistence);
    int32_t count = a.Int("oct-count", 0, kOctaveCount);
    // The ranges admit one value more than there are weights, so an octave equal to kWeightCount
    // fails just this step, while a larger one ends the run.
    if (major > CFractalNoise::kWeightCount - 1 || minor > CFractalNoise::kWeightCount - 1) return ERR_BADPARAMS;
    if (major >= 0) {
        // Trims the count so the run of octaves stays within the layer: with 8 octaves, a start at
        // 6 and a count of 4, only 2 are set.
        count = std::min(count, L - major);
        if ((err = g->SetOctaves(major, count, persistence))) return err;
    }
    // Minor octaves are counted from the far end. With L = 8 and a count of 3, minor 1 starts at 8
    // + 1 - 3 - 1 = 5 and covers 5 to 7; minor 2 covers 4 to 6. If a major octave was given too,
    // the count it trimmed is the one used here.
    if (minor >= 0) {
        const int32_t m = std::min(minor, L);
        count = std::min(count, L - m + 1);
        if ((err = g->SetOctaves(L + 1 - count - m, count, persistence))) return err;
    }
    int32_t seed = a.Int("seed", 0);
    // A seed of 0, a missing one or text that is no number asks for a draw. It comes after the
    // parameter checks, so a step that fails them, or has a fixed seed, draws nothing from the
    // shared generator.
    if (seed == 0) seed = SyncDraw(0, 999999);
    g->Generate(static_cast<uint32_t>(seed));
    g->Normalise();
    // Stored last, so a step that failed above leaves an older layer of this name in place.
    Store(a.Text("id"), std::move(g));
    TraceTook("new-perlin", start);
    return nullptr;
}

// Changes the layer in place. The limits come from below and above, and the surface shares, given
// as fractions of the layer's area, can only narrow them.
ErrName CZRRmScript::CutPerlin(const TXMLElement* e) {
    using namespace random_map_script_detail;
    const CStepAttrs a(e, m_Numbers);
    CFractalNoise* g = FindLayer(a.Text("id"));
    if (!g) return ERR_UNKNOWN;
    const float low = a.Float("low-surface", 0.0f), high = a.Float("high-surface", 1.0f);
    float below = a.Float("below", 0.0f), above = a.Float("above", 1.0f);
    // Written as a negation so that NaN limits are refused along with equal or reversed ones.
    if (!(above > below)) return ERR_BADPARAMS;
    if (low > 0.0f || high < 1.0f) {
        CNoiseHistogram histogram;
        histogram.AddGrid(*g);
        const float total = static_cast<float>(g->GetSize()) * static_cast<float>(g->GetSize());
        // The share becomes a number of cells and the histogram's answer is in thousandths. For a
        // side of 64 and a low-surface of 0.25, Quantile gets 1024; an answer of 300 means 0.3,
        // which replaces below only if it is higher.
        if (low > 0.0f) below = std::max(below, static_cast<float>(histogram.Quantile(static_cast<uint64_t>(total * low))) * 0.001f);
        if (high < 1.0f)
            above = std::min(above, static_cast<float>(histogram.Quantile(static_cast<uint64_t>(total * (1.0f - high)))) * 0.001f);
    }
    // Read before either cut, so a refused number leaves the layer untouched.
    const bool norm = a.Int("norm", 0) != 0;
    // Cuts that cross leave no range to spread over.
    if (norm && !(above > below)) return ERR_BADPARAMS;
    if (norm) g->CutNormalised(below, above);
    else g->Cut(below, above);
    return nullptr;
}

// Mixes two layers cell by cell into a new one. The weight is one number for add-perlin and a
// third layer for combine-perlin; mul-perlin has none.
ErrName CZRRmScript::Binary(const std::string& name, const TXMLElement* e) {
    using namespace random_map_script_detail;
    const CStepAttrs a(e, m_Numbers);
    const CFractalNoise* s1 = FindLayer(a.Text("src1"));
    const CFractalNoise* s2 = FindLayer(a.Text("src2"));
    // Stays null for the other two steps; the loop reads it only in the combine branch.
    const CFractalNoise* c = name == "combine-perlin" ? FindLayer(a.Text("coef")) : nullptr;
    if (!random_map_script_detail::SameSize(s1, s2) || (name == "combine-perlin" && !random_map_script_detail::SameSize(s1, c)))
        return ERR_UNKNOWN;
    float coef = 0.0f;
    // add-perlin's weight has no default: without it the step has nothing to mix by.
    if (name == "add-perlin") {
        if (!a.Has("coef")) return ERR_BADPARAMS;
        // Text that is no number reads as 0 here, which makes the result a plain copy of src2.
        coef = a.Float("coef", 0.0f);
    }
    // Results go into a separate grid stored at the end, so id may name a source and a refused
    // norm leaves the old layer as it was.
    std::unique_ptr<CFractalNoise> g = CFractalNoise::Create(s1->GetSize());
    const size_t n = static_cast<size_t>(s1->GetSize()) * static_cast<size_t>(s1->GetSize());
    const float* p = s1->Data();
    const float* q = s2->Data();
    float* out = g->Data();
    for (size_t i = 0; i < n; ++i) {
        // With a weight of 0.25, 0.8 and 0.4 mix to 0.2 + 0.3 = 0.5. The weight is not limited to
        // 0 to 1: 2 gives twice the first minus the second.
        if (name == "add-perlin") out[i] = coef * p[i] + (1.0f - coef) * q[i];
        else if (name == "mul-perlin") out[i] = p[i] * q[i];
        else out[i] = c->Data()[i] * p[i] + (1.0f - c->Data()[i]) * q[i];
    }
    if (a.Int("norm", 0)) g->Normalise();
    Store(a.Text("id"), std::move(g));
    return nullptr;
}

// Fills the next entry slot of the open block. Outside an active block the element is ignored and
// still counts as a success.
ErrName CZRRmScript::GameObj(const TXMLElement* e) {
    using namespace random_map_script_detail;
    if (!m_PlacementActive) return nullptr;
    if (m_EntryCount >= kMaxEntries) return ERR_UNKNOWN;
    const CStepAttrs a(e, m_Numbers);
    TGameObjEntry& g = m_Entries[static_cast<size_t>(m_EntryCount)];
    // Copied out before the slot is reset below. Only a slot some earlier block has filled has
    // anything to keep, and an omitted SetName or class takes the value of the entry that held the
    // same position.
    const std::vector<TPoint> points = m_EntryCount < m_UsedSlots ? g.placedPoints : std::vector<TPoint>{};
    const std::string setName = a.Has("SetName") ? a.Text("SetName") : (m_EntryCount < m_UsedSlots ? g.setName : "");
    const std::string className = a.Has("class") ? a.Text("class") : (m_EntryCount < m_UsedSlots ? g.className : "");
    // Brings every field back to its default, including tries and placed, which no attribute sets.
    g = TGameObjEntry{};
    g.setName = setName;
    g.className = className;
    g.placedPoints = points;
    g.minGroup = a.Int("mingroup", 1, kGroup);
    g.maxGroup = a.Int("maxgroup", 1, kGroup);
    g.infMax = a.Int("inf-max", 10, kInfluence);
    g.inf = a.Int("inf", 20, kInfluence);
    g.fade = a.Int("fade", 1, kFade);
    g.benefit = a.Int("benefit", 0, kBenefit);
    g.minDist = a.Int("mindist", 1500, kDistance);
    g.rescue = a.Int("rescue", 0);
    g.groupDist = a.Int("groupdist", 64, kDistance);
    const int32_t mn = a.Int("min", -1, kObjectCount), mx = a.Int("max", -1, kObjectCount);
    // Per-player counts are read only if neither total is given; a single min or max of 0 or more
    // switches them off.
    if (mn < 0 && mx < 0) {
        const CZRRandomMapSettings& s = m_Gen.GetSettings();
        int32_t players = 0;
        for (int32_t i = 0; i < CZRRandomMapSettings::kSlotCount; ++i)
            if (s.teams[i] != CZRRandomMapSettings::kNoSlot) ++players;
        const int32_t minPer = a.Int("minperplayer", -1, kObjectCount), maxPer = a.Int("maxperplayer", -1, kObjectCount);
        // Multiplied in 64 bits, as the range reaches down to INT32_MIN. Four players with 2 and 3
        // each give 8 to 12; with both attributes missing, the -4 on each side ends as 0 to 0.
        const int64_t lo = static_cast<int64_t>(players) * minPer, hi = static_cast<int64_t>(players) * maxPer;
        g.minCount = lo >= 1 ? static_cast<int32_t>(std::min<int64_t>(lo, INT32_MAX)) : 0;
        g.maxCount = static_cast<int32_t>(std::clamp<int64_t>(std::max<int64_t>(g.minCount, hi), 0, INT32_MAX));
    } else {
        g.minCount = mn >= 1 ? mn : 0;
        // The maximum never falls below the minimum: min 5 alone gives 5 to 5, and max 7 alone
        // gives 0 to 7.
        g.maxCount = std::max(g.minCount, mx);
    }
    if (a.Has("water")) {
        const std::string w = a.Text("water");
        // These spellings compare with case, unlike the attribute names, and anything else means
        // land.
        g.water = w == "1" || w == "yes" || w == "true" || w == "water";
    } else {
        CZRSCRegistry* reg = GetSCRegistry();
        const CZRScriptClass* cls = reg ? reg->FindClass(g.className.c_str()) : nullptr;
        // Without a water attribute the script class decides. A missing registry, an unknown class
        // or an unset value all give 0.
        g.water = cls && cls->m_water_unit != 0 && cls->m_water_unit != kUnsetInt ? 1 : 0;
    }
    // Counted last, so an entry abandoned at a refused number is never handed to the placement.
    ++m_EntryCount;
    // Records the most slots ever filled. It does not drop when a new block resets the entry
    // count, which is how a reused slot is told from a fresh one.
    m_UsedSlots = std::max(m_UsedSlots, m_EntryCount);
    return nullptr;
}

ErrName CZRRmScript::TreeGroup(const TXMLElement* e) {
    using namespace random_map_script_detail;
    const CStepAttrs a(e, m_Numbers);
    const int32_t weight = a.Int("weight", 100, kWeight);
    // A weight of 0 leaves the group out. No group is open then, so its sub-groups are not added
    // either.
    if (weight == 0) return nullptr;
    const std::vector<uint8_t> types = random_map_script_detail::DecorTypesNamed(a.Text("name"), false);
    if (types.empty()) return ERR_UNKNOWN;
    // The first decor type stands for the name, so a repeated group is recognised by it and fails.
    for (const TRmTreeGroup& g : m_Trees.groups)
        if (g.index == types[0]) return ERR_UNKNOWN;
    if (static_cast<int32_t>(m_Trees.groups.size()) >= TRmTreeTables::kMaxGroups) return ERR_UNKNOWN;
    // The group's sub-groups will follow from the current end of the shared list: after a first
    // group with three, the second starts at 3. It stays outside the table until EndElement
    // commits it.
    m_OpenGroup = TRmTreeGroup{types[0], weight, static_cast<int32_t>(m_Trees.subGroups.size()), 0, 0};
    m_GroupOpen = true;
    return nullptr;
}

ErrName CZRRmScript::TreeSubGroup(const TXMLElement* e) {
    using namespace random_map_script_detail;
    const CStepAttrs a(e, m_Numbers);
    const int32_t weight = a.Int("weight", 100, kWeight);
    if (weight == 0) return nullptr;
    const std::vector<uint8_t> types = random_map_script_detail::DecorTypesNamed(a.Text("name"), true);
    if (types.empty()) return ERR_UNKNOWN;
    // Searches the sub-groups of all groups, so a sub-group can belong to one group only.
    for (const TRmTreeSubGroup& s : m_Trees.subGroups)
        if (s.index == types[0]) return ERR_UNKNOWN;
    // Outside a group the sub-group has nowhere to go.
    if (!e->parent || strcasecmp(e->parent->name, "TreeGroup") || !m_GroupOpen) return nullptr;
    // Both limits are tested before anything is appended, so a sub-group enters with all its decor
    // types or not at all.
    if (static_cast<int32_t>(m_Trees.subGroups.size()) >= TRmTreeTables::kMaxSubGroups ||
        m_Trees.trees.size() + types.size() > static_cast<size_t>(TRmTreeTables::kMaxTrees))
        return ERR_UNKNOWN;
    // Must come before the insert below, because the current size of the list is the first tree's
    // index: with 5 trees stored and 3 new types, the sub-group gets 5 and 3.
    m_Trees.subGroups.push_back(TRmTreeSubGroup{types[0], weight, static_cast<int32_t>(m_Trees.trees.size()),
                                                static_cast<int32_t>(types.size()), 0});
    m_Trees.trees.insert(m_Trees.trees.end(), types.begin(), types.end());
    // A count above zero is what makes EndElement keep the group.
    ++m_OpenGroup.subCount;
    return nullptr;
}

ErrName CZRRmScript::PlaceDecors(const TXMLElement* e) {
    using namespace random_map_script_detail;
    const CStepAttrs a(e, m_Numbers);
    const auto start = Clock::now();
    const std::vector<uint8_t> types = DecorTypesNamed(a.Text("group"), false);
    // A group with no decor types this season is a success here, unlike in the tree steps, and the
    // placement is thus never called with an empty list.
    if (types.empty()) return nullptr;
    TRmDecorParams p;
    p.max = a.Int("max", p.max, kDecorCount);
    p.tries = a.Int("tries", p.tries, kDecorCount);
    p.infMax = a.Int("inf-max", p.infMax, kInfluence);
    const ErrName err = m_Placements.placeDecors(*this, types, p);
    TraceTook("PlaceDecors", start);
    return err;
}

// Stamps one settlement template at a given point, using the named layer and the current water
// level. The templates are loaded afresh for each such step and dropped at its end.
ErrName CZRRmScript::TestPlace(const TXMLElement* e) {
    using namespace random_map_script_detail;
    const CStepAttrs a(e, m_Numbers);
    CFractalNoise* layer = FindLayer(a.Text("perlin-id"));
    if (!layer) return ERR_UNKNOWN;
    const int32_t x = a.Int("x", -1, rm_ranges::kMapUnits), y = a.Int("y", -1, rm_ranges::kMapUnits);
    // A coordinate that is missing, zero or negative means nothing is stamped, and the step still
    // succeeds.
    if (x <= 0 || y <= 0) return nullptr;
    RndMap templates;
    // The stamp's own errors are not the step's.
    templates.ImportSettlements(kObjectFile, kTerrainFile);
    const int32_t count = static_cast<int32_t>(templates.GetTemplates().size());
    if (count == 0) return nullptr;
    const int32_t id = a.Int("id", 0);
    CZRMapObj* last = nullptr;
    int32_t settlement = 0;
    // An id outside the loaded templates falls back to the first one. The last object and the
    // settlement number are received but not used.
    templates.ImportMapObjects(*layer, m_Gen.GetWaterLevel(), id >= 0 && id < count ? id : 0, x, y, a.Int("player", 1), &last,
                               nullptr, &settlement);
    return nullptr;
}

// The script object lives for this one run, so its layers, symbols, entries and log go with it;
// what lasts is what the steps did to the generator and the map.
ErrName RunRandomMapScript(CZRRandomMapGenerator& gen, const char* file) {
    CZRRmScript script(gen);
    return script.Run(file);
}

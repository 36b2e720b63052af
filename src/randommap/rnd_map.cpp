/*
 * Reads settlement templates from XML and stamps them on the current map as settlements, objects,
 * ground types and heights. ImportSettlements has to run before any template is stamped: the
 * reader calls BeginElement, which fills one flat object list that the templates index, and
 * ComputeExtents then turns positions into offsets from each template's centre. ImportMapObjects
 * flattens a noise field through the blend mask, while PlaceSettlement edits the map's own heights
 * through the edit workspace. Both keep an undo record while they create, and touch the ground
 * only after all creation has succeeded.
 */
#include "randommap/rnd_map.h"

#include "engine/core/debug_trace.h"
#include "engine/core/log.h"
#include "engine/core/scope_trace.h"
#include "engine/core/view_projection.h"
#include "engine/files/file.h"
#include "engine/files/mounts.h"
#include "game/buildings/building.h"
#include "game/entity/entity.h"
#include "game/map/decors.h"
#include "game/map/footprints.h"
#include "game/map/heights.h"
#include "game/map/map.h"
#include "game/map/settlement_base.h"
#include "game/map/terrain.h"
#include "game/objects/map_obj.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/objects/script_obj.h"
#include "randommap/fractal_noise.h"
#include "view/map_view.h"
#include "view/terrain/terrain_drawing.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace rnd_map_detail {

// The radius factor of the blend discs: the single-precision value nearest to 1.42 (just below
// it), multiplied in double, so that a half-size of 50 gives 70.
constexpr float kDiscFactor = 1.42f;
// Brings a sum weighted in 255 parts back to a height.
constexpr float kInv255 = 1.0f / 255.0f;
// In map units; stands in for a radius or selection radius that a class leaves unset.
constexpr int32_t kDefaultClearance = 30;
constexpr int32_t kDiscMargin = 8;     // cells of 32 around every object's entity rectangle
constexpr int32_t kMaskCentre = 255;   // mask cell of the stamp point
// Map units around the stamped objects within which ImportMapObjects writes ground types.
constexpr int32_t kTerrainMargin = 200;
// PlaceSettlement widens one rectangle by this and the next two margins in turn: 256 for the
// ground types, 512 more for the shore ring and 128 more for the heights, 896 in all before
// clipping to the map.
constexpr int32_t kStampMargin = 256;
constexpr int32_t kRingMargin = 512;
constexpr int32_t kHeightMargin = 128;

// As no match ends the loop, the last of a repeated attribute counts.
const char* RmAttr(const TXMLElement* e, const char* name) {
    const char* found = nullptr;
    for (uint32_t i = 0; i < e->attributeCount; ++i)
        if (!strcasecmp(e->attributes[i].name, name)) found = e->attributes[i].value;
    return found;
}

// A missing attribute and an empty one both come back as an empty string.
std::string RmTextAttr(const TXMLElement* e, const char* name) {
    const char* v = RmAttr(e, name);
    return v ? UnescapeXMLText(v) : std::string();
}

CZRScriptClass* RmFindClass(const std::string& name) {
    CZRSCRegistry* reg = GetSCRegistry();
    // Without a registry each class counts as unknown, so callers need only one null test.
    return reg ? reg->FindClass(name.c_str()) : nullptr;
}

TRect Placed(const TRect& r, int32_t x, int32_t y) { return TRect{r.left + x, r.top + y, r.right + x, r.bottom + y}; }

// An object's base rectangle around its point: its entity's, or, while the entity's pictures have
// given it none (a game reads no pictures), the square of its class's radius.
TRect ObjectBase(const CZRScriptClass* cls, const Entity* e) {
    // Corners are inclusive, so right equal to left is still a rectangle one unit wide; only right
    // below left, or bottom below top, means there is none. With no radius either, the result is
    // -30..30 both ways.
    if (e && e->bounds.right >= e->bounds.left && e->bounds.bottom >= e->bounds.top) return e->bounds;
    const int32_t r = cls && cls->m_radius > 0 && cls->m_radius != kUnsetInt ? cls->m_radius : kDefaultClearance;
    return TRect{-r, -r, r, r};
}

// acc must already hold a real rectangle. Starting from an empty one at 0,0 would pull the origin
// into the result, so callers begin with a copy of the first rectangle or with a point that
// belongs to it.
void Unite(TRect* acc, const TRect& r) {
    acc->left = std::min(acc->left, r.left);
    acc->top = std::min(acc->top, r.top);
    acc->right = std::max(acc->right, r.right);
    acc->bottom = std::max(acc->bottom, r.bottom);
}

// X below hw + 1 moves to hw + 1; X + hw + 1 at or beyond the side moves to side - hw - 2.
int32_t KeepInside(int32_t v, int32_t extent, int32_t side) {
    // With extent 200 and side 1024, half is 100: 50 moves to 101, and 923 moves to 922 because
    // 923 + 101 reaches the side. The lower border is tested first and wins where both would
    // apply.
    const int32_t half = extent / 2;
    if (v < half + 1) return half + 1;
    if (v + half + 1 >= side) return side - half - 2;
    return v;
}

// The 128-unit phase of the origin: (v / 128) x 128 + origin remainder 128.
int32_t SnapToPhase(int32_t v, int32_t origin) { return v / 128 * 128 + origin % 128; }

// What a stamp made, taken back in reverse order when a later step fails.
struct TStampUndo {
    // There is no destructor that undoes anything: leaving the scope keeps what was made, so
    // success needs no extra step and each failure after the first creation has to go through
    // Undo.
    CZRMap& map;
    std::vector<CZRMapObj*> objects;
    std::vector<int32_t> settlements;
    void Undo() {
        // Objects go before settlements because buildings among them may already have joined one.
        for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
            CZRMapObj* o = *it;
            o->KillAllThreads();
            delete o;
        }
        // Emptying both lists makes a second Undo harmless.
        objects.clear();
        for (auto it = settlements.rbegin(); it != settlements.rend(); ++it) map.DeleteSettlement(*it);
        settlements.clear();
    }
};

// A settlement at the next free index for the player index, of the class, with its population
// cap; -1 when none can be made.
int32_t NewSettlement(CZRMap& map, int32_t playerIndex, CZRScriptClass* cls, int32_t maxPopulation) {
    TSettlementInit init;
    // Counted from 0, while the public methods take players from 1; callers subtract one.
    init.player = playerIndex;
    init.scriptClass = cls;
    init.maxPopulation = maxPopulation;
    const int32_t index = map.FindFreeSettlementIndex();
    return map.GetOrCreateSettlement(index, init) ? index : -1;
}

// Only traces and supplies the error to return. It takes nothing back, so Undo must have run by
// the time it is called.
ErrName CreationFailed(const std::string& className) {
    DebugTrace("ImportMapObjects can't create object '%s'! - is there an entity for it?\n", className.c_str());
    return ERR_UNKNOWN;
}

// An object of the class, kept by the undo record; when it cannot be made or has no entity,
// everything the stamp made is taken back and null comes back.
CZRMapObj* CreateStampObject(const std::string& className, TStampUndo& undo) {
    CZRMapObj* o = nullptr;
    CZRSCRegistry* reg = GetSCRegistry();
    if (!reg || reg->CreateInstance(className.c_str(), &o) || !o || !o->GetEntity()) {
        // The instance can exist although creation failed or gave no entity. It is not in the undo
        // list yet, so Undo would miss it and it is destroyed here.
        if (o) {
            o->KillAllThreads();
            delete o;
        }
        undo.Undo();
        return nullptr;
    }
    undo.objects.push_back(o);
    return o;
}

// The view's ground over a map rectangle, drawn again where the view shows it and marked for the
// screen: from 255 above the higher top corner (the tallest ground) to the lower bottom corner.
void RedrawGround(const TRect& r) {
    CZRView* view = GetMapView();
    // Without a view there is nothing to draw; the map data is complete either way.
    if (!view || r.left > r.right || r.top > r.bottom) return;
    const TPoint tl = MapToViewPoint(r.left, r.top), tr = MapToViewPoint(r.right, r.top);
    const TPoint bl = MapToViewPoint(r.left, r.bottom), br = MapToViewPoint(r.right, r.bottom);
    // Map x serves directly as view x; only the y values come from the projection, where the two
    // corners of an edge may differ in height.
    TRect area{r.left, std::min(tl.y, tr.y) - 255, r.right, std::max(bl.y, br.y)};
    RectClip(&area, view->GetVisibleRect());
    if (area.left > area.right || area.top > area.bottom) return;
    // The background may be some other drawing; the area is then still marked for the screen.
    if (auto* terrain = dynamic_cast<CZRTerrainDrawing*>(view->GetBackground()))
        terrain->DrawRect(area.left, area.top, area.right, area.bottom);
    view->MarkRect(area);
}

}  // namespace rnd_map_detail

// One object of a stamp, with its offset from the stamp point. The class and entity are looked up
// later, by CheckObjects or by PlaceSettlement; when PlaceSettlement creates no objects, both may
// stay null.
struct RndMap::TCheckedObject {
    std::string className;
    int32_t dx, dy;
    CZRScriptClass* cls = nullptr;
    Entity* entity = nullptr;
};

// Draws a diamond of weights that fall off at the rim, by distance |dx| + |dy|. With r = 10,
// distances 0 to 5 get 255, 6 and 7 get 192, 8 and 9 get 128, and 10 gets 64. A radius below 5
// does not reach 255 even at its centre. The mask must hold kMaskSide x kMaskSide bytes.
void DrawBlendDiamond(uint8_t* mask, int32_t cx, int32_t cy, int32_t r) {
    if (r < 0) return;
    for (int32_t a = 0; a <= r; ++a)
        for (int32_t b = 0; a + b <= r; ++b) {
            const int32_t d = a + b;
            const uint8_t w = d < r - 4 ? 255 : (d < r - 2 ? 192 : (d < r ? 128 : 64));
            // Mirrors one quadrant into four. On the axes the same cell is visited twice, which is
            // harmless because the weight is OR-ed in. Where diamonds overlap a weight can only
            // grow: 128 and 64 give 192. Cells off the mask are skipped.
            for (const int32_t x : {cx - a, cx + a})
                for (const int32_t y : {cy - b, cy + b})
                    if (x >= 0 && y >= 0 && x < RndMap::kMaskSide && y < RndMap::kMaskSide)
                        mask[static_cast<size_t>(y) * RndMap::kMaskSide + static_cast<size_t>(x)] |= w;
        }
}

RndMap::RndMap() : m_Mask(static_cast<size_t>(kMaskSide) * kMaskSide, 0) {}

RndMap::~RndMap() {
    // Released only if PrepareHeightEdit acquired it for this object, so the two calls stay
    // paired.
    if (m_HoldsWorkspace) ReleaseEditWorkspace();
}

// Called by the XML reader for the elements of the file. A settlement opens a new template, and a
// scriptobj directly below a settlement is added to the latest one. Results of single reads may be
// ignored here because a refusal stays in m_Numbers, where ImportSettlements finds it.
void RndMap::BeginElement(CXMLReader*, TXMLElement* e) {
    using namespace rnd_map_detail;
    // A refused number ends the import: nothing after it is taken.
    if (m_Numbers.Error()) return;
    // Whole decimal numbers only; text that is none leaves the field as it was.
    auto number = [&](const char* name, int32_t* out) { m_Numbers.Int(e, name, rm_ranges::kAnyInt, out, true); };
    if (!strcasecmp(e->name, "settlement")) {
        TRmSettlementTemplate t;
        t.name = RmTextAttr(e, "name");
        number("type", &t.type);
        number("population", &t.population);
        number("maxunits", &t.maxunits);
        number("maxfood", &t.maxfood);
        number("maxgold", &t.maxgold);
        number("food", &t.food);
        number("gold", &t.gold);
        number("maxpopulation", &t.maxpopulation);
        t.icon = RmTextAttr(e, "icon");
        t.classoffirstbuilding = RmTextAttr(e, "classoffirstbuilding");
        // Objects are only appended, and always to the latest template, so each template owns one
        // unbroken run that starts here and is objectCount long.
        t.firstObject = static_cast<int32_t>(m_Objects.size());
        m_Templates.push_back(std::move(t));
        return;
    }
    if (strcasecmp(e->name, "scriptobj") || !e->parent || strcasecmp(e->parent->name, "settlement") || m_Templates.empty())
        return;
    TRmTemplateObject o;
    o.className = RmTextAttr(e, "class");
    // An object without a position has no place in the template.
    // Positions lie on the source map: no farther out than the largest map's side, so that an
    // object's rectangle and the template's extent stay in 32 bits.
    const ERmNumber x = m_Numbers.Int(e, "x", rm_ranges::kMapUnits, &o.x, true);
    const ERmNumber y = m_Numbers.Int(e, "y", rm_ranges::kMapUnits, &o.y, true);
    // Not counted as skipped: the refusal makes the whole import fail.
    if (x == ERmNumber::kRefused || y == ERmNumber::kRefused) return;
    // Both coordinates must be present and whole numbers; "12x" counts as no position. Such an
    // object is left out and the import goes on.
    if (x != ERmNumber::kRead || y != ERmNumber::kRead) {
        ++m_Skipped;
        LogMessage("RndMap: object '%s' of settlement '%s' has no position; skipped", o.className.c_str(),
                   m_Templates.back().name.c_str());
        return;
    }
    m_Objects.push_back(std::move(o));
    ++m_Templates.back().objectCount;
}

// Replaces all templates. On an error no templates remain; a source terrain that cannot be read is
// only logged, and the call still succeeds.
ErrName RndMap::ImportSettlements(const char* objectFile, const char* gridFile) {
    CScopeEntry scope(" :: RndMap.ImportSettlements ");
    if (CScopeTrace* t = GetScopeTrace()) t->Printf("%s, %s", objectFile, gridFile);
    m_Templates.clear();
    m_Objects.clear();
    m_Skipped = 0;
    m_MaxWidth = m_MaxHeight = 0;
    // Set before parsing, because a refusal during the parse quotes the file name.
    m_Numbers.SetFile(objectFile ? objectFile : "");
    m_Numbers.Clear();
    CXMLReader reader(this);
    const ErrName parsed = reader.ParseFile(objectFile, 2048);
    // Asked before the parser's own result: BeginElement cannot stop the reader, so a refused
    // number may come with a parse that otherwise succeeded.
    if (m_Numbers.Error()) {
        m_Templates.clear();
        m_Objects.clear();
        return m_Numbers.Error();
    }
    if (parsed) {
        // Templates read before the damage are not used: the file is refused whole.
        m_Templates.clear();
        m_Objects.clear();
        return parsed;
    }
    ErrName err = nullptr;
    std::unique_ptr<CFile> grid = FileOpen(gridFile, FILE_READ, &err);
    m_Terrain = std::make_unique<ZRGridNibble>();
    if (!grid || m_Terrain->ReadFile(grid.get()) != nullptr || !m_Terrain->HasCells()) {
        LogMessage("RndMap: no source terrain from %s (%s)", gridFile, err ? err : "unreadable");
        // With no source terrain SourceCode answers -1 everywhere, and the stamps then write
        // kNoTerrain where they would have copied a type.
        m_Terrain.reset();
    }
    ComputeExtents();
    return nullptr;
}

// Finds each template's rectangle, then turns its objects' source positions into offsets from the
// centre, so it may run only once per import. A hall at x 1000 reaching 100 either way and a hut
// at 1300 reaching 40 span 900 to 1340: width 441, originX 1120, offsets -120 and 180.
void RndMap::ComputeExtents() {
    using namespace rnd_map_detail;
    for (TRmSettlementTemplate& t : m_Templates) {
        if (t.objectCount <= 0) continue;
        TRect all{0, 0, -1, -1};
        bool any = false;
        for (int32_t i = t.firstObject; i < t.firstObject + t.objectCount; ++i) {
            const TRmTemplateObject& o = m_Objects[static_cast<size_t>(i)];
            CZRScriptClass* cls = RmFindClass(o.className);
            Entity* e = cls ? cls->GetEntity() : nullptr;
            // An object without class or entity does not widen the rectangle, though its position
            // is still shifted below.
            if (!e) continue;
            const TRect r = Placed(ObjectBase(cls, e), o.x, o.y);
            if (r.right < r.left || r.bottom < r.top) continue;
            if (!any) all = r;
            else Unite(&all, r);
            any = true;
        }
        // With no usable object there is no centre, so the positions stay as read.
        if (!any) continue;
        t.width = all.right - all.left + 1;
        t.height = all.bottom - all.top + 1;
        m_MaxWidth = std::max(m_MaxWidth, t.width);
        m_MaxHeight = std::max(m_MaxHeight, t.height);
        t.originX = (all.left + all.right) / 2;
        t.originY = (all.top + all.bottom) / 2;
        for (int32_t i = t.firstObject; i < t.firstObject + t.objectCount; ++i) {
            m_Objects[static_cast<size_t>(i)].x -= t.originX;
            m_Objects[static_cast<size_t>(i)].y -= t.originY;
        }
    }
}

// The first template with exactly this name, case included; -1 for null or an unknown name.
int32_t RndMap::FindTemplate(const char* name) const {
    if (!name) return -1;
    for (size_t i = 0; i < m_Templates.size(); ++i)
        if (m_Templates[i].name == name) return static_cast<int32_t>(i);
    return -1;
}

// Ground type at a point of the source map, in map units. `low` is the smallest coordinate
// accepted: 0 takes the whole grid, 1 treats coordinate 0 as outside. Negative values are ruled
// out before the casts to unsigned. The -1 for "outside" is distinct from kNoTerrain, which the
// grid itself may hold.
int32_t RndMap::SourceCode(int32_t sx, int32_t sy, int32_t low) const {
    if (!m_Terrain || sx < low || sy < low || static_cast<uint32_t>(sx) >= m_Terrain->GetWidth() ||
        static_cast<uint32_t>(sy) >= m_Terrain->GetHeight())
        return -1;
    return static_cast<int32_t>(m_Terrain->Get(static_cast<uint32_t>(sx), static_cast<uint32_t>(sy)));
}

// Fills in class and entity of each object and makes nothing, so a failure here needs no undo.
// With `clearance`, the square of the selection radius around each object must also lie within the
// map's bounds; touching them is allowed.
ErrName RndMap::CheckObjects(CZRMap& map, std::vector<TCheckedObject>& objects, int32_t x, int32_t y,
                             bool clearance) const {
    using namespace rnd_map_detail;
    const TRect& b = map.GetBounds();
    for (TCheckedObject& o : objects) {
        o.cls = RmFindClass(o.className);
        o.entity = o.cls ? o.cls->GetEntity() : nullptr;
        if (!o.entity) return ERR_BADPARAMS;
        if (!clearance) continue;
        const int32_t sr = o.cls->m_selection_radius;
        const int32_t r = sr < 1 || sr == kUnsetInt ? kDefaultClearance : sr;
        const int32_t px = x + o.dx, py = y + o.dy;
        if (px - r < b.left || py - r < b.top || px + r > b.right || py + r > b.bottom) return ERR_BADPARAMS;
    }
    return nullptr;
}

// Stamps either a template, given by index, or one object, given by class name with index -1. The
// point x, y is the template's centre or the object's position. Ground types change only for
// templates, while heights are flattened in both cases, in the field passed in and not in the map.
ErrName RndMap::ImportMapObjects(CFractalNoise& heights, float minHeight, int32_t index, int32_t x, int32_t y,
                                 int32_t player, CZRMapObj** outObject, const char* className, int32_t* outSettlement) {
    using namespace rnd_map_detail;
    const bool hasClass = className && *className;
    const bool hasTemplate = index >= 0 && index < static_cast<int32_t>(m_Templates.size());
    // Exactly one of class and index must be given: "Hut" with index 3 is refused, and so is no
    // class with index -1. The last part catches other negative indexes and those past the end.
    if (player < 1 || player > 16 || hasClass == (index != -1) || (index != -1 && !hasTemplate)) return ERR_BADPARAMS;
    if (outSettlement) *outSettlement = -1;
    if (outObject) *outObject = nullptr;
    CZRMap* map = GetCurrentMap();
    if (!map) return ERR_BADPARAMS;
    const int32_t mapW = static_cast<int32_t>(map->GetWidth()), mapH = static_cast<int32_t>(map->GetHeight());

    std::vector<TCheckedObject> objects;
    const TRmSettlementTemplate* t = hasTemplate ? &m_Templates[static_cast<size_t>(index)] : nullptr;
    if (t) {
        if (t->width >= kMaxTemplateSide || t->height >= kMaxTemplateSide) return ERR_BUFFERTOOSMALL;
        // Snapping makes x differ from the template's origin by a multiple of 128, so source and
        // map cells line up: x 2000 with origin 1120 becomes 1920 + 96 = 2016, which is 896 away.
        // Keeping the template inside the map comes second and has the last word near a border.
        x = KeepInside(SnapToPhase(x, t->originX), t->width, mapW);
        y = KeepInside(SnapToPhase(y, t->originY), t->height, mapH);
        for (int32_t i = t->firstObject; i < t->firstObject + t->objectCount; ++i) {
            const TRmTemplateObject& o = m_Objects[static_cast<size_t>(i)];
            objects.push_back(TCheckedObject{o.className, o.x, o.y});
        }
    } else {
        objects.push_back(TCheckedObject{className, 0, 0});
    }
    // Everything is checked before anything is made.
    if (ErrName err = CheckObjects(*map, objects, x, y, true)) return err;

    TStampUndo undo{*map, {}, {}};
    int32_t settlement = -1;
    if (t) {
        settlement = NewSettlement(*map, player - 1, RmFindClass(t->classoffirstbuilding), t->maxpopulation);
        // Nothing has been made yet, so there is nothing to take back.
        if (settlement < 0) return ERR_UNKNOWN;
        undo.settlements.push_back(settlement);
    }
    // DrawBlendDiamond only adds bits, so weights of the previous stamp would otherwise remain.
    std::fill(m_Mask.begin(), m_Mask.end(), 0);
    const int32_t n = heights.GetSize();
    auto sample = [&](int32_t cx, int32_t cy) {
        // Points beyond the field take the height at its nearest edge.
        return *heights.At(std::clamp(cx, 0, n - 1), std::clamp(cy, 0, n - 1));
    };
    float sum = 0.0f;
    int32_t count = 0;
    // Starts as the stamp point, so the area is never empty and always contains that point.
    TRect area{x, y, x, y};
    CZRMapObj* last = nullptr;
    for (const TCheckedObject& c : objects) {
        CZRMapObj* o = CreateStampObject(c.className, undo);
        // CreateStampObject has already undone the stamp, settlement included.
        if (!o) return CreationFailed(c.className);
        last = o;
        const bool building = (o->dwFlags & kMapObjBuilding) != 0;
        if (!t && building) {
            // A building stamped by class name gets a settlement of its own, with -1 passed as the
            // population cap; template buildings share the one made above.
            settlement = NewSettlement(*map, player - 1, c.cls, -1);
            if (settlement < 0) {
                undo.Undo();
                return CreationFailed(c.className);
            }
            undo.settlements.push_back(settlement);
        }
        if (auto* so = ZrCast<CZRScriptObj>(o)) so->SetPlayer(player - 1);
        const int32_t px = x + c.dx, py = y + c.dy;
        o->SetPos(TPoint{px, py}, true, true);
        const TRect e = ObjectBase(c.cls, c.entity);
        // The object's rectangle in cells of 32, relative to the stamp point and widened by the
        // margin. A hut with bounds -40..40 and -30..30 at offset 0 gives -9..9 and -8..8, because
        // division rounds towards zero; half is then 19 / 2 = 9 and the radius 12.
        const int32_t L = (c.dx + e.left) / 32 - kDiscMargin, T = (c.dy + e.top) / 32 - kDiscMargin;
        const int32_t R = (c.dx + e.right) / 32 + kDiscMargin, B = (c.dy + e.bottom) / 32 + kDiscMargin;
        const int32_t half = std::max(R - L + 1, B - T + 1) / 2;
        const int32_t radius = static_cast<int32_t>(static_cast<double>(kDiscFactor) * half);
        DrawBlendDiamond(m_Mask.data(), (L + R) / 2 + kMaskCentre, (T + B) / 2 + kMaskCentre, radius);
        const int32_t cx = px / 32, cy = py / 32;
        // Five samples per object: its own cell, and one beyond each side of its rectangle at the
        // margin's distance. Their mean over all objects becomes the level of the ground.
        sum += sample(cx, cy);
        sum += sample((px + e.left) / 32 - kDiscMargin, cy);
        sum += sample(cx, (py + e.top) / 32 - kDiscMargin);
        sum += sample((px + e.right) / 32 + kDiscMargin, cy);
        sum += sample(cx, (py + e.bottom) / 32 + kDiscMargin);
        count += 5;
        Unite(&area, Placed(e, px, py));
        if (building && settlement >= 0)
            if (auto* bld = ZrCast<CZRBuilding>(o)) bld->JoinSettlement(settlement);
    }
    // For a template this is the object made last; it stays null if the template has none.
    if (outObject) *outObject = last;
    if (outSettlement && settlement >= 0) *outSettlement = settlement;

    // From here on nothing can fail. The undo record covers objects and settlements only, so the
    // ground must not change any earlier.
    if (t) {
        ZRGridNibble& types = map->GetTerrain()->GetTerrainGrid();
        const int32_t top = std::max(area.top - kTerrainMargin, 0) / 64, bottom = std::min(area.bottom + kTerrainMargin, mapH - 1) / 64;
        const int32_t left = std::max(area.left - kTerrainMargin, 0) / 64, right = std::min(area.right + kTerrainMargin, mapW - 1) / 64;
        for (int32_t row = top; row <= bottom; ++row)
            for (int32_t col = left; col <= right; ++col) {
                // Maps a cell back to the source: with origin 1120 and x 2016, column 31 starts at
                // 1984 and reads source x 1088, the start of source column 17.
                const int32_t code = SourceCode(t->originX + col * 64 - x, t->originY + row * 64 - y, 0);
                types.Set(static_cast<uint32_t>(col * 64), static_cast<uint32_t>(row * 64),
                          code < 0 ? kNoTerrain : static_cast<uint32_t>(code));
            }
    }

    // A template without objects has no samples; its level starts at 0 and is then raised to
    // minHeight if that is higher.
    float level = count ? sum / static_cast<float>(count) : 0.0f;
    if (level < minHeight) level = minHeight;
    for (int32_t j = 0; j < kMaskSide; ++j)
        for (int32_t i = 0; i < kMaskSide; ++i) {
            const uint8_t k = m_Mask[static_cast<size_t>(j) * kMaskSide + static_cast<size_t>(i)];
            if (!k) continue;
            // The mask's centre cell falls on the field cell of the stamp point; parts of the mask
            // beyond the field are skipped.
            const int32_t fx = x / 32 + i - kMaskCentre, fy = y / 32 + j - kMaskCentre;
            if (fx < 0 || fy < 0 || fx >= n || fy >= n) continue;
            // The weight is the share of the common level: 255 sets the level outright, while 64
            // moves a height of 10 towards a level of 2 only as far as about 8.
            float* h = heights.At(fx, fy);
            *h = (static_cast<float>(255 - k) * *h + static_cast<float>(k) * level) * kInv255;
        }
    return nullptr;
}

// Acquires the workspace once but copies the current map's heights on each call. PlaceSettlement
// calls it only when no workspace is held yet, so after a change of map or of its heights the
// caller has to call it again.
void RndMap::PrepareHeightEdit() {
    if (!m_HoldsWorkspace) {
        AcquireEditWorkspace();
        m_HoldsWorkspace = true;
    }
    if (CZRMap* map = GetCurrentMap()) CopyHeightsToEditBuffer(*map);
}

// Stamps a template on a finished map, by index, or by name when index is -1. The point is kept
// inside the map but, unlike in ImportMapObjects, not snapped to the source's phase. A settlement
// is made even when createObjects is false; then only the ground is stamped with it.
ErrName RndMap::PlaceSettlement(int32_t index, const char* name, int32_t x, int32_t y, int32_t player, bool createObjects,
                                bool refresh) {
    using namespace rnd_map_detail;
    CZRMap* map = GetCurrentMap();
    if (!map) return ERR_BADPARAMS;
    if (!m_HoldsWorkspace) PrepareHeightEdit();
    if (index == -1) {
        index = FindTemplate(name);
        if (index < 0) return ERR_NOTFOUND;
    }
    if (player < 1 || player > 16 || index < 0 || index >= static_cast<int32_t>(m_Templates.size())) return ERR_BADPARAMS;
    const TRmSettlementTemplate& t = m_Templates[static_cast<size_t>(index)];
    if (t.width >= kMaxTemplateSide || t.height >= kMaxTemplateSide) return ERR_BUFFERTOOSMALL;
    const int32_t mapW = static_cast<int32_t>(map->GetWidth()), mapH = static_cast<int32_t>(map->GetHeight());
    x = KeepInside(x, t.width, mapW);
    y = KeepInside(y, t.height, mapH);

    std::vector<TCheckedObject> objects;
    for (int32_t i = t.firstObject; i < t.firstObject + t.objectCount; ++i) {
        const TRmTemplateObject& o = m_Objects[static_cast<size_t>(i)];
        objects.push_back(TCheckedObject{o.className, o.x, o.y});
    }
    if (createObjects) {
        // Checked without clearance, so objects may stand close to the border, but each must have
        // a class with an entity.
        if (ErrName err = CheckObjects(*map, objects, x, y, false)) return err;
    } else {
        for (TCheckedObject& o : objects) {
            // Nothing will be created, so an unknown class is tolerated and simply leaves the
            // entity null.
            o.cls = RmFindClass(o.className);
            o.entity = o.cls ? o.cls->GetEntity() : nullptr;
        }
    }

    TStampUndo undo{*map, {}, {}};
    const int32_t settlement = NewSettlement(*map, player - 1, RmFindClass(t.classoffirstbuilding), t.maxpopulation);
    if (settlement < 0) return ERR_UNKNOWN;
    undo.settlements.push_back(settlement);
    TRect rect{x, y, x, y};
    for (const TCheckedObject& c : objects) {
        const int32_t px = x + c.dx, py = y + c.dy;
        if (createObjects) {
            CZRMapObj* o = CreateStampObject(c.className, undo);
            // Everything made so far, the settlement included, has already been taken back.
            if (!o) return ERR_UNKNOWN;
            if (auto* so = ZrCast<CZRScriptObj>(o)) so->SetPlayer(player - 1);
            o->SetPos(TPoint{px, py}, true, true);
            if (o->dwFlags & kMapObjBuilding)
                if (auto* bld = ZrCast<CZRBuilding>(o)) bld->JoinSettlement(settlement);
        }
        if (c.entity) rect = Placed(ObjectBase(c.cls, c.entity), px, py);
    }

    TEditWorkspace* ws = GetEditWorkspace();
    ZRGridNibble& types = map->GetTerrain()->GetTerrainGrid();
    auto markHeights = [&](int32_t cx, int32_t cy) {
        // The 2 x 2 height cells of a 64-unit cell more than 32 units inside every border.
        const int32_t mx = cx * 64, my = cy * 64;
        // With a map 1024 wide, columns 1 to 14 of 16 pass: column 0 starts at the border, and
        // column 15 ends beyond 992. Without a workspace no heights are marked.
        if (!ws || mx <= 32 || my <= 32 || mx + 64 >= mapW - 32 || my + 64 >= mapH - 32) return;
        for (int32_t hy = cy * 2; hy < cy * 2 + 2; ++hy)
            for (int32_t hx = cx * 2; hx < cx * 2 + 2; ++hx) {
                // Rows of the edit plane are kEditPlaneSide long, whatever the width of the map.
                const size_t i = static_cast<size_t>(hx) + static_cast<size_t>(kEditPlaneSide) * static_cast<size_t>(hy);
                ws->height[i] = 0;
                ws->lock[i] = kLockFixed;
            }
    };
    auto cellsOf = [&](const TRect& r, auto&& visit) {
        // Clamped to the map, so the visitor may use the cell numbers as grid coordinates without
        // a test of its own.
        for (int32_t cy = std::max(r.top, 0) / 64; cy <= std::min(r.bottom, mapH - 1) / 64; ++cy)
            for (int32_t cx = std::max(r.left, 0) / 64; cx <= std::min(r.right, mapW - 1) / 64; ++cx) visit(cx, cy);
    };
    rect = TRect{rect.left - kStampMargin, rect.top - kStampMargin, rect.right + kStampMargin, rect.bottom + kStampMargin};
    cellsOf(rect, [&](int32_t cx, int32_t cy) {
        const int32_t code = SourceCode(t.originX + cx * 64 - x, t.originY + cy * 64 - y, 0);
        // Where the source itself holds kNoTerrain, the map keeps its type. A cell outside the
        // source is set to kNoTerrain but keeps its height; only a real source type also fixes the
        // height.
        if (code == static_cast<int32_t>(kNoTerrain)) return;
        types.Set(static_cast<uint32_t>(cx * 64), static_cast<uint32_t>(cy * 64), code < 0 ? kNoTerrain : static_cast<uint32_t>(code));
        if (code >= 0) markHeights(cx, cy);
    });
    rect = TRect{rect.left - kRingMargin, rect.top - kRingMargin, rect.right + kRingMargin, rect.bottom + kRingMargin};
    RectClip(&rect, map->GetBounds());
    cellsOf(rect, [&](int32_t cx, int32_t cy) {
        // The wider ring takes in the first area again, so cells with a real source type are left
        // alone. The limit 1 makes the source's row and column 0 count as outside here. This pass
        // follows the first so that the shore test is made on a map that already has the stamped
        // types.
        const int32_t code = SourceCode(t.originX + cx * 64 - x, t.originY + cy * 64 - y, 1);
        if (code >= 0 && code != static_cast<int32_t>(kNoTerrain)) return;
        if (!IsNearWaterEdge(*map, cx * 64, cy * 64)) return;
        types.Set(static_cast<uint32_t>(cx * 64), static_cast<uint32_t>(cy * 64), kShoreRing);
        markHeights(cx, cy);
    });
    rect = TRect{rect.left - kHeightMargin, rect.top - kHeightMargin, rect.right + kHeightMargin, rect.bottom + kHeightMargin};
    RectClip(&rect, map->GetBounds());
    // Runs after both passes have marked their cells, and before the result goes from the edit
    // buffer to the map.
    AdjustHeights(*map, &rect);
    StoreHeightsFromEditBuffer(*map, &rect, 0);
    if (refresh) {
        // Both height steps received the rectangle by pointer and may have changed it, so it is
        // clipped again before it is used on the map's grids.
        RectClip(&rect, map->GetBounds());
        ClearPassBitsInRect(*map, rect.left, rect.top, rect.right, rect.bottom);
        CZRTerrain* terrain = map->GetTerrain();
        // Light is computed from the height grid, so the new heights must have been stored first.
        // With refresh false, none of the steps of this block run: pass bits, light, decors and
        // view are then left to the caller.
        ComputeLightGrid(terrain->GetHeightGrid(), terrain->GetLightGrid(), rect.left, rect.top, rect.right, rect.bottom);
        RebuildVisibleDecors(*map);
        rnd_map_detail::RedrawGround(rect);
    }
    return nullptr;
}

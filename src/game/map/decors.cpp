/*
 * Turns the sections of a decoration INI file into a table of types for one season, and uses that
 * table to apply the values of the map's decor grid to the pass grid and to the view's drawables.
 * Loading has to come first, because stamping does nothing for a type whose entity is null. The
 * decor grid is the state the rest shares: clearing zeroes its cells and then has the pass bits
 * rebuilt, while the drawing paths read the same cells and ask the view port for drawables. A full
 * rebuild is the view-move path run with an empty old rectangle.
 */
#include "game/map/decors.h"

#include "engine/core/hash_ini.h"
#include "engine/core/log.h"
#include "engine/core/scope_trace.h"
#include "engine/core/text.h"
#include "game/entity/entity.h"
#include "game/entity/entity_data.h"
#include "game/map/footprints.h"
#include "game/map/map.h"
#include "game/map/map_files.h"
#include "game/objects/map_obj.h"
#include "game/objects/seasons.h"
#include "game/world/ports/decor_view.h"
#include "game/world/ports/sound.h"
#include "game/world/world.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>

namespace decors_detail {

// The view's side of the decorations, or null while none is installed.
IZRDecorView* View() {
    // The port is asked on each call and the pointer is not kept, so a view installed or removed
    // between two operations takes effect at the next one.
    TZRPort<IZRDecorView>& port = GetWorld().Ports().decorView;
    return port.IsInstalled() ? &port.Get() : nullptr;
}

// The format must hold exactly one %s, since the text is the only argument passed on.
void DecorLog(const char* format, const char* text) {
    CLog* log = GetLog();
    if (log && log->IsEnabled()) {
        log->Print("\r\n ");
        log->Print(format, text);
    }
}

// The value of a key of one section (names without case), or null.
const char* SectionValue(const TIniSection* section, const char* key) {
    // Keys with an empty name are passed over, and the first match in walk order wins when a key
    // occurs twice.
    for (TIniKey* k = CHashIni::GetSectionFirstKey(section); k; k = CHashIni::GetNextKey(k))
        if (k->name && k->name[0] && !StrCompareNoCase(k->name, key)) return k->Value();
    return nullptr;
}

// Clears the result first, so a refused name leaves null behind as well as an error. With
// "assets/decors/decors.ini" and "tree" the path becomes "assets/decors/tree.ent.xml".
ErrName DefaultLoader(const char* decorFile, const char* name, Entity** out) {
    *out = nullptr;
    // The name is data: it may only name a file beside the decor file.
    if (!name || !*name || std::strchr(name, '/') || !IsConfinedDataPath(name)) return ERR_BADPARAMS;
    std::string folder = decorFile ? decorFile : "";
    // The cut keeps the slash itself. A decor path without a slash gives an empty folder, and the
    // name is then used alone.
    const size_t slash = folder.find_last_of('/');
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
    return LoadEntityCached((folder + name + ".ent.xml").c_str(), out);
}

// A plain function, so that the world's hook table can hold its address. It looks the table up on
// each call and therefore sees the entities of the latest load.
Entity* DecorEntity(uint32_t type) { return GetDecorTable().GetEntity(type); }

// The total duration of the entity's first animation, 0 when it has none.
int32_t FirstAnimDuration(const Entity* e) {
    // Slots may be empty, so the search goes on to the first one present: an entity with an
    // animation only in slot 2 answers that one's duration.
    for (int i = 0; i < Entity::kAnimCount; ++i)
        if (const TEntityAnim* a = e->GetAnim(i)) return static_cast<int32_t>(a->duration);
    return 0;
}

}  // namespace decors_detail

// The decoration types of the game's season, kept in the world.
CZRDecorTable& GetDecorTable() {
    // The world's own pointer is taken by reference, so the table built on the first call stays
    // there and later calls find it.
    std::unique_ptr<CZRDecorTable>& table = GetWorld().Part<CZRDecorTable>();
    if (!table) table = std::make_unique<CZRDecorTable>();
    return *table;
}


const TDecorType& CZRDecorTable::GetType(uint32_t type) const {
    // One shared empty record lets a reference be returned for an unknown type. References to real
    // records last only until a load grows the vector or Reset clears it.
    static const TDecorType kNone;
    return type > 0 && type < m_Types.size() ? m_Types[type] : kNone;
}

// The random generator is left as it is, so phases drawn by a later load continue its sequence and
// do not start it over.
void CZRDecorTable::Reset() {
    m_Types.clear();
    for (int& s : m_SectionTypes) s = 0;
    m_SectionCount = 0;
    m_Season = 0;
    m_Loaded = false;
}

// The season alone decides whether anything is read: a second call with another path but the held
// season returns at once. Reset has to come first to force a new read.
ErrName CZRDecorTable::Load(const char* path, int season) {
    using namespace decors_detail;
    if (m_Loaded && m_Season == season) return nullptr;
    CScopeEntry scope("Load Decors");
    // Only the entities are dropped here; the records keep their places and texts. If the file
    // then fails to read, each entity is already null and the cleared flag makes the next call try
    // again.
    for (TDecorType& t : m_Types) t.entity = nullptr;
    m_Loaded = false;
    GetWorld().Hooks().decorEntity = DecorEntity;

    CHashIni ini(32, 128);
    if (ErrName err = ini.Load(path)) {
        DecorLog("Coudn't load: %s", path);
        return err;
    }
    const char* seasonKey = season == kSeasonSpring   ? "Entity_spring"
                            : season == kSeasonAutumn ? "Entity_autumn"
                            : season == kSeasonWinter ? "Entity_winter"
                                                      : "Entity";
    TDecorEntityLoader loader = GetWorld().Hooks().decorLoader ? GetWorld().Hooks().decorLoader : DefaultLoader;
    int position = 0;
    for (TIniSection* s = ini.GetFirstSection(); s && position < kMaxSections; s = CHashIni::GetNextKey(s), ++position) {
        // Set to 0 before the checks below, so that a section left by continue reads as skipped.
        // The position still advances for it, which keeps the indexes in step with the sections of
        // the file.
        m_SectionTypes[position] = 0;
        const char* entityName = SectionValue(s, seasonKey);
        if (!entityName) entityName = SectionValue(s, "Entity");
        std::string name = entityName ? entityName : "";
        if (name.size() > 256) name.resize(256);
        Entity* entity = nullptr;
        // A failing section is logged and passed over without failing the load. The entity is
        // fetched before the type is checked, so a section with an unusable type still costs a
        // loader call.
        if (loader(path, name.c_str(), &entity) || !entity) {
            DecorLog("Coudn't load: %s", name.c_str());
            continue;
        }
        int32_t type = 0;
        const char* typeText = SectionValue(s, "type");
        // A decor value holds its type in the low byte and 0 means no decoration, which leaves 1
        // to 255. A type of 256 would read back as 0 after the mask.
        if (!typeText || XMLAttrToInt(typeText, &type) || type < 1 || type > 255) continue;
        // Growing may move the records, so the reference below is taken afterwards. Type 9 in a
        // table of 8 records makes it 10 long.
        if (static_cast<size_t>(type) >= m_Types.size()) m_Types.resize(static_cast<size_t>(type) + 1);
        TDecorType& t = m_Types[static_cast<size_t>(type)];
        // When two sections give the same type, the later one replaces the entity, and replaces a
        // text only if it has that key itself.
        t.entity = entity;
        m_SectionTypes[position] = type;
        if (const char* v = SectionValue(s, "Name")) t.name = v;
        if (const char* v = SectionValue(s, "Group")) t.group = v;
        if (const char* v = SectionValue(s, "SubGroup")) t.subgroup = v;
        const int32_t c = FirstAnimDuration(entity);
        for (int32_t& p : t.phase) p = c > 0 ? m_Random.Random(0, c) : 0;
    }

    // Indexed by type and filled after the loop, because the pointers lead into the records and a
    // resize would leave them dangling. They hold only until the table next changes.
    TDecorSoundNames names[256];
    for (int i = 0; i < 256; ++i) {
        const bool loaded = static_cast<size_t>(i) < m_Types.size() && m_Types[i].entity != nullptr;
        names[i] = TDecorSoundNames{loaded ? &m_Types[i].name : nullptr, loaded ? &m_Types[i].group : nullptr,
                                    loaded ? &m_Types[i].subgroup : nullptr};
    }
    GetWorld().Ports().sound->OnDecorTypesLoaded(names);

    m_SectionCount = position;
    m_Season = season;
    m_Loaded = true;
    return nullptr;
}

ErrName LoadDecors(const char* path) { return GetDecorTable().Load(path, GetGameSeason()); }

// The mask drops bits above the 16-bit value: 0x0305 gives table entry 3, the offset (12, 0).
TPoint GetDecorOffset(uint32_t value) { return GetCellOffset((value >> 8) & 0xFF); }

void ClearDecorsInRect(CZRMap& map, int32_t l, int32_t t, int32_t r, int32_t b) {
    const TRect& mb = map.GetBounds();
    l = std::max(l, mb.left);
    t = std::max(t, mb.top);
    r = std::min(r, mb.right);
    b = std::min(b, mb.bottom);
    ZRGridDecor& grid = map.GetDecorGrid();
    if (!grid.HasCells() || l > r || t > b) return;
    for (int32_t x = l; x <= r; x += 64)
        for (int32_t y = t; y <= b; y += 64)
            if (x >= 0 && y >= 0 && static_cast<uint32_t>(x) < grid.GetWidth() && static_cast<uint32_t>(y) < grid.GetHeight())
                grid.Set(static_cast<uint32_t>(x), static_cast<uint32_t>(y), 0);
    // Has to follow the zeroing, or the rebuild would still find the removed decorations in the
    // grid.
    ClearPassBitsInRect(map, l, t, r, b);
}

// Writes the pass grid only; storing the value in the decor grid is up to the caller. Value 0x0107
// at cell (768, 512) stamps type 7 around (772, 512).
void PutDecorPassBits(CZRMap& map, uint32_t value, int32_t x, int32_t y) {
    Entity* entity = GetDecorTable().GetEntity(value & 0xFF);
    if (!entity) return;
    const TPoint off = GetDecorOffset(value);
    StampFootprintPassBits(map, entity, x + off.x, y + off.y, map.GetBounds(), map.GetPassGrid());
}

// The view.


bool CreateDecorVisibleIfInView(uint32_t value, TPoint origin) {
    IZRDecorView* view = decors_detail::View();
    if (!view) return false;
    const TRect bounds = view->GetDecorBounds(value, origin);
    const TRect rc = view->GetViewRect();
    // An empty rectangle needs its own test: {0, 0, -1, -1} would pass the overlap test below
    // against a view that spans -10 to 10.
    if (bounds.left > bounds.right || bounds.top > bounds.bottom) return false;
    if (bounds.right < rc.left || bounds.left > rc.right || bounds.bottom < rc.top || bounds.top > rc.bottom) return false;
    view->CreateDecorVisible(value, origin);
    return true;
}

namespace decors_detail {

// Borders count as meeting, and an empty rectangle meets nothing.
bool RectsMeet(const TRect& a, const TRect& b) {
    if (a.right < a.left || a.bottom < a.top || b.right < b.left || b.bottom < b.top) return false;
    return !(a.right < b.left || a.left > b.right || a.bottom < b.top || a.top > b.bottom);
}

}  // namespace decors_detail

void CreateDecorVisiblesInRect(CZRMap& map, const TRect& area, const TRect& old) {
    IZRDecorView* view = decors_detail::View();
    if (!view) return;
    TRect a = area;
    // Rounds down to a cell origin, for negative values too: 100 becomes 64 and -5 becomes -64.
    // The loops hand x and y to the view as cell origins, so the map's left and top bounds must be
    // multiples of 64 as well.
    a.left &= ~63;
    a.top &= ~63;
    const TRect& mb = map.GetBounds();
    a.left = std::max(a.left, mb.left);
    a.top = std::max(a.top, mb.top);
    a.right = std::min(a.right, mb.right);
    a.bottom = std::min(a.bottom, mb.bottom);
    ZRGridDecor& grid = map.GetDecorGrid();
    if (!grid.HasCells()) return;
    // The area only chooses which cells are read, while this rectangle decides what is drawn. A
    // decoration that reaches into view from a cell outside the area is not looked at, so the area
    // needs a margin around the view.
    const TRect rc = view->GetViewRect();
    for (int32_t y = a.top; y <= a.bottom && static_cast<uint32_t>(y) < grid.GetHeight(); y += 64)
        for (int32_t x = a.left; x <= a.right && static_cast<uint32_t>(x) < grid.GetWidth(); x += 64) {
            if (x < 0 || y < 0) continue;
            const uint32_t v = grid.Get(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
            if (!v) continue;
            // Those that met the old rectangle still have their drawable (and their animation).
            const TRect bounds = view->GetDecorBounds(v, TPoint{x, y});
            if (!decors_detail::RectsMeet(bounds, old) && decors_detail::RectsMeet(bounds, rc)) view->CreateDecorVisible(v, TPoint{x, y});
        }
}

void RebuildVisibleDecors(CZRMap& map) {
    IZRDecorView* view = decors_detail::View();
    if (!view) return;
    // Destroying comes first, because the creation below does not ask whether a drawable already
    // exists and would add a second one.
    view->DestroyGridDecorVisibles();
    const TRect area = view->ScreenRectToMap(view->GetLimitRect());
    // The empty old rectangle meets no bounds, so nothing counts as already drawn.
    CreateDecorVisiblesInRect(map, area, TRect{0, 0, -1, -1});
    RefreshObjectsInRect(map, area);
}

void InvalidateAllVisibles() {
    if (IZRDecorView* view = decors_detail::View()) view->InvalidateAll();
}

void RedrawMapView() {
    if (IZRDecorView* view = decors_detail::View()) view->RedrawAll();
}

void RefreshObjectsInRect(CZRMap& map, const TRect& area) {
    TRect a = area;
    const TRect& mb = map.GetBounds();
    // The additional limit of 0 keeps the slot divisions below from giving a negative row or
    // column.
    a.left = std::max({a.left, mb.left, 0});
    a.top = std::max({a.top, mb.top, 0});
    a.right = std::min(a.right, mb.right);
    a.bottom = std::min(a.bottom, mb.bottom);
    if (a.left > a.right || a.top > a.bottom) return;
    // Collected first: a move may relink an object into another slot of the area.
    std::deque<CZRMapObj*> objects;
    CZRObjGrid& grid = map.GetObjGrid();
    const int32_t size = CZRMap::kSlotSize;
    for (int32_t row = a.top / size; row <= a.bottom / size && row < grid.GetRows(); ++row)
        for (int32_t col = a.left / size; col <= a.right / size && col < CZRMap::kSlotsPerRow; ++col)
            for (CZRGridObj* g = grid.GetCell(col, row)->first; g; g = g->NextInCell)
                if (g->x >= a.left && g->x <= a.right && g->y >= a.top && g->y <= a.bottom)
                    objects.push_back(CZRMapObj::FromGrid(g));
    // The flags are read at the moment of the move, not when collecting, so an object whose flags
    // an earlier move cleared is passed over. The list holds raw pointers and relies on SetPos
    // deleting none of the collected objects.
    for (CZRMapObj* o : objects)
        if (o->dwFlags != 0) o->SetPos(o->GetPos(), true, true);
}

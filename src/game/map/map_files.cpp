#include "game/map/map_files.h"

#include "engine/core/failure_note.h"
#include "engine/core/scope_trace.h"
#include "engine/core/text.h"
#include "engine/files/content_report.h"
#include "engine/files/file.h"
#include "engine/files/mounts.h"
#include "game/map/decors.h"
#include "game/map/heights.h"
#include "game/map/map.h"
#include "game/map/terrain.h"
#include "game/world/world.h"
#include "object/object_log.h"

#include <cstring>
#include <memory>
#include <string>

const char kCurrentMapGridBase[] = "CurrentMap/terrain";
const char kCurrentMapObjList[] = "CurrentMap/map.obj.xml";
const char kCurrentMapProperties[] = "CurrentMap/map.xml";

namespace map_files_detail {

// Open for writing: create, or empty an existing file.
constexpr uint16_t kWriteMode = FILE_WRITE | FILE_CREATE | FILE_REPLACE;

ErrName WriteGridFile(const std::string& path, const ZRGridBase& grid) {
    ErrName err = nullptr;
    std::unique_ptr<CFile> file = FileOpen(path.c_str(), kWriteMode, &err);
    if (!file) return err ? err : ERR_OPENFAIL;
    return grid.WriteFile(file.get());
}

// Reads a grid file into `into` (an empty grid of the right kind) and checks that it covers
// exactly the map: a grid of another size would be read outside its cells by every caller.
ErrName ReadGridFile(const std::string& path, const CZRMap& map, ZRGridBase& into) {
    ErrName err = nullptr;
    std::unique_ptr<CFile> file = FileOpen(path.c_str(), FILE_READ | FILE_SHARE_READ, &err);
    if (!file) return err ? err : ERR_OPENFAIL;
    if (ErrName e = into.ReadFile(file.get())) return e;
    if (into.GetWidth() != map.GetWidth() || into.GetHeight() != map.GetHeight() || !into.HasCells())
        return ERR_INVALIDFORMAT;
    return nullptr;
}

// Copies the cells of a checked grid into the map's grid of the same kind and size.
void CopyCells(const ZRGridBase& from, ZRGridBase& to) {
    if (from.GetCellBytes() == to.GetCellBytes() && to.HasCells())
        std::memcpy(to.GetData(), from.GetData(), from.GetCellBytes());
}

}  // namespace map_files_detail

ErrName CZRMapFiles::Save(const char* base) {
    using namespace map_files_detail;
    CZRTerrain* terrain = m_Map.GetTerrain();
    if (!terrain || !base) return ERR_BADPARAMS;
    const std::string b = base;
    const std::pair<const char*, const ZRGridBase*> files[] = {
        {".terrain.grid", &terrain->GetTerrainGrid()}, {".height.grid", &terrain->GetHeightGrid()},
        {".light.grid", &terrain->GetLightGrid()},     {".trans.grid", &terrain->GetTransitionGrid()},
        {".decor.grid", &m_Map.GetDecorGrid()},        {".pass.grid", &m_Map.GetPassGrid()},
    };
    for (const auto& f : files)
        if (ErrName err = WriteGridFile(b + f.first, *f.second)) return err;
    return nullptr;
}

ErrName CZRMapFiles::Load(const char* base) {
    using namespace map_files_detail;
    CZRTerrain* terrain = m_Map.GetTerrain();
    if (!terrain || !base) return ERR_BADPARAMS;
    const std::string b = base;

    m_LightComputed = false;
    ZRGridHeight light;
    ErrName lightErr = ReadGridFile(b + ".light.grid", m_Map, light);

    ZRGridNibble types, transitions;
    ZRGridHeight heights;
    ZRGridDecor decors;
    ZRGridPass pass;
    const std::pair<const char*, ZRGridBase*> required[] = {
        {".terrain.grid", &types}, {".height.grid", &heights}, {".trans.grid", &transitions},
        {".decor.grid", &decors},  {".pass.grid", &pass},
    };
    for (const auto& f : required)
        if (ErrName err = ReadGridFile(b + f.first, m_Map, *f.second)) {
            // The grid is at fault, under the name its folder gives it.
            const std::string shown = ShownContentPath(b + f.first);
            const bool sized = f.second->GetWidth() == m_Map.GetWidth() && f.second->GetHeight() == m_Map.GetHeight();
            if (err == ERR_INVALIDFORMAT && sized)
                NoteFailure("%.300s: the grid holds no cells", shown.c_str());
            else if (err == ERR_INVALIDFORMAT)
                NoteFailure("%.300s: a grid of %u x %u for a map of %u x %u", shown.c_str(), f.second->GetWidth(),
                            f.second->GetHeight(), m_Map.GetWidth(), m_Map.GetHeight());
            else if (err == ERR_FILENOTFOUND || err == ERR_PATHNOTFOUND || err == ERR_FILE)
                NoteFailure("%.300s: no such file", shown.c_str());
            else
                NoteFailure("%.300s: %s", shown.c_str(), err == ERR_EOF ? "the grid is cut short" : "the grid is damaged");
            return err;
        }

    CopyCells(types, terrain->GetTerrainGrid());
    CopyCells(heights, terrain->GetHeightGrid());
    CopyCells(transitions, terrain->GetTransitionGrid());
    CopyCells(decors, m_Map.GetDecorGrid());
    CopyCells(pass, m_Map.GetPassGrid());
    if (lightErr) {
        m_LightComputed = true;
        const TRect& r = m_Map.GetBounds();
        ComputeLightGrid(terrain->GetHeightGrid(), terrain->GetLightGrid(), r.left, r.top, r.right, r.bottom);
    } else {
        CopyCells(light, terrain->GetLightGrid());
    }
    if (GetWorld().Ports().decorView.IsInstalled()) {
        RebuildVisibleDecors(m_Map);
        RedrawMapView();
    }
    return lightErr;
}

ErrName CZRMapFiles::ExportTerrainGrid(const char* fileName) {
    CZRTerrain* terrain = m_Map.GetTerrain();
    if (!terrain || !fileName) return ERR_BADPARAMS;
    return map_files_detail::WriteGridFile(fileName, terrain->GetTerrainGrid());
}

bool IsConfinedDataPath(const char* path) {
    if (!path || !*path || path[0] == '/' || std::strchr(path, '\\') || std::strchr(path, ':')) return false;
    // Every component between separators must not be "..".
    for (const char* p = path; *p;) {
        const char* end = std::strchr(p, '/');
        const size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
        if (n == 2 && p[0] == '.' && p[1] == '.') return false;
        if (!end) break;
        p = end + 1;
    }
    return true;
}

// Map properties.

namespace map_files_detail {

class CMapPropertiesReader : public CXMLElementHandler {
public:
    void BeginElement(CXMLReader*, TXMLElement* e) override {
        if (!e->name || StrCompareNoCase(e->name, "size") != 0) return;
        sawSize = true;
        width = height = 0;
        for (uint32_t i = 0; i < e->attributeCount; ++i) {
            int32_t v = 0;
            if (XMLAttrToInt(e->attributes[i].value, &v)) v = 0;
            if (!StrCompareNoCase(e->attributes[i].name, "x")) width = v;
            else if (!StrCompareNoCase(e->attributes[i].name, "y")) height = v;
        }
    }
    void EndElement(CXMLReader*, TXMLElement*) override {}

    bool sawSize = false;
    int32_t width = 0, height = 0;
};

}  // namespace map_files_detail

ErrName ReadMapProperties(const char* path, TMapLoadSettings* settings) {
    map_files_detail::CMapPropertiesReader reader;
    CXMLReader xml(&reader);
    if (ErrName err = xml.ParseFile(path)) return err;
    // Maps may be wider or taller than square; a size the map cannot hold would spill its slot
    // rows and grids.
    if (!reader.sawSize || reader.width <= 0 || reader.height <= 0 ||
        CZRMap::CheckSize(static_cast<uint32_t>(reader.width), static_cast<uint32_t>(reader.height)))
        return ERR_INVALIDFORMAT;
    settings->mapWidth = reader.width;
    settings->mapHeight = reader.height;
    return nullptr;
}

ErrName MapLoad(const char* name, TMapLoadSettings* settings, bool loadObjects, bool loadConversations) {
    CScopeEntry scope("Map.Load");
    TMapLoadSettings local;
    if (!settings) settings = &local;
    if (ErrName err = ReadMapProperties(name, settings)) return err;

    // The new map is built beside the current one: its grids must load before the running map
    // is given up.
    auto map = std::make_unique<CZRMap>(static_cast<uint32_t>(settings->mapWidth),
                                        static_cast<uint32_t>(settings->mapHeight));
    CZRMapFiles files(*map);
    if (ErrName err = files.Load(kCurrentMapGridBase)) {
        // A light file that is missing or cannot be read is made good (the light is computed
        // from the heights); any other broken or missing grid refuses the map.
        if (!files.IsLightComputed()) return err;
        ObjectLog("No readable light grid in the map: computed from the heights");
    }

    CZRMap* raw = map.get();
    GetWorld().SetMap(std::move(map));
    if (loadConversations)
        if (ErrName err = raw->LoadConversations()) return err;
    if (loadObjects)
        if (ErrName err = MapImport(kCurrentMapObjList)) return err;
    return raw->LoadSequences();
}

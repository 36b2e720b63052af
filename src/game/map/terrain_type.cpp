/*
 * Turns the "layer" elements of a terrain file into records of a caller's table. ReadTerrainLayers
 * runs the XML reader with a handler that hands each layer to ReadXML, which fills one record,
 * corrects its numbers and notes the texture path. The texture itself goes through LoadTexture,
 * either at once or later in LoadTerrainTextures, and the pending flag links the two steps.
 */
#include "game/map/terrain_type.h"

#include "engine/core/log.h"
#include "engine/core/memory.h"
#include "engine/files/xml_reader.h"
#include "game/objects/seasons.h"
#include "game/world/ports/terrain_art.h"
#include "game/world/world.h"

#include <cstdlib>
#include <strings.h>

namespace terrain_type_detail {

// Reads up to the first character that is no digit, so "12abc" gives 12; a missing value or one
// without a leading number gives 0.
int32_t DecimalOrZero(const char* text) { return text ? static_cast<int32_t>(std::strtol(text, nullptr, 10)) : 0; }

class CTerrainLayerReader : public CXMLElementHandler {
public:
    CTerrainLayerReader(CZRTerrainType* table, int32_t capacity, int32_t season, int32_t* count, bool loadTextures)
        : m_Table(table), m_Capacity(capacity), m_Season(season), m_Count(count), m_LoadTextures(loadTextures) {}
    void BeginElement(CXMLReader*, TXMLElement* e) override {
        // Once a layer has failed, later elements are passed over here; the parser itself is not
        // told to stop.
        if (m_Error || !e->name || strcasecmp(e->name, "layer")) return;
        if (*m_Count >= m_Capacity) {
            // The number shown counts from 1 over the whole file: with a capacity of 16 the first
            // surplus layer is reported as 17.
            LogMessage("Terrain layer %d ignored: only %d terrain types\n", ++m_Extra + m_Capacity, m_Capacity);
            return;
        }
        // The count moves on after success alone, so a failing layer leaves its half-filled record
        // just past the counted ones.
        m_Error = m_Table[*m_Count].ReadXML(e, m_Season, m_LoadTextures);
        if (!m_Error) ++*m_Count;
    }
    void EndElement(CXMLReader*, TXMLElement*) override {}
    ErrName Error() const { return m_Error; }

private:
    CZRTerrainType* m_Table;
    int32_t m_Capacity;
    int32_t m_Season;
    int32_t* m_Count;
    bool m_LoadTextures;
    int32_t m_Extra = 0;
    ErrName m_Error = nullptr;
};

}  // namespace terrain_type_detail

ErrName CZRTerrainType::ReadXML(const TXMLElement* element, int32_t season, bool loadTexture) {
    using terrain_type_detail::DecimalOrZero;
    // Of the attribute fields just these two are reset; the others keep the record's former value
    // when the element does not name them.
    frames = 1;
    dark = 0;
    for (uint32_t i = 0; i < element->attributeCount; ++i) {
        const char* n = element->attributes[i].name;
        const char* v = element->attributes[i].value;
        if (!n) continue;
        if (!strcasecmp(n, "image")) image = v ? v : "";
        else if (!strcasecmp(n, "display")) display = v ? v : "";
        else if (!strcasecmp(n, "minimap")) minimap = v ? v : "";
        else if (!strcasecmp(n, "passable")) passable = DecimalOrZero(v);
        else if (!strcasecmp(n, "passable_water")) passableWater = DecimalOrZero(v);
        else if (!strcasecmp(n, "dark")) dark = DecimalOrZero(v);
        else if (!strcasecmp(n, "frames")) frames = DecimalOrZero(v);
        else if (!strcasecmp(n, "transition")) transition = DecimalOrZero(v);
        else if (!strcasecmp(n, "transition_terrain")) transitionTerrain = DecimalOrZero(v);
        else if (!strcasecmp(n, "animate_transition")) animateTransition = DecimalOrZero(v);
        else if (!strcasecmp(n, "type")) type = DecimalOrZero(v);
        // "z" is read and not used; other attributes are ignored.
    }
    // Outside data: a frame count below 1 would divide by zero, a mask set must lie in the 32
    // sets with its tile-row neighbour (set + 1), and a transition terrain names one of the 16.
    if (frames < 1) frames = 1;
    if (transition < 0 || transition > kLastTransitionSet) transition = transition < 0 ? 0 : kLastTransitionSet;
    if (transitionTerrain < -1 || transitionTerrain > 15) transitionTerrain = -1;
    // The last dot decides, so "a.b.vq" is a VQ; a name without a dot leaves the kind as it was.
    const size_t dot = image.rfind('.');
    if (dot != std::string::npos) {
        const char* ext = image.c_str() + dot + 1;
        if (!strcasecmp(ext, "vq")) kind = kVQ;
        else if (!strcasecmp(ext, "bmp")) kind = kBitmap;
    }
    seasonImage = image;
    // The translated name is copied and then freed here; a null answer leaves the name as the file
    // writes it.
    if (season >= kSeasonSpring && season <= kSeasonWinter) {
        if (char* translated = TranslateSeason(image.c_str(), season)) {
            seasonImage = translated;
            GetMemoryManager()->Free(translated);
        }
    }
    // Drops what an earlier read left behind, so a reused record cannot show its old picture. The
    // flag and path must be set before LoadTexture is called below, since it does nothing without
    // the flag.
    texture.reset();
    rowsPerFrame = 0;
    averageColor = 0;
    m_TexturePath.clear();
    m_TexturePending = !image.empty();
    if (!m_TexturePending) return nullptr;
    m_TexturePath = "assets/terrain/" + seasonImage;
    return loadTexture ? LoadTexture() : nullptr;
}

ErrName CZRTerrainType::LoadTexture() {
    if (!m_TexturePending) return nullptr;
    // Cleared before the port is asked, so a failure too uses up the request.
    m_TexturePending = false;
    return GetWorld().Ports().terrainArt->LoadTexture(*this, m_TexturePath.c_str());
}

ErrName ReadTerrainLayers(const char* path, int32_t season, CZRTerrainType* table, int32_t capacity, int32_t* count,
                          TTerrainTextures textures) {
    *count = 0;
    // The handler counts straight into the caller's variable, which therefore holds the layers
    // read even when parsing breaks off.
    terrain_type_detail::CTerrainLayerReader layers(table, capacity, season, count, textures == TTerrainTextures::kNow);
    CXMLReader reader(&layers);
    const ErrName err = reader.ParseFile(path, 2048);
    // A parse error takes precedence over a layer's own error.
    return err ? err : layers.Error();
}

ErrName LoadTerrainTextures(CZRTerrainType* table, int32_t count) {
    ErrName first = nullptr;
    // A null table loads nothing and answers null, whatever the count.
    for (int32_t i = 0; table && i < count; ++i) {
        const ErrName err = table[i].LoadTexture();
        if (err && !first) first = err;
    }
    return first;
}

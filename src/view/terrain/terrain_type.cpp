/*
 * Fills a terrain type from the attributes of one XML element. The attribute loop runs first,
 * because the two steps after it work on the image name it stored. The first takes the picture
 * kind from the name's extension, the second looks up the name of the picture for the season.
 */
#include "view/terrain/terrain_type.h"

#include "engine/core/memory.h"
#include "engine/files/xml_reader.h"
#include "game/objects/seasons.h"

#include <cstdlib>
#include <strings.h>

namespace terrain_type_detail {

// Parsing stops at the first character that is no digit: "12px" gives 12, "px" gives 0.
int32_t DecimalOrZero(const char* text) { return text ? static_cast<int32_t>(std::strtol(text, nullptr, 10)) : 0; }

}  // namespace terrain_type_detail

ErrName CZRTerrainType::ReadXML(const TXMLElement* element, int32_t season) {
    using terrain_type_detail::DecimalOrZero;
    // Just these two fields are reset; the others keep their earlier value when their attribute is
    // absent.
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
    // The last dot counts, so "a.b.vq" is a kVQ picture. With no dot or another extension, kind
    // stays as it was.
    const size_t dot = image.rfind('.');
    if (dot != std::string::npos) {
        const char* ext = image.c_str() + dot + 1;
        if (!strcasecmp(ext, "vq")) kind = kVQ;
        else if (!strcasecmp(ext, "bmp")) kind = kBitmap;
    }
    seasonImage = image;
    if (season >= kSeasonSpring && season <= kSeasonWinter) {
        // The returned buffer belongs to the caller, so it is freed once the name has been
        // assigned. Null leaves the plain image name in place.
        if (char* translated = TranslateSeason(image.c_str(), season)) {
            seasonImage = translated;
            GetMemoryManager()->Free(translated);
        }
    }
    return nullptr;
}

// Entity descriptions (".ent.xml") over arbitrary bytes. A file either
// answers an error name and no record, or a record whose indices and counts stay in their
// tables and whose durations are the sums of their frames.
#include "game/entity/entity.h"
#include "game/entity/entity_data.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

// Checks the record step by step: error against record, then counts, animations and points. A
// refused input returns normally; a broken rule aborts, which the fuzzer reports as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<Entity> e;
    ErrName err = ParseEntity(reinterpret_cast<const char*>(data), size, "fuzz/entity.ent.xml", false, &e);
    if (err) {
        if (e) std::abort();
        return 0;
    }
    if (!e) std::abort();
    if (e->name.size() > 15 || e->type.size() > 63 || e->directions < 1) std::abort();
    if (e->pointCount < 0 || e->pointCount > Entity::kPointCount || e->animCount > Entity::kAnimCount) std::abort();
    if (e->stateCount > Entity::kStateCount || e->layerCount > Entity::kLayerCount || e->imageCount > Entity::kImageCount)
        std::abort();
    // Walks the whole table instead of stopping at animCount, so an animation stored past the
    // count is caught; empty slots below it are allowed.
    for (int32_t n = 0; n < Entity::kAnimCount; ++n) {
        const TEntityAnim* a = e->GetAnim(n);
        if (!a) continue;
        if (n >= e->animCount) std::abort();
        if (a->frames < 0 || a->frames > TEntityAnim::kMaxFrames) std::abort();
        if (a->frameDurations.size() != static_cast<size_t>(a->frames)) std::abort();
        // Summed in 64 bits and cut to 32 to compare, so durations match modulo 2^32; frames of
        // 100, 50 and 50 need 200.
        int64_t sum = 0;
        for (int i = 0; i < a->frames; ++i) sum += a->FrameDuration(i);
        if (a->duration != static_cast<uint32_t>(sum)) std::abort();
        // Comparing addresses keeps layers unique within an animation: of two replacements for
        // layer 3, FindReplace(3) can return only one, and the other aborts.
        for (const TEntityAnimReplace& r : a->replacements)
            if (r.layer < 0 || r.layer >= TEntityAnim::kLayers || r.image < 0 ||
                r.image >= Entity::kImageCount || a->FindReplace(r.layer) != &r)
                std::abort();
    }
    for (const TEntityPoint& p : e->points)
        if (p.type < 0 || p.type > 15) std::abort();
    TPoint out[Entity::kPointCount];
    for (int32_t t = 0; t < 16; ++t)
        if (e->GetPointsOfType(t, out, Entity::kPointCount) > Entity::kPointCount) std::abort();
    return 0;
}

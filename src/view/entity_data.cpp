/*
 * Loads the pictures named by an entity's image slots and measures the rectangle their frames
 * cover. GetEntityDrawing is the way in: while the entity's drawing slot is empty it runs
 * LoadEntityDrawing, which fills the image slots first and then has ComputeEntityBounds read them.
 * The entity owns the result, so callers get a borrowed pointer. Measuring moves an image's
 * current frame, which is shared state, so code that draws has to set its own frame.
 */
#include "view/entity_data.h"

#include "engine/core/log.h"
#include "rle/rle_image.h"
#include "view/remap_image.h"
#include "view/zrImage/image_load.h"
#include "view/zrImage/zr_image.h"

#include <algorithm>

namespace {

// Corners are inclusive: right == left is one pixel wide, and only right < left or bottom < top
// counts as empty.
void Widen(TRect* bounds, TRect r) {
    if (r.right < r.left || r.bottom < r.top) return;
    // Empty bounds are replaced, not merged: merging (4, 2, 11, 13) into (0, 0, -1, -1) would pull
    // the top left corner to (0, 0).
    if (bounds->right < bounds->left || bounds->bottom < bounds->top) {
        *bounds = r;
        return;
    }
    bounds->left = std::min(bounds->left, r.left);
    bounds->top = std::min(bounds->top, r.top);
    bounds->right = std::max(bounds->right, r.right);
    bounds->bottom = std::max(bounds->bottom, r.bottom);
}

TRect Moved(TRect r, int32_t dx, int32_t dy) { return TRect{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

std::unique_ptr<CZRImage> LoadSlot(const TEntityImage& slot) {
    std::unique_ptr<CZRImage> image;
    if (slot.remap == 1 || slot.remap == 2) {
        std::unique_ptr<CZRRemapImage> wrapper;
        if (slot.remap == 1) wrapper = std::make_unique<CZRPingPongImage>();
        else wrapper = std::make_unique<CZRReverseImage>();
        if (ErrName err = wrapper->Create(slot.file.c_str(), slot.columns, slot.rows, slot.drawMode)) {
            LogMessage("entity image %s: %s", slot.file.c_str(), err);
            return nullptr;
        }
        return wrapper;
    }
    if (ErrName err = LoadZRImage(slot.file.c_str(), slot.columns, slot.rows, slot.drawMode, &image)) {
        LogMessage("entity image %s: %s", slot.file.c_str(), err);
        return nullptr;
    }
    return image;
}

}  // namespace

TRect ComputeEntityBounds(const Entity& e, const CZREntityDrawing& d) {
    TRect bounds{0, 0, -1, -1};
    TRect r;
    if (e.stateCount >= 1 && e.variations >= 1) {
        for (const TEntityLayer& l : e.layers) {
            CZRImage* im = l.exists ? d.Image(l.image) : nullptr;
            if (!im) continue;
            im->SetFrame(0, 0);
            Widen(&bounds, Moved(*im->GetFrameRect(&r), l.offsetX, l.offsetY));
        }
    }
    for (int32_t n = 0; n < Entity::kAnimCount; ++n) {
        const TEntityAnim* anim = e.GetAnim(n);
        if (!anim) continue;
        const TEntityAnim& a = *anim;
        for (int32_t i = 0; i < Entity::kLayerCount; ++i) {
            const TEntityLayer& l = e.layers[i];
            CZRImage* im = nullptr;
            TPoint off{0, 0};
            // A replacement wins even when its picture did not load: the layer then adds nothing
            // instead of falling back to its own image. This r hides the TRect only within the if
            // chain.
            if (const TEntityAnimReplace* r = a.FindReplace(i); r && r->image >= 0) {
                im = d.Image(r->image);
                off = r->offset;
            } else if (l.exists) {
                im = d.Image(l.image);
                off = TPoint{l.offsetX, l.offsetY};
            }
            if (!im) continue;
            const int32_t columns = im->GetColumns(), rows = im->GetRows();
            // With 4 frames, rows 0 and 1 are measured (row < 2); with 2 frames or fewer, none.
            for (int32_t v = 0; v < e.variations && v < columns; ++v)
                for (int32_t row = 0; row < rows && row < a.frames - 2; ++row) {
                    im->SetFrame(v, row);
                    Widen(&bounds, Moved(*im->GetFrameRect(&r), off.x, off.y));
                }
            im->SetFrame(0, 0);
        }
    }
    return bounds;
}

std::unique_ptr<CZREntityDrawing> LoadEntityDrawing(const Entity& e) {
    // Pictures loaded here are drawn: the run drawers must be there (the program sets them up at
    // start, tools may not have).
    static const bool s_Drawers = (InitRLEDrawers(), true);
    (void)s_Drawers;
    auto d = std::make_unique<CZREntityDrawing>();
    for (int32_t i = 0; i < Entity::kImageCount; ++i) {
        if (!e.images[i].exists) continue;
        d->images[i] = LoadSlot(e.images[i]);
        if (d->images[i]) ++d->loaded;
        else ++d->failed;
    }
    d->bounds = ComputeEntityBounds(e, *d);
    return d;
}

CZREntityDrawing* GetEntityDrawing(Entity* e) {
    if (!e) return nullptr;
    // A drawing with failed pictures is kept too, so a missing file is tried once per entity and
    // not again on later calls.
    if (!e->drawing) e->drawing = LoadEntityDrawing(*e);
    return static_cast<CZREntityDrawing*>(e->drawing.get());
}

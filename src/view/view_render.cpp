/*
 * Draws a whole view into a new 15-bit bitmap owned by the caller, by wrapping the locked pixels
 * in a surface and letting the view paint its visible rectangle there.
 */
#include "view/view_render.h"

#include "engine/graphics/bitmap.h"
#include "engine/graphics/memory_dc.h"
#include "game/world/ports/view_surface.h"
#include "view/map_view.h"

#include <vector>

std::unique_ptr<CBitmap> RenderView(CZRView& view, ErrName* err) {
    const TRect r = view.GetVisibleRect();
    auto bitmap = std::make_unique<CBitmap>();
    // Edges are inclusive, hence the + 1: a view of 0..127 by 0..95 gives 128 x 96 pixels.
    ErrName e = bitmap->Create(r.right - r.left + 1, r.bottom - r.top + 1, PIXEL_555, nullptr, 1);
    uint8_t* pixels = e ? nullptr : bitmap->Lock();
    if (!pixels) {
        if (err) *err = e ? e : ERR_ALLOCFAIL;
        return nullptr;
    }
    CMemoryDC dc(bitmap.get());
    CZRViewSurface surface(reinterpret_cast<uint16_t*>(pixels), bitmap->Width(), bitmap->Height(), bitmap->Pitch() / 2,
                           TPoint{r.left, r.top});
    surface.SetDC(&dc);
    std::vector<CZRZBinLink*> links;
    view.CollectVisiblesInDirtyRows(&links, true);
    view.DrawRect(surface, r, links);
    bitmap->Unlock();
    return bitmap;
}

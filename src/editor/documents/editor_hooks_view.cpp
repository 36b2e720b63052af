// The editor's default map and view operations: the program's own map view, the minimap window
// (the editor's zoom map, opened large) and the zoom-map picture of the current map.
#include "editor/documents/editor_hooks.h"

#include "engine/core/log.h"
#include "game/map/map.h"
#include "game/objects/map_obj.h"
#include "session/basic_game.h"
#include "view/map_pictures.h"
#include "view/map_view.h"
#include "view/minimap.h"
#include "view/zoom_map.h"

CWindow* IZREditorHooks::ZoomMapWindow() { return GetMiniMap(); }

void IZREditorHooks::CreateZoomMap() {
    CWindow* desktop = ZoomMapHooks().desktop;
    // An existing minimap is kept, so a repeated call makes no second window; without a desktop to
    // own it or a map to show, none is made.
    if (!desktop || GetMiniMap() || !GetCurrentMap()) return;
    auto* minimap = new CZRMiniMap(desktop);  // the window belongs to the desktop
    minimap->SetBig(true);
    desktop->BringChildToTop(minimap, 1);
}

void IZREditorHooks::RenderZoomMapImage(const char* file) {
    CZRMap* map = GetCurrentMap();
    CZRBasicGame* game = GetCurrentGame();
    if (!map || !game || !file) return;
    const TZoomImageArt art{game->terrainLayers, game->terrainLayerCount, game->gameDesc.season};
    // The leading :: selects the free function; without it the name would find this member
    // instead. Only a non-null error name is logged, so success stays silent.
    if (ErrName err = ::RenderZoomMapImage(*map, art, file)) LogMessage("The zoom map's picture %s: %s", file, err);
}

// On false the outputs keep their old values, and a null output is skipped. The height is the
// map's at the object's position, not a value stored in the object. A map view must exist even
// though nothing is read from it.
bool IZREditorHooks::ObjectPosition(CZRMapObj* object, int32_t* x, int32_t* y, int32_t* height) {
    CZRMap* map = GetCurrentMap();
    if (!object || !map || !GetMapView()) return false;
    if (x) *x = object->x;
    if (y) *y = object->y;
    if (height) *height = map->GetHeight(object->x, object->y);
    return true;
}

bool IZREditorHooks::ViewRect(int32_t* l, int32_t* t, int32_t* r, int32_t* b) {
    CZRView* view = GetMapView();
    if (!view) return false;
    const TRect& v = view->GetVisibleRect();
    if (l) *l = v.left;
    if (t) *t = v.top;
    if (r) *r = v.right;
    if (b) *b = v.bottom;
    return true;
}

void IZREditorHooks::ScrollViewTo(int32_t l, int32_t t, int32_t r, int32_t b) {
    // Drawing with a new rectangle is what scrolls: ViewRect reports that rectangle afterwards.
    if (CZRView* view = GetMapView()) view->Draw(TRect{l, t, r, b});
}

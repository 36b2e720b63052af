#include "view/map_view.h"

namespace {
CZRView* g_View = nullptr;
}  // namespace

CZRView* GetMapView() { return g_View; }
void SetMapView(CZRView* view) { g_View = view; }

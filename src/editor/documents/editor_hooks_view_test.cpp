#include "editor/documents/editor_hooks.h"

#include "game/map/map.h"
#include "game/objects/map_obj.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "view/map_view.h"
#include "view/minimap.h"

#include <gtest/gtest.h>

#include <memory>

// The default hooks reach the program's own map view: nothing without one, its rectangle and
// a scroll to a new one with it.
TEST(EditorViewHooks, TheDefaultsWorkOnTheMapViewAndDoNothingWithoutOne) {
    ResetHandleTable();
    GetWorld().ResetState();
    ResetWorld();
    IZREditorHooks& hooks = GetEditorHooks();
    int32_t l = -1, t = -1, r = -1, b = -1, h = -1;
    EXPECT_FALSE(hooks.ViewRect(&l, &t, &r, &b));
    EXPECT_EQ(l, -1);
    hooks.ScrollViewTo(0, 0, 639, 479);  // no view: nothing happens
    // No desktop and no map: no zoom map window is made, no picture rendered.
    hooks.CreateZoomMap();
    EXPECT_EQ(hooks.ZoomMapWindow(), nullptr);
    hooks.RenderZoomMapImage("CurrentMap/zoommap.bmp");

    auto map = std::make_unique<CZRMap>(TRect{0, 0, 2047, 2047});
    SetCurrentMap(map.get());
    {
        CZRView view(TRect{0, 0, 639, 479});
        ASSERT_TRUE(hooks.ViewRect(&l, &t, &r, &b));
        EXPECT_EQ((TRect{l, t, r, b}), (TRect{0, 0, 639, 479}));
        hooks.ScrollViewTo(200, 100, 839, 579);
        ASSERT_TRUE(hooks.ViewRect(&l, &t, &r, &b));
        EXPECT_EQ((TRect{l, t, r, b}), (TRect{200, 100, 839, 579}));
        CZRMapObj object;
        object.x = 300;
        object.y = 400;
        int32_t x = 0, y = 0;
        ASSERT_TRUE(hooks.ObjectPosition(&object, &x, &y, &h));
        EXPECT_EQ(x, 300);
        EXPECT_EQ(y, 400);
        EXPECT_EQ(h, map->GetHeight(300, 400));
        EXPECT_FALSE(hooks.ObjectPosition(nullptr, &x, &y, &h));
    }
    SetCurrentMap(nullptr);
    map.reset();
    ResetHandleTable();
}

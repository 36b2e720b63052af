#include "editor/tools/area_tools.h"

#include "editor/tools/editor_world_test_support.h"
#include "editor/documents/editor_desktop_test_support.h"
#include "editor/documents/explorer_notify.h"
#include "editor/tools/map_object_edit.h"
#include "editor/tools/map_tool_makers.h"
#include "editor/tools/map_tools_dlg.h"
#include "engine/core/view_projection.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/event_codes.h"
#include "engine/graphics/memory_dc.h"
#include "game/map/map.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/objects/cmd_registry.h"
#include "game/queries/map_area.h"
#include "ingame/action_table.h"
#include "session/presentation.h"
#include "support/test_world.h"
#include "view/map_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

const char* const kAreaClasses[][2] = {
    {"s/idle.zs", "// void, Obj this\nint quiet = 1;\n"},
    {"classes/Area.sc.xml", "<class id='Area' cpp_class='CZRArea'><method sig='idle' "
                            "zs='s/idle.zs'/><properties maxhealth='1'/></class>"},
    {"classes/AdvArea.sc.xml", "<class id='AdvArea' parent='Area' cpp_class='CZRAdvArea'/>"},
};

// What the tools told the explorers.
std::vector<std::string> g_Told;
void ToldAdd(CZRArea* a) {
    g_Told.push_back("add " + std::to_string(a->GetHandle()));
}
void ToldRemove(CZRArea* a) {
    g_Told.push_back("remove " + std::to_string(a->GetHandle()));
}
void ToldOpen(CZRArea* a) {
    g_Told.push_back("open " + std::to_string(a->GetHandle()));
}

class ViewPresentation : public IZRPresentation {
public:
    CWindow* GetViewFocusWindow() override { return view; }
    CWindow* view = nullptr;
};

// A headless game with the area classes on a 4096-unit flat map, the editor's desktop with a map
// view window for the tools, and the explorers' notifications recorded.
class AreaTools : public ::testing::Test {
protected:
    void SetUp() override {
        w = std::make_unique<zrtest::CTestWorld>();
        editor_test::StartToolWorld(*w, commands, kAreaClasses);
        if (HasFatalFailure()) return;
        w->StartScheduler(1000, 32, false);
        desk = std::make_unique<editor_test::EditorDesktop>();
        ResetToolState();
        InstallMapToolHooks();
        view = new window_test::RecordingWindow(desk->env.desktop, TRect16{0, 0, 1023, 767}, 0);
        presentation.view = view;
        SetPresentation(&presentation);
        g_Told.clear();
        TExplorerNotifications& n = ExplorerNotifications();
        n.addArea = &ToldAdd;
        n.removeArea = &ToldRemove;
        n.openArea = &ToldOpen;
        SetEditorModified(false);
    }
    void TearDown() override {
        ResetToolState();
        CloseMapToolsDialog();
        ExplorerNotifications() = TExplorerNotifications{};
        SetPresentation(nullptr);
        RemoveMapToolHooks();
        ResetActionTable();
        AreaList().clear();
        delete view;
        desk.reset();
        w.reset();
    }

    template <class T> T* Current(T* tool) {
        SetCurrentTool(nullptr, tool);
        return tool;
    }
    // The view point over a map point (the map is flat).
    static TPoint V(int32_t x, int32_t y) { return MapToViewPoint(x, y); }
    // The map point the tools take for the view point over (x, y).
    static TPoint Q(int32_t x, int32_t y) {
        const TPoint v = V(x, y);
        return CZRView::ScreenToMap(v.x, v.y);
    }
    CZRArea* Circle(int32_t x, int32_t y, int32_t r) {
        auto* a = w->Spawn<CZRArea>("AdvArea", TPoint{x, y});
        if (a) a->SetCircle(x, y, r);
        return a;
    }
    CZRArea* Rect(const TRect& r) {
        auto* a = w->Spawn<CZRArea>("AdvArea", TPoint{r.left, r.top});
        if (a) a->SetRect(r);
        return a;
    }
    CZREditAreaToolWnd* EditTool() {
        auto* tool = Current(new CZREditAreaToolWnd(view));
        return tool;
    }
    // The key releases the map view was given.
    int KeysPassed() const {
        return static_cast<int>(std::count(view->keys.begin(), view->keys.end(), uint32_t{EV_KEYUP}));
    }
    static void Move(CZRToolWnd* t, TPoint v) { t->OnMove(v.x, v.y); }
    static void Click(CZRToolWnd* t, TPoint v) {
        t->OnMove(v.x, v.y);
        t->OnLeftDown(v.x, v.y);
        t->OnLeftUp(v.x, v.y);
    }

    CCmdRegistry commands;
    std::unique_ptr<zrtest::CTestWorld> w;
    std::unique_ptr<editor_test::EditorDesktop> desk;
    window_test::RecordingWindow* view = nullptr;
    ViewPresentation presentation;
};

// Placing through the map tools tree: the new area has the tool's shape around the click, is
// announced and marks the document; the posted event then selects "Edit areas", whose tool
// replaces the place tool and holds the new area selected with its handles.
TEST_F(AreaTools, PlacingHandsOverToTheEditToolWithTheNewAreaSelected) {
    RegisterAreaToolMakers();
    ASSERT_NE(CreateMapToolsDialog(desk->env.desktop, TMapToolsSources{}), nullptr);
    CUITreeBrowser* tree = GetMapToolsBrowser();
    ASSERT_NE(tree, nullptr);
    CUIPanelBrowseable* edit = GetEditAreasItem();
    ASSERT_NE(edit, nullptr);
    // "Area" lists the edit tool first, then the rectangle and the circle.
    auto* group = ZrCast<CUITreeBrowseable>(edit->GetParent());
    ASSERT_NE(group, nullptr);
    std::vector<std::string> children;
    for (CUITreeBrowseable* c = group->FirstChildItem(); c; c = c->NextItem())
        children.push_back(c->GetText());
    EXPECT_EQ(children,
              (std::vector<std::string>{"Edit areas", "Place rectangular area", "Place circular area"}));

    struct TCase {
        const char* item;
        bool circular;
        TRect expected; // the rectangle, or (x, y, r, -) of the circle
    };
    const TPoint at = Q(1500, 1200);
    const TCase cases[] = {
        {"Place circular area", true, TRect{at.x, at.y, 300, 0}},
        {"Place rectangular area", false, TRect{at.x - 199, at.y - 199, at.x + 200, at.y + 200}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.item);
        CUITreeBrowseable* item = nullptr;
        for (CUITreeBrowseable* i = group->FirstChildItem(); i; i = i->NextItem())
            if (std::string(i->GetText()) == c.item) item = i;
        ASSERT_NE(item, nullptr);
        tree->SelectItem(item->Node());
        auto* place = ZrCast<CZRPlaceAreaToolWnd>(GetCurrentTool());
        ASSERT_NE(place, nullptr);
        EXPECT_EQ(place->IsCircular(), c.circular);
        SetEditorModified(false);
        g_Told.clear();

        const TPoint v = V(1500, 1200);
        place->OnMove(v.x, v.y);
        place->OnLeftDown(v.x, v.y);
        ASSERT_EQ(g_Told.size(), 1u);
        EXPECT_TRUE(IsEditorModified());
        CZRArea* area = AreaList().empty() ? nullptr : AreaList().back();
        for (CZRArea* a : AreaList())
            if (g_Told[0] == "add " + std::to_string(a->GetHandle())) area = a;
        ASSERT_NE(area, nullptr);
        EXPECT_STREQ(area->GetScriptClass()->GetName().c_str(), "AdvArea");
        EXPECT_EQ(area->IsCircular(), c.circular);
        if (c.circular) {
            EXPECT_EQ(area->GetCircle().x, c.expected.left);
            EXPECT_EQ(area->GetCircle().y, c.expected.top);
            EXPECT_EQ(area->GetCircle().r, 300);
            EXPECT_EQ(area->GetCircle().r2, 90000);
        } else {
            EXPECT_EQ(area->GetRect().GetBounds(), c.expected);
        }
        // Still the place tool until the posted event runs.
        EXPECT_EQ(GetCurrentTool(), place);
        desk->Advance(0);
        auto* tool = CurrentEditAreaTool();
        ASSERT_NE(tool, nullptr);
        EXPECT_EQ(tree->GetSelected(), edit);
        EXPECT_EQ(tool->Selected(), area);
        EXPECT_EQ(tool->Handles().size(), c.circular ? 2u : 9u);
        tree->SelectItem(group->Node());
    }
}

// Repeated clicks at one point over two overlapping areas step through them; a click beside
// every area deselects.
TEST_F(AreaTools, ClicksIntoOverlappingAreasStepThroughThem) {
    CZRArea* a = Circle(1000, 1000, 300);
    CZRArea* b = Rect(TRect{900, 900, 1500, 1500});
    ASSERT_TRUE(a && b);
    CZREditAreaToolWnd* tool = EditTool();
    ASSERT_EQ(AreaList().size(), 2u);
    // Away from both centres, so no handle is hit.
    const TPoint p = V(1150, 1150);
    std::vector<CZRArea*> picked;
    for (int i = 0; i < 3; ++i) {
        Click(tool, p);
        picked.push_back(tool->Selected());
    }
    EXPECT_NE(picked[0], nullptr);
    EXPECT_NE(picked[0], picked[1]);
    EXPECT_EQ(picked[2], picked[0]);
    Click(tool, V(3000, 3000));
    EXPECT_EQ(tool->Selected(), nullptr);
    EXPECT_TRUE(tool->Handles().empty());
}

// The handle index tables of a rectangle whose edges crossed.
TEST(AreaHandles, MirrorTables) {
    const int32_t across[] = {0, 2, 1, 4, 3, 0, 8, 0, 6};
    const int32_t down[] = {0, 4, 3, 2, 1, 7, 0, 5, 0};
    for (int32_t i = 0; i <= 8; ++i) {
        EXPECT_EQ(MirrorHandleAcross(i), across[i]) << i;
        EXPECT_EQ(MirrorHandleDown(i), down[i]) << i;
    }
    EXPECT_EQ(MirrorHandleAcross(9), 0);
    EXPECT_EQ(MirrorHandleDown(-1), 0);
}

// Dragging the top-left corner past the right edge goes on as the top-right corner; the
// rectangle stays normalised, marks the document, and is enlarged to 32 x 32 on release.
TEST_F(AreaTools, CornerDraggedAcrossTheOppositeEdgeContinuesMirrored) {
    CZRArea* a = Rect(TRect{1000, 1000, 1399, 1399});
    ASSERT_NE(a, nullptr);
    CZREditAreaToolWnd* tool = EditTool();
    tool->SelectArea(a);
    ASSERT_EQ(tool->Handles().size(), 9u);
    SetEditorModified(false);
    const TAreaHandle corner = tool->Handles()[1];
    tool->OnMove(corner.x, corner.y);
    tool->OnLeftDown(corner.x, corner.y);
    ASSERT_TRUE(tool->IsResizing());
    ASSERT_EQ(tool->HandleIndex(), 1);

    const TPoint past = Q(1500, 1100);
    tool->OnLeftDrag(V(1500, 1100).x, V(1500, 1100).y);
    EXPECT_EQ(tool->HandleIndex(), 2);
    EXPECT_EQ(a->GetRect().GetBounds(), (TRect{1399, past.y, past.x, 1399}));
    EXPECT_TRUE(IsEditorModified());

    const TPoint further = Q(1600, 1050);
    tool->OnLeftDrag(V(1600, 1050).x, V(1600, 1050).y);
    EXPECT_EQ(a->GetRect().GetBounds(), (TRect{1399, further.y, further.x, 1399}));

    // Dragged down past the bottom edge: the top-right handle becomes the bottom-right one.
    const TPoint below = Q(1600, 1500);
    tool->OnLeftDrag(V(1600, 1500).x, V(1600, 1500).y);
    EXPECT_EQ(tool->HandleIndex(), 3);
    EXPECT_EQ(a->GetRect().GetBounds(), (TRect{1399, 1399, below.x, below.y}));

    // Squeezed to 11 x 11 and released: 32 x 32 from the same top-left.
    const TPoint small = Q(1410, 1410);
    tool->OnLeftDrag(V(1410, 1410).x, V(1410, 1410).y);
    tool->OnLeftUp(V(1410, 1410).x, V(1410, 1410).y);
    EXPECT_FALSE(tool->IsResizing());
    (void)small;
    EXPECT_EQ(a->GetRect().GetBounds(), (TRect{1399, 1399, 1399 + 31, 1399 + 31}));
    EXPECT_EQ(tool->Selected(), a);
}

// A circle's radius handle stays on top while the pointer is within a quarter radius of the
// centre, then turns toward the pointer; dragging it changes the radius, down to 16 on release;
// the centre handle moves the circle.
TEST_F(AreaTools, CircleHandlesFollowThePointer) {
    CZRArea* a = Circle(1000, 1000, 300);
    ASSERT_NE(a, nullptr);
    CZREditAreaToolWnd* tool = EditTool();
    // Selected by a click near its centre: the radius handle starts on top.
    Click(tool, V(1010, 1000));
    ASSERT_EQ(tool->Selected(), a);
    ASSERT_EQ(tool->Handles().size(), 2u);
    const TPoint top = V(1000, 700);
    EXPECT_EQ(tool->Handles()[1].x, top.x);
    EXPECT_EQ(tool->Handles()[1].y, top.y);

    Move(tool, V(1060, 1000)); // 60 from the centre: within 75
    EXPECT_EQ(tool->Handles()[1].x, top.x);
    EXPECT_EQ(tool->Handles()[1].y, top.y);

    struct TCase {
        TPoint pointer, handle;
    };
    const TCase cases[] = {
        {{1400, 1000}, {1300, 1000}}, {{600, 1000}, {700, 1000}}, {{1000, 1500}, {1000, 1300}}};
    for (const TCase& c : cases) {
        const TPoint q = Q(c.pointer.x, c.pointer.y);
        Move(tool, V(c.pointer.x, c.pointer.y));
        // The direction of the map point the tool sees; its distance from the centre is 300.
        const double dx = q.x - 1000.0, dy = q.y - 1000.0, len = std::hypot(dx, dy);
        const TPoint want =
            V(static_cast<int32_t>(1000 + dx * 300 / len), static_cast<int32_t>(1000 + dy * 300 / len));
        EXPECT_NEAR(tool->Handles()[1].x, want.x, 1) << c.pointer.x << "," << c.pointer.y;
        EXPECT_NEAR(tool->Handles()[1].y, want.y, 1) << c.pointer.x << "," << c.pointer.y;
    }

    // Resize to a tiny radius: 16 after the release.
    SetEditorModified(false);
    const TAreaHandle radius = tool->Handles()[1];
    tool->OnMove(radius.x, radius.y);
    tool->OnLeftDown(radius.x, radius.y);
    ASSERT_TRUE(tool->IsResizing());
    tool->OnLeftDrag(V(1005, 1000).x, V(1005, 1000).y);
    EXPECT_LT(a->GetCircle().r, 16);
    tool->OnLeftUp(V(1005, 1000).x, V(1005, 1000).y);
    EXPECT_EQ(a->GetCircle().r, 16);
    EXPECT_EQ(a->GetCircle().r2, 256);
    EXPECT_TRUE(IsEditorModified());

    // The centre handle moves it.
    const TAreaHandle centre = tool->Handles()[0];
    tool->OnMove(centre.x, centre.y);
    tool->OnLeftDown(centre.x, centre.y);
    ASSERT_TRUE(tool->IsMoving());
    const TPoint to = Q(2000, 2100);
    tool->OnLeftDrag(V(2000, 2100).x, V(2000, 2100).y);
    tool->OnLeftUp(V(2000, 2100).x, V(2000, 2100).y);
    EXPECT_EQ(a->GetCenter(), to);
    EXPECT_EQ(a->GetPos(), to);
}

// "delobjects" deletes the selected area (its item goes, the document is marked) and passes
// the key on to the map view; "objprops", the right button inside the area and command 4100
// open its item; the place tool passes no key on.
TEST_F(AreaTools, KeysAndRightButton) {
    const std::string xml = "<table><shortcut key=\"46\" action=\"delobjects\"/><shortcut key=\"80\" "
                            "action=\"objprops\"/></table>";
    ASSERT_EQ(GetActionTable().LoadBuffer(xml.data(), xml.size()), nullptr);
    CZRArea* a = Circle(1000, 1000, 300);
    CZRArea* b = Circle(2500, 2500, 200);
    ASSERT_TRUE(a && b);
    const std::string ha = std::to_string(a->GetHandle());

    auto* place = Current(new CZRPlaceAreaToolWnd(view, true));
    place->OnKey(EV_KEYUP, 46, 0);
    EXPECT_EQ(KeysPassed(), 0);
    EXPECT_FALSE(ShowAreaToolProperties());

    CZREditAreaToolWnd* tool = EditTool();
    tool->SelectArea(a);
    EXPECT_TRUE(ShowAreaToolProperties());
    tool->OnKey(EV_KEYUP, 80, 0);
    tool->OnRightDown(V(1100, 1000).x, V(1100, 1000).y);
    EXPECT_EQ(g_Told, (std::vector<std::string>{"open " + ha, "open " + ha, "open " + ha}));
    EXPECT_EQ(KeysPassed(), 1);

    g_Told.clear();
    SetEditorModified(false);
    tool->OnKey(EV_KEYUP, 46, 0);
    EXPECT_EQ(g_Told, (std::vector<std::string>{"remove " + ha}));
    EXPECT_EQ(tool->Selected(), nullptr);
    EXPECT_TRUE(IsEditorModified());
    EXPECT_EQ(KeysPassed(), 2);
    ASSERT_EQ(AreaList().size(), 1u);
    EXPECT_EQ(AreaList()[0], b);
    // Nothing selected: another delete and the command do nothing to the areas.
    tool->OnKey(EV_KEYUP, 46, 0);
    EXPECT_EQ(AreaList().size(), 1u);
    EXPECT_TRUE(ShowAreaToolProperties());
}

// Areas deleted behind the tool's back (another map loaded, say): the list is collected again
// and the tool lets go of them before it touches anything.
TEST_F(AreaTools, AreasGoneUnderTheToolAreLetGo) {
    CZRArea* a = Circle(1000, 1000, 300);
    CZRArea* b = Circle(2500, 2500, 300);
    ASSERT_TRUE(a && b);
    CZREditAreaToolWnd* tool = EditTool();
    tool->SelectArea(a);
    Move(tool, V(1100, 1000));
    ASSERT_EQ(tool->Hovered(), a);
    DeleteMapObject(a);
    Move(tool, V(2500, 2500));
    EXPECT_EQ(tool->Selected(), nullptr);
    EXPECT_TRUE(tool->Handles().empty());
    EXPECT_EQ(tool->Hovered(), b);
    ASSERT_EQ(AreaList().size(), 1u);
    EXPECT_EQ(AreaList()[0], b);
}

// The darkening against a plain per-polygon reference: overlapping polygons darken their common
// pixels once per polygon, pixels outside the clip rectangle stay.
TEST(AreaOverlay, DarkeningMatchesOnePassPerPolygonWithinTheClip) {
    CBitmap bitmap;
    ASSERT_EQ(bitmap.Create(64, 48, 3, nullptr, 1), nullptr);
    for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < 64; ++x)
            bitmap.SetPixel(x, y, static_cast<uint32_t>((x * 977 + y * 131) & 0x7FFF));
    CBitmap reference;
    ASSERT_EQ(reference.Create(64, 48, 3, nullptr, 1), nullptr);
    for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < 64; ++x) reference.SetPixel(x, y, bitmap.GetPixel(x, y));

    const std::vector<std::vector<TPoint>> polygons = {
        {{2, 3}, {40, 5}, {30, 40}},                                      // a triangle
        {{10, 10}, {60, 10}, {60, 30}, {10, 30}},                         // a rectangle over it
        {{5, 20}, {25, 2}, {45, 20}, {25, 45}, {25, 25}},                 // a concave shape
        {{0, 0}, {63, 0}, {63, 47}, {0, 47}, {0, 10}, {30, 20}, {0, 30}}, // a notch: even-odd
    };
    CMemoryDC dc(&bitmap);
    dc.SetClipRect(TRect16{4, 2, 58, 44});
    DarkenPolygons(&dc, polygons);

    auto inside = [](const std::vector<TPoint>& poly, double px, double py) {
        bool in = false;
        for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
            const double xi = poly[i].x, yi = poly[i].y, xj = poly[j].x, yj = poly[j].y;
            if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi) in = !in;
        }
        return in;
    };
    int darkened = 0;
    for (int32_t y = 0; y < 48; ++y) {
        for (int32_t x = 0; x < 64; ++x) {
            uint32_t p = reference.GetPixel(x, y);
            const bool clipped = x >= 4 && x <= 58 && y >= 2 && y <= 44;
            for (const auto& poly : polygons) {
                if (!clipped || !inside(poly, x + 0.5, y + 0.5)) continue;
                const uint32_t r = ((p >> 10) & 31) * 25 / 32, g = ((p >> 5) & 31) * 25 / 32,
                               b = (p & 31) * 25 / 32;
                p = (p & 0x8000) | r << 10 | g << 5 | b;
            }
            darkened += p != reference.GetPixel(x, y);
            ASSERT_EQ(bitmap.GetPixel(x, y), p) << x << "," << y;
        }
    }
    EXPECT_GT(darkened, 1000);
}

} // namespace

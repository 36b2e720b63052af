#include "view/zoom_map.h"

#include "engine/graphics/bitmap.h"
#include "engine/graphics/window_test_support.h"
#include "game/buildings/building_world_test.h"
#include "game/world/world.h"
#include "ingame/user_input.h"
#include "net/cmd_classes.h"
#include "session/game_time.h"
#include "view/map_view.h"
#include "view/map_pictures.h"
#include "view/minimap.h"
#include "view/zoom_map_natives.h"
#include "view/map_anchored_control.h"
#include "view/zrImage/zr_image.h"
#include "view/zoom_map_outline_icon.h"
#include "ingame/notifications.h"
#include "view/entity_library.h"
#include "engine/graphics/bmp_file.h"
#include "game/buildings/building.h"
#include "session/basic_game.h"
#include "game/map/map.h"
#include "game/map/exploration.h"
#include "script/game/script_modules.h"
#include "script/module_natives.h"

#include <gtest/gtest.h>

#include <set>

namespace zoom_map_test {

using buildingtest::World;
using window_test::DesktopEnv;

// ---- the fog pass ----

// An exploration pattern over a 4096-unit map: whole 1024 slots explored or not, and one slot
// with fine 32-unit cells in a checker of stripes. The probe answers whole slots at once, as the
// real one does.
struct Pattern {
    static bool SlotExplored(int32_t sx, int32_t sy) { return ((sx * 3 + sy) % 4) == 0 || (sx == 1 && sy == 2); }
    static bool Fine(int32_t sx, int32_t sy) { return sx == 2 && sy == 1; }
    static bool Cell(int32_t x, int32_t y) {
        const int32_t sx = x / 1024, sy = y / 1024;
        if (Fine(sx, sy)) return ((x / 32) + (y / 96)) % 3 != 0;
        return SlotExplored(sx, sy);
    }
    static bool Probe(int32_t x, int32_t y, int32_t* next) {
        const int32_t sx = x / 1024, sy = y / 1024;
        if (!Fine(sx, sy)) {
            *next = (sy + 1) * 1024;
            return SlotExplored(sx, sy);
        }
        const bool e = Cell(x, y);
        int32_t yy = (y / 32 + 1) * 32;
        while (yy < (sy + 1) * 1024 && Cell(x, yy) == e) yy += 32;
        *next = yy;
        return e;
    }
};

std::unique_ptr<CBitmap> Picture(int32_t w, int32_t h, uint16_t fill) {
    auto b = std::make_unique<CBitmap>();
    EXPECT_EQ(b->Create(w, h, PIXEL_555, nullptr, 1), nullptr);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) b->SetPixel(x, y, fill);
    return b;
}

TEST(ZoomMapFog, TheColumnPassEqualsAPerPixelReference) {
    TZoomMapGeometry g;
    g.world = TRect{0, 0, 4095, (4095 * 181) >> 8};
    g.width = 200;
    g.height = 150;
    TZoomFogColumns fog;
    BuildZoomFogColumns(g, 0, 4095, Pattern::Probe, nullptr, fog);
    auto base = Picture(g.width, g.height, 0x1234);
    auto out = Picture(g.width, g.height, 0);
    ApplyZoomFog(base.get(), out.get(), fog, 0x3DC9);

    // Reference: a pixel shows the state of the last 32-unit cell of its column whose projected
    // row lies at or above it.
    int32_t mismatches = 0, empty = 0;
    for (int32_t x = 0; x < g.width; ++x) {
        const int32_t mx = g.ColumnWorldX(x);
        for (int32_t y = 0; y < g.height; ++y) {
            bool explored = Pattern::Cell(mx, 0);
            for (int32_t my = 0; my < 4096; my += 32)
                if (g.WorldToPicture(TPoint{mx, (my * 181) >> 8}).y <= y) explored = Pattern::Cell(mx, my);
            const uint32_t want = explored ? 0x1234 : 0x3DC9;
            if (out->GetPixel(x, y) != want) ++mismatches;
            if (!explored) ++empty;
        }
    }
    EXPECT_EQ(mismatches, 0);
    // The pattern has both kinds in quantity.
    EXPECT_GT(empty, g.width * g.height / 4);
    EXPECT_LT(empty, g.width * g.height * 3 / 4);
}

TEST(ZoomMapFog, ColumnsAreCappedAndHeightsMoveTheBoundary) {
    TZoomMapGeometry g;
    g.world = TRect{0, 0, 8191, 5791};
    g.width = 2000;
    g.height = 100;
    TZoomFogColumns fog;
    auto topHalf = [](int32_t, int32_t y, int32_t* next) {
        *next = y < 4096 ? 4096 : 1 << 30;
        return y < 4096;
    };
    BuildZoomFogColumns(g, 0, 8191, topHalf, nullptr, fog);
    ASSERT_EQ(fog.start.size(), size_t{kZoomMapMaxColumns});
    // One switch per column, then the end mark.
    const int32_t flat = fog.rows[static_cast<size_t>(fog.start[0])];
    EXPECT_EQ(flat, g.WorldToPicture(TPoint{0, (4096 * 181) >> 8}).y);
    EXPECT_EQ(fog.rows[static_cast<size_t>(fog.start[0]) + 1], kZoomMapRowsEnd);
    // A hill at the boundary lifts it on the picture.
    BuildZoomFogColumns(g, 0, 8191, topHalf, [](int32_t, int32_t) { return 400; }, fog);
    EXPECT_LT(fog.rows[static_cast<size_t>(fog.start[0])], flat);
    // Unexplored from the top: the first switch is at row 0.
    auto none = [](int32_t, int32_t, int32_t* next) {
        *next = 1 << 30;
        return false;
    };
    BuildZoomFogColumns(g, 0, 8191, none, nullptr, fog);
    EXPECT_EQ(fog.rows[0], 0);
}

TEST(ZoomMapDots, ColoursAndShapesStayInsideThePicture) {
    EXPECT_EQ(SelectedZoomMapColour(false), 0x7FFF);
    EXPECT_EQ(SelectedZoomMapColour(true), 0x2FEF);
    // Brightening raises the value of a dark red and keeps its hue; white stays white.
    const uint16_t red = BrightenZoomMapColour(0x4000);
    EXPECT_GT(red >> 10 & 31, 16);
    EXPECT_EQ(red & 0x3FF, 0);
    EXPECT_EQ(BrightenZoomMapColour(0x7FFF), 0x7FFF);

    auto p = Picture(20, 20, 0);
    PlotZoomMapDot(p.get(), TPoint{25, -3}, 0x7C00);
    EXPECT_EQ(p->GetPixel(18, 0), 0x7C00u);
    EXPECT_EQ(p->GetPixel(19, 1), 0x7C00u);
    PlotZoomMapDiamond(p.get(), TPoint{0, 10}, 0x001F);
    int32_t count = 0;
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 20; ++x) count += p->GetPixel(x, y) == 0x001F;
    EXPECT_EQ(count, 36);  // the right half of a radius-5 diamond with its middle column
}

// ---- the window ----

class TestHost : public IZRUserInputHost {
public:
    void Post(IEventTarget*, uint32_t, uint32_t, uint32_t) override {}
    void Cancel(IEventTarget*, uint32_t) override {}
    bool Shift() override { return false; }
    bool Ctrl() override { return false; }
    CZRView* View() override { return view; }
    void SendCmd(CZRCmdBase* cmd) override { delete cmd; }
    uint32_t NormalRandom(uint32_t) override { return 0; }
    CZRView* view = nullptr;
};

uint32_t g_Now = 1000;
uint32_t TestNow() {
    return g_Now;
}

struct WindowFixture {
    explicit WindowFixture(const zrtest::TFiles& files = {}) : w(files) {
        SetGameMsClock(TestNow);
        host.view = &view;
        input.SetHost(&host);
        input.SetupForRace(0, 0);
        SetUserInputController(&input);
        GetWorld().State().editor = false;
        zoom = CreateZoomMap(env.desktop, 0x20);
        zoom->SetPicture(TRect16{0, 0, 1023, 767}, nullptr);
        view.CenterAt(1000, 800);
    }
    ~WindowFixture() {
        DestroyZoomMap();
        SetGameMsClock(nullptr);
        SetUserInputController(nullptr);
        GetWorld().State().editor = false;
    }
    void Key(uint32_t code, uint32_t key, uint32_t at) {
        g_Now = at;
        zoom->OnKeyEvent(code, key);
    }
    TPoint Centre() const { return RectCenter(view.GetVisibleRect()); }

    World w;
    DesktopEnv env{1024, 768};
    CZRView view{TRect{0, 0, 1023, 767}};
    TestHost host;
    CZRUserInput input;
    CZRZoomMap* zoom = nullptr;
};

TEST(ZoomMapWindow, MissingConstantsAndTemplateGiveTheDefaults) {
    WindowFixture f;
    EXPECT_EQ(f.zoom->Threshold(), 300);
    EXPECT_EQ(f.zoom->EmptyColour(), 0x3DC9);
    EXPECT_EQ(f.zoom->FirstChild(), nullptr);
    EXPECT_FALSE(f.zoom->HasStyle(WS_VISIBLE));
    // Without exploration of the local player everything is the empty colour.
    f.zoom->Show();
    ASSERT_EQ(f.zoom->Rebuild(), nullptr);
    CBitmap* out = f.zoom->GetOutputPicture();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->GetPixel(10, 10), 0x3DC9u);
    EXPECT_EQ(out->GetPixel(1000, 700), 0x3DC9u);
    // Explored land shows at once when the view asks the zoom map to draw again.
    GetCurrentMap()->GetExploration()->ExploreCircle(100, 100, 2000, 1);
    f.view.RedrawZoomMap();
    EXPECT_EQ(f.zoom->GetOutputPicture()->GetPixel(10, 10), 0u);
}

TEST(ZoomMapWindow, TapsToggleAndAHoldShowsTheMapUntilRelease) {
    WindowFixture f;
    const TPoint home = f.Centre();
    // A tap opens and the map stays; the End key is the same.
    f.Key(EV_KEYDOWN, 0x20, 1000);
    EXPECT_TRUE(f.zoom->IsShown());
    EXPECT_TRUE(f.input.IsZoomMapMode());
    f.Key(EV_KEYDOWN, 0x20, 1050);  // the key's repeat
    f.Key(EV_KEYUP, 0x20, 1200);
    EXPECT_TRUE(f.zoom->IsShown());
    // A second tap closes.
    f.Key(EV_KEYDOWN, kZoomMapEndKey, 5000);
    EXPECT_FALSE(f.zoom->IsShown());
    EXPECT_FALSE(f.input.IsZoomMapMode());
    f.Key(EV_KEYUP, kZoomMapEndKey, 5100);
    EXPECT_FALSE(f.zoom->IsShown());

    // Held for a second: open while held, closed on release, the view back where it was.
    f.Key(EV_KEYDOWN, 0x20, 9000);
    EXPECT_TRUE(f.zoom->IsShown());
    f.view.CenterAt(3000, 2000);
    f.Key(EV_KEYUP, 0x20, 10000);
    EXPECT_FALSE(f.zoom->IsShown());
    EXPECT_EQ(f.Centre(), home);

    // Other keys, a release without its press, the editor and the lock do nothing.
    f.Key(EV_KEYDOWN, 'A', 11000);
    f.Key(EV_KEYUP, 0x20, 12000);
    EXPECT_FALSE(f.zoom->IsShown());
    GetWorld().State().editor = true;
    f.Key(EV_KEYDOWN, 0x20, 13000);
    EXPECT_FALSE(f.zoom->IsShown());
    GetWorld().State().editor = false;
    f.zoom->SetLocked(true);
    f.Key(EV_KEYDOWN, 0x20, 14000);
    EXPECT_FALSE(f.zoom->IsShown());
}

TEST(ZoomMapWindow, ClicksCentreCloseOrCancel) {
    WindowFixture f;
    // A left click without a command centres the main view on the point and closes.
    f.zoom->Show();
    f.zoom->OnClick(EV_LBUTTONDOWN, TPoint{4000, 4000}, 0xFFFF);
    EXPECT_FALSE(f.zoom->IsShown());
    const TPoint c = f.Centre();
    EXPECT_NEAR(c.x, 4000, 1);
    EXPECT_NEAR(c.y, (4000 * 181) >> 8, 1);

    // A right click with a command waiting cancels it and the map stays.
    f.zoom->Show();
    f.input.SetPendingCmd(new CZRCmdUI());
    ASSERT_NE(f.input.GetPendingCmd(), nullptr);
    f.zoom->OnClick(EV_RBUTTONDOWN, TPoint{100, 100}, 0xFFFF);
    EXPECT_EQ(f.input.GetPendingCmd(), nullptr);
    EXPECT_TRUE(f.zoom->IsShown());

    // A click that selects a visible object keeps the map open.
    CZRMapObj* keep = f.w.SpawnObj("Military", {2000, 2000}, 0);
    f.zoom->OnClick(EV_LBUTTONDOWN, TPoint{2000, 2000}, static_cast<uint16_t>(keep->GetHandle()));
    EXPECT_TRUE(f.zoom->IsShown());
    EXPECT_EQ(f.input.GetMainSelection().GetHandles(), (std::vector<uint16_t>{static_cast<uint16_t>(keep->GetHandle())}));

    // Picture and map points agree at the corners.
    const TPoint corner = f.zoom->MapToWindow(TPoint{0, 0});
    EXPECT_EQ(corner, (TPoint{0, 0}));
}

// With the fog of war on, the dots are the local player's units and what its sight reaches.
TEST(ZoomMapWindow, UnderTheFogDotsAreOwnUnitsAndWhatTheSightReaches) {
    const zrtest::TFiles files = {
        {"classes/Tower.sc.xml",
         "<class id=\"Tower\" cpp_class=\"CZRBuilding\" entity=\"plain\"><method sig=\"idle\" zs=\"s/idle.zs\"/>"
         "<properties maxhealth=\"100\" radius=\"50\" sight=\"400\"/></class>"},
    };
    WindowFixture f(files);
    struct TGameGone {
        ~TGameGone() {
            World::s_ExploreAll = false;
            SetBasicGame(nullptr);
        }
    } gone;
    CZRBasicGame& game = GetBasicGame();
    ASSERT_TRUE(game.IsFogEnabled());
    GetWorld().State().players[0].color = 0x7C00;
    GetWorld().State().players[1].color = 0x001F;
    GetWorld().State().players[0].sightMask = 1;
    World::s_ExploreAll = true;
    GetCurrentMap()->GetExploration()->ExploreAll();
    // A tower sees around it; the own unit shows wherever it stands.
    ASSERT_NE(f.w.Spawn("Tower", {1000, 1000}, 0), nullptr);
    CZRMapObj* own = f.w.SpawnObj("Military", {3000, 3000}, 0);
    CZRMapObj* near = f.w.SpawnObj("Military", {1200, 1000}, 1);
    CZRMapObj* far = f.w.SpawnObj("Military", {5000, 5000}, 1);
    f.zoom->Show();
    ASSERT_EQ(f.zoom->Rebuild(), nullptr);
    CBitmap* out = f.zoom->GetOutputPicture();
    auto at = [&](CZRMapObj* o) {
        const TPoint p = f.zoom->MapToWindow(o->GetPos());
        return out->GetPixel(p.x, p.y);
    };
    EXPECT_EQ(at(own), BrightenZoomMapColour(0x7C00));
    EXPECT_EQ(at(near), BrightenZoomMapColour(0x001F));
    EXPECT_EQ(at(far), 0u);  // the black picture: no dot
}

// ---- outline icons ----

const zrtest::TFiles kKeepFiles = {
    {"classes/Keep.sc.xml",
     "<class id=\"Keep\" cpp_class=\"CZRBuilding\" entity=\"plain\"><method sig=\"idle\" zs=\"s/idle.zs\"/>"
     "<properties maxhealth=\"100\" radius=\"200\"/></class>"},
};

TEST(ZoomMapOutlineIcon, ExploredBuildingsShowTheirOutlineInTheOwnersColourAndTakeClicks) {
    WindowFixture f(kKeepFiles);
    GetWorld().State().players[0].color = 0x7C00;
    CZRBuilding* keep = f.w.Spawn("Keep", {2000, 2000}, 0);
    ASSERT_NE(keep, nullptr);
    // A 9 x 9 diamond outline and a filled diamond at the zoom of an 8192 map.
    auto outline = Picture(9, 9, 0), fill = Picture(9, 9, 0);
    for (int32_t y = 0; y < 9; ++y)
        for (int32_t x = 0; x < 9; ++x) {
            const int32_t d = std::abs(x - 4) + std::abs(y - 4);
            if (d == 4) outline->SetPixel(x, y, 4096);
            if (d < 4) fill->SetPixel(x, y, 4096);
        }
    // The picture at the source's own size: the icons keep the files' size.
    auto image = Picture(1024, 768, 0x0210);
    f.zoom->SetPicture(TRect16{0, 0, 1023, 767}, image.get());

    // Unexplored: no icon shows.
    World::s_Explored.clear();
    f.zoom->Show();
    ASSERT_EQ(f.zoom->Rebuild(), nullptr);
    ASSERT_EQ(f.zoom->OutlineIcons().size(), 1u);
    CZRZoomMapOutlineIcon* icon = f.zoom->OutlineIcons()[0];
    EXPECT_EQ(icon->GetHandle(), keep->GetHandle());
    EXPECT_FALSE(icon->HasStyle(WS_VISIBLE));

    // No outline pictures for this entity: the icon stays empty. Given pictures, it shows where
    // the player has explored.
    EXPECT_EQ(icon->GetOutline(), nullptr);
    icon->SetPictures(std::move(fill), std::move(outline));
    World::s_Explored.insert({2000, 2000});
    GetCurrentMap()->GetExploration()->ExploreCircle(2000, 2000, 400, 1);
    ASSERT_EQ(f.zoom->Rebuild(), nullptr);
    EXPECT_TRUE(icon->HasStyle(WS_VISIBLE));
    const TPoint at = f.zoom->MapToWindow(TPoint{2000, 2000});
    CBitmap* out = f.zoom->GetOutputPicture();
    EXPECT_EQ(out->GetPixel(at.x, at.y), 0x7C00u);      // the fill in the owner's colour
    EXPECT_EQ(out->GetPixel(at.x - 4, at.y), 0x0000u);  // the outline, black
    const TRect16& r = icon->Rect();
    EXPECT_EQ(r.right - r.left, 8);
    EXPECT_EQ((r.left + r.right) / 2, at.x);

    // It hits inside its outline only.
    EXPECT_TRUE(icon->ContainsPoint(TPoint16{static_cast<int16_t>(at.x), static_cast<int16_t>(at.y)}));
    EXPECT_FALSE(icon->ContainsPoint(TPoint16{r.left, r.top}));
    // A click selects the building and the map stays; the outline turns white.
    icon->OnMouse(EV_LBUTTONDOWN, TPoint16{static_cast<int16_t>(at.x), static_cast<int16_t>(at.y)});
    EXPECT_EQ(f.input.GetMainSelection().GetHandles(), (std::vector<uint16_t>{static_cast<uint16_t>(keep->GetHandle())}));
    EXPECT_TRUE(f.zoom->IsShown());
    EXPECT_EQ(icon->OutlineColour(), 0xFFFFFFu);
    World::s_Explored.clear();
}

// ---- map-anchored controls ----

TEST(MapAnchoredControl, CentredOnItsPointWithAMarginAndKeepsItsFrame) {
    WindowFixture f;
    // Two frames of 10 x 8 in two rows.
    auto sheet = Picture(20, 16, 0x7C00);
    CZRRLEImage image;
    ASSERT_EQ(image.CreateFromBitmap(sheet.get(), 2, 2, 0), nullptr);
    auto* c = new CZRMapAnchoredControl(f.zoom, TPoint{0, 0}, &image);
    EXPECT_EQ(c->Parent(), f.zoom);
    EXPECT_TRUE(c->HasStyle(WS_TRANSPARENT | WS_VISIBLE));
    TRect bounds;
    image.SetFrame(0, 0);
    image.GetBounds(&bounds);
    // The map's top-left corner is the picture's corner; the image's centre lies on it, with 5
    // pixels of the control on every side.
    const TPoint corner = f.zoom->MapToWindow(TPoint{0, 0});
    const TPoint centre = RectCenter(bounds);
    EXPECT_EQ(c->ImageOrigin(), (TPoint{corner.x - centre.x, corner.y - centre.y}));
    const TRect16& r = c->Rect();
    EXPECT_EQ(r.left, c->ImageOrigin().x + bounds.left - 5);
    EXPECT_EQ(r.top, c->ImageOrigin().y + bounds.top - 5);
    EXPECT_EQ(r.right - r.left, bounds.right - bounds.left + 10);
    EXPECT_EQ(r.bottom - r.top, bounds.bottom - bounds.top + 10);

    c->SetFrame(1, 1);
    c->MoveTo(TPoint{4096, 4096});
    EXPECT_EQ(c->GetImage(), &image);
    EXPECT_EQ(c->GetRow(), 1);
    EXPECT_EQ(c->GetFrame(), 1);
    EXPECT_EQ(c->GetMapPoint(), (TPoint{4096, 4096}));
    const TPoint at = f.zoom->MapToWindow(TPoint{4096, 4096});
    EXPECT_EQ(c->Rect().left, at.x - centre.x + bounds.left - 5);
    EXPECT_EQ(c->Rect().top, at.y - centre.y + bounds.top - 5);
}

TEST(MapAnchoredControl, NotificationMarkersShowOnTheZoomMapUnderHigherOnesHidden) {
    WindowFixture f;
    auto sheet = Picture(40, 10, 0x001F);
    TZRNotificationType low, high;
    auto lowImage = std::make_shared<CZRRLEImage>(), highImage = std::make_shared<CZRRLEImage>();
    ASSERT_EQ(lowImage->CreateFromBitmap(sheet.get(), 4, 1, 0), nullptr);
    ASSERT_EQ(highImage->CreateFromBitmap(sheet.get(), 4, 1, 0), nullptr);
    low.animation = lowImage;
    low.frames = 4;
    low.priority = 1;
    high.animation = highImage;
    high.frames = 4;
    high.priority = 5;
    TZRActiveNotification a, b, c;
    a.type = &low;
    b.type = &high;
    c.type = &low;
    // a and b overlap; c stands alone far away.
    auto* ma = new CZRNotificationMarker(nullptr, &a, TPoint{1000, 1000});
    auto* mb = new CZRNotificationMarker(nullptr, &b, TPoint{1010, 1000});
    auto* mc = new CZRNotificationMarker(nullptr, &c, TPoint{6000, 6000});
    f.zoom->RefreshMarkers();
    const auto& controls = f.zoom->MarkerControls();
    ASSERT_EQ(controls.size(), 3u);
    EXPECT_EQ(controls[0]->GetMapPoint(), (TPoint{1000, 1000}));
    EXPECT_FALSE(controls[0]->HasStyle(WS_VISIBLE));  // under the higher one
    EXPECT_TRUE(controls[1]->HasStyle(WS_VISIBLE));
    EXPECT_TRUE(controls[2]->HasStyle(WS_VISIBLE));
    EXPECT_EQ(controls[2]->GetImage(), lowImage.get());
    delete ma;
    delete mb;
    delete mc;
    f.zoom->RefreshMarkers();
    EXPECT_TRUE(f.zoom->MarkerControls().empty());
}

// ---- the script functions ----

struct NativesFixture : WindowFixture {
    NativesFixture() {
        ZoomMapHooks().desktop = env.desktop;
        ZoomMapHooks().sendCommand = [this](CZRCmdBase* cmd) { sent.emplace_back(cmd); };
        MapPictureHooks().setZoomMapPicture = [](CBitmap* p) { GetZoomMap()->SetPicture(GetZoomMap()->Rect(), p); };
        ResetMiniMapRect();
    }
    ~NativesFixture() {
        delete GetMiniMap();
        ResetMiniMapRect();
        ZoomMapHooks() = TZoomMapHooks{};
        MapPictureHooks().setZoomMapPicture = nullptr;
        ResetScriptModuleSlots();
    }
    std::vector<std::unique_ptr<CZRCmdBase>> sent;
};

TEST(ZoomMapNatives, TheTwoModulesTakeTheirPlacesInOrder) {
    NativesFixture f;
    FillViewScriptModuleSlots();
    size_t count = 0;
    const ScriptModuleCallback* modules = GetScriptModuleCallbacks(&count);
    ASSERT_GT(count, kZoomMapModuleIndex);
    EXPECT_EQ(modules[kMiniMapModuleIndex], &RegisterMiniMapScriptFunctions);
    EXPECT_EQ(modules[kZoomMapModuleIndex], &RegisterZoomMapScriptFunctions);
    std::vector<std::string> names;
    for (auto get : {GetMiniMapNatives, GetZoomMapNatives}) {
        const TModuleNative* rows = get(&count);
        for (size_t i = 0; i < count; ++i) names.push_back(rows[i].name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"MiniMap", "SetMiniMapRect", "BuildMiniMap", "ToggleZoomMap",
                                               "ShowZoomMap", "HideZoomMap"}));
}

TEST(ZoomMapNatives, MiniMapOpensWithOneMessageAndTheStoredRectangle) {
    NativesFixture f;
    // While closed the rectangle is only stored, clipped to the desktop.
    ScriptSetMiniMapRect(TRect{-50, 10, 2000, 300});
    EXPECT_EQ(MiniMapRect(), (TRect16{0, 10, 1023, 300}));
    EXPECT_EQ(GetMiniMap(), nullptr);
    ScriptMiniMap();
    ASSERT_NE(GetMiniMap(), nullptr);
    EXPECT_EQ(GetMiniMap()->Rect(), (TRect16{0, 10, 272, 301}));
    ASSERT_EQ(f.sent.size(), 1u);
    auto* message = dynamic_cast<CZRCmdMessage*>(f.sent[0].get());
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->message, "I'm a cheater. Just used the MiniMap.");
    EXPECT_EQ(message->GetPlayerIndex(), GetWorld().State().localPlayer);
    // An open minimap moves at its own size; the second call closes it without a message.
    ScriptSetMiniMapRect(TRect{100, 50, 120, 60});
    EXPECT_EQ(GetMiniMap()->Rect(), (TRect16{100, 50, 372, 341}));
    ScriptMiniMap();
    EXPECT_EQ(GetMiniMap(), nullptr);
    EXPECT_EQ(f.sent.size(), 1u);
}

TEST(ZoomMapNatives, BuildMiniMapTakesPlainNamesOnly) {
    struct Case {
        const char* name;
        bool plain;
    };
    const Case cases[] = {
        {"fordvale", true},     {"whole map.bmp", true}, {"", false},          {"../up.bmp", false},
        {"a/b.bmp", false},     {"a\\b.bmp", false},     {"C:map.bmp", false}, {"..", false},
        {"x..y", false},        {"tab\tname", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsPlainPictureName(c.name), c.plain) << c.name;
    EXPECT_FALSE(IsPlainPictureName(std::string(129, 'a').c_str()));
    NativesFixture f;
    EXPECT_FALSE(ScriptBuildMiniMap("../outside.bmp"));
}

TEST(ZoomMapNatives, BuildMiniMapWithoutANameReplacesTheZoomPicture) {
    NativesFixture f;
    auto stored = Picture(64, 48, 0x7C00);
    CBitmap* keep = stored.get();
    GetCurrentMap()->SetZoomImage(std::move(stored));
    f.zoom->SetPicture(TRect16{0, 0, 1023, 767}, keep);
    ASSERT_EQ(f.zoom->GetBasePicture(false)->GetPixel(500, 400), 0x7C00u);
    EXPECT_TRUE(ScriptBuildMiniMap(""));
    EXPECT_EQ(GetCurrentMap()->GetZoomImage(), nullptr);
    EXPECT_NE(f.zoom->GetBasePicture(false)->GetPixel(500, 400), 0x7C00u);
    // The zoom functions do nothing without a zoom map.
    DestroyZoomMap();
    f.zoom = nullptr;
    EXPECT_FALSE(ScriptBuildMiniMap(""));
}

} // namespace zoom_map_test

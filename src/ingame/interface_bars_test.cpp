/*
 * Tests the in-game bars from the single control up to whole bars drawn into a bitmap. BarsTest
 * builds a small world with its own classes, commands and pictures, makes its input member the
 * controller and records sent commands in a CHost. LoaderTest adds a dialog and a captured log for
 * controls read from template text. A typical test changes the selection or a queue, sends the
 * control an event by hand and reads the result, since no message loop runs here. Clocks, frame
 * numbers and timers are replaced by plain fields or fixed functions, so brightness, glow and
 * progress come out as exact numbers.
 */
#include "engine/core/crc32.h"
#include "engine/core/hash_ini.h"
#include "engine/core/log.h"
#include "engine/core/resource_loader.h"
#include "engine/files/language_list.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/bmp_file.h"
#include "engine/graphics/font_glyph.h"
#include "engine/graphics/memory_dc.h"
#include "engine/graphics/resource_hooks.h"
#include "engine/graphics/rl_cache.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_list.h"
#include "engine/ui/ui_template.h"
#include "engine/ui/ui_template_loaders.h"
#include "game/buildings/building.h"
#include "game/buildings/settlement.h"
#include "game/entity/entity.h"
#include "game/objects/cmd.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/objects/script_class_services.h"
#include "game/objects/cmd_registry.h"
#include "game/units/hero.h"
#include "game/units/unit.h"
#include "game/world/player.h"
#include "game/world/world.h"
#include "ingame/cmd_interface.h"
#include "ingame/game_controls.h"
#include "ingame/help_topic.h"
#include "ingame/building_queue.h"
#include "ingame/holder_panel.h"
#include "ingame/inventory_panel.h"
#include "ingame/icon_row.h"
#include "ingame/interface_wnd.h"
#include "ingame/player_combo.h"
#include "ingame/selection_summary.h"
#include "ingame/user_input.h"
#include "net/cmd_classes.h"
#include "game/objects/item.h"
#include "game/objects/item_type.h"
#include "session/game_time.h"
#include "support/test_world.h"
#include "view/shared_bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace interface_bars_test {

// A 24-bit BMP of the size, every pixel (r, g, b) but the top-left one, which is magenta.
std::string Bmp(int w, int h, uint8_t r = 40, uint8_t g = 80, uint8_t b = 120) {
    // BMP rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes of pixels and
    // gets (15 + 3) / 4 * 4 = 16.
    const int row = (w * 3 + 3) / 4 * 4;
    // The pixels start after 54 bytes: the 14-byte file header and the 40-byte info header. The
    // same 54 and 40 are written into the headers below, so these numbers must change together.
    const uint32_t size = 54 + static_cast<uint32_t>(row * h);
    std::string out(size, '\0');
    // Writes the value low byte first, as the format asks, whatever the byte order of the machine.
    // Header fields not written stay 0 from the string's fill.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>(v >> (8 * i));
    };
    out[0] = 'B', out[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(w));
    put32(22, static_cast<uint32_t>(h));
    out[26] = 1, out[28] = 24;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Rows are stored from the bottom up, so the top row y = 0 goes last: with h = 20 it
            // lands at row 19. Within a pixel the order is blue, green, red.
            const size_t at = 54 + static_cast<size_t>((h - 1 - y) * row + x * 3);
            // The single magenta pixel is the key that tests name with ",0,0" after a picture's
            // file name, which makes its colour the transparent one.
            const bool corner = x == 0 && y == 0;
            out[at] = static_cast<char>(corner ? 255 : b);
            out[at + 1] = static_cast<char>(corner ? 0 : g);
            out[at + 2] = static_cast<char>(corner ? 255 : r);
        }
    }
    return out;
}

std::string ReadSource(const std::string& path) {
    // Binary mode keeps fonts and bitmaps byte for byte. A file that cannot be opened gives an
    // empty string and no error here, so the failure shows up later, in whatever loads the copy.
    std::ifstream in(std::string(ZR_SOURCE_DIR) + "/" + path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The entity that the classes name as "body". The world is handed its address, so it has to
// outlive each test's world; SetUp gives it fresh contents.
Entity g_Body;

// Files for the test world, as pairs of path and contents. The tests lean on these numbers:
// Soldier has 100 health and value entries 0 and 2, Archer inherits from Soldier and lowers health
// to 60, and Slinger stands apart with no names of its own. The idle script sleeps for a very long
// time, so a spawned object stays at rest during a test.
const char* const kFiles[][2] = {
    {"classes/Soldier.sc.xml",
     "<class id=\"Soldier\" cpp_class=\"CZRUnit\" entity=\"body\"><method sig=\"idle\" zs=\"s/idle.zs\"/>"
     "<value0 script=\"return &quot;Gold 7&quot;;\" help=\"gold\"/>"
     "<value2 flags=\"32\"/>"
     "<properties maxhealth=\"100\" sight=\"600\" radius=\"16\" speed=\"100\" display_name_plural=\"Soldiers\""
     " interface=\"queue\" help=\"soldier\" icon=\"gameres/icons/soldier.bmp\" display_name=\"Soldier\""
     " inventory_size=\"4\"/></class>"},
    {"classes/Archer.sc.xml", "<class id=\"Archer\" parent=\"Soldier\" cpp_class=\"CZRUnit\"><properties maxhealth=\"60\""
                              " display_name=\"Archer\" display_name_plural=\"Archers\"/></class>"},
    {"classes/Slinger.sc.xml", "<class id=\"Slinger\" cpp_class=\"CZRUnit\" entity=\"body\"><method sig=\"idle\" zs=\"s/idle.zs\"/>"
                               "<properties maxhealth=\"40\" radius=\"16\"/></class>"},
    {"classes/Hero.sc.xml", "<class id=\"Hero\" parent=\"Soldier\" cpp_class=\"CZRHero\"><properties max_army=\"10\""
                            " display_name=\"Hero\"/></class>"},
    {"classes/Hall.sc.xml", "<class id=\"Hall\" cpp_class=\"CZRBuilding\" entity=\"body\"><method sig=\"idle\" zs=\"s/idle.zs\"/>"
                            "<properties maxhealth=\"100\" radius=\"30\" inventory_size=\"4\"/></class>"},
    {"classes/Empty.sc.xml", "<class id=\"Empty\" cpp_class=\"CZRScriptObj\"><method sig=\"idle\" zs=\"s/idle.zs\"/></class>"},
    {"classes/Multi.sc.xml", "<class id=\"Multi\" parent=\"Empty\" cpp_class=\"CZRScriptObj\"/>"},
    {"classes/Unit.sc.xml", "<class id=\"Unit\" parent=\"Empty\" cpp_class=\"CZRScriptObj\"/>"},
    {"s/idle.zs", "// void, Obj this\nSleep(1000000);\n"},
    {"s/busy.zs", "reasonText = \"Busy\";\nreturn false;\n"},
    {"s/silent.zs", "return false;\n"},
};

// The demo's bar templates and what they draw with.
const char* const kContentFiles[] = {
    "gameini/infobar/infobar_gaul.ini", "gameini/infobar/infobar_rome.ini", "gameini/cmdbar/cmdbar.ini",
    "gameini/cmdbar/cmdbarrome.ini",    "gameini/cmdbar/empty_gaul.ini",    "gameini/cmdbar/empty_rome.ini",
    "gameres/cmdbar/attack.bmp",        "gameres/cmdbar/walk.bmp",          "gameres/cmdbar/cancel.bmp",
    "gameres/cmdbarRome/cancel.bmp",    "gameres/infobar/gradient.bmp",     "gameres/infobar/thumbback_gaul.bmp",
    "gameres/infobar/thumbback_rome.bmp", "gameres/infobar/strip_gaul.bmp", "gameres/infobar/strip_rome.bmp",
    "gameres/icons/soldier.bmp",        "local/english/fonts/Tahoma16b.apf",
    "gameres/infobar/holder_sel.bmp",   "gameres/infobar/holder_nosel.bmp", "gameres/infobar/holder_back_gaul.bmp",
    "gameres/infobar/holder_back_rome.bmp",
    "gameres/infobar/queue_train.bmp",  "gameres/infobar/queue_wait.bmp",   "gameres/infobar/queue_back_gaul.bmp",
    "gameres/infobar/queue_back_rome.bmp",
};

// Button pictures are named by their width: "w120.bmp" is 120 x 30 (three cells of 40).
const char kCommands[] =
    "<commands>"
    "<cmd name=\"c0\" button=\"w120.bmp\" key=\"A\"/>"
    "<cmd name=\"c1\" button=\"w120.bmp\" key=\"B\"/>"
    "<cmd name=\"c2\" button=\"w180.bmp\" key=\"C\"/>"
    "<cmd name=\"plain\" button=\"w120.bmp\"/>"
    "<cmd name=\"ctrlonly\" button=\"w120.bmp\" mod=\"yes\"/>"
    "<cmd name=\"noctrl\" button=\"w120.bmp\" mod=\"no\"/>"
    "<cmd name=\"busy\" button=\"w120.bmp\" researchverifier=\"s/busy.zs\" key=\"xb\"/>"
    "<cmd name=\"silent\" button=\"w120.bmp\" researchverifier=\"s/silent.zs\"/>"
    "<cmd name=\"nopicture\"/>"
    "<cmd name=\"attach\"/>"
    "<cmd name=\"attack\" button=\"gameres/cmdbar/attack.bmp\"/>"
    "<cmd name=\"walk\" button=\"gameres/cmdbar/walk.bmp\"/>"
    "</commands>";

// Stands in for the window around the controller. Shift and Ctrl are fields that a test sets,
// constants come from a map, and timers are ignored, so nothing happens later on its own.
struct CHost : IZRUserInputHost {
    void Post(IEventTarget*, uint32_t, uint32_t, uint32_t) override {}
    void Cancel(IEventTarget*, uint32_t) override {}
    bool Shift() override { return shift; }
    bool Ctrl() override { return ctrl; }
    CZRView* View() override { return nullptr; }
    // The host takes ownership of each command and keeps it in order of sending. Pointers that
    // tests fish out of the list die when the list is cleared.
    void SendCmd(CZRCmdBase* cmd) override { sent.emplace_back(cmd); }
    uint32_t NormalRandom(uint32_t) override { return 0; }
    bool ConstantText(const char* section, const char* key, std::string* out) override {
        auto it = texts.find(std::string(section) + "." + key);
        // A missing key answers false and leaves the output as it was, which lets a test tell a
        // missing help topic from an opened one.
        if (it == texts.end()) return false;
        *out = it->second;
        return true;
    }
    bool ctrl = false, shift = false;
    std::vector<std::unique_ptr<CZRCmdBase>> sent;
    std::map<std::string, std::string> texts;
};

// The shared pictures the classes and commands ask for, made in memory from their names.
std::map<std::string, std::unique_ptr<CZRSharedBitmap>>& Pictures() {
    // The map owns the pictures for the whole run and gives the same name the same bitmap. Hence
    // the reference hooks set in SetUp can be empty: there is no count to keep.
    static std::map<std::string, std::unique_ptr<CZRSharedBitmap>> pictures;
    return pictures;
}

TSharedBitmap* LoadPicture(const char* name, ErrName* err) {
    int w = 0;
    // Names such as "w120.bmp" give the width; other names, for instance
    // "gameres/icons/soldier.bmp", do not match and go to the real loader, which reads the copies
    // that SetUp wrote.
    if (std::sscanf(name, "w%d.bmp", &w) != 1 || w <= 0) return reinterpret_cast<TSharedBitmap*>(LoadSharedBitmap(name, err));
    auto& slot = Pictures()[name];
    if (!slot) {
        auto bitmap = std::make_unique<CBitmap>();
        EXPECT_EQ(bitmap->Create(w, 30, PIXEL_565, nullptr, 1), nullptr);
        slot = std::make_unique<CZRSharedBitmap>(std::move(bitmap));
    }
    return reinterpret_cast<TSharedBitmap*>(slot.get());
}

class BarsTest : public ::testing::Test {
protected:
    // The order matters. Files come first because the classes and bitmaps are read from them, the
    // picture hooks are set before the commands and classes ask for pictures, and commands are
    // resolved after the classes are registered. The controller comes last, when the world and its
    // players exist.
    void SetUp() override {
        world = std::make_unique<zrtest::CTestWorld>();
        ASSERT_EQ(world->SetupScripts(), nullptr);
        // Written before LoadClasses, which reads its class files from the "classes" folder of
        // this world.
        world->WriteFiles(kFiles);
        world->WriteFile("fonts/zr7.apf", ReadSource("content/data/fonts/zr7.apf"));
        InstallBitmapLoaders();
        InstallFontLoaders();
        DeleteRLCache();
        GetRLCache()->SetLoader(std::make_unique<CEngineResourceLoader>());
        g_Body = Entity{};
        g_Body.bounds = TRect{-16, -40, 16, 0};
        world->UseClassCompiler(nullptr, {{"body", &g_Body}});
        TScriptClassViewHooks& hooks = GetWorld().Hooks().classView;
        // Sends picture requests through LoadPicture, so command buttons get the width that their
        // file name states. The layout tests compute with these widths.
        hooks.loadBitmap = LoadPicture;
        hooks.addRefBitmap = [](TSharedBitmap*) {};
        hooks.releaseBitmap = [](TSharedBitmap*) {};
        for (const char* file : kContentFiles) world->WriteFile(file, ReadSource(std::string("content/") + file));
        // The size leaves out the string's closing zero, so the parser sees the XML text alone.
        ASSERT_EQ(registry.RegisterCmdsFromBuffer(kCommands, sizeof kCommands - 1), nullptr);
        registry.LoadButtons("");
        world->UseCommands(registry);
        ASSERT_EQ(world->LoadClasses("classes"), nullptr);
        world->RegisterClasses();
        // Resolving looks into the class registry, which is filled two lines above; a result of 0
        // is expected for this command set.
        ASSERT_EQ(registry.Resolve(*GetSCRegistry()), 0);
        world->MakeMap(TRect{0, 0, 4095, 4095});
        world->StartScheduler();
        // Three players take part: 0 is the local one, and 1 and 2 serve as others whose relation
        // to the local player a test can set.
        for (int32_t i = 0; i < 3; ++i) {
            GetWorld().State().GetPlayer(i)->Init(i);
            GetWorld().State().GetPlayer(i)->status = kPlayerInGame;
        }
        GetWorld().State().localPlayer = 0;
        SetGameMsClock([] { return 1000u; });  // the strips and fades read the game's clock
        // The host is set before the controller goes live, since bars and rows reach Ctrl, Shift,
        // help texts and sent commands through it.
        input.SetHost(&host);
        input.SetupForPlayer(0);
        SetUserInputController(&input);
        ResetHelpTopic();
    }
    void TearDown() override {
        // The controller points at a member of this fixture, so it is withdrawn before anything is
        // taken down; a stale pointer would reach into a destroyed object in the next test.
        SetUserInputController(nullptr);
        world->ClearObjects();
        // Caches and loaders are shared by the process. Clearing them keeps a picture or font of
        // this world from turning up in the next one.
        DeleteRLCache();
        ResetGraphicsLoaders();
        ResetLanguageList();
        ResetHelpTopic();
        ResetSharedBitmaps();
        SetGameMsClock(nullptr);
    }
    template <class T = CZRUnit> T* Spawn(const char* cls, int32_t player = 0) {
        // Each spawn moves 60 units to the right: the first stands at x = 300, the third at 420.
        // With radii of 16 and 30 the objects do not overlap.
        const int32_t x = 300 + 60 * static_cast<int32_t>(spawned++);
        return world->Spawn<T>(cls, TPoint{x, 300}, player);
    }
    void Select(std::initializer_list<CZRMapObj*> objects) {
        // Clears first, so the selection is exactly the objects given, added in the order given.
        // An empty list leaves nothing selected. The controls are not told; a test sends them
        // kUIEvtSelection where they need it.
        input.ClearSelection(true);
        for (CZRMapObj* o : objects) input.AddToSelection(o, true);
    }
    // Command lists hold these indices into the registry, not names or pointers.
    int32_t Cmd(const char* name) { return registry.FindDescIndex(name); }
    // An event with its first parameter word (the selection change's 0, the army's unit).
    static void Send(CWindow* w, uint32_t code, intptr_t p1 = 0) {
        // Calls the window's handler directly, so the effect is complete when this returns and can
        // be checked on the next line.
        TEvent e;
        e.code = code;
        e.p1 = p1;
        w->OnEvent(&e);
    }

    CCmdRegistry registry;
    std::unique_ptr<zrtest::CTestWorld> world;
    CHost host;
    CZRUserInput input;
    size_t spawned = 0;
};

// ---- Show conditions ----

struct TConditionCase {
    // Printed when the case fails, since the loop gives no other hint which row it was.
    const char* what;
    const char* section;
    bool selectSoldier;  // else the empty selection
    bool visible;
};

// Walks through what decides whether a control shows: the relation flags, the kinds the class
// offers and a value entry that brings flags of its own. The soldier belongs to player 1, who at
// first grants the local player nothing.
TEST_F(BarsTest, ShowConditionsFollowKindsRelationsAndValueEntries) {
    CZRUnit* enemy = Spawn("Soldier", 1);
    const TConditionCase cases[] = {
        {"ShowAll without kind keys shows for the empty selection", "ShowAll=yes\n", false, true},
        {"no flags, no relation: hidden", "ShowVision=no\n", false, false},
        {"queue and holder for a queue-only class: hidden", "ShowAll=yes\nqueue=\nholder=\n", true, false},
        {"queue for a queue-only class: shown", "ShowAll=YES\nqueue=1\n", true, true},
        {"a relation the owner does not grant hides", "ShowControl=yes\n", true, false},
        {"Value 2 overrides the section's flags (control only)", "ShowAll=yes\nValue=2\n", true, false},
    };
    for (const TConditionCase& c : cases) {
        // Each case is read from template text by ReadShowCondition and then tested against the
        // selection, so parsing and judging are checked together.
        CHashIni ini(8, 32);
        const std::string text = std::string("[c]\n") + c.section;
        ini.ReadText(text.c_str(), text.size());
        CUITemplate reader(&ini, nullptr, "c");
        TZRShowCondition condition;
        ReadShowCondition(&reader, &condition);
        if (c.selectSoldier) Select({enemy});
        else input.ClearSelection(true);
        EXPECT_EQ(TestShowCondition(condition), c.visible) << c.what;
    }
    // Once the enemy grants the local player shared control, the control flag and value 2 show.
    GetWorld().State().GetPlayer(1)->SetRelation(*GetWorld().State().GetPlayer(0), 0x20);
    // The rows without a soldier cleared the selection on their way, so the enemy is picked again
    // here for certain.
    Select({enemy});
    // The three numbers are flags, value and kinds, and -1 means no value entry or no demand on
    // kinds. 0x20 is the relation just granted, so the first condition passes. The second passes
    // with flags 0 because value 2 of the Soldier class carries flags 32, which is 0x20.
    EXPECT_TRUE(TestShowCondition(TZRShowCondition{0x20, -1, -1}));
    EXPECT_TRUE(TestShowCondition(TZRShowCondition{0, 2, -1}));
    // 0x10 was not among the granted bits, so shared control alone does not satisfy it.
    EXPECT_FALSE(TestShowCondition(TZRShowCondition{0x10, -1, -1}));
    // The reader's defaults: no "yes" gives flags 0; no kind key gives no requirement.
    CHashIni ini(8, 32);
    // The value is given in hexadecimal, so this also checks that the reader takes 0x3 as 3.
    ini.ReadText("[c]\nValue=0x3\n", std::strlen("[c]\nValue=0x3\n"));
    CUITemplate reader(&ini, nullptr, "c");
    TZRShowCondition condition;
    ReadShowCondition(&reader, &condition);
    EXPECT_EQ(condition.flags, 0);
    EXPECT_EQ(condition.kinds, -1);
    EXPECT_EQ(condition.value, 3);
}

// A building whose settlement has canbecaptured 0 passes the flag test whatever the flags are. The
// hall belongs to player 1 without any relation, so the flags alone would hide it.
TEST_F(BarsTest, ABuildingOfASettlementThatCannotBeCapturedShowsWhateverItsFlags) {
    InstallSettlementResolvers();
    auto* settlement = new CZRSettlement(1, 1, 0, 10, 0, 100, 100, 0, 0, 0, "");
    settlement->canbecaptured = 0;
    auto* hall = Spawn<CZRBuilding>("Hall", 1);
    ASSERT_NE(hall, nullptr);
    // The hall keeps a handle and finds its settlement through the resolvers installed above;
    // without them GetSettlement would have nothing to ask.
    hall->SetSettlementHandle(static_cast<uint16_t>(settlement->GetHandle()));
    Select({hall});
    // These checks make sure that the hall is selected, counts as a building and finds its
    // settlement. If one of them failed, the expectations below could hold or fail for the wrong
    // reason.
    ASSERT_EQ(input.GetSelectionCount(), 1u);
    ASSERT_TRUE(hall->dwFlags & kMapObjBuilding);
    ASSERT_NE(hall->GetSettlement(), nullptr);
    const TZRShowCondition visionOnly{0x10, -1, -1};
    EXPECT_TRUE(TestShowCondition(visionOnly));  // "canbecaptured" 0
    EXPECT_FALSE(TestShowCondition(TZRShowCondition{0x10, -1, 0x01}));  // the kinds still count
    settlement->canbecaptured = 1;
    EXPECT_FALSE(TestShowCondition(visionOnly));
    // 0xFFFF is the handle of no settlement. It also unties the hall before the settlement is
    // deleted below, so the hall is not left with the handle of a dead object.
    hall->SetSettlementHandle(0xFFFF);
    EXPECT_FALSE(TestShowCondition(visionOnly));  // no settlement: the flags decide
    delete settlement;
}

// ---- The bar's fade and refresh ----

class CClockedBar : public CZRInterfaceWnd {
public:
    // Ten pixels wide and two high, as the edges are inclusive. The empty template name gives a
    // bar without controls, and tests add the ones they need.
    CClockedBar() : CZRInterfaceWnd(nullptr, TRect16{0, 0, 9, 1}, "") {}
    uint32_t Now() const override { return now; }
    uint32_t FrameNumber() const override { return frame; }
    // Timers are written down instead of started. A test reads the code and delay, and sends the
    // event itself when it wants the timer to fire.
    void PostToSelf(uint32_t code, uint32_t delay) override { posts.push_back({code, delay}); }
    void CancelOwn(uint32_t code) override { cancels.push_back(code); }
    // One painted frame at the time.
    void Frame(uint32_t at, CDC* dc = nullptr) {
        // The time and the frame number move together, because the brightness advances at most
        // once for each frame number. Calling DrawOverlay without a new number leaves it
        // unchanged.
        now = at;
        ++frame;
        DrawOverlay(dc, Rect());
    }
    void SetStyleBits(uint32_t bits) { m_Style |= bits; }
    uint32_t now = 0, frame = 0;
    std::vector<std::pair<uint32_t, uint32_t>> posts;
    std::vector<uint32_t> cancels;
};

// A control that counts the events it hears.
class CEar : public CUIControl {
public:
    // A visible control with the bar as its parent, so it receives what the bar hands to its
    // controls.
    explicit CEar(CWindow* parent) : CUIControl(parent, TRect16{0, 0, 1, 1}, WS_VISIBLE, 0, 0, nullptr) {}
    intptr_t OnEvent(TEvent* e) override {
        heard.push_back(e->code);
        return 0;
    }
    std::vector<uint32_t> heard;
};

// The brightness runs from 0 to 256 and moves by one for each millisecond. A reversal goes on from
// the value reached, so no jump is seen when a bar is hidden and shown in quick succession.
TEST_F(BarsTest, FadeReversesFromTheBrightnessReachedAndHidingNeedsInactive) {
    CClockedBar bar;
    auto* ear = new CEar(&bar);
    // A new bar is shown at full brightness without fading; Hide needs the INACTIVE style.
    EXPECT_TRUE(bar.IsShown());
    // The style bit is not set yet, so the Hide below is refused and the bar stays as it is.
    EXPECT_FALSE(bar.IsFading());
    bar.Hide();
    EXPECT_TRUE(bar.IsShown());
    EXPECT_FALSE(bar.IsFading());

    bar.SetStyleBits(kBarInactive);
    bar.Frame(1000);
    // Show on a bar that is already shown must not start a fade, or the bar would go dark and come
    // back.
    bar.Show();  // already shown: nothing
    EXPECT_FALSE(bar.IsFading());
    // Make it fully hidden: start from 0 brightness by fading out from 0 (stops at once).
    bar.Hide();
    // No time has passed since Hide, and still this first fade out is expected to be over after
    // one frame, at brightness 0.
    bar.Frame(1000);
    EXPECT_EQ(bar.Brightness(), 0);
    EXPECT_FALSE(bar.IsFading());
    EXPECT_FALSE(ear->GetStyle() & WS_VISIBLE);  // controls go at brightness 0

    // Shown from 0: controls visible again and refreshed at once.
    ear->heard.clear();
    // Show takes the start of the fade from the clock, so the time has to be set before the call.
    bar.now = 2000;
    bar.Show();
    EXPECT_TRUE(ear->GetStyle() & WS_VISIBLE);
    // Controls of a hidden bar miss the periodic refreshes and may be out of date, hence the one
    // refresh as they come back.
    EXPECT_EQ(ear->heard, std::vector<uint32_t>{kUIEvtRefresh});
    // 100 ms after the start at 2000, so the brightness is 100.
    bar.Frame(2100);
    EXPECT_EQ(bar.Brightness(), 100);
    // Reversal at 100: the fade out starts there.
    bar.now = 2100;
    bar.Hide();
    // 50 ms into the fade out that began at 100: 100 - 50 = 50.
    bar.Frame(2150);
    EXPECT_EQ(bar.Brightness(), 50);
    bar.now = 2150;
    ear->heard.clear();
    // The controls were still visible at brightness 50 and have not missed a refresh, which is why
    // none is sent.
    bar.Show();  // from 50: no refresh is sent again
    EXPECT_TRUE(ear->heard.empty());
    // From 50 the full 256 needs 206 ms: after 205 the value is 255 and the fade still runs, and
    // one millisecond later it ends.
    bar.Frame(2150 + 205);
    EXPECT_EQ(bar.Brightness(), 255);
    bar.Frame(2150 + 206);
    EXPECT_EQ(bar.Brightness(), 256);
    EXPECT_FALSE(bar.IsFading());
    // The same frame never moves the brightness twice.
    bar.Hide();
    // The time moves on by 144 ms, but the frame number does not, so the brightness has to stay at
    // 256 although a fade out has begun.
    bar.now = 2500;
    bar.DrawOverlay(nullptr, bar.Rect());
    EXPECT_EQ(bar.Brightness(), 256);
}

// A Hide and a Show at the same moment must keep the brightness reached. From 100 the rest takes
// 156 ms; a restart from 0 would take 256 and show only 155 at the first check.
TEST_F(BarsTest, FadeFromOneHundredReachesFullAfter156Ms) {
    CClockedBar bar;
    bar.SetStyleBits(kBarInactive);
    bar.Hide();
    bar.Frame(0);
    // Far beyond the 256 ms of a full fade, so the bar is dark whatever it started from.
    bar.Frame(300);
    ASSERT_EQ(bar.Brightness(), 0);
    bar.now = 1000;
    bar.Show();
    bar.Frame(1100);
    ASSERT_EQ(bar.Brightness(), 100);
    bar.now = 1100;
    bar.Hide();
    bar.now = 1100;
    bar.Show();
    bar.Frame(1100 + 155);
    EXPECT_EQ(bar.Brightness(), 255);
    bar.Frame(1100 + 156);
    EXPECT_EQ(bar.Brightness(), 256);
}

// Checks the fade on real pixels and its limit to the bar's own rectangle.
TEST_F(BarsTest, FadeScalesEveryChannelOfThePaintedArea) {
    CClockedBar bar;
    bar.SetStyleBits(kBarInactive);
    bar.Hide();
    bar.Frame(0);
    bar.now = 0;
    bar.Show();
    CBitmap target;
    // Two pixels wider than the bar, so there is a column outside it to compare with.
    ASSERT_EQ(target.Create(12, 2, PIXEL_565, nullptr, 1), nullptr);
    CMemoryDC dc(&target);
    const uint32_t white = 0xFFFF;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 12; ++x) target.SetPixel(x, y, white);
    bar.Frame(128, &dc);  // brightness 128 of 256
    EXPECT_EQ(bar.Brightness(), 128);
    // Each channel of white is multiplied by 128 and divided by 256, rounding down: 31 becomes 15
    // for red and blue, and 63 becomes 31 for green.
    EXPECT_EQ(target.GetPixel(0, 0), (15u << 11) | (31u << 5) | 15u);
    EXPECT_EQ(target.GetPixel(9, 1), (15u << 11) | (31u << 5) | 15u);
    // The bar's right edge is 9, inclusive, so column 10 is the first one that must keep its
    // white.
    EXPECT_EQ(target.GetPixel(10, 0), white);  // outside the bar
}

// A refresh event has two effects: it reaches the controls while the bar is shown, and it orders
// the next one. Other events of the interface family are handed on to the controls without
// touching the timer.
TEST_F(BarsTest, RefreshTimerRefreshesControlsOnlyWhileShownAndPassesTheFamilyOn) {
    CClockedBar bar;
    bar.SetRefreshPeriod(150);
    auto* ear = new CEar(&bar);
    Send(&bar, kUIEvtRefresh);
    EXPECT_EQ(ear->heard, std::vector<uint32_t>{kUIEvtRefresh});
    // One refresh orders exactly one more, so the chain goes on without piling up.
    ASSERT_EQ(bar.posts.size(), 1u);
    EXPECT_EQ(bar.posts[0], (std::pair<uint32_t, uint32_t>{kUIEvtRefresh, 150}));
    Send(&bar, kUIEvtArmyJoin, 7);
    // 0x170500FF is still passed on and 0x17050100 is not, which marks the upper end of the
    // family.
    Send(&bar, 0x170500FF);
    Send(&bar, 0x17050100);  // outside the family
    EXPECT_EQ(ear->heard, (std::vector<uint32_t>{kUIEvtRefresh, kUIEvtArmyJoin, 0x170500FF}));
    // Hidden: the timer keeps running but the controls are not refreshed.
    bar.SetStyleBits(kBarInactive);
    bar.Hide();
    ear->heard.clear();
    Send(&bar, kUIEvtRefresh);
    EXPECT_TRUE(ear->heard.empty());
    // The hidden bar still ordered its next refresh. If it stopped, a bar shown again would have
    // no timer running.
    EXPECT_EQ(bar.posts.size(), 2u);
    // Open drops pending refreshes and starts the timer again.
    bar.Open();
    // Open cancels before it posts. Without the cancel an earlier refresh would stay pending
    // beside the new one, and two chains would run at once.
    EXPECT_EQ(bar.cancels, std::vector<uint32_t>{kUIEvtRefresh});
    EXPECT_EQ(bar.posts.back(), (std::pair<uint32_t, uint32_t>{kUIEvtRefresh, 150}));
}

// The refresh waits on the game's clock: frames drawn before the period has passed on it do not
// refresh, the first one after does, and the next refresh is due a period later.
TEST_F(BarsTest, RefreshFollowsTheGamesClockFrameByFrame) {
    // Overrides the clock alone and leaves posting as it is in the real class, so FrameTick
    // decides by itself when a refresh is due.
    class CGameClockBar : public CZRInterfaceWnd {
    public:
        CGameClockBar() : CZRInterfaceWnd(nullptr, TRect16{0, 0, 9, 1}, "") {}
        uint32_t Now() const override { return now; }
        uint32_t now = 1000;
    } bar;
    bar.SetRefreshPeriod(500);
    auto* ear = new CEar(&bar);
    bar.Open();
    ear->heard.clear();
    std::vector<uint32_t> refreshedAt;
    // Steps of 50 ms from the opening at 1000 with a period of 500: refreshes are due at 1500 and
    // 2000, and the next one at 2500 lies beyond the end of the loop.
    for (uint32_t t = 1000; t <= 2200; t += 50) {
        bar.now = t;
        const size_t before = ear->heard.size();
        bar.FrameTick();
        // The comparison below sees one entry per time either way, so what matters is that the
        // second tick does not put off the next refresh.
        bar.FrameTick();  // a second call in the same frame does nothing more
        if (ear->heard.size() > before) refreshedAt.push_back(t);
    }
    EXPECT_EQ(refreshedAt, (std::vector<uint32_t>{1500, 2000}));
    // A fresh Open starts the period again from its own time.
    bar.now = 2100;
    // Opening at 2100 makes the refresh due at 2600. Had the old one at 2500 survived, the tick at
    // 2550 would have fired it.
    bar.Open();
    ear->heard.clear();
    bar.now = 2550;
    bar.FrameTick();
    EXPECT_TRUE(ear->heard.empty());
    bar.now = 2600;
    bar.FrameTick();
    EXPECT_EQ(ear->heard, std::vector<uint32_t>{kUIEvtRefresh});
}

// The topic is looked up at each click, so the constant can be added after the first one and works
// from then on.
TEST_F(BarsTest, RightClickOpensTheBarsHelpTopicFromTheConstants) {
    CClockedBar bar;
    bar.OnMouse(EV_RBUTTONDOWN, TPoint16{1, 1});
    EXPECT_EQ(LastHelpTopic(), "");  // key missing: nothing opens
    host.texts["GamePlay.UpperInterfaceHelp"] = "upper_bar";
    bar.OnMouse(EV_RBUTTONDOWN, TPoint16{1, 1});
    EXPECT_EQ(LastHelpTopic(), "upper_bar");
}

// ---- Control types ----

class LoaderTest : public BarsTest {
protected:
    // Loads the section "c" of the template text as a child of the dialog.
    ErrName Load(const std::string& text, CWindow** out) {
        // The ini data and the reader are members because they are needed past this function's
        // end. A second Load replaces them, while the controls loaded earlier stay in the dialog.
        ini = std::make_unique<CHashIni>(8, 64);
        // The empty section in front is the parameter section that the reader is given by name;
        // the control itself is always read from "c".
        const std::string full = "[bar Params]\n" + text;
        ini->ReadText(full.c_str(), full.size());
        reader = std::make_unique<CUITemplate>(ini.get(), "bar Params", "c");
        *out = nullptr;
        // The control becomes a child of the dialog, and the type table turns the text after
        // "Type=" into the loader to run.
        return LoadControl(out, dialog.get(), reader.get(), kZRUITypeTable);
    }
    std::string LogText() { return logged; }
    void SetUp() override {
        BarsTest::SetUp();
        // Both pictures have a magenta pixel at the top left. Their sizes matter below: the strip
        // tests count on a width of 300, the brush tests on cells of 16 in a width of 64.
        world->WriteFile("img.bmp", Bmp(300, 20));
        world->WriteFile("brush.bmp", Bmp(64, 32));
        logged.clear();
        // The log is dropped before the sink is changed and once more in TearDown, so no log set
        // up with one sink lives on with the other.
        DeleteLog();
        previous = SetDebugOutputSink([](const char* t) { logged += t; });
    }
    void TearDown() override {
        // This has to come before BarsTest::TearDown, which deletes the picture cache; the
        // controls would otherwise return their pictures to a cache that is gone.
        dialog.reset();  // its controls give their pictures back to the cache
        SetDebugOutputSink(previous);
        DeleteLog();
        BarsTest::TearDown();
    }
    // Static because the sink is a plain function without captures and can reach no member of the
    // fixture. SetUp empties it for each test.
    static std::string logged;
    DebugOutputSink previous = nullptr;
    std::unique_ptr<CUIDialog> dialog = std::make_unique<CUIDialog>(nullptr, TRect16{0, 0, 639, 79}, 0);
    std::unique_ptr<CHashIni> ini;
    std::unique_ptr<CUITemplate> reader;
};
std::string LoaderTest::logged;

// Pins both the names and their order. The table has no length; it ends at the first row with a
// null name, so a loop over it needs that row.
TEST_F(LoaderTest, TypeTableHoldsTheGameRowsInOrder) {
    std::vector<std::string> names;
    for (const TUITypeEntry* e = kZRUITypeTable; e->name; ++e) names.push_back(e->name);
    const std::vector<std::string> want = {
        "List", "SpinButton", "Spin", "Window", "Control", "Combobox", "PlayerCombobox", "Dialog", "Button",
        "TextW", "EditW", "Text", "Edit", "Frame", "Background", "DarkFrame", "Scroll", "ImageButton",
        "SelectionName", "SelectionHealth", "SelectionHealthText", "UIInventory", "BuildingQueue", "UIHolder",
        "ZRButton", "Icon", "InfobarIcon", "InfobarText", "Thumbnail", "BrushSize", "BmpScroll", "Combiner",
        "ZRMenuBack"};
    EXPECT_EQ(names, want);
}

// Each character of "Frames" is one frame number counted from 1 and stored counted from 0, so
// "312" becomes 2, 0, 1.
TEST_F(LoaderTest, BrushSizeFramesAreDigitsFromOneCutAtSeven) {
    CWindow* w = nullptr;
    ASSERT_EQ(Load("[c]\nType=BrushSize\nImage=brush.bmp\nItemWidth=16\nItemHeight=16\nFrames=312\n", &w), nullptr);
    auto* brush = ZrCast<CZRUIBrushSize>(w);
    ASSERT_NE(brush, nullptr);
    ASSERT_EQ(brush->FrameCount(), 3);
    EXPECT_EQ(brush->Frame(0), 2);
    EXPECT_EQ(brush->Frame(1), 0);
    EXPECT_EQ(brush->Frame(2), 1);
    // A click picks the cell under the pointer.
    brush->OnMouse(EV_LBUTTONDOWN, TPoint16{static_cast<int16_t>(brush->Rect().left + 35), 0});
    EXPECT_EQ(brush->Selected(), 2);
    ASSERT_EQ(Load("[c]\nType=BrushSize\nImage=brush.bmp\nItemWidth=16\nItemHeight=16\nFrames=123456789123\n", &w), nullptr);
    // Twelve digits are given and seven kept without an error. The last one kept is the digit 7,
    // stored as 6.
    EXPECT_EQ(ZrCast<CZRUIBrushSize>(w)->FrameCount(), kBrushSizeMaxFrames);
    EXPECT_EQ(ZrCast<CZRUIBrushSize>(w)->Frame(6), 6);
}

// Each case lacks one required key or gives it a bad value, while the keys before it are in order.
// That way the line in the log shows which check failed.
TEST_F(LoaderTest, MissingRequiredKeysFailWithTheirLines) {
    struct Case {
        const char* section;
        const char* line;
    };
    const Case cases[] = {
        {"Type=BrushSize\nItemWidth=16\nItemHeight=16\nFrames=1\n",
         "'Image' key not found or has invalid value while loading a 'BrushSize' control!"},
        {"Type=BrushSize\nImage=brush.bmp\nItemHeight=16\nFrames=1\n",
         "'ItemWidth' key not found or has invalid value while loading a 'BrushSize' control!"},
        {"Type=BrushSize\nImage=brush.bmp\nItemWidth=16\nFrames=1\n",
         "'ItemHeight' key not found or has invalid value while loading a 'BrushSize' control!"},
        {"Type=BrushSize\nImage=brush.bmp\nItemWidth=16\nItemHeight=16\nFrames=1x\n",
         "'Frames' key not found or has invalid value while loading a 'BrushSize' control!"},
        {"Type=BmpScroll\nSpeed=3\n", "Image not found while loading a 'BmpScroll' control!"},
        {"Type=BmpScroll\nImage=img.bmp\n", "'Speed' key not found or has invalid value while loading a 'BmpScroll' control!"},
        {"Type=Icon\nImage=nothere.bmp\n", "Icon not found while loading an 'Icon' control!"},
        {"Type=SelectionHealth\nArmyHealthBar=0\nFont=fonts/zr7.apf\n",
         "'GradientImage' key not found or has invalid value while loading a 'SelectionHealth' control!"},
        {"Type=SelectionHealth\nGradientImage=img.bmp\nFont=fonts/zr7.apf\n",
         "'ArmyHealthBar' key not found while loading a 'SelectionHealth' control!"},
        {"Type=SelectionHealth\nGradientImage=img.bmp\nArmyHealthBar=1\n",
         "'Font' key not found while loading a 'SelectionHealth' control!"},
        {"Type=Thumbnail\nBackImage=nothere\n",
         "'BackImage' key not found or has invalid value while loading a 'Thumbnail' control!"},
    };
    for (const Case& c : cases) {
        // The log is emptied for each case; otherwise a line from an earlier case could satisfy
        // the search.
        logged.clear();
        CWindow* w = nullptr;
        EXPECT_EQ(Load(std::string("[c]\n") + c.section, &w), ERR_INVALIDFORMAT) << c.line;
        // A failed load must hand back no window, so that callers do not use a control that was
        // taken down again.
        EXPECT_EQ(w, nullptr) << c.line;
        EXPECT_NE(logged.find(c.line), std::string::npos) << c.line << "\nlog: " << logged;
    }
    // Every load in the loop failed, so a child left in the dialog here would be a control that
    // its loader did not clean up.
    EXPECT_EQ(dialog->FirstChild(), nullptr);  // nothing half-built stays behind
}

// The control "Brush" has no "Frames" key. One bad control is enough to fail the whole bar.
TEST_F(LoaderTest, ABarWhoseControlFailsDoesNotLoad) {
    world->WriteFile("gameini/broken.ini", "[broken Params]\n[broken]\nType=Dialog\n[broken Objects]\nBrush=\n"
                                           "[Brush]\nType=BrushSize\nImage=brush.bmp\nItemWidth=16\nItemHeight=16\n");
    // A constructor cannot return an error, so the bar keeps it and the caller has to ask
    // LoadError before using the bar.
    CZRInterfaceWnd bar(nullptr, TRect16{0, 0, 639, 79}, "gameini/broken.ini");
    EXPECT_EQ(bar.LoadError(), ERR_INVALIDFORMAT);
    EXPECT_NE(logged.find("'Frames' key not found or has invalid value while loading a 'BrushSize' control!"), std::string::npos);
}

// The offset follows from the time since the start and not from the number of calls, so skipped
// frames do not slow the strip down.
TEST_F(LoaderTest, ScrollStripMovesAtItsSpeedAndWraps) {
    CWindow* w = nullptr;
    ASSERT_EQ(Load("[c]\nType=BmpScroll\nRect=0,0,99,19\nImage=img.bmp\nSpeed=30\n", &w), nullptr);
    auto* strip = ZrCast<CZRUIBmpScrollCtl>(w);
    ASSERT_NE(strip, nullptr);
    strip->SetStart(1000, 0);
    // Five seconds after the start at 30 pixels a second make 150.
    strip->Advance(6000);
    EXPECT_EQ(strip->Offset(), 150);
    // 12 seconds make 360 pixels, and 360 - 300 leaves an offset of 60.
    strip->Advance(1000 + 12000);  // 360 pixels: once round the 300-pixel picture
    EXPECT_EQ(strip->Offset(), 60);
}

// A strip wider than two of its pictures is covered to its right edge whatever the offset.
TEST_F(LoaderTest, AWideScrollStripIsCoveredToItsRightEdge) {
    CWindow* w = nullptr;
    ASSERT_EQ(Load("[c]\nType=BmpScroll\nRect=0,0,999,19\nImage=img.bmp\nSpeed=30\n", &w), nullptr);
    auto* strip = ZrCast<CZRUIBmpScrollCtl>(w);
    ASSERT_NE(strip, nullptr);
    CBitmap target;
    ASSERT_EQ(target.Create(1000, 20, PIXEL_555, nullptr, 0), nullptr);
    CMemoryDC dc(&target);
    // The strip is 1000 pixels wide and the picture 300, so drawing it twice would cover 600 at
    // the most. The offsets are the start, the middle and the last pixel before the wrap.
    for (int32_t offset : {0, 150, 299}) {
        SCOPED_TRACE(offset);
        // Magenta in 15-bit colour marks what was not drawn over. The picture has that colour in
        // its top-left pixel alone, and the count reads row 10, so a hit there means bare ground.
        dc.FillRect(TRect16{0, 0, 999, 19}, 0x7C1F);
        // Starting at the present moment of the fixed clock leaves no time passed, so Draw uses
        // exactly the offset given.
        strip->SetStart(GameMsNow(), offset);
        strip->Draw(&dc, strip->Rect());
        int32_t bare = 0;
        for (int32_t x = 0; x < 1000; ++x) bare += dc.GetPixel(x, 10) == 0x7C1Fu;
        EXPECT_EQ(bare, 0);
    }
}

// The two numbers after the picture's name give the point whose colour is transparent. Without
// them no colour is, shown as -1, and a magenta pixel would be drawn like any other.
TEST_F(LoaderTest, IconTakesItsTransparentColourOnlyFromAKeyPoint) {
    CWindow* w = nullptr;
    ASSERT_EQ(Load("[c]\nType=Icon\nRect=0,0,63,31\nImage=brush.bmp\nShowAll=yes\n", &w), nullptr);
    EXPECT_EQ(ZrCast<CZRUIIcon>(w)->Transparent(), -1);
    ASSERT_EQ(Load("[c]\nType=Icon\nRect=0,0,63,31\nImage=brush.bmp,0,0\nShowAll=yes\n", &w), nullptr);
    auto* icon = ZrCast<CZRUIIcon>(w);
    EXPECT_NE(icon->Transparent(), -1);
    // The key pixel does not hit; the rest of the picture does.
    const TRect16 r = icon->Rect();
    EXPECT_FALSE(icon->ContainsPoint(TPoint16{r.left, r.top}));
    // One pixel to the right the picture has its plain colour, so the same row is hit there.
    EXPECT_TRUE(icon->ContainsPoint(TPoint16{static_cast<int16_t>(r.left + 1), r.top}));
}

// The same word can need different translations in different places. The text is looked up with
// its context first, "Gold@infobar_gaul Params:GoldText", and the bare "Gold" serves controls that
// have no entry of their own.
TEST_F(LoaderTest, TextsAreTranslatedInTheContextOfTheParamsSectionAndControl) {
    // The font goes into the language's folder as well, since SetLanguage below makes that
    // language the current one.
    world->WriteFile("local/english/fonts/zr7.apf", ReadSource("content/data/fonts/zr7.apf"));
    world->WriteFile("local/english/game.loc.xml",
                     "<translationtable>"
                     "<translationtableentry text=\"Gold@infobar_gaul Params:GoldText\" result=\"Or\"/>"
                     "<translationtableentry text=\"Gold\" result=\"Plain\"/>"
                     "</translationtable>");
    ASSERT_TRUE(GetLanguageList()->SetLanguage("english"));
    world->WriteFile("gameini/infobar/infobar_gaul.ini",
                     "[infobar_gaul Params]\n[infobar_gaul]\nType=Dialog\nRect=0,0,639,79\n[infobar_gaul Objects]\nGoldText=\nOther=\n"
                     "[GoldText]\nType=TextW\nRect=10,10,200,30\nFont=fonts/zr7.apf\nText=Gold\n"
                     "[Other]\nType=TextW\nRect=10,40,200,60\nFont=fonts/zr7.apf\nText=Gold\n");
    CZRInterfaceWnd bar(nullptr, TRect16{0, 0, 639, 79}, "gameini/infobar/infobar_gaul.ini");
    ASSERT_EQ(bar.LoadError(), nullptr);
    std::vector<std::string> texts;
    // Walking from the last child back gives the controls in the order in which the "Objects"
    // section names them, so GoldText comes first.
    for (CWindow* c = bar.LastChild(); c; c = c->Prev()) {
        char t[64] = {};
        ASSERT_NE(ZrCast<CUITextW>(c), nullptr);
        ZrCast<CUITextW>(c)->GetText(t, sizeof t);
        texts.push_back(t);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"Or", "Plain"}));
}

// One template section builds a background with an inner frame, a text and two bullet pictures.
// Leaving out a bullet fails the whole control.
TEST_F(LoaderTest, MenuFrameCompositeNeedsBothBullets) {
    world->WriteFile("fonts/Tahoma16b.apf", ReadSource("content/local/english/fonts/Tahoma16b.apf"));
    const std::string section =
        "[c]\nType=ZRMenuBack\nRect=10,10,209,109\nId=5\nTextId=6\nFont=fonts/Tahoma16b.apf\nText=Options\n"
        "Image=brush.bmp\nImageType=ABAAC\ntopOffs=4\nleftOffs=3\nrightOffs=-3\nbottomOffs=-4\nTextYPos=8\n";
    CWindow* w = nullptr;
    ASSERT_EQ(Load(section + "LeftImage=brush.bmp,0,0\nRightImage=brush.bmp,0,0\n", &w), nullptr) << logged;
    auto* back = ZrCast<CZRUIMenuBack>(w);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetId(), 5u);
    ASSERT_NE(back->frame, nullptr);
    // The offsets are added to the edges of 10, 10, 209, 109: 10 + 3 = 13, 10 + 4 = 14, 209 - 3 =
    // 206 and 109 - 4 = 105. The right and bottom offsets are negative to move inwards.
    EXPECT_EQ(back->frame->Rect().left, 13);
    EXPECT_EQ(back->frame->Rect().top, 14);
    EXPECT_EQ(back->frame->Rect().right, 206);
    EXPECT_EQ(back->frame->Rect().bottom, 105);
    ASSERT_NE(back->text, nullptr);
    EXPECT_EQ(back->text->GetId(), 6u);
    // TextYPos counts from the top of the whole control: 10 + 8 = 18.
    EXPECT_EQ(back->text->Rect().top, 18);
    // The bullet is marked unconditional, which sets it apart from other icons that follow a show
    // condition, and it takes its transparent colour from the point 0,0.
    EXPECT_TRUE(back->left && back->left->unconditional && back->left->Transparent() != -1);
    logged.clear();
    // The left bullet is complete here, so the line in the log is about the right one.
    EXPECT_EQ(Load(section + "LeftImage=brush.bmp,0,0\n", &w), ERR_INVALIDFORMAT);
    EXPECT_NE(logged.find("RightIcon not found while loading an 'MenuFrame' control!"), std::string::npos) << logged;
}

// A combiner has no picture of its own. It finds two controls by their ids and sets their
// rectangles, and while its condition fails both get its own rectangle.
TEST_F(LoaderTest, CombinerFindsItsRowsAndSharesItsRectangleWhenHidden) {
    CWindow* first = nullptr;
    CWindow* second = nullptr;
    ASSERT_EQ(Load("[c]\nType=Control\nId=0x30\nRect=0,0,9,9\n", &first), nullptr);
    ASSERT_EQ(Load("[c]\nType=Control\nId=0x31\nRect=20,0,29,9\n", &second), nullptr);
    CWindow* w = nullptr;
    ASSERT_EQ(Load("[c]\nType=Combiner\nRect=0,40,299,79\nId1=0x30\nId2=0x31\nShowVision=yes\n", &w), nullptr);
    // The rows have to be loaded before this event, as the ids are looked up when the dialog
    // opens. The combiner then turns itself invisible and inactive.
    Send(w, EV_STORELAYOUT);  // the dialog opens
    EXPECT_TRUE(w->GetStyle() & WS_INACTIVE);
    EXPECT_FALSE(w->GetStyle() & WS_VISIBLE);
    input.ClearSelection(true);  // no relation, no selection: the condition fails
    Send(w, kUIEvtRefresh);
    // Both controls started with rectangles of their own, 0 to 9 and 20 to 29, so equality shows
    // that the combiner moved them.
    EXPECT_EQ(first->Rect(), w->Rect());
    EXPECT_EQ(second->Rect(), w->Rect());
}

// The list is filled when the dialog opens and not when the control loads, so names that change
// between two openings are picked up.
TEST_F(LoaderTest, PlayerComboListsNamesThenNumberedPlayersOnEveryOpening) {
    GetWorld().State().GetPlayer(0)->name = "Alda";
    GetWorld().State().GetPlayer(1)->name = "Bran";
    const std::string parts =
        "Font=fonts/zr7.apf\nButtonImage=brush.bmp\nScrollUpImage=brush.bmp\nScrollDownImage=brush.bmp\n"
        "ScrollBack=brush.bmp\nThumbImage=brush.bmp\nRectWH=10,10,120,18\n";
    CWindow* w = nullptr;
    ASSERT_EQ(Load("[c]\nType=PlayerCombobox\nNumberPlayers=4\n" + parts, &w), nullptr) << logged;
    auto* combo = ZrCast<CZRUIPlayerComboBox>(w);
    ASSERT_NE(combo, nullptr);
    ASSERT_NE(combo->List(), nullptr);
    Send(combo, EV_STORELAYOUT);  // the dialog opens
    std::vector<std::string> names;
    // Two players have names. The rows without one show "Player" and a number counted from 1, so
    // index 2 reads "Player 3".
    for (uint32_t i = 0; i < combo->List()->ItemCount(); ++i) names.push_back(combo->List()->Item(static_cast<int32_t>(i))->text);
    EXPECT_EQ(names, (std::vector<std::string>{"Alda", "Bran", "Player 3", "Player 4"}));
    EXPECT_EQ(combo->GetSelection(), 0);
    // Moves the choice away from the first row, so that the check after the second opening proves
    // that it is set back.
    combo->SetSelection(2, 0);
    Send(combo, EV_STORELAYOUT);  // opened again: listed anew, the first selected
    // Still four rows: the old ones are removed before the list is filled again.
    EXPECT_EQ(combo->List()->ItemCount(), 4u);
    EXPECT_EQ(combo->GetSelection(), 0);
    // Counts outside 1..16 are held to them.
    ASSERT_EQ(Load("[c]\nType=PlayerCombobox\nNumberPlayers=40\n" + parts, &w), nullptr);
    // 40 is held to the greatest count of 16, and 0 below is raised to 1. Neither makes the load
    // fail.
    EXPECT_EQ(ZrCast<CZRUIPlayerComboBox>(w)->Players(), 16);
    ASSERT_EQ(Load("[c]\nType=PlayerCombobox\nNumberPlayers=0\n" + parts, &w), nullptr);
    EXPECT_EQ(ZrCast<CZRUIPlayerComboBox>(w)->Players(), 1);
}

// ---- Icon rows ----

TEST(IconRowLayout, SpreadsClampsAndSqueezes) {
    struct Case {
        int32_t count, space, step, remainder;
    };
    // The row is 200 wide, an icon 40, and the space may run from -20 to 10. Two icons leave 120
    // for one gap, held to 10, a step of 50. Ten icons at -20 would need 9 * 20 + 40 = 220, which
    // is too much, so the 160 pixels beyond one icon are shared out: 160 / 9 is 17 with 7 left
    // over.
    const Case cases[] = {{1, 1, 0, 0}, {2, 10, 50, 0}, {10, -20, 17, 7}, {4, 10, 50, 0}};
    for (const Case& c : cases) {
        const TZRRowLayout l = LayoutIconRow(200, c.count, 40, -20, 10);
        EXPECT_EQ(l.space, c.space) << c.count;
        EXPECT_EQ(l.step, c.step) << c.count;
        EXPECT_EQ(l.remainder, c.remainder) << c.count;
    }
}

// Records the actions a row reports as "index:action", so a whole series of mouse events can be
// compared at once. Hovering is left out, because it comes with plain mouse movement and would
// clutter the list.
class CActionRow : public CZRUIIconRow {
public:
    CActionRow() : CZRUIIconRow(nullptr, TRect16{0, 0, 199, 49}, WS_VISIBLE) {
        // These are the same measures as in the layout test, in a row of the same width of 200, so
        // its results apply here too.
        iconWidth = 40, iconHeight = 40, iconY = 5, leastSpace = -20, greatestSpace = 10;
        showFlags = static_cast<int32_t>(0x80000000u);
    }
    void Fill(int n) { SetEntries(std::vector<TZRRowEntry>(static_cast<size_t>(n))); }
    void OnItemAction(int32_t index, int32_t action) override {
        if (action != kRowHover) actions.push_back(std::to_string(index) + ":" + std::to_string(action));
    }
    std::vector<std::string> actions;
};

TEST_F(BarsTest, IconRowPlacesFindsAndClicksEntries) {
    CActionRow row;
    row.Fill(1);
    EXPECT_EQ(row.Placement()[0].x, 0);  // a single entry at the left edge
    row.Fill(10);
    const auto placed = row.Placement();
    ASSERT_EQ(placed.size(), 10u);
    // With step 17 and remainder 7 of 9, the second icon is at 17. At the third the remainders add
    // up to 14, which is over 9 and gives one more pixel: 34 + 1 = 35.
    EXPECT_EQ(placed[1].x, 17);
    EXPECT_EQ(placed[2].x, 35);  // the remainder adds a pixel now and then
    EXPECT_EQ(placed[1].visibleLeft, 20);  // shown from 20 pixels after its predecessor's left edge
    row.Fill(2);
    struct Probe {
        int16_t x, y;
        int32_t index;
    };
    // The two icons cover x 0 to 39 and 50 to 89. The test expects no hit at y 5, the icon's upper
    // edge, nor at y 45, just past its lower one; x 199 lies beyond the second icon.
    for (const Probe& p : {Probe{20, 20, 0}, Probe{60, 20, 1}, Probe{60, 5, -1}, Probe{60, 45, -1}, Probe{199, 20, -1}})
        EXPECT_EQ(row.EntryAt(TPoint16{p.x, p.y}), p.index) << p.x << "," << p.y;
    // A press and a release over the same entry is a click; Ctrl makes it a Ctrl-click; the right
    // button a right click; a release elsewhere nothing.
    auto click = [&](uint32_t down, uint32_t up, int16_t x, int16_t x2) {
        // Both events are needed for a click. The row remembers the entry pressed and compares it
        // with the one under the pointer at the release.
        row.OnMouse(down, TPoint16{x, 20});
        row.OnMouse(up, TPoint16{x2, 20});
    };
    click(EV_LBUTTONDOWN, EV_LBUTTONUP, 60, 60);
    host.ctrl = true;
    click(EV_LBUTTONDOWN, EV_LBUTTONUP, 20, 20);
    host.ctrl = false;
    click(EV_RBUTTONDOWN, EV_RBUTTONUP, 60, 60);
    click(EV_LBUTTONDOWN, EV_LBUTTONUP, 20, 60);
    row.OnMouse(EV_LBUTTONDBL, TPoint16{60, 20});
    // Four actions for five gestures: press at 20 and release at 60 are over different entries and
    // report nothing. A double click is reported from its own event, without a press before it.
    EXPECT_EQ(row.actions, (std::vector<std::string>{"1:0", "0:1", "1:7", "1:8"}));
}

// While its condition holds, a combiner gives the first row the room its icons need and the second
// row the rest. It is then followed through an empty first row and through missing template keys.
TEST_F(LoaderTest, CombinerSharesARowBetweenTwoIconRows) {
    const std::string keys =
        "IconWidth=40\nIconHeight=40\nMinIconSpace=-20\nMaxIconSpace=10\nIconYPosition=0\nHealthBarYPosition=36\n"
        "NumberYPosition=20\nGradientImage=brush.bmp\nHealthWidth=30\nFont=fonts/zr7.apf\nTextColor=255,255,255\n"
        "ShowAll=yes\n";
    CWindow* holder = nullptr;
    CWindow* queue = nullptr;
    const std::string rowKeys = keys + "BackImage=brush.bmp\nBackGlowImage=brush.bmp\nGlowInterval=100\nGlowPeriod=400\n";
    ASSERT_EQ(Load("[c]\nType=UIInventory\nId=0x30\nRect=0,0,9,9\n" + rowKeys, &holder), nullptr) << logged;
    ASSERT_EQ(Load("[c]\nType=UIInventory\nId=0x31\nRect=0,0,9,9\n" + rowKeys, &queue), nullptr) << logged;
    // The entries have no contents, since the number of icons alone decides the width the row asks
    // for.
    ZrCast<CZRUIIconRow>(holder)->SetEntries(std::vector<TZRRowEntry>(3));
    CWindow* w = nullptr;
    ASSERT_EQ(Load("[c]\nType=Combiner\nRect=0,40,299,79\nId1=0x30\nId2=0x31\nShowAll=yes\n", &w), nullptr);
    Send(w, EV_STORELAYOUT);
    input.ClearSelection(true);
    Send(w, kUIEvtRefresh);
    // Three icons 40 wide, 10 apart: the holder takes 140 pixels, the queue starts where a fourth
    // icon would.
    EXPECT_EQ(holder->Rect().left, 0);
    // Three icons with two gaps of 10 take 3 * 40 + 20 = 140 pixels, so 0 to 139. The second row
    // begins after one more gap, at 150.
    EXPECT_EQ(holder->Rect().right, 139);
    EXPECT_EQ(queue->Rect().left, 150);
    EXPECT_EQ(queue->Rect().right, 299);
    // With the first row empty the second takes the whole rectangle.
    ZrCast<CZRUIIconRow>(holder)->SetEntries({});
    Send(w, kUIEvtRefresh);
    EXPECT_EQ(queue->Rect(), w->Rect());
    // A left edge beyond the right one is an empty rectangle, which keeps the row without entries
    // from being drawn or hit.
    EXPECT_GT(holder->Rect().left, holder->Rect().right);
    // A row without its required keys names the first one missing.
    logged.clear();
    // IconWidth is present, so IconHeight is the first key found missing. The line names
    // 'QueueVisualization' because the keys common to icon rows are read by one routine for the
    // different controls.
    EXPECT_EQ(Load("[c]\nType=UIInventory\nIconWidth=40\nBackImage=brush.bmp\nBackGlowImage=brush.bmp\n", &w), ERR_INVALIDFORMAT);
    EXPECT_NE(logged.find("'IconHeight' key not found while loading a 'QueueVisualization' control!"), std::string::npos);
    // The inventory's own pictures come first; missing glow times take defaults with a line.
    logged.clear();
    EXPECT_EQ(Load("[c]\nType=UIInventory\nBackImage=brush.bmp\n" + keys, &w), ERR_INVALIDFORMAT);
    EXPECT_NE(logged.find("'BackGlowImage' key not found or has invalid value while loading a 'UIInventory' control!"),
              std::string::npos);
    logged.clear();
    ASSERT_EQ(Load("[c]\nType=UIInventory\nBackImage=brush.bmp\nBackGlowImage=brush.bmp\n" + keys, &w), nullptr);
    // Missing glow times are not fatal, unlike missing pictures: the control loads, takes the
    // default constants and leaves a line in the log.
    EXPECT_EQ(ZrCast<CZRUIInventory>(w)->glowInterval, kInventoryGlowInterval);
    EXPECT_EQ(ZrCast<CZRUIInventory>(w)->glowPeriod, kInventoryGlowPeriod);
    EXPECT_NE(logged.find("'GlowPeriod' key not found"), std::string::npos);
}

class CTestHolder : public CZRUIHolder {
public:
    // The measures are set by hand because no template is read here, and the condition lets the
    // row show for whatever the tests select.
    CTestHolder() : CZRUIHolder(nullptr, TRect16{0, 0, 299, 49}, WS_VISIBLE) {
        iconWidth = 40, iconHeight = 40, leastSpace = -20, greatestSpace = 10;
        showFlags = static_cast<int32_t>(0x80000000u);
        condition = TZRShowCondition{static_cast<int32_t>(0x80000000u), -1, -1};
    }
    // Opens the protected handler to the tests, which can then act on an entry by its index
    // without working out mouse positions.
    void Act(int32_t index, int32_t action) { OnItemAction(index, action); }
};

// Follows one hero with four soldiers and two archers through the row's gestures. A plain click
// picks at once; with Shift held, picks are collected and carried out when the key is released.
TEST_F(BarsTest, HolderGroupsAHerosArmyAndPicksUnitsOut) {
    auto* hero = Spawn<CZRHero>("Hero");
    ASSERT_NE(hero, nullptr);
    std::vector<CZRUnit*> soldiers, archers;
    for (int i = 0; i < 4; ++i) soldiers.push_back(Spawn("Soldier"));
    for (int i = 0; i < 2; ++i) archers.push_back(Spawn("Archer"));
    // The handles are put straight into the army, which sends no event. The row learns of them at
    // the next selection event, which reselect sends.
    for (CZRUnit* u : soldiers) hero->GetArmy()->Handles().push_back(static_cast<uint16_t>(u->GetHandle()));
    for (CZRUnit* u : archers) hero->GetArmy()->Handles().push_back(static_cast<uint16_t>(u->GetHandle()));
    CTestHolder row;
    // Brings back the same start before each gesture: the hero alone selected and the row built
    // anew from its army.
    auto reselect = [&] {
        Select({hero});
        Send(&row, kUIEvtSelection, 0);
    };
    reselect();
    ASSERT_EQ(row.Count(), 3);
    EXPECT_EQ(row.Entry(0).number, -1);  // the hero alone
    EXPECT_EQ(row.Entry(1).number, 4);
    EXPECT_EQ(row.Entry(2).number, 2);
    // Bars of a group add up its members: four soldiers of 100 health make 400.
    EXPECT_EQ(row.Entry(1).maximum, 400);
    EXPECT_EQ(row.HintFor(1), "4 Soldiers");
    // Tests for a hint that begins with this text; the level behind it is left open here.
    EXPECT_EQ(row.HintFor(0).rfind("Hero (level ", 0), 0u) << row.HintFor(0);
    // A click picks the whole group.
    row.Act(1, kRowClick);
    EXPECT_EQ(input.GetSelectionCount(), 4u);
    // Shift defers: two entries marked, nothing picked until Shift is released.
    reselect();
    host.shift = true;
    row.Act(1, kRowShiftClick);
    row.Act(2, kRowShiftClick);
    // The count is still the hero alone, although two groups are marked.
    EXPECT_EQ(input.GetSelectionCount(), 1u);
    EXPECT_TRUE(row.Deferred());
    host.shift = false;
    // 16 is the virtual key code of Shift. Its release carries out the marked picks, here 4
    // soldiers and 2 archers, and they replace the hero in the selection.
    row.OnKey(EV_KEYUP, 16, 0);
    EXPECT_EQ(input.GetSelectionCount(), 6u);
    // Ctrl adds one unit of the group per click (deferred here by Shift).
    reselect();
    host.shift = true;
    host.ctrl = true;
    // Two Ctrl-clicks on the same group pick two different soldiers. If each click took the first
    // one again, the count at the end would be 1.
    row.Act(1, kRowCtrlClick);
    row.Act(1, kRowCtrlClick);
    host.shift = false;
    host.ctrl = false;
    row.OnKey(EV_KEYUP, 16, 0);
    EXPECT_EQ(input.GetSelectionCount(), 2u);
    // One archer left in the army: "One" and the display name; a class without a plural adds "s".
    hero->GetArmy()->Handles().pop_back();
    reselect();
    EXPECT_EQ(row.HintFor(2), "One Archer");
    row.Act(2, kRowHover);
    EXPECT_EQ(host.StatusText(), "One Archer");
    // Shift and the right button on the hero's entry: the marked units are told to attach to
    // the hero, and the hero is selected again.
    host.shift = true;
    // The group of soldiers is marked first. The right button on entry 0, the hero, then turns the
    // marks into an order and not into a selection.
    row.Act(1, kRowShiftClick);
    row.Act(0, kRowRightClick);
    host.shift = false;
    std::vector<CZRCmdUI*> orders;  // beside the selection commands that sync the selection first
    // Changing the selection sends commands of its own, so the list is filtered by type before the
    // orders are counted.
    for (const auto& c : host.sent)
        if (auto* ui = dynamic_cast<CZRCmdUI*>(c.get())) orders.push_back(ui);
    ASSERT_EQ(orders.size(), 1u);
    CZRCmdUI* attach = orders[0];
    EXPECT_EQ(attach->desc->GetName(), "attach");
    // The order names the hero as its target by handle; the units it applies to are the selection
    // synced just before it.
    EXPECT_EQ(attach->target, static_cast<uint16_t>(hero->GetHandle()));
    EXPECT_EQ(input.GetSelectionCount(), 1u);
    EXPECT_EQ(input.GetFirstSelected(), hero);
    // Without Shift the right button opens the class's help.
    row.Act(1, kRowRightClick);
    EXPECT_EQ(LastHelpTopic(), "soldier");
}

// The army is changed by hand and the event sent right after, in the order in which the row needs
// it: it reads the army again when the event arrives.
TEST_F(BarsTest, HolderFollowsTheShownHerosArmyAtOnce) {
    auto* hero = Spawn<CZRHero>("Hero");
    ASSERT_NE(hero, nullptr);
    CZRUnit* soldier = Spawn("Soldier");
    CZRUnit* archer = Spawn("Archer");
    hero->GetArmy()->Handles().push_back(static_cast<uint16_t>(soldier->GetHandle()));
    CTestHolder row;
    Select({hero});
    Send(&row, kUIEvtSelection, 0);
    ASSERT_EQ(row.Count(), 2);
    // An archer joins: a new entry without waiting for the periodic refresh.
    hero->GetArmy()->Handles().push_back(static_cast<uint16_t>(archer->GetHandle()));
    Send(&row, kUIEvtArmyJoin, static_cast<intptr_t>(archer->GetHandle()));
    ASSERT_EQ(row.Count(), 3);
    EXPECT_EQ(row.Entry(2).number, 1);
    // The soldier leaves: its entry goes.
    hero->GetArmy()->Handles().erase(hero->GetArmy()->Handles().begin());
    Send(&row, kUIEvtArmyLeave, static_cast<intptr_t>(soldier->GetHandle()));
    ASSERT_EQ(row.Count(), 2);
    std::vector<std::string> hints{row.HintFor(0), row.HintFor(1)};
    // Sorted before comparing, so the test does not depend on the order the entries have after the
    // change.
    std::sort(hints.begin(), hints.end());
    EXPECT_EQ(hints, (std::vector<std::string>{"Hero (level 1)", "One Archer"}));
}

// ---- Inventory ----

class CTestInventory : public CZRUIInventory {
public:
    // Clock and glow timer are replaced by fields, so a test moves the time itself and sees what
    // would have been posted.
    CTestInventory() : CZRUIInventory(nullptr, TRect16{0, 0, 299, 49}, WS_VISIBLE) {
        iconWidth = 40, iconHeight = 40, leastSpace = -20, greatestSpace = 10;
        now = [this] { return clock; };
        postGlow = [this](uint32_t delay) { posts.push_back(delay); };
        // The two pictures are the addresses of plain integers. They serve only to be told apart
        // by comparison and must not be drawn.
        backImage = reinterpret_cast<CBitmap*>(&backMark);
        glowImage = reinterpret_cast<CBitmap*>(&glowMark);
    }
    // Cleared before the base destructor runs, which would otherwise hand these made-up addresses
    // to the picture cache.
    ~CTestInventory() override { backImage = glowImage = nullptr; }  // not the cache's here
    void Act(int32_t index, int32_t action) { OnItemAction(index, action); }
    uint32_t clock = 5000;
    std::vector<uint32_t> posts;
    int backMark = 0, glowMark = 0;
};

// Item types live as long as the program: the items of a test's objects point at them.
CZRItemType* ItemType(const char* id, int32_t uses, bool cursed = false) {
    // One type for each id, shared by the tests. A later call with the same id rewrites the fields
    // of the same object, so items made earlier with it change too.
    static std::map<std::string, std::unique_ptr<CZRItemType>> types;
    auto& t = types[id];
    if (!t) t = std::make_unique<CZRItemType>();
    t->id = id;
    t->usecount = uses;
    // Marks the type as compiled, since there is no script here that could be compiled for it.
    t->compiled = 1;
    t->cursed = cursed ? 1 : 0;
    t->description = std::string("about ") + id;
    return t.get();
}

// An item with uses left shows their number, and one without shows none. Using it needs a unit
// that the local player may command; a building and an enemy's unit show their items but send
// nothing.
TEST_F(BarsTest, InventoryListsTheSelectionsItemsAndUsesThemOnAUnit) {
    CZRUnit* soldier = Spawn("Soldier");
    auto* potion = new CZRItem(ItemType("potion", 3));
    auto* charm = new CZRItem(ItemType("charm", 0));
    ASSERT_TRUE(soldier->AddItem(potion));
    ASSERT_TRUE(soldier->AddItem(charm));
    CTestInventory row;
    Select({soldier});
    Send(&row, kUIEvtSelection);
    ASSERT_EQ(row.Count(), 2);
    EXPECT_EQ(row.Entry(0).number, 3);
    EXPECT_EQ(row.Entry(1).number, -1);  // no uses left to show
    EXPECT_EQ(row.Entry(0).maximum, 0);
    // An entry holds the item's handle and not a pointer, so an item that is gone can be noticed
    // when the entry is used.
    EXPECT_EQ(row.Entry(0).object, static_cast<uint16_t>(potion->GetHandle()));
    row.Act(0, kRowHover);
    EXPECT_EQ(host.StatusText(), "potion\nabout potion");
    // A double click uses it: the item has no target, so the order goes at once.
    row.Act(0, kRowDoubleClick);
    std::vector<CZRCmdUseItem*> uses;
    for (const auto& c : host.sent)
        if (auto* u = dynamic_cast<CZRCmdUseItem*>(c.get())) uses.push_back(u);
    ASSERT_EQ(uses.size(), 1u);
    // The command carries the potion's handle, the item of the entry that was double-clicked, and
    // the local player's index.
    EXPECT_EQ(uses[0]->item, static_cast<uint16_t>(potion->GetHandle()));
    EXPECT_EQ(uses[0]->GetPlayerIndex(), 0);
    // On a building nothing is used, and an item that is gone does nothing either.
    CZRBuilding* hall = Spawn<CZRBuilding>("Hall");
    ASSERT_TRUE(hall->AddItem(new CZRItem(ItemType("potion", 3))));
    Select({hall});
    Send(&row, kUIEvtSelection);
    ASSERT_EQ(row.Count(), 1);
    // Emptied so that the check below sees just what the two actions send. Nothing read from the
    // list earlier may be used after this.
    host.sent.clear();
    row.Act(0, kRowDoubleClick);
    // The row has one entry, so index 5 lies outside it and must be ignored.
    row.Act(5, kRowCtrlClick);
    EXPECT_TRUE(host.sent.empty());
    // An enemy's unit is shown but takes no orders.
    CZRUnit* enemy = Spawn("Soldier", 1);
    ASSERT_TRUE(enemy->AddItem(new CZRItem(ItemType("potion", 3))));
    Select({enemy});
    Send(&row, kUIEvtSelection);
    ASSERT_EQ(row.Count(), 1);
    row.Act(0, kRowCtrlClick);
    EXPECT_TRUE(host.sent.empty());
}

// While an item's use waits for its target, the help line says what kind of target it takes.
TEST_F(BarsTest, AnItemWaitingForItsTargetSaysWhatItTakes) {
    // Three kinds of target, the last of them invalid, for which an empty line is expected.
    struct TCase {
        const char* id;
        int32_t target;
        const char* text;
    };
    for (const TCase& c : {TCase{"flare", kItemTargetLocation, "Select a location to use the item on"},
                           TCase{"rope", kItemTargetObject, "Select an object to use the item with"},
                           TCase{"odd", kItemTargetInvalid, ""}}) {
        SCOPED_TRACE(c.id);
        CZRUnit* soldier = Spawn("Soldier");
        CZRItemType* type = ItemType(c.id, 2);
        type->scripttarget = c.target;
        auto* item = new CZRItem(type);
        ASSERT_TRUE(soldier->AddItem(item));
        CTestInventory row;
        Select({soldier});
        Send(&row, kUIEvtSelection);
        // A text left over from before must be replaced. Without it the empty result of the third
        // case would prove nothing.
        host.SetStatusText("stale");
        host.sent.clear();
        row.Act(0, kRowDoubleClick);
        EXPECT_TRUE(host.sent.empty());  // it waits for a target
        // The use is held by the controller as its pending command. It is sent when a target is
        // picked, which this test does not do.
        ASSERT_NE(dynamic_cast<CZRCmdUseItem*>(input.GetPendingCmd()), nullptr);
        input.UpdateTargetCursor(nullptr, TPoint{100, 100}, false);
        EXPECT_EQ(host.StatusText(), c.text);
        // Drops the waiting command, so that the next case starts with none pending.
        input.SetPendingCmd(nullptr);
    }
}

// The glow is driven by events: each step sets the frame picture by the time passed and orders the
// next step until the period is over.
TEST_F(BarsTest, AUsedItemGlowsUntilThePeriodEnds) {
    CZRUnit* soldier = Spawn("Soldier");
    auto* potion = new CZRItem(ItemType("potion", 3));
    ASSERT_TRUE(soldier->AddItem(potion));
    ASSERT_TRUE(soldier->AddItem(new CZRItem(ItemType("charm", 1))));
    CTestInventory row;
    row.glowInterval = 100;
    row.glowPeriod = 300;
    Select({soldier});
    Send(&row, kUIEvtSelection);
    Send(&row, kUIEvtItemUsed, static_cast<intptr_t>(potion->GetHandle()));
    // The first step is ordered with no delay, so the item lights up without waiting for an
    // interval.
    EXPECT_EQ(row.posts, std::vector<uint32_t>{0});
    std::vector<bool> glowing;
    for (int step = 0; step < 5; ++step) {
        // The clock goes from 5000 in steps of 100. The picture changes at each interval: lit at
        // 5000, plain at 5100, lit at 5200. At 5300 the period of 300 is over.
        Send(&row, kInventoryGlowEvent);
        glowing.push_back(row.Entry(0).frame == row.glowImage);
        EXPECT_EQ(row.Entry(1).frame, row.backImage);
        row.clock += 100;
    }
    // On, off, on, then the period is over: the last step ends it, and later events do nothing.
    EXPECT_EQ(glowing, (std::vector<bool>{true, false, true, false, false}));
    // The steps at 5000, 5100 and 5200 each order another after 100 ms. The one at 5300 ends the
    // glow and orders none, so the chain stops by itself.
    EXPECT_EQ(row.posts, (std::vector<uint32_t>{0, 100, 100, 100}));
    EXPECT_EQ(row.GlowingItem(), 0);
}

// A drag is checked when it starts, again while it hovers and once more at the drop, because the
// selection, the target and the item can all change in between.
TEST_F(BarsTest, InventoryDragsNeedSharedControlAndDropsSendTheGiveOrder) {
    CZRUnit* soldier = Spawn("Soldier");
    CZRUnit* friendUnit = Spawn("Soldier", 1);
    CZRUnit* mate = Spawn("Soldier");
    auto* potion = new CZRItem(ItemType("potion", 3));
    ASSERT_TRUE(soldier->AddItem(potion));
    ASSERT_TRUE(soldier->AddItem(new CZRItem(ItemType("cursed", 1, true))));
    ASSERT_TRUE(friendUnit->AddItem(new CZRItem(ItemType("potion", 3))));
    CTestInventory row;
    // With icons of 40 and gaps of 10 these points lie in the first entry, 0 to 39, and the
    // second, 50 to 89.
    const TPoint16 first{20, 20}, second{70, 20};
    // An allied player's unit without shared control: refused at the start.
    GetWorld().State().GetPlayer(1)->SetRelation(*GetWorld().State().GetPlayer(0), kRelationAllied);
    Select({friendUnit});
    Send(&row, kUIEvtSelection);
    EXPECT_EQ(row.CreateDragObject(first), nullptr);
    // Own unit: the item drags, a cursed one does not.
    Select({soldier});
    Send(&row, kUIEvtSelection);
    EXPECT_EQ(row.CreateDragObject(second), nullptr);
    // The caller owns the drag object that the row creates, so it goes into a smart pointer.
    std::unique_ptr<CDDObject> drag(row.CreateDragObject(first));
    ASSERT_NE(drag, nullptr);
    EXPECT_STREQ(drag->type, "Item");

    // Collects the give orders afresh from what was sent; other commands are skipped.
    auto gives = [&] {
        std::vector<CZRCmdGiveItem*> out;
        for (const auto& c : host.sent)
            if (auto* g = dynamic_cast<CZRCmdGiveItem*>(c.get())) out.push_back(g);
        return out;
    };
    // Empty ground: dropped there, no target.
    EXPECT_FALSE(row.DragOverAt(drag.get(), TPoint{900, 900}, nullptr));
    EXPECT_EQ(host.StatusText(), "Drop item on the ground");
    EXPECT_TRUE(row.DropAt(drag.get(), TPoint{900, 900}, nullptr));
    ASSERT_EQ(gives().size(), 1u);
    EXPECT_EQ(gives()[0]->giver, static_cast<uint16_t>(soldier->GetHandle()));
    EXPECT_EQ(gives()[0]->item, static_cast<uint16_t>(potion->GetHandle()));
    EXPECT_EQ(gives()[0]->taker, kCmdNoHandle);
    EXPECT_EQ(gives()[0]->dest, (TPoint{900, 900}));
    // Another own unit takes it; the carrier itself and an enemy do not.
    host.sent.clear();
    EXPECT_TRUE(row.DragOverAt(drag.get(), TPoint{0, 0}, mate));
    EXPECT_EQ(host.StatusText(), "Give item to this unit");
    EXPECT_TRUE(row.DropAt(drag.get(), TPoint{0, 0}, mate));
    // The soldier carries the potion already, so giving it to him is refused and sends nothing.
    EXPECT_FALSE(row.DropAt(drag.get(), TPoint{0, 0}, soldier));
    CZRUnit* enemy = Spawn("Soldier", 2);
    EXPECT_FALSE(row.DragOverAt(drag.get(), TPoint{0, 0}, enemy));
    EXPECT_FALSE(row.DropAt(drag.get(), TPoint{0, 0}, enemy));
    // One order from three attempts: the carrier and the enemy's unit added none.
    ASSERT_EQ(gives().size(), 1u);
    EXPECT_EQ(gives()[0]->taker, static_cast<uint16_t>(mate->GetHandle()));
    // The item gone in the meantime: nothing.
    delete potion;
    host.sent.clear();
    EXPECT_FALSE(row.DropAt(drag.get(), TPoint{900, 900}, nullptr));
    EXPECT_TRUE(host.sent.empty());
}

// Shows a building's jobs as icons, the first with a growing bar, and cancels by Ctrl-click. After
// a cancel the row runs ahead of the real queue for a short time.
TEST_F(BarsTest, BuildingQueueFollowsTheQueueAndCancelsFromTheLast) {
    auto* hall = Spawn<CZRBuilding>("Hall", 0);
    ASSERT_NE(hall, nullptr);
    // A new hall rests: its queue holds its idle command alone.
    auto queue = [&](const char* name, bool front = false) {
        // The command runs the harmless idle method and is then given the description of another
        // command, which supplies the picture and name the row shows. Its id is returned to
        // recognise it later.
        auto* cmd = new CZRCmd("idle", nullptr, hall);
        cmd->SetDesc(registry.GetDescByName(name));
        if (front) hall->PutCommandInFront(cmd);
        else hall->PushCommand(cmd, false);
        return static_cast<int32_t>(cmd->GetId());
    };
    CZRUIBuildingQueue row(nullptr, TRect16{0, 0, 299, 49}, WS_VISIBLE);
    row.iconWidth = 40, row.iconHeight = 40, row.leastSpace = -20, row.greatestSpace = 10;
    row.showFlags = static_cast<int32_t>(0x80000000u);
    row.condition = TZRShowCondition{static_cast<int32_t>(0x80000000u), -1, -1};
    uint32_t tick = 10, now = 1000;
    row.ticks = [&] { return tick; };
    row.gameTime = [&] { return now; };
    Select({hall});
    Send(&row, kUIEvtSelection, 0);
    // The resting command on its own is no job, so a hall that has nothing to do gives an empty
    // row.
    EXPECT_EQ(row.Count(), 0);
    // Training in front, the idle command and four more behind it.
    std::vector<int32_t> ids{queue("c0", true), static_cast<int32_t>(hall->GetCommand(1)->GetId())};
    for (const char* name : {"c1", "c2", "plain", "busy"}) ids.push_back(queue(name));
    ASSERT_EQ(hall->GetCmdCount(), 6);
    hall->SetProgressTimes(1000, 2000);
    Send(&row, kUIEvtRefresh);
    ASSERT_EQ(row.Count(), 6);
    // The bar's range is the icon's width of 40. An entry that is not in progress has -1, which
    // means no bar.
    EXPECT_EQ(row.Entry(0).maximum, 40);
    EXPECT_EQ(row.Entry(0).value, 0);
    EXPECT_EQ(row.Entry(1).maximum, -1);
    now = 1500;
    Send(&row, kUIEvtRefresh);
    // Halfway from 1000 to 2000: 40 * 500 / 1000 = 20.
    EXPECT_EQ(row.Entry(0).value, 20);  // the training bar grows over the job
    // Ctrl-click on the third: the sixth down to the third are cancelled, in that order.
    const int16_t third = static_cast<int16_t>(row.Placement()[2].visibleLeft + 8);
    host.ctrl = true;
    row.OnMouse(EV_LBUTTONDOWN, TPoint16{third, 20});
    row.OnMouse(EV_LBUTTONUP, TPoint16{third, 20});
    host.ctrl = false;
    std::vector<int32_t> cancelled;
    for (const auto& c : host.sent)
        if (auto* cancel = dynamic_cast<CZRCmdCancelCmd*>(c.get())) {
            cancelled.push_back(cancel->cmdId);
            EXPECT_EQ(cancel->target, static_cast<uint16_t>(hall->GetHandle()));
        }
    // From the last job back to the one clicked. Each cancel names its job by id, so the order
    // does not depend on places that shift as jobs leave.
    EXPECT_EQ(cancelled, (std::vector<int32_t>{ids[5], ids[4], ids[3], ids[2]}));
    // The row keeps its own list until two ticks have passed.
    EXPECT_EQ(row.Count(), 2);
    // The tick is still 10, the one of the click, so this refresh leaves the shortened list alone.
    // Reading the queue now would bring back the jobs whose cancels are still on their way.
    Send(&row, kUIEvtRefresh);
    EXPECT_EQ(row.Count(), 2);
    // Two ticks later the queue is read again. The commands were only recorded and not carried
    // out, so all six are back.
    tick = 12;
    Send(&row, kUIEvtRefresh);
    EXPECT_EQ(row.Count(), 6);  // the queue itself has not changed in this test
}

// A job joining or leaving the queue redraws the row even when the training bar stands still.
TEST_F(BarsTest, BuildingQueueRedrawsWhenItsJobsChange) {
    // Counts the redraw requests and passes them on, so the row behaves as usual.
    struct CCountingQueue : CZRUIBuildingQueue {
        using CZRUIBuildingQueue::CZRUIBuildingQueue;
        void Invalidate(const TRect16* rect, int flag) override {
            ++redraws;
            CZRUIBuildingQueue::Invalidate(rect, flag);
        }
        int redraws = 0;
    };
    auto* hall = Spawn<CZRBuilding>("Hall", 0);
    ASSERT_NE(hall, nullptr);
    auto* training = new CZRCmd("idle", nullptr, hall);
    training->SetDesc(registry.GetDescByName("c0"));
    hall->PutCommandInFront(training);
    CCountingQueue row(nullptr, TRect16{0, 0, 299, 49}, WS_VISIBLE);
    row.iconWidth = 40, row.iconHeight = 40, row.leastSpace = -20, row.greatestSpace = 10;
    row.condition = TZRShowCondition{static_cast<int32_t>(0x80000000u), -1, -1};
    row.ticks = [] { return 10u; };
    // A fixed game time keeps the training bar at the same length, which leaves a change in the
    // jobs as the one reason to redraw.
    row.gameTime = [] { return 1500u; };
    hall->SetProgressTimes(1000, 2000);
    Select({hall});
    Send(&row, kUIEvtSelection, 0);
    const int32_t before = row.Count();
    ASSERT_GT(before, 0);
    // Building the row for the selection asks for redraws of its own, so the count starts over
    // here.
    row.redraws = 0;
    Send(&row, kUIEvtRefresh);
    EXPECT_EQ(row.redraws, 0);  // nothing changed
    auto* next = new CZRCmd("idle", nullptr, hall);
    next->SetDesc(registry.GetDescByName("c1"));
    hall->PushCommand(next, false);
    Send(&row, kUIEvtRefresh);
    EXPECT_EQ(row.Count(), before + 1);
    // One request for one new job: the row compares its new entries with the old ones and asks
    // when they differ.
    EXPECT_EQ(row.redraws, 1);
    // With no building left to show the row empties, and is redrawn empty.
    Select({});
    // Counting starts again after the selection has changed, so the redraw seen below comes from
    // the refresh that finds no building.
    row.redraws = 0;
    Send(&row, kUIEvtRefresh);
    EXPECT_EQ(row.Count(), 0);
    EXPECT_GT(row.redraws, 0);
}

// A broken building's queue stays in reach even where the show condition fails.
TEST_F(BarsTest, BuildingQueueOfABrokenBuildingIsActiveWhateverTheCondition) {
    // The thresholds are percentages of health. They are read from this file after the reset
    // below, which drops values kept from an earlier test.
    world->WriteFile("data/zrConst.ini", "[GamePlay]\nBuildingStateThreshold0=75\nBuildingStateThreshold1=50\n"
                                         "BuildingStateThreshold2=25\nBuildingStateHysteresis=5\n");
    ResetBuildingConstants();
    auto* hall = Spawn<CZRBuilding>("Hall", 0);
    ASSERT_NE(hall, nullptr);
    auto* training = new CZRCmd("idle", nullptr, hall);
    training->SetDesc(registry.GetDescByName("c0"));
    hall->PutCommandInFront(training);
    CZRUIBuildingQueue row(nullptr, TRect16{0, 0, 299, 49}, WS_VISIBLE);
    row.iconWidth = 40, row.iconHeight = 40, row.leastSpace = -20, row.greatestSpace = 10;
    row.condition = TZRShowCondition{0, -1, -1};  // no relation and no capturable settlement: fails
    row.ticks = [] { return 10u; };
    row.gameTime = [] { return 1500u; };
    Select({hall});
    Send(&row, kUIEvtSelection, 0);
    // With the condition failing, the row is inactive and holds no entries, though the hall has a
    // job.
    EXPECT_NE(row.GetStyle() & WS_INACTIVE, 0u);
    EXPECT_EQ(row.Count(), 0);
    // Health 1 of 100 is below the lowest threshold of 25. SetHealth is followed by
    // UpdateDamageState, which works out the state that the row looks at.
    hall->SetHealth(1);
    hall->UpdateDamageState();
    ASSERT_EQ(hall->GetDamageState(), kBuildingBroken);
    Send(&row, kUIEvtRefresh);
    EXPECT_EQ(row.GetStyle() & WS_INACTIVE, 0u);
    EXPECT_EQ(row.Count(), 2);  // the job in front and the resting command behind it
    // Repaired, the condition rules again.
    hall->SetHealth(100);
    hall->UpdateDamageState();
    ASSERT_EQ(hall->GetDamageState(), kBuildingIntact);
    Send(&row, kUIEvtRefresh);
    EXPECT_NE(row.GetStyle() & WS_INACTIVE, 0u);
    EXPECT_EQ(row.Count(), 0);
    // The values are kept outside the fixture, so they are dropped here for the tests that follow.
    ResetBuildingConstants();
}

// The bar hears of its controls' mouse events with EV_PARENT_OFFSET added to the code. On entering
// it puts the control's help text on the host's line, and on leaving it clears it.
TEST_F(BarsTest, HintsGoToTheHelpLine) {
    CClockedBar bar;
    auto* control = new CUIControl(&bar, TRect16{2, 0, 5, 1}, WS_VISIBLE, 0, 0, nullptr);
    control->SetHelpText("Gold in store");
    // x 3 is inside the control, which reaches from 2 to 5.
    bar.OnMouse(MN_ENTER + EV_PARENT_OFFSET, TPoint16{3, 1});
    EXPECT_EQ(host.StatusText(), "Gold in store");
    bar.OnMouse(MN_LEAVE + EV_PARENT_OFFSET, TPoint16{3, 1});
    EXPECT_EQ(host.StatusText(), "");
}

// ---- The command bar ----

class CHeldBar : public CZRCmdInterface {
public:
    // The bar is 400 wide and 54 high, starting at 100, 500. There is no template to bring the
    // cancel button, so one of 30 by 20 is made here with the id that the bar looks for.
    CHeldBar(const std::vector<int32_t>* list) : CZRCmdInterface(nullptr, TRect16{100, 500, 499, 553}, list, "") {
        auto* cancel = new CUIButton(this, TRect16{0, 0, 29, 19}, WS_VISIBLE, kCmdCancelId, 0);
        (void)cancel;
    }
    // Lets a test pretend that a button is pressed, which holds up rebuilding.
    bool ButtonHeld() const override { return held; }
    void PostToSelf(uint32_t code, uint32_t delay) override { posts.push_back({code, delay}); }
    void CancelOwn(uint32_t) override {}
    bool held = false;
    std::vector<std::pair<uint32_t, uint32_t>> posts;

    std::vector<std::string> Shown() const {
        std::vector<std::string> out;
        for (int32_t i = 0; i < Count(); ++i) {
            // One string for each button, with the command, its left edge and whether it is
            // disabled, so that order, layout and state are compared in one go.
            out.push_back(Command(i)->GetName() + "@" + std::to_string(Button(i)->Rect().left) +
                          ((Button(i)->GetStyle() & WS_DISABLED) ? " disabled" : ""));
        }
        return out;
    }
};

// "nopicture" has no button picture and is skipped, so the buttons after it close up and keep
// running numbers.
TEST_F(BarsTest, CommandBarCentresItsButtonsWithGaps) {
    const std::vector<int32_t> list = {Cmd("c0"), Cmd("nopicture"), Cmd("c1"), Cmd("c2")};
    CHeldBar bar(&list);
    bar.Rebuild();
    // Widths 40, 40 and 60 in 400 pixels: 152 in all with the gaps, so the row starts at 124.
    EXPECT_EQ(bar.Shown(), (std::vector<std::string>{"c0@224", "c1@268", "c2@312"}));
    EXPECT_EQ(bar.Button(0)->GetId(), kCmdButtonFirstId);
    // Ids follow the place among the shown buttons, not the place in the list, where c2 is number
    // 3.
    EXPECT_EQ(bar.Button(2)->GetId(), kCmdButtonFirstId + 2);
    EXPECT_FALSE(bar.CancelButton()->GetStyle() & WS_VISIBLE);
}

// Looks at what keeps a command off the bar: no room, a verifier that says no, or the state of
// Ctrl.
TEST_F(BarsTest, CommandBarHoldsItsCapacityAndFollowsVerifiersAndCtrl) {
    std::vector<int32_t> list(20, Cmd("plain"));
    CHeldBar bar(&list);
    bar.Rebuild();
    // Twenty commands are listed and 16 shown, the capacity a new bar has. The rest are dropped
    // without an error.
    EXPECT_EQ(bar.Count(), 16);
    bar.SetCapacity(3);
    EXPECT_EQ(bar.Count(), 3);

    // The bar keeps a pointer to this list, so changing it here changes what the next rebuild
    // shows. SetCapacity rebuilds at once.
    list = {Cmd("busy"), Cmd("silent"), Cmd("ctrlonly"), Cmd("noctrl"), Cmd("plain")};
    bar.SetCapacity(16);
    // A verifier's no with a reason disables (the reason is the hint); without one it hides.
    EXPECT_EQ(bar.Shown(), (std::vector<std::string>{"busy@234 disabled", "noctrl@278", "plain@322"}));
    EXPECT_STREQ(bar.Button(0)->GetHelpText(), "Busy");
    host.ctrl = true;
    Send(&bar, kCmdBarRebuildEvent);
    EXPECT_EQ(bar.Shown(), (std::vector<std::string>{"busy@234 disabled", "ctrlonly@278", "plain@322"}));
    // The event orders its successor, and that is how the bar notices Ctrl and verifiers without
    // being told.
    EXPECT_EQ(bar.posts.back(), (std::pair<uint32_t, uint32_t>{kCmdBarRebuildEvent, kCmdBarRebuildMs}));
    // A held button skips the rebuild; the next one takes place.
    bar.held = true;
    host.ctrl = false;
    Send(&bar, kCmdBarRebuildEvent);
    // Ctrl is up again, yet the old button is still there: replacing buttons under a pressed one
    // would lose the click.
    EXPECT_EQ(bar.Shown()[1], "ctrlonly@278");
    bar.held = false;
    Send(&bar, kCmdBarRebuildEvent);
    EXPECT_EQ(bar.Shown()[1], "noctrl@278");
    bar.SetButtonsDisabled(true);
    EXPECT_TRUE(bar.Button(2)->GetStyle() & WS_DISABLED);
}

// Takes commands from shortcuts and clicks to the controller. A command that needs a target
// becomes pending there, and the bar shows nothing but the cancel button until it is settled.
TEST_F(BarsTest, CommandBarHandsCommandsOnAndShowsOnlyCancelWhileTargeting) {
    CZRUnit* a = Spawn("Soldier");
    Select({a});
    const std::vector<int32_t> list = {Cmd("busy"), Cmd("c0"), Cmd("c1")};
    CHeldBar bar(&list);
    bar.Rebuild();
    ASSERT_EQ(bar.Count(), 3);
    // "b" is in the unavailable command's shortcut first: the search stops there.
    bar.ShortcutKey(u'b');
    // "busy" has the shortcut "xb" and comes before c1, which has "B". The search ends at the
    // first match even if that command cannot be used, so c1 is not taken instead.
    EXPECT_EQ(input.GetPendingCmd(), nullptr);
    // The typed letter is small and the shortcut is "A", so case makes no difference.
    bar.ShortcutKey(u'a');
    auto* pending = dynamic_cast<CZRCmdUI*>(input.GetPendingCmd());
    ASSERT_NE(pending, nullptr);
    EXPECT_EQ(pending->desc->GetName(), "c0");
    // Targeting: the cancel button alone, centred.
    bar.Rebuild();
    EXPECT_EQ(bar.Count(), 0);
    CWindow* cancel = bar.CancelButton();
    EXPECT_TRUE(cancel->GetStyle() & WS_VISIBLE);
    // The button is 30 by 20 in a bar of 400 by 54: 100 + 185 = 285 and 500 + 17 = 517.
    EXPECT_EQ(cancel->Rect().left, 100 + (400 - 30) / 2);
    EXPECT_EQ(cancel->Rect().top, 500 + (54 - 20) / 2);
    TEvent click;
    // A button tells its parent of a click by this code, with its own id as the first parameter.
    click.code = BN_CLICK;
    click.p1 = kCmdCancelId;
    bar.OnEvent(&click);
    // Cancel clears the pending command at once, but the buttons come back only with the rebuild
    // below.
    EXPECT_EQ(input.GetPendingCmd(), nullptr);
    bar.Rebuild();
    EXPECT_EQ(bar.Count(), 3);
    EXPECT_FALSE(cancel->GetStyle() & WS_VISIBLE);
    // A click on a button whose command left the list does nothing.
    click.p1 = kCmdButtonFirstId + 2;
    const_cast<std::vector<int32_t>&>(list).pop_back();
    bar.OnEvent(&click);
    EXPECT_EQ(input.GetPendingCmd(), nullptr);
    // The second button stands for c0, which is still listed, so this click works and shows that
    // the bar goes on handling clicks.
    click.p1 = kCmdButtonFirstId + 1;
    bar.OnEvent(&click);
    ASSERT_NE(input.GetPendingCmd(), nullptr);
}

// The right button over a command asks for that command's topic; over the bar's own ground it asks
// for the one named in the constants.
TEST_F(BarsTest, CommandBarRightClickOpensTheCommandsHelpOrTheBarsTopic) {
    // The registry belongs to the fixture, so a topic set on a command here is gone with this
    // test.
    registry.GetDescByName("c1")->help = "c1_help";
    const std::vector<int32_t> list = {Cmd("c0"), Cmd("c1")};
    CHeldBar bar(&list);
    bar.Rebuild();
    const TRect16 second = bar.Button(1)->Rect();
    // Two pixels inside the button. The code with the offset says that the event comes from a
    // control, and the point tells the bar which one.
    bar.OnMouse(EV_RBUTTONUP + EV_PARENT_OFFSET, TPoint16{static_cast<int16_t>(second.left + 2), static_cast<int16_t>(second.top + 2)});
    EXPECT_EQ(LastHelpTopic(), "c1_help");
    const TRect16 first = bar.Button(0)->Rect();
    // Without the reset the topic of the first click would still be there and hide a wrong result.
    ResetHelpTopic();
    bar.OnMouse(EV_RBUTTONUP + EV_PARENT_OFFSET, TPoint16{static_cast<int16_t>(first.left + 2), static_cast<int16_t>(first.top + 2)});
    EXPECT_EQ(LastHelpTopic(), "");  // a command without a topic opens nothing
    host.texts["GamePlay.LowerInterfaceHelp"] = "lower_bar";
    // The plain code without the offset means the bar itself was hit; no button is at this point.
    bar.OnMouse(EV_RBUTTONUP, TPoint16{101, 501});
    EXPECT_EQ(LastHelpTopic(), "lower_bar");
}

// ---- Selection summary ----

TEST_F(BarsTest, SelectionNameCountsWhatIsLeftOfTheSelection) {
    std::vector<CZRUnit*> five;
    for (int i = 0; i < 5; ++i) five.push_back(Spawn("Soldier"));
    Select({five[0], five[1], five[2], five[3], five[4]});
    CZRUISelectionName name(nullptr, TRect16{0, 0, 99, 19}, 0x33);
    Send(&name, kUIEvtSelection, 0);
    input.Deselect(five[1], true);
    input.Deselect(five[3], true);
    // Two of five were taken out and no event was sent, so the total stays at 5.
    EXPECT_EQ(name.BuildText(), "3/5 Soldiers");

    CZRUnit* slinger = Spawn("Slinger");
    Select({five[0], slinger});
    Send(&name, kUIEvtSelection, 0);
    // Soldier and Slinger share no class, so the general word takes the place of a plural.
    EXPECT_EQ(name.BuildText(), "2/2 Units");
    Select({five[0]});
    Send(&name, kUIEvtSelection, 0);
    // A single object is named without numbers.
    EXPECT_EQ(name.BuildText(), five[0]->GetDisplayName());
    input.ClearSelection(true);
    EXPECT_EQ(name.BuildText(), "");
}

// In army mode the bar sums the health of the hero's army without the hero. The text is for a
// single object's health and stays empty for a hero who leads an army.
TEST_F(BarsTest, HealthTextAndBarFollowTheHeroAndItsArmy) {
    auto* hero = Spawn<CZRHero>("Hero");
    CZRUnit* a = Spawn("Archer");
    CZRUnit* b = Spawn("Archer");
    ASSERT_NE(hero, nullptr);
    ASSERT_NE(hero->GetArmy(), nullptr);
    Select({hero});
    EXPECT_EQ(CZRUISelectionHealthText::BuildText(), "100/100");

    CZRUISelectionHealth bar(nullptr, TRect16{0, 0, 99, 9}, WS_VISIBLE);
    bar.armyMode = 1;
    Send(&bar, kUIEvtSelection, 0);
    // The hero's own 100 is not counted, so without an army the total is 0.
    EXPECT_EQ(bar.Total(), 0);
    EXPECT_EQ(bar.Boundary(), 0);  // total 0 counts as 1: the boundary stays at the left
    hero->GetArmy()->Handles().push_back(static_cast<uint16_t>(a->GetHandle()));
    Send(&bar, kUIEvtArmyJoin, static_cast<intptr_t>(a->GetHandle()));
    EXPECT_EQ(bar.Total(), 60);  // at once, before any selection change
    EXPECT_EQ(CZRUISelectionHealthText::BuildText(), "");  // a hero with an army
    hero->GetArmy()->Handles().push_back(static_cast<uint16_t>(b->GetHandle()));
    Send(&bar, kUIEvtArmyJoin, static_cast<intptr_t>(b->GetHandle()));
    b->SetHealth(30);
    // Setting b's health sent no event, yet the current sum follows it: 60 + 30 = 90 of 120.
    EXPECT_EQ(bar.Total(), 120);
    EXPECT_EQ(bar.Current(), 90);
    // The boundary is the filled part of the bar's 100 pixels: 90 * 100 / 120 = 75.
    EXPECT_EQ(bar.Boundary(), 90 * 100 / 120);
    hero->GetArmy()->Handles().pop_back();
    Send(&bar, kUIEvtArmyLeave, static_cast<intptr_t>(b->GetHandle()));
    EXPECT_EQ(bar.Total(), 60);
    hero->GetArmy()->Handles().clear();
    Send(&bar, kUIEvtArmyLeave, static_cast<intptr_t>(a->GetHandle()));
    EXPECT_EQ(bar.Total(), 0);

    // Outside army mode the whole selection counts.
    CZRUISelectionHealth all(nullptr, TRect16{0, 0, 99, 9}, WS_VISIBLE);
    Select({a, b});
    Send(&all, kUIEvtSelection, 0);
    // Two archers of 60 give 120, and b still has the 30 set above, so 90 remain.
    EXPECT_EQ(all.Total(), 120);
    EXPECT_EQ(all.Current(), 90);
}

// Follows the selection without being sent events: colour and picture are worked out when they are
// asked for.
TEST_F(BarsTest, ThumbnailPicksColourAndPictureFromTheSelection) {
    CZRUnit* own = Spawn("Soldier", 0);
    CZRUnit* own2 = Spawn("Soldier", 0);
    CZRUnit* archer = Spawn("Archer", 0);
    CZRUnit* foreign = Spawn("Soldier", 2);
    CZRUIThumbnail thumb(nullptr, TRect16{0, 0, 63, 63}, WS_VISIBLE);
    thumb.condition = TZRShowCondition{static_cast<int32_t>(0x80000000u), -1, -1};
    input.ClearSelection(true);
    // 15 lies beyond the three players of the fixture and stands for no owner.
    EXPECT_EQ(thumb.PlayerColour(), 15);  // nothing selected
    Select({foreign});
    EXPECT_EQ(thumb.PlayerColour(), 2);
    Select({own});
    EXPECT_EQ(thumb.PlayerColour(), 0);
    // The picture is the icon of the unit's class, compared by address, since the loader gives the
    // same picture for the same name.
    EXPECT_EQ(thumb.Picture(), SharedBitmapOf(GetSCRegistry()->FindClass("Soldier")->GetIcon()));
    EXPECT_NE(thumb.Picture(), nullptr);
    Select({own, own2});
    EXPECT_EQ(thumb.Picture(), SharedBitmapOf(GetSCRegistry()->FindClass("Soldier")->GetIcon()));
    Select({own, archer});  // several classes: the interface class's icon ("Multi" has none)
    EXPECT_EQ(thumb.Picture(), nullptr);
    // A kind the class lacks hides it.
    thumb.condition.kinds = 0x01;
    Select({own});
    EXPECT_FALSE(thumb.Visible());
}

// The archer has no value entries of its own, so the text and the help come from Soldier's entry 0
// by inheritance.
TEST_F(BarsTest, ValueEntriesGiveTextAndHelp) {
    CZRUnit* a = Spawn("Archer");
    Select({a});
    CZRUIInfobarText text(nullptr, TRect16{0, 0, 99, 19}, 0x33);
    // The second number is the value entry to show, here 0. Its script is run to get the text.
    text.condition = TZRShowCondition{static_cast<int32_t>(0x80000000u), 0, -1};
    EXPECT_EQ(text.CurrentText(), "Gold 7");
    text.OnMouse(EV_RBUTTONUP, TPoint16{1, 1});
    EXPECT_EQ(LastHelpTopic(), "gold");
}

// ---- The demo's bars, drawn ----

// The bar and its controls painted into a bitmap of the bar's size; the CRC-32 of its pixels.
uint32_t Painted(CWindow* bar) {
    // Edges are inclusive, so the bitmap is one larger than their difference each way: 0 to 639
    // needs 640 pixels.
    const TRect16 r = bar->Rect();
    CBitmap target;
    EXPECT_EQ(target.Create(r.right - r.left + 1, r.bottom - r.top + 1, PIXEL_555, nullptr, 1), nullptr);  // as the game draws
    CMemoryDC dc(&target);
    dc.SetClipRect(r);
    // Ground, controls and overlay are drawn one over the other. The overlay comes last because it
    // works on pixels that are already painted.
    bar->Draw(&dc, r);
    bar->DrawChildren(&dc, r);
    bar->DrawOverlay(&dc, r);
    // Copied pixel by pixel, which leaves out any padding at the row ends, so the checksum depends
    // on the picture alone.
    std::vector<uint16_t> pixels;
    for (int y = 0; y < target.Height(); ++y)
        for (int x = 0; x < target.Width(); ++x) pixels.push_back(static_cast<uint16_t>(target.GetPixel(x, y)));
    // With ZR_BARS_DUMP set, each picture is also written to a file. The counter keeps their names
    // apart, and the order is that of the calls. This helps to see what changed when a checksum
    // differs.
    if (const char* dump = std::getenv("ZR_BARS_DUMP")) {
        static int n = 0;
        std::ofstream out(std::string(dump) + "_" + std::to_string(n++) + ".ppm", std::ios::binary);
        out << "P6 " << target.Width() << " " << target.Height() << " 255\n";
        for (uint16_t p : pixels) out << static_cast<char>((p >> 11) << 3) << static_cast<char>(((p >> 5) & 63) << 2) << static_cast<char>((p & 31) << 3);
    }
    // Each pixel is 16 bits, hence two bytes for each one counted.
    return Crc32(pixels.data(), pixels.size() * 2);
}

// Draws the real templates with a fixed selection and compares checksums. Any change to a
// template, picture, font or drawing routine that moves a single pixel changes them, so the
// numbers have to be renewed after an intended change.
TEST_F(BarsTest, DemoBarsOfBothRacesLoadAndDrawTheFixtureSelection) {
    world->WriteFile("fonts/Tahoma16b.apf", ReadSource("content/local/english/fonts/Tahoma16b.apf"));
    CZRUnit* a = Spawn("Soldier");
    CZRUnit* b = Spawn("Soldier");
    CZRUnit* c = Spawn("Soldier");
    // One wounded unit makes the health bar partly filled, so its boundary is part of the picture
    // too.
    b->SetHealth(40);
    Select({a, b, c});
    const std::vector<int32_t> list = {Cmd("attack"), Cmd("walk")};
    struct Race {
        const char *upper, *lower, *menu;
        uint32_t upperHash, lowerHash;
    };
    const Race races[] = {
        {"gameini/infobar/infobar_gaul.ini", "gameini/cmdbar/cmdbar.ini", "gameini/cmdbar/empty_gaul.ini", 0x2427b682, 0xa8728e05},
        {"gameini/infobar/infobar_rome.ini", "gameini/cmdbar/cmdbarrome.ini", "gameini/cmdbar/empty_rome.ini", 0xa59cd673, 0xa8255a3a},
    };
    for (const Race& race : races) {
        CZRInterfaceWnd upper(nullptr, TRect16{0, 0, 639, 79}, race.upper);
        CZRCmdInterface lower(nullptr, TRect16{0, 0, 639, 53}, &list, race.lower);
        CZRInterfaceWnd menu(nullptr, TRect16{0, 0, 639, 53}, race.menu);
        // Asserted and not merely expected, because a bar that failed to load lacks the controls
        // that are used below.
        ASSERT_EQ(upper.LoadError(), nullptr) << race.upper;
        ASSERT_EQ(lower.LoadError(), nullptr) << race.lower;
        ASSERT_EQ(menu.LoadError(), nullptr) << race.menu;
        EXPECT_NE(lower.CancelButton(), nullptr);
        // The controls take their contents from this event; without it the bars would be painted
        // as if nothing were selected.
        Send(&upper, kUIEvtSelection, 0);
        Send(&lower, kUIEvtSelection, 0);
        ASSERT_EQ(lower.Count(), 2);
        // Both pictures give buttons of 40, and with 4 added to each the row is 88 wide in 640, so
        // it starts at 276.
        EXPECT_EQ(lower.Button(0)->Rect().left, (640 - 88) / 2);
        std::string name;
        // The template sets no name for the test to rely on, so the control is found by its type
        // among the bar's children.
        for (CWindow* w = upper.FirstChild(); w; w = w->Next())
            if (auto* n = ZrCast<CZRUISelectionName>(w)) name = n->BuildText();
        EXPECT_EQ(name, "3/3 Soldiers");
        const uint32_t upperHash = Painted(&upper), lowerHash = Painted(&lower);
        // The value found is printed in hexadecimal, the form in which the table above holds it.
        EXPECT_EQ(upperHash, race.upperHash) << race.upper << std::hex << " " << upperHash;
        EXPECT_EQ(lowerHash, race.lowerHash) << race.lower << std::hex << " " << lowerHash;
    }
}

}  // namespace interface_bars_test

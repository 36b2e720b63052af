#include "scenario/ui/conv_window.h"

#include "engine/core/crc32.h"
#include "engine/core/log.h"
#include "engine/files/language_list.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/bmp_file.h"
#include "engine/graphics/event_codes.h"
#include "engine/graphics/font_test_fonts.h"
#include "engine/graphics/memory_dc.h"
#include "game/objects/script_class.h"
#include "game/objects/script_obj.h"
#include "game/units/unit.h"
#include "game/world/world.h"
#include "game/world/conv_registry.h"
#include "scenario/conv_windows.h"
#include "script/environment.h"
#include "support/test_world.h"
#include "view/shared_bitmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace zrtest;

namespace {

std::string g_WindowLog;

// The view, input, game pause and command pump around the window, recorded.
class TFakeScreen : public IZRConvScreen {
public:
    bool ViewWindowRect(TRect* out) override {
        *out = TRect{0, 0, 639, 479};
        return true;
    }
    bool PauseSetting() override { return pauseSetting; }
    void PauseGame(bool pause) override { calls.push_back(pause ? "pause" : "resume"); }
    bool IsInputBlocked() override { return inputBlocked; }
    void BlockInput(bool block) override {
        inputBlocked = block;
        calls.push_back(block ? "block" : "unblock");
    }
    bool ViewRect(TRect* out) override {
        *out = view;
        return true;
    }
    void CenterView(int32_t x, int32_t y) override {
        calls.push_back("centre " + std::to_string(x) + " " + std::to_string(y));
        view = TRect{x - 320, y - 240, x + 319, y + 239};
    }
    void MoveView(const TRect& rect) override {
        calls.push_back("move view");
        view = rect;
    }
    bool IsViewLocked() override { return locked; }
    void SetViewLocked(bool on) override {
        locked = on;
        calls.push_back(on ? "lock" : "unlock");
    }
    void PlaySpeech(const std::string& sound) override { calls.push_back("speech " + sound); }
    void SetCursor(const char* name) override { cursor = name; }
    void SendMove(uint32_t run, uint8_t move, int32_t choice) override { moves.push_back({run, move, choice}); }
    // The pump's tick: every move sent runs now.
    void RunMoves() {
        for (const TMove& m : moves) ApplyConvMove(m.run, m.move, m.choice);
        moves.clear();
    }
    bool Called(const std::string& call) const {
        for (const std::string& c : calls)
            if (c.rfind(call, 0) == 0) return true;
        return false;
    }

    std::string cursor;
    struct TMove {
        uint32_t run;
        uint8_t move;
        int32_t choice;
    };
    std::vector<TMove> moves;
    std::vector<std::string> calls;
    bool pauseSetting = true;
    bool inputBlocked = false;
    bool locked = false;
    TRect view{0, 0, 639, 479};
};

// Hero and Villager are played by objects 101 and 102 unless told otherwise.
class TWindowActors : public IZRConvActorFinder {
public:
    uint16_t FindActorObject(const std::string& name) override {
        if (none) return kConvNoObject;
        return name == "Hero" ? hero : name == "Villager" ? 102 : kConvNoObject;
    }
    bool none = false;
    uint16_t hero = 101;
};

const char kLayout[] =
    "[Rects]\n"
    "SmallOuter=0, 0, 160, 80\n"
    "SmallInner=40, 10, 110, 60\n"
    "LargeOuter=0, 0, 160, 160\n"
    "LargeInner=40, 10, 110, 140\n"
    "Caption=40, 0, 110, 10\n"
    "Image=4, 10, 30, 30\n"
    "[Fonts]\n"
    "Caption=fonts/caption.apf\n"
    "Body=fonts/body.apf\n";

class ConvWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(world.SetupScripts(), nullptr);
        CreateEnvironment()->Clear();
        InstallBitmapLoaders();
        g_WindowLog.clear();
        m_OldSink = SetDebugOutputSink([](const char* text) { g_WindowLog += text; });
        world.WriteFile("gameini/conversations/Conv.ini", kLayout);
        WritePicture("gameres/conversations/ConvSmall.bmp", 160, 80, 0x4208);
        WritePicture("gameres/conversations/ConvLarge.bmp", 160, 160, 0x2529);
        WritePicture("portraits/hero.bmp", 20, 20, 0x7C00);
        font = font_test_fonts::TinyFont();
        InstallConvWindows(nullptr, &screen);
    }
    void TearDown() override {
        DeleteAllConversationWindows();
        InstallConvWindows(nullptr, nullptr);
        ResetSharedBitmaps();
        SetDebugOutputSink(m_OldSink);
        DeleteEnvironment();
    }
    // A 5-5-5 picture of one colour with a frame of the key colour 0 (left out when drawn).
    void WritePicture(const std::string& path, int32_t w, int32_t h, uint16_t colour) {
        CBitmap bitmap;
        ASSERT_EQ(bitmap.Create(w, h, PIXEL_555, nullptr, 0), nullptr);
        uint8_t* base = bitmap.Lock();
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const uint16_t v = (x == 0 || y == 0) ? 0 : colour;
                uint8_t* p = bitmap.AddressIn(base, x, y);
                p[0] = static_cast<uint8_t>(v);
                p[1] = static_cast<uint8_t>(v >> 8);
            }
        bitmap.Unlock();
        world.WriteFile(path, "");
        ASSERT_EQ(WriteBitmapPath(path.c_str(), &bitmap, 0), nullptr);
    }
    // A window on conversation "Talk" with the body phrases.
    CZRConvWindow* Open(const std::string& body, const std::string& attrs = "") {
        world.WriteFile("convs/talk.conv.xml", "<conversation name=\"Talk\" " + attrs +
                                                   "><actor name=\"Hero\"/><actor name=\"Villager\"/>" + body +
                                                   "</conversation>");
        registry = CZRConvRegistry();
        EXPECT_EQ(registry.Load("convs"), nullptr);
        auto* window = static_cast<CZRConvWindow*>(CreateConversationWindow(2, 0));
        window->SetFonts(font.get(), font.get());
        window->SetActorFinder(&actors);
        EXPECT_EQ(window->Init("Talk", &registry, nullptr), nullptr);
        return window;
    }
    // The CRC-32 of the window drawn into a 5-5-5 picture of its size over a grey ground.
    uint32_t RenderHash(CZRConvWindow* window) {
        const TRect& r = window->GetRect();
        CBitmap target;
        EXPECT_EQ(target.Create(r.right + 1, r.bottom + 1, PIXEL_555, nullptr, 0), nullptr);
        CMemoryDC dc(&target);
        dc.FillRect(TRect16{0, 0, static_cast<int16_t>(r.right), static_cast<int16_t>(r.bottom)}, 0x1084);
        window->Draw(&dc, TRect{0, 0, r.right, r.bottom});
        uint8_t* base = target.Lock();
        uint32_t crc = 0;
        for (int32_t y = r.top; y <= r.bottom; ++y)
            crc = Crc32(target.AddressIn(base, r.left, y), static_cast<size_t>(r.right - r.left + 1) * 2, crc);
        target.Unlock();
        return crc;
    }
    TPoint At(CZRConvWindow* window, const TConvText& t) const {
        return TPoint{window->GetRect().left + t.rect.left + 1, window->GetRect().top + t.rect.top + 1};
    }

    CTestWorld world;
    TFakeScreen screen;
    TWindowActors actors;
    CZRConvRegistry registry;
    std::unique_ptr<CABCFont> font;
    DebugOutputSink m_OldSink = nullptr;
};

const char kChoices[] =
    "<phrase actor=\"Villager\" text=\"AxB\" followup=\"choice\" followup_phrases=\"a;b\"/>"
    "<phrase label=\"a\" actor=\"Hero\" text=\"AAA\" choice_text=\"A?\" return=\"'a'\" followup=\"end\"/>"
    "<phrase label=\"b\" actor=\"Hero\" text=\"BBB\" choice_text=\"B?\" return=\"'b'\" followup=\"end\"/>";

TEST(ConvLayout, DarkeningHalvesEachColourPart) {
    struct {
        uint16_t in, out;
    } const cases[] = {
        {0x7FFF, 0x3DEF},  // white: each part halved
        {0x7C00, 0x3C00},  // red
        {0x03E0, 0x01E0},  // green
        {0x001F, 0x000F},  // blue
        {0x0421, 0x0000},  // the lowest red and green bits do not spill into the next part
        {0x4210, 0x2108},
        {0x0000, 0x0000},
    };
    for (const auto& c : cases) EXPECT_EQ(DarkenConvPixel(c.in), c.out) << std::hex << c.in;

    // Only the rectangle, cut to the bitmap.
    CBitmap bitmap;
    ASSERT_EQ(bitmap.Create(4, 3, PIXEL_555, nullptr, 0), nullptr);
    CMemoryDC dc(&bitmap);
    dc.FillRect(TRect16{0, 0, 3, 2}, 0x7FFF);
    DarkenConvRect(&bitmap, TRect{2, 1, 10, 10});
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 4; ++x)
            EXPECT_EQ(dc.GetPixel(x, y), (x >= 2 && y >= 1) ? 0x3DEFu : 0x7FFFu) << x << "," << y;
}

// A layout without one of its keys or with a rectangle that is not four numbers opens no window:
// activating it ends the conversation at once, with the reason in the log; the input is left.
TEST_F(ConvWindow, ABrokenLayoutEndsTheConversationAtOnce) {
    struct {
        const char* from;
        const char* to;
        const char* why;
    } const cases[] = {
        {"Caption=40, 0, 110, 10\n", "", "no [Rects] Caption"},
        {"Image=4, 10, 30, 30\n", "Image=4, 10, 30\n", "[Rects] Image is not"},
        {"SmallInner=40, 10, 110, 60\n", "SmallInner=40, 10, 0, 60\n", "[Rects] SmallInner is not"},
        {"SmallOuter=0, 0, 160, 80\n", "SmallOuter=0, 0, 160, 80x\n", "[Rects] SmallOuter is not"},
        {"Body=fonts/body.apf\n", "", "no [Fonts] Body"},
    };
    for (const auto& c : cases) {
        std::string text = kLayout;
        text.replace(text.find(c.from), std::strlen(c.from), c.to);
        world.WriteFile("gameini/conversations/Conv.ini", text);
        g_WindowLog.clear();
        screen.calls.clear();
        CZRConvWindow* window = Open(kChoices);
        EXPECT_FALSE(window->IsLayoutValid());
        EXPECT_NE(g_WindowLog.find(c.why), std::string::npos) << c.why << "\n" << g_WindowLog;
        ASSERT_TRUE(ActivateConversation(window));
        EXPECT_TRUE(window->IsFinished());
        EXPECT_FALSE(window->IsVisible());
        EXPECT_EQ(GetActiveConversation(), nullptr);
        EXPECT_TRUE(screen.calls.empty()) << screen.calls.front();
        DeleteConversationWindow(window->GetId());
    }
}

// The small layout, the large one after a long phrase (kept when the texts are short again), and
// a hovered choice, each pinned by the CRC of its picture.
TEST_F(ConvWindow, PagesDrawAsPinned) {
    CZRConvWindow* window = Open(kChoices);
    window->SetActor("Villager", 102, "portraits/hero.bmp", "Mira");
    ASSERT_TRUE(ActivateConversation(window));
    EXPECT_FALSE(window->IsLarge());
    ASSERT_EQ(window->GetTexts().size(), 4u);  // caption, phrase, two choices
    EXPECT_EQ(window->GetTexts()[1].pixel, CZRConvWindow::kWhite);
    EXPECT_EQ(window->GetTexts()[2].pixel, CZRConvWindow::kGreen);
    const uint32_t small = RenderHash(window);
    EXPECT_EQ(small, 0x66cf9b2eu) << std::hex << small;

    window->OnMouse(EV_MOUSEMOVE, At(window, window->GetTexts()[3]));
    EXPECT_EQ(window->GetHovered(), 3);
    const uint32_t hovered = RenderHash(window);
    EXPECT_NE(hovered, small);
    EXPECT_EQ(hovered, 0x65d6dd37u) << std::hex << hovered;
    window->OnMouse(EV_MOUSEMOVE, TPoint{window->GetRect().left, window->GetRect().top});
    EXPECT_EQ(window->GetHovered(), -1);
    EXPECT_EQ(RenderHash(window), small);

    std::string longText(400, 'A');
    CZRConvWindow* large = Open("<phrase actor=\"Hero\" text=\"" + longText +
                                "\"/><phrase actor=\"Villager\" text=\"x\" followup=\"end\"/>");
    DeleteConversationWindow(window->GetId());
    ASSERT_TRUE(ActivateConversation(large));
    EXPECT_TRUE(large->IsLarge());
    const uint32_t big = RenderHash(large);
    EXPECT_EQ(big, 0x73072ec6u) << std::hex << big;
    large->OnKey(kConvKeyDown, kConvKeySpace);
    screen.RunMoves();
    EXPECT_EQ(large->GetCurrent(), 1);
    EXPECT_TRUE(large->IsLarge());
}

// Clicks and the space bar send the moves as commands; the page changes only when the command
// has run. The space bar does nothing while choices are listed; a click outside the text area
// sends nothing; a click on a choice picks it, and the return value is stored.
TEST_F(ConvWindow, InputSendsMovesThatShowOnceTheyRan) {
    CZRConvWindow* window = Open(kChoices);
    ASSERT_TRUE(ActivateConversation(window));
    EXPECT_EQ(window->GetCandidates().size(), 2u);

    window->OnKey(kConvKeyDown, kConvKeySpace);
    window->OnKey(kConvKeyDown + 1, kConvKeySpace);
    EXPECT_TRUE(screen.moves.empty());

    const TRect& r = window->GetRect();
    window->OnMouse(kConvMouseDown, TPoint{r.left + 2, r.top + 2});  // on the portrait, outside the text
    EXPECT_TRUE(screen.moves.empty());

    const TConvText choice = window->GetTexts()[3];
    window->OnMouse(kConvMouseDown, At(window, choice));
    ASSERT_EQ(screen.moves.size(), 1u);
    EXPECT_EQ(screen.moves[0].move, kConvMoveChoose);
    EXPECT_EQ(screen.moves[0].choice, 1);
    EXPECT_EQ(window->GetCurrent(), 0);  // nothing changes before the command runs
    screen.RunMoves();
    EXPECT_EQ(window->GetCurrent(), 2);
    // The paused game ran for the command, and pauses again once it has run.
    EXPECT_EQ(screen.calls, (std::vector<std::string>{"pause", "block", "resume", "pause"}));
    EXPECT_EQ(window->GetTexts()[1].text, "BBB");
    EXPECT_EQ(GetEnvironment()->ReadString("/Talk/Return Value"), "b");

    window->OnMouse(kConvMouseDown, TPoint{r.left + 50, r.top + 20});
    ASSERT_EQ(screen.moves.size(), 1u);
    EXPECT_EQ(screen.moves[0].move, kConvMoveEnd);
    screen.RunMoves();
    EXPECT_TRUE(window->IsFinished());
    EXPECT_EQ(GetEnvironment()->ReadInt("/Talk/IsFinished"), 1);
    // A finished conversation hears nothing.
    window->OnKey(kConvKeyDown, kConvKeySpace);
    EXPECT_TRUE(screen.moves.empty());
}

// With one candidate no choice is listed, and moving over the phrase never changes a colour.
TEST_F(ConvWindow, WithOneCandidateTheColoursNeverChange) {
    CZRConvWindow* window = Open("<phrase actor=\"Hero\" text=\"AB\"/><phrase actor=\"Villager\" text=\"xy\"/>");
    ASSERT_TRUE(ActivateConversation(window));
    ASSERT_EQ(window->GetCandidates().size(), 1u);
    ASSERT_EQ(window->GetTexts().size(), 2u);
    const uint32_t before = RenderHash(window);
    for (const TConvText& t : window->GetTexts()) window->OnMouse(EV_MOUSEMOVE, At(window, t));
    EXPECT_EQ(window->GetHovered(), -1);
    EXPECT_EQ(RenderHash(window), before);
    window->OnKey(kConvKeyDown, kConvKeySpace);
    ASSERT_EQ(screen.moves.size(), 1u);
    EXPECT_EQ(screen.moves[0].move, kConvMoveAdvance);
}

// Activate pauses the game, blocks the input, centres the view on the actors and locks it; the
// end undoes all of it and, with restore_view, moves the view back. The speaker is the object of
// the phrase shown.
TEST_F(ConvWindow, ActivateAndEndUndoEachOther) {
    world.RegisterClasses();
    screen.cursor = "select";
    CZRConvWindow* window = Open("<phrase actor=\"Hero\" text=\"AB\" followup=\"end\"/>", "restore_view=\"1\"");
    EXPECT_EQ(screen.cursor, "default");  // opening sets the plain pointer
    screen.view = TRect{2000, 2000, 2639, 2479};
    ASSERT_TRUE(ActivateConversation(window));
    EXPECT_TRUE(window->PausedGame());
    EXPECT_TRUE(screen.inputBlocked);
    // No live objects play the actors in this world: the view stays and is not locked.
    EXPECT_FALSE(screen.Called("centre"));
    EXPECT_FALSE(screen.locked);
    EXPECT_EQ(GetConversationSpeaker(), 101);
    window->OnKey(kConvKeyDown, kConvKeySpace);
    screen.RunMoves();
    EXPECT_TRUE(window->IsFinished());
    EXPECT_EQ(screen.calls, (std::vector<std::string>{"pause", "block", "resume", "unblock", "move view"}));
    EXPECT_EQ(screen.view, (TRect{2000, 2000, 2639, 2479}));
    EXPECT_EQ(GetConversationSpeaker(), kConvNoObject);
}

// Input blocked and the view locked before the conversation stay so; without the pause setting
// the game runs on; restore_view 0 leaves the view.
TEST_F(ConvWindow, WhatWasSetBeforeStays) {
    screen.pauseSetting = false;
    screen.inputBlocked = true;
    screen.locked = true;
    actors.none = true;
    CZRConvWindow* window = Open("<phrase actor=\"Hero\" text=\"AB\" followup=\"end\"/>");
    ASSERT_TRUE(ActivateConversation(window));
    EXPECT_FALSE(window->PausedGame());
    EXPECT_EQ(GetConversationSpeaker(), kConvNoObject);
    window->OnKey(kConvKeyDown, kConvKeySpace);
    screen.RunMoves();
    EXPECT_TRUE(window->IsFinished());
    EXPECT_TRUE(screen.calls.empty()) << screen.calls.front();
    EXPECT_TRUE(screen.inputBlocked);
    EXPECT_TRUE(screen.locked);
}

// A second window stays hidden until the first conversation has ended.
TEST_F(ConvWindow, ASecondWindowWaitsHidden) {
    CZRConvWindow* first = Open("<phrase actor=\"Hero\" text=\"AB\" followup=\"end\"/>");
    CZRConvWindow* second = Open("<phrase actor=\"Villager\" text=\"xy\" followup=\"end\"/>");
    ASSERT_TRUE(ActivateConversation(first));
    EXPECT_FALSE(ActivateConversation(second));
    EXPECT_TRUE(first->IsVisible());
    EXPECT_FALSE(second->IsVisible());
    first->OnKey(kConvKeyDown, kConvKeySpace);
    second->OnKey(kConvKeyDown, kConvKeySpace);
    ASSERT_EQ(screen.moves.size(), 1u);
    screen.RunMoves();
    ASSERT_TRUE(ActivateConversation(second));
    EXPECT_TRUE(second->IsVisible());
}

// An actor without a portrait or a display name of its own shows its object: the class's icon
// and the object's name. The villager, played by no object, keeps its actor name and no portrait.
TEST_F(ConvWindow, ActorsWithoutPortraitOrNameShowTheirObjects) {
    WritePicture("portraits/talker.bmp", 16, 16, 0x03E0);
    world.WriteFile("classes/Talker.sc.xml",
                    "<class id=\"Talker\" cpp_class=\"CZRScriptObj\"><method sig=\"idle\" zs=\"s/idle.zs\"/>"
                    "<properties maxhealth=\"100\" icon=\"portraits/talker.bmp\"/></class>");
    world.WriteFile("s/idle.zs", "// void, Obj this\nSleep(100000);\n");
    world.UseClassCompiler();
    TScriptClassViewHooks& view = GetWorld().Hooks().classView;
    view.loadBitmap = [](const char* name, ErrName* err) {
        return reinterpret_cast<TSharedBitmap*>(LoadSharedBitmap(name, err));
    };
    view.addRefBitmap = [](TSharedBitmap* b) { SharedBitmapAddRef(reinterpret_cast<CZRSharedBitmap*>(b)); };
    view.releaseBitmap = [](TSharedBitmap* b) { ReleaseSharedBitmap(reinterpret_cast<CZRSharedBitmap*>(b)); };
    ASSERT_EQ(world.LoadClasses("classes"), nullptr);
    ASSERT_EQ(world.RegisterClasses(), nullptr);
    world.MakeMap(TRect{0, 0, 4095, 4095});
    world.StartScheduler();
    CZRScriptObj* talker = world.Spawn("Talker", TPoint{1000, 1000});
    ASSERT_NE(talker, nullptr);
    ASSERT_NE(talker->GetScriptClass()->GetIcon(), nullptr);
    actors.hero = static_cast<uint16_t>(talker->GetHandle());

    CZRConvWindow* window = Open("<phrase actor=\"Hero\" text=\"AB\" followup=\"first\" followup_phrases=\"v\"/>"
                                 "<phrase label=\"v\" actor=\"Villager\" text=\"CD\" followup=\"end\"/>");
    ASSERT_TRUE(ActivateConversation(window));
    ASSERT_FALSE(window->GetTexts().empty());
    EXPECT_EQ(window->GetTexts()[0].text, "Talker");
    EXPECT_EQ(window->GetPortrait(), reinterpret_cast<CZRSharedBitmap*>(talker->GetScriptClass()->GetIcon()));
    window->OnKey(kConvKeyDown, kConvKeySpace);
    screen.RunMoves();
    ASSERT_FALSE(window->IsFinished());
    EXPECT_EQ(window->GetTexts()[0].text, "Villager");
    EXPECT_EQ(window->GetPortrait(), nullptr);
    window->OnKey(kConvKeyDown, kConvKeySpace);
    screen.RunMoves();
    EXPECT_TRUE(window->IsFinished());
    world.ClearObjects();
}

// A unit's own picture (the map's "Icon" property) comes before its class's icon; when its picture
// does not load, the class's icon shows. The portrait is looked up for every phrase.
TEST_F(ConvWindow, AUnitShowsItsOwnIconBeforeItsClasss) {
    WritePicture("portraits/soldier.bmp", 16, 16, 0x03E0);
    WritePicture("portraits/aldric.bmp", 18, 18, 0x001F);
    world.WriteFile("classes/Guard.sc.xml",
                    "<class id=\"Guard\" cpp_class=\"CZRUnit\"><method sig=\"idle\" zs=\"s/idle.zs\"/>"
                    "<properties maxhealth=\"100\" icon=\"portraits/soldier.bmp\"/></class>");
    world.WriteFile("s/idle.zs", "// void, Obj this\nSleep(100000);\n");
    world.UseClassCompiler();
    TScriptClassViewHooks& view = GetWorld().Hooks().classView;
    view.loadBitmap = [](const char* name, ErrName* err) {
        return reinterpret_cast<TSharedBitmap*>(LoadSharedBitmap(name, err));
    };
    view.addRefBitmap = [](TSharedBitmap* b) { SharedBitmapAddRef(reinterpret_cast<CZRSharedBitmap*>(b)); };
    view.releaseBitmap = [](TSharedBitmap* b) { ReleaseSharedBitmap(reinterpret_cast<CZRSharedBitmap*>(b)); };
    ASSERT_EQ(world.LoadClasses("classes"), nullptr);
    ASSERT_EQ(world.RegisterClasses(), nullptr);
    world.MakeMap(TRect{0, 0, 4095, 4095});
    world.StartScheduler();
    auto* guard = world.Spawn<CZRUnit>("Guard", TPoint{1000, 1000});
    ASSERT_NE(guard, nullptr);
    const auto* classIcon = reinterpret_cast<CZRSharedBitmap*>(guard->GetScriptClass()->GetIcon());
    ASSERT_NE(classIcon, nullptr);
    guard->SetIcon("portraits/aldric.bmp");
    const auto* own = reinterpret_cast<CZRSharedBitmap*>(guard->GetPortrait());
    ASSERT_NE(own, nullptr);
    ASSERT_NE(own, classIcon);
    actors.hero = static_cast<uint16_t>(guard->GetHandle());

    CZRConvWindow* window = Open("<phrase actor=\"Hero\" text=\"AB\" followup=\"first\" followup_phrases=\"n\"/>"
                                 "<phrase label=\"n\" actor=\"Hero\" text=\"CD\" followup=\"end\"/>");
    ASSERT_TRUE(ActivateConversation(window));
    EXPECT_EQ(window->GetPortrait(), own);
    guard->SetIcon("portraits/missing.bmp");
    ASSERT_EQ(guard->GetPortrait(), nullptr);
    window->OnKey(kConvKeyDown, kConvKeySpace);
    screen.RunMoves();
    ASSERT_FALSE(window->IsFinished());
    EXPECT_EQ(window->GetPortrait(), classIcon);
    window->OnKey(kConvKeyDown, kConvKeySpace);
    screen.RunMoves();
    EXPECT_TRUE(window->IsFinished());
    world.ClearObjects();
}

// The end of the local game takes the window off the screen and gives the input back once; the
// conversation itself goes on, and its end does not unblock the input a second time.
TEST_F(ConvWindow, ClosingHidesTheWindowButTheConversationGoesOn) {
    CZRConvWindow* window = Open("<phrase actor=\"Hero\" text=\"AB\" followup=\"end\"/>");
    CloseConversationWindows();  // nothing active: nothing happens
    EXPECT_FALSE(window->IsClosed());
    ASSERT_TRUE(ActivateConversation(window));
    ASSERT_TRUE(window->IsVisible());
    CloseConversationWindows();
    EXPECT_TRUE(window->IsClosed());
    EXPECT_FALSE(window->IsVisible());
    EXPECT_FALSE(screen.inputBlocked);
    EXPECT_FALSE(window->IsFinished());
    screen.inputBlocked = true;  // blocked again by someone else
    ApplyConvMove(window->GetId(), kConvMoveEnd, 0);
    EXPECT_TRUE(window->IsFinished());
    EXPECT_TRUE(screen.inputBlocked);
}

// A caption that is not an object's name goes through the adventure's text table.
TEST_F(ConvWindow, CaptionsGoThroughTheAdventuresTexts) {
    const char kTable[] =
        "<translationtable><translationtableentry text=\"Villager\" result=\"Mira of the mill\"/></translationtable>";
    world.WriteFile("local/english/game.loc.xml", "<translationtable/>");
    world.WriteFile("local/fonts/small.fnt", "x");
    world.WriteFile("CurrentGame/local/english/notes.xml", "<notes/>");
    world.WriteFile("CurrentGame/local/english/adventure.loc.xml", kTable);
    CZRLanguageList* languages = GetLanguageList();
    ASSERT_TRUE(languages->SetLanguage("english"));
    ASSERT_TRUE(languages->MountLocalData("vale"));
    ASSERT_NE(languages->GetAdventureTable(), nullptr);
    actors.none = true;
    CZRConvWindow* window = Open("<phrase actor=\"Villager\" text=\"AB\" followup=\"end\"/>");
    ASSERT_TRUE(ActivateConversation(window));
    ASSERT_FALSE(window->GetTexts().empty());
    EXPECT_EQ(window->GetTexts()[0].text, "Mira of the mill");
    DeleteAllConversationWindows();
    languages->UnmountLocalData();
    ResetLanguageList();
}

}  // namespace

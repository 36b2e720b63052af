#include "menus/main_menu.h"
#include "menus/menu_frame.h"
#include "menus/profile_menu.h"

#include "engine/core/hash_ini.h"
#include "engine/core/resource_loader.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "engine/graphics/bmp_file.h"
#include "engine/graphics/font_glyph.h"
#include "engine/graphics/resource_hooks.h"
#include "engine/graphics/rl_cache.h"
#include "engine/graphics/window_test_support.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_list.h"
#include "engine/ui/ui_text.h"
#include "platform/os_file.h"
#include "session/game_loop.h"
#include "session/game_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace menus_test {

namespace fs = std::filesystem;
using window_test::DesktopEnv;

std::string E(ErrName err) { return err ? err : "null"; }

// The shipped layouts and data over a fresh user folder, a desktop and an open frame.
struct MenuEnv {
    explicit MenuEnv(int16_t width = 800, int16_t height = 600) : env(width, height) {
        std::string path;
        EXPECT_EQ(os::MakeTempFolder(&path), 0);
        user = path;
        fs::create_directories(user / "profiles");
        ResetMountsForTests();
        InitMounts(8);
        const std::string content = std::string(ZR_SOURCE_DIR) + "/content";
        MountOSFolder("", user.string());
        MountOSFolder("menuini/", content + "/menuini");
        MountOSFolder("data/", content + "/data");
        MountOSFolder("games/", content + "/games");
        InstallBitmapLoaders();
        InstallFontLoaders();
        DeleteRLCache();
        GetRLCache()->SetLoader(std::make_unique<CEngineResourceLoader>());
        GetShell().editorMode = false;
    }
    ~MenuEnv() {
        CloseFrame();
        SetCurrentPlayerProfile(nullptr);
        SetSinglePlayerMap("");
        DeleteRLCache();
        ResetGraphicsLoaders();
        ResetMountsForTests();
        std::error_code ec;
        fs::remove_all(user, ec);
    }
    void OpenFrame() {
        frame = new CZRUIMenuFrame(env.desktop, &settings);
        SetMenuFrame(frame);
        frame->Open();
    }
    void CloseFrame() {
        delete frame;
        frame = nullptr;
        SetMenuFrame(nullptr);
    }
    void Pump() { env.ws.Pump(); }
    template <class T> T* Menu() { return frame ? ZrCast<T>(static_cast<CObject*>(frame->CurrentMenu())) : nullptr; }
    template <class T> T* Control(uint32_t id) { return frame->CurrentMenu()->GetControlAs<T>(id); }
    // A click as the button sends it.
    void Click(uint32_t id) {
        CWindow* b = frame->CurrentMenu()->FindChild(id);
        ASSERT_NE(b, nullptr) << id;
        b->SendEvent(frame->CurrentMenu(), BN_CLICK, id, 0);
        Pump();
    }
    bool Enabled(uint32_t id) {
        CWindow* b = frame->CurrentMenu()->FindChild(id);
        return b && !b->HasStyle(WS_DISABLED);
    }
    std::vector<std::string> Rows(uint32_t id) {
        std::vector<std::string> rows;
        if (CUISList* l = Control<CUISList>(id))
            for (uint32_t i = 0; i < l->ItemCount(); ++i) rows.emplace_back(l->Item(static_cast<int32_t>(i))->text);
        return rows;
    }
    std::string Text(uint32_t id) {
        char buffer[512] = {};
        if (CUITextW* t = Control<CUITextW>(id)) t->GetText(buffer, sizeof buffer);
        return buffer;
    }

    DesktopEnv env;
    fs::path user;
    CZRUIMenuFrame* frame = nullptr;
    std::unique_ptr<TZRBasicGameSettings> settings;
};

// A menu that says what happens to it.
std::vector<std::string> g_Log;
class LogMenu : public CZRUIMenu {
public:
    LogMenu(const char* name, TRect16 rect) : m_Name(name), m_Rect(rect) {}
    ~LogMenu() override { g_Log.push_back(m_Name + (m_Shown ? " deleted after being shown" : " deleted unshown")); }
    void SetStyle(uint32_t style, int redraw) override {
        if (style & WS_VISIBLE) m_Shown = true;
        CZRUIMenu::SetStyle(style, redraw);
    }
    ErrName LoadMenuTemplate() override {
        g_Log.push_back(m_Name + " loaded");
        SetRect(m_Rect, 0, 1);
        return ERR_NOTFOUND;
    }
    void Open() override {
        g_Log.push_back(m_Name + " opened");
        CZRUIMenu::Open();
    }

private:
    std::string m_Name;
    TRect16 m_Rect;
    bool m_Shown = false;
};

TEST(MenuFrame, TwoSwitchesBeforeDeliveryLeaveTheSecond) {
    MenuEnv m;
    m.OpenFrame();
    EXPECT_EQ(m.frame->Rect(), m.env.desktop->Rect());
    EXPECT_EQ(m.frame->Result(), -1);
    g_Log.clear();
    auto* a = new LogMenu("a", window_test::R(0, 0, 99, 99));
    auto* b = new LogMenu("b", window_test::R(0, 0, 199, 99));
    m.frame->SwitchMenu(a);
    m.frame->SwitchMenu(b);
    // Nothing happens before the events are delivered.
    EXPECT_TRUE(g_Log.empty());
    EXPECT_EQ(m.frame->CurrentMenu(), nullptr);
    m.Pump();
    EXPECT_EQ(g_Log, (std::vector<std::string>{"a loaded", "a opened", "a deleted after being shown", "b loaded", "b opened"}));
    EXPECT_EQ(m.frame->CurrentMenu(), b);
    EXPECT_TRUE(b->HasStyle(WS_VISIBLE));
    // A menu that could not be made leaves the current one.
    m.frame->SwitchMenu(nullptr);
    m.Pump();
    EXPECT_EQ(m.frame->CurrentMenu(), b);
    // A switch still on its way when the frame goes takes its menu with it.
    m.frame->SwitchMenu(new LogMenu("c", window_test::R(0, 0, 9, 9)));
    m.CloseFrame();
    EXPECT_NE(std::find(g_Log.begin(), g_Log.end(), "c deleted unshown"), g_Log.end());
}

TEST(MenuFrame, MenusAreCentredOnTheDesktopAndKeepATextFieldFocused) {
    for (const auto& [w, h] : {std::pair<int16_t, int16_t>{800, 600}, {1600, 1200}, {1023, 767}}) {
        MenuEnv m(w, h);
        m.OpenFrame();
        EXPECT_EQ(m.frame->Rect(), window_test::R(0, 0, w - 1, h - 1));
        auto* menu = new LogMenu("m", window_test::R(10, 20, 409, 319));
        m.frame->SwitchMenu(menu);
        m.Pump();
        const int dx = (w - 1) / 2 - (10 + 409) / 2, dy = (h - 1) / 2 - (20 + 319) / 2;
        EXPECT_EQ(menu->Rect(), window_test::R(10 + dx, 20 + dy, 409 + dx, 319 + dy)) << w;
        // Without a text field the menu takes the focus.
        EXPECT_EQ(m.env.desktop->GetFocus(), menu);

        // A text field elsewhere on the desktop keeps it.
        auto* field = new CUITextW(m.env.desktop, window_test::R(0, 0, 50, 10), WS_VISIBLE | TS_EDIT, 77, 0);
        m.env.desktop->SetFocus(field);
        m.frame->SwitchMenu(new LogMenu("n", window_test::R(0, 0, 99, 99)));
        m.Pump();
        EXPECT_EQ(m.env.desktop->GetFocus(), field);
        delete field;
    }
}

TEST(MenuFrame, TheUserSettingsAreSavedAndTheFocusGivenBackWhenTheFrameGoes) {
    MenuEnv m;
    {
        std::ofstream(m.user / "zrSettings.ini") << "[Options]\r\nMusic=0\r\n";
    }
    auto* before = new CUITextW(m.env.desktop, window_test::R(0, 20, 50, 30), WS_VISIBLE | TS_EDIT, 78, 0);
    m.env.desktop->SetFocus(before);
    m.OpenFrame();
    m.frame->SwitchMenu(new CZRUIMainMenu());
    m.Pump();
    m.env.desktop->SetFocus(m.frame->CurrentMenu());
    EXPECT_STREQ(m.frame->UserSettings()->GetValue("Options", "Music"), "0");
    m.frame->UserSettings()->SetString("Editor", "LastMap", "games/Fordvale");
    m.CloseFrame();
    EXPECT_EQ(m.env.desktop->GetFocus(), before);
    CHashIni ini(32, 128);
    ASSERT_EQ(ini.Load("zrSettings.ini"), nullptr);
    EXPECT_STREQ(ini.GetValue("Options", "Music"), "0");
    EXPECT_STREQ(ini.GetValue("Editor", "LastMap"), "games/Fordvale");
    EXPECT_FALSE(fs::exists(m.user / "zrSettings.ini.tmp"));
}

TEST(MainMenu, ShowsTheCopyrightAndTheProfileAndDisablesWhatIsMissing) {
    MenuEnv m;
    std::unique_ptr<CZRPlayerProfile> p;
    ASSERT_EQ(E(LoadStartupProfile(&p, "Ann Smith")), "null");
    SetCurrentPlayerProfile(std::move(p));
    m.OpenFrame();
    m.frame->SwitchMenu(new CZRUIMainMenu());
    m.Pump();
    ASSERT_NE(m.Menu<CZRUIMainMenu>(), nullptr);
    EXPECT_NE(m.Text(kMainCopyrightA).find("Copyright"), std::string::npos);
    EXPECT_EQ(m.Text(kMainCopyrightA), m.Text(kMainCopyrightB));
    EXPECT_EQ(m.Text(kMainProfileName), "Ann Smith");
    const std::vector<std::string> rows = m.Rows(kMainProfileStats);
    ASSERT_EQ(rows.size(), 12u);
    EXPECT_EQ(rows[2], "Multiplayer games: 0");
    for (uint32_t id : {kMainSingleMap, kMainQuit, kMainProfiles}) EXPECT_TRUE(m.Enabled(id)) << id;
    for (uint32_t id : {kMainMultiplayer, kMainLoadGame, kMainOptions, kMainCredits, kMainEditor, kMainAdventures,
                        kMainSkirmish})
        EXPECT_FALSE(m.Enabled(id)) << id;

    // Without a current profile the summary is empty.
    SetCurrentPlayerProfile(nullptr);
    m.frame->SwitchMenu(new CZRUIMainMenu());
    m.Pump();
    EXPECT_EQ(m.Text(kMainProfileName), "");
    EXPECT_TRUE(m.Rows(kMainProfileStats).empty());
}

TEST(MainMenu, SingleMapQuitAndABusyMenu) {
    MenuEnv m;
    m.OpenFrame();
    m.frame->SwitchMenu(new CZRUIMainMenu());
    m.Pump();
    // No single map configured: nothing happens.
    m.Click(kMainSingleMap);
    EXPECT_EQ(m.frame->Result(), -1);
    // Busy: every button is ignored.
    m.Menu<CZRUIMainMenu>()->busy = 1;
    SetSinglePlayerMap("games/Fordvale");
    for (uint32_t id : {kMainSingleMap, kMainQuit, kMainProfiles}) m.Click(id);
    EXPECT_EQ(m.frame->Result(), -1);
    EXPECT_NE(m.Menu<CZRUIMainMenu>(), nullptr);
    m.Menu<CZRUIMainMenu>()->busy = 0;
    GetShell().editorMode = true;
    m.Click(kMainSingleMap);
    EXPECT_EQ(m.frame->Result(), 1);
    ASSERT_NE(m.settings, nullptr);
    EXPECT_EQ(m.settings->gamepath, "games/Fordvale");
    EXPECT_FALSE(GetShell().editorMode);
    m.Click(kMainQuit);
    EXPECT_EQ(m.frame->Result(), 0);
}

TEST(MainMenu, TheEditorEmptiesAStaleLastMapAndFallsBackToTheEmptyScenario) {
    MenuEnv m;
    fs::create_directories(m.user / "packs");
    fs::create_directory_symlink(fs::path(ZR_SOURCE_DIR) / "content/games/Fordvale", m.user / "packs/emptyscn");
    CHashIni ini(32, 128);
    ini.SetString("Editor", "LastMap", "games/Gone");
    std::unique_ptr<TZRBasicGameSettings> out;
    ASSERT_TRUE(ChooseEditorGame(&ini, &out));
    EXPECT_EQ(out->gamepath, "packs/emptyscn");
    EXPECT_STREQ(ini.GetValue("Editor", "LastMap"), "");
    // A last map that opens is taken and kept.
    ini.SetString("Editor", "LastMap", "games/Fordvale");
    ASSERT_TRUE(ChooseEditorGame(&ini, &out));
    EXPECT_EQ(out->gamepath, "games/Fordvale");
    EXPECT_STREQ(ini.GetValue("Editor", "LastMap"), "games/Fordvale");
    // Neither opens.
    fs::remove(m.user / "packs/emptyscn");
    ini.SetString("Editor", "LastMap", "games/Gone");
    EXPECT_FALSE(ChooseEditorGame(&ini, &out));
    EXPECT_EQ(out, nullptr);
}

TEST(MainMenu, TheSkirmishSeedWrapsAt32Bits) {
    const struct {
        uint32_t ms, seed;
    } cases[] = {{0, 0}, {1, 0x87654321u}, {2, 0x0ECA8642u}, {0xFFFFFFFFu, 0x789ABCDFu}};
    for (const auto& c : cases) EXPECT_EQ(SkirmishSeed(c.ms), c.seed) << c.ms;
}

TEST(ProfileStatistics, RowsOfAProfileWithAndWithoutGames) {
    PrepareProfileLabels();
    CZRPlayerProfile p;
    p.name = "Ann";
    std::vector<std::string> rows = ProfileStatisticsRows(p);
    ASSERT_EQ(rows.size(), 12u);
    // No games: the military rating is divided by 1, the games rows carry no share.
    EXPECT_EQ(rows[0], "Rank:  (military rating 0)");
    EXPECT_EQ(rows[1], "Single player games: 0");
    EXPECT_EQ(rows[2], "Multiplayer games: 0");
    EXPECT_EQ(rows[4], "Favorite nation: unknown");
    EXPECT_EQ(rows[10], "Most experienced unit: Unknown");

    p.stats.singleGames = 3;
    p.stats.singleWinPercent = 66;
    p.stats.totalMilitary = 3ull * 5000000000ull;
    p.stats.totalDuration = 7200000ull * 1000000;
    p.stats.totalGold = 6000000000ull;
    p.stats.totalFood = 12;
    p.stats.totalKilled = 4294967296ull;
    p.stats.favoritePeople = 1;
    p.stats.favoritePercent = 67;
    p.stats.bestUnit = "Brom";
    p.stats.highestLevel = 4;
    p.stats.largestArmy = 31;
    p.stats.rank = "Captain";
    p.favourite = "Soldier";
    rows = ProfileStatisticsRows(p);
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "Rank: Captain (military rating 5000000000)", "Single player games: 3 (66% won)",
                        "Multiplayer games: 0", "Game time: 2000000 hours", "Favorite nation: Roman (67%)",
                        "Favorite unit: Soldier", "Resources spent: 12 food, 6000000000 gold",
                        "Units eliminated: 4294967296", "Units lost: 0", "Health spent for rituals: 0",
                        "Most experienced unit: Brom (Level 4)", "Maximum number of units: 31"}));
    FreeProfileLabels();
}

// The profile menu over profiles made on disk.
struct ProfileEnv : MenuEnv {
    explicit ProfileEnv(std::vector<const char*> names) {
        TZRProfileList list;
        for (const char* n : names) EXPECT_EQ(E(CreateProfile(&list, n)), "null");
        if (!list.empty()) SetCurrentPlayerProfile(TakeProfileAt(&list, 0));
        OpenFrame();
        frame->SwitchMenu(new CZRUIProfile());
        Pump();
        menu = Menu<CZRUIProfile>();
        EXPECT_NE(menu, nullptr);
    }
    CUITextW* Editor() { return Control<CUITextW>(kProfileEditor); }
    void Type(const char* text, uint32_t code) {
        Editor()->SetText(text, 1);
        Editor()->Notify(0, code, 0, 0, kNotifySend);
        Pump();
    }
    CZRUIProfile* menu = nullptr;
};

TEST(ProfileMenu, NewThenSelectMakesTheCurrentProfile) {
    ProfileEnv m({"noname"});
    EXPECT_EQ(m.Rows(kProfileList), (std::vector<std::string>{"noname"}));
    EXPECT_EQ(m.menu->SelectedRow(), 0);
    EXPECT_EQ(m.Text(kProfileName), "noname");
    EXPECT_EQ(m.env.desktop->GetFocus(), m.Control<CUISList>(kProfileList));

    m.Click(kProfileNew);
    EXPECT_TRUE(m.menu->Editing());
    EXPECT_EQ(m.env.desktop->GetFocus(), m.Editor());
    EXPECT_FALSE(m.Enabled(kProfileDelete));
    EXPECT_EQ(m.menu->SelectedRow(), 1);
    m.Type("Ann Smith", TN_ENTER);
    EXPECT_FALSE(m.menu->Editing());
    EXPECT_EQ(m.Rows(kProfileList), (std::vector<std::string>{"noname", "Ann Smith"}));
    EXPECT_EQ(m.menu->SelectedRow(), 1);
    EXPECT_TRUE(fs::exists(m.user / "profiles/Ann Smith/player.ini"));

    m.Click(kProfileSelect);
    ASSERT_NE(m.Menu<CZRUIMainMenu>(), nullptr);
    ASSERT_NE(GetCurrentPlayerProfile(), nullptr);
    EXPECT_EQ(GetCurrentPlayerProfile()->name, "Ann Smith");
    EXPECT_EQ(m.Text(kMainProfileName), "Ann Smith");
    // The menu that went recorded the choice for the next start.
    std::unique_ptr<CZRPlayerProfile> next;
    ASSERT_EQ(E(LoadStartupProfile(&next, "noname")), "null");
    EXPECT_EQ(next->name, "Ann Smith");
}

TEST(ProfileMenu, AnEmptyNameCreatesNothing) {
    ProfileEnv m({"Ann", "Bob"});
    m.Click(kProfileNew);
    m.Type("", TN_ENTER);
    EXPECT_EQ(m.Rows(kProfileList), (std::vector<std::string>{"Ann", "Bob"}));
    EXPECT_EQ(m.menu->SelectedRow(), 1);
    // Escape drops the edit too.
    m.Click(kProfileNew);
    m.Type("Cy", TN_ESCAPE);
    EXPECT_EQ(m.Rows(kProfileList), (std::vector<std::string>{"Ann", "Bob"}));
    EXPECT_EQ(m.menu->Profiles().size(), 2u);
    // Renaming to the same name keeps one profile.
    m.Click(kProfileRename);
    EXPECT_EQ(m.Text(kProfileEditor), "Bob");
    m.Type("Bob", TN_FOCUSLOST);
    EXPECT_EQ(m.Rows(kProfileList), (std::vector<std::string>{"Ann", "Bob"}));
    m.Click(kProfileRename);
    m.Type("Robert", TN_ENTER);
    EXPECT_EQ(m.Rows(kProfileList), (std::vector<std::string>{"Ann", "Robert"}));
    CZRPlayerProfile p;
    ASSERT_EQ(p.Read("profiles/Bob"), nullptr);
    EXPECT_EQ(p.name, "Robert");
}

TEST(ProfileMenu, DeletingTheLastRowSelectsTheOneBefore) {
    ProfileEnv m({"Ann", "Bob", "Cy"});
    CUISList* list = m.Control<CUISList>(kProfileList);
    list->SelectSingle(2, 1, 1);
    m.Pump();
    EXPECT_EQ(m.menu->SelectedRow(), 2);
    m.Click(kProfileDelete);
    EXPECT_EQ(m.Rows(kProfileList), (std::vector<std::string>{"Ann", "Bob"}));
    EXPECT_EQ(m.menu->SelectedRow(), 1);
    EXPECT_FALSE(fs::exists(m.user / "profiles/Cy"));
    // Deleting the current profile makes the row that takes its place current.
    list->SelectSingle(0, 1, 1);
    m.Pump();
    m.Click(kProfileDelete);
    EXPECT_EQ(m.Rows(kProfileList), (std::vector<std::string>{"Bob"}));
    ASSERT_NE(GetCurrentPlayerProfile(), nullptr);
    EXPECT_EQ(GetCurrentPlayerProfile()->name, "Bob");
    // One profile: Delete is disabled, with the row selected or not.
    EXPECT_EQ(m.menu->SelectedRow(), 0);
    EXPECT_FALSE(m.Enabled(kProfileDelete));
    list->SelectItem(0, 0, 1, 1);
    m.Pump();
    EXPECT_EQ(m.menu->SelectedRow(), -1);
    EXPECT_FALSE(m.Enabled(kProfileDelete));
    EXPECT_TRUE(m.Enabled(kProfileSelect));
    m.Click(kProfileDelete);
    EXPECT_EQ(m.Rows(kProfileList).size(), 1u);
}

TEST(ProfileMenu, AClickOutsideTheEditorCommitsAndADoubleClickSelects) {
    ProfileEnv m({"Ann"});
    m.Click(kProfileNew);
    m.Editor()->SetText("Cy", 1);
    // A press on the menu's background, outside the editor.
    const TRect16& r = m.menu->Rect();
    m.env.Mouse(EV_LBUTTONDOWN, static_cast<int16_t>(r.left + 5), static_cast<int16_t>(r.bottom - 5));
    m.env.Mouse(EV_LBUTTONUP, static_cast<int16_t>(r.left + 5), static_cast<int16_t>(r.bottom - 5));
    m.Pump();
    EXPECT_FALSE(m.menu->Editing());
    EXPECT_EQ(m.Rows(kProfileList), (std::vector<std::string>{"Ann", "Cy"}));
    CUISList* list = m.Control<CUISList>(kProfileList);
    list->SelectSingle(1, 1, 1);
    list->Notify(0, LN_DBLCLICKED, 1, 0, kNotifySend);
    m.Pump();
    ASSERT_NE(m.Menu<CZRUIMainMenu>(), nullptr);
    EXPECT_EQ(GetCurrentPlayerProfile()->name, "Cy");
}

TEST(ProfileMenu, EnterWithoutAnEditSelects) {
    ProfileEnv m({"Ann", "Bob"});
    CUISList* list = m.Control<CUISList>(kProfileList);
    list->SelectSingle(1, 1, 1);
    m.Pump();
    m.env.sw->SendEvent(EV_KEYDOWN, static_cast<intptr_t>(kKeyEnter << 16), 0, nullptr);
    m.Pump();
    ASSERT_NE(m.Menu<CZRUIMainMenu>(), nullptr);
    EXPECT_EQ(GetCurrentPlayerProfile()->name, "Bob");
}

}  // namespace menus_test

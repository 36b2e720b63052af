/*
 * Drives the front end's menus over the shipped layouts on a test desktop: the frame's switching,
 * the main menu, the profile menu and the skirmish set-up with its dialogs. MenuEnv holds the
 * desktop, the user folder and the frame; ProfileEnv and SetupEnv build on it and open the menu
 * under test. Tests send the events a control would send and then pump, since menu switches are
 * posted and happen on delivery. A switch deletes the old menu, so pointers to it or its controls
 * must be fetched again. The current profile, the single map and the mounts are process-wide, and
 * MenuEnv's destructor clears them for the next test.
 */
#include "menus/game_settings_dialog.h"
#include "menus/main_menu.h"
#include "menus/save_load_game.h"
#include "menus/menus_test_util.h"
#include "menus/mp_game_menu.h"
#include "menus/ok_message_box.h"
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
#include "engine/ui/ui_combo.h"
#include "engine/ui/ui_list.h"
#include "engine/ui/ui_text.h"
#include "platform/os_file.h"
#include "session/game_loop.h"
#include "session/game_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

namespace menus_test {

namespace fs = std::filesystem;
using window_test::DesktopEnv;

// ErrName is null on success, so a comparison with "null" prints the error's name when it fails
// and never builds a string from a null pointer.
std::string E(ErrName err) { return err ? err : "null"; }

// The shipped layouts and data over a fresh user folder, a desktop and an open frame.
struct MenuEnv {
    // The desktop is made as a member before the body runs; the folder answered by the mounting is
    // the one the destructor deletes.
    explicit MenuEnv(int16_t width = 800, int16_t height = 600) : env(width, height) {
        user = menus_test_util::MountShippedMenuData();
    }
    ~MenuEnv() {
        // The frame goes first: its destructor saves the user settings and deletes the menus,
        // which needs the desktop and the mounted user folder to be there still.
        CloseFrame();
        SetCurrentPlayerProfile(nullptr);
        SetSinglePlayerMap("");
        DeleteRLCache();
        ResetGraphicsLoaders();
        ResetMountsForTests();
        // The overload with an error code keeps a failed deletion from throwing out of the
        // destructor.
        std::error_code ec;
        fs::remove_all(user, ec);
    }
    void OpenFrame() {
        frame = new CZRUIMenuFrame(env.desktop, &settings);
        // Has to happen before a menu is made, because the CZRUIMenu constructor takes its parent
        // from GetMenuFrame().
        SetMenuFrame(frame);
        frame->Open();
    }
    void CloseFrame() {
        // Deleting null does nothing, so a test may close the frame itself and leave the
        // destructor to call this again.
        delete frame;
        frame = nullptr;
        SetMenuFrame(nullptr);
    }
    void Pump() { env.ws.Pump(); }
    // Answers null while a menu of another class is showing, which is how the tests tell that a
    // switch has or hasn't happened.
    template <class T> T* Menu() { return frame ? ZrCast<T>(static_cast<CObject*>(frame->CurrentMenu())) : nullptr; }
    // Needs an open frame with a current menu; neither is checked here.
    template <class T> T* Control(uint32_t id) { return frame->CurrentMenu()->GetControlAs<T>(id); }
    // A click as the button sends it.
    void Click(uint32_t id) {
        // Looked up anew for each click, because a switch replaces the menu together with its
        // buttons.
        CWindow* b = frame->CurrentMenu()->FindChild(id);
        // A failed ASSERT leaves just this helper; the calling test carries on.
        ASSERT_NE(b, nullptr) << id;
        // The event goes straight to the menu, even from a disabled button, so it is the menu that
        // has to refuse such a click.
        b->SendEvent(frame->CurrentMenu(), BN_CLICK, id, 0);
        Pump();
    }
    // A button that doesn't exist counts as not enabled, so a false answer alone doesn't prove
    // that the button is there.
    bool Enabled(uint32_t id) {
        CWindow* b = frame->CurrentMenu()->FindChild(id);
        return b && !b->HasStyle(WS_DISABLED);
    }
    // A missing list gives no rows, just as an empty one does.
    std::vector<std::string> Rows(uint32_t id) {
        std::vector<std::string> rows;
        if (CUISList* l = Control<CUISList>(id))
            for (uint32_t i = 0; i < l->ItemCount(); ++i) rows.emplace_back(l->Item(static_cast<int32_t>(i))->text);
        return rows;
    }
    // A missing control reads as the empty string, and the buffer limits what a long text can give
    // back.
    std::string Text(uint32_t id) {
        char buffer[512] = {};
        if (CUITextW* t = Control<CUITextW>(id)) t->GetText(buffer, sizeof buffer);
        return buffer;
    }

    // Declared first and so destroyed last, after the other members.
    DesktopEnv env;
    fs::path user;
    CZRUIMenuFrame* frame = nullptr;
    // The frame keeps the address of this pointer and writes the chosen game through it, so it
    // must outlive the frame. The destructor's body closes the frame before any member goes.
    std::unique_ptr<TZRBasicGameSettings> settings;
};

// A menu that says what happens to it.
std::vector<std::string> g_Log;
// The line logged by the destructor tells a menu that was replaced after its turn from one whose
// switch never arrived. The frame must be registered before one is made.
class LogMenu : public CZRUIMenu {
public:
    LogMenu(const char* name, TRect16 rect) : m_Name(name), m_Rect(rect) {}
    ~LogMenu() override { g_Log.push_back(m_Name + (m_Shown ? " deleted after being shown" : " deleted unshown")); }
    // The frame shows a menu through ModifyStyle, and the flag relies on that call ending in this
    // override. It stays set when the menu is hidden again, which the frame does just before
    // deleting it.
    void SetStyle(uint32_t style, int redraw) override {
        if (style & WS_VISIBLE) m_Shown = true;
        CZRUIMenu::SetStyle(style, redraw);
    }
    ErrName LoadMenuTemplate() override {
        g_Log.push_back(m_Name + " loaded");
        // Stands where a layout would give the menu its size; the frame centres the menu after
        // this, so the position given here is not the final one.
        SetRect(m_Rect, 0, 1);
        // The frame doesn't look at this answer and opens the menu regardless, as the expected
        // "opened" lines show.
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

// Both switches are separate events that carry their own menu, so they are delivered in order: a
// gets its full turn and is deleted when b's event arrives.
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
    // The frame starts without a menu; SwitchMenu itself changes nothing in it.
    EXPECT_EQ(m.frame->CurrentMenu(), nullptr);
    m.Pump();
    // The old menu's deletion comes before the new one's loading, so two menus are never open side
    // by side.
    EXPECT_EQ(g_Log, (std::vector<std::string>{"a loaded", "a opened", "a deleted after being shown", "b loaded", "b opened"}));
    EXPECT_EQ(m.frame->CurrentMenu(), b);
    EXPECT_TRUE(b->HasStyle(WS_VISIBLE));
    // A menu that could not be made leaves the current one.
    m.frame->SwitchMenu(nullptr);
    m.Pump();
    EXPECT_EQ(m.frame->CurrentMenu(), b);
    // A switch still on its way when the frame goes takes its menu with it.
    m.frame->SwitchMenu(new LogMenu("c", window_test::R(0, 0, 9, 9)));
    // No pump before this: c hangs from the frame as a child and goes in the base destructors.
    m.CloseFrame();
    // Searched for rather than compared with the whole log, since b's own deletion is logged as
    // well.
    EXPECT_NE(std::find(g_Log.begin(), g_Log.end(), "c deleted unshown"), g_Log.end());
}

TEST(MenuFrame, MenusAreCentredOnTheDesktopAndKeepATextFieldFocused) {
    // The odd size is what tells the ways of halving apart. With a right edge of 1022, halving
    // separately gives 511 - 209 = 302, while halving the difference, 603, would give 301.
    for (const auto& [w, h] : {std::pair<int16_t, int16_t>{800, 600}, {1600, 1200}, {1023, 767}}) {
        MenuEnv m(w, h);
        m.OpenFrame();
        // Rectangles include their last pixel, so a desktop 800 wide ends at 799.
        EXPECT_EQ(m.frame->Rect(), window_test::R(0, 0, w - 1, h - 1));
        auto* menu = new LogMenu("m", window_test::R(10, 20, 409, 319));
        m.frame->SwitchMenu(menu);
        m.Pump();
        // At 800 by 600 this is 399 - 209 = 190 and 299 - 169 = 130, which puts the menu at 200,
        // 150, 599, 449.
        const int dx = (w - 1) / 2 - (10 + 409) / 2, dy = (h - 1) / 2 - (20 + 319) / 2;
        EXPECT_EQ(menu->Rect(), window_test::R(10 + dx, 20 + dy, 409 + dx, 319 + dy)) << w;
        // Without a text field the menu takes the focus.
        EXPECT_EQ(m.env.desktop->GetFocus(), menu);

        // A text field elsewhere on the desktop keeps it.
        auto* field = new CUITextW(m.env.desktop, window_test::R(0, 0, 50, 10), WS_VISIBLE | TS_EDIT, 77, 0);
        m.env.desktop->SetFocus(field);
        // The field isn't part of the new menu, so it is its being a text control that makes the
        // frame leave the focus alone.
        m.frame->SwitchMenu(new LogMenu("n", window_test::R(0, 0, 99, 99)));
        m.Pump();
        EXPECT_EQ(m.env.desktop->GetFocus(), field);
        // The field is a child of the desktop, not of the frame, and would otherwise stay when the
        // menus are switched or closed.
        delete field;
    }
}

TEST(MenuFrame, TheUserSettingsAreSavedAndTheFocusGivenBackWhenTheFrameGoes) {
    MenuEnv m;
    {
        // Must be on disk before OpenFrame, because the frame's constructor loads the settings.
        // The temporary stream is closed at the end of the statement.
        std::ofstream(m.user / "zrSettings.ini") << "[Options]\r\nMusic=0\r\n";
    }
    auto* before = new CUITextW(m.env.desktop, window_test::R(0, 20, 50, 30), WS_VISIBLE | TS_EDIT, 78, 0);
    // The frame's Open remembers whichever window has the focus at that moment, so this has to
    // come before OpenFrame.
    m.env.desktop->SetFocus(before);
    m.OpenFrame();
    m.frame->SwitchMenu(new CZRUIMainMenu());
    m.Pump();
    // The switch left the focus in the text field, so it is moved into the frame's tree first.
    // Otherwise the check after closing would pass without anything being given back.
    m.env.desktop->SetFocus(m.frame->CurrentMenu());
    EXPECT_STREQ(m.frame->UserSettings()->GetValue("Options", "Music"), "0");
    m.frame->UserSettings()->SetString("Editor", "LastMap", "games/Fordvale");
    m.CloseFrame();
    EXPECT_EQ(m.env.desktop->GetFocus(), before);
    // The frame's own settings went with it; a second object reads back what was really written to
    // the file.
    CHashIni ini(32, 128);
    ASSERT_EQ(ini.Load("zrSettings.ini"), nullptr);
    EXPECT_STREQ(ini.GetValue("Options", "Music"), "0");
    EXPECT_STREQ(ini.GetValue("Editor", "LastMap"), "games/Fordvale");
    // The save must leave no temporary file next to the real one.
    EXPECT_FALSE(fs::exists(m.user / "zrSettings.ini.tmp"));
}

TEST(MainMenu, ShowsTheCopyrightAndTheProfileAndDisablesWhatIsMissing) {
    MenuEnv m;
    std::unique_ptr<CZRPlayerProfile> p;
    // The fresh user folder holds no profile, so the name given here is the one the profile gets.
    ASSERT_EQ(E(LoadStartupProfile(&p, "Ann Smith")), "null");
    // Has to precede the switch, because the main menu reads the profile once, in its Open.
    SetCurrentPlayerProfile(std::move(p));
    m.OpenFrame();
    m.frame->SwitchMenu(new CZRUIMainMenu());
    m.Pump();
    ASSERT_NE(m.Menu<CZRUIMainMenu>(), nullptr);
    EXPECT_NE(m.Text(kMainCopyrightA).find("Copyright"), std::string::npos);
    // One file fills both controls, so they must agree whatever the text says.
    EXPECT_EQ(m.Text(kMainCopyrightA), m.Text(kMainCopyrightB));
    EXPECT_EQ(m.Text(kMainProfileName), "Ann Smith");
    const std::vector<std::string> rows = m.Rows(kMainProfileStats);
    ASSERT_EQ(rows.size(), 12u);
    EXPECT_EQ(rows[2], "Multiplayer games: 0");
    for (uint32_t id : {kMainSingleMap, kMainQuit, kMainProfiles, kMainSkirmish, kMainCredits, kMainAdventures, kMainMultiplayer,
                        kMainOptions, kMainLoadGame})
        EXPECT_TRUE(m.Enabled(id)) << id;
    EXPECT_FALSE(m.Enabled(kMainEditor));

    // Without a current profile the summary is empty.
    SetCurrentPlayerProfile(nullptr);
    // A menu already on the screen doesn't follow a change of profile; a new one has to be opened
    // to show the empty summary.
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
    // With a map that opens, the busy flag is the one thing left to hold the single-map click
    // back.
    SetSinglePlayerMap("games/Fordvale");
    for (uint32_t id : {kMainSingleMap, kMainQuit, kMainProfiles}) m.Click(id);
    EXPECT_EQ(m.frame->Result(), -1);
    EXPECT_NE(m.Menu<CZRUIMainMenu>(), nullptr);
    m.Menu<CZRUIMainMenu>()->busy = 0;
    // Set so that the check further down can see the click clear it.
    GetShell().editorMode = true;
    m.Click(kMainSingleMap);
    EXPECT_EQ(m.frame->Result(), 1);
    ASSERT_NE(m.settings, nullptr);
    EXPECT_EQ(m.settings->gamepath, "games/Fordvale");
    EXPECT_FALSE(GetShell().editorMode);
    // Choosing a game just stores a result and leaves the menu open, so a later Quit still arrives
    // and replaces the 1 with 0.
    m.Click(kMainQuit);
    EXPECT_EQ(m.frame->Result(), 0);
}

// Load game: the dialog opens on the kind of the newest save and the menu ignores its buttons
// until the dialog goes; a chosen file ends the front end for the game loop to load.
TEST(MainMenu, LoadGameOpensTheDialogAndAChosenFileEndsTheFrontEnd) {
    MenuEnv m;
    const fs::path folder = m.user / "profiles/default";
    fs::create_directories(folder);
    for (const char* f : {"old.snr", "trip.adv", "match.dmo"}) std::ofstream(folder / f) << "x";
    const auto now = fs::file_time_type::clock::now();
    // match.dmo keeps its fresh time and is the newest of the three files, yet the dialog is
    // expected to open on trip.adv: a replay doesn't count when the newest save is looked for.
    fs::last_write_time(folder / "old.snr", now - std::chrono::hours(48));
    fs::last_write_time(folder / "trip.adv", now - std::chrono::hours(24));
    m.OpenFrame();
    m.frame->SwitchMenu(new CZRUIMainMenu());
    m.Pump();
    m.Click(kMainLoadGame);
    CZRUILoadGameMenu* d = GetLoadGameDialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(m.Menu<CZRUIMainMenu>()->busy, 1);
    EXPECT_EQ(d->Kind(), kGameFileAdventure);
    EXPECT_EQ(d->SelectedName(), "trip");
    // Quit is refused while the dialog is open, so the result stays -1.
    m.Click(kMainQuit);
    EXPECT_EQ(m.frame->Result(), -1);
    // Captures d by reference, so the same helper serves the second dialog once d has been
    // assigned again. It calls OnEvent directly, and the pump delivers whatever that posted.
    auto click = [&](uint32_t id) {
        TEvent e{};
        e.code = BN_CLICK;
        e.source = d->FindChild(id);
        d->OnEvent(&e);
        m.Pump();
    };
    click(kFileDlgCancel);
    EXPECT_EQ(GetLoadGameDialog(), nullptr);
    // Closing the dialog is what makes the main menu's buttons work again.
    EXPECT_EQ(m.Menu<CZRUIMainMenu>()->busy, 0);

    m.Click(kMainLoadGame);
    // The cancelled dialog is gone, so its pointer can't be used for the new one.
    d = GetLoadGameDialog();
    ASSERT_NE(d, nullptr);
    // The combo's rows count from 0 and the kinds from 1, hence the - 1.
    d->GetControlAs<CUIComboBox>(kFileDlgKind)->SetSelection(kGameFileReplay - 1, 1);
    m.Pump();
    EXPECT_EQ(d->SelectedName(), "match");
    GetShell().editorMode = true;
    click(kFileDlgAction);
    EXPECT_EQ(GetLoadGameDialog(), nullptr);
    EXPECT_EQ(m.frame->Result(), 1);
    // A file to load leaves no settings in the frame: result 1 comes with a request in the shell,
    // and the game loop works from that.
    EXPECT_EQ(m.settings, nullptr);
    EXPECT_TRUE(GetShell().replayRequest);
    EXPECT_EQ(GetShell().requestName, "profiles/default/match.dmo");
    EXPECT_FALSE(GetShell().editorMode);
    // The shell outlives this test and MenuEnv doesn't reset it, so the request must not be left
    // for the next one.
    GetShell().replayRequest = false;
}

TEST(MainMenu, TheEditorEmptiesAStaleLastMapAndFallsBackToTheEmptyScenario) {
    MenuEnv m;
    fs::create_directories(m.user / "packs");
    // A link to a real game folder gives the fallback path something that opens. The chosen
    // settings still carry the path through the link.
    fs::create_directory_symlink(fs::path(ZR_SOURCE_DIR) / "content/games/Fordvale", m.user / "packs/emptyscn");
    CHashIni ini(32, 128);
    ini.SetString("Editor", "LastMap", "games/Gone");
    std::unique_ptr<TZRBasicGameSettings> out;
    ASSERT_TRUE(ChooseEditorGame(&ini, &out));
    EXPECT_EQ(out->gamepath, "packs/emptyscn");
    // The failed folder is wiped from the key, so the next opening goes straight to the fallback.
    EXPECT_STREQ(ini.GetValue("Editor", "LastMap"), "");
    // A last map that opens is taken and kept.
    ini.SetString("Editor", "LastMap", "games/Fordvale");
    // out still holds the earlier choice; ChooseEditorGame resets it before it tries anything.
    ASSERT_TRUE(ChooseEditorGame(&ini, &out));
    EXPECT_EQ(out->gamepath, "games/Fordvale");
    EXPECT_STREQ(ini.GetValue("Editor", "LastMap"), "games/Fordvale");
    // Neither opens.
    fs::remove(m.user / "packs/emptyscn");
    // The key held a map that opens, so it is made stale again; with the link removed as well,
    // both attempts fail.
    ini.SetString("Editor", "LastMap", "games/Gone");
    EXPECT_FALSE(ChooseEditorGame(&ini, &out));
    // A false answer also means that the settings of the previous call are gone.
    EXPECT_EQ(out, nullptr);
}

TEST(MainMenu, TheSkirmishSeedWrapsAt32Bits) {
    // The largest clock value acts as -1, so its seed is 2 to the 32nd minus the factor:
    // 0x100000000 - 0x87654321 = 0x789ABCDF.
    const struct {
        uint32_t ms, seed;
    } cases[] = {{0, 0}, {1, 0x87654321u}, {2, 0x0ECA8642u}, {0xFFFFFFFFu, 0x789ABCDFu}};
    for (const auto& c : cases) EXPECT_EQ(SkirmishSeed(c.ms), c.seed) << c.ms;
}

TEST(ProfileStatistics, RowsOfAProfileWithAndWithoutGames) {
    // The frame normally prepares and frees these labels; there is no frame in this test, so it
    // does both itself.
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
    // The rating is the total over the games played: 15000000000 / 3 = 5000000000, a value that
    // doesn't fit in 32 bits.
    p.stats.totalMilitary = 3ull * 5000000000ull;
    // Milliseconds: 7200000000000 / 3600000 gives the 2000000 hours expected below.
    p.stats.totalDuration = 7200000ull * 1000000;
    p.stats.totalGold = 6000000000ull;
    p.stats.totalFood = 12;
    // This is 2 to the 32nd, which a 32-bit counter would show as 0.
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
    // The base class has mounted the user folder by now, so the profiles are written there. EXPECT
    // is used because ASSERT returns from its function and can't stand in a constructor.
    explicit ProfileEnv(std::vector<const char*> names) {
        TZRProfileList list;
        for (const char* n : names) EXPECT_EQ(E(CreateProfile(&list, n)), "null");
        // The first name becomes the current profile; with no names there is none.
        if (!list.empty()) SetCurrentPlayerProfile(TakeProfileAt(&list, 0));
        OpenFrame();
        frame->SwitchMenu(new CZRUIProfile());
        Pump();
        menu = Menu<CZRUIProfile>();
        EXPECT_NE(menu, nullptr);
    }
    CUITextW* Editor() { return Control<CUITextW>(kProfileEditor); }
    // Replaces the editor's whole text, then sends the notification that ends the edit: Enter,
    // Escape or loss of focus, as the caller chooses.
    void Type(const char* text, uint32_t code) {
        Editor()->SetText(text, 1);
        Editor()->Notify(0, code, 0, 0, kNotifySend);
        Pump();
    }
    // Points to the menu opened here and is no longer valid once a test has switched away from it.
    CZRUIProfile* menu = nullptr;
};

TEST(ProfileMenu, NewThenSelectMakesTheCurrentProfile) {
    ProfileEnv m({"noname"});
    EXPECT_EQ(m.Rows(kProfileList), (std::vector<std::string>{"noname"}));
    EXPECT_EQ(m.menu->SelectedRow(), 0);
    EXPECT_EQ(m.Text(kProfileName), "noname");
    // The menu puts the focus on its list while opening, and the frame leaves it there because the
    // list lies inside the new menu.
    EXPECT_EQ(m.env.desktop->GetFocus(), m.Control<CUISList>(kProfileList));

    m.Click(kProfileNew);
    EXPECT_TRUE(m.menu->Editing());
    EXPECT_EQ(m.env.desktop->GetFocus(), m.Editor());
    EXPECT_FALSE(m.Enabled(kProfileDelete));
    // The edit opens in a row of its own after the existing ones, so with one profile that is row
    // 1.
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
    // "noname" is passed as the name to fall back on, so getting Ann Smith back proves that the
    // recorded choice was read.
    ASSERT_EQ(E(LoadStartupProfile(&next, "noname")), "null");
    EXPECT_EQ(next->name, "Ann Smith");
}

TEST(ProfileMenu, AnEmptyNameCreatesNothing) {
    ProfileEnv m({"Ann", "Bob"});
    m.Click(kProfileNew);
    m.Type("", TN_ENTER);
    EXPECT_EQ(m.Rows(kProfileList), (std::vector<std::string>{"Ann", "Bob"}));
    // The edit had opened a third row, number 2. With it dropped, the selection lands on the last
    // remaining row.
    EXPECT_EQ(m.menu->SelectedRow(), 1);
    // Escape drops the edit too.
    m.Click(kProfileNew);
    // The typed text is in the editor when Escape arrives and must still be thrown away.
    m.Type("Cy", TN_ESCAPE);
    EXPECT_EQ(m.Rows(kProfileList), (std::vector<std::string>{"Ann", "Bob"}));
    EXPECT_EQ(m.menu->Profiles().size(), 2u);
    // Renaming to the same name keeps one profile.
    m.Click(kProfileRename);
    EXPECT_EQ(m.Text(kProfileEditor), "Bob");
    // Losing the focus commits an edit as Enter does.
    m.Type("Bob", TN_FOCUSLOST);
    EXPECT_EQ(m.Rows(kProfileList), (std::vector<std::string>{"Ann", "Bob"}));
    m.Click(kProfileRename);
    m.Type("Robert", TN_ENTER);
    EXPECT_EQ(m.Rows(kProfileList), (std::vector<std::string>{"Ann", "Robert"}));
    CZRPlayerProfile p;
    // Renaming changes the name stored in the profile but not its folder, which is still called
    // Bob.
    ASSERT_EQ(p.Read("profiles/Bob"), nullptr);
    EXPECT_EQ(p.name, "Robert");
}

TEST(ProfileMenu, DeletingTheLastRowSelectsTheOneBefore) {
    ProfileEnv m({"Ann", "Bob", "Cy"});
    CUISList* list = m.Control<CUISList>(kProfileList);
    list->SelectSingle(2, 1, 1);
    // The menu learns of the new selection through the list's notification, so it must be
    // delivered before Delete is clicked.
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
    // Ann, in row 0, was the current profile since ProfileEnv took the first name. Bob moves up
    // into her row and becomes current.
    EXPECT_EQ(m.Rows(kProfileList), (std::vector<std::string>{"Bob"}));
    ASSERT_NE(GetCurrentPlayerProfile(), nullptr);
    EXPECT_EQ(GetCurrentPlayerProfile()->name, "Bob");
    // One profile: Delete is disabled, with the row selected or not.
    EXPECT_EQ(m.menu->SelectedRow(), 0);
    EXPECT_FALSE(m.Enabled(kProfileDelete));
    // The second argument is 0: the row is deselected, which leaves the list with no selection at
    // all.
    list->SelectItem(0, 0, 1, 1);
    m.Pump();
    EXPECT_EQ(m.menu->SelectedRow(), -1);
    EXPECT_FALSE(m.Enabled(kProfileDelete));
    EXPECT_TRUE(m.Enabled(kProfileSelect));
    // Click sends the event although the button is disabled, so the unchanged list shows that the
    // menu itself refuses.
    m.Click(kProfileDelete);
    EXPECT_EQ(m.Rows(kProfileList).size(), 1u);
}

TEST(ProfileMenu, AClickOutsideTheEditorCommitsAndADoubleClickSelects) {
    ProfileEnv m({"Ann"});
    m.Click(kProfileNew);
    // Sets the text without a notification, so the edit is still open when the mouse is pressed.
    m.Editor()->SetText("Cy", 1);
    // A press on the menu's background, outside the editor.
    const TRect16& r = m.menu->Rect();
    // Five pixels in from the lower left corner, where the menu's background is hit and not a
    // control.
    m.env.Mouse(EV_LBUTTONDOWN, static_cast<int16_t>(r.left + 5), static_cast<int16_t>(r.bottom - 5));
    m.env.Mouse(EV_LBUTTONUP, static_cast<int16_t>(r.left + 5), static_cast<int16_t>(r.bottom - 5));
    m.Pump();
    EXPECT_FALSE(m.menu->Editing());
    EXPECT_EQ(m.Rows(kProfileList), (std::vector<std::string>{"Ann", "Cy"}));
    CUISList* list = m.Control<CUISList>(kProfileList);
    list->SelectSingle(1, 1, 1);
    // A double click is a notification on top of the selection, so the row is selected first.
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
    // The key code travels in the upper 16 bits of the first parameter.
    m.env.sw->SendEvent(EV_KEYDOWN, static_cast<intptr_t>(kKeyEnter << 16), 0, nullptr);
    m.Pump();
    ASSERT_NE(m.Menu<CZRUIMainMenu>(), nullptr);
    EXPECT_EQ(GetCurrentPlayerProfile()->name, "Bob");
}

// The skirmish set-up over the demo data with the Fordvale scenario pack and a fixed clock.
uint32_t FixedClock() { return 1000; }

// Reaches the set-up by way of the main menu's Skirmish button, as a player does. Clock,
// catalogues and profile have to be in place before that click, because the menu uses them as it
// opens.
struct SetupEnv : MenuEnv {
    SetupEnv() {
        fs::create_directories(user / "Scenarios");
        fs::copy_file(fs::path(ZR_SOURCE_DIR) / "content/Scenarios/Fordvale.bfhp", user / "Scenarios/Fordvale.bfhp");
        SetSetupClock(FixedClock);
        ResetSetupCatalogues();
        std::unique_ptr<CZRPlayerProfile> p;
        EXPECT_EQ(E(LoadStartupProfile(&p, "Ann Smith")), "null");
        p->color = 3;
        SetCurrentPlayerProfile(std::move(p));
        OpenFrame();
        frame->SwitchMenu(new CZRUIMainMenu());
        Pump();
        Click(kMainSkirmish);
        Pump();
        menu = Menu<CZRUIMultiplayerGame>();
    }
    // Runs before the base destructor, so the frame and its menu still exist while the clock and
    // the catalogues are put back.
    ~SetupEnv() {
        SetSetupClock(nullptr);
        ResetSetupCatalogues();
    }
    // Without a parent the search is made in the current menu; dialogs have to be passed in, since
    // they aren't the frame's current menu.
    CUIComboBox* Combo(uint32_t id, CWindow* in = nullptr) {
        CWindow* parent = in ? in : frame->CurrentMenu();
        return ZrCast<CUIComboBox>(static_cast<CObject*>(parent->FindChild(id)));
    }
    // Selects with notification, so that the owner reacts as it would to a player's choice, and
    // then delivers what follows from it.
    void Choose(CWindow* in, uint32_t id, int32_t row) {
        CUIComboBox* c = Combo(id, in);
        ASSERT_NE(c, nullptr) << id;
        c->SetSelection(row, 1);
        PumpAll();
    }
    void ClickIn(CWindow* in, uint32_t id) {
        CWindow* b = in->FindChild(id);
        ASSERT_NE(b, nullptr) << id;
        b->SendEvent(in, BN_CLICK, id, 0);
        Pump();
    }
    // The dialogs post many notifications: a few passes deliver them all.
    void PumpAll() {
        for (int i = 0; i < 8; ++i) Pump();
    }
    CZRUIMultiplayerGame* menu = nullptr;
};

TEST(SkirmishMenu, OpensWithTheDefaultsAndAddsAComputerPlayer) {
    SetupEnv m;
    ASSERT_NE(m.menu, nullptr);
    ASSERT_TRUE(m.menu->opened);
    ASSERT_NE(m.menu->FindChild(kSetupStart), nullptr);
    const TZRMultiGameDesc& d = m.menu->setup.desc;
    EXPECT_EQ(d.victory, "1 Elimination");
    EXPECT_EQ(d.mappath, "data/RandomMap/Continent.rm.xml");
    EXPECT_EQ(d.maxplayers, 8);
    // The clock stands at 1000, and the product wraps at 32 bits just as SkirmishSeed's does.
    EXPECT_EQ(d.seed, 1000u * 0x87654321u);
    // rfind with position 0 finds the text only at the very beginning, so this is a "starts with"
    // test.
    EXPECT_EQ(m.Text(kSetupDescription).rfind("Random map: Continent\nMap size: Normal\nVictory: Elimination\n", 0), 0u)
        << m.Text(kSetupDescription);
    const TZRSetupSlot& me = m.menu->setup.Row(0);
    EXPECT_EQ(me.name, "Ann Smith");
    EXPECT_EQ(me.state, kSlotHuman);
    // The local player's colour is the one the environment gave the profile.
    EXPECT_EQ(me.colour, 3);
    EXPECT_TRUE(m.Enabled(kSetupStart));
    EXPECT_FALSE(m.Enabled(kSetupOpenClose));  // the local row's own button

    // Row 1's open/close button makes it a computer with the first free colour and "Raider(medium)".
    m.Click(kSetupOpenClose + kSetupRowStep);
    const TZRSetupSlot& cpu = m.menu->setup.Row(1);
    EXPECT_EQ(cpu.state, kSlotComputer);
    EXPECT_EQ(cpu.colour, 0);
    CUIComboBox* type = m.Combo(kSetupPlayerType + kSetupRowStep);
    ASSERT_NE(type, nullptr);
    // Three rows per usable profile of data/ai; the clock (1000) chose the first, Raider.
    EXPECT_EQ(type->List()->ItemCount(), 3 * m.menu->usableProfiles.size());
    // Each profile takes three rows, one per difficulty, so row 1 is the first profile at medium
    // and row 2, chosen below, the same profile at hard.
    EXPECT_EQ(type->GetSelection(), 1);
    EXPECT_STREQ(type->List()->Item(1)->text, "Raider(medium)");
    // A computer player is ready: its mark is lit.
    auto* mark = ZrCast<CUIButton>(static_cast<CObject*>(m.menu->FindChild(kSetupReadyMark + kSetupRowStep)));
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->ToggleState(), 1);
    // Choosing "hard" changes the difficulty.
    m.Choose(m.menu, kSetupPlayerType + kSetupRowStep, 2);
    EXPECT_EQ(m.menu->setup.desc.aidifficulty[1], 2);
    // The check value covers the description, so it has to be computed again after a change; here
    // it must match a fresh computation.
    EXPECT_EQ(m.menu->setup.desc.check, ComputeGameDescCheck(m.menu->setup.desc));
    // A colour click on the computer's swatch steps past the local player's colour.
    m.menu->SendEvent(m.menu, kSetupSwatchClick, 1, 1);
    m.menu->SendEvent(m.menu, kSetupSwatchClick, 1, 1);
    m.menu->SendEvent(m.menu, kSetupSwatchClick, 1, 1);
    // Three clicks from colour 0 go to 1, to 2 and then to 4, since 3 belongs to the local player.
    EXPECT_EQ(m.menu->setup.Row(1).colour, 4);
}

TEST(SkirmishMenu, SettingsChooseFordvaleAndStartKeepsTheSetUpInTheProfile) {
    SetupEnv m;
    ASSERT_NE(m.menu, nullptr);
    m.Click(kSetupOpenClose + kSetupRowStep);
    m.Click(kSetupSettings);
    m.PumpAll();
    CZRUIGameSettings* dialog = GetGameSettingsDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->Active());
    EXPECT_TRUE(dialog->HasStyle(WS_VISIBLE));
    // The menu is hidden while its dialog is open and shown again when the dialog closes.
    EXPECT_FALSE(m.menu->HasStyle(WS_VISIBLE));
    // The number boxes stand right behind their labels' texts.
    for (uint32_t id : {uint32_t{kSettingsHumans}, uint32_t{kSettingsMaxPlayers}, uint32_t{kSettingsMapHumans}}) {
        // A label's id is one above that of its number box.
        auto* label = dialog->GetControlAs<CUITextW>(id + 1);
        auto* box = dialog->GetControlAs<CUITextW>(id);
        ASSERT_TRUE(label && box) << id;
        char text[64] = {};
        label->GetText(text, sizeof text);
        const int32_t width = GetTextWidth(label->Font(), text, -1);
        EXPECT_GT(width, 0);
        // With a text 100 wide the box would run from 105 to 125 past the label's left edge, so
        // its place depends on the font and the wording.
        EXPECT_EQ(box->Rect().left, label->Rect().left + width + 5) << id;
        EXPECT_EQ(box->Rect().right, label->Rect().left + width + 25) << id;
    }
    // A second Settings press while it is open does nothing.
    OpenGameSettingsFor(m.menu);
    EXPECT_EQ(GetGameSettingsDialog(), dialog);

    // Check buttons draw their state in a second row of pictures.
    auto* fogCheck = ZrCast<CUIButton>(static_cast<CObject*>(dialog->FindChild(kSettingsNoFog)));
    ASSERT_NE(fogCheck, nullptr);
    EXPECT_EQ(fogCheck->ToggleCount(), 2);
    // Gold "Default" and the huge size's wildlife switch.
    EXPECT_EQ(m.Combo(kSettingsGold, dialog)->GetSelection(), 4);
    m.Choose(dialog, kSettingsMapSize, 2);
    EXPECT_EQ(dialog->Checked(kSettingsWildlife), true);
    m.Choose(dialog, kSettingsMapSize, 0);
    EXPECT_EQ(dialog->Checked(kSettingsWildlife), false);

    // The custom map page: Fordvale, whose first player is human only and second either.
    m.Choose(dialog, kSettingsGameType, 1);
    auto* maps = ZrCast<CUISList>(static_cast<CObject*>(dialog->FindChild(kSettingsMaps)));
    ASSERT_NE(maps, nullptr);
    // The environment copied one scenario pack, so one map is listed.
    ASSERT_EQ(maps->ItemCount(), 1u);
    EXPECT_STREQ(maps->Item(0)->text, "Fordvale");
    // The two pages share the dialog: choosing a custom map hides the template control and shows
    // the map list.
    EXPECT_FALSE(dialog->FindChild(kSettingsTemplate)->HasStyle(WS_VISIBLE));
    EXPECT_TRUE(dialog->FindChild(kSettingsMaps)->HasStyle(WS_VISIBLE));
    // A typed gold amount reads back.
    CUIComboBox* gold = m.Combo(kSettingsGold, dialog);
    // Row -1 clears the selection, so that the typed text counts and not a chosen row.
    gold->SetSelection(-1, 0);
    gold->Edit()->SetText("777", 1);
    m.ClickIn(dialog, kSettingsOK);
    m.PumpAll();
    EXPECT_EQ(GetGameSettingsDialog(), nullptr);
    EXPECT_TRUE(m.menu->HasStyle(WS_VISIBLE));
    const TZRMultiGameDesc& d = m.menu->setup.desc;
    EXPECT_EQ(d.randommap, 0);
    EXPECT_EQ(d.mappath, "Scenarios/Fordvale");
    EXPECT_EQ(d.maxplayers, 2);
    EXPECT_EQ(d.startinggold, 777);
    EXPECT_EQ(d.slotkind[0], kSlotKindHumanOnly);
    EXPECT_EQ(d.slotkind[1], kSlotKindAny);
    // Fordvale has two players, so the slots from the third on are closed to everyone, and row 2
    // below is unavailable.
    EXPECT_EQ(d.slotkind[2], kSlotKindNobody);
    // A custom map's seed uses another factor than the random map's, with the same clock value of
    // 1000.
    EXPECT_EQ(d.seed, 1000u * 0x12345678u);
    EXPECT_EQ(d.check, ComputeGameDescCheck(d));
    // The computer added before the dialog was opened keeps its row through the change of map.
    EXPECT_EQ(m.menu->setup.Row(1).state, kSlotComputer);
    EXPECT_EQ(m.menu->setup.Row(1).race, d.slotrace[1]);  // the map fixes the races
    EXPECT_EQ(m.menu->setup.Row(2).state, kSlotUnavailable);
    EXPECT_EQ(m.Text(kSetupDescription).rfind("Map: Fordvale\nMap size: ", 0), 0u) << m.Text(kSetupDescription);

    // Start: ten ticks of 50 ms, then the profile keeps the set-up and the frame holds the game.
    m.Click(kSetupStart);
    // Once the start is under way, neither a second start nor a way back is offered.
    EXPECT_FALSE(m.Enabled(kSetupStart));
    EXPECT_FALSE(m.Enabled(kSetupBack));
    // Twelve turns leave some room beyond the ten ticks, and the loop stops as soon as the frame
    // has a result. Time moves only because the test advances it.
    for (int i = 0; i < 12 && m.frame->Result() == -1; ++i) {
        m.env.ws.now += 50;
        m.Pump();
    }
    ASSERT_EQ(m.frame->Result(), 1);
    ASSERT_NE(m.settings, nullptr);
    EXPECT_EQ(m.settings->gamepath, "Scenarios/Fordvale");
    EXPECT_EQ(m.settings->playerdata[0].name, "Ann Smith");
    // In the game's settings a human has control 0 and a computer 1.
    EXPECT_EQ(m.settings->playerdata[0].control, 0);
    EXPECT_EQ(m.settings->startinggold, 777);
    EXPECT_EQ(m.settings->playerdata[1].control, 1);
    EXPECT_EQ(m.settings->playerdata[1].aiscript, "RAIDER");
    EXPECT_EQ(m.settings->playerdata[1].difficulty, 2);
    EXPECT_EQ(m.settings->playerdata[1].name, "Marcus");
    CZRPlayerProfile* profile = GetCurrentPlayerProfile();
    EXPECT_EQ(profile->setup.mapname, "Scenarios/Fordvale");
    // Read from disk into a second object, because the profile in memory alone wouldn't prove that
    // it was saved.
    CZRPlayerProfile stored;
    ASSERT_EQ(E(stored.Read(profile->path.c_str())), "null");
    EXPECT_EQ(stored.setup.mapname, "Scenarios/Fordvale");
    EXPECT_EQ(stored.setup.startinggold, 777);
}

TEST(SkirmishMenu, ATemplateTooSmallForTheHumansMovesTheSizeUpAndMapDefaultStays) {
    SetupEnv m;
    ASSERT_NE(m.menu, nullptr);
    // Two more humans: three in all. Highlands allows 2 small, 4 medium.
    m.menu->setup.slots[1] = {"Bo", kSlotHuman, 1, 0, 0, 0, 0};
    m.menu->setup.slots[2] = {"Cy", kSlotHuman, 2, 0, 0, 0, 0};
    m.menu->setup.desc.victory = kMapDefaultVictory;
    m.Click(kSetupSettings);
    m.PumpAll();
    CZRUIGameSettings* dialog = GetGameSettingsDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(m.Combo(kSettingsVictory, dialog)->List() == nullptr);
    EXPECT_TRUE(dialog->FindChild(kSettingsVictory)->HasStyle(WS_DISABLED));
    m.Choose(dialog, kSettingsMapSize, 0);
    CUIComboBox* templates = m.Combo(kSettingsTemplate, dialog);
    // Looked up by its text, because its row depends on which templates the data holds.
    int32_t highlands = -1;
    for (uint32_t i = 0; i < templates->List()->ItemCount(); ++i)
        if (std::string(templates->List()->Item(static_cast<int32_t>(i))->text) == "Highlands") highlands = static_cast<int32_t>(i);
    ASSERT_GE(highlands, 0);
    m.Choose(dialog, kSettingsTemplate, highlands);
    // Small was chosen, but it seats 2 and there are three humans, so the size moves to 1, medium,
    // which seats 4.
    EXPECT_EQ(m.Combo(kSettingsMapSize, dialog)->GetSelection(), 1);
    EXPECT_FALSE(dialog->FindChild(kSettingsOK)->HasStyle(WS_DISABLED));
    m.ClickIn(dialog, kSettingsOK);
    m.PumpAll();
    EXPECT_EQ(m.menu->setup.desc.victory, kMapDefaultVictory);
    EXPECT_EQ(m.menu->setup.desc.mappath, "data/RandomMap/Highlands.rm.xml");
    EXPECT_EQ(m.menu->setup.desc.mapsize, 1);
    EXPECT_EQ(m.menu->setup.desc.maxplayers, 4);
    // Four players use rows 0 to 3, so row 4 is the first one closed.
    EXPECT_EQ(m.menu->setup.Row(4).state, kSlotUnavailable);

    // Five humans: no size of Highlands fits, OK is disabled.
    m.menu->setup.slots[3] = {"Di", kSlotHuman, 3, 0, 0, 0, 0};
    m.menu->setup.slots[4] = {"Ed", kSlotHuman, 4, 0, 0, 0, 0};
    m.menu->setup.slots[5] = {"Fa", kSlotHuman, 5, 0, 0, 0, 0};
    m.menu->setup.slots[6] = {"Gu", kSlotHuman, 6, 0, 0, 0, 0};
    m.Click(kSetupSettings);
    m.PumpAll();
    dialog = GetGameSettingsDialog();
    ASSERT_NE(dialog, nullptr);
    m.Choose(dialog, kSettingsTemplate, highlands);
    // The size has gone up to the last row, 2, and that is still too small.
    EXPECT_EQ(m.Combo(kSettingsMapSize, dialog)->GetSelection(), 2);
    EXPECT_TRUE(dialog->FindChild(kSettingsOK)->HasStyle(WS_DISABLED));
    m.ClickIn(dialog, kSettingsCancel);
    m.PumpAll();
    EXPECT_EQ(GetGameSettingsDialog(), nullptr);
    // Cancel drops what was chosen in the dialog, so the medium size accepted earlier stays.
    EXPECT_EQ(m.menu->setup.desc.mapsize, 1);
}

TEST(SkirmishMenu, BackKeepsTheSetUpAndTheNextOpeningShowsIt) {
    std::string profilePath;
    {
        SetupEnv m;
        ASSERT_NE(m.menu, nullptr);
        m.Click(kSetupOpenClose + 2 * kSetupRowStep);
        m.Click(kSetupBack);
        ASSERT_NE(m.Menu<CZRUIMainMenu>(), nullptr);
        m.Click(kMainSkirmish);
        // A new menu object: the earlier one was deleted by the switch, so what it shows has come
        // back through the profile.
        CZRUIMultiplayerGame* again = m.Menu<CZRUIMultiplayerGame>();
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->setup.Row(2).state, kSlotComputer);
        // Row 1 was never touched and must come back open, which shows that the rows aren't mixed
        // up.
        EXPECT_EQ(again->setup.Row(1).state, kSlotOpen);
        EXPECT_EQ(again->setup.desc.mappath, "data/RandomMap/Continent.rm.xml");
    }
}

// Escape on the skirmish set-up goes back to the main menu as Back does.
TEST(SkirmishMenu, EscapeGoesBack) {
    SetupEnv m;
    ASSERT_NE(m.menu, nullptr);
    // OnKey is called directly, so the way a key finds to the menu is not part of this test.
    m.menu->OnKey(EV_KEYDOWN + EV_PARENT_OFFSET, kKeyEscape, kKeyEscape);
    m.menu->OnKey(EV_KEYUP + EV_PARENT_OFFSET, kKeyEscape, kKeyEscape);
    m.PumpAll();
    EXPECT_NE(m.Menu<CZRUIMainMenu>(), nullptr);
}

// The random map's game folder ("Packs/RandomMap") is not in this test's data: Start says why in
// the log and returns to the main menu.
TEST(SkirmishMenu, StartOnARandomMapWithoutItsGameFolderReturnsToTheMainMenu) {
    SetupEnv m;
    ASSERT_NE(m.menu, nullptr);
    m.Click(kSetupStart);
    // Asks for the current menu again on every turn, since m.menu is deleted when the switch
    // arrives.
    for (int i = 0; i < 12 && !m.Menu<CZRUIMainMenu>(); ++i) {
        m.env.ws.now += 50;
        m.PumpAll();
    }
    EXPECT_NE(m.Menu<CZRUIMainMenu>(), nullptr);
    // Still -1: a start that fails leaves the front end running, with no game in the frame.
    EXPECT_EQ(m.frame->Result(), -1);
    EXPECT_EQ(m.settings, nullptr);
    // The set-up was kept all the same.
    EXPECT_EQ(GetCurrentPlayerProfile()->setup.mapname, "data/RandomMap/Continent.rm.xml");
}

TEST(SkirmishMenu, AMissingMapFileIsToldInABoxAndOkReturnsToTheMainMenu) {
    SetupEnv m;
    ASSERT_NE(m.menu, nullptr);
    // The description is changed behind the menu's back, so the missing map is first noticed when
    // the game starts.
    m.menu->setup.desc.randommap = 0;
    m.menu->setup.desc.mappath = "Scenarios/Gone";
    m.Click(kSetupStart);
    CZRUIOkMessage* box = nullptr;
    for (int i = 0; i < 12 && !box; ++i) {
        m.env.ws.now += 50;
        m.PumpAll();
        // The box is a child of the menu and appears during one of the ticks, so the children are
        // searched again after each.
        for (CWindow* w = m.menu->FirstChild(); w; w = w->Next())
            if (auto* b = dynamic_cast<CZRUIOkMessage*>(w)) box = b;
    }
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->HasStyle(WS_VISIBLE));
    char text[256] = {};
    ASSERT_NE(box->GetControlAs<CUITextW>(kOkMessageText), nullptr);
    box->GetControlAs<CUITextW>(kOkMessageText)->GetText(text, sizeof text);
    // The path in the description has no extension; the message shows it with ".bfhp" added.
    EXPECT_STREQ(text, "You don't have the map file 'Scenarios/Gone.bfhp' and can't participate in this game.");
    EXPECT_EQ(m.frame->Result(), -1);
    CWindow* ok = box->FindChild(kOkMessageButton);
    ASSERT_NE(ok, nullptr);
    // The click goes to the box, not the menu; leaving for the main menu happens when the box is
    // confirmed, not when it appears.
    ok->SendEvent(box, BN_CLICK, kOkMessageButton, 0);
    m.PumpAll();
    EXPECT_NE(m.Menu<CZRUIMainMenu>(), nullptr);
}

}  // namespace menus_test

// The user's options: the game speed scale, the sound options reaching their channel types, where
// the options are read and written, the resolution against the display, and the options dialog
// opened from the main menu.
#include "menus/main_menu.h"
#include "menus/menu_frame.h"
#include "menus/menus_test_util.h"
#include "menus/options.h"
#include "menus/options_dialog.h"
#include "menus/help_doc.h"

#include "engine/core/hash_ini.h"
#include "engine/graphics/window_test_support.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_combo.h"
#include "engine/ui/ui_list.h"
#include "engine/ui/ui_scroll.h"
#include "sound/sound_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace options_test {

namespace fs = std::filesystem;

// The two directions round down and are not exact inverses: 1000 becomes 13, which gives 999, and
// 1850 becomes 49 although 50 gives 1850. One option step is about 23 ticks, as 0 gives 700 and 1
// gives 723.
TEST(Options, TheGameSpeedScaleBothWays) {
    // 500 and 9000 lie outside the scale and are held to its ends, giving 0 and 99.
    const struct {
        int32_t tick, option;
    } toOption[] = {{700, 0}, {3000, 99}, {500, 0}, {9000, 99}, {1000, 13}, {1850, 49}, {2000, 56}};
    for (const auto& c : toOption) EXPECT_EQ(GameSpeedToOption(c.tick), c.option) << c.tick;
    const struct {
        int32_t option, tick;
    } toTick[] = {{50, 1850}, {1, 723}, {0, 700}, {100, 3001}, {13, 999}};
    for (const auto& c : toTick) EXPECT_EQ(OptionToGameSpeed(c.option), c.tick) << c.option;
    TZROptions o;
    SetGameSpeedOption(&o, 3000);
    EXPECT_EQ(o.values[kOptGameSpeed], 99);
}

// Around the normal speed of 1000, options 13 and 14 both lie within one step and yield exactly
// 1000. Option 12 is further away and keeps its own speed, as do both ends of the scale.
TEST(Options, ANewGameStartsAtTheChosenSpeedAndTheNormalOneWithinAStep) {
    const struct {
        int32_t option, speed;
    } cases[] = {{83, OptionToGameSpeed(83)}, {13, 1000}, {14, 1000}, {12, OptionToGameSpeed(12)}, {0, 700}, {99, 2977}};
    // This test works on the program's table without the environment that resets it, so it
    // restores the table itself.
    const TZROptions saved = GetOptions();
    for (const auto& c : cases) {
        GetOptions().values[kOptGameSpeed] = c.option;
        EXPECT_EQ(ChosenStartSpeed(1000), c.speed) << c.option;
        // What a game at that speed shows is the value chosen.
        if (c.speed != 1000) {
            // Left out for 1000, where the game runs at the normal speed instead of the option's
            // own.
            EXPECT_TRUE(GameSpeedOptionNames(c.option, c.speed)) << c.option;
        }
    }
    GetOptions() = saved;
}

TEST(Options, EachSoundSwitchAndVolumeReachesItsOwnChannelTypes) {
    CZRSoundManager manager(TSoundOutput{TSoundOutput::kOffline, "", ""});
    // The constructor makes this manager the program's, which the calls without a manager argument
    // below depend on.
    ASSERT_EQ(g_pSoundManager, &manager);
    const std::vector<uint16_t> types = {kSoundMusic, kSoundAmbient, kSoundUnitOrder, kSoundUnitFight,
                                         kSoundUnitIdle, kSoundUI, kSoundSelect, kSoundAmbient2};
    // One switch off, the others on: which types are disabled.
    const struct {
        // `off` lists the channel types expected to be disabled; all the other types must stay
        // enabled, so a switch reaching too far fails as well.
        int option;
        std::set<uint16_t> off;
    } switches[] = {
        {kOptMusic, {kSoundMusic}},
        {kOptNatureSounds, {kSoundAmbient, kSoundAmbient2}},  // independent of SoundFX
        {kOptSoundFX, {kSoundUnitFight, kSoundUI, kSoundSelect}},
        {kOptSpeech, {kSoundUnitOrder, kSoundUnitIdle}},
        {kOptConversations, {}},  // read where conversations speak
    };
    for (const auto& c : switches) {
        // Fresh defaults in each round have every sound switch on, so only the one under test is
        // off.
        TZROptions o;
        o.values[c.option] = 0;
        ApplySoundOptions(o);  // the program's manager
        for (uint16_t t : types) EXPECT_EQ(manager.IsTypeEnabled(t), !c.off.count(t)) << OptionKey(c.option) << " type " << t;
    }
    // Each volume alone: which types take it.
    const struct {
        int option;
        std::set<uint16_t> types;
    } volumes[] = {
        {kOptMusicVolume, {kSoundMusic}},
        {kOptSoundVolume, {kSoundAmbient, kSoundAmbient2, kSoundUnitFight, kSoundUI, kSoundSelect}},
        {kOptSpeechVolume, {kSoundUnitOrder, kSoundUnitIdle}},
    };
    for (const auto& c : volumes) {
        TZROptions o;
        // 7 differs from the default volume of 50, so each type shows which option it took its
        // volume from.
        o.values[c.option] = 7;
        ApplySoundOptions(o, &manager);
        for (uint16_t t : types) EXPECT_EQ(manager.GetTypeVolume(t), c.types.count(t) ? 7 : 50) << OptionKey(c.option) << " type " << t;
    }
    TZROptions reversed;
    reversed.values[kOptReverseSpeakers] = 1;
    ApplySoundOptions(reversed, &manager);
    EXPECT_TRUE(manager.GetReverseSpeakers());
}

// The shipped menus and data over a fresh user folder and a desktop.
struct OptionsEnv {
    // Clears the state that outlives a test: the resolution list, the option table and the display
    // flag.
    OptionsEnv() : env(800, 600) {
        user = menus_test_util::MountShippedMenuData();
        ResetResolutionList();
        GetOptions() = TZROptions{};
        ClearDisplayChanged();
    }
    ~OptionsEnv() {
        // The dialog goes first, while the frame exists, so its closing write lands in the frame's
        // settings. The table is reset only after that write.
        CloseOptionsDialog();
        CloseFrame();
        SetDisplayHooks(TZRDisplayHooks{});
        ResetResolutionList();
        GetOptions() = TZROptions{};
        DeleteRLCache();
        ResetGraphicsLoaders();
        ResetMountsForTests();
        std::error_code ec;
        // The overload with an error code does not throw, which matters in a destructor.
        fs::remove_all(user, ec);
    }
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the next read. It replaces any earlier file.
    void WriteSettings(const std::string& text) { std::ofstream(user / "zrSettings.ini") << text; }
    // Reads the file itself, not the frame's settings, to show what has really been saved. A
    // missing file and a missing key give different texts, so a failed comparison tells them
    // apart.
    std::string Stored(const char* key) {
        CHashIni ini(32, 128);
        if (ini.Load("zrSettings.ini")) return "<no file>";
        const char* v = ini.GetValue("Options", key);
        return v ? v : "<none>";
    }
    // Registers the frame before opening it, because the options code and the dialog find it
    // through GetMenuFrame.
    void OpenFrame() {
        frame = new CZRUIMenuFrame(env.desktop, &settings);
        SetMenuFrame(frame);
        frame->Open();
        frame->SwitchMenu(new CZRUIMainMenu());
        env.ws.Pump();
    }
    // Deleting the frame saves its settings to the file. Deleting null does nothing, so the
    // destructor may call this again after a test has closed the frame.
    void CloseFrame() {
        delete frame;
        frame = nullptr;
        SetMenuFrame(nullptr);
    }

    window_test::DesktopEnv env;
    fs::path user;
    CZRUIMenuFrame* frame = nullptr;
    // The frame is given this member's address; the destructor's body deletes the frame before the
    // members go.
    std::unique_ptr<TZRBasicGameSettings> settings;
};

// Three stages: a file without the key that gates reading, a direct write without a frame, and a
// write held back by a frame.
TEST(Options, ReadAndWriteUseTheFramesSettingsOrElseTheFile) {
    OptionsEnv e;
    // Without "ReverseSpeakers" nothing is read.
    e.WriteSettings("[Options]\r\nMusic=0\r\n");
    TZROptions o;
    ReadOptionsSettings(&o);
    // Music=0 stands in the file, yet the default 1 remains because the gating key is absent.
    EXPECT_EQ(o, TZROptions{});
    // With it the keys there are read, the missing ones keep their values.
    e.WriteSettings("[Options]\r\nReverseSpeakers=1\r\nMusic=0\r\nSoundVolume=9\r\n");
    ReadOptionsSettings(&o);
    EXPECT_EQ(o.values[kOptReverseSpeakers], 1);
    EXPECT_EQ(o.values[kOptMusic], 0);
    EXPECT_EQ(o.values[kOptSoundVolume], 9);
    EXPECT_EQ(o.values[kOptMusicVolume], 50);

    // Written without a frame: at once, all fourteen keys.
    o.values[kOptSpeechVolume] = 33;
    EXPECT_EQ(WriteOptionsSettings(o), nullptr);
    EXPECT_EQ(e.Stored("SpeechVolume"), "33");
    EXPECT_EQ(e.Stored("Resolution"), "-1");

    // With a frame: into its settings, which reach the file when it goes.
    e.OpenFrame();
    o.values[kOptSpeechVolume] = 44;
    WriteOptionsSettings(o);
    // The file still holds the 33 written before the frame opened, while a read through the frame
    // gives 44. Closing the frame brings the file to 44.
    EXPECT_EQ(e.Stored("SpeechVolume"), "33");
    TZROptions back;
    ReadOptionsSettings(&back);
    EXPECT_EQ(back.values[kOptSpeechVolume], 44);
    e.CloseFrame();
    EXPECT_EQ(e.Stored("SpeechVolume"), "44");
}

// The display as the hooks report it, with the requested switches recorded. Depth 3 is the 16-bit
// code, and `known` is what the mode query returns.
struct TFakeDisplay {
    int32_t w = 0, h = 0, depth = 3;
    bool known = true;
    std::vector<std::pair<int32_t, int32_t>> switches;
};
TFakeDisplay g_Fake;

// The hooks are plain function pointers, so the lambdas capture nothing and keep their state in
// g_Fake.
TZRDisplayHooks FakeDisplayHooks() {
    TZRDisplayHooks hooks;
    hooks.currentMode = [](int32_t* w, int32_t* h, int32_t* depth) {
        *w = g_Fake.w;
        *h = g_Fake.h;
        *depth = g_Fake.depth;
        return g_Fake.known;
    };
    hooks.switchMode = [](int32_t w, int32_t h) {
        // Only records the request; the reported mode does not change, so later calls still
        // compare against the size the test set.
        g_Fake.switches.emplace_back(w, h);
        return true;
    };
    return hooks;
}

// A listed 16-bit display mode overrides the stored index. Otherwise the stored index stays if it
// lies in 0 to 2, and becomes -1 if not.
TEST(Options, TheResolutionIndexComesFromTheDisplayWhenItIsListed) {
    OptionsEnv e;
    ASSERT_TRUE(LoadResolutionList());
    ASSERT_EQ(GetResolutionList().size(), 3u);  // the demo's 800 x 600, 1024 x 768, 1280 x 1024
    SetDisplayHooks(FakeDisplayHooks());
    const struct {
        const char* what;
        int32_t stored, w, h, depth;
        int32_t want;
    } cases[] = {
        {"a listed mode in 16-bit colour", 2, 1024, 768, 3, 1},
        {"a mode outside the list keeps the stored index", 2, 1100, 700, 3, 2},
        {"another colour depth keeps the stored index", 2, 1024, 768, 4, 2},
        {"an index past the list is none", 3, 1100, 700, 3, -1},
        {"a negative index is none", -7, 1100, 700, 3, -1},
        {"none chosen, a listed mode", -1, 800, 600, 3, 0},
    };
    for (const auto& c : cases) {
        e.WriteSettings("[Options]\r\nReverseSpeakers=0\r\nResolution=" + std::to_string(c.stored) + "\r\n");
        // Starts each case from a fresh display, so no depth or size carries over.
        g_Fake = TFakeDisplay{};
        g_Fake.w = c.w, g_Fake.h = c.h, g_Fake.depth = c.depth;
        RefreshOptionsFromSystem();
        EXPECT_EQ(GetOptions().values[kOptResolution], c.want) << c.what;
    }
    int32_t w = 0, h = 0;
    // Depends on the last case, which leaves index 0, the 800 x 600 entry.
    GetChosenResolution(&w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
}

// The first three calls must do nothing: the current mode, no choice, and an index one past the
// list of three.
TEST(Options, ApplyResolutionSwitchesOnlyToAnotherListedMode) {
    OptionsEnv e;
    SetDisplayHooks(FakeDisplayHooks());
    g_Fake = TFakeDisplay{};
    g_Fake.w = 1024, g_Fake.h = 768;
    ApplyResolution(1);  // the current mode
    ApplyResolution(-1);
    ApplyResolution(3);  // outside the list
    EXPECT_TRUE(g_Fake.switches.empty());
    EXPECT_FALSE(DisplayChanged());
    ApplyResolution(2);
    g_Fake.depth = 4;  // same size, other depth
    // The fake still reports 1024 x 768 after the previous switch, so only the differing depth
    // makes index 1 a change now.
    ApplyResolution(1);
    EXPECT_EQ(g_Fake.switches, (std::vector<std::pair<int32_t, int32_t>>{{1280, 1024}, {1024, 768}}));
    EXPECT_TRUE(DisplayChanged());
}

// Ties two data files together: each help key in the constants must name a topic present in the
// demo help, so renaming a topic in one file alone fails here.
TEST(Options, TheDemoHelpKeysOfTheGameMenuBarNameTopicsOfTheDemoHelp) {
    OptionsEnv e;
    CHashIni constants(32, 128);
    ASSERT_EQ(constants.Load("data/zrConst.ini"), nullptr);
    // Read straight from the source tree in binary, so the parser gets the exact bytes.
    std::ifstream in(std::string(ZR_SOURCE_DIR) + "/content/local/english/help.xml", std::ios::binary);
    const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    CZRHelpDoc doc;
    ASSERT_EQ(doc.Parse(xml.data(), xml.size()), nullptr);
    for (const char* key : {"MainMenuHelp", "NotesHelp", "QSaveHelp", "QLoadHelp", "DiplomacyHelp", "ChatHelp",
                            "MiniMapHelp", "HelpHelp", "PartyHelp"}) {
        const char* topic = constants.GetValue("GamePlay", key);
        ASSERT_NE(topic, nullptr) << key;
        // FindTopic yields a non-zero result for a topic it finds.
        EXPECT_NE(doc.FindTopic(0, topic), 0u) << key << " " << topic;
    }
}

// ---- the dialog over the main menu ----

class OptionsDialogFrontEnd : public ::testing::Test {
protected:
    void SetUp() override {
        // Written before the frame opens, so that the frame starts from these values.
        e.WriteSettings("[Options]\r\nReverseSpeakers=0\r\nMusicVolume=60\r\nResolution=2\r\n");
        SetDisplayHooks(FakeDisplayHooks());
        g_Fake = TFakeDisplay{};
        // An unlisted size keeps the refresh from replacing the stored index 2 with the display's
        // mode.
        g_Fake.w = 1100, g_Fake.h = 700;  // not a listed mode
        e.OpenFrame();
        CWindow* button = e.frame->CurrentMenu()->FindChild(kMainOptions);
        ASSERT_NE(button, nullptr);
        ASSERT_FALSE(button->HasStyle(WS_DISABLED));
        // Opens the dialog through the main menu's own button, which tests that link as well.
        button->SendEvent(e.frame->CurrentMenu(), BN_CLICK, kMainOptions, 0);
        e.env.ws.Pump();
        dialog = GetOptionsDialog();
        ASSERT_NE(dialog, nullptr);
    }
    CWindow* Child(uint32_t id) { return dialog->FindChild(id); }
    // A control that does not exist counts as not shown.
    bool Shown(uint32_t id) {
        CWindow* w = Child(id);
        return w && w->HasStyle(WS_VISIBLE);
    }
    // Rectangles include their bottom row, hence the added 1; a missing control gives -1.
    int32_t Height(uint32_t id) { return Child(id) ? Child(id)->Rect().bottom - Child(id)->Rect().top + 1 : -1; }
    // A slider moved by the player to `position`.
    void Drag(uint32_t id, int32_t position) {
        auto* slider = dialog->GetControlAs<CUIScroll>(id);
        ASSERT_NE(slider, nullptr) << id;
        // The event goes out before the slider moves, so the dialog has to use the position
        // carried by the event. The slider is then set to match, because any later change rereads
        // every slider and would otherwise bring the old position back.
        slider->SendEvent(dialog, SB_DRAG, position, slider->Position());
        slider->SetPos(position, 0);
    }
    void Toggle(uint32_t id) {
        auto* check = ZrCast<CUIButton>(dialog->FindChild(id));
        ASSERT_NE(check, nullptr) << id;
        // The state is flipped before the click, since the dialog reads the button's state when
        // the click arrives.
        check->SetToggleState(check->ToggleState() ? 0 : 1, 0);
        check->SendEvent(dialog, BN_CLICK, id, check->ToggleState());
    }
    // After an OK or Cancel button the dialog is gone, so `dialog` and the helpers that use it
    // must not be touched again.
    void Click(uint32_t id) {
        ASSERT_NE(Child(id), nullptr) << id;
        Child(id)->SendEvent(dialog, BN_CLICK, id, 0);
        e.env.ws.Pump();
    }

    OptionsEnv e;
    // As the program's manager it receives the sound options the dialog applies, without playing
    // to a real device.
    CZRSoundManager manager{TSoundOutput{TSoundOutput::kOffline, "", ""}};
    // Not owned: the dialog goes when it closes, or when the environment is torn down.
    CZRUIOptions* dialog = nullptr;
};

TEST_F(OptionsDialogFrontEnd, OpensShortenedAndLowerWithoutTheSpeedsAndShowsTheStoredOptions) {
    EXPECT_STREQ(dialog->GetClassName(), "CZRUIOptions");
    EXPECT_EQ(dialog->Mode(), kOptionsFromMainMenu);
    EXPECT_TRUE(IsOptionsDialogOpen());
    EXPECT_TRUE(dialog->HasStyle(DLG_MODAL));
    // The speed sliders, their labels and values, and the two in-game buttons.
    for (uint32_t id : {4125u, 4126u, 8193u, 8194u, 12289u, 12290u, 4098u, 4099u}) EXPECT_FALSE(Shown(id)) << id;
    for (uint32_t id : {4101u, 4102u, 4111u, 4100u}) EXPECT_TRUE(Shown(id)) << id;
    // The layout is 560 x 440: centred as such, 62 pixels lower, then 125 shorter.
    EXPECT_EQ(dialog->Rect().top, (600 - 440) / 2 + 62);
    EXPECT_EQ(Height(kOptionsFrame), 440 - 125);
    EXPECT_EQ(dialog->Rect().bottom - dialog->Rect().top + 1, 440 - 125);
    EXPECT_EQ(Height(kOptionsGroupA), 300 - 45);
    // The first group loses only 45, while the second loses the same 125 as the frame and the
    // dialog: 300 becomes 255 and 175.
    EXPECT_EQ(Height(kOptionsGroupB), 300 - 125);

    auto* combo = dialog->GetControlAs<CUIComboBox>(kOptionsResolution);
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->List()->ItemCount(), 3u);
    EXPECT_STREQ(combo->List()->Item(1)->text, "1024 x 768");
    // The display's mode is not a listed one: the stored index stays.
    EXPECT_EQ(combo->GetSelection(), 2);
    EXPECT_EQ(dialog->GetControlAs<CUIScroll>(4111)->Position(), 60);
    EXPECT_EQ(dialog->GetControlAs<CUIScroll>(4111)->Maximum(), 100);
    EXPECT_EQ(ZrCast<CUIButton>(dialog->FindChild(4107))->ToggleState(), 1);
}

// Follows a volume and a check through Cancel: the manager keeps 20, while the table and the saved
// file keep 60 and the switch stays at 1.
TEST_F(OptionsDialogFrontEnd, CancelKeepsTheHeardVolumeButStoresNothing) {
    Drag(4111, 20);
    EXPECT_EQ(manager.GetTypeVolume(kSoundMusic), 20);  // heard at once
    Toggle(4113);
    EXPECT_FALSE(manager.IsTypeEnabled(kSoundAmbient));
    Click(kOptionsCancelFront);
    EXPECT_FALSE(IsOptionsDialogOpen());
    EXPECT_EQ(GetOptions().values[kOptMusicVolume], 60);
    EXPECT_EQ(GetOptions().values[kOptNatureSounds], 1);
    EXPECT_EQ(manager.GetTypeVolume(kSoundMusic), 20);
    // With a frame open, the file is up to date only after the frame has gone.
    e.CloseFrame();
    EXPECT_EQ(e.Stored("MusicVolume"), "60");
    EXPECT_EQ(e.Stored("NatureSounds"), "1");
    EXPECT_EQ(e.Stored("Resolution"), "2");
    EXPECT_TRUE(g_Fake.switches.empty());
}

// The check is changed first, to show that a click alone reaches the copy without any slider
// event.
TEST_F(OptionsDialogFrontEnd, OkStoresAndAppliesACheckChangedAloneAndTheResolution) {
    Toggle(4113);  // NatureSounds alone
    auto* combo = dialog->GetControlAs<CUIComboBox>(kOptionsResolution);
    // The selection is set before the event, because the dialog asks the combo for it and ignores
    // the event's own parameters.
    combo->SetSelection(0, 0);
    combo->SendEvent(dialog, CBN_SELCHANGE, 0, 0);
    Click(kOptionsOkFront);
    EXPECT_FALSE(IsOptionsDialogOpen());
    EXPECT_EQ(GetOptions().values[kOptNatureSounds], 0);
    EXPECT_EQ(GetOptions().values[kOptResolution], 0);
    EXPECT_FALSE(manager.IsTypeEnabled(kSoundAmbient2));
    EXPECT_TRUE(manager.IsTypeEnabled(kSoundUI));
    // The display reports 1100 x 700, so choosing 800 x 600 causes exactly one switch.
    EXPECT_EQ(g_Fake.switches, (std::vector<std::pair<int32_t, int32_t>>{{800, 600}}));
    e.CloseFrame();
    EXPECT_EQ(e.Stored("NatureSounds"), "0");
    EXPECT_EQ(e.Stored("Resolution"), "0");
}

}  // namespace options_test

/*
 * Exercises the relation and colour helpers directly, and the two player branches through an
 * explorer dialog held by a fixture. The fixture resets the world's player records and the game's
 * set-ups, and each test adjusts them before building the branches, since the items and pages take
 * their content from there. Selecting an item yields its page, which is then driven by direct
 * calls, sent events or mouse input. Edits show in the controls and item texts at once but reach
 * the records and set-ups later, so tests advance the desktop's time before checking stored
 * values.
 */
#include "editor/documents/players_pages.h"

#include "editor/documents/editor_desktop_test_support.h"
#include "engine/graphics/event_codes.h"
#include "engine/ui/ui_combo.h"
#include "engine/ui/ui_text.h"
#include "game/world/player.h"
#include "game/world/world.h"
#include "session/player_data.h"

#include <gtest/gtest.h>

#include <string>

namespace edit_game_detail {
extern CZREditGame* g_Running;
}

namespace {

// An explorer-like dialog with both player branches below a plain root, over an edit game that is
// not started and freshly initialised player records.
struct PlayersDesk : editor_test::EditorDesktop {
    // The colour table is loaded before SlotColor is used, and the running game is set before any
    // page can ask for the document kind. The branches are left out here so that a test can still
    // change names, relations or start positions that the items and pages will read.
    explicit PlayersDesk(bool adventure) {
        LoadPlayerColors();
        edit_game_detail::g_Running = &game;
        game.adventure = adventure;
        // A player's data lives twice, in the world's record and in the game's set-up, and the
        // pages deal with both. Each pair is reset, because the world outlives a single desk and
        // would carry values from one test into the next.
        for (int32_t i = 0; i < kGamePlayerCount; ++i) {
            CZRPlayer* p = GetWorld().State().GetPlayer(i);
            p->Init(i);
            // With an empty name an item falls back to its numbered text, such as "Player 1" for
            // slot 0, which several tests expect.
            p->name.clear();
            p->allied = 0;
            p->color = SlotColor(i);
            game.GetPlayerSetup(i)->SetDefaults(i);
            game.GetPlayerSetup(i)->name.clear();
        }
        root = RegisterTreeItem(new CUIAdvBrowseable("root", "", "root", true));
        dialog = new CUIAdvPropertyDlg(env.desktop, nullptr, adventure ? 0 : 1);
        CreateTreeBrowser(dialog, TRect16{0, 0, 738, 652}, &tree, kExplorerLayout, root);
        dialog->SetBrowser(tree);
    }
    // The dialog goes first, while the game and the desktop it was built on still exist. The
    // running pointer is cleared last, before the member it points to is destroyed.
    ~PlayersDesk() {
        delete dialog;
        Clear();
        edit_game_detail::g_Running = nullptr;
    }
    void Build() {
        BuildPlayersBranch(tree, root);
        BuildDiplomacyBranch(tree, root);
    }
    // Paths are made of item keys, not shown texts: "players/Player 3" is slot 3, whatever name
    // that player has.
    CUIAdvBrowseable* Item(const std::string& path) {
        return ZrCast<CUIAdvBrowseable>(static_cast<CObject*>(FindBrowseableByPath(tree, path.c_str())));
    }
    // Selecting the tree node is what brings up the page, so GetPage is asked only afterwards. A
    // missing item gives null, which the tests assert against before using the page.
    template <class Page> Page* Open(const std::string& path) {
        CUIAdvBrowseable* item = Item(path);
        if (!item) return nullptr;
        tree->SelectItem(item->Node());
        return ZrCast<Page>(item->GetPage());
    }
    // A null item counts as 0 children, so a missing branch fails the count comparison instead of
    // crashing.
    static int Children(CBrowseable* item) {
        int n = 0;
        for (CBrowseable* c = item ? item->GetFirstChild() : nullptr; c; c = c->GetNextSibling()) ++n;
        return n;
    }
    // Looks only at the window's own style bit, not at its parents. A missing control counts as
    // not visible, and likewise as not enabled below.
    static bool Visible(CWindow* w) { return w && (w->GetStyle() & WS_VISIBLE); }
    static bool Enabled(CWindow* w) { return w && !(w->GetStyle() & WS_DISABLED); }
    // Gives -1 for a missing button, which matches neither of the expected states 0 and 1.
    static int Toggle(CUIDialog* page, uint32_t id) {
        auto* b = page->GetControlAs<CUIButton>(id);
        return b ? b->ToggleState() : -1;
    }

    // The running pointer refers to this member, so a desk must stay where it was constructed for
    // as long as it is in use.
    CZREditGame game;
    CUIAdvBrowseable* root = nullptr;
    CUIAdvPropertyDlg* dialog = nullptr;
    CUITreeBrowser* tree = nullptr;
};

CZRPlayer& Rec(int32_t i) { return *GetWorld().State().GetPlayer(i); }

}  // namespace

// The cases fix the bits: ally 0x01, support 0x04, view 0x10, control 0x20. So 0x35 is all four
// set, and pressing control on it removes 0x20 and leaves 0x15.
TEST(PlayersPages, RelationRulesOfTheFourColumns) {
    struct Case {
        uint32_t flags, column, expected;
    } cases[] = {
        {0x35, kDiplomacyAllied, 0x00},  // clearing the ally bit clears the other three
        {0x00, kDiplomacyAllied, 0x01},
        {0x00, kDiplomacyView, 0x11},    // setting any of the three sets the ally bit
        {0x00, kDiplomacySupport, 0x05},
        {0x00, kDiplomacyControl, 0x21},
        {0x35, kDiplomacyControl, 0x15},  // clearing one keeps the ally bit
        {0x11, kDiplomacyView, 0x01},
    };
    // The message prints the flags in decimal, so a failure on 0x35 reads "53 column ...".
    for (const Case& c : cases)
        EXPECT_EQ(PressRelationColumn(c.flags, c.column), c.expected) << c.flags << " column " << c.column;
}

TEST(PlayersPages, ColourChoicesWrapOverTwelveBothWays) {
    EXPECT_EQ(StepColorChoice(11, 1), 0);
    EXPECT_EQ(StepColorChoice(0, -1), 11);
    EXPECT_EQ(StepColorChoice(5, 1), 6);
    // All three five-bit channels are 31 here, and 31 * 255 / 31 is 255. The second pixel, 0x7C00,
    // has only the red bits set.
    const TColor white = Color15ToView(0x7FFF);
    EXPECT_EQ(white.red, 255);
    EXPECT_EQ(white.green, 255);
    EXPECT_EQ(white.blue, 255);
    const TColor red = Color15ToView(0x1F << 10);
    EXPECT_EQ(red.red, 255);
    EXPECT_EQ(red.blue, 0);
}

TEST(PlayersPages, AScenarioListsEightSlotsAndAnAdventureSixteen) {
    for (bool adventure : {false, true}) {
        PlayersDesk d(adventure);
        // Set before Build, so the item is created with this text. Its key stays "Player 1", which
        // is why the lookups below still find it.
        d.game.GetPlayerSetup(1)->name = "Brennos";
        d.Build();
        const int slots = adventure ? 16 : 8;
        EXPECT_EQ(PlayersDesk::Children(d.Item("players")), slots);
        EXPECT_EQ(PlayersDesk::Children(d.Item("playersdiplomacy")), slots);
        // Slots in order, keyed "Player N" from 0; an empty name shows "Player N+1".
        CUIAdvBrowseable* first = d.Item("players/Player 0");
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(static_cast<CBrowseable*>(first), d.Item("players")->GetFirstChild());
        EXPECT_STREQ(first->GetText(), "Player 1");
        EXPECT_STREQ(d.Item("players/Player 1")->GetText(), "Brennos");
        EXPECT_STREQ(d.Item("playersdiplomacy/Player 1")->GetText(), "Brennos");
    }
}

TEST(PlayersPages, PlayerPageControlStatesFollowTheControl) {
    PlayersDesk d(false);
    d.game.GetPlayerSetup(2)->control = kPlayerHuman;
    d.game.GetPlayerSetup(2)->race = kRaceRandom;
    d.Build();
    auto* page = d.Open<CUIAdvPlayerPage>("players/Player 2");
    ASSERT_NE(page, nullptr);
    // Opening the page is enough to replace the random race in the set-up itself; no time has been
    // advanced and nothing was edited.
    EXPECT_EQ(d.game.GetPlayerSetup(2)->race, kRaceGaul);  // not Roman: Gaul
    EXPECT_TRUE(PlayersDesk::Enabled(page->FindChild(kIdPlayerRace)));
    EXPECT_FALSE(PlayersDesk::Enabled(page->FindChild(kIdPlayerAI)));
    // Race can be chosen when a human may play the slot (human or both), the AI when the computer
    // may (computer or both). Rescue and disabled allow neither.
    struct Case {
        int32_t control;
        bool race, ai;
    } cases[] = {{kPlayerComputer, false, true}, {kPlayerBoth, true, true}, {kPlayerRescue, false, false},
                 {kPlayerDisabled, false, false}, {kPlayerHuman, true, false}};
    for (const Case& c : cases) {
        // The control value doubles as the combo's index, so the order of its entries must match
        // the enum. The states are then recomputed by a direct call, which keeps the check
        // independent of any notice from the combo.
        page->GetControlAs<CUIComboBox>(kIdPlayerControl)->SetSelection(c.control, 0);
        page->UpdateControlStates();
        EXPECT_EQ(PlayersDesk::Enabled(page->FindChild(kIdPlayerRace)), c.race) << c.control;
        EXPECT_EQ(PlayersDesk::Enabled(page->FindChild(kIdPlayerAI)), c.ai) << c.control;
    }
}

TEST(PlayersPages, AnAdventureHidesRaceControlAndStartPosition) {
    PlayersDesk d(true);
    d.Build();
    // Slot 12 exists only in an adventure; a scenario ends at slot 7.
    auto* page = d.Open<CUIAdvPlayerPage>("players/Player 12");
    ASSERT_NE(page, nullptr);
    for (uint32_t id : {kIdPlayerRace, kIdPlayerControl, kIdPlayerTakeViewCentre, kIdPlayerShowStart, kIdPlayerStartText})
        EXPECT_FALSE(PlayersDesk::Visible(page->FindChild(id))) << id;
}

TEST(PlayersPages, PlayerPageWritesTheSetupAndTheRecord) {
    PlayersDesk d(false);
    d.Build();
    auto* page = d.Open<CUIAdvPlayerPage>("players/Player 3");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->ColorChoice(), 0);
    // The choice goes 0, 11, 0, 1 over the three steps. Although every step marks the section, it
    // is pending only once.
    page->CycleColor(-1);
    EXPECT_EQ(page->ColorChoice(), 11);
    EXPECT_EQ(page->Color(), PlayerChoiceColor15(11));
    page->CycleColor(1);
    page->CycleColor(1);
    EXPECT_EQ(page->ColorChoice(), 1);
    EXPECT_EQ(page->PendingSections(), (std::vector<std::string>{kPlayersSection}));

    auto* name = page->GetControlAs<CUITextW>(kIdPlayerName);
    name->SetText("Dumnorix", 0);
    // Sends the page the change notice by hand, after the text has been put into the control.
    name->Notify(0, TN_CHANGED, 0, 0, kNotifySend);
    // Both items show the new name at once, their keys unchanged.
    EXPECT_STREQ(d.Item("players/Player 3")->GetText(), "Dumnorix");
    EXPECT_STREQ(d.Item("playersdiplomacy/Player 3")->GetText(), "Dumnorix");
    page->GetControlAs<CUIComboBox>(kIdPlayerRace)->SetSelection(1, 0);
    // An index of -1 means no entry is selected; the write must turn that into a valid control
    // value instead of storing -1.
    page->GetControlAs<CUIComboBox>(kIdPlayerControl)->SetSelection(-1, 0);
    d.game.GetPlayerSetup(3)->aiscript = "old";
    // Lets enough time pass for the pending section to be written. The stale script put into the
    // set-up just before must be overwritten by this write.
    d.Advance(500);
    const CZRPlayerData* setup = d.game.GetPlayerSetup(3);
    EXPECT_EQ(setup->name, "Dumnorix");
    EXPECT_EQ(setup->race, kRaceRoman);
    EXPECT_EQ(setup->control, kPlayerComputer);  // nothing chosen: computer
    EXPECT_TRUE(setup->aiscript.empty());
    EXPECT_EQ(setup->color, PlayerChoiceColor15(1));
    EXPECT_EQ(Rec(3).name, "Dumnorix");
    EXPECT_EQ(Rec(3).color, PlayerChoiceColor15(1));
}

TEST(PlayersPages, DiplomacyRowsShowTheOwnPlayersRelations) {
    PlayersDesk d(false);
    // 0x11 is ally plus view. Slots 0 and 2 hold the same word for each other, so row 2 shows as
    // mutual; for slot 3 only one direction is set, so row 3 does not.
    Rec(0).SetRelation(Rec(2), 0x11);
    Rec(2).SetRelation(Rec(0), 0x11);
    Rec(0).SetRelation(Rec(3), 0x01);
    Rec(4).allied = 1;
    d.Build();
    auto* page = d.Open<CUIAdvDiplomacyPage>("playersdiplomacy/Player 0");
    ASSERT_NE(page, nullptr);
    // Eight rows in a scenario.
    EXPECT_TRUE(PlayersDesk::Visible(page->FindChild(DiplomacyRowBase(7))));
    EXPECT_FALSE(PlayersDesk::Visible(page->FindChild(DiplomacyRowBase(8))));
    EXPECT_FALSE(PlayersDesk::Visible(page->FindChild(DiplomacyRowBase(15) + kDiplomacyMutual)));
    EXPECT_FALSE(PlayersDesk::Enabled(page->FindChild(DiplomacyRowBase(0) + kDiplomacyAllied)));
    // The own row still shows its player's name.
    EXPECT_TRUE(PlayersDesk::Enabled(page->FindChild(DiplomacyRowBase(0) + kDiplomacyLabel)));
    char own[64] = {};
    page->GetControlAs<CUITextW>(DiplomacyRowBase(0) + kDiplomacyLabel)->GetText(own, sizeof own);
    EXPECT_STREQ(own, "Player 1");
    // Control ids are the row base plus the column: row 2 starts at 256 + 16 * 2 = 288, so its
    // ally switch is 290.
    const uint32_t r2 = DiplomacyRowBase(2), r3 = DiplomacyRowBase(3);
    EXPECT_EQ(PlayersDesk::Toggle(page, r2 + kDiplomacyAllied), 1);
    EXPECT_EQ(PlayersDesk::Toggle(page, r2 + kDiplomacyView), 1);
    EXPECT_EQ(PlayersDesk::Toggle(page, r2 + kDiplomacySupport), 0);
    EXPECT_EQ(PlayersDesk::Toggle(page, r2 + kDiplomacyMutual), 1);
    EXPECT_EQ(PlayersDesk::Toggle(page, r3 + kDiplomacyMutual), 0);
    // This switch shows the flag of the row's own player, here slot 4, and not a relation of
    // player 0.
    EXPECT_EQ(PlayersDesk::Toggle(page, DiplomacyRowBase(4) + kDiplomacyAlliedVictory), 1);
}

TEST(PlayersPages, DiplomacyPressesFollowTheBitRulesAndAreWrittenBothWays) {
    PlayersDesk d(false);
    Rec(0).SetRelation(Rec(2), 0x35);
    d.Build();
    auto* page = d.Open<CUIAdvDiplomacyPage>("playersdiplomacy/Player 0");
    ASSERT_NE(page, nullptr);
    const uint32_t r2 = DiplomacyRowBase(2), r5 = DiplomacyRowBase(5);
    // A click flips the toggle, then the page applies the rule.
    auto press = [&](uint32_t id) {
        auto* b = page->GetControlAs<CUIButton>(id);
        // The event goes straight to the page and bypasses the button, so the toggle has to be
        // flipped first; the page works from the state after the flip.
        b->SetToggleState(b->ToggleState() ? 0 : 1, 0);
        page->SendEvent(page, BN_CLICK, id, 0);
    };
    press(r2 + kDiplomacyAllied);
    for (uint32_t c : {kDiplomacyAllied, kDiplomacyView, kDiplomacySupport, kDiplomacyControl})
        EXPECT_EQ(PlayersDesk::Toggle(page, r2 + c), 0) << c;
    // Control alone also sets ally, giving 0x21. Player 5 still has no such word for player 0, so
    // the mutual switch stays off until it is pressed below.
    press(r5 + kDiplomacyControl);
    EXPECT_EQ(PlayersDesk::Toggle(page, r5 + kDiplomacyAllied), 1);
    EXPECT_EQ(PlayersDesk::Toggle(page, r5 + kDiplomacyControl), 1);
    EXPECT_EQ(PlayersDesk::Toggle(page, r5 + kDiplomacyMutual), 0);
    press(r5 + kDiplomacyMutual);
    EXPECT_EQ(PlayersDesk::Toggle(page, r5 + kDiplomacyMutual), 1);
    press(r5 + kDiplomacyAlliedVictory);
    d.Advance(500);

    EXPECT_EQ(Rec(0).GetRelation(2), 0u);
    EXPECT_EQ(Rec(0).GetRelation(5), 0x21u);
    EXPECT_EQ(Rec(5).GetRelation(0), 0x21u);  // mutual
    EXPECT_EQ(Rec(5).allied, 1);
    // Both masks of player 0 are indexed by the other player's slot, so bit 5 stands for player 5.
    // They must agree with the ally and control bits of the word 0x21.
    EXPECT_NE(Rec(0).alliedMask & (1u << 5), 0u);
    EXPECT_NE(Rec(0).controlflags & (1u << 5), 0u);
    // The set-ups follow the records.
    EXPECT_EQ(d.game.GetPlayerSetup(5)->relations[0], 0x21);
    EXPECT_EQ(d.game.GetPlayerSetup(0)->relations[5], 0x21);
}

TEST(PlayersPages, DiplomacyPageFollowsTheChosenPlayer) {
    PlayersDesk d(false);
    d.Build();
    auto* page = d.Open<CUIAdvDiplomacyPage>("playersdiplomacy/Player 0");
    ASSERT_NE(page, nullptr);
    page->CycleColor(-1);
    EXPECT_EQ(page->ColorChoice(), 11);
    // Player 0's new colour is written before the page moves on to another player.
    d.Advance(500);
    EXPECT_EQ(Rec(0).color, PlayerChoiceColor15(11));
    page->SendEvent(page, BN_CLICK, DiplomacyRowBase(3) + kDiplomacyLabel, 0);
    EXPECT_EQ(page->Slot(), 3);
    CUIAdvBrowseable* item3 = d.Item("playersdiplomacy/Player 3");
    // The same page object is handed from item 0 to item 3, so the pointer stays valid and the old
    // item is left without a page.
    EXPECT_EQ(item3->GetPage(), page);
    EXPECT_EQ(d.Item("playersdiplomacy/Player 0")->GetPage(), nullptr);
    EXPECT_FALSE(PlayersDesk::Enabled(page->FindChild(DiplomacyRowBase(3) + kDiplomacyAllied)));
    EXPECT_TRUE(PlayersDesk::Enabled(page->FindChild(DiplomacyRowBase(0) + kDiplomacyAllied)));
    EXPECT_EQ(page->ColorChoice(), ColorChoiceOf(Rec(3).color));
}

TEST(PlayersPages, PressesOnTheColourBoxCycleTheColour) {
    PlayersDesk d(false);
    d.Build();
    auto* page = d.Open<CUIAdvPlayerPage>("players/Player 1");
    ASSERT_NE(page, nullptr);
    CWindow* box = page->FindChild(kIdPlayerColor);
    ASSERT_NE(box, nullptr);
    TRect16 r{};
    box->GetRect(&r);
    const int16_t x = static_cast<int16_t>((r.left + r.right) / 2), y = static_cast<int16_t>((r.top + r.bottom) / 2);
    d.env.Idle();
    d.env.Mouse(EV_LBUTTONDOWN, x, y);
    d.env.Mouse(EV_LBUTTONUP, x, y);
    // A left press steps forward, 0 to 1. The two right presses that follow step back, 1 to 0 and
    // then around to 11.
    EXPECT_EQ(page->ColorChoice(), 1);
    d.env.Mouse(EV_RBUTTONDOWN, x, y);
    d.env.Mouse(EV_RBUTTONUP, x, y);
    d.env.Mouse(EV_RBUTTONDOWN, x, y);
    d.env.Mouse(EV_RBUTTONUP, x, y);
    EXPECT_EQ(page->ColorChoice(), 11);
    EXPECT_TRUE(page->IsDirty());
}

// Mouse presses on the diplomacy page: one on another row's switch is that switch's alone (the
// page keeps its player and colour), one on the bare row background makes that row's player the
// own one and steps its colour.
TEST(PlayersPages, DiplomacySwitchClicksStayWithTheSwitch) {
    PlayersDesk d(false);
    d.Build();
    auto* page = d.Open<CUIAdvDiplomacyPage>("playersdiplomacy/Player 0");
    ASSERT_NE(page, nullptr);
    const int32_t colour = page->ColorChoice();
    // Clicks dx pixels from the window's left edge, at half its height. A failed assertion in here
    // leaves only the lambda, not the test.
    auto click = [&](CWindow* w, int dx) {
        ASSERT_NE(w, nullptr);
        TRect16 r{};
        w->GetRect(&r);
        const int16_t x = static_cast<int16_t>(r.left + dx), y = static_cast<int16_t>((r.top + r.bottom) / 2);
        d.env.Idle();
        d.env.Mouse(EV_MOUSEMOVE, x, y);
        d.env.Mouse(EV_LBUTTONDOWN, x, y);
        d.env.Mouse(EV_LBUTTONUP, x, y);
        d.Advance(0);  // the switch's posted click
    };
    CWindow* ally = page->FindChild(DiplomacyRowBase(2) + kDiplomacyAllied);
    ASSERT_NE(ally, nullptr);
    TRect16 a{};
    ally->GetRect(&a);
    click(ally, (a.right - a.left) / 2);
    EXPECT_EQ(page->Slot(), 0);
    EXPECT_EQ(page->ColorChoice(), colour);
    EXPECT_EQ(PlayersDesk::Toggle(page, DiplomacyRowBase(2) + kDiplomacyAllied), 1);
    // Only player 0's word has changed to 0x1 so far; player 2's is still empty, so the two
    // directions differ.
    EXPECT_EQ(PlayersDesk::Toggle(page, DiplomacyRowBase(2) + kDiplomacyMutual), 0);
    CWindow* mutual = page->FindChild(DiplomacyRowBase(2) + kDiplomacyMutual);
    click(mutual, (a.right - a.left) / 2);
    EXPECT_EQ(page->Slot(), 0);
    EXPECT_EQ(PlayersDesk::Toggle(page, DiplomacyRowBase(2) + kDiplomacyMutual), 1);
    d.Advance(500);
    EXPECT_EQ(Rec(0).GetRelation(2), 0x1u);
    EXPECT_EQ(Rec(2).GetRelation(0), 0x1u);  // the same both ways
    EXPECT_EQ(Rec(0).color, PlayerChoiceColor15(colour));

    // Left of the name, on the background alone.
    click(page->FindChild(DiplomacyRowBase(4) + kDiplomacyBackground), 1);
    EXPECT_EQ(page->Slot(), 4);
    // The record still holds player 4's old colour, because the click advances no time and the
    // step is not yet written. The page must therefore be one choice ahead of it.
    EXPECT_EQ(page->ColorChoice(), StepColorChoice(ColorChoiceOf(Rec(4).color), 1));
}

namespace {
// A map view of 400 x 300 at (1000, 2000); scrolling moves it.
struct ViewHooks : IZREditorHooks {
    bool ViewRect(int32_t* l, int32_t* t, int32_t* r, int32_t* b) override {
        *l = view.left, *t = view.top, *r = view.right, *b = view.bottom;
        return true;
    }
    void ScrollViewTo(int32_t l, int32_t t, int32_t r, int32_t b) override { view = TRect{l, t, r, b}; }
    TRect view{1000, 2000, 1400, 2300};
};
}  // namespace

TEST(PlayersPages, StartPositionTakesAndShowsTheViewCentre) {
    PlayersDesk d(false);
    ViewHooks hooks;
    SetEditorHooks(&hooks);
    d.game.GetPlayerSetup(6)->startx = 10;
    d.game.GetPlayerSetup(6)->starty = 20;
    d.Build();
    auto* page = d.Open<CUIAdvPlayerPage>("players/Player 6");
    ASSERT_NE(page, nullptr);
    char text[32] = {};
    page->GetControlAs<CUITextW>(kIdPlayerStartText)->GetText(text, sizeof text);
    EXPECT_STREQ(text, "10, 20");
    page->SendEvent(page, BN_CLICK, kIdPlayerShowStart, 0);
    // The view keeps its 400 x 300 size and is centred on the start, 10, 20. That gives -190,
    // -130: negative corners are passed on without clamping.
    EXPECT_EQ(hooks.view.left, 10 - 200);
    EXPECT_EQ(hooks.view.top, 20 - 150);
    EXPECT_EQ(hooks.view.right - hooks.view.left, 400);
    // Showing the start has moved the view, so it is put back to get a known centre: (1000 + 1400)
    // / 2 = 1200 and (2000 + 2300) / 2 = 2150.
    hooks.view = TRect{1000, 2000, 1400, 2300};
    page->SendEvent(page, BN_CLICK, kIdPlayerTakeViewCentre, 0);
    page->GetControlAs<CUITextW>(kIdPlayerStartText)->GetText(text, sizeof text);
    EXPECT_STREQ(text, "1200, 2150");
    d.Advance(500);
    EXPECT_EQ(d.game.GetPlayerSetup(6)->startx, 1200);
    EXPECT_EQ(d.game.GetPlayerSetup(6)->starty, 2150);
    // The hooks object is local to this test, so the editor must let go of it before it is
    // destroyed.
    SetEditorHooks(nullptr);
}

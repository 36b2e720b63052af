#include "menus/player_profile.h"
#include "menus/skirmish_setup.h"

#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "engine/files/scratch_folder.h"
#include "menus/setup_catalogues.h"
#include "session/game_settings.h"
#include "session/player_data.h"

#include <gtest/gtest.h>

namespace skirmish_setup_test {

// Row 0 the local human with colour 0, the other rows open.
TZRSkirmishSetup LocalOnly() {
    TZRSkirmishSetup s;
    for (int r = 0; r < kGameDescSlots; ++r) s.desc.slotkind[r] = kSlotKindAny;
    s.slots[0] = {"Me", kSlotHuman, 0, 0, 0, 0, 0};
    return s;
}

TEST(SkirmishSlots, TheOpenCloseButtonFollowsTheSlotKindAndState) {
    TZRSkirmishSetup s = LocalOnly();
    s.desc.slotkind[2] = kSlotKindHumanOnly;
    s.desc.randommap = 1;
    const std::vector<int32_t> usable = {1, 3};
    // An open slot of kind "human only" closes instead of taking a computer.
    EXPECT_TRUE(ToggleSlot(&s, 2, 0, 5, usable));
    EXPECT_EQ(s.Row(2).state, kSlotClosed);
    EXPECT_TRUE(ToggleSlot(&s, 2, 0, 5, usable));
    EXPECT_EQ(s.Row(2).state, kSlotOpen);

    // An open slot of kind "any" takes a computer with the first free colour and a usable profile.
    s.slots[3].colour = 1;  // an open slot's colour does not count
    EXPECT_TRUE(ToggleSlot(&s, 1, 0, 1, usable));
    const TZRSetupSlot& c = s.Row(1);
    EXPECT_EQ(c.state, kSlotComputer);
    EXPECT_EQ(c.ready, 1);
    EXPECT_EQ(c.colour, 1);
    EXPECT_EQ(c.race, 2);
    EXPECT_EQ(c.team, 0);
    EXPECT_EQ(c.bonus, 0);
    EXPECT_EQ(s.desc.aidifficulty[1], 1);
    EXPECT_EQ(s.desc.aiprofile[1], usable[0x87654321u % 2]);
    EXPECT_EQ(s.desc.check, ComputeGameDescCheck(s.desc));
    // A computer goes back to open; the local row and humans stay.
    EXPECT_TRUE(ToggleSlot(&s, 1, 0, 1, usable));
    EXPECT_EQ(s.Row(1).state, kSlotOpen);
    EXPECT_FALSE(ToggleSlot(&s, 0, 0, 1, usable));
    s.slots[4].state = kSlotHuman;
    EXPECT_FALSE(ToggleSlot(&s, 4, 0, 1, usable));
    // Without a usable profile no computer can come: the slot closes.
    EXPECT_TRUE(ToggleSlot(&s, 5, 0, 1, {}));
    EXPECT_EQ(s.Row(5).state, kSlotClosed);
}

TEST(SkirmishSlots, OpenCloseButtonPictures) {
    const int32_t expected[5] = {2, 0, 4, 3, 1};
    for (int32_t state = 0; state < 5; ++state) {
        EXPECT_EQ(OpenCloseImage(state, false), expected[state]) << state;
        EXPECT_EQ(OpenCloseImage(state, true), 1) << state;
    }
    EXPECT_EQ(OpenCloseImage(7, false), -1);
}

TEST(SkirmishSlots, ColoursStepPastThoseOfPresentSlots) {
    TZRSkirmishSetup s = LocalOnly();
    s.slots[1] = {"C", kSlotComputer, 1, 1, 2, 0, 0};
    s.slots[2] = {"D", kSlotComputer, 2, 1, 2, 0, 0};
    s.slots[3] = {"", kSlotClosed, 3, 0, 0, 0, 0};
    EXPECT_EQ(StepColour(s, 0, 0, +1), 3);   // 1 and 2 held, 3 only by a closed slot
    EXPECT_EQ(StepColour(s, 0, 3, -1), 0);   // 2 and 1 held; its own colour is free to it
    EXPECT_EQ(StepColour(s, 0, 11, +1), 0);  // wraps
    EXPECT_EQ(StepColour(s, 1, 12, +1), 1);  // out of range counts as 0; 1 is its own, so free to it
    EXPECT_EQ(FirstFreeColour(s, 3), 3);
    for (int i = 1; i < kGameDescSlots; ++i) s.slots[i] = {"", kSlotComputer, i, 1, 2, 0, 0};
    EXPECT_EQ(FirstFreeColour(s, 7), 7);
}

TEST(SkirmishSlots, ComputerChoicesOfferThreeRowsPerUsableProfile) {
    const std::vector<std::string> profiles = {"_HIDDEN", "AGGRESSIVE", "DEFAULT", "Default", "builder"};
    EXPECT_EQ(UsableAIProfiles(profiles), (std::vector<int32_t>{1, 4}));
    const std::vector<TComputerChoice> rows = ComputerChoices(profiles);
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0].label, "Aggressive(easy)");
    EXPECT_EQ(rows[4].label, "builder(medium)");  // the first character as it is
    EXPECT_EQ(rows[4].profile, 4);
    EXPECT_EQ(rows[5].difficulty, 2);
}

TEST(SkirmishSlots, RepairMovesAHumanToAnAllowedSlotAndOpensAComputersHumanOnlySlot) {
    TZRSkirmishSetup s = LocalOnly();
    s.slots[2] = {"C", kSlotComputer, 2, 1, 2, 0, 0};
    s.slots[3] = {"C3", kSlotComputer, 3, 1, 2, 0, 0};
    // The new map: row 0 has nobody, row 2 is human only, the others any.
    s.desc.slotkind[0] = kSlotKindNobody;
    s.desc.slotkind[2] = kSlotKindHumanOnly;
    RepairSlots(&s);
    // The human of row 0 swapped with row 1, the first row without a human that allows one.
    EXPECT_EQ(s.desc.slotorder[0], 1);
    EXPECT_EQ(s.desc.slotorder[1], 0);
    EXPECT_EQ(s.Row(1).name, "Me");
    // The computer of the human-only row 2 leaves; the one of row 3 stays.
    EXPECT_EQ(s.slots[2].state, kSlotOpen);
    EXPECT_EQ(s.slots[3].state, kSlotComputer);

    ApplyMaxPlayers(&s, 3);
    EXPECT_EQ(s.desc.slotkind[3], kSlotKindNobody);
    EXPECT_EQ(s.Row(5).state, kSlotUnavailable);
    ApplyMaxPlayers(&s, 8);
    EXPECT_EQ(s.Row(5).state, kSlotOpen);
    EXPECT_EQ(s.CountHumans(), 1);
}

// A game folder "g" whose players 0 and 3 are human, 1 a computer and 2 either (the others have
// no file and are computers of the map), with the demo's constants for the player colours.
struct GameFixture {
    GameFixture() {
        const std::string content = std::string(ZR_SOURCE_DIR) + "/content";
        MountOSFolder("data/", content + "/data");
        LoadPlayerColors();
        dir.WriteFile("g/game.xml", "<game><properties adventure=\"0\" name=\"G\" start_map=\"M\"/></game>");
        const char* controls[4] = {"Human", "Computer", "Both", "Human"};
        for (int i = 0; i < 4; ++i)
            dir.WriteFile("g/player" + std::to_string(i) + ".xml",
                          "<playerdata id=\"" + std::to_string(i) + "\" name=\"Map" + std::to_string(i) +
                              "\" race=\"Gaul\" control=\"" + controls[i] +
                              "\" AI=\"\" difficulty=\"3\" startx=\"0\" starty=\"0\" color=\"0\" allied=\"0\""
                              " bonus=\"-1\" relations=\"" + std::string(128, '0') + "\"/>");
    }
    ~GameFixture() { ResetSetupCatalogues(); }
    CScratchFolder dir;
};

TEST(SkirmishSettings, BuildMapsRowsOntoTheMapsPlayersKeepingItsComputers) {
    GameFixture fixture;
    TZRSkirmishSetup s = LocalOnly();
    TZRMultiGameDesc& d = s.desc;
    d.randommap = 0;
    d.mappath = "g";
    d.victory = "2 Survival";
    d.option = "40";
    d.nofogofwar = 1;
    d.sharedcontrol = 1;
    d.sharedsupport = 1;
    d.season = 3;
    d.population = 150;
    d.gamespeed = 1500;
    d.startinggold = 5000;
    d.seed = 77;
    s.slots[0] = {"Me", kSlotHuman, 12, 0, 1, 2, 1};  // colour 12 counts as 0
    s.slots[1] = {"Cpu", kSlotComputer, 3, 1, 0, 2, 0};
    s.slots[2] = {"", kSlotClosed, 5, 0, 0, 0, 0};
    s.slots[3] = {"", kSlotOpen, 6, 0, 0, 0, 0};
    d.aidifficulty[1] = 2;
    d.aiprofile[1] = 1;
    std::unique_ptr<TZRBasicGameSettings> out;
    const ErrName built = BuildMultiGameSettings(s, 0, {"A", "B"}, &out);
    ASSERT_EQ(built, nullptr) << built;
    auto* g = ZrCast<TZRGameSettings>(static_cast<CObject*>(out.get()));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->fogofwar, 0);
    EXPECT_EQ(g->exploration, 1);
    EXPECT_EQ(g->season, 3);
    EXPECT_EQ(g->gamedata.victorycond, "2 Survival");
    EXPECT_EQ(g->gamedata.victorythresh, "40");
    EXPECT_EQ(g->worldpop, 150);
    EXPECT_EQ(g->gamespeed, 1500);
    EXPECT_EQ(g->startinggold, 5000);
    EXPECT_EQ(g->syncseed, 77);
    EXPECT_EQ(g->gamedata.startplayer, 0);
    // Player 0 is row 0; player 1 is the map's own computer and keeps its record; player 2 is row 1.
    const CZRPlayerData& me = g->playerdata[0];
    EXPECT_EQ(me.name, "Me");
    EXPECT_EQ(me.control, 0);
    EXPECT_EQ(me.color, PlayerColorTo15(GetPlayerColor(0)));
    EXPECT_EQ(me.race, 1);
    EXPECT_EQ(me.bonus, 1);
    EXPECT_EQ(g->playerdata[1].name, "Map1");
    EXPECT_EQ(g->playerdata[1].bonus, -1);
    EXPECT_EQ(g->rmsettings.teams[1], CZRRandomMapSettings::kNoSlot);
    const CZRPlayerData& cpu = g->playerdata[2];
    EXPECT_EQ(cpu.control, 1);
    EXPECT_EQ(cpu.difficulty, 3);
    EXPECT_EQ(cpu.aiscript, "B");
    EXPECT_EQ(cpu.color, PlayerColorTo15(GetPlayerColor(3)));
    EXPECT_EQ(g->playerdata[3].control, 4);  // row 2, closed
    EXPECT_EQ(g->rmsettings.teams[3], CZRRandomMapSettings::kNoSlot);
    EXPECT_EQ(g->playerdata[4].control, 1);  // no file: the map's computer, no row
    // Rows 0 and 1 share team 2: 17 + 32 (shared control) + 4 (shared support) both ways.
    EXPECT_EQ(me.relations[2], 53);
    EXPECT_EQ(cpu.relations[0], 53);
    EXPECT_EQ(me.relations[0], 53);
    EXPECT_EQ(me.allied, 1);
    EXPECT_EQ(me.relations[1], 0);
    EXPECT_EQ(g->playerdata[1].relations[1], 0);

    // Without a generator's game folder a random map cannot be made yet.
    d.randommap = 1;
    EXPECT_NE(BuildMultiGameSettings(s, 0, {"A"}, &out), nullptr);
    EXPECT_EQ(out, nullptr);
}

TEST(SkirmishSettings, ANetworkGameKeepsTheHumansAddressesAndDropsBonusesWhenOff) {
    GameFixture fixture;
    TZRSkirmishSetup s = LocalOnly();
    s.desc.randommap = 0;
    s.desc.mappath = "g";
    s.desc.nobonus = 1;
    s.slots[0] = {"Host", kSlotHuman, 1, 1, 0, 0, 2};
    s.slots[1] = {"Cpu", kSlotComputer, 2, 1, 0, 0, 1};
    s.slots[2] = {"Guest", kSlotHuman, 3, 1, 1, 0, 1};
    // Row 1 is the guest (slot 2) and row 2 the computer: the addresses follow the rows.
    std::swap(s.desc.slotorder[1], s.desc.slotorder[2]);
    const uint32_t addresses[kGameDescSlots] = {0x7F000001u, 0x7F000002u, 0x0A000009u};
    std::unique_ptr<TZRBasicGameSettings> out;
    ASSERT_EQ(BuildMultiGameSettings(s, 0, {"A"}, &out, addresses), nullptr);
    auto* m = ZrCast<TZRGameMultiSettings>(static_cast<CObject*>(out.get()));
    ASSERT_NE(m, nullptr);
    // Players 0 and 2 take rows 0 and 1 (player 1 is the map's computer); the first dotted
    // number sits in the lowest byte; the computer of row 2 (player 3) has no address.
    EXPECT_EQ(m->addresses[0], 0x0100007Fu);
    EXPECT_EQ(m->playerdata[2].name, "Guest");
    EXPECT_EQ(m->addresses[2], 0x0200007Fu);
    EXPECT_EQ(m->playerdata[3].control, 1);
    EXPECT_EQ(m->addresses[3], 0u);
    for (int p : {0, 2, 3}) EXPECT_EQ(m->playerdata[p].bonus, -1) << p;
    // The host's switch of the computer players, when its description carries one, is the game's.
    EXPECT_EQ(m->aiEnabled, -1);
    for (const bool on : {true, false}) {
        TZRSkirmishSetup carried = s;
        CarryHostAISwitch(&carried.desc, on);
        ASSERT_EQ(BuildMultiGameSettings(carried, 0, {"A"}, &out, addresses), nullptr);
        auto* withSwitch = ZrCast<TZRGameMultiSettings>(static_cast<CObject*>(out.get()));
        ASSERT_NE(withSwitch, nullptr);
        EXPECT_EQ(withSwitch->aiEnabled, on ? 1 : 0);
        std::unique_ptr<TZRBasicGameSettings> copy(withSwitch->Clone());
        EXPECT_EQ(static_cast<TZRGameMultiSettings*>(copy.get())->aiEnabled, on ? 1 : 0);
    }

    // A skirmish keeps its bonus scripts whatever the switch says and makes no multiplayer settings.
    ASSERT_EQ(BuildMultiGameSettings(s, 0, {"A"}, &out), nullptr);
    EXPECT_EQ(ZrCast<TZRGameMultiSettings>(static_cast<CObject*>(out.get())), nullptr);
    EXPECT_EQ(ZrCast<TZRGameSettings>(static_cast<CObject*>(out.get()))->playerdata[0].bonus, 2);
}

TEST(SkirmishSettings, TheProfileKeepsTheSetUp) {
    TZRSkirmishSetup s = LocalOnly();
    InitGameDesc(&s.desc);
    s.desc.randommap = 0;
    s.desc.mappath = "Scenarios/Fordvale";
    s.desc.victory = "1 Elimination";
    s.desc.population = 50;
    s.desc.startinggold = -1;
    s.desc.gamespeed = -1;
    s.desc.season = 2;
    s.desc.maxplayers = 2;
    s.desc.slotkind[0] = 0;
    s.desc.slotkind[1] = 2;
    s.desc.slotrace[1] = 1;
    s.desc.slotorder[0] = 1, s.desc.slotorder[1] = 0;
    s.desc.aidifficulty[0] = 2;
    s.desc.aiprofile[0] = 3;
    s.slots[1] = {"Cpu", kSlotComputer, 4, 1, 1, 3, 2};
    CZRPlayerProfile p;
    EXPECT_FALSE(FillGameDesc(p, &s));  // a fresh profile has no set-up
    TakeGameDesc(s, &p);
    TZRSkirmishSetup back;
    ASSERT_TRUE(FillGameDesc(p, &back));
    s.desc.check = ComputeGameDescCheck(s.desc);
    EXPECT_EQ(back.desc, s.desc);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(back.slots[i], s.slots[i]) << i;

    // A map path that leaves the game's data is not taken.
    for (const char* bad : {"/etc/x", "../x", "a/../../x", "C:\\x", "a\\b", "./x"}) {
        p.setup.mapname = bad;
        TZRSkirmishSetup other;
        EXPECT_FALSE(FillGameDesc(p, &other)) << bad;
        EXPECT_TRUE(other.desc.mappath.empty()) << bad;
    }
    EXPECT_TRUE(IsConfinedSetupPath("data/RandomMap/Continent.rm.xml"));
}

}  // namespace skirmish_setup_test

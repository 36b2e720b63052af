#include "session/player_data.h"

#include "engine/files/file.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "engine/files/scratch_folder.h"
#include "engine/graphics/colour_quant.h"
#include "game/world/player.h"
#include "game/world/world.h"
#include "object/persist_stream.h"
#include "object/persist_stream_bin.h"

#include <gtest/gtest.h>

#include <string>

namespace player_data_test {

const std::string kRelations35 =
    "00000035" + std::string(15 * 8, '0');  // 0x35 toward slot 0

std::string File(const std::string& attrs) { return "<playerdata " + attrs + "/>"; }

ErrName Read(CZRPlayerData& slot, const std::string& text, int32_t expected = -1) {
    CScratchFolder dir;
    EXPECT_TRUE(dir.WriteFile("p.xml", text));
    std::unique_ptr<CFile> f = FileOpen("p.xml", FILE_READ);
    EXPECT_NE(f, nullptr);
    return slot.LoadFromStream(f.get(), expected);
}

}  // namespace player_data_test

TEST(CZRPlayerData, ReadingThePlayerFile) {
    using player_data_test::File;
    const std::string good = "race=\"Roman\" control=\"Human\" relations=\"" + player_data_test::kRelations35 + "\"";
    struct Row {
        std::string text;
        int32_t expectedSlot;
        ErrName error;
        int32_t race;
    };
    const Row rows[] = {
        {File("id=\"0\" " + good), 0, nullptr, 1},
        {"<PlayerData id=\"0\" " + good + "/>", 0, nullptr, 1},  // element name in any case
        {File("id=\"0\" race=\"Select\" control=\"Both\" relations=\"" + player_data_test::kRelations35 + "\""), 0,
         nullptr, 2},
        {File("id=\"0\" race=\"gaul\" control=\"Human\" relations=\"" + player_data_test::kRelations35 + "\""), 0,
         ERR_BADPARAMS, -1},  // case matters
        {File("id=\"0\" control=\"Human\" relations=\"" + player_data_test::kRelations35 + "\""), 0, ERR_BADPARAMS, -1},
        {File("id=\"0\" race=\"Gaul\" control=\"human\" relations=\"" + player_data_test::kRelations35 + "\""), 0,
         ERR_BADPARAMS, 0},
        {File("id=\"0\" race=\"Gaul\" control=\"Human\""), 0, ERR_BADPARAMS, 0},  // no relations
        {File("id=\"0\" race=\"Gaul\" control=\"Human\" relations=\"" + std::string(127, '0') + "\""), 0, ERR_BADPARAMS, 0},
        {File("id=\"0\" race=\"Gaul\" control=\"Human\" relations=\"" + std::string(129, '0') + "\""), 0, ERR_BADPARAMS, 0},
        {File("id=\"0\" race=\"Gaul\" control=\"Human\" relations=\"" + std::string(127, '0') + "g\""), 0, ERR_BADPARAMS, 0},
        // The id must name the slot being read, and a slot at all.
        {File("id=\"3\" " + good), 0, ERR_BADPARAMS, -1},
        {File(good), 5, ERR_BADPARAMS, -1},  // no id: 0
        {File("id=\"16\" " + good), -1, ERR_BADPARAMS, -1},
        {File("id=\"x\" " + good), 0, nullptr, 1},  // no number: 0
        {"<playerdata id=\"0\"", 0, nullptr, -1},  // unclosed: the reader's error (checked below)
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        CZRPlayerData slot;
        slot.race = -1;
        const ErrName e = player_data_test::Read(slot, r.text, r.expectedSlot);
        if (r.race == -1 && !r.error) {
            EXPECT_NE(e, nullptr);
            continue;
        }
        EXPECT_EQ(e, r.error);
        EXPECT_EQ(slot.race, r.race);
    }
}

TEST(CZRPlayerData, WritesThePlayerFileAndReadsItBack) {
    CZRPlayerData slot;
    slot.SetDefaults(0);
    slot.name = "A \"b\" & <c>";
    slot.aiscript = "ai/normal";
    slot.startx = 640;
    slot.starty = -1;
    slot.color = 0x7FFF;
    slot.relations[3] = static_cast<int32_t>(0xDEADBEEFu);
    EXPECT_EQ(slot.XMLText(),
              "\t<playerdata\r\n\t\tid=\"0\"\r\n\t\tname=\"A \\'b\\' \\a \\lc\\g\"\r\n\t\trace=\"Random\"\r\n"
              "\t\tcontrol=\"Computer\"\r\n\t\tAI=\"ai/normal\"\r\n\t\tdifficulty=\"3\"\r\n\t\tstartx=\"640\"\r\n"
              "\t\tstarty=\"-1\"\r\n\t\tcolor=\"32767\"\r\n\t\tallied=\"0\"\r\n\t\tbonus=\"-1\"\r\n\t\trelations=\""
              "00000035000000000000000" "0deadbeef" + std::string(12 * 8, '0') + "\"/>\r\n");

    CZRPlayerData back;
    ASSERT_EQ(player_data_test::Read(back, slot.XMLText(), 0), nullptr);
    EXPECT_TRUE(back == slot);

    // Windows-1252 letters and tabs survive the round trip as character references.
    slot.name = "Zo\xEB\tM\x80";
    EXPECT_NE(slot.XMLText().find("name=\"Zo&#235;&#9;M&#8364;\""), std::string::npos);
    ASSERT_EQ(player_data_test::Read(back, slot.XMLText(), 0), nullptr);
    EXPECT_EQ(back.name, slot.name);

    // A slot whose race or control has no word is written with an empty one.
    slot.race = 7;
    EXPECT_NE(slot.XMLText().find("race=\"\""), std::string::npos);
}

TEST(CZRPlayerData, PlayerFilesReplaceOldOnesAndStopAtTheFirstFailure) {
    CScratchFolder dir;
    ASSERT_TRUE(dir.MakeFolder("game"));
    ASSERT_EQ(MountFileService("CurrentGame/", std::make_unique<COSFileService>(dir.Path() + "/game")), nullptr);
    CZRPlayerData slots[16];
    for (int32_t i = 0; i < 16; ++i) slots[i].SetDefaults(i);
    ASSERT_TRUE(dir.WriteFile("game/player0.xml", "old"));
    ASSERT_EQ(WritePlayerFiles(slots), nullptr);
    EXPECT_EQ(dir.ReadFile("game/player0.xml"), slots[0].XMLText());
    EXPECT_FALSE(FileExists("CurrentGame/player0.xml.tmp"));

    // Slot 3's file cannot be created: slots 0 to 2 are written, the rest are not, and the old
    // file of slot 3 is left whole.
    ASSERT_TRUE(dir.WriteFile("game2/player3.xml", "old3"));
    ASSERT_TRUE(dir.MakeFolder("game2/player3.xml.tmp"));
    UnmountFileService("CurrentGame/");
    ASSERT_EQ(MountFileService("CurrentGame/", std::make_unique<COSFileService>(dir.Path() + "/game2")), nullptr);
    EXPECT_NE(WritePlayerFiles(slots), nullptr);
    EXPECT_EQ(dir.ReadFile("game2/player2.xml"), slots[2].XMLText());
    EXPECT_EQ(dir.ReadFile("game2/player3.xml"), "old3");
    EXPECT_FALSE(FileExists("CurrentGame/player4.xml"));
}

TEST(CZRPlayerData, DefaultsPersistenceAndPlayerRecords) {
    CScratchFolder dir;
    ASSERT_TRUE(dir.WriteFile("data/zrConst.ini", "[PlayerColors]\r\nid1=255,0,0\r\nid13=0,0,255\r\nid2=8,16,24\r\n"));
    LoadPlayerColors();
    CZRPlayerData slot;
    slot.SetDefaults(0);
    EXPECT_EQ(slot.color, 0x7C00);
    EXPECT_EQ(slot.name, "Player 1");
    EXPECT_EQ(slot.relations[0], 0x35);
    slot.SetDefaults(1);
    EXPECT_EQ(slot.color, (1 << 10) | (2 << 5) | 3);
    EXPECT_EQ(slot.relations[0], 0);
    EXPECT_EQ(slot.relations[1], 0x35);
    EXPECT_EQ(slot.name, "Player 2");
    slot.SetDefaults(15);  // slots 13 to 15 share the last colour
    EXPECT_EQ(slot.color, 0x001F);
    EXPECT_EQ(slot.id, 15);
    // A key missing from a later file keeps the colour read before.
    ASSERT_TRUE(dir.WriteFile("data/zrConst.ini", "[PlayerColors]\r\nid1=0,255,0\r\n"));
    LoadPlayerColors();
    slot.SetDefaults(0);
    EXPECT_EQ(slot.color, 0x03E0);
    slot.SetDefaults(1);
    EXPECT_EQ(slot.color, (1 << 10) | (2 << 5) | 3);

    // A missing file changes only the id, the relation toward itself, the colour and the name.
    CZRPlayerData missing;
    missing.race = kRaceGaul;
    missing.difficulty = 9;
    missing.SetMissingDefaults(12);
    EXPECT_EQ(missing.race, kRaceGaul);
    EXPECT_EQ(missing.difficulty, 9);
    EXPECT_EQ(missing.relations[12], 0x35);
    EXPECT_EQ(missing.name, "Player 13");

    // Binary round trip; a saved id that names no slot is refused.
    slot.aiscript = "x";
    slot.real = 1;
    CZRPersistStreamSave s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>());
    ASSERT_EQ(PersistCatch([&] { slot.Persist(s); }), nullptr);
    const std::string bytes = static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes();
    EXPECT_EQ(bytes.size(), 4u * 10 + 4 + 1 + 4 + slot.name.size() + 16 * 4);  // ten numbers, two texts
    auto load = [](CZRPlayerData& into, const std::string& b) {
        CZRPersistStreamLoad l;
        l.AttachPort(std::make_unique<CZRMemPersistPort>(b));
        return PersistCatch([&] { into.Persist(l); });
    };
    CZRPlayerData back;
    ASSERT_EQ(load(back, bytes), nullptr);
    EXPECT_TRUE(back == slot);
    std::string bad = bytes;
    bad[bytes.size() - 16 * 4 - 4] = 16;  // "id"
    EXPECT_EQ(load(back, bad), ERR_INVALIDFORMAT);

    // Into the game's records: the relations go through SetRelation, so the masks follow.
    GetWorld().ResetState();
    CZRPlayer* records = GetWorld().State().players;
    slot.SetDefaults(1);
    slot.relations[4] = kRelationAllied | kRelationSharedView;
    slot.startx = 7;
    slot.race = kRaceRoman;
    slot.control = kPlayerRescue;
    slot.ToPlayer(records[1], records);
    EXPECT_EQ(records[1].GetRelation(4), 0x11u);
    EXPECT_EQ(records[1].enemyMask & (1u << 4), 0u);
    EXPECT_NE(records[4].sightMask & (1u << 1), 0u);
    EXPECT_EQ(records[1].GetRelation(1), 0x35u);
    EXPECT_EQ(records[1].kind, kCapturablePlayerKind);
    EXPECT_EQ(records[1].name, "Player 2");
    // The record's shades follow its colour.
    uint16_t shades[kColorShadeCount];
    BuildColorShades(static_cast<uint16_t>(slot.color), shades);
    EXPECT_EQ(records[1].shades[63], shades[63]);
    EXPECT_EQ(records[1].shades[9], shades[9]);
    CZRPlayerData again;
    again.aiscript = "kept";
    again.FromPlayer(records[1]);
    EXPECT_EQ(again.relations[4], 0x11);
    EXPECT_EQ(again.startx, 7);
    EXPECT_EQ(again.race, kRaceRoman);
    EXPECT_EQ(again.aiscript, "kept");
    GetWorld().ResetState();
}

TEST(PlayerNames, PicksUnusedNamesFromTheSynchronisedGenerator) {
    CScratchFolder dir;
    ASSERT_TRUE(dir.WriteFile("data/zrConst.ini",
                              "[GamePlay]\r\nGaelicNames=3\r\nGName000=Ambo\r\nGName001=Bito\r\nGName002=Cato\r\n"
                              "RomanNames=0\r\nRName000=Marcus\r\n"));
    GetWorld().ResetState();
    ResetPlayerNames();
    CLcgRandom& rng = GetWorld().State().syncRandom;
    rng.SetSeed(5);
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) names.push_back(PickPlayerName(true));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Ambo", "Bito", "Cato"}));

    // All used: 256 draws that hit used names, then one more that is taken as it is.
    CLcgRandom twin(rng.GetSeed());
    int32_t last = 0;
    for (int i = 0; i < 257; ++i) last = twin.Random(0, 2);
    const std::string repeated = PickPlayerName(true);
    EXPECT_EQ(rng.GetSeed(), twin.GetSeed());
    const char* const all[] = {"Ambo", "Bito", "Cato"};
    EXPECT_EQ(repeated, all[last]);

    // A reset makes every name available again: three picks, three names.
    ResetPlayerNames();
    names.clear();
    for (int i = 0; i < 3; ++i) names.push_back(PickPlayerName(true));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Ambo", "Bito", "Cato"}));

    // A count of 0 (or a missing one) is taken as 1: always the first name, never a bad index.
    EXPECT_EQ(PickPlayerName(false), "Marcus");
    EXPECT_EQ(PickPlayerName(false), "Marcus");
    ASSERT_TRUE(dir.WriteFile("data/zrConst.ini", "[GamePlay]\r\nRName000=Titus\r\n"));
    EXPECT_EQ(PickPlayerName(false), "Titus");
    ResetPlayerNames();
    GetWorld().ResetState();
}

// Player bonus scripts: the list and its order, one bonus per player on the first town hall (or
// with no settlement), choices that run nothing, scripts that do not compile, the shipped bonus,
// and a game saved while a bonus runs and loaded with its scripts compiled again.
#include "game/buildings/player_bonus.h"

#include "game/buildings/town_hall_test_util.h"
#include "game/units/warehouse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using halltest::THallTown;

namespace player_bonus_test_detail {

// Written in lower case: the bonus folder is named "Data/BonusScripts" and found without regard
// to case.
const char* const kBonusFiles[][2] = {
    {"data/bonusscripts/10 Gold Rush.zs",
     "// void, Settlement set, int playerid\nObj o;\nMark(o, 1000 + playerid);\n"
     "if (set.IsValid) set.SetGold(set.gold + 100);\n"},
    {"data/bonusscripts/02 FOOD.zs",
     "// void, Settlement set, int playerid\nObj o;\nMark(o, 2000 + playerid);\n"
     "if (set.IsValid) set.SetFood(set.food + 50);\nSleep(500);\nMark(o, 3000 + playerid);\n"},
    {"data/bonusscripts/05 Broken.zs", "// void, Settlement set, int playerid\nthis is no script;\n"},
    {"data/bonusscripts/Extra.zs", "// void, Settlement set, int playerid\n"},
    {"data/bonusscripts/readme.txt", "not a bonus"},
    {"data/bonusscripts/old.zs.bak", "// void, Settlement set, int playerid\n"},
    {"data/bonusscripts/folder.zs/inside.zs", "// void, Settlement set, int playerid\n"},
};

struct TBonusWorld {
    TBonusWorld() {
        for (const auto& f : kBonusFiles) EXPECT_TRUE(t.town.w.folder.WriteFile(f[0], f[1]));
    }
    // Player 0 holds two cities, player 1 a village only.
    void MakeTowns() {
        s0 = t.town.Make(0, 0, 1, 10, 20);
        s1 = t.town.Make(1, 0, 1, 10, 20);
        s2 = t.town.Make(2, 1, 2, 10, 20);
        t.Place("City", s0, {1000, 1000});
        t.Place("City", s1, {3000, 1000});
        t.Place("Village", s2, {5000, 1000});
    }
    std::vector<int32_t> SortedMarks() {
        std::vector<int32_t> v = halltest::TakeMarkValues();
        v.erase(std::remove(v.begin(), v.end(), 1), v.end());  // the buildings' idle scripts
        std::sort(v.begin(), v.end());
        return v;
    }

    THallTown t;
    CZRSettlement *s0 = nullptr, *s1 = nullptr, *s2 = nullptr;
};

// List indices: 0 Food, 1 Broken, 2 Gold Rush, 3 Extra.
enum : int32_t { kBonusFood = 0, kBonusBroken = 1, kBonusGoldRush = 2, kBonusExtra = 3 };

}  // namespace player_bonus_test_detail

using player_bonus_test_detail::kBonusBroken;
using player_bonus_test_detail::kBonusExtra;
using player_bonus_test_detail::kBonusFood;
using player_bonus_test_detail::kBonusGoldRush;
using player_bonus_test_detail::TBonusWorld;

TEST(CZRPlayerBonus, TheListIsSortedByTheFullNamesThenShortened) {
    TBonusWorld w;
    std::vector<TBonusScriptEntry> list;
    CZRPlayerBonus::ListBonusScripts(&list);
    std::vector<std::pair<std::string, std::string>> got;
    for (const TBonusScriptEntry& e : list) got.emplace_back(e.name, e.path);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                       {"Food", "Data/BonusScripts/02 FOOD.zs"},  // "02 Food" comes first
                       {"Broken", "Data/BonusScripts/05 Broken.zs"},
                       {"Gold Rush", "Data/BonusScripts/10 Gold Rush.zs"},
                       {"Extra", "Data/BonusScripts/Extra.zs"},  // no leading word: kept whole
                   }));
}

TEST(CZRPlayerBonus, EachPlayerRunsItsChoiceOnceOnItsFirstTownHall) {
    TBonusWorld w;
    w.MakeTowns();
    TZRBonusSettings settings;
    settings.playerdata[0].bonus = kBonusFood;
    settings.playerdata[1].bonus = kBonusGoldRush;  // a village is no town hall: run without one
    settings.playerdata[2].bonus = kBonusFood;      // no town, slot in use
    settings.playerdata[3].bonus = kBonusFood;
    settings.playerdata[3].control = 4;  // a disabled slot runs nothing
    settings.playerdata[4].bonus = -1;
    settings.playerdata[5].bonus = 4;  // beyond the list
    settings.playerdata[6].bonus = kBonusBroken;
    settings.playerdata[7].bonus = kBonusExtra;
    settings.playerdata[8].bonus = kBonusFood;  // only players 0..7 have bonuses
    auto bonus = std::make_unique<CZRPlayerBonus>(w.t.town.w.scheduler.get());
    bonus->ApplyBonuses(settings);
    EXPECT_TRUE(THallTown::Logged("Error compiling bonus script Data/BonusScripts/05 Broken.zs"));
    // Compiled once each, in the order of first use.
    EXPECT_EQ(bonus->GetCompiledScripts(),
              (std::vector<std::string>{"Data/BonusScripts/02 FOOD.zs", "Data/BonusScripts/10 Gold Rush.zs",
                                        "Data/BonusScripts/Extra.zs"}));
    w.t.town.w.Run(2000);
    EXPECT_EQ(w.SortedMarks(), (std::vector<int32_t>{1002, 2001, 2003, 3001, 3003}));
    EXPECT_EQ(w.s0->GetResource(kResourceFood), 50);  // the first town hall only
    EXPECT_EQ(w.s1->GetResource(kResourceFood), 0);
    EXPECT_EQ(w.s2->GetResource(kResourceGold), 0);
}

TEST(CZRPlayerBonus, TheShippedFoodBonusFillsTheGranary) {
    TBonusWorld w;
    std::ifstream in(std::string(ZR_SOURCE_DIR) + "/content/data/BonusScripts/01 Full Granary.zs", std::ios::binary);
    ASSERT_TRUE(in.good());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(w.t.town.w.folder.WriteFile("data/bonusscripts/01 Full Granary.zs", text));
    w.MakeTowns();
    w.s1->GetWarehouse()->SetResource(kResourceFood, 450);  // 500 at most
    std::vector<TBonusScriptEntry> list;
    CZRPlayerBonus::ListBonusScripts(&list);
    ASSERT_EQ(list.front().name, "Full Granary");
    auto bonus = std::make_unique<CZRPlayerBonus>(w.t.town.w.scheduler.get());
    bonus->RunBonusScript(0, list.front().path, w.s0);
    bonus->RunBonusScript(1, list.front().path, w.s1);
    bonus->RunBonusScript(2, list.front().path, nullptr);
    EXPECT_EQ(bonus->GetCompiledScripts().size(), 1u);
    w.t.town.w.Run(1000);
    EXPECT_EQ(w.s0->GetResource(kResourceFood), 200);
    EXPECT_EQ(w.s1->GetResource(kResourceFood), 500);
}

TEST(CZRPlayerBonus, ARunningBonusIsSavedAndLoadedWithItsScriptCompiledAgain) {
    std::string bytes;
    TZRBonusSettings settings;
    settings.playerdata[0].bonus = kBonusFood;
    {
        TBonusWorld w;
        w.MakeTowns();
        auto bonus = std::make_unique<CZRPlayerBonus>(w.t.town.w.scheduler.get());
        bonus->ApplyBonuses(settings);
        w.t.town.w.Run(100);
        EXPECT_EQ(w.SortedMarks(), std::vector<int32_t>{2001});
        bytes = halltest::SaveObject(bonus.get());
        halltest::WriteSeed("player_bonus", bytes);
    }
    enum TLoad { kIntact, kNotListed, kNoLongerCompiles };
    for (TLoad load : {kIntact, kNotListed, kNoLongerCompiles}) {
        TBonusWorld w;  // a fresh script library: nothing compiled yet
        w.MakeTowns();
        w.t.town.w.Run(100);
        halltest::TakeMarkValues();
        std::string input = bytes;
        if (load == kNotListed) input.replace(input.find("02 FOOD"), 7, "02 FOOX");
        if (load == kNoLongerCompiles) {
            ASSERT_TRUE(w.t.town.w.folder.WriteFile("data/bonusscripts/02 FOOD.zs", "?"));
        }
        ErrName err = nullptr;
        std::unique_ptr<CZRPlayerBonus> loaded(halltest::LoadObject<CZRPlayerBonus>(input, &err));
        if (load != kIntact) {
            EXPECT_EQ(err, ERR_INVALIDFORMAT) << load;
            EXPECT_EQ(loaded, nullptr);
            continue;
        }
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->GetCompiledScripts(), std::vector<std::string>{"Data/BonusScripts/02 FOOD.zs"});
        w.t.town.w.Run(1000);
        // The script goes on after its sleep; its first half is not run again.
        EXPECT_EQ(w.SortedMarks(), std::vector<int32_t>{3001});
        EXPECT_EQ(w.s0->GetResource(kResourceFood), 0);
    }
}

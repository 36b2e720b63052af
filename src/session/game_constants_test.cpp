// The check of the game constants: which rule judges a key (numbered keys by their start, the
// random map's influences by their end, the rest by the whole name, all without regard to case)
// and what a value outside the rule's range gives.
#include "session/game_constants.h"

#include "engine/files/content_report.h"
#include "engine/files/scratch_folder.h"

#include <gtest/gtest.h>

#include <string>

namespace game_constants_test {

// The report lines of one check of `ini`, and its answer.
std::string Check(const std::string& ini, ErrName* answer) {
    CScratchFolder scratch;
    EXPECT_TRUE(scratch.MakeFolder("data"));
    EXPECT_TRUE(scratch.WriteFile("data/zrConst.ini", ini));
    ClearContentReports();
    const ContentReportSink quiet = SetContentReportSink([](const TContentReport&) {});
    *answer = CheckGameConstants();
    SetContentReportSink(quiet);
    std::string lines;
    for (const TContentReport& r : ContentReports()) lines += r.Line() + "\n";
    ClearContentReports();
    return lines;
}

TEST(GameConstants, KeysMeetTheirRulesByNameStartOrEnd) {
    struct Case {
        const char* section;
        const char* line;
        bool reported;
    };
    const Case cases[] = {
        {"GamePlay", "repairinterval=0", true},            // whole name, other case
        {"GamePlay", "RepairIntervalX=0", false},          // longer than the name: no rule
        {"GamePlay", "RepairInterva=0", false},            // shorter than the name: no rule
        {"GamePlay", "BuildingStateThreshold3=150", true},  // numbered key
        {"GamePlay", "buildingstatethreshold=150", true},   // the start alone
        {"GamePlay", "BuildingStateThresh=150", false},
        {"GamePlay", "GName7=-5", false},                   // a text is not judged
        {"RandomMap", "ForestInfSeed=2000", true},          // by its end
        {"RandomMap", "forestinffade=9", true},
        {"RandomMap", "InfSeedForest=2000", false},         // [RandomMap] * takes any count of 0 and up
        {"RandomMap", "InfSeedForest=-1", true},
        {"Scroll", "RepairInterval=0", false},              // the rule's section only
    };
    for (const Case& c : cases) {
        const std::string ini = std::string("[ZRTIME]\nGameSpeed=1000\n[") + c.section + "]\n" + c.line + "\n";
        ErrName answer = nullptr;
        const std::string lines = Check(ini, &answer);
        EXPECT_EQ(answer, nullptr) << c.line;
        EXPECT_EQ(!lines.empty(), c.reported) << c.line << ": " << lines;
        if (c.reported) {
            EXPECT_NE(lines.find("data/zrConst.ini:4:"), std::string::npos) << lines;
        }
    }
}

TEST(GameConstants, GameSpeedDecidesWhetherTheGameStarts) {
    struct Case {
        const char* ini;
        ErrName answer;
    };
    const Case cases[] = {
        {"[zrtime]\ngamespeed = 1000 ; the clock\n", nullptr},
        {"[ZRTIME]\nGameSpeed=0\n", ERR_INVALIDFORMAT},
        {"[ZRTIME]\nGameSpeed=fast\n", ERR_INVALIDFORMAT},
        {"[ZRTIME]\nGameSpeed=0\nGameSpeed=1000\n", nullptr},  // the later one counts
        {"[GamePlay]\nGameSpeed=1000\n", ERR_UNKNOWN},
    };
    for (const Case& c : cases) {
        ErrName answer = nullptr;
        Check(c.ini, &answer);
        EXPECT_EQ(answer, c.answer) << c.ini;
    }
}

// A key given more than once: each earlier line is reported as overridden by the next one, in the
// order of the overriding lines; the values are judged in the order of their sections and keys
// (without regard to case), a line's comment, spaces and anything after a zero byte left out.
TEST(GameConstants, RepeatedKeysAndTheOrderOfTheReports) {
    const std::string ini = std::string("[Scroll]\n"
                                        "ScrollDelay = -1 ; line 2\n"
                                        "[GamePlay]\n"
                                        "repairinterval=0\n"
                                        "HealAmount=-3\n"
                                        "[zrtime]\n"
                                        "GameSpeed=1000\n"
                                        "[GAMEPLAY]\n"
                                        "RepairInterval=-2\n"
                                        "[Scroll]\n"
                                        "scrolldelay=-4\n"
                                        "[gameplay]\n"
                                        "REPAIRINTERVAL=-5\n"
                                        "LoanInterestPercent=7") +
                            std::string("\0junk\n", 6) + "ConsoleScroll=2\n";
    ErrName answer = nullptr;
    const std::string lines = Check(ini, &answer);
    EXPECT_EQ(answer, nullptr);
    EXPECT_EQ(lines,
              "data/zrConst.ini:4: [GAMEPLAY] RepairInterval is given again on line 9; the later one counts\n"
              "data/zrConst.ini:2: [Scroll] scrolldelay is given again on line 11; the later one counts\n"
              "data/zrConst.ini:9: [gameplay] REPAIRINTERVAL is given again on line 13; the later one counts\n"
              "data/zrConst.ini:15: [gameplay] ConsoleScroll \"2\" is outside 0 to 1 (1: console lines scroll away)\n"
              "data/zrConst.ini:5: [GamePlay] HealAmount \"-3\" is below 0 (health a druid heals)\n"
              "data/zrConst.ini:13: [gameplay] REPAIRINTERVAL \"-5\" is below 1 (ms between repair steps)\n"
              "data/zrConst.ini:11: [Scroll] scrolldelay \"-4\" is below 0 (ms)\n");
}

}  // namespace game_constants_test

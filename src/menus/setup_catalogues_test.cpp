/*
 * Writes small sets of victory scripts, game-play options, random-map templates and scenario packs
 * into a scratch folder, then compares the rows the setup menus would list from them with exact
 * expectations. A row pairs a label with the value behind it. Catalogues and game-play values are
 * remembered between calls, so the fixture resets both around a test, and the plain tests that
 * depend on them reset them by hand. The later tests pin down the game description: its text, its
 * fixed byte layout, its check value and the names given to populations and speeds.
 */
#include "menus/multi_game_desc.h"
#include "menus/setup_catalogues.h"

#include "engine/core/log.h"
#include "engine/files/bfhp.h"
#include "engine/files/hpfs.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "engine/files/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace setup_catalogues_test {

// Lives at namespace scope because the sink lambda captures nothing and could not reach a fixture
// member.
std::string g_Log;

// A scratch folder holding the catalogues' data; the log collected.
class Catalogues : public ::testing::Test {
protected:
    // The log is emptied before the sink goes in, so a test searches its own messages and not
    // those of the test before it. The resets drop rows and constants remembered from another
    // folder; without them a test could be answered from files that no longer exist.
    void SetUp() override {
        g_Log.clear();
        m_OldSink = SetDebugOutputSink([](const char* text) { g_Log += text; });
        ResetSetupCatalogues();
        ResetGamePlayValues();
    }
    // Resets once more, so that nothing read from this scratch folder outlives it, and then puts
    // back the sink that SetUp replaced.
    void TearDown() override {
        ResetSetupCatalogues();
        ResetGamePlayValues();
        SetDebugOutputSink(m_OldSink);
    }
    // The rest is appended directly after the game-play keys, so it needs its own section header,
    // or its keys would fall under [GamePlay].
    void Constants(const std::string& gamePlay, const std::string& rest = "") {
        dir.WriteFile("data/zrConst.ini", "[GamePlay]\n" + gamePlay + rest);
    }
    // The name is an attribute of the root element and is therefore read before the limits inside
    // it. The trailing bitmap element is there to show that unrelated children do no harm.
    static std::string Template(const std::string& name, const std::string& limits) {
        return "<map-template name=\"" + name + "\">" + limits + "<bitmap file=\"x.bmp\"/></map-template>";
    }
    // Built before SetUp and destroyed after TearDown. Tests write through it with the same
    // relative paths that the catalogues later open.
    CScratchFolder dir;
    DebugOutputSink m_OldSink = nullptr;
};

// The first letter keeps the case it has and is not raised: "12  aBC" becomes "12  abc", with both
// spaces intact. Names with no letter, and the empty name, come back unchanged.
TEST(CleanListedName, KeepsLeadingDigitsAndTheFirstLetterAndLowersTheRest) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"03 Hold The Hill.ZS", "03 Hold the hill.zs"},
        {"Conquest.ZS", "Conquest.zs"},
        {"12  aBC", "12  abc"},
        {"123", "123"},
        {"", ""},
        {"x", "x"},
        {"Continent.RM.XML", "Continent.rm.xml"},
    };
    for (const auto& c : cases) EXPECT_EQ(CleanListedName(c.in), c.out) << c.in;
}

// The order comes from the file stem compared byte by byte, not from the number it starts with:
// "10 Alpha" precedes "2 Gamma" because '1' sorts before '2'. The label drops the number, while
// the value keeps it.
TEST_F(Catalogues, VictoryScriptsAreSortedByStemBytesWithTheirLabelKeys) {
    for (const char* f : {"2 Gamma.zs", "10 Alpha.zs", "02 Beta.zs", "03 Hold The Hill.ZS", "Plain.zs", "notes.txt",
                          "Noext", "5 Other.zsx"})
        dir.WriteFile(std::string("data/GameScripts/") + f, "// x\n");
    // A folder with a matching extension must not be taken for a script.
    dir.MakeFolder("data/GameScripts/9 Folder.zs");
    const TCatalogueRows rows = ListGameScripts();
    const TCatalogueRows expected = {{"Beta", "02 Beta"},
                                     {"Hold the hill", "03 Hold the hill"},
                                     {"Alpha", "10 Alpha"},
                                     {"Gamma", "2 Gamma"},
                                     {"Plain", "Plain"}};
    EXPECT_EQ(rows, expected);
}

// Options are numbered keys, the name followed by 0, 1, 2 and so on, each holding "value, label".
// Gap1 is absent, so Gap2 is never reached; Bare0 exists but has no comma, so it gives no row and
// the scan goes on to Bare1.
TEST_F(Catalogues, OptionListsStopAtTheFirstGapAndSkipValuesWithoutComma) {
    Constants("Gap0=1, One\nGap2=3, Three\n"
              "Bare0=nocomma\nBare1=5,Five\n"
              "Spaced_name0=10,    Ten, or more\n");
    bool enabled = false;
    EXPECT_EQ(ListGamePlayOptions("Gap", &enabled), (TCatalogueRows{{"One", "1"}}));
    EXPECT_TRUE(enabled);
    // No row from key 0, but it exists: the combo stays enabled.
    EXPECT_EQ(ListGamePlayOptions("Bare", &enabled), (TCatalogueRows{{"Five", "5"}}));
    EXPECT_TRUE(enabled);
    // Spaces of the name are written "_"; the label begins after the spaces and keeps a second comma.
    EXPECT_EQ(ListGamePlayOptions("Spaced name", &enabled), (TCatalogueRows{{"Ten, or more", "10"}}));
    EXPECT_TRUE(ListGamePlayOptions("Missing", &enabled).empty());
    EXPECT_FALSE(enabled);

    // The label look-up drops the stem's number first; the value is compared exactly.
    EXPECT_EQ(GetGamePlayOptionLabel("7 Gap", "1"), "One");
    EXPECT_EQ(GetGamePlayOptionLabel("7 Spaced name", "10"), "Ten, or more");
    // Gap2 holds the value 3, but it lies behind the gap, so the label look-up does not find it
    // either.
    EXPECT_EQ(GetGamePlayOptionLabel("7 Gap", "3"), "");
    // An entry without a comma has no label to give, even when the text asked for equals its whole
    // value.
    EXPECT_EQ(GetGamePlayOptionLabel("7 Bare", "nocomma"), "");
}

TEST_F(Catalogues, WithoutTheConstantsFileTheOptionListIsEmptyAndDisabled) {
    // Starts as true to prove that the call clears the flag rather than leaving it alone.
    bool enabled = true;
    EXPECT_TRUE(ListGamePlayOptions("Gap", &enabled).empty());
    EXPECT_FALSE(enabled);
    EXPECT_NE(g_Log.find("Can't open game Config file: data/zrConst.ini"), std::string::npos) << g_Log;
    EXPECT_EQ(GetGamePlayOptionLabel("1 Gap", "1"), "");
}

// Two folders are in play: names are gathered from data/RandomMap, but the contents are read from
// the configured folder tpl. Sizes are numbered 0 small, 1 medium and 2 large, and a template gets
// a row when it has a limit for the size asked.
TEST_F(Catalogues, TemplatesAreShownBySizeButEveryPathIsListed) {
    Constants("", "[RandomMap]\nTemplatesFolder=tpl\n");
    dir.WriteFile("data/RandomMap/A.rm.xml", Template("Alpha", "<limit map-size=\"small\" max-players=\"2\"/>"
                                                               "<limit map-size=\"large\" max-players=\"6\"/>"
                                                               "<limit map-size=\"large\" max-players=\"8\"/>"));
    // The upper-case ending still matches, and the path is built from the lowered name, which is
    // why the copy below is tpl/B.rm.xml.
    dir.WriteFile("data/RandomMap/B.RM.XML", Template("Beta", "<limit map-size=\"medium\" max-players=\"4\"/>"));
    dir.WriteFile("data/RandomMap/Broken.rm.xml", "<map-template name=\"Broken\"><limit");
    dir.WriteFile("data/RandomMap/Nameless.rm.xml", "<map-template><bitmap/></map-template>");
    // Has valid contents but ends in plain .xml, so it is not a candidate.
    dir.WriteFile("data/RandomMap/notes.xml", Template("Notes", "<limit map-size=\"small\" max-players=\"2\"/>"));
    // The template folder key only prefixes the paths: the files are read there.
    dir.WriteFile("tpl/A.rm.xml", Template("Alpha", "<limit map-size=\"small\" max-players=\"2\"/>"
                                                    "<limit map-size=\"large\" max-players=\"6\"/>"
                                                    "<limit map-size=\"large\" max-players=\"8\"/>"));
    dir.WriteFile("tpl/B.rm.xml", Template("Beta", "<limit map-size=\"medium\" max-players=\"4\"/>"));
    dir.WriteFile("tpl/Broken.rm.xml", "<map-template name=\"Broken\"><limit");
    // The limit comes without a template name before it, which makes the parse fail. The copy in
    // data/RandomMap has no limit at all, so the logged error shows which of the two was read.
    dir.WriteFile("tpl/Nameless.rm.xml", "<map-template><limit map-size=\"small\" max-players=\"2\"/></map-template>");

    std::vector<std::string> paths;
    EXPECT_EQ(LoadRandomMapTemplates(0, &paths), (TCatalogueRows{{"Alpha", "tpl/A.rm.xml"}}));
    // Beta has no small limit and so no row above, yet its path is here; the two templates that
    // failed to parse are in neither list.
    EXPECT_EQ(paths, (std::vector<std::string>{"tpl/A.rm.xml", "tpl/B.rm.xml"}));
    EXPECT_NE(g_Log.find("Could not parse random map xml tpl/Broken.rm.xml"), std::string::npos) << g_Log;
    EXPECT_NE(g_Log.find("Could not parse random map xml tpl/Nameless.rm.xml"), std::string::npos) << g_Log;
    EXPECT_EQ(LoadRandomMapTemplates(1, nullptr), (TCatalogueRows{{"Beta", "tpl/B.rm.xml"}}));
    // The vector still holds two paths from the first call. It is refilled and not appended to, or
    // the size below would be 4.
    EXPECT_EQ(LoadRandomMapTemplates(2, &paths), (TCatalogueRows{{"Alpha", "tpl/A.rm.xml"}}));
    EXPECT_EQ(paths.size(), 2u);

    // A later limit for the same size replaces the earlier one; sizes beyond the table answer 0.
    EXPECT_EQ(GetRandomMapMaxPlayers("tpl/A.rm.xml", 2), 8);
    // Alpha has limits for small and large but none for medium, and a size without a limit answers
    // 0 as well.
    EXPECT_EQ(GetRandomMapMaxPlayers("tpl/A.rm.xml", 1), 0);
    EXPECT_EQ(GetRandomMapMaxPlayers("tpl/A.rm.xml", 3), 0);
    EXPECT_EQ(GetRandomMapMaxPlayers("tpl/A.rm.xml", -1), 0);
    EXPECT_EQ(GetRandomMapTemplateName("tpl/B.rm.xml"), "Beta");

    // The scan is kept for the run: a template added later is not seen.
    dir.WriteFile("data/RandomMap/C.rm.xml", Template("Gamma", "<limit map-size=\"small\" max-players=\"2\"/>"));
    dir.WriteFile("tpl/C.rm.xml", Template("Gamma", "<limit map-size=\"small\" max-players=\"2\"/>"));
    // Gamma also has a small limit, so a fresh scan would give two rows here.
    EXPECT_EQ(LoadRandomMapTemplates(0, &paths).size(), 1u);
    // ... but a path asked for directly is parsed the first time.
    EXPECT_EQ(GetRandomMapMaxPlayers("tpl/C.rm.xml", 0), 2);
    EXPECT_EQ(GetRandomMapMaxPlayers("tpl/Missing.rm.xml", 0), 0);
}

// Feeds text straight to the reader, without files, to fix the rules that the folder scan relies
// on.
TEST_F(Catalogues, ATemplateReaderRefusesLimitsBeforeTheNameAndNestedLimitsDoNotCount) {
    CZRRandomMapTemplateInfo info;
    const std::string early = "<map-template><limit map-size=\"small\" max-players=\"2\"/></map-template>";
    EXPECT_EQ(info.LoadText("e", early.data(), early.size()), ERR_INVALIDFORMAT);
    // Element and attribute names match in any case, and a repeated name attribute is appended,
    // giving "N2". The small limit sits inside a group, not directly under the root, so it is
    // ignored.
    const std::string nested = "<map-template name=\"N\" NAME=\"2\"><group><limit map-size=\"small\" max-players=\"3\"/>"
                               "</group><LIMIT MAP-SIZE=\"medium\" max-players=\"5\"/></map-template>";
    EXPECT_EQ(info.LoadText("n", nested.data(), nested.size()), nullptr);
    EXPECT_EQ(info.Name(), "N2");
    EXPECT_EQ(info.Limit("n", "small"), 0);
    EXPECT_EQ(info.Limit("n", "medium"), 5);
}

// A scenario pack "Scenarios/<name>.bfhp" holding the files (inner path -> text).
void MakePack(const CScratchFolder& dir, const std::string& name, const std::map<std::string, std::string>& files) {
    // A failed ASSERT leaves this helper but not the test that called it, so the test goes on and
    // fails again on its own expectations.
    dir.MakeFolder("Scenarios");
    ErrName err = nullptr;
    std::unique_ptr<CFile> file =
        FileOpen(("Scenarios/" + name + ".bfhp").c_str(), FILE_READ | FILE_WRITE | FILE_CREATE, &err);
    ASSERT_NE(file, nullptr) << err;
    auto pool = std::make_unique<CBFHP>();
    ASSERT_EQ(pool->Create(std::move(file), 4096), nullptr);
    CHPFS fs(std::move(pool));
    ASSERT_EQ(fs.GetInitError(), nullptr);
    for (const auto& [inner, text] : files) {
        // Creates the missing parent folders from the outside in. For "Maps/M/map.xml" the first
        // slash gives "Maps" and the second "Maps/M"; the file name itself is never made a folder.
        for (size_t at = inner.find('/'); at != std::string::npos; at = inner.find('/', at + 1)) {
            const std::string folder = inner.substr(0, at);
            if (fs.Exists(folder.c_str())) continue;
            // MkDir takes the parent and the new name apart: "Maps/M" becomes "Maps" and "M",
            // while "Maps" has the empty parent. The temporary strings live until the call has
            // returned, so their c_str pointers hold for its duration.
            const size_t cut = folder.find_last_of('/');
            ASSERT_EQ(fs.MkDir(cut == std::string::npos ? "" : folder.substr(0, cut).c_str(),
                               cut == std::string::npos ? folder.c_str() : folder.substr(cut + 1).c_str()),
                      nullptr);
        }
        std::unique_ptr<CFile> out = fs.Open(inner.c_str(), FILE_WRITE | FILE_CREATE | FILE_REPLACE, &err);
        ASSERT_NE(out, nullptr) << err;
        ASSERT_EQ(out->Write(text.data(), static_cast<uint32_t>(text.size())), nullptr);
    }
    // Comes after the loop, when the written files have been closed by leaving their scope.
    ASSERT_EQ(fs.GetPool()->Commit(), nullptr);
}

// The smallest pack a listing can use: the game file names the start map "M", and that map's own
// file carries the size. The map is square, with the same number for both sides.
std::map<std::string, std::string> Scenario(const char* name, int adventure, int size) {
    return {{"game.xml", std::string("<game><properties adventure=\"") + std::to_string(adventure) + "\" name=\"" + name +
                             "\" start_map=\"M\"/></game>"},
            {"Maps/M/map.xml", "<map name=\"M\"><size x=\"" + std::to_string(size) + "\" y=\"" + std::to_string(size) +
                                   "\"/></map>"}};
}

// The size filter compares the start map's side: -1 accepts them all, 8192 keeps Alpha, and 16384
// matches neither scenario and gives an empty list.
TEST_F(Catalogues, ScenariosLeaveOutAdventuresBrokenPacksAndOtherSizes) {
    MakePack(dir, "Alpha", Scenario("Alpha game", 0, 8192));
    MakePack(dir, "Big", Scenario("Big game", 0, 32768));
    MakePack(dir, "Quest", Scenario("Quest", 1, 8192));
    dir.WriteFile("Scenarios/Broken.bfhp", "HPFS and nothing else");
    dir.WriteFile("Scenarios/notes.txt", "x");
    // A well-formed pack without game.xml is left out, just as the damaged one is.
    MakePack(dir, "Nogame", {{"readme.txt", "no game here"}});
    EXPECT_EQ(ListScenarios(0, -1), (TCatalogueRows{{"Alpha game", "Scenarios/Alpha"}, {"Big game", "Scenarios/Big"}}));
    EXPECT_EQ(ListScenarios(0, 8192), (TCatalogueRows{{"Alpha game", "Scenarios/Alpha"}}));
    EXPECT_EQ(ListScenarios(0, 16384), TCatalogueRows{});
}

TEST_F(Catalogues, TheDescriptionTextOfACustomMapWithALimit) {
    // The limits give the text for the option: "2 Survival" loses its number, and the value 40
    // finds "40 minutes".
    Constants("Survival0=20, 20 minutes\nSurvival1=40, 40 minutes\nSlowSpeed=500\nNormalSpeed=1000\n");
    dir.WriteFile("g/game.xml", "<game><properties adventure=\"0\" name=\"Vale\" description=\"A quiet vale.\" "
                                "start_map=\"M\"/></game>");
    dir.WriteFile("g/Maps/M/map.xml", "<map name=\"M\"><size x=\"16384\" y=\"16384\"/></map>");
    TZRMultiGameDesc d;
    InitGameDesc(&d);
    d.mappath = "g";
    d.mapsize = 16384;
    d.victory = "2 Survival";
    d.option = "40";
    d.population = 50;
    d.startinggold = 2500;
    // Lies above SlowSpeed 500 and not above NormalSpeed 1000, so the text says Normal.
    d.gamespeed = 700;
    d.season = 1;
    d.noexploration = 1;
    d.sharedcontrol = 1;
    EXPECT_EQ(FormatGameDescText(d),
              "Map: Vale\nMap size: Normal\nVictory: Survival\nLimit: 40 minutes\nWorld pop: Low\n"
              "Starting gold: 2500\nGame speed: Normal\nExploration: No\nFog of war: Yes\nShared control: Yes\n"
              "Shared support: No\n\n\nMap description: A quiet vale.\n");
    // A map whose settings cannot be made has no text.
    d.mappath = "nowhere";
    EXPECT_EQ(FormatGameDescText(d), "");
}

// Compares the default description byte for byte, because a changed offset or width would break
// exchange with anything that uses the same layout. The template allows six players on a medium
// map, which shows as the word 0600 at offset 72 and as six 02 bytes followed by two 00.
TEST(GameDesc, NeutralAndDefaultBytesAreGolden) {
    ResetSetupCatalogues();
    CScratchFolder dir;
    dir.WriteFile("data/RandomMap/Continent.rm.xml",
                  "<map-template name=\"Continent\"><limit map-size=\"medium\" max-players=\"6\"/></map-template>");
    TZRMultiGameDesc d;
    // Set beforehand to show that InitGameDesc also clears a description that was already used.
    d.victory = "x";
    InitGameDesc(&d);
    EXPECT_TRUE(d.victory.empty());
    SetDefaultGameDesc(&d, 1000);
    uint8_t bytes[kGameDescSize];
    GameDescToBytes(d, bytes);
    std::string hex;
    for (uint8_t b : bytes) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    // check: s = 6 + 8 + 32 - 1 + 100 - 1 + 1 + seed (1000 x 0x87654321 = 0xe38e38e8) = 0xe38e3979.
    EXPECT_EQ(d.seed, 0xe38e38e8u);
    // The sum sits in the upper half of the word. Numbers are stored lowest byte first, so this
    // one opens the dump as 0900 7a39.
    EXPECT_EQ(d.check, 0x397a0009u);
    const std::string expected =
        "0900 7a39" "00000000" "00000000" "00000000" "00000000" "01000000" "01000000"
        "0001020304050607" "0000000000000000" "0202020202020000"
        "00000000" "e8388ee3" "01000000" "ffffffff" "64000000" "0600" "0000"
        "0000000000000000" "0000000000000000" "ffffffff";
    // The spaces above are for reading only and are removed before the comparison.
    std::string compact;
    for (char c : expected)
        if (c != ' ') compact += c;
    EXPECT_EQ(hex.substr(0, compact.size()), compact);
    // Two hex digits stand for one byte, so offset 96 begins at digit 192.
    EXPECT_EQ(hex.substr(96 * 2, 26), "3120456c696d696e6174696f6e");  // "1 Elimination"
    EXPECT_EQ(hex.substr(144 * 2, 62), "646174612f52616e646f6d4d61702f436f6e74696e656e742e726d2e786d6c");
    // The last field: these four bytes at offset 236 end the 240-byte form.
    EXPECT_EQ(hex.substr(236 * 2), "01000000");
    EXPECT_EQ(ComputeGameDescCheck(d), d.check);
    ResetSetupCatalogues();
}

// Text fields have fixed widths and lose what does not fit. The option has 16 bytes at offset 128,
// so 15 characters and a NUL remain of the 19 given.
TEST(GameDesc, TheByteFormReadsBackAndTextsAreCutToEndInNul) {
    TZRMultiGameDesc d;
    InitGameDesc(&d);
    d.victory = std::string(40, 'v');
    d.option = "0123456789abcdefXYZ";
    d.mappath = std::string(100, 'p');
    d.population = -7;
    d.maxplayers = 0xBEEF;
    d.aiprofile[7] = 200;
    uint8_t bytes[kGameDescSize];
    GameDescToBytes(d, bytes);
    EXPECT_EQ(bytes[127], 0);
    EXPECT_EQ(bytes[143], 0);
    EXPECT_EQ(bytes[235], 0);
    TZRMultiGameDesc back;
    ASSERT_TRUE(GameDescFromBytes(bytes, sizeof bytes, &back));
    EXPECT_EQ(back.victory, std::string(kGameDescVictoryMax, 'v'));
    EXPECT_EQ(back.option, "0123456789abcde");
    EXPECT_EQ(back.mappath, std::string(kGameDescMapPathMax, 'p'));
    // The texts were shortened on purpose. Restoring them lets one comparison cover the remaining
    // fields, including the negative population and the full 16-bit player count.
    back.victory = d.victory, back.option = d.option, back.mappath = d.mappath;
    EXPECT_EQ(back, d);
    // Received bytes without any NUL still give bounded texts; other sizes are refused.
    uint8_t full[kGameDescSize];
    std::memset(full, 'A', sizeof full);
    ASSERT_TRUE(GameDescFromBytes(full, sizeof full, &back));
    EXPECT_EQ(back.victory.size(), kGameDescVictoryMax);
    EXPECT_EQ(back.mappath.size(), kGameDescMapPathMax);
    // One byte short is enough for a refusal.
    EXPECT_FALSE(GameDescFromBytes(full, sizeof full - 1, &back));
}

// The host's switch of the computer players travels in the word at offset 74, outside the
// check; a description that carries none (0 there) leaves each computer to its own.
TEST(GameDesc, TheHostsComputerPlayerSwitchTravelsAtOffset74) {
    TZRMultiGameDesc d;
    InitGameDesc(&d);
    d.check = ComputeGameDescCheck(d);
    EXPECT_EQ(CarriedAISwitch(d), -1);
    for (const auto& [on, word] : {std::pair{true, 3}, std::pair{false, 1}}) {
        // The opposite value is written first, so the test fails if the second call merges with
        // the first instead of replacing it. On is sent as 3 and off as 1, which keeps off
        // distinct from the 0 of a description that carries nothing.
        TZRMultiGameDesc carried = d;
        CarryHostAISwitch(&carried, !on);
        CarryHostAISwitch(&carried, on);  // the last word counts
        uint8_t bytes[kGameDescSize];
        GameDescToBytes(carried, bytes);
        EXPECT_EQ(bytes[74], word);
        EXPECT_EQ(bytes[75], 0);
        TZRMultiGameDesc back;
        ASSERT_TRUE(GameDescFromBytes(bytes, sizeof bytes, &back));
        EXPECT_EQ(CarriedAISwitch(back), on ? 1 : 0);
        EXPECT_EQ(ComputeGameDescCheck(back), d.check);
    }
}

// Two descriptions that differ in victory, option, map path, a slot race and a computer profile
// still have equal checks, so equal checks do not prove equal descriptions.
TEST(GameDesc, TheCheckSumsOnlyTheNumbersAndWraps) {
    TZRMultiGameDesc a;
    InitGameDesc(&a);
    a.victory = "1 Elimination";
    TZRMultiGameDesc b = a;
    b.victory = "2 Survival";
    b.option = "40";
    b.mappath = "elsewhere";
    b.slotrace[3] = 1;
    b.aiprofile[2] = 4;
    EXPECT_EQ(ComputeGameDescCheck(a), ComputeGameDescCheck(b));
    // Each summed field moves it; the sum wraps at 16 bits once shifted.
    const struct {
        void (*change)(TZRMultiGameDesc*);
        uint32_t delta;
    } cases[] = {
        {[](TZRMultiGameDesc* d) { d->noexploration = 1; }, 2},
        {[](TZRMultiGameDesc* d) { d->nofogofwar = 1; }, 4},
        {[](TZRMultiGameDesc* d) { d->randommap = 1; }, 8},
        {[](TZRMultiGameDesc* d) { d->sharedcontrol = 1; }, 16},
        {[](TZRMultiGameDesc* d) { d->sharedsupport = 1; }, 32},
        {[](TZRMultiGameDesc* d) { d->maxplayers = 3; }, 3},
        {[](TZRMultiGameDesc* d) { d->seed = 0x10005; }, 5},
        {[](TZRMultiGameDesc* d) { d->gamespeed = -1; }, 0xFFFF},
        {[](TZRMultiGameDesc* d) { d->switches = 6; }, 6},
        {[](TZRMultiGameDesc* d) { d->nobonus = 1; }, 1},
    };
    // The differences are taken from a neutral description, in unsigned arithmetic that may wrap.
    // A seed of 0x10005 counts as 5 because its upper half is shifted out, and a speed of -1
    // counts as 0xFFFF.
    const uint32_t base = ComputeGameDescCheck(a);
    for (const auto& c : cases) {
        TZRMultiGameDesc d = a;
        c.change(&d);
        EXPECT_EQ(ComputeGameDescCheck(d) - base, c.delta << 16) << c.delta;
    }
}

// Population names cover ranges, so 120 is still Normal, while 20 and 400 lie outside the named
// ones and are shown as numbers. A speed takes the first name whose limit it does not exceed: 400
// is Slow and 401 Normal.
TEST(GameDesc, PopulationAndSpeedNames) {
    ResetGamePlayValues();
    for (auto [pop, name] : {std::pair{150, "High"}, {100, "Normal"}, {50, "Low"}, {120, "Normal"}, {20, "20"}, {400, "400"}})
        EXPECT_EQ(PopulationName(pop), name) << pop;
    CScratchFolder dir;
    dir.WriteFile("data/zrConst.ini", "[GamePlay]\nSlowSpeed=400\nNormalSpeed=800\nFastestSpeed=3000\n");
    // FastSpeed is missing: it keeps NormalSpeed's value.
    for (auto [speed, name] : {std::pair{-1, "Variable"}, {1, "Slow"}, {400, "Slow"}, {401, "Normal"}, {800, "Normal"},
                               {801, "Fastest"}, {3000, "Fastest"}, {3001, "Variable"}})
        EXPECT_STREQ(GameSpeedName(speed), name) << speed;
    ResetGamePlayValues();
}

}  // namespace setup_catalogues_test

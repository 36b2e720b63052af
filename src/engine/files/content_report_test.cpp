// Content reports: one line per mistake, said once; the places found in the files; the
// misspellings recognised; the numbers content may hold.
#include "engine/files/content_report.h"

#include "engine/files/scratch_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace content_report_test {

// Lines received by Keep, in the order they were said. It is a global because the sink is a plain
// function pointer and can carry no state of its own.
std::vector<std::string> g_Said;
void Keep(const TContentReport& r) { g_Said.push_back(r.Line()); }

// The report list, the sink and the aliases outlive a test, so the fixture empties the list and
// swaps the sink before each test and puts them back after it.
struct CReports : ::testing::Test {
    void SetUp() override {
        g_Said.clear();
        ClearContentReports();
        m_Old = SetContentReportSink(Keep);
    }
    void TearDown() override {
        SetContentReportSink(m_Old);
        ClearContentReports();
        // Only this alias is removed here; a test that sets another has to remove it itself, as
        // the one using CurrentGame/ does.
        SetContentPathAlias("CurrentMap/", "");
    }
    ContentReportSink m_Old = nullptr;
};

TEST_F(CReports, EachLineIsSaidOnceAndErrorsAreCounted) {
    ContentWarning("data/a.ini", 3, "key %s is odd", "X");
    // The same file, line and text again is neither said nor listed a second time, which is why
    // four calls give three reports.
    ContentWarning("data/a.ini", 3, "key %s is odd", "X");
    ContentError("data/b.xml", 0, "cannot be read");
    ReportContent(EContentIssue::Error, "c.zs", 2, 9, "Unknown variable x");
    EXPECT_EQ(g_Said, (std::vector<std::string>{"data/a.ini:3: key X is odd", "data/b.xml: cannot be read",
                                                "c.zs:2:9: Unknown variable x"}));
    EXPECT_EQ(ContentReports().size(), 3u);
    EXPECT_EQ(ContentErrorCount(), 2u);
    ClearContentReports();
    EXPECT_EQ(ContentErrorCount(), 0u);
}

TEST_F(CReports, MountedNamesAreShownAsTheFoldersBehindThem) {
    SetContentPathAlias("CurrentGame/", "games/Fordvale/");
    // This folder itself starts with an alias, so a name is resolved twice: CurrentMap/ to
    // CurrentGame/Maps/Fordvale/, and that to games/Fordvale/Maps/Fordvale/.
    SetContentPathAlias("CurrentMap/", "CurrentGame/Maps/Fordvale/");
    ContentWarning("CurrentMap/map.obj.xml", 7, "unknown class");
    // With the inner alias gone the same prefix resolves one step only. Aliases are thus applied
    // when a name is shown, not when they are set, and the line already said keeps its text.
    SetContentPathAlias("CurrentGame/", "");
    EXPECT_EQ(g_Said, (std::vector<std::string>{"games/Fordvale/Maps/Fordvale/map.obj.xml:7: unknown class"}));
    EXPECT_EQ(ShownContentPath("CurrentMap/x"), "CurrentGame/Maps/Fordvale/x");
}

TEST_F(CReports, MountedNamesInsideANoteAreShownAsTheFoldersBehindThem) {
    SetContentPathAlias("CurrentMap/", "games/F/Maps/F/");
    EXPECT_EQ(ShownContentPaths("CurrentMap/map.xml: line 2, column 3: not well-formed"),
              "games/F/Maps/F/map.xml: line 2, column 3: not well-formed");
    // A bracket or quotation mark in front of a mount name still lets it start a word, and both
    // names in the text are replaced.
    EXPECT_EQ(ShownContentPaths("cannot load (CurrentMap/a.grid) or \"CurrentMap/b\""),
              "cannot load (games/F/Maps/F/a.grid) or \"games/F/Maps/F/b\"");
    EXPECT_EQ(ShownContentPaths("OtherMap/x: y"), "OtherMap/x: y");
    EXPECT_EQ(ShownContentPaths(""), "");
}

TEST(ContentPlaces, AttributesAreFoundInTheirElementsStartTag) {
    CScratchFolder s;
    ASSERT_TRUE(s.WriteFile("c.sc.xml",
                            "<class id=\"S\" parent=\"M\">\n"
                            "  <properties display_name=\"x\"\n"
                            "     maxhelth=\"160\" speed='3'/>\n"
                            "  <method sig=\"idle\" zs=\"a.zs\"/><method sig='walk' zss='b.zs'/>\n"
                            "</class>\n"));
    uint32_t column = 0;
    // Columns count from 1: the tag opens after two blanks at column 3, and maxhelth stands after
    // five blanks at column 6.
    EXPECT_EQ(FindAttributeLine("c.sc.xml", 2, 3, "maxhelth", &column), 3u);
    EXPECT_EQ(column, 6u);
    EXPECT_EQ(FindAttributeLine("c.sc.xml", 1, 1, "parent"), 1u);
    // The second element of a line: its own attributes, not the first one's.
    EXPECT_EQ(FindAttributeLine("c.sc.xml", 4, 33, "zss", &column), 4u);
    // The first tag fills columns 3 to 32 and the second opens at 33; its zss begins at 52.
    EXPECT_EQ(column, 52u);
    EXPECT_EQ(FindAttributeLine("c.sc.xml", 4, 3, "zss", &column), 4u);
    EXPECT_EQ(column, 0u);  // not in the first tag: the element's line
    // An attribute name inside a value is no attribute; a missing file gives the element's line.
    EXPECT_EQ(FindAttributeLine("c.sc.xml", 2, 3, "x"), 2u);
    EXPECT_EQ(FindAttributeLine("missing.xml", 5, 1, "id"), 5u);
    ASSERT_TRUE(s.WriteFile("k.ini", "[A]\nGameSpeedy=1\n GameSpeed = 5\n"));
    EXPECT_EQ(FindNameLine("k.ini", "GameSpeed"), 3u);
    EXPECT_EQ(FindNameLine("k.ini", "Other"), 0u);
}

TEST(ContentNames, MisspellingsFindTheNameMeant) {
    const std::vector<std::string> names = {"maxhealth", "minattack", "maxattack", "speed", "sight", "Soldier"};
    struct Case {
        const char* word;
        const char* meant;
    } cases[] = {
        {"maxhelth", "maxhealth"},  // a letter left out
        {"MaxHealth", "maxhealth"},  // case does not count
        {"maxhealht", "maxhealth"},  // two letters swapped
        {"soldeir", "Soldier"},
        {"spede", "speed"},
        {"radius", ""},  // nothing close
        {"x", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ClosestName(c.word, names), c.meant) << c.word;
    EXPECT_EQ(DidYouMean("maxhelth", names), " (did you mean maxhealth?)");
    EXPECT_EQ(DidYouMean("zzz", names), "");
}

TEST(ContentNumbers, OnlyWholeNumbersWithin32BitsAreTaken) {
    struct Case {
        const char* text;
        bool ok;
        int32_t value;
    } cases[] = {
        {"160", true, 160},  {"-50", true, -50},         {" +7 ", true, 7},           {"2147483647", true, 2147483647},
        {"-2147483648", true, INT32_MIN}, {"abc", false, 0}, {"1e3", false, 0}, {"99999999999", false, 0},
        {"2147483648", false, 0},        {"", false, 0},    {"-", false, 0},   {"12abc", false, 0},
    };
    for (const Case& c : cases) {
        int32_t v = 0;
        EXPECT_EQ(ParseContentInt(c.text, &v), c.ok) << c.text;
        // The output is compared only after success; nothing is expected of it when the text is
        // refused.
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    EXPECT_EQ(QuoteValue("abc"), "\"abc\"");
    // Of 50 characters 40 are kept, and the dots go inside the closing quote.
    EXPECT_EQ(QuoteValue(std::string(50, 'x')), "\"" + std::string(40, 'x') + "...\"");
}

}  // namespace content_report_test

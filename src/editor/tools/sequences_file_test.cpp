/*
 * Pins down the byte form and the reading rules of the sequence file. The first test compares
 * formatted text directly. The others go through a scratch folder: the reader and writer use
 * relative paths such as "CurrentMap/sequences/sequences.xml", so a CScratchFolder has to exist
 * before either is called. Round trips start from records, while the reader's tolerance is tested
 * with XML typed in by hand, including misplaced elements, a repeated attribute and a missing
 * file.
 */
#include "editor/tools/sequences_file.h"

#include "engine/files/scratch_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// The script path is built from the name, so "intro" gives "CurrentMap/sequences/intro.txt"; the
// tests below count on this even when the name holds a quote.
TZRSequenceRecord Record(const char* name, const char* prerequisites, int32_t autorun = 1) {
    TZRSequenceRecord r;
    r.name = name;
    r.wizard = "";
    r.script = std::string("CurrentMap/sequences/") + name + ".txt";
    r.prerequisites = prerequisites;
    r.autorunAllowed = autorun;
    return r;
}

}  // namespace

TEST(SequencesFile, WritesTheExactBytes) {
    TZRSequenceList list;
    // An empty list still writes the opening and closing element.
    EXPECT_EQ(FormatSequencesFile(list), "\t<sequences>\r\n\t</sequences>\r\n");

    list.push_back(Record("intro", ""));
    // The empty piece in "a;;b" must give an element of its own with an empty name. Autorun 0 is
    // written as "no", while the default of 1 in "intro" writes no attribute at all.
    list.push_back(Record("siege", "a;;b", 0));
    // Takes in the escapes for markup: a double quote becomes \', an ampersand \a, the angle
    // brackets \l and \g, and a backslash is doubled.
    list.back().wizard = "say \"hi\" & <go>\\";
    const std::string expected =
        "\t<sequences>\r\n"
        "\t\t<sequence\r\n"
        "\t\t\tname=\"intro\"\r\n"
        "\t\t\twizard=\"\"\r\n"
        "\t\t\tscript=\"CurrentMap/sequences/intro.txt\">\r\n"
        "\t\t</sequence>\r\n"
        "\t\t<sequence\r\n"
        "\t\t\tname=\"siege\"\r\n"
        "\t\t\twizard=\"say \\'hi\\' \\a \\lgo\\g\\\\\"\r\n"
        "\t\t\tscript=\"CurrentMap/sequences/siege.txt\"\r\n"
        "\t\t\tautorunallowed=\"no\">\r\n"
        "\t\t\t<prerequisite\r\n\t\t\t\tsequencename=\"a\"/>\r\n"
        "\t\t\t<prerequisite\r\n\t\t\t\tsequencename=\"\"/>\r\n"
        "\t\t\t<prerequisite\r\n\t\t\t\tsequencename=\"b\"/>\r\n"
        "\t\t</sequence>\r\n"
        "\t</sequences>\r\n";
    EXPECT_EQ(FormatSequencesFile(list), expected);
}

TEST(SequencesFile, PrerequisitePiecesAndTextRoundTrip) {
    CScratchFolder scratch;
    // Only the outer folder is made, so the first write below also shows that the writer makes
    // "sequences" itself.
    ASSERT_TRUE(scratch.MakeFolder("CurrentMap"));
    // prerequisites as stored -> as read back
    const struct {
        const char* stored;
        const char* readBack;
        // The number of prerequisite elements in the file. A semicolon ends a piece, so "a;b;" has
        // two and not three, ";" has one empty piece, and an empty string has none.
        int pieces;
    } cases[] = {
        {"", "", 0},        {"a", "a", 1},        {"a;b", "a;b", 2},   {"a;;b", "a;;b", 3},
        {"a;b;", "a;b", 2}, {";a", "a", 2},       {";", "", 1},
    };
    for (const auto& c : cases) {
        TZRSequenceList list{Record("s", c.stored)};
        const std::string bytes = FormatSequencesFile(list);
        int pieces = 0;
        for (size_t at = bytes.find("<prerequisite"); at != std::string::npos; at = bytes.find("<prerequisite", at + 1))
            ++pieces;
        EXPECT_EQ(pieces, c.pieces) << c.stored;
        ASSERT_EQ(WriteSequencesFile(list, kSequencesOfMap), nullptr);
        // The list starts with a stale record, so a size of 1 after reading shows that it was
        // emptied first.
        TZRSequenceList back{Record("left over", "x")};
        ASSERT_EQ(ReadSequencesFile(&back, kSequencesOfMap), nullptr);
        ASSERT_EQ(back.size(), 1u);
        // An empty first piece is dropped on reading: nothing is joined before the first name.
        EXPECT_EQ(back[0].prerequisites, c.readBack) << c.stored;
    }

    // Quotes, escapes, accents (Windows-1252 inside, UTF-8 in the file) and tabs come back.
    TZRSequenceRecord odd = Record("quote\"d", "");
    odd.wizard = "line1\r\nline2\t\xE9t\xE9 \\ & < >";
    odd.autorunAllowed = 0;
    ASSERT_EQ(WriteSequencesFile({odd}, kSequencesOfMap), nullptr);
    const std::string file = scratch.ReadFile("CurrentMap/sequences/sequences.xml");
    // The double quote would end the attribute value, so it stands in the file as \' and is turned
    // back on reading.
    EXPECT_NE(file.find("name=\"quote\\'d\""), std::string::npos);
    // The byte E9 of Windows-1252 is C3 A9 in UTF-8.
    EXPECT_NE(file.find("\xC3\xA9t\xC3\xA9"), std::string::npos);
    TZRSequenceList back;
    ASSERT_EQ(ReadSequencesFile(&back, kSequencesOfMap), nullptr);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].name, odd.name);
    EXPECT_EQ(back[0].wizard, odd.wizard);
    EXPECT_EQ(back[0].script, odd.script);
    EXPECT_EQ(back[0].autorunAllowed, 0);
}

// A missing attribute keeps the record's default of 1. Once the attribute is present, only "yes"
// gives 1, in either letter case, so "true" and "1" both turn autorun off.
TEST(SequencesFile, ReadsAutorunOnlyFromYes) {
    CScratchFolder scratch;
    const struct {
        const char* attribute;
        int32_t autorun;
    } cases[] = {{"", 1}, {" autorunallowed=\"YES\"", 1}, {" AutoRunAllowed=\"yes\"", 1},
                 {" autorunallowed=\"true\"", 0}, {" autorunallowed=\"1\"", 0}, {" autorunallowed=\"no\"", 0}};
    for (const auto& c : cases) {
        ASSERT_TRUE(scratch.WriteFile("CurrentGame/sequences/sequences.xml",
                                      std::string("<sequences><sequence name=\"a\"") + c.attribute + "/></sequences>"));
        TZRSequenceList list;
        ASSERT_EQ(ReadSequencesFile(&list, kSequencesOfGame), nullptr);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].autorunAllowed, c.autorun) << c.attribute;
    }
}

TEST(SequencesFile, MisplacedElementsAreSkippedAndReadingGoesOn) {
    CScratchFolder scratch;
    ASSERT_TRUE(scratch.WriteFile("CurrentMap/sequences/sequences.xml",
                                  "<root>"
                                  "<prerequisite sequencename=\"early\"/>"
                                  "<sequence name=\"first\"><prerequisite sequencename=\"p\"/></sequence>"
                                  "<sequence name=\"outer\"><sequence name=\"inner\"/>"
                                  "<prerequisite sequencename=\"lost\"/></sequence>"
                                  "<sequence name=\"last\" name=\"twice\"/>"
                                  "</root>"));
    TZRSequenceList list;
    ErrName complaint = nullptr;
    // A root other than "sequences" is read all the same; a repeated attribute is an XML error,
    // so the last record is the one after the error-free part.
    EXPECT_NE(ReadSequencesFile(&list, kSequencesOfMap, &complaint), nullptr);
    // The early prerequisite comes before the nested sequence, and the first complaint is the one
    // kept.
    EXPECT_EQ(complaint, ERR_MISPLACED_PREREQUISITE);
    // "outer" is missing although its element was closed before the XML error: a sequence with
    // another nested in it is dropped together with the nested one.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "first");
    EXPECT_EQ(list[0].prerequisites, "p");

    ASSERT_TRUE(scratch.WriteFile("CurrentMap/sequences/sequences.xml",
                                  "<sequences>"
                                  "<sequence name=\"outer\"><sequence name=\"inner\"><sequence name=\"deep\"/></sequence>"
                                  "<prerequisite sequencename=\"lost\"/></sequence>"
                                  "<sequence name=\"after\"/>"
                                  "</sequences>"));
    // The list and the complaint still hold the results of the first file, so this call also shows
    // that both are reset at the start.
    EXPECT_EQ(ReadSequencesFile(&list, kSequencesOfMap, &complaint), nullptr);
    EXPECT_EQ(complaint, ERR_MISPLACED_SEQUENCE);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "after");

    // A missing file: its open error, and an empty list.
    ASSERT_TRUE(std::filesystem::remove(scratch.Path() + "/CurrentMap/sequences/sequences.xml"));
    EXPECT_NE(ReadSequencesFile(&list, kSequencesOfMap), nullptr);
    // The list held "after" until this call, so it is emptied even when the file can't be opened.
    EXPECT_TRUE(list.empty());
}

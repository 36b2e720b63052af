/*
 * Tests the conversation document from the file format up to script checks. The file tests compare
 * exact bytes, then send a record through the writer and the game's reader and compare the two.
 * The editing tests drive the document directly and reduce its state to one short string, so a
 * wrong order, index or actor list shows in a single comparison. Only the script tests need a game
 * world, which their fixture sets up before anything is compiled.
 */
#include "editor/documents/conv_document.h"

#include "engine/files/scratch_folder.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The actor is an index into the conversation's list, which the caller must fill to match; -1
// means none.
CZRConvPhrase Phrase(const char* text, int32_t actor = -1) {
    CZRConvPhrase p;
    p.text = text;
    p.actor = actor;
    return p;
}

// The phrases' texts and actor names, "text@actor" ("text" alone without an actor).
std::string Shape(const CZRConversation& c) {
    // Using at() makes an actor index beyond the list throw, so a broken renumbering fails the
    // test. Two phrases on actors Hero and Guard read "p0@Hero p1@Guard | Hero Guard"; the bar is
    // there even without actors.
    std::string out;
    for (const CZRConvPhrase& p : c.phrases) {
        if (!out.empty()) out += ' ';
        out += p.text;
        if (p.actor >= 0) out += "@" + c.actors.at(static_cast<size_t>(p.actor));
    }
    out += " |";
    for (const std::string& a : c.actors) out += " " + a;
    return out;
}

} // namespace

TEST(ConvFile, WritesTheExactBytes) {
    CZRConversation conv;
    // Nothing set: the startup and restore_view attributes are still written, the name is not.
    EXPECT_EQ(FormatConversationFile(conv),
              "\t<conversation\r\n\t\tstartup=\"first\"\r\n\t\trestore_view=\"0\">\r\n\t</conversation>\r\n");

    // The texts hold the characters that need escaping: a double quote is written as \', the signs
    // <, > and & as \l, \g and \a, and a backslash is doubled.
    conv.name = "Say \"hi\"";
    conv.startup = kConvChoice;
    conv.startup_phrases = "a;b";
    conv.comments = "x<y>&z\\";
    conv.restore_view = 1;
    conv.actors = {"Hero", "Guard"};
    CZRConvPhrase full = Phrase("line one\nline two", 1);
    full.label = "a";
    full.choice_text = "Ask";
    full.condition = "return true;";
    full.action = "x();";
    full.return_script = "return \"r\";";
    full.followup = kConvCycleThenRandom;
    full.followup_phrases = "b";
    full.comments = "note";
    // The second phrase is left at its defaults to show that followup is the one attribute written
    // regardless.
    conv.phrases = {full, CZRConvPhrase()};
    const std::string expected = "\t<conversation\r\n"
                                 "\t\tname=\"Say \\'hi\\'\"\r\n"
                                 "\t\tstartup=\"choice\"\r\n"
                                 "\t\tstartup_phrases=\"a;b\"\r\n"
                                 "\t\tcomments=\"x\\ly\\g\\az\\\\\"\r\n"
                                 "\t\trestore_view=\"1\">\r\n"
                                 "\t\t<actor\r\n\t\t\tname=\"Hero\"/>\r\n"
                                 "\t\t<actor\r\n\t\t\tname=\"Guard\"/>\r\n"
                                 "\t\t<phrase\r\n"
                                 "\t\t\tlabel=\"a\"\r\n"
                                 "\t\t\tactor=\"Guard\"\r\n"
                                 "\t\t\ttext=\"line one\\nline two\"\r\n"
                                 "\t\t\tchoice_text=\"Ask\"\r\n"
                                 "\t\t\tcondition=\"return true;\"\r\n"
                                 "\t\t\taction=\"x();\"\r\n"
                                 "\t\t\treturn=\"return \\'r\\';\"\r\n"
                                 "\t\t\tfollowup=\"cycle then random\"\r\n"
                                 "\t\t\tfollowup_phrases=\"b\"\r\n"
                                 "\t\t\tcomments=\"note\"/>\r\n"
                                 "\t\t<phrase\r\n"
                                 "\t\t\tfollowup=\"first\"/>\r\n"
                                 "\t</conversation>\r\n";
    EXPECT_EQ(FormatConversationFile(conv), expected);
}

TEST(ConvFile, TheGamesReaderTakesBackWhatIsWritten) {
    CScratchFolder scratch;
    CZRConversation conv;
    // The record holds Windows-1252 text; the file holds UTF-8.
    conv.name = "Caf\xE9 talk";
    conv.startup = kConvRandom;
    conv.restore_view = 1;
    conv.actors = {"Ren\xE9"};
    // Mixes accented letters, double quotes, a CR LF pair, a tab and the byte 0x80, so one text
    // passes through escaping, the tab reference and both the two-byte and three-byte UTF-8 forms.
    CZRConvPhrase p = Phrase("Un caf\xE9, \"s'il vous pla\xEEt\"\r\nmerci\tand \x80", 0);
    p.label = "start";
    p.condition = "return 1 < 2 && 3 > 2;";
    p.followup = kConvEnd;
    // The empty phrase must come back as well, or the positions of later phrases would shift.
    conv.phrases = {p, Phrase("")};
    ASSERT_EQ(WriteConversationFileAt(conv, "talk.conv.xml"), nullptr);
    const std::string bytes = scratch.ReadFile("talk.conv.xml");
    EXPECT_NE(bytes.find("name=\"Caf\xC3\xA9 talk\""), std::string::npos) << bytes;
    // The line break appears as backslash escapes, the tab as a character reference and 0x80 as
    // the three bytes of U+20AC.
    EXPECT_NE(bytes.find("\\r\\nmerci&#9;and \xE2\x82\xAC\""), std::string::npos) << bytes;
    EXPECT_TRUE(scratch.ReadFile("talk.conv.xml.tmp").empty());

    CZRConversation back;
    ASSERT_EQ(back.Load("talk.conv.xml", 0), nullptr);
    EXPECT_EQ(back.name, conv.name);
    EXPECT_EQ(back.startup, kConvRandom);
    EXPECT_EQ(back.restore_view, 1);
    EXPECT_EQ(back.actors, conv.actors);
    ASSERT_EQ(back.phrases.size(), 2u);
    EXPECT_EQ(back.phrases[0].text, p.text);
    EXPECT_EQ(back.phrases[0].label, "start");
    EXPECT_EQ(back.phrases[0].actor, 0);
    EXPECT_EQ(back.phrases[0].condition, p.condition);
    EXPECT_EQ(back.phrases[0].followup, kConvEnd);
    EXPECT_EQ(back.phrases[1].actor, -1);
    // Comparing the formatted texts also covers the fields that are not checked one by one above.
    EXPECT_EQ(FormatConversationFile(back), FormatConversationFile(conv));

    std::string name = "stale";
    ReadConversationName("talk.conv.xml", &name);
    EXPECT_EQ(name, conv.name);

    // The page's reload reads the file back; a current phrase past the end goes to 0.
    CZRConvDocument doc;
    // The file has two phrases, so 5 is out of range. The startup mode is preset to one the file
    // does not use, so a value left over from before the load would show.
    doc.current = 5;
    doc.conv.startup = kConvEnd;
    ASSERT_EQ(doc.Reload("talk.conv.xml"), nullptr);
    EXPECT_EQ(doc.current, 0);
    EXPECT_EQ(FormatConversationFile(doc.conv), FormatConversationFile(conv));

    // Writing again replaces the file.
    conv.name = "Second";
    ASSERT_EQ(WriteConversationFileAt(conv, "talk.conv.xml"), nullptr);
    ReadConversationName("talk.conv.xml", &name);
    EXPECT_EQ(name, "Second");
}

TEST(ConvFile, AFailedWriteKeepsTheOldFile) {
    CScratchFolder scratch;
    ASSERT_TRUE(scratch.WriteFile("talk.conv.xml", "old"));
    // A folder where the temporary file would go makes the write fail.
    ASSERT_TRUE(scratch.MakeFolder("talk.conv.xml.tmp"));
    CZRConversation conv;
    conv.name = "New";
    EXPECT_NE(WriteConversationFileAt(conv, "talk.conv.xml"), nullptr);
    EXPECT_EQ(scratch.ReadFile("talk.conv.xml"), "old");
    // An empty path is refused as a bad parameter.
    EXPECT_NE(WriteConversationFileAt(conv, ""), nullptr);
}

TEST(ConvFile, ReadsOnlyTheName) {
    CScratchFolder scratch;
    // The cases cover names in another letter case, escapes, a name on the wrong element, two
    // conversations where the last wins, and a file that is cut short.
    const struct {
        const char* xml;
        const char* name;
    } cases[] = {
        {"<Conversation NAME=\"A \\'b\\'\"><phrase name=\"not this\"/></Conversation>", "A \"b\""},
        {"<root><conversation name=\"one\"/><conversation name=\"two\"/></root>", "two"},
        {"<conversation startup=\"first\"/>", ""},
        {"<phrase name=\"x\"/>", ""},
        {"<conversation name=\"broken\">", ""}, // does not parse to its end
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(scratch.WriteFile("c.conv.xml", c.xml));
        // Starts with a leftover value so that each case with an empty result also proves that the
        // name is cleared.
        std::string name = "stale";
        ReadConversationName("c.conv.xml", &name);
        EXPECT_EQ(name, c.name) << c.xml;
    }
    // A file that cannot be opened clears the name just as one without a conversation does.
    std::string name = "stale";
    ReadConversationName("missing.conv.xml", &name);
    EXPECT_EQ(name, "");
}

TEST(ConvEditing, InsertDeleteAndMove) {
    CZRConvDocument doc;
    EXPECT_EQ(doc.conv.startup, kConvFirst);
    EXPECT_EQ(doc.conv.restore_view, 0);
    // With no phrases, current is 0 but names nothing, so all three operations must refuse.
    EXPECT_FALSE(doc.DeletePhrase());
    EXPECT_FALSE(doc.MovePhraseUp());
    EXPECT_FALSE(doc.MovePhraseDown());

    doc.InsertPhrase();
    ASSERT_EQ(doc.conv.phrases.size(), 1u);
    EXPECT_EQ(doc.current, 0);
    EXPECT_EQ(doc.conv.phrases[0].followup, kConvFirst);
    EXPECT_EQ(doc.conv.phrases[0].actor, -1);

    doc.conv.phrases[0].text = "a";
    doc.InsertPhrase();
    doc.conv.phrases[1].text = "c";
    // Going back to "a" puts the new phrase at index 1 and pushes "c" to 2, which tells inserting
    // after the current phrase from appending.
    doc.current = 0;
    doc.InsertPhrase(); // goes after the current one
    EXPECT_EQ(doc.current, 1);
    doc.conv.phrases[1].text = "b";
    EXPECT_EQ(Shape(doc.conv), "a b c |");

    doc.current = 0;
    EXPECT_FALSE(doc.MovePhraseUp());
    EXPECT_EQ(Shape(doc.conv), "a b c |");
    // At the last index down refuses and up works. The swap gives "a c b" and current 1, and
    // moving down again restores both the order and the index.
    doc.current = 2;
    EXPECT_FALSE(doc.MovePhraseDown());
    EXPECT_TRUE(doc.MovePhraseUp());
    EXPECT_EQ(doc.current, 1);
    EXPECT_EQ(Shape(doc.conv), "a c b |");
    EXPECT_TRUE(doc.MovePhraseDown());
    EXPECT_EQ(doc.current, 2);
    EXPECT_EQ(Shape(doc.conv), "a b c |");

    // Deleting the last makes the one before current; the first keeps index 0.
    EXPECT_TRUE(doc.DeletePhrase());
    EXPECT_EQ(doc.current, 1);
    EXPECT_EQ(Shape(doc.conv), "a b |");
    // Deleting "a" at index 0 lets "b" slide into its place, so the index stays the same but names
    // another phrase.
    doc.current = 0;
    EXPECT_TRUE(doc.DeletePhrase());
    EXPECT_EQ(doc.current, 0);
    EXPECT_EQ(Shape(doc.conv), "b |");
    // Removing the only phrase leaves current at 0 over an empty list, and CurrentPhrase has to
    // catch that.
    EXPECT_TRUE(doc.DeletePhrase());
    EXPECT_EQ(doc.current, 0);
    EXPECT_FALSE(doc.HasPhrases());
    EXPECT_EQ(doc.CurrentPhrase(), nullptr);
}

TEST(ConvEditing, ActorRules) {
    // Each row gives the starting actors, the actor index of each phrase, the call to make and the
    // expected shape, which also shows whether unused actors were dropped and indices renumbered.
    const struct {
        const char* what;
        std::vector<std::string> actors;
        std::vector<int32_t> phraseActors; // phrase i has text "p<i>"
        int32_t index;
        const char* name;
        const char* shape;
    } cases[] = {
        {"a new name on a phrase without actor appends it", {}, {-1, -1}, 1, "Hero", "p0 p1@Hero | Hero"},
        {"an existing name is reused",
         {"Hero", "Guard"},
         {0, 1, -1},
         2,
         "Guard",
         "p0@Hero p1@Guard p2@Guard | Hero Guard"},
        {"the only user renames in place",
         {"Hero", "Guard"},
         {0, 1},
         0,
         "Knight",
         "p0@Knight p1@Guard | Knight Guard"},
        {"a shared actor stays and a new one is appended",
         {"Hero"},
         {0, 0},
         1,
         "Guard",
         "p0@Hero p1@Guard | Hero Guard"},
        {"emptying detaches and drops the unused actor",
         {"Hero", "Guard"},
         {0, 1},
         0,
         "",
         "p0 p1@Guard | Guard"},
        {"emptying a shared actor keeps it", {"Hero"}, {0, 0}, 0, "", "p0 p1@Hero | Hero"},
        {"unused actors from the file go at the first change",
         {"A", "B", "C"},
         {2, -1},
         1,
         "C",
         "p0@C p1@C | C"},
        {"names compare exactly", {"Hero"}, {0, 0}, 1, "hero", "p0@Hero p1@hero | Hero hero"},
    };
    for (const auto& c : cases) {
        // A new document for each case keeps actors from one case out of the next.
        CZRConvDocument doc;
        doc.conv.actors = c.actors;
        for (size_t i = 0; i < c.phraseActors.size(); ++i)
            doc.conv.phrases.push_back(Phrase(("p" + std::to_string(i)).c_str(), c.phraseActors[i]));
        // In the case with a shared actor, both phrases start on Hero at 0; phrase 1 gets a new
        // slot 1 named Guard and Hero stays for phrase 0. In the case that empties phrase 0, Hero
        // is dropped and phrase 1 goes from index 1 to 0.
        doc.SetPhraseActor(c.name, c.index);
        EXPECT_EQ(Shape(doc.conv), c.shape) << c.what;
    }

    // No name or a bad index changes nothing.
    CZRConvDocument doc;
    // "A" is used by no phrase, so its survival shows that a refused call returns before the
    // removal of unused actors.
    doc.conv.actors = {"A", "B"};
    doc.conv.phrases = {Phrase("p0", 1)};
    doc.SetPhraseActor(nullptr, 0);
    doc.SetPhraseActor("X", 5);
    EXPECT_EQ(Shape(doc.conv), "p0@B | A B");
}

TEST(ConvEditing, PhraseRows) {
    CZRConversation conv;
    conv.actors = {"Hero"};
    // A default phrase has nothing to show, so the row is the placeholder, indented by four blanks
    // and not six.
    CZRConvPhrase bare;
    EXPECT_EQ(BuildPhraseRow(conv, bare), "    \x02<empty phrase>\x02");

    // With an actor the first line gets the six-blank indent and the name in the other font; the
    // text follows on the same line.
    CZRConvPhrase spoken = Phrase("Hello", 0);
    EXPECT_EQ(BuildPhraseRow(conv, spoken), "      \x02Hero: \x02Hello");

    // No actor here, so the text follows the label line without an indent.
    CZRConvPhrase full = Phrase("Hi");
    full.label = "start";
    full.choice_text = "Greet";
    full.condition = "c";
    full.action = "a";
    full.return_script = "r";
    full.comments = "n";
    full.followup = kConvChoice;
    full.followup_phrases = "x;y";
    // The literals are split after \x02 because a hex escape takes in every hex digit that
    // follows; the "C" of "Choice" would otherwise become part of the number.
    EXPECT_EQ(BuildPhraseRow(conv, full), "\x02[start]\x02\nHi"
                                          "\n      \x02"
                                          "Choice text:\x02 Greet"
                                          "\n      \x02"
                                          "Condition:\x02 c"
                                          "\n      \x02"
                                          "Action:\x02 a"
                                          "\n      \x02"
                                          "Return:\x02 r"
                                          "\n      \x02"
                                          "Comments:\x02 n"
                                          "\n      \x02"
                                          "Follow-up:\x02 choice   \x02"
                                          "Follow-ups:\x02 x;y");

    // Follow-up "first" with phrases still shows the line; another mode alone shows it too.
    CZRConvPhrase first = Phrase("t");
    first.followup_phrases = "z";
    EXPECT_EQ(BuildPhraseRow(conv, first), "t\n      \x02"
                                           "Follow-up:\x02 first   \x02"
                                           "Follow-ups:\x02 z");
    // Without listed phrases the line ends after the mode, with no "Follow-ups:" part.
    CZRConvPhrase ending = Phrase("t");
    ending.followup = kConvEnd;
    EXPECT_EQ(BuildPhraseRow(conv, ending), "t\n      \x02"
                                            "Follow-up:\x02 end");

    EXPECT_EQ(StripFontSwitches("a\x02"
                                "b\x02\x02"),
              "ab");
}

// Each test gets its own world, with scripts set up first because the checks call the script
// compiler. A failed assertion in SetUp keeps the test body from running.
class ConvScripts : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(world.SetupScripts(), nullptr); }
    zrtest::CTestWorld world;
};

TEST_F(ConvScripts, ChecksEachScriptAgainstItsSignature) {
    CZRConvPhrase p;
    // Empty scripts pass without a message.
    for (EZRConvScript kind : {kConvConditionScript, kConvActionScript, kConvReturnScript}) {
        // Asks for a report on purpose: even then an empty script gives no message, since it is
        // never compiled.
        const TZRConvScriptCheck check = CheckConvScript(p, kind, true);
        EXPECT_TRUE(check.passed);
        EXPECT_EQ(check.message, "");
    }
    // The condition uses both parameters and the action assigns one to a Unit, so a signature that
    // lost a name or a type would fail here.
    p.condition = "return actor == prev_actor;";
    p.action = "Unit u;\nu = actor;";
    p.return_script = "return \"done\";";
    EXPECT_EQ(CheckConvScript(p, kConvConditionScript, true).message,
              "Condition script compiled successfully");
    EXPECT_EQ(CheckConvScript(p, kConvActionScript, true).message, "Action script compiled successfully");
    EXPECT_EQ(CheckConvScript(p, kConvReturnScript, true).message, "Return script compiled successfully");
    // Without the report flag a success stays silent, as CheckAllConvScripts relies on when it
    // puts its own message.
    EXPECT_EQ(CheckConvScript(p, kConvReturnScript, false).message, "");
    const TZRConvScriptCheck all = CheckAllConvScripts(p);
    EXPECT_TRUE(all.passed);
    EXPECT_EQ(all.message, "Compiled successfully");

    // A return script must give a text: the same source fails as an action.
    CZRConvPhrase swapped;
    // The action signature returns void, so giving back a text must not compile.
    swapped.action = "return \"done\";";
    EXPECT_FALSE(CheckConvScript(swapped, kConvActionScript, false).passed);
}

TEST_F(ConvScripts, ABrokenScriptGivesTheMessageAndItsPosition) {
    CZRConvPhrase p;
    // The condition is valid, while the action and the return script are both broken. The combined
    // check must therefore pass the first, report the second and never get to the third.
    p.condition = "return true;";
    // The unknown call stands on the second line after two blanks, so the position tests the line
    // and the column separately.
    p.action = "Unit u;\n  nosuchthing(1);";
    p.return_script = "return 1 +;";
    const TZRConvScriptCheck check = CheckConvScript(p, kConvActionScript, true);
    EXPECT_FALSE(check.passed);
    // The log line is "(2, 17): No matching ..."; the field's cursor is 0-based.
    EXPECT_EQ(check.message, "No matching function with name nosuchthing");
    // Both numbers are one less than in the log: 2 becomes 1 and 17 becomes 16.
    EXPECT_EQ(check.line, 1);
    EXPECT_EQ(check.column, 16);

    // The check of all scripts stops at the first failure.
    const TZRConvScriptCheck all = CheckAllConvScripts(p);
    EXPECT_FALSE(all.passed);
    EXPECT_EQ(all.script, kConvActionScript);
    // The combined check gives the same text as the single one, without the position prefix.
    EXPECT_EQ(all.message, check.message);
}

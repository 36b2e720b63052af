/*
 * Checks how conversation files are read, translated and exported, and how the registry finds them
 * by conversation name. A test writes XML into a scratch folder, loads it by the same relative
 * path and compares the document's fields, the returned error or the log text. The document lives
 * for the whole test, so successive loads also show what a reload empties and what it keeps. Debug
 * output is gathered in one string that the fixture clears before each test.
 */
#include "scenario/conversation.h"

#include "engine/core/errors.h"
#include "engine/core/log.h"
#include "engine/files/language_list.h"
#include "engine/files/os_files.h"
#include "engine/files/scratch_folder.h"
#include "engine/files/text_table.h"
#include "game/world/conv_registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Stands outside the fixture because the sink lambda captures nothing. The sink only appends, so a
// test that needs the text of a later step alone must clear it first.
std::string g_ConvLog;

class ConvDocument : public ::testing::Test {
protected:
    // The text is cleared before the sink goes in, so a message left by an earlier test cannot
    // satisfy a search in this one.
    void SetUp() override {
        g_ConvLog.clear();
        m_OldSink = SetDebugOutputSink([](const char* text) { g_ConvLog += text; });
    }
    // The test framework runs this after a failed ASSERT too, so the old sink comes back even when
    // a test body returned early.
    void TearDown() override {
        ResetLanguageList();
        SetDebugOutputSink(m_OldSink);
    }
    // Writes a conversation file and reads it without tables.
    ErrName Read(const std::string& xml, uint32_t flags = 0, const char* path = "c/intro.conv.xml") {
        // A second call with the default path replaces the file and loads it into the same
        // document, which is how the tests exercise a reload.
        dir.WriteFile(path, xml);
        return doc.Load(path, flags);
    }

    // Declared before the document, so the folder is made first and goes last.
    CScratchFolder dir;
    CZRConversation doc;
    DebugOutputSink m_OldSink = nullptr;
};

TEST_F(ConvDocument, ModeTextsCompareExactly) {
    const struct {
        const char* text;
        int32_t mode;  // -1: refused, the mode stays 99
    } cases[] = {{"choice", 0}, {"random", 1}, {"first", 2},   {"end", 3},           {"cycle", 4},
                 {"cycle then first", 5}, {"cycle then random", 6}, {"", 2}, {"First", -1}, {"cycle ", -1},
                 {"CHOICE", -1}, {"firs", -1}};
    for (const auto& c : cases) {
        // 99 is no mode, so a refused text that still wrote to the mode would show. For "cycle "
        // with its trailing space the error must come back and 99 must stay.
        int32_t mode = 99;
        const ErrName err = ParseConvStartupMode(c.text, &mode);
        EXPECT_EQ(err, c.mode < 0 ? ERR_UNKNOWN : nullptr) << c.text;
        EXPECT_EQ(mode, c.mode < 0 ? 99 : c.mode) << c.text;
    }
    // One text from inside the range, then the values just past its two ends, 6 and 0.
    EXPECT_STREQ(ConvModeText(5), "cycle then first");
    EXPECT_STREQ(ConvModeText(7), "!error!");
    EXPECT_STREQ(ConvModeText(-1), "!error!");
}

TEST_F(ConvDocument, ReadsAttributesInAnyCaseWithEscapes) {
    // Names are spelt in mixed case on purpose. After the C++ escapes the phrase text reaches the
    // reader as Say \'hi\' \a \lbye\g\n, where \' stands for a double quote, \a for an ampersand,
    // \l and \g for the angle brackets and \n for a line feed. The unknown attribute must pass
    // without an error.
    ASSERT_EQ(Read("<CONVERSATION Name=\"Intro\" STARTUP=\"choice\" startup_phrases=\"a;b\" comments=\"c\""
                   " restore_view=\"7\">"
                   "<actor name=\"Hero\"/><Actor NAME=\"Villager\"/>"
                   "<phrase LABEL=\"a\" Text=\"Say \\'hi\\' \\a \\lbye\\g\\n\" actor=\"Villager\" choice_text=\"Hi\""
                   " condition=\"true\" action=\"x();\" return=\"'r'\" followup=\"end\" followup_phrases=\"b;\""
                   " comments=\"note\" unknown=\"1\"/>"
                   "<other><phrase label=\"b\" actor=\"Nobody\"/></other>"
                   "</CONVERSATION>"),
              nullptr);
    EXPECT_EQ(doc.name, "Intro");
    EXPECT_EQ(doc.startup, kConvChoice);
    EXPECT_EQ(doc.startup_phrases, "a;b");
    EXPECT_EQ(doc.comments, "c");
    EXPECT_EQ(doc.restore_view, 7);
    EXPECT_EQ(doc.actors, (std::vector<std::string>{"Hero", "Villager"}));
    // An ASSERT, because the lines below index the list and would read outside a shorter one.
    ASSERT_EQ(doc.phrases.size(), 2u);
    // The reference holds only until the next load, which empties the list.
    const CZRConvPhrase& a = doc.phrases[0];
    EXPECT_EQ(a.label, "a");
    EXPECT_EQ(a.text, "Say \"hi\" & <bye>\n");
    // The actor is kept as an index into the actors read so far: "Villager" was declared second,
    // so it is 1.
    EXPECT_EQ(a.actor, 1);
    EXPECT_EQ(a.choice_text, "Hi");
    EXPECT_EQ(a.condition, "true");
    EXPECT_EQ(a.action, "x();");
    EXPECT_EQ(a.return_script, "'r'");
    EXPECT_EQ(a.followup, kConvEnd);
    EXPECT_EQ(a.followup_phrases, "b;");
    EXPECT_EQ(a.comments, "note");
    EXPECT_EQ(a.sound, "");
    // An element counts by its name wherever it stands; an unknown actor is none.
    EXPECT_EQ(doc.phrases[1].label, "b");
    EXPECT_EQ(doc.phrases[1].actor, -1);
    EXPECT_EQ(doc.phrases[1].followup, kConvFirst);
}

TEST_F(ConvDocument, StartupModeAndActorsByOrder) {
    // Absent and empty startup are "first"; an actor declared after its phrase is none.
    ASSERT_EQ(Read("<conversation name=\"n\"><phrase actor=\"A\"/><actor name=\"A\"/><phrase actor=\"A\"/>"
                   "<phrase actor=\"a\"/></conversation>"),
              nullptr);
    // The member starts as "first", so this shows only that an absent attribute does not change
    // it.
    EXPECT_EQ(doc.startup, kConvFirst);
    ASSERT_EQ(doc.phrases.size(), 3u);
    EXPECT_EQ(doc.phrases[0].actor, -1);
    // By the second phrase the actor "A" has been read and stands at index 0; the first phrase was
    // resolved against an empty list.
    EXPECT_EQ(doc.phrases[1].actor, 0);
    EXPECT_EQ(doc.phrases[2].actor, -1);  // names compare with case
    // Set to another mode beforehand, so that only the empty attribute itself can bring back
    // "first".
    doc.startup = kConvChoice;
    ASSERT_EQ(Read("<conversation name=\"n\" startup=\"\"/>"), nullptr);
    EXPECT_EQ(doc.startup, kConvFirst);

    // A reload empties the lists; restore_view keeps its value unless the file sets it.
    doc.restore_view = 1;
    // With no attributes in the file, whatever remains afterwards was kept by the load itself.
    ASSERT_EQ(Read("<conversation/>"), nullptr);
    EXPECT_TRUE(doc.actors.empty());
    EXPECT_TRUE(doc.phrases.empty());
    EXPECT_EQ(doc.name, "");
    EXPECT_EQ(doc.restore_view, 1);
}

TEST_F(ConvDocument, BadStartupModeStopsWithTheMessage) {
    // "First" is refused because mode texts compare with case. The actor and phrase after it are
    // there to show that reading stops.
    const std::string xml = "<conversation name=\"n\" startup=\"First\"><actor name=\"A\"/><phrase/></conversation>";
    dir.WriteFile("bad.conv.xml", xml);
    char buffer[16];
    // The filler makes a write past the given size visible.
    std::memset(buffer, 'x', sizeof buffer);
    // Size 10 is smaller than the real buffer: the text takes indexes 0 to 8, the terminating zero
    // index 9, and index 10 must keep its filler.
    EXPECT_EQ(doc.Load("bad.conv.xml", 0, buffer, 10), ERR_UNKNOWN);
    EXPECT_STREQ(buffer, "Bad conve");  // nine characters and the terminator
    EXPECT_EQ(buffer[10], 'x');
    // The name stays set although the load failed, so a caller must not take a filled name as a
    // sign of success.
    EXPECT_EQ(doc.name, "n");
    EXPECT_TRUE(doc.actors.empty());  // nothing after the bad element is read

    // Size -1 sets no bound, so the array itself must hold the 31 characters of the message and
    // its zero.
    char whole[64];
    EXPECT_EQ(doc.Load("bad.conv.xml", 0, whole, -1), ERR_UNKNOWN);
    EXPECT_STREQ(whole, "Bad conversation startup string");
    // Without a buffer the size has no meaning, and the error must still be returned.
    EXPECT_EQ(doc.Load("bad.conv.xml", 0, nullptr, 5), ERR_UNKNOWN);
}

TEST_F(ConvDocument, MissingOrBrokenFilesLeaveAnEmptyDocument) {
    // Fills the document first, so the empty lists below are the work of the failed load.
    ASSERT_EQ(Read("<conversation name=\"n\"><actor name=\"A\"/><phrase text=\"t\"/></conversation>"), nullptr);
    EXPECT_NE(doc.Load("c/missing.conv.xml", kConvLoadTranslate), nullptr);
    EXPECT_TRUE(doc.phrases.empty());
    EXPECT_TRUE(doc.actors.empty());
    // The first phrase is complete and the second breaks off inside its tag, so the load fails
    // with one phrase already stored.
    EXPECT_NE(Read("<conversation name=\"n\"><phrase text=\"t\"/><phrase"), nullptr);
    EXPECT_EQ(doc.phrases.size(), 1u);  // what came before the fault stays
}

TEST_F(ConvDocument, UnknownFollowupIsFirstAndLogged) {
    // Unlike a bad startup mode, a bad follow-up mode does not fail the load. "Choice" is unknown
    // only because of its capital letter.
    ASSERT_EQ(Read("<conversation name=\"n\"><phrase text=\"Hello\" followup=\"Choice\"/></conversation>"), nullptr);
    ASSERT_EQ(doc.phrases.size(), 1u);
    EXPECT_EQ(doc.phrases[0].followup, kConvFirst);
    // The message names the phrase by its text, so the text has to be known by the time the mode
    // is reported.
    EXPECT_NE(g_ConvLog.find("Unknown followup mode 'Choice' of phrase 'Hello'"), std::string::npos) << g_ConvLog;
}

TEST_F(ConvDocument, SpeechIsLookedForInTheConversationFolders) {
    // A local conversation: the table's entry counts by its file name, under LocalMapData.
    const char* table =
        "<translationtable>"
        "<translationtableentry text=\"One\" result=\"\" sound=\"LocalGameData/conversations/intro_Phrase1.wav\"/>"
        "<translationtableentry text=\"Two\" result=\"\" sound=\"intro_Phrase2.wav\"/>"
        "<translationtableentry text=\"Three\" result=\"\" sound=\"sub/../..\"/>"
        "</translationtable>";
    // The table must carry the file name of the conversation, intro.conv.xml, because the load
    // looks for it by that name under the mounted folder.
    dir.WriteFile("lmd/conversations/intro.conv.xml", table);
    // Only the first recording exists here; the second is left out so that its phrase stays
    // silent.
    dir.WriteFile("lmd/conversations/intro_Phrase1.wav", "RIFF");
    dir.MakeFolder("lgd");
    // Mounting makes the scratch folders answer for the two prefixes the loader uses. The second
    // folder is still empty at this point.
    ASSERT_EQ(MountOSFolder("LocalMapData/", dir.Path() + "/lmd"), nullptr);
    ASSERT_EQ(MountOSFolder("LocalGameData/", dir.Path() + "/lgd"), nullptr);
    const std::string xml = "<conversation name=\"n\"><phrase text=\"One\"/><phrase text=\"Two\"/>"
                            "<phrase text=\"Three\"/><phrase text=\"Four\"/></conversation>";
    ASSERT_EQ(Read(xml, kConvLoadTranslate), nullptr);
    ASSERT_EQ(doc.phrases.size(), 4u);
    // The entry says LocalGameData, but only intro_Phrase1.wav is taken from it and found in the
    // map's folder.
    EXPECT_EQ(doc.phrases[0].sound, "LocalMapData/conversations/intro_Phrase1.wav");
    EXPECT_EQ(doc.phrases[1].sound, "");  // no such file
    // What follows the last slash of "sub/../.." is "..", which names no recording and must not be
    // taken for one.
    EXPECT_EQ(doc.phrases[2].sound, "");
    EXPECT_EQ(doc.phrases[3].sound, "");  // no entry
    // The same document is loaded again without the flag, so tables from the load before must not
    // be used.
    ASSERT_EQ(Read(xml, 0), nullptr);
    EXPECT_EQ(doc.phrases[0].sound, "");  // read without tables

    // A global conversation takes its table from LocalGameData, and its speech from there first.
    dir.WriteFile("lgd/conversations/intro.conv.xml", table);
    // The recording that was missing for the local conversation now exists, but only in the global
    // folder.
    dir.WriteFile("lgd/conversations/intro_Phrase2.wav", "RIFF");
    ASSERT_EQ(Read(xml, kConvLoadTranslate | kConvLoadGlobal), nullptr);
    // The global folder has no recording of the first phrase, so the search falls back to the
    // map's folder.
    EXPECT_EQ(doc.phrases[0].sound, "LocalMapData/conversations/intro_Phrase1.wav");
    EXPECT_EQ(doc.phrases[1].sound, "LocalGameData/conversations/intro_Phrase2.wav");
}

TEST_F(ConvDocument, TranslatesTextsAndActorsWithTheLocalTable) {
    ASSERT_TRUE(dir.MakeFolder("local/english/fonts"));
    ASSERT_TRUE(dir.WriteFile("CurrentGame/local/english/notes.xml", "<notes/>"));
    // The folder "Vale" matches the name mounted below, and the file name matches the one that
    // Read uses by default.
    ASSERT_TRUE(dir.WriteFile(
        "CurrentGame/local/english/maps/Vale/conversations/intro.conv.xml",
        "<translationtable>"
        "<translationtableentry text=\"Hero\" result=\"Held\"/>"
        "<translationtableentry text=\"Hello\" result=\"Hallo\"/>"
        "<translationtableentry text=\"Pick\" result=\"Nimm\"/>"
        "</translationtable>"));
    CZRLanguageList* list = GetLanguageList();
    ASSERT_TRUE(list->SetLanguage("english"));
    ASSERT_TRUE(list->MountLocalData("Vale"));
    // One phrase names the actor by the translated name and the other by the original. Actor names
    // are translated as they are read, so only "Held" is found.
    ASSERT_EQ(Read("<conversation name=\"n\"><actor name=\"Hero\"/><phrase actor=\"Held\" text=\"Hello\""
                   " choice_text=\"Pick\"/><phrase actor=\"Hero\" text=\"Other\"/></conversation>",
                   kConvLoadTranslate),
              nullptr);
    EXPECT_EQ(doc.actors, (std::vector<std::string>{"Held"}));
    ASSERT_EQ(doc.phrases.size(), 2u);
    EXPECT_EQ(doc.phrases[0].text, "Hallo");
    EXPECT_EQ(doc.phrases[0].choice_text, "Nimm");
    EXPECT_EQ(doc.phrases[0].actor, 0);   // compared with the translated name
    // A text without an entry in the table keeps its original wording.
    EXPECT_EQ(doc.phrases[1].text, "Other");
    EXPECT_EQ(doc.phrases[1].actor, -1);
    list->UnmountLocalData();
}

TEST_F(ConvDocument, ExportNamesEachPhrasesSpeech) {
    // The first text mixes an XML entity with backslash escapes. In memory it is One & "two", and
    // the export must escape it again as \a and \'.
    ASSERT_EQ(Read("<conversation name=\"n\"><phrase text=\"One &amp; \\'two\\'\"/><phrase text=\"B\"/>"
                   "<phrase text=\"C\"/></conversation>"),
              nullptr);
    ASSERT_TRUE(dir.MakeFolder("out"));
    ASSERT_EQ(doc.ExportTranslationTable("out/intro.conv.xml", "LocalMapData/conversations/"), nullptr);
    const std::string written = dir.ReadFile("out/intro.conv.xml");
    // The compared start is 22 characters: a tab, the 18 of the tag, CR and LF, and the tab of the
    // next line.
    EXPECT_EQ(written.substr(0, 22), "\t<translationtable>\r\n\t");
    EXPECT_NE(written.find("\t\t\ttext=\"One \\a \\'two\\'\"\r\n\t\t\tresult=\"\"\r\n"
                           "\t\t\tsound=\"LocalMapData/conversations/intro_Phrase1.wav\"/>\r\n"),
              std::string::npos)
        << written;

    // The table reads back: text -> sound, once per phrase.
    CTextTable table;
    // Loading with the "sound" attribute makes the speech file the result of a lookup, so
    // Translate turns a phrase's text into its file name.
    ASSERT_EQ(table.LoadFileWithAttribute("out/intro.conv.xml", "sound"), nullptr);
    EXPECT_EQ(table.GetEntryCount(), 3u);
    // The key is the unescaped text, which shows that the written escapes are undone on reading.
    EXPECT_STREQ(table.Translate("One & \"two\""), "LocalMapData/conversations/intro_Phrase1.wav");
    EXPECT_STREQ(table.Translate("B"), "LocalMapData/conversations/intro_Phrase2.wav");
    EXPECT_STREQ(table.Translate("C"), "LocalMapData/conversations/intro_Phrase3.wav");

    // Without the ending, the whole file name is the base; an unwritable path is an error.
    ASSERT_EQ(doc.ExportTranslationTable("out/talk.xml", ""), nullptr);
    // "talk.xml" does not end in ".conv.xml", so nothing is cut off, and with an empty prefix the
    // name begins at once with the base.
    EXPECT_NE(dir.ReadFile("out/talk.xml").find("sound=\"talk.xml_Phrase3.wav\""), std::string::npos);
    // A plain file stands where the path needs a folder, so the output cannot be created.
    dir.WriteFile("blocked", "file");
    EXPECT_NE(doc.ExportTranslationTable("blocked/x.conv.xml", ""), nullptr);
}

// The same fixture under a second name, which lists the registry tests as a suite of their own.
class ConvRegistry : public ConvDocument {};

TEST_F(ConvRegistry, RegistersConversationFilesByName) {
    dir.WriteFile("convs/a.conv.xml", "<conversation name=\"Alpha\"/>");
    // The ending is matched in any case, while c.xml below lacks the ".conv" part and is passed
    // over.
    dir.WriteFile("convs/b.CONV.XML", "<Conversation NAME=\"Beta\"/>");
    dir.WriteFile("convs/c.xml", "<conversation name=\"Gamma\"/>");
    // The duplicate "Alpha" comes first, so "Delta" behind it shows whether the rest of the file
    // is still read.
    dir.WriteFile("convs/d.conv.xml", "<conversation name=\"Alpha\"/><conversation name=\"Delta\"/>");
    dir.WriteFile("convs/e.conv.xml", "<x><conversation/><conversation name=\"Epsilon\"/></x>");
    dir.WriteFile("convs/f.conv.xml", "<x><conversation name=\"Phi\"/><broken");
    // Differs from "Alpha" only in case and must count as a name of its own.
    dir.WriteFile("convs/g.conv.xml", "<conversation name=\"alpha\"/>");
    CZRConvRegistry reg;
    // Succeeds although one file is broken and two are cut short: a fault in a single file does
    // not fail the whole load.
    EXPECT_EQ(reg.Load("convs"), nullptr);
    EXPECT_EQ(reg.FindPath("Alpha"), "convs/a.conv.xml");
    EXPECT_EQ(reg.FindPath("Beta"), "convs/b.CONV.XML");
    EXPECT_EQ(reg.FindPath("alpha"), "convs/g.conv.xml");
    EXPECT_EQ(reg.FindPath("Phi"), "convs/f.conv.xml");  // registered before the file broke
    EXPECT_EQ(reg.FindPath("Gamma"), "");
    EXPECT_EQ(reg.FindPath("Delta"), "");    // the rest of a file after a duplicate is skipped
    EXPECT_EQ(reg.FindPath("Epsilon"), "");  // and of one after a nameless conversation
    std::vector<std::string> names;
    for (const auto& [name, path] : reg.GetEntries()) names.push_back(name);
    // Comparing the full list also rules out extra entries, such as one with an empty name.
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Beta", "Phi", "alpha"}));
    EXPECT_NE(g_ConvLog.find("Conversations with duplicate names detected ('Alpha')!"), std::string::npos);
    EXPECT_NE(g_ConvLog.find("Conversation without a name attribute (file convs/e.conv.xml)!"), std::string::npos);

    // A missing or empty folder is only logged; a trailing separator is kept as it is.
    g_ConvLog.clear();
    CZRConvRegistry none;
    EXPECT_EQ(none.Load("nowhere"), nullptr);
    EXPECT_NE(g_ConvLog.find("Empty or invalid directory specified for CZRConvRegistry::Load"), std::string::npos);
    CZRConvRegistry slash;
    EXPECT_EQ(slash.Load("convs/"), nullptr);
    // The path has one slash, not two, so no separator is added after the given one.
    EXPECT_EQ(slash.FindPath("Beta"), "convs/b.CONV.XML");
}

}  // namespace

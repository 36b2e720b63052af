/*
 * Checks the two table classes against small XML texts, mostly fed from memory and in a few cases
 * through files in a scratch folder. The fixture tests share one sample document, loaded anew for
 * each test, and read it by plain lookup, formatting and in-place translation. Later tests build
 * their own tables for loading, failed loads, clearing and the recording of missing keys. The last
 * two follow the export list by itself, from records to the written file and back.
 */
#include "engine/files/text_table.h"

#include "engine/files/buf_file.h"
#include "engine/files/mounts.h"
#include "engine/files/scratch_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Entries(const std::string& body) { return "<translationtable>\n" + body + "</translationtable>\n"; }

// Loads a document from memory with LoadStream. The copy gives CBufFile writable bytes, and being
// declared before the file it also outlives it.
ErrName LoadText(CTextTable& table, const std::string& doc, const char* attr = "result") {
    std::string bytes = doc;
    CBufFile file(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return table.LoadStream(&file, attr);
}

// The game's kind of table: class names, a few interface texts with numbered parameters.
const char kGameTable[] =
    "<translationtable>\n"
    "  <translationtableentry text=\"Archer\" result=\"Bowman\"/>\n"
    "  <translationtableentry text=\"Worker\" result=\"Labourer\" justtext=\"worker_short\"/>\n"
    "  <translationtableentry text=\"Open\" result=\"Open\"/>\n"
    "  <translationtableentry text=\"Open@door\" result=\"Unlock\"/>\n"
    "  <translationtableentry text=\"Untranslated\"/>\n"
    "  <translationtableentry text=\"Empty\" result=\"\"/>\n"
    "  <translationtableentry text=\"hits\" result=\"%s1 hits %s2 for %d3\"/>\n"
    "  <translationtableentry text=\"order\" result=\"%d3-%d1-%d2\"/>\n"
    "  <translationtableentry text=\"twice\" result=\"%s1 and %S1, %D2%%\"/>\n"
    "  <translationtableentry text=\"bad_x\" result=\"ab%xcd\"/>\n"
    "  <translationtableentry text=\"bad_none\" result=\"go %d!\"/>\n"
    "  <translationtableentry text=\"bad_zero\" result=\"go %d00!\"/>\n"
    "  <translationtableentry text=\"bad_count\" result=\"%d1 %d4\"/>\n"
    "  <translationtableentry text=\"bad_kind\" result=\"%d1\"/>\n"
    "  <translationtableentry text=\"bad_end\" result=\"100%\"/>\n"
    "  <translationtableentry text=\"bad_huge\" result=\"%s99999999999999999999999\"/>\n"
    "  <translationtableentry text=\"chain\" result=\"Archer\"/>\n"
    "  <translationtableentry text=\"ten\" result=\"0123456789\"/>\n"
    "</translationtable>\n";

// Each test gets a freshly loaded table. The ASSERT in SetUp keeps a test body from running when
// that load failed.
struct TextTableFixture : ::testing::Test {
    void SetUp() override { ASSERT_EQ(LoadText(table, kGameTable), nullptr); }
    CTextTable table;
};

} // namespace

// With a context the joined key, such as "Open@door", is preferred and the plain key is the
// fallback. An empty context counts as none, and a null key is answered by an empty text.
TEST_F(TextTableFixture, TranslatesByKeyJustTextAndContext) {
    struct Case {
        const char* key;
        const char* context;
        const char* expected;
    } cases[] = {
        {"Archer", nullptr, "Bowman"},
        {"worker_short", nullptr, "Labourer"},  // only a second key of its entry
        {"Untranslated", nullptr, "Untranslated"},
        {"Empty", nullptr, "Empty"},
        {"Open", "door", "Unlock"},
        {"Open", "", "Open"},
        {"Archer", "menu", "Bowman"},  // no "Archer@menu": the plain entry
        {"Nobody", "menu", "Nobody"},
        {"archer", nullptr, "archer"},  // keys compare exactly
        {"", nullptr, ""},
        {nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(table.Translate(c.key, c.context), c.expected) << (c.key ? c.key : "(null)");
        EXPECT_EQ(table.GetStatus(), CTextTable::STATUS_OK);
    }
    // A missing key is answered by the caller's own text.
    const char* missing = "Missing";
    // EXPECT_EQ on two char pointers compares addresses, so this proves that the caller's own
    // pointer comes back and not an equal copy.
    EXPECT_EQ(table.Translate(missing), missing);
}

// The numbers in the translation pick the arguments: "%d3-%d1-%d2" with 1, 2, 3 gives "3-1-2". The
// "twice" entry also shows that a parameter may be used repeatedly, that capital "%S" and "%D"
// work, and that "%%" yields one percent sign.
TEST_F(TextTableFixture, FormatsNumberedParameters) {
    struct Case {
        const char* key;
        std::vector<TTextParam> params;
        const char* expected;
    } cases[] = {
        {"hits", {"Bob", "Ann", 12}, "Bob hits Ann for 12"},
        {"order", {1, 2, 3}, "3-1-2"},                          // the third argument, wherever it is referred to
        {"twice", {"Archer", -7}, "Bowman and Bowman, -7%"},   // text parameters are translated too
        {"hits", {"%s2 %d3", "%%", 0}, "%s2 %d3 hits %% for 0"},  // player names are never formats
        {"Nothing to format", {}, "Nothing to format"},          // a missing key formats itself
        {"chain", {}, "Bowman"},                                 // a result that is a key goes once more
        {"%d1 and %s2", {5, "x"}, "5 and x"},
    };
    for (const Case& c : cases) {
        char buffer[64];
        EXPECT_STREQ(table.Translatef(buffer, sizeof buffer, c.key, c.params.data(), c.params.size()), c.expected)
            << c.key;
        EXPECT_EQ(table.GetStatus(), CTextTable::STATUS_OK) << c.key;
    }
}

// Positions count the bytes of the translation read so far, the refused part included. In "ab%xcd"
// the percent sign is at index 2 and the x at 3, so reading stopped at 4.
TEST_F(TextTableFixture, BadParameterNamesItsPosition) {
    struct Case {
        const char* key;
        std::vector<TTextParam> params;
        const char* expected;
    } cases[] = {
        {"bad_x", {}, "Bad parameter at pos 4"},          // behind the x
        {"bad_none", {1}, "Bad parameter at pos 5"},      // behind the conversion letter
        {"bad_zero", {1}, "Bad parameter at pos 7"},      // behind the digits
        {"bad_count", {1, 2, 3}, "Bad parameter at pos 7"},  // more than was passed
        {"bad_kind", {"text"}, "Bad parameter at pos 3"},    // a text where a number belongs
        {"bad_end", {}, "Bad parameter at pos 4"},
        {"bad_huge", {"a"}, "Bad parameter at pos 25"},
    };
    for (const Case& c : cases) {
        char buffer[64];
        EXPECT_STREQ(table.Translatef(buffer, sizeof buffer, c.key, c.params.data(), c.params.size()), c.expected)
            << c.key;
        EXPECT_EQ(table.GetStatus(), CTextTable::STATUS_BADPARAM) << c.key;
    }
    // The next lookup starts clean.
    table.Translate("Archer");
    EXPECT_EQ(table.GetStatus(), CTextTable::STATUS_OK);
}

TEST_F(TextTableFixture, SmallBuffersAreCutNeverOverrun) {
    // Guard bytes on both sides of the space the call is given.
    char area[32];
    auto run = [&](size_t size, const char* key, std::initializer_list<TTextParam> params) {
        std::memset(area, '#', sizeof area);
        table.Translatef(area + 8, size, key, params);
        for (size_t i = 0; i < 8; ++i) EXPECT_EQ(area[i], '#');
        for (size_t i = 8 + size; i < sizeof area; ++i) EXPECT_EQ(area[i], '#') << key << " size " << size;
        return std::string(area + 8, std::min(size, std::strlen(area + 8)));
    };
    // The full text "Bob hits Ann for 1" has 18 characters; 8 bytes hold 7 of them and the
    // terminator.
    EXPECT_EQ(run(8, "hits", {"Bob", "Ann", 1}), "Bob hit");
    EXPECT_EQ(run(8, "bad_x", {}), "Bad par");
    EXPECT_EQ(run(1, "hits", {"Bob", "Ann", 1}), "");
    // Ten digits and the terminator fill 11 bytes exactly; with 10 bytes the last digit gives way
    // to the terminator.
    EXPECT_EQ(run(11, "ten", {}), "0123456789");
    EXPECT_EQ(run(10, "ten", {}), "012345678");
    std::memset(area, '#', sizeof area);
    // With size 0 there is no room even for a terminator, so the first byte has to keep its guard
    // value.
    table.Translatef(area, 0, "hits", {"a", "b", 1});
    EXPECT_EQ(area[0], '#');
}

// In-place translation is all or nothing, unlike Translatef, which cuts. "Labourer" has 8 letters,
// so 9 bytes are the smallest buffer that takes it, and with 7 the source text stays.
TEST_F(TextTableFixture, TranslateInPlaceWritesOnlyWhatFits) {
    char buffer[16] = "Archer";
    EXPECT_STREQ(table.TranslateInPlace(buffer, sizeof buffer), "Bowman");
    char small[7] = "Worker";  // "Labourer" needs 9 bytes
    EXPECT_STREQ(table.TranslateInPlace(small, sizeof small), "Worker");
    char exact[9] = "Worker";
    EXPECT_STREQ(table.TranslateInPlace(exact, sizeof exact), "Labourer");
    char door[16] = "Open";
    EXPECT_STREQ(table.TranslateInPlace(door, sizeof door, "door"), "Unlock");
}

// A table that was never loaded still answers and formats, each key being its own translation, but
// records nothing, since every key would be missing. The empty export name binds the list to no
// file.
TEST(CTextTable, NotLoadedAnswersKeysAndRecordsNothing) {
    auto table = CTextTable::CreateWithExport("");
    EXPECT_FALSE(table->IsLoaded());
    EXPECT_STREQ(table->Translate("Archer"), "Archer");
    char buffer[32];
    EXPECT_STREQ(table->Translatef(buffer, sizeof buffer, "%d1 of %d2", {3, 4}), "3 of 4");
    EXPECT_TRUE(table->GetExportList()->GetEntries().empty());
}

// The document declares UTF-8, so the bytes C3 A9 must arrive as the single byte E9. Backslash
// escapes are resolved in keys as well as in values, which is why the lookup uses real quote
// marks.
TEST(CTextTable, ReadsNamesWithoutCaseEscapesAndOtherValueAttributes) {
    CTextTable table;
    const std::string doc =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Any>\n"
        "<TranslationTableEntry TEXT=\"say \\'hi\\'\" Result=\"a\\nb\\\\c\\l\\g\\a\" sound=\"hi.ogg\"/>\n"
        "<other text=\"ignored\" result=\"no\"/>\n"
        "<translationtableentry text=\"caf\xC3\xA9\" result=\"\xE2\x82\xAC\"/>\n"
        "<translationtableentry result=\"no key\"/>\n"
        "<group><translationtableentry text=\"nested\" result=\"found\"/></group>\n"
        "</Any>\n";
    ASSERT_EQ(LoadText(table, doc), nullptr);
    EXPECT_TRUE(table.IsLoaded());
    EXPECT_STREQ(table.Translate("say \"hi\""), "a\nb\\c<>&");
    EXPECT_STREQ(table.Translate("caf\xE9"), "\x80");  // Windows-1252
    EXPECT_STREQ(table.Translate("nested"), "found");
    // Find has no fallback, so null proves the entry is absent; Translate would answer "ignored"
    // in either case.
    EXPECT_EQ(table.Find("ignored"), nullptr);
    EXPECT_EQ(table.GetEntryCount(), 3u);

    CTextTable sounds;
    ASSERT_EQ(LoadText(sounds, doc, "sound"), nullptr);
    EXPECT_STREQ(sounds.Translate("say \"hi\""), "hi.ogg");
    EXPECT_STREQ(sounds.Translate("nested"), "nested");  // no "sound": the key itself
}

// Each listed document is loaded over a table that already holds "Old", so an empty table
// afterwards shows that a failed load also drops earlier entries. The unclosed document is only
// detected at the end of the input.
TEST(CTextTable, RepeatedKeyOrBrokenFileLeavesTheTableEmpty) {
    struct Case {
        const char* name;
        std::string doc;
        ErrName error;
    } cases[] = {
        {"repeated key",
         Entries("<translationtableentry text=\"A\" result=\"1\"/><translationtableentry text=\"A\" result=\"2\"/>"),
         ERR_KEYTEXT_ALREADY_IN_TABLE},
        {"key repeats a second key",
         Entries("<translationtableentry text=\"A\" result=\"1\" justtext=\"B\"/>"
                 "<translationtableentry text=\"B\" result=\"2\"/>"),
         ERR_KEYTEXT_ALREADY_IN_TABLE},
        // The table's own refusal wins over a later syntax error.
        {"repeated then broken",
         "<t><translationtableentry text=\"A\"/><translationtableentry text=\"A\"/><oops></t>",
         ERR_KEYTEXT_ALREADY_IN_TABLE},
        {"unclosed", "<t><translationtableentry text=\"A\" result=\"1\"/>", ERR_EXPAT_NO_ELEMENTS},
        {"garbage", "not xml at all", ERR_EXPAT_SYNTAX},
    };
    for (const Case& c : cases) {
        CTextTable table;
        ASSERT_EQ(LoadText(table, Entries("<translationtableentry text=\"Old\" result=\"kept?\"/>")), nullptr);
        ErrName err = LoadText(table, c.doc);
        EXPECT_NE(err, nullptr) << c.name;
        EXPECT_EQ(err, c.error) << c.name;
        EXPECT_EQ(table.GetEntryCount(), 0u) << c.name;
        EXPECT_FALSE(table.IsLoaded()) << c.name;
        EXPECT_EQ(table.GetStatus(), CTextTable::STATUS_LOADFAILED) << c.name;
        EXPECT_STREQ(table.Translate("Old"), "Old") << c.name;
    }
    // A second key that is already taken keeps its first translation and is no error.
    CTextTable table;
    // The order of the entries decides: here "A" is stored first and a later "justtext" gives way
    // to it, whereas in the second case above the "justtext" came first and the later main key is
    // refused.
    ASSERT_EQ(LoadText(table, Entries("<translationtableentry text=\"A\" result=\"1\"/>"
                                      "<translationtableentry text=\"B\" result=\"2\" justtext=\"A\"/>")),
              nullptr);
    EXPECT_STREQ(table.Translate("A"), "1");
    EXPECT_STREQ(table.Translate("B"), "2");
}

TEST(CTextTable, LoadsThroughTheMountsAndClears) {
    CScratchFolder dir;
    ASSERT_TRUE(dir.WriteFile("local/english/game.loc.xml", kGameTable));
    CTextTable table;
    // Backslashes and a different letter case still reach the file written as
    // "local/english/game.loc.xml".
    EXPECT_EQ(table.LoadFile("Local\\English\\GAME.loc.xml"), nullptr);
    EXPECT_STREQ(table.Translate("Archer"), "Bowman");
    table.Clear();
    EXPECT_FALSE(table.IsLoaded());
    EXPECT_EQ(table.GetEntryCount(), 0u);
    EXPECT_EQ(table.LoadFile("local/english/missing.xml"), ERR_FILENOTFOUND);
    EXPECT_EQ(table.GetStatus(), CTextTable::STATUS_LOADFAILED);
    // Names from data stay inside the mounted folders.
    EXPECT_EQ(table.LoadFile("../game.loc.xml"), ERR_ACCESSDENIED);
}

// A missing key is recorded in its joined form, so "Nobody" in context "menu" appears as
// "Nobody@menu" and not a second time as "Nobody". The table is declared after the scratch folder
// and so is destroyed first, writing its export file while that folder object still exists.
TEST(CTextTable, ContextMissRecordsTheContextKeyOnly) {
    CScratchFolder dir;
    auto table = CTextTable::CreateWithExport("export.xml");
    ASSERT_EQ(LoadText(*table, kGameTable), nullptr);
    table->Translate("Archer", "menu");        // found without context: nothing recorded
    table->Translate("Untranslated");          // its own translation: nothing recorded
    EXPECT_STREQ(table->Translate("Nobody", "menu"), "Nobody");
    table->Translate("Missing");
    char buffer[32];
    // Text parameters are looked up one by one, which records "Stranger" but not the known
    // "Archer". The finished sentence is also tried as a key, yet its miss is not recorded.
    table->Translatef(buffer, sizeof buffer, "hits", {"Stranger", "Archer", 1});
    std::vector<std::string> keys;
    for (const auto& [key, date] : table->GetExportList()->GetEntries()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"Missing", "Nobody@menu", "Stranger"}));
}

// The first Write fails for want of the folder, the entries stay in memory, and the destructor at
// the end of the inner block writes them once the folder exists.
TEST(CTranslationTable, WritesLinesInKeyOrderAndReadsThemBack) {
    CScratchFolder dir;
    {
        CTranslationTable list("logs/missing.xml");
        list.Record("b \"quoted\" <x>");
        list.Record("a\tcaf\xE9 \x80");
        list.Record("c\x01");
        EXPECT_EQ(list.Write(), ERR_PATHNOTFOUND);  // no "logs/" folder yet
        ASSERT_TRUE(dir.MakeFolder("logs"));
    }
    // Dates differ from day to day: check each one's shape, then compare the lines with a stand-in.
    std::string text = dir.ReadFile("logs/missing.xml");
    int dates = 0;
    // Moves from date to date. The step of 6 is the length of the attribute name with its equals
    // sign and quote, and the replacement has 10 characters like a date, so the search position
    // stays right.
    for (size_t at = text.find("date=\""); at != std::string::npos; at = text.find("date=\"", at)) {
        at += 6;
        ASSERT_LE(at + 10, text.size());
        const std::string date = text.substr(at, 10);
        // atoi stops at the slash, so "05/11/2024" gives 5, 11 and 2024 from offsets 0, 3 and 6.
        const int day = std::atoi(date.c_str()), month = std::atoi(date.c_str() + 3), year = std::atoi(date.c_str() + 6);
        EXPECT_TRUE(date[2] == '/' && date[5] == '/' && day >= 1 && day <= 31 && month >= 1 && month <= 12 &&
                    year >= 2000)
            << date;
        text.replace(at, 10, "DD/MM/YYYY");
        ++dates;
    }
    EXPECT_EQ(dates, 3);
    EXPECT_EQ(text,
              "\t<translationtable>\r\n"
              "\t\t<translationtableentry\r\n\t\t\tdate=\"DD/MM/YYYY\"\r\n"
              "\t\t\ttext=\"a&#9;caf&#233; &#8364;\"/>\r\n"
              "\t\t<translationtableentry\r\n\t\t\tdate=\"DD/MM/YYYY\"\r\n"
              "\t\t\ttext=\"b \\'quoted\\' \\lx\\g\"/>\r\n"
              "\t\t<translationtableentry\r\n\t\t\tdate=\"DD/MM/YYYY\"\r\n"
              "\t\t\ttext=\"c?\"/>\r\n"
              "\t</translationtable>\r\n");

    // Reading back gives the same keys; a new record joins them in order.
    CTranslationTable again("logs/missing.xml");
    std::vector<std::string> keys;
    for (const auto& [key, date] : again.GetEntries()) keys.push_back(key);
    // The control byte was replaced on writing, so the third key comes back as "c?"; the other two
    // survive the round trip unchanged.
    EXPECT_EQ(keys, (std::vector<std::string>{"a\tcaf\xE9 \x80", "b \"quoted\" <x>", "c?"}));
}

// Unlike CTextTable, the export list accepts a key twice: the second entry, which also carries the
// later date, overwrites the first. Its capital letters show that names are matched without case
// here too.
TEST(CTranslationTable, KeyReadTwiceKeepsTheLaterDate) {
    CScratchFolder dir;
    ASSERT_TRUE(dir.WriteFile("old.xml", "<translationtable>"
                                         "<translationtableentry date=\"01/02/2003\" text=\"k\"/>"
                                         "<TranslationTableEntry DATE=\"04/05/2006\" TEXT=\"k\"/>"
                                         "</translationtable>"));
    CTranslationTable list("old.xml");
    ASSERT_EQ(list.GetEntries().size(), 1u);
    EXPECT_EQ(list.GetEntries().at("k"), "04/05/2006");
}

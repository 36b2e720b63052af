/*
 * Pins down how the key-value store of the scripts parses numbers and lists, forms its keys,
 * prints listings and survives a trip through a file. The parsing and listing tests call free
 * functions on plain text, while the key tests put an interpreter in a run scope, because its name
 * decides where a relative key lands. The file tests save into a scratch folder, load into a
 * second store and compare all entries, then feed damaged bytes to the same loader.
 */
#include "script/environment.h"

#include "engine/files/compressed_file.h"
#include "engine/files/scratch_folder.h"
#include "object/persist_stream_bin.h"
#include "script/script_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace env_test {

using script_test::ScriptFixture;

// Leading blanks and one sign are accepted, and reading stops at the first character that is no
// digit. So "- 3" gives 0, because the blank after the sign ends the number before it began.
TEST(EnvironmentParsing, ReadIntTakesTheLeadingNumber) {
    struct Case {
        const char* text;
        int32_t want;
    } cases[] = {
        {"12", 12},          {"-5", -5},       {"12abc", 12},  {"abc", 0},  {"", 0},
        {"  42", 42},        {"\t+7x", 7},     {"- 3", 0},     {"-", 0},    {"007", 7},
        {"2147483647", 2147483647}, {"-2147483648", INT32_MIN}, {"4294967297", 1},  // wraps as 32 bits
    };
    // 4294967297 is 2^32 + 1, so its low 32 bits leave 1.
    for (const Case& c : cases) EXPECT_EQ(ParseEnvironmentInt(c.text), c.want) << "'" << c.text << "'";
}

// The position moves just past the comma that ended the item, or to -1 at the end of the text. In
// ",,NamePlr , T ,  0" the comma after NamePlr sits at index 10, so the position becomes 11. A
// further call with -1 gives an empty item and stays at -1.
TEST(EnvironmentParsing, ListItemsSkipCommasAndTrimBlanks) {
    struct Step {
        std::string item;
        int32_t position;
    };
    struct Case {
        const char* text;
        std::vector<Step> steps;
    } cases[] = {
        {",,NamePlr , T ,  0", {{"NamePlr", 11}, {"T", 15}, {"0", -1}, {"", -1}}},
        {"a,b,", {{"a", 2}, {"b", 4}, {"", -1}}},
        {"", {{"", -1}}},
        {",,,", {{"", -1}}},
        {" , x", {{"", 2}, {"x", -1}}},  // a blank item is an item
        {"one", {{"one", -1}}},
    };
    for (const Case& c : cases) {
        int32_t pos = 0;
        for (const Step& s : c.steps) {
            EXPECT_EQ(GetNextListItem(c.text, &pos), s.item) << c.text;
            EXPECT_EQ(pos, s.position) << c.text << " after '" << s.item << "'";
        }
    }
}

class EnvironmentKeys : public ScriptFixture {};

TEST_F(EnvironmentKeys, RunningScriptNamePrefixesRelativeKeys) {
    CZREnvironment env;
    // No script running: keys stand as given.
    env.WriteInt("state", 1);
    EXPECT_EQ(env.Entries().count("state"), 1u);

    CInterpreter named;
    named.SetName("/Seq1/");
    CInterpreter unnamed;
    struct Case {
        CInterpreter* running;
        const char* key;
        const char* full;
    } cases[] = {
        {&named, "state", "/Seq1/state"},
        {&named, "/Seq1/state", "/Seq1/state"},  // absolute: no second prefix
        {&named, "/abs", "/abs"},
        {&unnamed, "state", "state"},
        {nullptr, "x/y", "x/y"},
    };
    for (const Case& c : cases) {
        // The scope makes this interpreter the running one for a single case, so no prefix carries
        // over to the next.
        ScriptRunScope scope(c.running, false, nullptr);
        EXPECT_EQ(MakeEnvironmentKey(c.key), c.full) << c.key;
    }
    {
        ScriptRunScope scope(&named, false, nullptr);
        env.WriteInt("state", -5);
        EXPECT_EQ(env.ReadString("/Seq1/state"), "-5");
        EXPECT_EQ(env.ReadInt("state"), -5);
        EXPECT_EQ(MakeEnvironmentKeyF("Player%d/%s", 3, "gold"), "/Seq1/Player3/gold");
    }
    // The run scope has ended here, so the absolute key must reach the value that the relative one
    // wrote.
    EXPECT_EQ(env.ReadString("/Seq1/state"), "-5");
    // Reading a missing key creates nothing.
    EXPECT_EQ(env.ReadString("missing"), "");
    EXPECT_EQ(env.ReadInt("missing"), 0);
    // The two entries are "state", written with no script running, and "/Seq1/state".
    EXPECT_EQ(env.Entries().size(), 2u);
}

// Mode 0 compares the start of the key, so "/m/" leaves out the entry "/m" itself. Mode 1 also
// finds text inside values: "tw" occurs in no key here, yet it finds "two".
TEST(EnvironmentListing, PrefixAndContainsModesInKeyOrder) {
    CZREnvironment env;
    env.WriteString("/m/b", "two");
    env.WriteString("/m/a", "one");
    env.WriteString("/m", "root");
    env.WriteString("/n/x", "has m inside");
    EXPECT_EQ(MakeEnvironmentListing(env, "", 0),
              "/m = \"root\"\r\n/m/a = \"one\"\r\n/m/b = \"two\"\r\n/n/x = \"has m inside\"\r\n");
    EXPECT_EQ(MakeEnvironmentListing(env, "/m/", 0), "/m/a = \"one\"\r\n/m/b = \"two\"\r\n");
    EXPECT_EQ(MakeEnvironmentListing(env, "inside", 1), "/n/x = \"has m inside\"\r\n");
    EXPECT_EQ(MakeEnvironmentListing(env, "tw", 1), "/m/b = \"two\"\r\n");
    EXPECT_EQ(MakeEnvironmentListing(env, "zz", 0), "");
}

class EnvironmentFile : public ::testing::Test {
protected:
    void SetUp() override { InstallCompressedOpener(); }
    void TearDown() override { RemoveCompressedOpener(); }
    CScratchFolder scratch;
};

TEST_F(EnvironmentFile, Env42RoundTripIsAnLzisFileOfTheBinaryForm) {
    CZREnvironment env;
    env.WriteString("/map/Player3/T", "researched");
    env.WriteInt("/map/Settlement1/food", 250);
    env.WriteString("", "empty key");
    // 70000 characters are more than a 16-bit length can count (65535).
    env.WriteString("/long", std::string(70000, 'v').c_str());
    ASSERT_TRUE(scratch.MakeFolder("CurrentGame"));
    ASSERT_EQ(SaveEnvironmentFile(env, kMapEnvironmentFile), nullptr);
    EXPECT_EQ(scratch.ReadFile("CurrentGame/env.42").substr(0, 4), "LZIS");

    CZREnvironment loaded;
    // Loading must replace the content, not merge into it, so this entry may not survive.
    loaded.WriteString("stale", "gone after loading");
    ASSERT_EQ(LoadEnvironmentFile(loaded, kMapEnvironmentFile), nullptr);
    EXPECT_EQ(loaded.Entries(), env.Entries());

    // The binary form itself: count, then length-prefixed key and value per entry, in key order.
    CZREnvironment small;
    small.WriteString("b", "2");
    small.WriteString("a", "xy");
    CZRMemPersistPort* port = nullptr;
    std::string bytes;
    {
        CZRPersistStreamSave s;
        auto p = std::make_unique<CZRMemPersistPort>();
        // The stream takes over the port, so the raw pointer is fetched before the move and used
        // only while the stream lives.
        port = p.get();
        s.AttachPort(std::move(p));
        ASSERT_EQ(PersistCatch([&] { small.Persist(s); }), nullptr);
        bytes = port->Bytes();
    }
    // The length is given because the text holds zero bytes: 4 for the count, then 5, 6, 5 and 5.
    // The last "2" is a literal of its own, since "\02" would be read as one octal escape.
    const std::string want("\x02\0\0\0" "\x01\0\0\0a" "\x02\0\0\0xy" "\x01\0\0\0b" "\x01\0\0\0" "2", 4 + 5 + 6 + 5 + 5);
    EXPECT_EQ(bytes, want);
}

TEST_F(EnvironmentFile, DamagedFilesLeaveAnEmptyStore) {
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"count beyond the data", std::string("\xFF\xFF\xFF\x7F", 4)},
        {"key length beyond the data", std::string("\x01\0\0\0\xF0\xFF\xFF\xFF" "abc", 11)},
        {"value missing", std::string("\x01\0\0\0\x01\0\0\0k", 9)},
        {"empty file", std::string()},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(scratch.WriteFile("bad.42", c.bytes));
        CZREnvironment env;
        // The old entry shows that a failed load empties the store instead of keeping what it
        // held.
        env.WriteString("old", "value");
        EXPECT_NE(LoadEnvironmentFile(env, "bad.42"), nullptr) << c.name;
        EXPECT_TRUE(env.Entries().empty()) << c.name;
    }
}

}  // namespace env_test

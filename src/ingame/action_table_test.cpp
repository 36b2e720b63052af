/*
 * Checks the shortcut table from its name lists up to loading a file through the mounts. Most
 * tests build a small document with Table, load it from memory and then ask LookupKey what a
 * made-up key event would do. They use tables of their own, while the last one uses the process's
 * table and the mounts and has to put both back.
 */
#include "ingame/action_table.h"

#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "engine/graphics/event_codes.h"
#include "engine/graphics/event_queue.h"
#include "engine/graphics/window_test_support.h"
#include "platform/os_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace action_table_test {

constexpr int32_t kUp = EV_KEYUP;
constexpr int32_t kDown = EV_KEYDOWN;

// The root's name and version are arbitrary, because BeginElement acts only on elements called
// "shortcut".
std::string Table(const std::string& shortcuts) { return "<table version=\"3\">" + shortcuts + "</table>"; }

ErrName LoadText(CZRActionTable* table, const std::string& text) { return table->LoadBuffer(text.data(), text.size()); }

// The names are written out again here, so a swapped or missing entry in the table's own list
// shows up as a wrong id.
TEST(ActionTable, NamesOfEveryActionAndKey) {
    const char* const names[] = {"undo",   "redo",   "brushminus", "brushplus", "toolprev",    "toolnext",  "toolup",
                                 "tooldown", "tool1", "tool2",     "tool3",     "tool4",       "tool5",     "tool6",
                                 "tool7",  "tool8",  "tool9",      "tool10",    "tooldefault", "delobjects", "objprops",
                                 "togglewnd", "nextwnd", "prevwnd", "compilescript", "yes",    "no"};
    for (int32_t id = 1; id <= kActionCount; ++id) {
        EXPECT_EQ(ParseActionName(names[id - 1]), id) << names[id - 1];
        EXPECT_STREQ(ActionName(id), names[id - 1]);
    }
    EXPECT_EQ(ParseActionName("UnDo"), ACT_UNDO);
    EXPECT_EQ(ParseActionName("TOOL10"), ACT_TOOL10);
    // Names are compared whole: a leading zero, a trailing space or an extra digit makes them
    // unknown.
    for (const char* bad : {"tool0", "tool11", "tool01", "tool", "tool1 ", "", "redo2"}) EXPECT_EQ(ParseActionName(bad), 0) << bad;
    EXPECT_EQ(ActionName(0), nullptr);
    // 28 is one past kActionCount, the first id above the range.
    EXPECT_EQ(ActionName(28), nullptr);

    const struct {
        const char* name;
        uint16_t key;
    } keys[] = {{"f1", 0x70},     {"F10", 0x79},  {"space", 0x20}, {"ESC", 0x1B},     {"del", 0x2E},
                {"insert", 0x2D}, {"back", 0x08}, {"tab", 0x09},   {"enter", 0x0D},   {"up", 0x26},
                {"down", 0x28},   {"left", 0x25}, {"right", 0x27}, {"end", 0x23},     {"home", 0x24},
                {"pageup", 0x21}, {"PageDown", 0x22}};
    for (const auto& k : keys) EXPECT_EQ(ParseKeyName(k.name), k.key) << k.name;
    for (const char* bad : {"f11", "f0", "", "escape", "pgup"}) EXPECT_EQ(ParseKeyName(bad), 0) << bad;
}

// Each entry is tried with its own event and with near misses, where one modifier, the character
// or the event code differs.
TEST(ActionTable, KeyValuesAndExactModifiers) {
    CZRActionTable t;
    ASSERT_EQ(LoadText(&t, Table("<shortcut ctrl=\"yes\" key=\"z\" action=\"undo\"/>"
                                 "<shortcut key=\"65\" action=\"redo\"/>"
                                 "<shortcut key=\"5\" action=\"tool5\"/>"
                                 "<shortcut alt=\"ON\" shift=\"1\" key=\"F1\" action=\"yes\"/>"
                                 "<SHORTCUT CTRL=\"true\" Key=\"del\" ACTION=\"delobjects\"/>"
                                 "<other key=\"x\" action=\"nonsense\"/>")),
              nullptr);
    EXPECT_TRUE(t.IsLoaded());
    // Six elements give five entries: "other" is skipped before its unknown action is looked at,
    // and the upper-case SHORTCUT counts.
    EXPECT_EQ(t.Count(), 5u);

    const struct {
        int32_t code, vk, character;
        uint32_t mods;
        int32_t want;
    } cases[] = {
        // A character entry fires with exactly its character and modifiers.
        {kUp, 'Z', 'z', kActModCtrl, ACT_UNDO},
        {kUp, 'Z', 'Z', kActModCtrl, 0},
        {kUp, 'Z', 'z', kActModCtrl | kActModShift, 0},
        {kUp, 'Z', 'z', 0, 0},
        // "65" is the virtual key 0x41, matched by virtual key whatever the character.
        {kUp, 0x41, 'a', 0, ACT_REDO},
        {kUp, 0x41, 0, 0, ACT_REDO},
        {kUp, 0x41, 'a', kActModShift, 0},
        // "5" is the character 5, not the virtual key 5.
        {kUp, '5', '5', 0, ACT_TOOL1 + 4},
        {kUp, 5, 0, 0, 0},
        {kUp, 0x35, '%', kActModShift, 0},
        // Names and modifier values: "true" is not one of the yes words.
        {kUp, 0x70, 0, kActModAlt | kActModShift, ACT_YES},
        {kUp, 0x70, 0, kActModAlt, 0},
        {kUp, 0x2E, 0, 0, ACT_DELOBJECTS},
        {kUp, 0x2E, 0, kActModCtrl, 0},
        // Only a release is looked up.
        {kDown, 0x41, 'a', 0, 0},
        {kDown, 'Z', 'z', kActModCtrl, 0},
        {static_cast<int32_t>(EV_CHAR), 'Z', 'z', kActModCtrl, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(t.LookupKey(c.code, c.vk, c.character, c.mods), c.want)
            << "code " << c.code << " vk " << c.vk << " char " << c.character << " mods " << c.mods;
}

TEST(ActionTable, CharacterEntryComesBeforeVirtualKey) {
    CZRActionTable t;
    // 49 is the virtual key of the digit 1.
    ASSERT_EQ(LoadText(&t, Table("<shortcut key=\"49\" action=\"tool1\"/><shortcut key=\"1\" action=\"tool10\"/>"
                                 "<shortcut key=\"\u20ac\" action=\"yes\"/><shortcut key=\"\u00e9\" action=\"no\"/>")),
              nullptr);
    // The suffix in 0u matters: a plain 0 converts equally well to the modifier word and to a null
    // CWindowSystem pointer, and the call would be ambiguous.
    EXPECT_EQ(t.LookupKey(kUp, 49, '1', 0u), ACT_TOOL10);
    // No entry holds the character '!', so the search falls back to virtual key 49.
    EXPECT_EQ(t.LookupKey(kUp, 49, '!', 0u), ACT_TOOL1);
    // Characters beyond ASCII match the key event's UTF-16 unit.
    EXPECT_EQ(t.LookupKey(kUp, 0x45, 0x20AC, 0u), ACT_YES);
    // The entry was stored under 0x20AC, so the euro sign's Windows-1252 byte 0x80 finds nothing.
    EXPECT_EQ(t.LookupKey(kUp, 0x45, 0x80, 0u), 0);
    EXPECT_EQ(t.LookupKey(kUp, 0x32, 0xE9, 0u), ACT_NO);
}

// The key states use virtual keys: 17 is Ctrl, 16 is Shift and 18 is Alt. Both entries share the
// character z, so the modifiers alone decide which one answers.
TEST(ActionTable, ModifiersFromTheKeyStates) {
    CEventQueue queue(16, 10);
    window_test::ClockWindowSystem keys{&queue};
    CZRActionTable t;
    ASSERT_EQ(LoadText(&t, Table("<shortcut ctrl=\"1\" key=\"z\" action=\"undo\"/>"
                                 "<shortcut ctrl=\"1\" shift=\"1\" key=\"z\" action=\"redo\"/>")),
              nullptr);
    // Nothing is held yet, and both entries need Ctrl.
    EXPECT_EQ(t.LookupKey(kUp, 'Z', 'z', &keys), 0);
    keys.keysDown = {17};
    EXPECT_EQ(t.LookupKey(kUp, 'Z', 'z', &keys), ACT_UNDO);
    keys.keysDown = {17, 16};
    EXPECT_EQ(t.LookupKey(kUp, 'Z', 'z', &keys), ACT_REDO);
    // Alt adds a bit that neither entry has, so the exact match fails although Ctrl and Shift are
    // still held.
    keys.keysDown = {17, 16, 18};
    EXPECT_EQ(t.LookupKey(kUp, 'Z', 'z', &keys), 0);
    // Without a window system the modifier word is 0, the same as with no key held.
    EXPECT_EQ(t.LookupKey(kUp, 'Z', 'z', static_cast<CWindowSystem*>(nullptr)), 0);
}

// Each case puts its bad entries between two good ones. The number 65536 is the first above 16
// bits, and the twenty nines are refused at the fifth digit. In the last case 113 is 0x71, the
// virtual key that "f2" already holds.
TEST(ActionTable, BadEntryFailsTheWholeLoadAndEmptiesTheTable) {
    const std::string good = "<shortcut key=\"f2\" action=\"undo\"/>";
    const struct {
        std::string entries;
        ErrName want;
    } cases[] = {
        {"<shortcut key=\"f1\" action=\"tool0\"/>", ERR_ACT_UNKNOWN_ACTION},
        {"<shortcut key=\"f1\" action=\"tool11\"/>", ERR_ACT_UNKNOWN_ACTION},
        {"<shortcut key=\"f1\"/>", ERR_ACT_UNKNOWN_ACTION},
        {"<shortcut key=\"f11\" action=\"undo\"/>", ERR_ACT_UNKNOWN_KEY},
        {"<shortcut action=\"undo\"/>", ERR_ACT_UNKNOWN_KEY},
        {"<shortcut key=\"\" action=\"undo\"/>", ERR_ACT_UNKNOWN_KEY},
        {"<shortcut key=\"65536\" action=\"undo\"/>", ERR_ACT_UNKNOWN_KEY},
        {"<shortcut key=\"99999999999999999999\" action=\"undo\"/>", ERR_ACT_UNKNOWN_KEY},
        // "F1" and "f1" name the same key; the modifiers' spelling does not matter either.
        {"<shortcut key=\"F2\" action=\"redo\"/>", ERR_ACT_ALREADY_USED_SHORTCUT},
        {"<shortcut key=\"f3\" ctrl=\"yes\" action=\"redo\"/><shortcut key=\"F3\" ctrl=\"ON\" action=\"no\"/>",
         ERR_ACT_ALREADY_USED_SHORTCUT},
        // The same key as a character and as a virtual key are two entries; twice as a virtual key is not.
        {"<shortcut key=\"113\" action=\"redo\"/>", ERR_ACT_ALREADY_USED_SHORTCUT},
    };
    for (const auto& c : cases) {
        CZRActionTable t;
        // A successful load comes first, so the checks below also show that a failed load doesn't
        // leave the earlier table in place.
        ASSERT_EQ(LoadText(&t, Table(good)), nullptr);
        // The f9 entry follows the bad one; it must neither replace the reported error nor stay in
        // the table.
        EXPECT_EQ(LoadText(&t, Table(good + c.entries + "<shortcut key=\"f9\" action=\"no\"/>")), c.want) << c.entries;
        EXPECT_FALSE(t.IsLoaded());
        EXPECT_EQ(t.Count(), 0u) << c.entries;
        // 0x71 is f2, which would still answer undo if the good entry had survived.
        EXPECT_EQ(t.LookupKey(kUp, 0x71, 0, 0u), 0);
    }
    CZRActionTable t;
    // "q" is stored as the character 0x71 and "81" as virtual key 0x51, the Q key, so one physical
    // key may have both kinds of entry.
    EXPECT_EQ(LoadText(&t, Table("<shortcut key=\"q\" action=\"redo\"/><shortcut key=\"81\" action=\"undo\"/>")), nullptr);
    // Broken XML leaves the reader's error and an empty table.
    ASSERT_NE(LoadText(&t, "<table><shortcut key=\"f1\" action=\"undo\"/>"), nullptr);
    EXPECT_EQ(t.Count(), 0u);
    EXPECT_FALSE(t.IsLoaded());
}

TEST(ActionTable, LoadsThroughTheMountsAndClears) {
    std::string folder;
    ASSERT_EQ(os::MakeTempFolder(&folder), 0);
    {
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before Load reads it.
        std::ofstream(folder + "/keys.xml") << Table("<shortcut key=\"esc\" action=\"no\"/>");
    }
    InitMounts(kDefaultMountCapacity);
    ASSERT_EQ(MountOSFolder("", folder.c_str()), nullptr);
    CZRActionTable& t = GetActionTable();
    EXPECT_EQ(t.Load("keys.xml"), nullptr);
    // The event's character 0x1B is tried first and matches no character entry; the name "esc" was
    // stored as a virtual key.
    EXPECT_EQ(t.LookupKey(kUp, 0x1B, 0x1B, 0u), ACT_NO);
    // Load clears the table before it opens the file, so a missing file also removes the esc entry
    // loaded just before.
    EXPECT_NE(t.Load("missing.xml"), nullptr);
    EXPECT_EQ(t.Count(), 0u);
    EXPECT_EQ(t.Load("keys.xml"), nullptr);
    t.Clear();
    EXPECT_FALSE(t.IsLoaded());
    EXPECT_EQ(t.LookupKey(kUp, 0x1B, 0x1B, 0u), 0);
    // The table and the mounts outlive this test unless they are released here, and later tests in
    // the process would see them.
    ResetActionTable();
    FreeMounts();
    os::RemoveTree(folder);
}

}  // namespace action_table_test

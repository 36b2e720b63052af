/*
 * Checks item types and item use in a test world: items files are written as text, loaded into the
 * registries, and compared with the types, log lines and compile results they should give.
 * ItemWorld sets up the scripts, map and scheduler, and ItemUse adds a loaded standard file and a
 * recorder behind the interface and sound ports. Item scripts report through Mark, and a test
 * reads the marks back after running the world, because a use starts a script that goes on while
 * the world runs. The log and the marks are globals, so the fixtures clear them before a test
 * begins.
 */
#include "game/objects/item.h"

#include "engine/core/log.h"
#include "engine/files/file_utils.h"
#include "engine/files/text_table.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/script_class.h"
#include "game/objects/script_obj.h"
#include "game/world/ports/interface.h"
#include "game/world/ports/sound.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "object/persist_stream.h"
#include "game/objects/item_factory.h"
#include "game/objects/item_type.h"
#include "game/objects/item_use.h"
#include "script/script_library.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace zrtest;

namespace {

// One entry for each logged line; the last entry stays open for more pieces until a line end
// starts the next.
std::vector<std::string> g_Log;
void CollectLog(const char* text) {
    const std::string t = text;
    // The piece "\r\n " counts as a line end. The pieces "ab", "\r\n ", "cd" give the entries "ab"
    // and "cd"; without this case they would run together in one entry.
    if (t == "\r\n ") g_Log.emplace_back();
    else if (g_Log.empty()) g_Log.push_back(t);
    else g_Log.back() += t;
}

// Compares whole entries, so the wanted text must be the complete line and not a part of it.
bool InLog(const std::string& line) { return std::find(g_Log.begin(), g_Log.end(), line) != g_Log.end(); }

// Three types the way the demo game has them, and their scripts.
const char kItems[] =
    "<items>"
    "<item id='potion' type='ignored' image='' sound='gulp' description='Heals' level='1' usecount='1'"
    " usescript='Mark(owner, GetUseCount()); ItemUsed(1); Mark(owner, GetUseCount());' important='YES'>"
    "<bonus health='10' attack='1' maxattack='2' defense_slash='3' defense_pierce='4' level='5' experience='6'/>"
    "</item>"
    "<item id='flare' zs_file='scripts/flare.zs' usescript='Mark(owner, 0);' scripttarget='location'"
    " usecount='3' important='true'/>"
    "<item id='salve' scripttarget='OBJECT' usecount='2' cursed='1'"
    " usescript='Sleep(200); Mark(target, 7); ItemUsed(1);'/>"
    "<item id='charm'/>"
    "</items>";
// Marks both coordinates of a point target. The flare's inline script would mark 0 instead, so the
// marks tell which of the two scripts ran.
const char kFlareScript[] = "Mark(owner, target.x); Mark(owner, target.y);";

// Fixture without any items loaded; a test brings its own with LoadStandard. Spawned objects are
// remembered by handle for TearDown.
class ItemWorld : public ::testing::Test {
protected:
    // The Mark module is registered before any items file is loaded, since loading compiles the
    // use scripts that call it. The flare's script file is likewise written now because it is read
    // during the load.
    void SetUp() override {
        ResetItemRegistries();
        g_Log.clear();
        m_OldSink = SetDebugOutputSink(CollectLog);
        ASSERT_EQ(world->SetupScripts({RegisterMarkModule}), nullptr);
        ASSERT_EQ(world->RegisterClasses(), nullptr);
        world->MakeMap(TRect{0, 0, 8191, 8191});
        world->StartScheduler();
        // Inventory size of the class shared by the spawned objects; no test here gives one
        // carrier more than two items.
        cls.m_inventory_size = 4;
        world->WriteFile("scripts/flare.zs", kFlareScript);
    }
    // Objects go first, then the world whose scheduler they were made with, then the registries
    // holding the types their items point at.
    void TearDown() override {
        // The handle is looked up anew instead of trusting a stored pointer, so an object that
        // can't be found is passed over.
        for (uint16_t h : m_Spawned)
            if (CZRMapObj* o = ResolveObjRef({h, 0})) delete o;
        world.reset();
        ResetItemRegistries();
        SetDebugOutputSink(m_OldSink);
    }
    // Writes the text as the standard file and reads it at once. A second call in the same test is
    // a second reading by the same registry: the list is replaced while earlier records may live
    // on.
    CZRItemRegistry& LoadStandard(const std::string& xml) {
        world->WriteFile("data/items.xml", xml);
        EXPECT_EQ(GetStandardItemRegistry().Load("data/items.xml"), nullptr);
        return GetStandardItemRegistry();
    }
    // Sets maxhealth together with health so the two agree. TearDown deletes the object; the tests
    // that delete one themselves also take its handle out of m_Spawned.
    CZRScriptObj* Spawn(TPoint p, int32_t health = 100) {
        auto* o = new CZRScriptObj(&cls, 1, world->scheduler.get());
        o->maxhealth = o->health = health;
        o->SetPos(p, true, true);
        o->SetPlayer(0);
        m_Spawned.push_back(static_cast<uint16_t>(o->GetHandle()));
        return o;
    }
    // Makes the item and hands it to the carrier, which takes it along when it is deleted. An item
    // that AddItem refuses has no carrier and is deleted here.
    CZRItem* Give(CZRScriptObj* o, const char* type) {
        CZRItem* item = CreateItemByType(type);
        EXPECT_NE(item, nullptr) << type;
        if (item && !o->AddItem(item)) delete item;
        return item;
    }

    // Held by pointer so that TearDown can end it at a chosen moment and a test can put a fresh
    // world in its place.
    std::unique_ptr<CTestWorld> world = std::make_unique<CTestWorld>();
    CZRScriptClass cls;
    std::vector<uint16_t> m_Spawned;
    // The sink that was set before the test, put back at the end so that later output does not
    // reach CollectLog.
    DebugOutputSink m_OldSink = nullptr;
};

using ItemsFile = ItemWorld;

// Follows the four types of kItems through one load, each standing for a different case: all
// fields given, script from a file, object target, and no script at all.
TEST_F(ItemsFile, ReadsEveryFieldAndCompilesEachScriptForItsTarget) {
    CZRItemRegistry& r = LoadStandard(kItems);
    ASSERT_EQ(r.GetTypeCount(), 4);
    const CZRItemType* potion = r.GetType(0);
    EXPECT_EQ(potion->id, "potion");
    EXPECT_EQ(potion->sound, "gulp");
    EXPECT_EQ(potion->description, "Heals");
    EXPECT_EQ(potion->level, 1);
    EXPECT_EQ(potion->important, 1);  // "YES"
    // TItemBonus holds maxattack ahead of attack, so attack='1' maxattack='2' in the file appears
    // here as 2, 1.
    EXPECT_EQ(potion->bonus, (TItemBonus{10, 2, 1, 3, 4, 5, 6}));
    EXPECT_EQ(potion->compiled, 1);
    // Numbers count from 1 in file order, so the type at index 0 has number 1.
    EXPECT_EQ(potion->number, 1);

    const CZRItemType* flare = r.FindTypeByName("flare");
    ASSERT_NE(flare, nullptr);
    EXPECT_EQ(flare->usescript, kFlareScript);  // the file wins over the inline script
    // The file says 'location' and the salve's says 'OBJECT': target kinds are matched without
    // regard to case.
    EXPECT_EQ(flare->scripttarget, kItemTargetLocation);
    EXPECT_EQ(flare->important, 0);  // "true" is no "yes"
    EXPECT_EQ(flare->compiled, 1);
    EXPECT_TRUE(InLog("Both usescript and zs_file specified for item flare"));

    const CZRItemType* salve = r.FindTypeByName("salve");
    EXPECT_EQ(salve->scripttarget, kItemTargetObject);  // "void, Obj owner, Obj target": Mark(target, ...)
    EXPECT_EQ(salve->compiled, 1);
    EXPECT_EQ(salve->cursed, 1);

    const CZRItemType* charm = r.FindTypeByName("charm");
    EXPECT_EQ(charm->compiled, 0);  // no script: shown and carried, never used
    EXPECT_EQ(charm->number, 4);
    EXPECT_EQ(r.GetLastTypeNumber(), 4);
    EXPECT_TRUE(InLog("can't load Item image"));  // no view: no bitmaps
}

// A script written for another target kind does not compile, and neither does any script of a
// kind that is no kind; the type stays and cannot be used.
TEST_F(ItemsFile, AScriptOfTheWrongKindLeavesItsTypeUnusable) {
    // A row holds the target text, the script, and the kind and compiled flag expected.
    // Mark(target, 1) needs an object and target.x needs a point, so each compiles under one kind
    // and fails under the other; without a target the name is unknown.
    const struct {
        const char* target;
        const char* script;
        int32_t kind;
        int32_t compiled;
    } cases[] = {
        {"", "Mark(owner, 1);", kItemTargetNone, 1},
        {"None", "Mark(target, 1);", kItemTargetNone, 0},
        {"Location", "Mark(owner, target.x);", kItemTargetLocation, 1},
        {"Location", "Mark(target, 1);", kItemTargetLocation, 0},
        {"Object", "Mark(target, 1);", kItemTargetObject, 1},
        {"Object", "Mark(owner, target.x);", kItemTargetObject, 0},
        {"Sideways", "Mark(owner, 1);", kItemTargetInvalid, 0},
    };
    for (const auto& c : cases) {
        // Scripts repeat between rows. Mark(target, 1); fails for "Location" and then compiles for
        // "Object", so a failure line left from the earlier row would spoil the later check.
        g_Log.clear();
        CZRItemRegistry& r = LoadStandard(std::string("<items><item id='t' scripttarget='") + c.target +
                                          "' usescript='" + c.script + "'/></items>");
        const CZRItemType* t = r.FindTypeByName("t");
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->scripttarget, c.kind) << c.target << " " << c.script;
        EXPECT_EQ(t->compiled, c.compiled) << c.target << " " << c.script;
        // The failure line must be there exactly when the script did not compile, so a missing
        // message and a needless one are both caught.
        EXPECT_EQ(InLog(std::string("Compilation failed for script ") + c.script), c.compiled == 0) << c.script;
    }
}

// The reader keeps one open item and one bonus flag, not a stack, and the results below follow
// from that.
TEST_F(ItemsFile, NestedAndUnknownElementsAreLoggedAndSkipped) {
    // In open, the start of deep is logged and skipped, but its end tag finds the bonus still
    // open, logs that, and closes open itself. The end tags that follow find nothing left to
    // close.
    CZRItemRegistry& r = LoadStandard(
        "<items><bonus health='5'/>"
        "<item id='outer'><item id='inner'/><trinket/></item>"
        "<item id='open'><bonus health='2'><item id='deep'/></bonus></item>"
        "<item id='twice'><bonus health='3'><bonus health='9'/></bonus></item>"
        "</items>");
    EXPECT_TRUE(InLog("bonus tags can occur only inside Item tags!"));
    EXPECT_TRUE(InLog("Nested Item tags not allowed!!!"));
    EXPECT_TRUE(InLog("Unrecognized tag in Items reader: <trinket>"));
    EXPECT_TRUE(InLog("nested bonus tags not allowed!"));
    EXPECT_TRUE(InLog("bonus tag not closed!"));
    // The inner element's end tag closes the outer item; the inner ones never enter. An item
    // that ends inside its bonus still enters, with that bonus.
    ASSERT_EQ(r.GetTypeCount(), 3);
    EXPECT_EQ(r.GetType(0)->id, "outer");
    EXPECT_EQ(r.GetType(1)->id, "open");
    EXPECT_EQ(r.GetType(1)->bonus.health, 2);
    // The inner bonus is skipped whole, so health stays 3 and is not overwritten with 9.
    EXPECT_EQ(r.GetType(2)->bonus.health, 3);
    // Skipped elements use up no number: inner and deep leave no gap, and the third listed type is
    // number 3.
    EXPECT_EQ(r.GetType(2)->number, 3);
}

// Saves, reads into a second registry and compares the types field by field. A few pieces of the
// text are checked too, to fix the layout and the order of attributes.
TEST_F(ItemsFile, SavedAndReadAgainGivesTheSameTypesWithTheScriptInline) {
    CZRItemRegistry& r = LoadStandard(kItems);
    ASSERT_EQ(r.Save("saved.xml"), nullptr);
    ErrName err = nullptr;
    uint32_t size = 0;
    std::unique_ptr<char[]> text = ReadWholeFile("saved.xml", &err, &size);
    ASSERT_NE(text, nullptr);
    const std::string saved(text.get(), size);
    EXPECT_EQ(saved.find("zs_file"), std::string::npos);
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // file begins with these lines.
    EXPECT_EQ(saved.rfind("\t<items>\r\n\t\t<item\r\n\t\t\tid=\"potion\"\r\n", 0), 0u) << saved.substr(0, 60);
    EXPECT_NE(saved.find("\t\t\tcursed=\"0\">\r\n\t\t\t<bonus\r\n\t\t\t\thealth=\"10\"\r\n"), std::string::npos);
    // The charm has no bonus element in kItems, yet one full of zeros is written for it.
    EXPECT_NE(saved.find("\t\t\t\texperience=\"0\"/>\r\n\t\t</item>\r\n"), std::string::npos);  // every type a bonus

    // A separate registry has no records of an earlier reading to fall back on, so what it holds
    // comes from the saved file alone.
    CZRItemRegistry again;
    ASSERT_EQ(again.Load("saved.xml"), nullptr);
    ASSERT_EQ(again.GetTypeCount(), r.GetTypeCount());
    for (int32_t i = 0; i < r.GetTypeCount(); ++i) {
        EXPECT_TRUE(again.GetType(i)->SameDefinition(*r.GetType(i))) << r.GetType(i)->id;
        // The compiled flag is no part of SameDefinition, so it needs a check of its own.
        EXPECT_EQ(again.GetType(i)->compiled, r.GetType(i)->compiled) << r.GetType(i)->id;
    }
    // The script that came from a file is now inline text and no longer depends on that file.
    EXPECT_EQ(again.FindTypeByName("flare")->usescript, kFlareScript);
}

// Uses one world for a chain of steps: reload, custom types on top, marking of new types, the
// chooser, and the export. Later steps rely on the registries left by the earlier ones.
TEST_F(ItemsFile, ReloadingRenumbersAndCustomTypesWinEveryLookup) {
    LoadStandard(kItems);
    CZRItemType* oldPotion = FindItemTypeByName("potion");
    // The order is turned round and the definitions differ, so salve becomes number 1 and potion
    // number 2.
    LoadStandard("<items><item id='salve'/><item id='potion'/></items>");
    EXPECT_EQ(GetStandardItemRegistry().FindTypeByName("potion")->number, 2);
    EXPECT_EQ(GetStandardItemRegistry().FindTypeByName("salve")->number, 1);
    EXPECT_EQ(oldPotion->id, "potion");  // items made from the old record still see it

    world->WriteFile("game/itemsCustom.xml", "<items><item id='potion' description='Strong' usecount='5' usescript='Mark(owner, 5);'/>"
                                             "<item id='rope'/></items>");
    ASSERT_EQ(GetCustomItemRegistry().Load("game/itemsCustom.xml"), nullptr);
    EXPECT_EQ(FindItemTypeByName("potion"), GetCustomItemRegistry().FindTypeByName("potion"));
    EXPECT_EQ(FindItemTypeByName("salve"), GetStandardItemRegistry().FindTypeByName("salve"));
    std::unique_ptr<CZRItem> item(CreateItemByType("potion"));
    ASSERT_NE(item, nullptr);
    // The custom potion gives 5 uses where a standard one would not, so the count shows which
    // registry the item came from.
    EXPECT_EQ(item->GetUseCount(), 5);
    EXPECT_EQ(CreateItemByType("nothing"), nullptr);
    // Marking comes before the chooser is asked, because the chooser leaves out a standard type
    // only when the custom type of the same id is not marked new.
    MarkNewItemTypes(GetCustomItemRegistry(), GetStandardItemRegistry());
    EXPECT_EQ(GetCustomItemRegistry().FindTypeByName("potion")->isNew, 0);
    EXPECT_EQ(GetCustomItemRegistry().FindTypeByName("rope")->isNew, 1);

    // The editor's chooser: the replaced standard potion is left out.
    EXPECT_EQ(GetItemChooserList(), (std::vector<std::string>{"<None>", "salve", "potion", "rope"}));
    // Position 0 is for no type and 1 for "<None>", so the types begin at 2: salve 2, potion 3,
    // rope 4.
    EXPECT_EQ(GetItemComboIndex(FindItemTypeByName("potion")), 3);
    EXPECT_EQ(GetItemComboIndex(oldPotion), 3);  // by id
    EXPECT_EQ(GetItemComboIndex(nullptr), 0);
    EXPECT_EQ(GetItemComboName(2), "salve");
    // Position 1 is the "<None>" line, which is no type; position 5 lies one past rope. Both give
    // an empty name.
    EXPECT_EQ(GetItemComboName(1), "");
    EXPECT_EQ(GetItemComboName(5), "");

    // The texts to translate: each type's id and description.
    ASSERT_EQ(GetCustomItemRegistry().ExportTranslations("items.table.xml"), nullptr);
    CTextTable table;
    ASSERT_EQ(table.LoadFile("items.table.xml"), nullptr);
    // Two custom types with an id and a description each make 2 * 2 = 4 entries. The rope has no
    // description, and its empty text still counts.
    EXPECT_EQ(table.GetEntryCount(), 4u);
    EXPECT_NE(table.Find("Strong"), nullptr);
    EXPECT_NE(table.Find("rope"), nullptr);
}

// Every game's start reads the standard file again: a type read as it was keeps its record (so
// the registry does not grow game after game, and items of an earlier reading keep theirs), a
// changed type gets a new record beside the old one, and a dropped type's record stays alive.
TEST_F(ItemsFile, ReadingAFileAgainKeepsTheRecordsOfUnchangedTypes) {
    CZRItemRegistry& standard = LoadStandard(kItems);
    // The count covers all records the registry owns, not just those listed, so it would show
    // growth that GetTypeCount hides.
    const size_t records = standard.GetRecordCount();
    std::vector<CZRItemType*> first;
    for (int32_t i = 0; i < standard.GetTypeCount(); ++i) first.push_back(standard.GetType(i));
    ASSERT_EQ(first[0]->id, "potion");
    std::unique_ptr<CZRItem> item(CreateItemByType("potion"));
    ASSERT_NE(item, nullptr);

    // Unchanged files must be stable over any number of readings, so the same file is read three
    // more times and the very same pointers are expected at the same places.
    for (int game = 0; game < 3; ++game) {
        LoadStandard(kItems);
        EXPECT_EQ(standard.GetRecordCount(), records) << game;
        ASSERT_EQ(standard.GetTypeCount(), static_cast<int32_t>(first.size()));
        for (size_t i = 0; i < first.size(); ++i) {
            EXPECT_EQ(standard.GetType(static_cast<int32_t>(i)), first[i]) << game << " " << i;
            EXPECT_EQ(first[i]->number, static_cast<int32_t>(i) + 1);
        }
    }
    // The item still points at a listed record, not at a leftover of the first reading.
    EXPECT_EQ(item->GetType(), first[0]);

    // The potion changed, the flare and the salve dropped, the charm as it was: the potion gets a
    // new record beside the old one, which stays alive for the item made from it.
    const char kChanged[] = "<items><item id='potion' description='Changed'/><item id='charm'/></items>";
    CZRItemType* const charm = standard.FindTypeByName("charm");
    LoadStandard(kChanged);
    // Of the two types read, the charm matches its old record and its new one is dropped, while
    // the potion matches none. That leaves 4 + 1 = 5 records, with flare and salve owned but
    // unlisted.
    EXPECT_EQ(standard.GetRecordCount(), records + 1);
    EXPECT_NE(standard.FindTypeByName("potion"), first[0]);
    EXPECT_EQ(standard.FindTypeByName("potion")->description, "Changed");
    EXPECT_EQ(standard.FindTypeByName("charm"), charm);
    EXPECT_EQ(standard.FindTypeByName("charm")->number, 2);
    EXPECT_EQ(standard.FindType("flare"), -1);
    // The item keeps the definition it was made with; a reload does not change items that already
    // exist.
    EXPECT_EQ(item->GetType()->description, "Heals");
    LoadStandard(kChanged);
    // This time the changed potion finds its own record from the previous reading, so nothing is
    // added.
    EXPECT_EQ(standard.GetRecordCount(), records + 1);
}

// Goes through the ways a zs_file can yield no text, with one working path among them. The load
// itself succeeds in all of these cases.
TEST_F(ItemsFile, MissingAndEscapingScriptFilesLeaveTheInlineScript) {
    // Types a and e climb out with "..", b is absolute, c stays inside but names no file, and d is
    // good once its backslashes are turned. The doubled backslashes in the items file are single
    // by the time a path is logged.
    CZRItemRegistry& r = LoadStandard("<items><item id='a' zs_file='../outside.zs' usescript='Mark(owner, 1);'/>"
                                      "<item id='b' zs_file='/etc/passwd'/><item id='c' zs_file='scripts/none.zs'/>"
                                      "<item id='d' zs_file='scripts\\\\flare.zs' scripttarget='Location'/>"
                                      "<item id='e' zs_file='scripts\\\\..\\\\..\\\\x.zs'/></items>");
    EXPECT_EQ(r.FindTypeByName("a")->usescript, "Mark(owner, 1);");
    EXPECT_EQ(r.FindTypeByName("a")->compiled, 1);
    EXPECT_EQ(r.FindTypeByName("b")->usescript, "");
    // No file and no inline script leave nothing to compile, so the flag stays 0.
    EXPECT_EQ(r.FindTypeByName("c")->compiled, 0);
    EXPECT_EQ(r.FindTypeByName("d")->usescript, kFlareScript);  // backslashes separate folders too
    EXPECT_EQ(r.FindTypeByName("e")->usescript, "");
    EXPECT_TRUE(InLog("zs_file of item e leaves the game's folders: scripts\\..\\..\\x.zs"));
    // Load empties the list before it opens the file, so a failed load leaves no types rather than
    // those of the previous file.
    EXPECT_NE(GetStandardItemRegistry().Load("data/none.xml"), nullptr);
    EXPECT_EQ(GetStandardItemRegistry().GetTypeCount(), 0);
}

// What the interface and the sound are told.
struct TRecorder : IZRInterface, IZRSound {
    // The pointers serve for comparison only, since a last use deletes the item.
    void NotifyItemUsed(CZRItem* item) override { used.push_back(item); }
    // Joins the arguments with spaces in the order of the parameters, from name to volume, so that
    // a test can compare a whole call with one string.
    bool CreateSound(const char* name, int32_t priority, int32_t channelType, int32_t x, int32_t y, uint32_t flags,
                     int32_t volume) override {
        sounds.push_back(std::string(name) + " " + std::to_string(priority) + " " + std::to_string(channelType) + " " +
                         std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(flags) + " " +
                         std::to_string(volume));
        return true;
    }
    std::vector<CZRItem*> used;
    std::vector<std::string> sounds;
};

// ItemWorld with kItems loaded and both ports led to one recorder, for tests that use items
// instead of just reading types.
class ItemUse : public ItemWorld {
protected:
    // The base must run first: loading kItems needs the script engine, the Mark module and the
    // flare's file it prepares. The marks are shared by all tests and start empty here.
    void SetUp() override {
        ItemWorld::SetUp();
        LoadStandard(kItems);
        g_Marks.clear();
    }
    // Declared ahead of the two scopes below, so it is destroyed after them and they don't outlive
    // what they point at.
    TRecorder rec;
    TZRPortScope<IZRInterface> ui{GetWorld().Ports().ui, &rec};
    TZRPortScope<IZRSound> sound{GetWorld().Ports().sound, &rec};
};

TEST_F(ItemUse, TheLastUseDeletesTheItemAndTheScriptSeesNoUsesAfterIt) {
    CZRScriptObj* hero = Spawn({1000, 1000});
    CZRItem* potion = Give(hero, "potion");
    // The script will delete the item, so its handle is kept for asking afterwards whether it is
    // gone.
    const uint16_t handle = static_cast<uint16_t>(potion->GetHandle());
    EXPECT_TRUE(potion->IsUsable());
    // 0xFFFF means no target object; the potion's script takes none, so the use is accepted.
    ASSERT_EQ(UseItem(potion, 0xFFFF, {0, 0}), nullptr);
    EXPECT_EQ(CountItemUseScripts(), 1u);
    EXPECT_EQ(rec.sounds, std::vector<std::string>{"gulp 300 6 -1 -1 0 100"});
    // The interface and the sound are told at the moment of use, before the script has had time to
    // run.
    EXPECT_EQ(rec.used, std::vector<CZRItem*>{potion});
    world->Run(50);
    // The script marks GetUseCount before and after ItemUsed(1): 1 - 1 = 0, and the second call
    // still answers although the item is deleted by then.
    EXPECT_EQ(MarksOf(hero), (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(LookupItem(handle), nullptr);
    EXPECT_EQ(hero->GetItemCount(), 0);
    EXPECT_EQ(CountItemUseScripts(), 0u);  // the holder went with its script
}

TEST_F(ItemUse, AnItemWithoutScriptIsRefusedWithoutSoundOrNotice) {
    CZRScriptObj* hero = Spawn({1000, 1000});
    CZRItem* charm = Give(hero, "charm");
    EXPECT_FALSE(charm->IsUsable());
    // The refusal comes before any effect: no script holder, no sound, no notice, and the charm
    // stays with its carrier.
    EXPECT_EQ(UseItem(charm, 0xFFFF, {0, 0}), ERR_NOTUSABLE);
    EXPECT_EQ(CountItemUseScripts(), 0u);
    EXPECT_TRUE(rec.sounds.empty());
    EXPECT_TRUE(rec.used.empty());
    EXPECT_EQ(hero->GetItemCount(), 1);
}

// Covers a point target, a missing object, a dead object and a living one, and then lets all
// accepted uses run together.
TEST_F(ItemUse, TargetsByKindAndADeadTargetRefuses) {
    CZRScriptObj* hero = Spawn({1000, 1000});
    CZRScriptObj* friendUnit = Spawn({1200, 1000});
    CZRItem* flare = Give(hero, "flare");
    ASSERT_EQ(UseItem(flare, 0xFFFF, {2500, 3100}), nullptr);
    CZRItem* salve = Give(hero, "salve");
    ASSERT_EQ(GetItemTargetKind(salve), kItemTargetObject);
    EXPECT_EQ(UseItem(salve, 0xFFFF, {0, 0}), ERR_NOTUSABLE);  // no object
    // Health 0 makes the target dead for this check; it is set back to 50 below so that the same
    // unit can be accepted.
    friendUnit->health = 0;
    EXPECT_EQ(UseItem(salve, static_cast<uint16_t>(friendUnit->GetHandle()), {0, 0}), ERR_NOTUSABLE);
    friendUnit->health = 50;
    // Two uses at once: two holders, two scripts.
    ASSERT_EQ(UseItem(salve, static_cast<uint16_t>(friendUnit->GetHandle()), {0, 0}), nullptr);
    ASSERT_EQ(UseItem(salve, static_cast<uint16_t>(friendUnit->GetHandle()), {0, 0}), nullptr);
    // The world has not run since the flare was used, so its script is still waiting: 1 flare and
    // 2 salves make 3.
    EXPECT_EQ(CountItemUseScripts(), 3u);  // the flare's too
    // Long enough for the salve scripts, which sleep 200 before they mark the target.
    world->Run(500);
    EXPECT_EQ(MarksOf(hero), (std::vector<int32_t>{2500, 3100}));
    EXPECT_EQ(MarksOf(friendUnit), (std::vector<int32_t>{7, 7}));
    // Two uses, each script taking one, bring the salve to 0 and it is deleted. The flare's script
    // does not call ItemUsed, so the flare keeps its uses.
    EXPECT_EQ(hero->GetItemCount(), 1);  // the salve's two uses are spent; the flare stays
    EXPECT_EQ(hero->GetItem(0), flare);
}

TEST_F(ItemUse, WithoutOwnerTheScriptRunsWithAnEmptyOwner) {
    std::unique_ptr<CZRItem> flare(CreateItemByType("flare"));
    // Calls the item directly, giving the target object's handle and then the point's x and y.
    ASSERT_EQ(flare->Use(0xFFFF, 5, 6), nullptr);
    EXPECT_TRUE(InLog("Using Item without owner"));
    world->Run(10);
    // The owner is empty, so there is no object whose marks could be asked for. The total is
    // checked instead: one mark for x and one for y.
    EXPECT_EQ(g_Marks.size(), 2u);
}

TEST_F(ItemUse, BonusesComeFromTheTypeAndImportantItemsStay) {
    CZRScriptObj* hero = Spawn({1000, 1000});
    CZRItem* potion = Give(hero, "potion");
    const CZRItemType* type = potion->GetType();
    ASSERT_NE(type, nullptr);
    EXPECT_FALSE(type->placeholder);
    EXPECT_EQ(type->bonus.health, 10);
    EXPECT_EQ(type->bonus.maxattack, 2);
    EXPECT_EQ(type->bonus.experience, 6);
    // The potion's important='YES' counts as yes and forbids dropping it. The flare's 'true' does
    // not count, so the flare can be dropped.
    EXPECT_FALSE(potion->IsDroppable());
    EXPECT_TRUE(Give(hero, "flare")->IsDroppable());
}

// A carrier that goes takes its items with it; a use script still running when the game ends
// goes with its holder.
TEST_F(ItemUse, ItemsGoWithTheirCarrierAndRunningUsesWithTheGame) {
    // Two endings: the carrier is deleted while a use script sleeps, and later all use scripts are
    // deleted while one is waiting.
    CZRScriptObj* hero = Spawn({1000, 1000});
    CZRScriptObj* other = Spawn({1100, 1000});
    const uint16_t a = static_cast<uint16_t>(Give(hero, "salve")->GetHandle());
    const uint16_t b = static_cast<uint16_t>(Give(hero, "flare")->GetHandle());
    ASSERT_EQ(UseItem(LookupItem(a), static_cast<uint16_t>(other->GetHandle()), {0, 0}), nullptr);
    world->Run(50);  // the salve's script sleeps
    // The hero was spawned first, so its handle is the first entry; it is removed because the hero
    // is deleted here and not by TearDown.
    m_Spawned.erase(m_Spawned.begin());
    delete hero;
    EXPECT_EQ(LookupItem(a), nullptr);
    EXPECT_EQ(LookupItem(b), nullptr);
    // The running use does not depend on its item: the salve is gone, its script and holder are
    // still there.
    EXPECT_EQ(CountItemUseScripts(), 1u);
    world->Run(500);  // ItemUsed finds no item any more
    // The script still wakes and marks its target, as the target was not the carrier that went.
    EXPECT_EQ(MarksOf(other), std::vector<int32_t>{7});
    EXPECT_EQ(CountItemUseScripts(), 0u);

    CZRItem* salve = Give(other, "salve");
    ASSERT_EQ(UseItem(salve, static_cast<uint16_t>(other->GetHandle()), {0, 0}), nullptr);
    // The script has not run yet at this point, so deleting the holders must keep it from ever
    // marking or spending a use.
    DeleteItemUseScripts();
    EXPECT_EQ(CountItemUseScripts(), 0u);
    world->Run(1000);
    EXPECT_EQ(MarksOf(other), std::vector<int32_t>{7});
    // Both uses are left, because the script was deleted before it could reach ItemUsed.
    EXPECT_EQ(salve->GetUseCount(), 2);
}

// A saved item whose type is gone comes back with a placeholder type: not usable, no bonuses.
TEST_F(ItemUse, AnItemWhoseTypeIsGoneLoadsWithAPlaceholder) {
    std::unique_ptr<CZRItem> potion(CreateItemByType("potion"));
    // The type gives 1 use, so a count of 3 after loading can only have come from the saved bytes.
    potion->SetUseCount(3);
    const std::string bytes = SaveObjectBytes(potion.get(), "item");
    potion.reset();
    // The potion's old record is still owned by the registry but no longer listed, and lookup by
    // name goes through the list. For the loading item its type is therefore gone.
    LoadStandard("<items><item id='other'/></items>");
    g_Log.clear();
    std::unique_ptr<CZRItem> loaded(LoadObjectBytes<CZRItem>(bytes, "item"));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetTypeName(), "potion");
    EXPECT_EQ(loaded->GetUseCount(), 3);
    EXPECT_FALSE(loaded->IsUsable());
    EXPECT_EQ(loaded->Use(0xFFFF, 0, 0), ERR_NOTUSABLE);
    ASSERT_NE(loaded->GetType(), nullptr);
    EXPECT_TRUE(loaded->GetType()->placeholder);  // its bonuses count for nothing
    EXPECT_TRUE(InLog("Item type potion no longer exists: the item can no longer be used"));
}

// A use script saved while it sleeps goes on in a fresh world as it would have.
TEST_F(ItemUse, SavedWhileAUseScriptRunsGoesOnWithTheSameChecksums) {
    CZRScriptObj* hero = Spawn({1000, 1000});
    CZRScriptObj* target = Spawn({1100, 1000});
    Give(hero, "salve");
    CZRItem* salve = hero->GetItem(0);
    ASSERT_EQ(UseItem(salve, static_cast<uint16_t>(target->GetHandle()), {0, 0}), nullptr);
    // The script sleeps 200, so after 100 it is in the middle of its sleep when the game is saved.
    world->Run(100);
    // Serves both saving and loading, so the parts pass the stream in the same order. hero and
    // target are captured by reference, which lets loading fill them in.
    auto body = [&](CZRPersistStream& s) {
        PersistObjPtr(hero, s, "hero");
        PersistObjPtr(target, s, "target");
        PersistItemUseScripts(s);
    };
    const std::string bytes = SaveRunningGame(*world, body);
    // Plays the first world to the end after saving; its checksum and marks are what the loaded
    // game must reach.
    world->Run(1000);
    const uint32_t checksum = world->checksum;
    const std::vector<int32_t> marks = MarksOf(target);
    EXPECT_EQ(marks, std::vector<int32_t>{7});
    EXPECT_EQ(hero->GetItem(0)->GetUseCount(), 1);
    // The handles are kept because the loaded objects come back under the same ones, and TearDown
    // needs them.
    const uint16_t heroHandle = static_cast<uint16_t>(hero->GetHandle());
    const uint16_t targetHandle = static_cast<uint16_t>(target->GetHandle());

    // A fresh world with the same item types.
    m_Spawned.clear();
    delete hero;
    delete target;
    world.reset();
    world = std::make_unique<CTestWorld>();
    // Repeats the steps of SetUp in their order. The flare's file must again be there before
    // LoadStandard reads it.
    ASSERT_EQ(world->SetupScripts({RegisterMarkModule}), nullptr);
    ASSERT_EQ(world->RegisterClasses(), nullptr);
    world->MakeMap(TRect{0, 0, 8191, 8191});
    world->StartScheduler();
    world->WriteFile("scripts/flare.zs", kFlareScript);
    LoadStandard(kItems);
    // Clears the marks of the first run, so that those found later were made by the resumed
    // script.
    g_Marks.clear();
    // Set to null so that a pointer found afterwards was surely filled in by the load.
    hero = target = nullptr;
    ASSERT_EQ(LoadRunningGame(*world, bytes, body), nullptr);
    ASSERT_NE(hero, nullptr);
    m_Spawned = {heroHandle, targetHandle};
    EXPECT_EQ(CountItemUseScripts(), 1u);
    // The same 1000 as the first world ran after saving, since the checksums can be compared only
    // at the same game time.
    world->Run(1000);
    EXPECT_EQ(MarksOf(target), marks);
    EXPECT_EQ(world->checksum, checksum);
    ASSERT_EQ(hero->GetItemCount(), 1);
    EXPECT_EQ(hero->GetItem(0)->GetUseCount(), 1);
    EXPECT_EQ(CountItemUseScripts(), 0u);
}

}  // namespace

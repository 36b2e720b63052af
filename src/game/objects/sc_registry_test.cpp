/*
 * Tests the loading of script classes from folders of class files: linking to parents, inheritance
 * of values, sounds and methods, ancestry questions, object creation and entity look-up, and also
 * the season helpers. Most tests take the registry made in SetUp, call LoadAll on a fixture folder
 * and then compare the classes and the collected log text with what those fixture files hold.
 * Tests of failing or unusual folders make registries of their own. The hooks of the world and the
 * game season are shared by the whole program, so a test must set them before the calls that read
 * them.
 */
#include "game/objects/sc_registry.h"

#include "engine/core/log.h"
#include "engine/core/memory.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "engine/files/scratch_folder.h"
#include "game/objects/cmd_registry.h"
#include "game/objects/fixture_classes_test_util.h"
#include "game/objects/map_obj.h"
#include "game/objects/script_class.h"
#include "game/objects/seasons.h"
#include "game/world/world.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <cstring>
#include <memory>
#include <string>

namespace {

class SCRegistryTest : public FixtureClassesTest {
protected:
    void SetUp() override {
        FixtureClassesTest::SetUp();
        // Made after the base set-up and through the factory, not as a local object: IsHeirOf
        // looks classes up through GetSCRegistry(), so the heir tests need this registry to be the
        // global one.
        m_Reg = CreateSCRegistry();
    }
    // Gives null for a name that is not registered, so a test must check the result before it
    // follows the pointer. Case counts: "Walker" is found, "walker" is not.
    CZRScriptClass* Find(const char* name) const { return m_Reg->FindClass(name); }

    CZRSCRegistry* m_Reg = nullptr;
};

TEST_F(SCRegistryTest, LoadsTheFixtureChain) {
    // A null result means success. The collected log is printed when the load fails, as it names
    // the file and the reason.
    ASSERT_EQ(m_Reg->LoadAll("good"), nullptr) << g_FixtureClassLog;
    EXPECT_TRUE(m_Reg->IsLoaded());
    // Eight files, one altid; "readme.sc.xml.txt" is not a class file.
    EXPECT_EQ(m_Reg->GetClassMap().size(), 9u);
    EXPECT_EQ(Find("NotAClass"), nullptr);
    // "Person" is an alternative id: it is a second key to the same object, not a copy, so the
    // pointers are equal.
    EXPECT_EQ(Find("Person"), Find("Walker"));
    EXPECT_EQ(Find("walker"), nullptr);

    CZRScriptClass* base = Find("Base");
    CZRScriptClass* walker = Find("Walker");
    CZRScriptClass* bowman = Find("Bowman");
    ASSERT_TRUE(base && walker && bowman);
    EXPECT_EQ(bowman->GetParent(), walker);
    // A class without a parent has depth 0 and each heir one more than its parent: Base 0, Walker
    // 1, Bowman 2. CommonAncestor relies on these numbers.
    EXPECT_EQ(bowman->GetDepth(), 2);

    // Three levels: given values win, unset ones come down the chain.
    EXPECT_EQ(base->m_speed, 12);
    // A value of 0 counts as given, so Base's 12 does not replace it, and Bowman receives Walker's
    // 0 and not the 12 further up.
    EXPECT_EQ(walker->m_speed, 0);
    EXPECT_EQ(bowman->m_speed, 0);
    EXPECT_EQ(bowman->m_maxhealth, 100);
    EXPECT_EQ(bowman->m_sight, 7);
    EXPECT_EQ(bowman->m_range, 12);
    // No class above Walker gives a range and this property has no fallback, so the mark for "not
    // given" stays visible to callers.
    EXPECT_EQ(walker->m_range, kUnsetInt);
    // This property falls back to 1, but only in classes with a parent: Bowman gives 4, Walker
    // gets the 1, and Base as a root keeps the mark.
    EXPECT_EQ(bowman->m_snapdistance, 4);
    EXPECT_EQ(walker->m_snapdistance, 1);
    EXPECT_EQ(base->m_snapdistance, kUnsetInt);
    EXPECT_EQ(walker->m_damage_type, kDamageSlash);  // "Slash" was invalid: taken from Base
    // The word after "for" is the rejected attribute value, not the name of the class. Damage
    // types are compared with case, so "Slash" is not "slash".
    EXPECT_TRUE(Logged("Invalid attack type in class definition for Slash"));
    EXPECT_EQ(base->m_auto_repair, 1);
    EXPECT_EQ(walker->m_auto_repair, 1);
    // Bit numbers are places in the list of specialities: 1 is berserk and 6 is charge. Walker's
    // own list replaces Base's and is not merged with it, which is why bit 6 is missing below.
    EXPECT_EQ(base->m_speciality, (1 << 1) | (1 << 6));
    EXPECT_EQ(walker->m_speciality, 1 << 1);
    // A given interface starts again from thumb and health together, 0x30, whatever the parent
    // has. Walker's 0x30 therefore holds nothing of Base's 0x11, and Bowman takes Walker's value
    // whole.
    EXPECT_EQ(base->m_interface, 0x11);
    EXPECT_EQ(walker->m_interface, 0x30);
    EXPECT_EQ(bowman->m_interface, 0x30);
    EXPECT_EQ(bowman->m_itemtypes, "food,wood");
    EXPECT_EQ(bowman->m_help, "Base help");
    EXPECT_EQ(walker->m_exit_vector_x, 3);  // x unset in Walker: both from Base
    EXPECT_EQ(walker->m_exit_vector_y, 4);

    // Sounds: Walker silences animation 4 for itself and its heirs.
    EXPECT_EQ(base->GetAnimSound(4), "hit");
    EXPECT_EQ(base->GetAnimSound(5), "swing");
    EXPECT_EQ(walker->GetAnimSound(4), "");
    EXPECT_EQ(bowman->GetAnimSound(4), "");
    EXPECT_EQ(bowman->GetAnimSound(5), "swing");
    EXPECT_EQ(bowman->GetAnimSound(8), "scream");
    EXPECT_EQ(bowman->GetAnimSound(9), "fall");
    EXPECT_EQ(bowman->GetAnimSound(12), "hum");
    EXPECT_EQ(bowman->GetSelectSound(), "pick");

    // Methods: idle from Base; Walker's attack on an object and Bowman's on a point are both there.
    EXPECT_EQ(walker->GetMethods().size(), 3u);
    EXPECT_EQ(bowman->GetMethods().size(), 4u);
    EXPECT_EQ(bowman->GetVerifiers().size(), 1u);
    EXPECT_EQ(bowman->GetCompletions().size(), 1u);
    std::string s;
    // A class's own scripts stand before the inherited ones. A script that fails to compile takes
    // no place in the list and does not make the load fail.
    ASSERT_EQ(bowman->GetBehaviourCount(), 2);
    EXPECT_TRUE(bowman->GetBehaviourScript(0, &s));
    EXPECT_EQ(s, "scripts/behave2.zs");
    EXPECT_TRUE(Logged("Can't compile Behavior Script: scripts/broken.zs"));
    // The list ends at kMaxBehaviourScripts. What no longer fits from the parent is dropped with a
    // message, and the class stays usable.
    EXPECT_EQ(Find("Shed")->GetBehaviourCount(), 3);
    EXPECT_TRUE(Logged("class can't inherit behavior from parent. Too many behavior scripts"));

    // Values: Base's value0 shared down the chain; Bowman's value1 failed to compile.
    EXPECT_EQ(bowman->GetInfoValue(0).help, "Health");
    EXPECT_EQ(bowman->GetInfoValue(0).script, base->GetInfoValue(0).script);
    // An inherited value shares the script pointer without owning it; otherwise both destructors
    // would free the same script.
    EXPECT_EQ(bowman->GetInfoValue(0).ownsScript, 0);
    // The value counts as given even though its script failed, so nothing is taken from the parent
    // in its place.
    EXPECT_EQ(bowman->GetInfoValue(1).script, nullptr);

    // Default commands, the misplaced and unknown ones only logged.
    CZRScriptClass* hut = Find("Hut");
    EXPECT_EQ(m_Cmds.GetDefaultCmds(hut, "Walker", false).size(), 1u);
    EXPECT_EQ(m_Cmds.GetDefaultCmds(hut, "", true).size(), 1u);
    EXPECT_TRUE(Logged("Unknown Command: nosuchcmd"));
    EXPECT_TRUE(Logged("Unrecognized tag in script class: <bogus>"));
    EXPECT_TRUE(Find("DefItemHolder")->GetNoDefCmdInherit());
    // The entity of this class is cleared on loading unless destination locks are made visible.
    EXPECT_EQ(Find("DestLock")->GetEntityName(0), "");

    // A second LoadAll does nothing.
    int loads = m_Compiler.loads;
    EXPECT_EQ(m_Reg->LoadAll("good"), nullptr);
    EXPECT_EQ(m_Compiler.loads, loads);
}

// IsHeirOf keeps its answers per class: a text buffer reused for another name, and a parent
// linked anew, must still be answered from the current classes.
TEST_F(SCRegistryTest, HeirAnswersFollowTheTextAndTheParents) {
    ASSERT_EQ(m_Reg->LoadAll("good"), nullptr) << g_FixtureClassLog;
    CZRScriptClass* bowman = Find("Bowman");
    CZRScriptClass* hut = Find("Hut");
    ASSERT_TRUE(bowman && hut);
    // One array is used for several names on purpose: the address stays the same while the text
    // changes.
    char buffer[16] = "Person";
    EXPECT_TRUE(bowman->IsHeirOf(buffer));
    std::snprintf(buffer, sizeof buffer, "Hut");
    // The address matches the answer kept for "Person", so only the comparison of the text
    // prevents a wrong true.
    EXPECT_FALSE(bowman->IsHeirOf(buffer));
    std::snprintf(buffer, sizeof buffer, "Person");
    EXPECT_TRUE(bowman->IsHeirOf(buffer));
    // Here the text is the same but the address differs, so the answer has to be found by its
    // text.
    EXPECT_TRUE(bowman->IsHeirOf(std::string("Person").c_str()));

    CZRScriptClass* parent = bowman->GetParent();
    // The kept answers for "Person" and "Hut" come from the old chain. Linking a new parent has to
    // make them void, or both checks below would get the old results.
    bowman->SetParent(hut);
    EXPECT_FALSE(bowman->IsHeirOf("Person"));
    EXPECT_TRUE(bowman->IsHeirOf("Hut"));
    // The old parent is linked again, which must void the answers a second time.
    bowman->SetParent(parent);
    EXPECT_TRUE(bowman->IsHeirOf("Person"));
    EXPECT_FALSE(bowman->IsHeirOf("Hut"));
}

TEST_F(SCRegistryTest, Ancestry) {
    ASSERT_EQ(m_Reg->LoadAll("good"), nullptr) << g_FixtureClassLog;
    CZRScriptClass* base = Find("Base");
    CZRScriptClass* walker = Find("Walker");
    CZRScriptClass* bowman = Find("Bowman");
    CZRScriptClass* hut = Find("Hut");
    CZRScriptClass* shed = Find("Shed");
    EXPECT_TRUE(base->IsAncestorOf(bowman));
    EXPECT_FALSE(bowman->IsAncestorOf(base));
    EXPECT_TRUE(bowman->InheritsFrom(base));
    // A class counts as its own ancestor and heir, while null is neither. IsHeirOf("Bowman") below
    // follows the same rule.
    EXPECT_TRUE(bowman->InheritsFrom(bowman));
    EXPECT_FALSE(bowman->InheritsFrom(nullptr));
    EXPECT_FALSE(base->IsAncestorOf(nullptr));
    EXPECT_TRUE(bowman->IsHeirOf("Person"));
    EXPECT_TRUE(bowman->IsHeirOf("Bowman"));
    EXPECT_FALSE(bowman->IsHeirOf("Hut"));
    EXPECT_FALSE(bowman->IsHeirOf("Nobody"));
    EXPECT_FALSE(bowman->IsHeirOf(nullptr));
    // The deeper class climbs until both are at equal depth, then both climb together. For Base
    // (0) and Bowman (2), Bowman climbs twice and meets Base. Classes under different roots run
    // out of parents together and give null.
    EXPECT_EQ(CZRScriptClass::CommonAncestor(bowman, bowman), bowman);
    EXPECT_EQ(CZRScriptClass::CommonAncestor(bowman, walker), walker);
    EXPECT_EQ(CZRScriptClass::CommonAncestor(base, bowman), base);
    EXPECT_EQ(CZRScriptClass::CommonAncestor(shed, hut), hut);
    EXPECT_EQ(CZRScriptClass::CommonAncestor(base, hut), nullptr);
    EXPECT_EQ(CZRScriptClass::CommonAncestor(shed, bowman), nullptr);
}

TEST_F(SCRegistryTest, CreatesObjectsByCppClass) {
    ASSERT_EQ(m_Reg->LoadAll("good"), nullptr) << g_FixtureClassLog;
    CZRMapObj* obj = nullptr;
    // Creation accepts the alternative id, and the object still points to the one class behind
    // both names.
    ASSERT_EQ(m_Reg->CreateInstance("Person", &obj), nullptr);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->GetScriptClass(), Find("Walker"));
    EXPECT_EQ(obj->GetClassName(), CZRMapObj::s_ClassName);
    // The caller owns the created object.
    delete obj;

    ASSERT_EQ(m_Reg->CreateInstance("Bowman", &obj), nullptr);
    EXPECT_NE(ZrCast<CZRDecorObj>(obj), nullptr);
    delete obj;

    // The pointer starts with a value that is not null, so the check below proves that the failed
    // call itself writes null. It is never followed.
    obj = reinterpret_cast<CZRMapObj*>(&g_FixtureClassLog);
    EXPECT_EQ(m_Reg->CreateInstance("Ghost", &obj), ERR_NOTFOUND);
    EXPECT_EQ(obj, nullptr);
    EXPECT_TRUE(Logged("Attempting to instanciate an object of undefined class Ghost"));
    // This name does exist in the registry, so the error differs from the one for an undefined
    // class.
    EXPECT_EQ(m_Reg->CreateInstance("Marker", &obj), ERR_BADPARAMS);
    EXPECT_EQ(obj, nullptr);
    // A building class makes a building.
    EXPECT_EQ(m_Reg->CreateInstance("Hut", &obj), nullptr);
    ASSERT_NE(obj, nullptr);
    EXPECT_NE(obj->dwFlags & kMapObjBuilding, 0u);
    delete obj;
    // Built-in classes of subsystems not in this build yet.
    EXPECT_TRUE(IsBuiltInClassAvailable(5));   // CZRHero
    EXPECT_TRUE(IsBuiltInClassAvailable(6));    // CZRDruid
    EXPECT_TRUE(IsBuiltInClassAvailable(15));  // CZRFeedback
    // Town halls are made by their own class.
    EXPECT_TRUE(IsBuiltInClassAvailable(4));
}

TEST_F(SCRegistryTest, BuiltInClassTable) {
    // The order matters as well as the names: classes are addressed by their place here, as in
    // IsBuiltInClassAvailable(5) for CZRHero, so a name inserted in the middle would shift all
    // later numbers.
    static const char* const kNames[] = {
        "CZRScriptObj", "CZRUnit",    "CZRBuilding", "CZRBarrack", "CZRTownHall",  "CZRHero",  "CZRDruid", "CZRGhost",
        "CZRWagon",     "CZRCatapult", "CZRItemHolder", "CZRArea", "CZRAdvArea",  "CZRSacrifice", "CZRDecor", "CZRFeedback",
        "CZRMapObj",    "CZRGate",    "CZRTavern",   "CZRTeleport", "CZROutpost", "CZRShip",  "CZRFlyingUnit"};
    ASSERT_EQ(GetBuiltInClassCount(), 23);
    for (int i = 0; i < 23; ++i) EXPECT_STREQ(GetBuiltInClassName(i), kNames[i]);
    EXPECT_EQ(GetBuiltInClassName(23), nullptr);
}

TEST_F(SCRegistryTest, FailingFolders) {
    struct Case {
        const char* folder;
        // Errors are character pointers and EXPECT_EQ compares addresses, so the very constant is
        // expected; another text with the same words would not pass.
        ErrName error;
        const char* message;
    } cases[] = {
        {"loop", ERR_SC_INHERITANCE_LOOP, "derives from itself."},
        {"noid", ERR_INVALIDFORMAT, "Script class in file noid/NoId.sc.xml has no name"},
        {"nocpp", ERR_INVALIDFORMAT, "Script class NoCpp in file nocpp/NoCpp.sc.xml has no CPP class specified"},
        {"badparent", ERR_SC_INVALID_PARENT, "Undefined class specified for parent of class Orphan"},
        {"badmethod", ERR_SC_SCRIPT, "Compilation failed for script ../scripts/idle.zs"},
        {"nowhere", ERR_PATHNOTFOUND, "Empty directory specified for CZRSCRegistry::Load"},
    };
    for (const Case& k : cases) {
        // Emptied for each folder, so that a message left by an earlier case cannot satisfy this
        // one. The registry is new for the same reason.
        g_FixtureClassLog.clear();
        CZRSCRegistry reg;
        ErrName err = reg.LoadAll(k.folder);
        EXPECT_EQ(err, k.error) << k.folder << ": " << (err ? err : "null");
        EXPECT_TRUE(Logged(k.message)) << k.folder << "\n" << g_FixtureClassLog;
    }
    g_FixtureClassLog.clear();
    CZRSCRegistry reg;
    // A slash at the end of the folder name must not be doubled in the path that the messages
    // show.
    EXPECT_EQ(reg.LoadAll("noid/"), ERR_INVALIDFORMAT);
    EXPECT_TRUE(Logged("Load of script class from file noid/NoId.sc.xml failed\n"));
    EXPECT_TRUE(Logged("CZRScriptClass::AddClass failed for NoId.sc.xml"));
    EXPECT_FALSE(reg.IsLoaded());
}

TEST_F(SCRegistryTest, LoopsAreFoundFromEveryEntry) {
    CZRSCRegistry reg;
    // Load and ResolveParents are called one by one here, so the reading is known to succeed and
    // the loop to be found while linking.
    ASSERT_EQ(reg.Load("loop"), nullptr);
    EXPECT_EQ(reg.ResolveParents(), ERR_SC_INHERITANCE_LOOP);
    EXPECT_TRUE(Logged("Script class A derives from itself."));
    // C only leads into the loop; the walk still ends.
    EXPECT_FALSE(reg.FindClass("C")->IsAncestorOf(reg.FindClass("B")));
}

// Folders built on the spot: suffix matching, the later of two equal names, an empty folder.
TEST(SCRegistryFolders, SuffixAndReplacement) {
    std::string messages;
    CScratchFolder dir;
    CFakeClassCompiler compiler;
    // The hook points to a local object, so the services have to be reset before this test
    // returns.
    GetWorld().Hooks().classCompiler = &compiler;
    // Every class needs an idle method of its own or an inherited one, or the load fails; these
    // classes have no parents, so each one carries it.
    const std::string idle = "<method sig='idle' zs='idle.zs'/>";
    ASSERT_TRUE(dir.WriteFile("idle.zs", "// void, Obj this\n"));
    ASSERT_TRUE(dir.WriteFile("c/a.SC.XML", "<class id='Same' cpp_class='CZRMapObj' entity='first'>" + idle + "</class>"));
    ASSERT_TRUE(dir.WriteFile("c/b.sc.xml", "<class id='Same' cpp_class='CZRMapObj' entity='second'>" + idle + "</class>"));
    ASSERT_TRUE(dir.WriteFile("c/c.sc.xml", "<class id='Other' altid='Dot' cpp_class='CZRMapObj'>" + idle + "</class>"));
    // The contents are no XML, so the load would fail if this file were taken for a class file.
    // The same holds for "sc.xml" below, which lacks the leading dot of the suffix.
    ASSERT_TRUE(dir.WriteFile("c/d.sc.xml.bak", "not xml"));
    ASSERT_TRUE(dir.WriteFile("c/.sc.xml", "<class id='Dot' cpp_class='CZRMapObj'>" + idle + "</class>"));
    ASSERT_TRUE(dir.WriteFile("c/sc.xml", "not xml"));
    ASSERT_TRUE(dir.MakeFolder("empty"));
    ASSERT_TRUE(dir.WriteFile("others/readme.txt", "x"));
    {
        // Each registry lives in a block of its own and is gone before the hooks are reset at the
        // end.
        CZRSCRegistry reg;
        ASSERT_EQ(reg.LoadAll("c"), nullptr);
        // ".sc.xml" itself, a, b and c are read, in that order: the later "Same" wins, and c's
        // alias takes the name of the class in ".sc.xml".
        EXPECT_EQ(reg.GetClassMap().size(), 3u);
        ASSERT_NE(reg.FindClass("Same"), nullptr);
        EXPECT_EQ(reg.FindClass("Same")->GetEntityName(0), "second");
        EXPECT_EQ(reg.FindClass("Dot"), reg.FindClass("Other"));
    }
    {
        CZRSCRegistry reg;
        // A folder with files but no class file loads well and gives an empty map, while the
        // wholly empty folder below is an error.
        EXPECT_EQ(reg.LoadAll("others"), nullptr);
        EXPECT_TRUE(reg.GetClassMap().empty());
    }
    {
        CZRSCRegistry reg;
        EXPECT_NE(reg.LoadAll("empty"), nullptr);
    }
    ResetScriptClassServices();
}

TEST(Seasons, TranslateSeason) {
    // The placeholder is "%season%" in any case, and every occurrence is replaced. Incomplete
    // pieces stay as they are: in "50%%season%x" the first percent sign is kept and the rest
    // matches, which gives "50%springx".
    struct Case {
        const char* path;
        int season;
        const char* result;
    } cases[] = {
        {"a/%SEASON%/b_%Season%.ent.xml", 3, "a/winter/b_winter.ent.xml"},
        {"50%%season%x", 1, "50%springx"},
        {"%season", 2, "%season"},
        {"%seaso%season%", 2, "%seasoautumn"},
        {"plain.bmp", 1, "plain.bmp"},
        {"", 2, ""},
        {"%season%%season%", 1, "springspring"},
    };
    for (const Case& k : cases) {
        char* out = TranslateSeason(k.path, k.season);
        ASSERT_NE(out, nullptr) << k.path;
        EXPECT_STREQ(out, k.result) << k.path;
        // The result is a new block of the memory manager, also when nothing was replaced, and the
        // caller frees it.
        GetMemoryManager()->Free(out);
    }
    std::string messages;
    // A lambda without captures can become a plain function pointer, but it cannot reach a local
    // variable; the static pointer gives it the way to the string.
    static std::string* sink = &messages;
    DebugOutputSink old = SetDebugOutputSink([](const char* t) { *sink += t; });
    DeleteLog();
    EXPECT_EQ(TranslateSeason(nullptr, 1), nullptr);
    // Valid seasons are 1 to 3, so 0, 4 and -1 are refused with null and a message.
    EXPECT_EQ(TranslateSeason("x", 0), nullptr);
    EXPECT_EQ(TranslateSeason("x", 4), nullptr);
    EXPECT_EQ(TranslateSeason("x", -1), nullptr);
    EXPECT_NE(messages.find("Invalid Season Used in TranslateSeason"), std::string::npos);
    DeleteLog();
    // The test's sink writes to a local string, so the old one has to be back before that string
    // is gone.
    SetDebugOutputSink(old);
}

TEST(Seasons, NamesAndNumbers) {
    EXPECT_STREQ(GetSeasonName(0), "invalid");
    EXPECT_STREQ(GetSeasonName(1), "spring");
    EXPECT_STREQ(GetSeasonName(2), "autumn");
    EXPECT_STREQ(GetSeasonName(3), "winter");
    EXPECT_STREQ(GetSeasonName(7), "invalid");
    // The first three letters decide, in any case: "WINdy" is winter, while "wi" is too short and
    // gives 0.
    EXPECT_EQ(ParseSeasonName("WINdy"), 3);
    EXPECT_EQ(ParseSeasonName("Spr"), 1);
    EXPECT_EQ(ParseSeasonName("autumn"), 2);
    EXPECT_EQ(ParseSeasonName("summer"), 0);
    EXPECT_EQ(ParseSeasonName("wi"), 0);
    EXPECT_EQ(ParseSeasonName(""), 0);
    EXPECT_EQ(ParseSeasonName(nullptr), 0);
    for (int s : {-1, 0, 4, 1000}) {
        EXPECT_EQ(CheckSeasonNumber(s), ERR_INVALIDFORMAT) << s;
        EXPECT_EQ(SetGameSeason(s), ERR_BADPARAMS) << s;
    }
    EXPECT_EQ(SetGameSeason(3), nullptr);
    EXPECT_EQ(GetGameSeason(), 3);
    // A refused number leaves the current season as it was.
    EXPECT_EQ(SetGameSeason(9), ERR_BADPARAMS);
    EXPECT_EQ(GetGameSeason(), 3);
    ResetGameSeason();
}

// Entities come from a stand-in view that knows a few names.
class EntityTest : public SCRegistryTest {
protected:
    // Compares the name with s_Names and hands out the address of the integer with the same index.
    // These addresses serve only as identities and are never read as entities.
    static ErrName LoadEntity(const char* name, Entity** out) {
        // Counted before the search, so failed attempts count too; the tests use this to see
        // whether an answer came from the cache.
        ++s_Loads;
        for (int i = 0; i < 4; ++i)
            if (std::strcmp(name, s_Names[i]) == 0) {
                *out = reinterpret_cast<Entity*>(&s_Entities[i]);
                return nullptr;
            }
        return ERR_FILENOTFOUND;
    }
    static Entity* E(int i) { return reinterpret_cast<Entity*>(&s_Entities[i]); }
    void SetUp() override {
        SCRegistryTest::SetUp();
        // Only loadEntity is set; the other view hooks keep their defaults. This has to come after
        // the base set-up and before the load.
        TScriptClassViewHooks hooks;
        hooks.loadEntity = LoadEntity;
        GetWorld().Hooks().classView = hooks;
        s_Loads = 0;
        ASSERT_EQ(m_Reg->LoadAll("good"), nullptr) << g_FixtureClassLog;
        EXPECT_EQ(s_Loads, 0);  // loading the classes loads no entity
    }
    // The pointers can be changed, so a test can make a known name unknown. Being static they
    // outlive the test, which has to put them back.
    static inline const char* s_Names[4] = {"base_any", "walker_winter", "hut", "marker_spring"};
    static inline int s_Entities[4];
    static inline int s_Loads = 0;
};

TEST_F(EntityTest, SeasonsAndFallback) {
    ASSERT_EQ(SetGameSeason(kSeasonSpring), nullptr);
    CZRScriptClass* walker = Find("Walker");
    CZRScriptClass* bowman = Find("Bowman");
    EXPECT_EQ(walker->GetEntity(), E(0));  // no spring name: the parent's
    EXPECT_EQ(bowman->GetEntity(), E(0));
    EXPECT_FALSE(walker->HasEntity());
    // Judged by the names alone: Marker has one for spring, so it has an entity now and none once
    // winter is set below.
    EXPECT_TRUE(Find("Marker")->HasEntity());
    EXPECT_EQ(Find("Marker")->GetEntity(), E(3));
    EXPECT_EQ(Find("DestLock")->GetEntity(), nullptr);  // its entity was dropped, and it has no parent
    int loads = s_Loads;
    EXPECT_EQ(bowman->GetEntity(), E(0));
    EXPECT_EQ(s_Loads, loads);  // cached

    // A map of another season: the game resets the cache and records the season.
    ASSERT_EQ(SetGameSeason(kSeasonWinter), nullptr);
    EXPECT_EQ(bowman->GetEntity(), E(0));  // still the cached spring answer
    // Both steps are needed: the kept answers do not notice a change of season by themselves.
    m_Reg->ResetEntityCache();
    m_Reg->SetEntitySeason(kSeasonWinter);
    EXPECT_TRUE(walker->HasEntity());
    EXPECT_EQ(walker->GetEntity(), E(1));
    EXPECT_EQ(bowman->GetEntity(), E(1));
    EXPECT_EQ(Find("Base")->GetEntity(), E(0));
    EXPECT_FALSE(Find("Marker")->HasEntity());
    EXPECT_EQ(Find("Marker")->GetEntity(), nullptr);
    m_Reg->ResetEntityCache();
    EXPECT_EQ(m_Reg->GetEntitySeason(), 0);
}

TEST_F(EntityTest, BadEntityFallsBackToTheParent) {
    ASSERT_EQ(SetGameSeason(kSeasonAutumn), nullptr);
    // From here on the view no longer knows "base_any", so Base's own name cannot be loaded.
    s_Names[0] = "renamed";
    CZRScriptClass* base = Find("Base");
    EXPECT_EQ(base->LoadEntity(), ERR_FILENOTFOUND);
    EXPECT_TRUE(Logged("Invalid entity (base_any) specified for script class Base"));
    // The direct LoadEntity call above does not mark the answer as found, so this call tries once
    // more; only then is the missing entity remembered.
    EXPECT_EQ(base->GetEntity(), nullptr);
    int loads = s_Loads;
    EXPECT_EQ(base->GetEntity(), nullptr);  // not retried until the next reset
    EXPECT_EQ(s_Loads, loads);
    s_Names[0] = "base_any";
}

} // namespace

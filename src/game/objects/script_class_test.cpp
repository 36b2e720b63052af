/*
 * Loads small class definitions, mostly XML written in the test itself, and compares the resulting
 * fields, error codes and log messages with what the class reader should produce. The first group
 * looks at one class at a time; the InheritTest group links a parent and a child by hand and then
 * completes the child from the parent. Scripts go through a fake compiler that counts loads and
 * live value scripts, so ownership can be checked by number. The log, the content reports and the
 * world's hooks and switches outlive a single load, so tests clear or restore them where an
 * earlier load could influence a later check.
 */
#include "game/objects/script_class.h"

#include "engine/core/failure_note.h"
#include "engine/core/log.h"
#include "engine/files/content_report.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "game/objects/cmd_registry.h"
#include "game/objects/fixture_classes_test_util.h"
#include "game/objects/sc_registry.h"
#include "game/objects/seasons.h"
#include "game/world/world.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// Each test gets the fixture folder as the mount root, the fake compiler and a command registry.
class ScriptClassTest : public FixtureClassesTest {
protected:
    // The file name given here turns up in the messages that MissingIdOrCppClassIsInvalidFormat
    // looks for, so the two must change together.
    ErrName LoadText(CZRScriptClass& c, const std::string& xml) {
        return c.LoadBuffer(xml.data(), xml.size(), "inline.sc.xml");
    }
    // Uses EXPECT because the ASSERT macros return without a value and cannot stand in a function
    // that returns one. An unknown name therefore marks the test as failed and yields 0.
    static int32_t Int(const CZRScriptClass& c, const char* name) {
        int32_t v = 0;
        EXPECT_TRUE(c.GetIntProperty(name, &v)) << name;
        return v;
    }
};

TEST_F(ScriptClassTest, StartsWithUnsetMarkers) {
    CZRScriptClass c;
    // Walking the property table by index brings a newly added property under this check without a
    // change here. damage_type is the exception with a marker of its own.
    for (int i = 0; i < CZRScriptClass::GetIntPropertyCount(); ++i) {
        const char* n = CZRScriptClass::GetIntPropertyName(i);
        if (std::strcmp(n, "damage_type") == 0) EXPECT_EQ(Int(c, n), kDamageNotGiven);
        else EXPECT_EQ(Int(c, n), kUnsetInt) << n;
    }
    for (int i = 0; i < CZRScriptClass::GetTextPropertyCount(); ++i) {
        std::string v;
        ASSERT_TRUE(c.GetTextProperty(CZRScriptClass::GetTextPropertyName(i), &v));
        EXPECT_EQ(v, kUnsetText);
    }
    // The marker is -15000000: 0x100000000 - 0xE4E1C0 = 0xFF1B1E40. It lies inside the normal
    // integer range, so a file that writes this very number is treated as if it had given nothing.
    EXPECT_EQ(static_cast<uint32_t>(kUnsetInt), 0xFF1B1E40u);
    EXPECT_EQ(c.GetSelectSound(), kUnsetText);
    // An animation slot that was not given is plain empty text, unlike the select sound above. A
    // slot that a file sets to empty on purpose therefore has to be told apart in another way
    // until inheritance is done.
    EXPECT_EQ(c.GetAnimSound(0), "");
    EXPECT_EQ(c.GetInfoValue(0).visibilityMask, 0x80000000u);
    EXPECT_EQ(c.GetInfoValue(0).ownsScript, 1);
}

TEST_F(ScriptClassTest, MissingIdOrCppClassIsInvalidFormat) {
    {
        CZRScriptClass c;
        EXPECT_EQ(LoadText(c, "<class cpp_class='CZRUnit'><properties maxhealth='3'/></class>"), ERR_INVALIDFORMAT);
        EXPECT_TRUE(Logged("Script class in file inline.sc.xml has no name"));
    }
    {
        CZRScriptClass c;
        EXPECT_EQ(LoadText(c, "<class id='Lonely'/>"), ERR_INVALIDFORMAT);
        EXPECT_TRUE(Logged("Script class Lonely in file inline.sc.xml has no CPP class specified"));
    }
    {
        CZRScriptClass c;
        // The class element is never closed, so the XML parser reaches the end of the text inside
        // it and its own error is returned instead of ERR_INVALIDFORMAT.
        EXPECT_EQ(LoadText(c, "<class id='Broken' cpp_class='CZRUnit'>"), ERR_EXPAT_NO_ELEMENTS);
    }
}

// Leading spaces are skipped, and a sign counts only directly before a digit, so "- 3" gives 0.
// Text without leading digits also gives 0, which is a given value and not the unset marker.
// Numbers that do not fit stop at the nearest 32-bit limit.
TEST_F(ScriptClassTest, ReadsIntegersFromTheirLeadingDigitsAndSaturates) {
    struct Case {
        const char* text;
        int32_t value;
    } cases[] = {
        {"12abc", 12}, {"abc", 0}, {"  -7", -7}, {"+5x", 5}, {"", 0}, {"99999999999", 2147483647},
        {"-99999999999", -2147483647 - 1}, {"- 3", 0},
    };
    for (const Case& k : cases) {
        CZRScriptClass c;
        ASSERT_EQ(LoadText(c, std::string("<class id='X' cpp_class='C'><properties speed='") + k.text + "'/></class>"),
                  nullptr);
        EXPECT_EQ(c.m_speed, k.value) << k.text;
    }
}

TEST_F(ScriptClassTest, EnumeratedAttributes) {
    // The rules differ by attribute. In speciality a space after the comma belongs to the word, so
    // "berserk, charge" sets bit 1 alone, while interface accepts "holder, nohealth" as 0x01 |
    // 0x10 = 0x11. Unknown speciality words are skipped: freedom and death blow still give 4096 +
    // 32 = 4128. An empty interface means 0x30, not 0. damage_type is case-sensitive and turns an
    // unknown word into 4; auto_repair ignores case and leaves the field as it was on an unknown
    // word.
    struct Case {
        const char* attrs;
        const char* field;
        int32_t value;
    } cases[] = {
        {"speciality='berserk,charge'", "speciality", (1 << 1) | (1 << 6)},
        {"speciality='berserk, charge'", "speciality", 1 << 1},
        {"speciality='freedom,nonsense,death blow'", "speciality", (1 << 12) | (1 << 5)},
        {"speciality=''", "speciality", 0},
        {"interface='holder, nohealth'", "interface", 0x11},
        {"interface=''", "interface", 0x30},
        {"interface='queue,items ,armyhealth,empty,nothumb'", "interface", 0x20 | 0x02 | 0x40 | 0x80},
        {"damage_type='slash'", "damage_type", 0},
        {"damage_type='pierce'", "damage_type", 1},
        {"damage_type='siege'", "damage_type", 2},
        {"damage_type='none'", "damage_type", 3},
        {"damage_type='Slash'", "damage_type", 4},
        {"auto_repair='YES'", "auto_repair", 1},
        {"auto_repair='no'", "auto_repair", 0},
        {"auto_repair='maybe'", "auto_repair", kUnsetInt},
        {"auto_repair='yes' AUTO_REPAIR='maybe'", "auto_repair", 1},
        {"SPEED='4' Speed='6'", "speed", 6},
        {"unknown='1' speed='2'", "speed", 2},
    };
    for (const Case& k : cases) {
        CZRScriptClass c;
        g_FixtureClassLog.clear();
        // Attribute names that differ only in case are two attributes to XML.
        ASSERT_EQ(LoadText(c, std::string("<class id='X' cpp_class='C'><properties ") + k.attrs + "/></class>"), nullptr)
            << k.attrs;
        EXPECT_EQ(Int(c, k.field), k.value) << k.attrs;
    }
    CZRScriptClass c;
    // Cleared so that the two messages below can come only from the load that follows, not from
    // the same bad values in the table above.
    g_FixtureClassLog.clear();
    ASSERT_EQ(LoadText(c, "<class id='X' cpp_class='C'><properties damage_type='Slash' auto_repair='maybe'/></class>"),
              nullptr);
    EXPECT_TRUE(Logged("Invalid attack type in class definition for Slash"));
    EXPECT_TRUE(Logged("Invalid auto_repair value in class X"));
}

TEST_F(ScriptClassTest, AttributeValuesAreUnescaped) {
    CZRScriptClass c;
    // After C++ unescaping the XML holds A\gB, and the reader turns \g into >, \n into a line
    // break and \' into a double quote. The id goes through the same step as the properties.
    ASSERT_EQ(LoadText(c, "<class id='A\\gB' cpp_class='C'><properties help=\"one\\ntwo \\'q\\'\"/></class>"), nullptr);
    EXPECT_EQ(c.GetName(), "A>B");
    EXPECT_EQ(c.m_help, "one\ntwo \"q\"");
}

TEST_F(ScriptClassTest, SoundSlotsFollowAttributeOrder) {
    // Attribute animN writes slot N - 1, and attack writes slots 4 to 7 at once. Attributes apply
    // in file order, so in the first class anim6 replaces slot 5 after attack has filled it, and
    // in the second attack overwrites the earlier swing.
    CZRScriptClass a, b;
    ASSERT_EQ(LoadText(a, "<class id='A' cpp_class='C'><sounds attack='hit' anim6='swing'/></class>"), nullptr);
    EXPECT_EQ(a.GetAnimSound(4), "hit");
    EXPECT_EQ(a.GetAnimSound(5), "swing");
    EXPECT_EQ(a.GetAnimSound(6), "hit");
    EXPECT_EQ(a.GetAnimSound(7), "hit");
    ASSERT_EQ(LoadText(b, "<class id='B' cpp_class='C'><sounds anim6='swing' attack='hit' taunt='boo' "
                          "select='' anim28='last' anim29='none' anim0='none'/></class>"),
              nullptr);
    for (int s = 4; s < 8; ++s) EXPECT_EQ(b.GetAnimSound(s), "hit");
    EXPECT_EQ(b.GetAnimSound(19), "boo");
    // anim28 reaches slot 27. anim29 and anim0 in the same element name no slot checked here, and
    // they do not make the load fail.
    EXPECT_EQ(b.GetAnimSound(27), "last");
    // An empty select is a given value and replaces the marker; the command sound was not
    // mentioned and keeps it.
    EXPECT_EQ(b.GetSelectSound(), "");
    EXPECT_EQ(b.GetCommandSound(), kUnsetText);
}

TEST_F(ScriptClassTest, ElementMessagesDoNotStopLoading) {
    CZRScriptClass c;
    ASSERT_EQ(LoadText(c, "<class id='X' cpp_class='C'><Bogus/><cmd name='enter'/><comment/>"
                          "<properties><defaultcmd><cmd name='rally'/></defaultcmd></properties>"
                          "<defaultcmd><cmd name='zap'/></defaultcmd></class>"),
              nullptr);
    EXPECT_TRUE(Logged("Unrecognized tag in script class: <Bogus>"));
    EXPECT_TRUE(Logged("'cmd' tag should apear inside a 'defaultcmd' tag.Error!"));
    EXPECT_TRUE(Logged("'defaultcmd' tag should appear only inside 'class' tag"));
    EXPECT_TRUE(Logged("Unknown Command: zap"));
    // The misplaced defaultcmd's children still count as default commands.
    EXPECT_EQ(m_Cmds.GetDefaultCmds(&c, "", false).size(), 1u);
}

TEST_F(ScriptClassTest, MethodErrorsStopTheFile) {
    // Each case pairs the returned error with the message that must be logged. Paths that climb
    // out with ".." or start at the root are refused by the file layer, so they end like a script
    // that cannot be found: as a failed compilation.
    struct Case {
        const char* xml;
        ErrName error;
        const char* message;
    } cases[] = {
        {"<class id='X' cpp_class='C'><method zs='scripts/idle.zs'/></class>", ERR_SC_METHOD_NO_SIGNATURE,
         "Empty signature in method in class X"},
        {"<class id='X' cpp_class='C'><method sig='idle'/></class>", ERR_SC_METHOD_NO_ZS,
         "Method idle has no ZS file reference in class X"},
        {"<class id='X' cpp_class='C'><method sig='idle' zs='scripts/missing.zs'/></class>", ERR_SC_SCRIPT,
         "Compilation failed for script scripts/missing.zs"},
        {"<class id='X' cpp_class='C'><method sig='idle' zs='../classes/scripts/idle.zs'/></class>", ERR_SC_SCRIPT,
         "Compilation failed for script ../classes/scripts/idle.zs"},
        {"<class id='X' cpp_class='C'><method sig='idle' zs='/etc/passwd'/></class>", ERR_SC_SCRIPT,
         "Compilation failed for script /etc/passwd"},
        {"<class id='X' cpp_class='C'><method sig='a' zs='scripts/attack.zs' verify='scripts/nope.zs'/></class>",
         ERR_SC_SCRIPT, "Error compiling script verifier: scripts/nope.zs"},
        {"<class id='X' cpp_class='C'><method sig='a' zs='scripts/attack.zs' onfinish='scripts/broken.zs'/></class>",
         ERR_SC_SCRIPT, "Error compiling OnFinish script : scripts/broken.zs"},
        // The error stops the file: the missing cpp_class is never reached.
        {"<class id='X'><method sig='idle'/><Bogus/></class>", ERR_SC_METHOD_NO_ZS, "has no ZS file reference"},
    };
    for (const Case& k : cases) {
        CZRScriptClass c;
        // Without this, a message from an earlier case could satisfy the check for the current
        // one.
        g_FixtureClassLog.clear();
        EXPECT_EQ(LoadText(c, k.xml), k.error) << k.xml;
        EXPECT_TRUE(Logged(k.message)) << k.xml << "\n" << g_FixtureClassLog;
        // This matters for the last case: its Bogus element follows the faulty method, so a
        // message about it would show that reading had gone on after the error.
        EXPECT_FALSE(Logged("Unrecognized tag")) << k.xml;
    }
}

TEST_F(ScriptClassTest, MethodsAreKeyedByNameAndSignature) {
    CZRScriptClass c;
    ASSERT_EQ(LoadText(c, "<class id='X' cpp_class='C'>"
                          "<method sig='attack' zs='scripts/attack.zs' verify='scripts/attack_ok.zs'/>"
                          "<method sig='attack' zs='scripts/attack_point.zs' onfinish='scripts/attack_done.zs'/>"
                          "<method sig='attack' zs='scripts/attack.zs'/></class>"),
              nullptr);
    // Three elements give two methods. The scripts attack.zs and attack_point.zs have different
    // signatures and stand side by side, while the third element has the same name and signature
    // as the first. That repeat has no verify attribute, yet the verifier from the first element
    // is still there.
    EXPECT_EQ(c.GetMethods().size(), 2u);
    EXPECT_EQ(c.GetVerifiers().size(), 1u);
    EXPECT_EQ(c.GetCompletions().size(), 1u);
    // The second use of a path takes the library's stored signature without compiling again.
    EXPECT_EQ(m_Compiler.loads, 4);
    EXPECT_NE(m_Compiler.compileLog.find("\r\nNow compiling 'scripts/attack.zs'...\r\n"), std::string::npos);
}

TEST_F(ScriptClassTest, BehaviourScriptsAtMostThree) {
    CZRScriptClass c;
    // Reports are kept globally, so leftovers from other tests would upset the count of exactly
    // one error below.
    ClearDataProblems();
    ClearContentReports();
    ASSERT_EQ(LoadText(c, "<class id='X' cpp_class='C'><behavior script='scripts/broken.zs'/><behavior/>"
                          "<behavior script='scripts/behave.zs'/><behavior script='scripts/behave2.zs'/>"
                          "<behavior script='scripts/behave.zs'/><behavior script='scripts/behave2.zs'/></class>"),
              nullptr);
    EXPECT_TRUE(Logged("Can't compile Behavior Script: scripts/broken.zs"));
    // The class goes on without it; the dropped script is said as an error of the content, at the
    // script, so that the run that met it fails; the fourth behaviour is said as skipped.
    bool broken = false, skipped = false;
    for (const TContentReport& r : ContentReports()) {
        if (r.kind == EContentIssue::Error && r.file == "scripts/broken.zs" &&
            r.text.find("behaviour script of class X does not compile") != std::string::npos)
            broken = true;
        if (r.kind == EContentIssue::Warning && r.text == "class X has more than 3 behaviour scripts; this one is skipped")
            skipped = true;
    }
    EXPECT_TRUE(broken);
    EXPECT_TRUE(skipped);
    // The skipped behaviour is a warning and does not add to the errors.
    EXPECT_EQ(ContentErrorCount(), 1u);
    // The error was provoked on purpose and must not stay behind for whatever reads the reports
    // next.
    ClearContentReports();
    ASSERT_EQ(c.GetBehaviourCount(), 3);
    std::string s;
    EXPECT_TRUE(c.GetBehaviourScript(2, &s));
    // The broken script and the element without a script take up no place, so the list is behave,
    // behave2, behave. Repeats are kept, and the second behave2 would have been the fourth.
    EXPECT_EQ(s, "scripts/behave.zs");
    EXPECT_FALSE(c.GetBehaviourScript(3, &s));
}

TEST_F(ScriptClassTest, ValueRecordsAndTheirScripts) {
    {
        CZRScriptClass c;
        ASSERT_EQ(LoadText(c, "<class id='X' cpp_class='C'><value2 script='a' Script='b' flags='5' help='h'/>"
                              "<value3 script='an error'/><value1 icon='v.bmp'/></class>"),
                  nullptr);
        // Script='b' is a second attribute for the same field: its compiled script replaces that
        // of 'a', which is freed at once. 'an error' does not compile and adds nothing, so one
        // script is alive.
        EXPECT_EQ(m_Compiler.liveValueScripts, 1);
        EXPECT_EQ(c.GetInfoValue(2).state, 1);
        EXPECT_EQ(c.GetInfoValue(2).visibilityMask, 5u);
        EXPECT_EQ(c.GetInfoValue(2).help, "h");
        EXPECT_EQ(c.GetInfoValue(3).script, nullptr);
        // State 1 says that the file mentioned the record, not that its script compiled. Record 0
        // below was not mentioned and stays at 0.
        EXPECT_EQ(c.GetInfoValue(3).state, 1);
        EXPECT_EQ(c.GetInfoValue(0).state, 0);
        EXPECT_TRUE(Logged("Can't load value icon bitmap 'v.bmp' for class 'X'"));
    }
    // The class went out of scope with the block above and gave its remaining script back to the
    // compiler.
    EXPECT_EQ(m_Compiler.liveValueScripts, 0);
}

// A value's visibility mask is a bit mask: hexadecimal as map objects write flags, or decimal,
// with the top bit (every player) read as written.
TEST_F(ScriptClassTest, ValueFlagsReadHexadecimalAndFullMasks) {
    // Masks need an unsigned reader: the signed one used for properties would cut 2147483648 down
    // to 2147483647 and so lose the top bit while setting all the others. A bare "0x" has no
    // digits and gives 0.
    const struct {
        const char* text;
        uint32_t mask;
    } cases[] = {
        {"0x80000000", 0x80000000u}, {"0X0000000c", 12u}, {"0x1F", 31u}, {"2147483648", 0x80000000u},
        {"4294967295", 0xFFFFFFFFu}, {" 6", 6u}, {"0x", 0u}, {"abc", 0u},
    };
    for (const auto& c : cases) {
        CZRScriptClass cls;
        const std::string text = std::string("<class id='X' cpp_class='C'><value1 flags='") + c.text + "'/></class>";
        ASSERT_EQ(LoadText(cls, text.c_str()), nullptr) << c.text;
        EXPECT_EQ(cls.GetInfoValue(1).visibilityMask, c.mask) << c.text;
    }
}

TEST_F(ScriptClassTest, DestLockLosesItsEntityUnlessVisible) {
    const std::string xml = "<class id='DestLock' cpp_class='C' entity='lock' entity_winter='w'/>";
    CZRScriptClass hidden, shown, other;
    ASSERT_EQ(LoadText(hidden, xml), nullptr);
    // Only the plain entity in slot 0 is removed; the winter entity in slot 3 stays. The switch is
    // read while loading, so it has to be set before LoadText.
    EXPECT_EQ(hidden.GetEntityName(0), "");
    EXPECT_EQ(hidden.GetEntityName(3), "w");
    SetVisibleDestLocks(true);
    ASSERT_EQ(LoadText(shown, xml), nullptr);
    EXPECT_EQ(shown.GetEntityName(0), "lock");
    // Back to off, both to restore the shared switch and because the next load must show that
    // lower-case destlock keeps its entity even then: the name is compared with its case.
    SetVisibleDestLocks(false);
    ASSERT_EQ(LoadText(other, "<class id='destlock' cpp_class='C' entity='lock'/>"), nullptr);
    EXPECT_EQ(other.GetEntityName(0), "lock");
}

TEST_F(ScriptClassTest, ShownNamesAreTranslatedWithTheClassContext) {
    GetWorld().Hooks().classTranslator = [](const char* value, const char* context) {
        return std::string(value) + "@" + context;
    };
    CZRScriptClass c;
    ASSERT_EQ(LoadText(c, "<class id='Farmer' cpp_class='C'><properties display_name='Farmer' "
                          "display_name_plural='Farmers' help='not translated'/></class>"),
              nullptr);
    EXPECT_EQ(c.m_display_name, "Farmer@Farmer class");
    EXPECT_EQ(c.m_display_name_plural, "Farmers@Farmer class");
    EXPECT_EQ(c.m_help, "not translated");
}

// Completion from the parent, on two classes linked by hand.
class InheritTest : public ScriptClassTest {
protected:
    // InheritProperties needs both classes loaded and the parent set. Methods are not inherited
    // here; a test that needs them calls InheritMethods itself. A failing ASSERT leaves only this
    // function, so the calling test still runs on.
    void Link(const std::string& parentXml, const std::string& childXml) {
        ASSERT_EQ(LoadText(parent, parentXml), nullptr);
        ASSERT_EQ(LoadText(child, childXml), nullptr);
        child.SetParent(&parent);
        child.InheritProperties();
    }
    // The classes free their value scripts through the compiler: destroy them before it goes.
    void TearDown() override {
        // The child goes first because its value records may point at scripts that the parent
        // owns.
        m_Child.reset();
        m_Parent.reset();
        ScriptClassTest::TearDown();
    }
    std::unique_ptr<CZRScriptClass> m_Parent = std::make_unique<CZRScriptClass>();
    std::unique_ptr<CZRScriptClass> m_Child = std::make_unique<CZRScriptClass>();
    // Members are initialised in the order of declaration, so these references must stay below the
    // pointers they are bound to. They dangle once TearDown has reset the pointers.
    CZRScriptClass& parent = *m_Parent;
    CZRScriptClass& child = *m_Child;
};

TEST_F(InheritTest, UnsetValuesComeFromTheParent) {
    // The child's maxhealth of -15000000 equals kUnsetInt, and its exit vector lacks the y part.
    // Both count as not given, whereas speed='abc' and the empty help count as given.
    Link("<class id='P' cpp_class='C'><properties maxhealth='10' speed='5' help='ph' itemtypes='wood' "
         "damage_type='pierce' exit_vector_x='1' exit_vector_y='2'/><sounds select='s'/></class>",
         "<class id='K' parent='P' cpp_class='C'><properties speed='abc' maxhealth='-15000000' "
         "exit_vector_x='7' help=''/></class>");
    EXPECT_EQ(child.m_maxhealth, 10);  // the marker itself counts as not given
    EXPECT_EQ(child.m_speed, 0);       // read as 0, given, kept
    EXPECT_EQ(child.m_help, "");
    EXPECT_EQ(child.m_itemtypes, "wood");
    EXPECT_EQ(child.m_damage_type, kDamagePierce);
    EXPECT_EQ(child.m_exit_vector_x, 1);  // y was unset: both come from the parent
    EXPECT_EQ(child.m_exit_vector_y, 2);
    EXPECT_EQ(child.GetSelectSound(), "s");
    EXPECT_EQ(child.GetDepth(), 1);
    EXPECT_EQ(child.GetName(), "K");
    // Fallbacks apply to derived classes only.
    EXPECT_EQ(child.m_snapdistance, 1);
    EXPECT_EQ(child.m_exit_interval, 0);
    EXPECT_EQ(child.m_inventory_size, 0);
    EXPECT_EQ(child.m_speciality, 0);
    // With no interface anywhere in the chain, the child gets the same 0x30 that an empty
    // attribute yields.
    EXPECT_EQ(child.m_interface, 0x30);
    EXPECT_EQ(child.m_importsettlement, "");
    parent.InheritProperties();
    EXPECT_EQ(parent.m_snapdistance, kUnsetInt);
    EXPECT_EQ(parent.m_importsettlement, kUnsetText);
    EXPECT_EQ(parent.GetDepth(), 0);
}

TEST_F(InheritTest, DontInheritSilencesASlot) {
    // The parent's attack fills slots 4 to 7 with hit. The child names slot 4 as empty, which
    // means silence and blocks the parent's sound, and slot 6 as its own. Slots 5 and 7 are not
    // mentioned and are filled from the parent.
    Link("<class id='P' cpp_class='C'><sounds attack='hit' anim1=''/></class>",
         "<class id='K' parent='P' cpp_class='C'><sounds anim5='' anim7='own'/></class>");
    EXPECT_EQ(child.GetAnimSound(4), "");
    EXPECT_EQ(child.GetAnimSound(5), "hit");
    EXPECT_EQ(child.GetAnimSound(6), "own");
    EXPECT_EQ(child.GetAnimSound(7), "hit");
    // The parent was completed first: its own marker is gone and nothing is passed on.
    EXPECT_EQ(parent.GetAnimSound(0), "");
    EXPECT_EQ(child.GetAnimSound(0), "");
}

TEST_F(InheritTest, ValuesAreSharedNotOwned) {
    Link("<class id='P' cpp_class='C'><value0 script='x' help='h' flags='3'/><value1 help='mine'/></class>",
         "<class id='K' parent='P' cpp_class='C'><value1 help='own'/></class>");
    EXPECT_EQ(child.GetInfoValue(0).script, parent.GetInfoValue(0).script);
    // Parent and child point at the same compiled script. With the flag at 0 the child leaves the
    // freeing to the parent; otherwise the script would be freed twice.
    EXPECT_EQ(child.GetInfoValue(0).ownsScript, 0);
    EXPECT_EQ(child.GetInfoValue(0).state, 1);
    EXPECT_EQ(child.GetInfoValue(0).visibilityMask, 3u);
    EXPECT_EQ(child.GetInfoValue(1).help, "own");
    EXPECT_EQ(child.GetInfoValue(2).state, 1);  // copied, even from an empty record
}

TEST_F(InheritTest, MethodsBehavioursAndIdle) {
    Link("<class id='P' cpp_class='C'><method sig='idle' zs='scripts/idle.zs'/>"
         "<method sig='attack' zs='scripts/attack.zs' verify='scripts/attack_ok.zs'/>"
         "<behavior script='scripts/behave.zs'/><behavior script='scripts/behave2.zs'/></class>",
         "<class id='K' parent='P' cpp_class='C'><method sig='attack' zs='scripts/attack_point.zs'/>"
         "<behavior script='scripts/behave2.zs'/><behavior script='scripts/behave.zs'/></class>");
    ASSERT_EQ(child.InheritMethods(), nullptr);
    // The child's attack comes from attack_point.zs, whose signature differs from the parent's
    // attack, so it does not override it. The result is both attacks and idle.
    EXPECT_EQ(child.GetMethods().size(), 3u);
    EXPECT_EQ(child.GetVerifiers().size(), 1u);
    // The child brings two behaviours and the parent offers two more. The first of them fills the
    // third place although the child already has that script, and the other is dropped with the
    // message below.
    EXPECT_EQ(child.GetBehaviourCount(), 3);
    EXPECT_TRUE(Logged("class can't inherit behavior from parent. Too many behavior scripts"));

    CZRScriptClass lonely;
    ASSERT_EQ(LoadText(lonely, "<class id='L' cpp_class='C'><method sig='idle' zs='scripts/idle_extra.zs'/></class>"),
              nullptr);
    // A method named idle is there, but its script has a different signature, and the name alone
    // is not enough. Loading accepts such a class; the requirement is checked only here.
    EXPECT_EQ(lonely.InheritMethods(), ERR_SC_NO_IDLE);
    EXPECT_TRUE(Logged("Script class L has no idle method"));
}

TEST_F(InheritTest, IconsFollowTheParentWithAReference) {
    // Static, because the hook lambdas have no captures and can still reach static variables. The
    // address of bitmap serves only as a recognisable non-null pointer.
    static int refs = 0;
    static int bitmap = 0;
    TScriptClassViewHooks hooks;
    hooks.loadBitmap = [](const char* name, ErrName* err) -> TSharedBitmap* {
        if (std::strcmp(name, "good.bmp") != 0) {
            *err = ERR_FILENOTFOUND;
            return nullptr;
        }
        ++refs;
        return reinterpret_cast<TSharedBitmap*>(&bitmap);
    };
    hooks.addRefBitmap = [](TSharedBitmap*) { ++refs; };
    hooks.releaseBitmap = [](TSharedBitmap*) { --refs; };
    GetWorld().Hooks().classView = hooks;
    // A static keeps its value when the test is repeated in one process, so the count starts again
    // here.
    refs = 0;
    {
        CZRScriptClass p, k, bad;
        ASSERT_EQ(LoadText(p, "<class id='P' cpp_class='C'><properties icon='good.bmp' ICON='good.bmp'/></class>"),
                  nullptr);
        // The second attribute loads the bitmap again and the first reference is released: 2 - 1 =
        // 1.
        EXPECT_EQ(refs, 1);
        ASSERT_EQ(LoadText(k, "<class id='K' cpp_class='C'/>"), nullptr);
        k.SetParent(&p);
        k.InheritProperties();
        EXPECT_EQ(k.GetIcon(), p.GetIcon());
        // The child shares the parent's bitmap but holds a reference of its own, so either class
        // can be destroyed first.
        EXPECT_EQ(refs, 2);
        ASSERT_EQ(LoadText(bad, "<class id='B' cpp_class='C'><properties icon='gone.bmp'/></class>"), nullptr);
        EXPECT_EQ(bad.GetIcon(), nullptr);
        EXPECT_TRUE(Logged("Can't load class icon bitmap 'gone.bmp' for class 'B'"));
    }
    // All three classes were local to the block, so their destructors have run by now and each
    // reference must have been given back.
    EXPECT_EQ(refs, 0);
}

TEST_F(ScriptClassTest, FileIsReadThroughTheMounts) {
    CZRScriptClass c;
    ASSERT_EQ(c.Load("good/Base.sc.xml"), nullptr) << g_FixtureClassLog;
    EXPECT_EQ(c.GetName(), "Base");
    // The expected numbers are those in the fixture file, so editing good/Base.sc.xml affects this
    // test.
    EXPECT_EQ(c.m_sight, 7);
    EXPECT_EQ(c.m_speed, 12);
    CZRScriptClass missing;
    EXPECT_EQ(missing.Load("good/None.sc.xml"), ERR_FILENOTFOUND);
}

} // namespace

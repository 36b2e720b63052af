/*
 * Checks how the command registry reads its XML: the fields and defaults of a description, exact
 * name look-ups, the source entries per class, the checksum, and the errors it returns or logs.
 * The tests read a document into a new registry, mostly through Read, and then question that
 * registry. Log lines collected by the fixture show the complaints that do not make a read fail.
 * The last test reads the shipped commands file from the source tree.
 */
#include "game/objects/cmd_registry.h"

#include "engine/core/text.h"
#include "game/objects/cmd_base.h"
#include "game/orders/cmd_test_util.h"

using cmdtest::CmdRegistryFixture;

namespace {

class CmdRegistryXml : public CmdRegistryFixture {
protected:
    // A registry of its own over the document; answers RegisterCmds's result.
    ErrName Read(const std::string& xml) {
        // A new registry replaces the former one, so after a second Read in the same test reg
        // holds only what the latest document gave.
        reg = std::make_unique<CCmdRegistry>();
        return reg->RegisterCmdsFromBuffer(xml.data(), xml.size());
    }
    CCmdDesc* Desc(const char* name) { return reg->GetDescByName(name); }
    std::unique_ptr<CCmdRegistry> reg;
};

// The order matters: the four outer commands get the indexes 0 to 3, and tests below use those
// numbers directly. Moving or adding a command here changes the expected indexes and the count.
const char kCommands[] =
    "<commands>"
    "<cmd name=\"attack\" rollover=\"Attack\" description=\"Hit it\" key=\"q\" costgold=\"50\" costfood=\"9\""
    " priority=\"3\" mod=\"YES\" cursor=\"sword\" button=\"b/attack.bmp\" sclass=\"Fighter\" failtext=\"no\""
    " help=\"h\" costpop=\"2\" execdelay=\"1500\" voidgroupdispatch=\"1\" offset=\"0\" transpicon=\"4\"/>"
    "<cmd name=\"Gather\" method=\"gather\" param=\"wood\" rollover=\"Gather\" description=\"Work\" costfood=\"20\""
    " traincommand=\"NO\" researchcommand=\"no\" immediate=\"yes\" mod=\"no\" priority=\"65535\"/>"
    "<cmd name=\"stop\" rollover=\"Stop\" description=\"Halt\" traincommand=\"maybe\" mod=\"either\" offset=\"2\">"
    "  <src obj=\"Hut\"/><src obj=\"Tower\" sticky=\"Yes\"/><nsrc obj=\"Wall\"/><src obj=\"Hut\" sticky=\"no\"/>"
    "  <nsrc obj=\"Hut\"/>"
    "  <cmdtext target=\"Hut\" text=\"Stop here\" default-text=\"Stop\"/>"
    "  <cmd name=\"nested\"/>"
    "</cmd>"
    "<cmd name=\"twice\" param=\"a\" PARAM=\"b\" Name=\"x\"/>"
    "<weird/>"
    "</commands>";

}  // namespace

TEST_F(CmdRegistryXml, DescriptionsInFileOrderWithTheirFields) {
    // Neither the nested command nor the unknown element makes the read fail; each only leaves a
    // log line.
    ASSERT_EQ(Read(kCommands), nullptr);
    ASSERT_EQ(reg->GetDescCount(), 4);  // the nested "cmd" is not one
    EXPECT_TRUE(Logged("'cmd' tag should appear ONLY inside 'commands' tag"));
    EXPECT_TRUE(Logged("Unrecognized tag in commands file: <weird>"));

    CCmdDesc* a = Desc("attack");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetIndex(), 0);
    EXPECT_EQ(a->GetMethod(), "attack");  // no "method": the name
    // Key and gold: "%s1 (Hotkey : %s2)" with the key upper-cased, then " (%d1 gold)\n%s2".
    EXPECT_EQ(a->GetText(), "Attack (Hotkey : Q) (50 gold)\nHit it");
    // The key is stored as written; only the display text shows it in upper case.
    EXPECT_EQ(a->hotkey, "q");
    EXPECT_EQ(a->priority, 3);
    EXPECT_EQ(a->mod, 1);
    EXPECT_EQ(a->cursor, "sword");
    EXPECT_EQ(a->button, "b/attack.bmp");
    EXPECT_EQ(a->sclass, "Fighter");
    EXPECT_EQ(a->costGold, 50);
    // Both costs are kept, although the text above names only the gold.
    EXPECT_EQ(a->costFood, 9);
    EXPECT_EQ(a->costPopulation, 2);
    EXPECT_EQ(a->delay, 1500);
    EXPECT_EQ(a->voidgroupdispatch, 1);
    EXPECT_FALSE(a->offset);
    EXPECT_TRUE(a->transpicon);
    EXPECT_FALSE(a->traincommand);  // absent: "no"
    EXPECT_FALSE(a->IsRepair());

    CCmdDesc* g = Desc("Gather");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->GetMethod(), "gather");
    EXPECT_EQ(g->GetParam(), "wood");
    EXPECT_EQ(g->GetText(), "Gather (20 food)\nWork");  // food when there is no gold
    EXPECT_FALSE(g->traincommand);                       // "NO"
    EXPECT_FALSE(g->researchcommand);                    // "no"
    EXPECT_TRUE(g->immediate);
    EXPECT_EQ(g->mod, 0);
    EXPECT_EQ(g->priority, -1);  // low 16 bits, signed

    CCmdDesc* s = Desc("stop");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetText(), "Stop\nHalt");  // no cost: rollover, line break, description
    EXPECT_TRUE(s->traincommand);           // any value but "no"
    // mod has three states: "YES" gave 1 and "no" gave 0 above, while the word "either" here and
    // the missing attribute of the next command both give 2.
    EXPECT_EQ(s->mod, 2);
    // This command has no priority attribute, so 17 is the default.
    EXPECT_EQ(s->priority, 17);
    EXPECT_TRUE(s->offset);
    EXPECT_EQ(s->hotkey, "");
    ASSERT_EQ(s->rawTargetTexts.size(), 1u);
    EXPECT_EQ(s->rawTargetTexts[0].first, "Hut");
    EXPECT_EQ(s->rawTargetTexts[0].second.first, "Stop here");

    CCmdDesc* t = reg->GetDesc(3);
    ASSERT_NE(t, nullptr);
    // XML itself tells "name" from "Name", so the parser accepts both on one element. The registry
    // folds their case and joins the values in document order: "twice" then "x".
    EXPECT_EQ(t->GetName(), "twicex");  // "name" and "Name" are one attribute
    EXPECT_EQ(t->GetParam(), "ab");  // given twice: concatenated
    EXPECT_EQ(t->mod, 2);            // absent
}

TEST_F(CmdRegistryXml, LookUpsAreExact) {
    ASSERT_EQ(Read(kCommands), nullptr);
    // Command names are matched with their case and in full, unlike element and attribute names:
    // "Gather" is found, while "gather" and the prefix "atta" are not.
    EXPECT_EQ(reg->FindDescIndex("Gather"), 1);
    EXPECT_EQ(reg->FindDescIndex("gather"), -1);
    EXPECT_EQ(reg->FindDescIndex("Attack"), -1);
    EXPECT_EQ(reg->FindDescIndex("atta"), -1);
    EXPECT_EQ(reg->FindDescIndex(nullptr), -1);
    // Indexes run from 0 to the count minus 1; one step outside at either end gives null.
    EXPECT_EQ(reg->GetDesc(-1), nullptr);
    EXPECT_EQ(reg->GetDesc(reg->GetDescCount()), nullptr);
    EXPECT_EQ(reg->GetDescByName("nope"), nullptr);
    EXPECT_EQ(reg->GetDescByName("stop"), reg->GetDesc(2));
}

TEST_F(CmdRegistryXml, SourceEntriesByClassAndIndex) {
    ASSERT_EQ(Read(kCommands), nullptr);
    // The outer key is the class, the inner key the command's index (2 is "stop"), and the value
    // the sort of entry: 0 plain src, 1 sticky src, 2 nsrc. Hut is given as 0, 0 and then 2, so 2
    // remains.
    const auto& info = reg->GetCmdListInfo();
    ASSERT_EQ(info.size(), 3u);
    EXPECT_EQ(info.at("Hut").at(2), 2);    // a later entry for the same class and command replaces
    EXPECT_EQ(info.at("Tower").at(2), 1);  // sticky
    EXPECT_EQ(info.at("Wall").at(2), 2);   // nsrc
}

TEST_F(CmdRegistryXml, ElementAndAttributeNamesIgnoreCase) {
    ASSERT_EQ(Read("<COMMANDS><Cmd NAME=\"a\" RollOver=\"R\" Description=\"D\"><SRC OBJ=\"K\"/></Cmd></COMMANDS>"), nullptr);
    ASSERT_EQ(reg->GetDescCount(), 1);
    EXPECT_EQ(reg->GetDesc(0)->GetText(), "R\nD");
    // The only command has index 0 and a plain src is stored as 0, so key and value are equal
    // here.
    EXPECT_EQ(reg->GetCmdListInfo().at("K").at(0), 0);
}

TEST_F(CmdRegistryXml, ChildrenOutsideACommandAreIgnored) {
    ASSERT_EQ(Read("<commands><src obj=\"K\"/><cmdtext target=\"K\"/></commands>"), nullptr);
    // src and cmdtext are known elements, so outside a command they are skipped without the
    // "Unrecognized tag" line.
    EXPECT_TRUE(reg->GetCmdListInfo().empty());
    EXPECT_FALSE(Logged("Unrecognized tag"));
    ASSERT_EQ(Read("<cmd name=\"x\"/>"), nullptr);  // a "cmd" that is not inside "commands"
    EXPECT_EQ(reg->GetDescCount(), 0);
}

TEST_F(CmdRegistryXml, ReaderFailuresAndTheChecksum) {
    // The document ends with both elements still open, and the reader's error comes back to the
    // caller as well as going to the log.
    EXPECT_EQ(Read("<commands><cmd name=\"a\">"), ERR_EXPAT_NO_ELEMENTS);
    EXPECT_TRUE(Logged("FAIL to register CMDs"));
    // The same message is expected again below; without clearing, the line from the first failure
    // would satisfy the second check.
    cmdtest::g_Log.clear();
    reg = std::make_unique<CCmdRegistry>();
    EXPECT_NE(reg->RegisterCmds("no/such/commands.xml"), nullptr);
    EXPECT_TRUE(Logged("FAIL to register CMDs"));

    // (not S) xor count, S the sum of twice each method's 16-bit hash.
    ASSERT_EQ(Read("<commands><cmd name=\"a\" method=\"walk\"/><cmd name=\"b\"/></commands>"), nullptr);
    // "a" counts with its method "walk" and "b", which has no method, with its name. The sum wraps
    // in 32 bits, and the 2 in the last step is the number of descriptions.
    const uint32_t s = 2u * StrHash16("walk", 0) + 2u * StrHash16("b", 0);
    EXPECT_EQ(reg->GetChecksum(), ~s ^ 2u);
}

TEST_F(CmdRegistryXml, ScriptsThatAreMissingAreLoggedAndLeftOut) {
    // A script file that cannot be found does not fail the read: the description is still made,
    // with that script left null.
    ASSERT_EQ(Read("<commands><cmd name=\"a\" researchverifier=\"none/r.zs\" groupdispatch=\"none/d.zs\""
                   " onaddremovescript=\"none/o.zs\" groupverifier=\"none/v.zs\"/></commands>"),
              nullptr);
    CCmdDesc* a = reg->GetDesc(0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->researchVerifierScript, nullptr);
    EXPECT_EQ(a->check, nullptr);
    EXPECT_TRUE(Logged("Verifier not found: none/r.zs"));
    EXPECT_TRUE(Logged("Group dispatch not found: none/d.zs"));
    EXPECT_TRUE(Logged("Add/Remove Verifier not found: none/o.zs"));
    EXPECT_TRUE(Logged("Group verifier not found: none/v.zs"));
    std::string reason = "x";
    // With no script set, both calls answer true, so a command whose scripts are missing stays
    // usable.
    EXPECT_TRUE(a->CheckResearchVerifier(0, &reason));  // no verifier: yes
    EXPECT_TRUE(a->RunAddRemoveScript(1, true));
}

TEST_F(CmdRegistryXml, TheShippedCommandsReadCleanly) {
    const std::string path = std::string(ZR_SOURCE_DIR) + "/content/data/commands.xml";
    // Binary mode hands the parser the file's bytes unchanged on each platform.
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr) << path;
    std::string xml;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) xml.append(buf, n);
    std::fclose(f);
    ASSERT_EQ(Read(xml), nullptr);
    EXPECT_GE(reg->GetDescCount(), 3);
    // The highest index allowed is kMaxCmdBarIndex, so the count may be one more than that.
    EXPECT_LE(reg->GetDescCount(), kMaxCmdBarIndex + 1);
    EXPECT_FALSE(Logged("Unrecognized tag"));
    EXPECT_FALSE(Logged("ONLY inside"));
    for (int32_t i = 0; i < reg->GetDescCount(); ++i) {
        const std::string& name = reg->GetDesc(i)->GetName();
        EXPECT_FALSE(name.empty()) << i;
        // Two commands with one name would both look up to the same index, so the check would fail
        // for at least one of them.
        EXPECT_EQ(reg->FindDescIndex(name.c_str()), i) << name << " is named twice";
    }
}

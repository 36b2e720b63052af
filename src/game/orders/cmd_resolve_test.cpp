// The registry's second half over real script classes: Resolve and ResolveDefault on a class
// tree of three levels (Root <- Mid <- Leaf) whose methods are compiled scripts.
#include "game/objects/cmd_registry.h"

#include "engine/core/log.h"
#include "game/objects/cmd.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/world/world.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

namespace {

int g_HealChecks = 0;
std::vector<std::string> g_Lines;

int CountHealCheck(CScriptStack& st, const ScriptOperand&) {
    st.PopRef();
    ++g_HealChecks;
    return kNativeDone;
}
// The Obj type comes from the game's module list.
uint32_t RegisterTestModule(CScriptEngine& e) {
    e.RegisterFunctionSig(CountHealCheck, "CountHealCheck", "void, Obj o");
    return 0;
}

const char* const kFiles[][2] = {
    {"classes/Root.sc.xml",
     "<class id=\"Root\" cpp_class=\"CZRScriptObj\">"
     "<method sig=\"idle\" zs=\"s/idle.zs\"/><method sig=\"attack\" zs=\"s/attack.zs\"/>"
     "<method sig=\"heal\" zs=\"s/heal.zs\" verify=\"s/heal_check.zs\"/>"
     "<method sig=\"move\" zs=\"s/move.zs\"/><method sig=\"stop\" zs=\"s/stop.zs\"/>"
     "<defaultcmd target=\"\"><cmd name=\"stop\"/></defaultcmd>"
     "</class>"},
    {"classes/Mid.sc.xml",
     "<class id=\"Mid\" parent=\"Root\" cpp_class=\"CZRScriptObj\">"
     "<defaultcmd target=\"Root\"><cmd name=\"heal\"/><cmd name=\"attack\" ctrl=\"0\"/></defaultcmd>"
     "</class>"},
    {"classes/Leaf.sc.xml",
     "<class id=\"Leaf\" parent=\"Mid\" cpp_class=\"CZRScriptObj\">"
     "<defaultcmd target=\"Mid\"><cmd name=\"heal\"/></defaultcmd>"
     "<defaultcmd target=\"\"><cmd name=\"move\" ctrl=\"1\"/></defaultcmd>"
     "</class>"},
    {"classes/Lone.sc.xml", "<class id=\"Lone\" parent=\"Mid\" cpp_class=\"CZRScriptObj\"><nodefcmdinherit/></class>"},
    {"s/idle.zs", "// void, Obj this\nSleep(100000);\n"},
    {"s/attack.zs", "// void, Obj this, Obj other\nSleep(10);\n"},
    {"s/heal.zs", "// void, Obj this, Obj other\nSleep(10);\n"},
    {"s/heal_check.zs", "// bool, Obj this, Obj other\nCountHealCheck(this);\nreturn false;\n"},
    {"s/move.zs", "// void, Obj this, point pt\nSleep(10);\n"},
    {"s/stop.zs", "// void, Obj this\nSleep(10);\n"},
    {"s/research.zs", "if (player != 3) reasonText = \"Needs the forge\";\nreturn player == 3;\n"},
    {"s/addremove.zs", "return bAdd;\n"},
    {"s/broken.zs", "return (;\n"},
};

const char kResolveCommands[] =
    "<commands>"
    "<cmd name=\"heal\" param=\"p-heal\"/>"
    "<cmd name=\"attack\" param=\"p-attack\" rollover=\"Attack\"><src obj=\"Mid\"/>"
    "  <cmdtext target=\"Leaf\" text=\"Attack the leaf\" default-text=\"Attack\"/>"
    "  <cmdtext target=\"Nobody\" text=\"x\"/><cmdtext target=\"\" text=\"anything\"/></cmd>"
    "<cmd name=\"move\"><src obj=\"Root\"/><nsrc obj=\"Leaf\"/><src obj=\"Ghost\"/></cmd>"
    "<cmd name=\"stop\"><src obj=\"Root\" sticky=\"yes\"/></cmd>"
    "</commands>";

class CmdResolve : public ::testing::Test {
protected:
    void SetUp() override {
        g_HealChecks = 0;
        g_Lines.clear();
        m_OldSink = SetDebugOutputSink([](const char* t) { g_Lines.emplace_back(t); });
        world = std::make_unique<zrtest::CTestWorld>();
        ASSERT_EQ(world->SetupScripts({RegisterTestModule}), nullptr);
        world->WriteFiles(kFiles);
        world->UseClassCompiler();
        ASSERT_EQ(registry.RegisterCmdsFromBuffer(kResolveCommands, sizeof kResolveCommands - 1), nullptr);
        world->UseCommands(registry);
        ASSERT_EQ(world->LoadClasses("classes"), nullptr);
        ASSERT_EQ(world->RegisterClasses(), nullptr);
        world->MakeMap(TRect{0, 0, 4095, 4095});
        world->StartScheduler(1000, 32, false);
    }
    void TearDown() override {
        objects.clear();
        world.reset();
        SetDebugOutputSink(m_OldSink);
    }
    CZRMapObj* Make(const char* cls) {
        CZRMapObj* obj = nullptr;
        EXPECT_EQ(GetSCRegistry()->CreateInstance(cls, &obj), nullptr);
        objects.emplace_back(obj);
        return obj;
    }
    CZRScriptClass* Class(const char* name) { return world->Class(name); }
    static bool Logged(const char* text) {
        for (const std::string& l : g_Lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }

    CCmdRegistry registry;
    std::unique_ptr<zrtest::CTestWorld> world;
    std::vector<std::unique_ptr<CZRMapObj>> objects;

private:
    DebugOutputSink m_OldSink = nullptr;
};

}  // namespace

TEST_F(CmdResolve, ResolveCompletesListsTextsAndDefaults) {
    EXPECT_EQ(registry.GetDefaultCmds(Class("Mid"), "Root", false).size(), 2u);  // raw, as filed
    EXPECT_EQ(registry.Resolve(*GetSCRegistry()), 1);  // "Nobody" is no class
    EXPECT_TRUE(Logged("Can't find class named Nobody when resolving cmd texts"));
    EXPECT_TRUE(registry.GetDefaultCmds(Class("Mid"), "Root", false).empty());  // emptied

    CCmdDesc* attack = registry.GetDescByName("attack");
    CCmdDesc* move = registry.GetDescByName("move");
    CCmdDesc* stop = registry.GetDescByName("stop");
    ASSERT_EQ(attack->targetTexts.count(Class("Leaf")), 1u);
    EXPECT_EQ(attack->targetTexts.at(Class("Leaf")).first, "Attack the leaf");
    EXPECT_EQ(attack->targetTexts.count(nullptr), 1u);  // an empty target: none
    EXPECT_TRUE(attack->rawTargetTexts.empty());

    // Command lists: own entries first, then the parent's, minus what the class removes.
    EXPECT_EQ(Class("Root")->GetSourceCmds(), (std::vector<CCmdDesc*>{move}));
    EXPECT_EQ(Class("Root")->GetStickySourceCmds(), (std::vector<CCmdDesc*>{stop}));
    EXPECT_EQ(Class("Mid")->GetSourceCmds(), (std::vector<CCmdDesc*>{attack, move}));
    EXPECT_EQ(Class("Leaf")->GetSourceCmds(), (std::vector<CCmdDesc*>{attack}));
    EXPECT_EQ(Class("Leaf")->GetStickySourceCmds(), (std::vector<CCmdDesc*>{stop}));

    const auto* midDefaults = registry.GetResolvedDefaults(Class("Mid"), false, Class("Root"));
    ASSERT_NE(midDefaults, nullptr);
    EXPECT_EQ(*midDefaults, (std::vector<CCmdDesc*>{registry.GetDescByName("heal"), attack}));
    ASSERT_NE(registry.GetResolvedDefaults(Class("Leaf"), true, nullptr), nullptr);
    EXPECT_EQ(registry.GetResolvedDefaults(Class("Leaf"), false, nullptr), nullptr);
}

TEST_F(CmdResolve, ResolveDefaultOverAThreeLevelTree) {
    registry.Resolve(*GetSCRegistry());
    CZRMapObj* leaf = Make("Leaf");
    CZRMapObj* leafTarget = Make("Leaf");
    CZRMapObj* mid = Make("Mid");
    CZRMapObj* lone = Make("Lone");
    CZRMapObj* root = Make("Root");
    const TPoint pt{300, 400};
    CCmdDesc* attack = registry.GetDescByName("attack");

    // Target entries before point entries, the object's own class before its parent, and each
    // target level up to the root. "heal" (its check says no) is rejected at Leaf for the target
    // level Mid and not tried again at Mid for the level Root.
    TResolvedCmd r = registry.ResolveDefault(leaf, leafTarget, pt, false);
    EXPECT_EQ(r.kind, 2);
    EXPECT_EQ(r.cls, Class("Mid"));
    EXPECT_EQ(r.targetClass, Class("Root"));
    EXPECT_EQ(r.desc, attack);
    EXPECT_EQ(g_HealChecks, 1);
    EXPECT_EQ(CmdParamText(), "p-attack");  // set from each description before its check

    // Without target: Root's entry "stop" has no point method, so it is the order without target.
    r = registry.ResolveDefault(leaf, nullptr, pt, false);
    EXPECT_EQ(r.kind, 0);
    EXPECT_EQ(r.cls, Class("Root"));
    EXPECT_EQ(r.desc, registry.GetDescByName("stop"));

    // With Ctrl only the entries declared with ctrl 1 count, at every level.
    r = registry.ResolveDefault(leaf, leafTarget, pt, true);
    EXPECT_EQ(r.kind, 1);
    EXPECT_EQ(r.cls, Class("Leaf"));
    EXPECT_EQ(r.desc, registry.GetDescByName("move"));
    r = registry.ResolveDefault(mid, nullptr, pt, true);
    EXPECT_EQ(r.desc, nullptr);
    EXPECT_EQ(r.kind, 0);
    EXPECT_EQ(r.cls, nullptr);

    // A class that does not inherit default commands and has none of its own gets nothing.
    r = registry.ResolveDefault(lone, root, pt, false);
    EXPECT_EQ(r.desc, nullptr);
    r = registry.ResolveDefault(root, root, pt, false);
    EXPECT_EQ(r.kind, 0);
    EXPECT_EQ(r.desc, registry.GetDescByName("stop"));
}

TEST_F(CmdResolve, DescriptionScriptsCompileAndGiveTheirVerdicts) {
    CCmdRegistry r;
    const char xml[] =
        "<commands><cmd name=\"up\" researchverifier=\"s/research.zs\" onaddremovescript=\"s/addremove.zs\""
        " groupverifier=\"s/broken.zs\"/></commands>";
    ASSERT_EQ(r.RegisterCmdsFromBuffer(xml, sizeof xml - 1), nullptr);
    CCmdDesc* d = r.GetDesc(0);
    ASSERT_NE(d->researchVerifierScript, nullptr);
    ASSERT_NE(d->addRemoveScript, nullptr);
    EXPECT_EQ(d->groupVerifierScript, nullptr);  // does not compile: left out, loading goes on
    EXPECT_TRUE(Logged("Error compiling Group Verifier Script: s/broken.zs"));
    std::string reason;
    EXPECT_TRUE(d->CheckResearchVerifier(2, &reason));  // player number = index + 1
    EXPECT_EQ(reason, "");
    EXPECT_FALSE(d->CheckResearchVerifier(0, &reason));
    EXPECT_EQ(reason, "Needs the forge");  // the verifier's own reason comes back
    CZRMapObj* o = Make("Root");
    ASSERT_NE(d->check, nullptr);  // the object's check when the command enters or leaves its queue
    EXPECT_TRUE(d->check(*d, o, 1));
    EXPECT_FALSE(d->check(*d, o, 0));
}

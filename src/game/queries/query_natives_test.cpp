/*
 * Compiles short scripts and runs them in the interpreter against a small map, then checks what
 * they returned, which messages they reported and which references remain on queries. The fixture
 * builds the map before a test and takes it down in a set order; Run binds w1 and w2 to the
 * script's a and b. Messages reach g_Errors through a sink that SetUp installs. Leaks show in two
 * ways: ExpectNoLiveQueries looks for leftover query objects, while Refs reads a group's count,
 * which is back at 1 once the registry alone holds it. Two golden tables pin the order and the
 * types of the registered functions.
 */
#include "game/queries/query_natives.h"

#include "engine/core/log.h"
#include "game/buildings/holder.h"
#include "game/buildings/settlement.h"
#include "game/objects/cmd.h"
#include "game/objects/cmd_dispatch.h"
#include "game/objects/obj_list.h"
#include "game/objects/obj_script_types.h"
#include "game/queries/group_query.h"
#include "game/queries/map_area.h"
#include "game/queries/name_registry.h"
#include "game/queries/object_queries.h"
#include "game/queries/party_query.h"
#include "game/queries/query_script_values.h"
#include "game/queries/query_world_test.h"
#include "game/units/experience.h"
#include "game/units/unit.h"
#include "game/units/unit_links.h"
#include "game/world/ports/session.h"
#include "game/world/world.h"
#include "script/builtin_types.h"
#include "script/code_block.h"
#include "script/interpreter.h"
#include "script/script_compile.h"
#include "script/script_engine.h"
#include "script/script_errors.h"
#include "script/script_string.h"
#include "support/test_world.h"

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace query_natives_test {

// A session played at the hard difficulty.
struct THardSession : IZRSession {
    // With this session installed ModLevel takes its last argument: ModLevel("Guards", 0, 0, -1)
    // then lowers by one level. Without a session the argument before it counts.
    int32_t GetDifficulty() const override { return 2; }
};

// Global because the sink lambda that fills it captures nothing. It outlives a test, so SetUp
// empties it, and a test that compares messages in several rounds clears it itself.
std::vector<std::string> g_Errors;

// Map-record settlements named as asked, without threads; they leave their buildings alone.
class CQuerySettlementMaker : public IZRMapServices {
public:
    // The name is set after construction, and the natives find the settlement by exactly these
    // bytes: "Ford" is found, "ford" is not.
    CZRSettlementBase* CreateSettlement(int32_t index, const TSettlementInit& init) override {
        auto* s = new CZRSettlement(index, init.player, 2, 100, 10, 1000, 1000, 10, 0, 0, "");
        s->name = init.name;
        s->deletebuildings = 0;
        return s;
    }
};

// A file that cannot be opened gives an empty string. Run then throws std::out_of_range from its
// substr(3), so a missing fixture script cannot pass for a script that returned 0.
std::string ReadFixture(const std::string& name) {
    std::ifstream in(std::string(ZR_SOURCE_DIR) + "/tests/fixtures/queries/scripts/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The fixture map: player 1 owns two walkers (w1 at 1000,1000 and w2 at 1200,1000) in the
// group "Guards" and a bowman at (1100, 1400); player 2 owns a walker far off (3000, 3000), a
// walker guarding the settlement "Ford" and one inside its holder. "Ford" has a hut at
// (2000, 2000). w1 is named "Captain"; the area "Meadow" is the rectangle (900, 900, 1300, 1100);
// the exit "Gate" is a circle of 100 around (3000, 3000).
class QueryNativesTest : public QueryWorldTest {
protected:
    // The order matters: the engine is set up before a script is compiled, the map services are in
    // place before BuildMap asks for the settlement, and the sink is installed before BuildMap so
    // that messages from building the map are caught too.
    void SetUp() override {
        QueryWorldTest::SetUp();
        ResetScriptEngine();
        ASSERT_EQ(zrtest::SetupGameScriptEngine(), nullptr);
        GetWorld().SetMapServices(&maker);
        InstallHolderResolver();
        g_Errors.clear();
        // The previous sink is kept for TearDown, which puts it back so that later tests report as
        // before.
        oldErrors = SetScriptErrorSinkForTests([](const char* m) { g_Errors.emplace_back(m); });
        BuildMap();
    }
    // Takes things down from the outside in: queries first, then settlements, which erase the
    // units they hold, then the remaining objects through the base class, and last the engine,
    // lists, strings and code blocks.
    void TearDown() override {
        SetScriptErrorSinkForTests(oldErrors);
        ReleaseAllQueries();
        // A settlement erases the units in its holder.
        for (int32_t i = 0; i < map->GetSettlementCount(); ++i) map->DeleteSettlement(i);
        // Objects that a native or a holder erased are gone already; the base deletes the rest.
        std::vector<CZRMapObj*> alive;
        // A pointer in this list may refer to an object that is already deleted, so the handle
        // table is asked instead of the object. If the handle now gives null or another object,
        // the pointer is dropped and not deleted a second time. An object without an entry in
        // handles, one that did not go through Keep, stays in the list.
        for (CZRMapObj* o : objects) {
            auto it = handles.find(o);
            if (it == handles.end() || GetHandleObject(it->second) == static_cast<CHandleObject*>(o)) alive.push_back(o);
        }
        objects.swap(alive);
        // The maker is a member of the fixture and ends with the test; the world, which lives on,
        // must not keep a pointer to it.
        GetWorld().SetMapServices(nullptr);
        GetWorld().Hooks().unitHolder = nullptr;
        QueryWorldTest::TearDown();
        ResetScriptEngine();
        ResetObjLists();
        ResetScriptStrings();
        ResetScriptBlocks();
    }

    // Players count from 1 here, and the owner is a single flag bit: player 1 sets bit 0, player 3
    // sets bit 2 (value 4). Health equals its maximum of 50, so a test that wants to see healing
    // must lower it first. The unit goes through Keep, so the caller does not delete it.
    CZRUnit* Unit(const char* cls, int32_t x, int32_t y, int32_t player) {
        auto* u = new CZRUnit(Class(cls), 1);
        u->dwFlags = kMapObjUnit | (1u << (player - 1));
        u->health = u->maxhealth = 50;
        u->sight = 500;
        u->SetPos(TPoint{x, y}, false, false);
        Keep(u);
        return u;
    }
    // One more class file of the fixture folder, completed as the registry's loading does.
    static void AddFixtureClass(const char* path, const char* name) {
        // The ASSERT macros return from this helper alone; after a failure the calling test runs
        // on without the class. Properties and methods are inherited only once the class is known
        // to be in the registry.
        ASSERT_EQ(GetSCRegistry()->AddClass(path), nullptr);
        CZRScriptClass* cls = Class(name);
        ASSERT_NE(cls, nullptr);
        ASSERT_EQ(cls->InheritProperties(), nullptr);
        ASSERT_EQ(cls->InheritMethods(), nullptr);
    }
    // Hands an object to the fixture for deletion. The handle is read now, while the object surely
    // exists, because TearDown compares it later when the pointer may be stale. Objects that a
    // script created must be passed here as well.
    void Keep(CZRMapObj* o) {
        objects.push_back(o);
        handles[o] = H(o);
    }

    void BuildMap() {
        w1 = Unit("Walker", 1000, 1000, 1);
        w2 = Unit("Walker", 1200, 1000, 1);
        bow = Unit("Bowman", 1100, 1400, 1);
        foe = Unit("Walker", 3000, 3000, 2);
        guard = Unit("Walker", 2100, 2000, 2);
        // Placed off the map, since it stands inside the holder of "Ford" and not on a cell.
        held = Unit("Walker", -1, -1, 2);
        TSettlementInit init;
        init.player = 1;
        init.type = 2;
        init.name = "Ford";
        // The editor flag is up for the creation of the settlement alone. If it stayed on, orders
        // given by scripts would change nothing, and the tests that count commands would fail.
        GetWorld().State().editor = true;
        ford = static_cast<CZRSettlement*>(map->GetOrCreateSettlement(0, init));
        GetWorld().State().editor = false;
        // The guard stands 100 from the hut, well within the sight of 300 set below; foe is about
        // 1414 away (1000 on both axes) and so far outside it.
        hut = Spawn("Hut", 2000, 2000, kMapObjBuilding | 1u);
        hut->sight = 300;
        ford->GetBuildingList().Handles().push_back(H(hut));
        // Membership is recorded on both sides: the holder lists the unit's handle, and the unit
        // carries the handle of the holder. Change one and the other must follow.
        FindHolder(ford->GetHolderHandle())->GetUnitList().Handles().push_back(H(held));
        held->SetHolderHandle(ford->GetHolderHandle());

        // The registry's own reference keeps the group alive, so its count is 1 before a script
        // runs. The leak checks rely on that starting value.
        CZRGroupQuery* guards = FindOrCreateGroup("Guards");
        guards->AddHandle(H(w1));
        guards->AddHandle(H(w2));
        w1->SetName("Captain");

        meadow = new CZRArea(Class("Marker"), 1);
        // Left, top, right, bottom. w1 at (1000, 1000) and w2 at (1200, 1000) lie inside, the
        // bowman at (1100, 1400) lies below it.
        meadow->SetRect(TRect{900, 900, 1300, 1100});
        meadow->SetName("Meadow");
        Keep(meadow);
        gate = new CZRAdvArea(Class("Marker"), 1);
        // The centre is exactly where foe stands, so the exit has one unit of player 2 within it
        // from the start.
        gate->SetCircle(3000, 3000, 100);
        gate->SetName("Gate");
        Keep(gate);
    }

    // Compiles the text with its first line as the signature ("// int OUT, Obj a, Obj b") and
    // runs it to its end with w1 as a and w2 as b; answers the returned int, or -1000 after a
    // compile error and -2000 after a run-time error.
    int32_t Run(const std::string& text) {
        // The signature is the first line without its leading "// ": "// int OUT, Obj a, Obj b"
        // becomes "int OUT, Obj a, Obj b". The compiler still gets the whole text, that line
        // included. A text must therefore start with exactly those three characters and contain a
        // line break.
        const size_t eol = text.find('\n');
        const std::string signature = text.substr(3, eol - 3);
        uint32_t size = 0;
        uint8_t* block = CompileScript(text.c_str(), signature.c_str(), &size);
        if (!block) {
            ADD_FAILURE() << GetLastCompileMessages();
            return -1000;
        }
        // Stays at -2000 unless the interpreter hands over a value, so a failed run cannot be
        // mistaken for a script that returned 0.
        int32_t result = -2000;
        {
            // The arguments follow the signature: four bytes for OUT, starting at 0, then a and b
            // as six-byte object references. A fixture script with another signature would not
            // match this layout.
            int32_t zero = 0;
            uint8_t va[6], vb[6];
            StoreRef(va, w1);
            StoreRef(vb, w2);
            ScriptArg args[3] = {ScriptArg::Value(&zero, 4), ScriptArg::Value(va, 6), ScriptArg::Value(vb, 6)};
            CInterpreter interp(block, args, 3);
            int32_t interval = 0;
            ScriptRunScope scope(&interp, true, &interval);
            // The first argument limits how many steps are run; the tests that watch the stack
            // pass 1 to advance a step at a time.
            interp.Run(1000000, &interval);
            if (interp.GetStatus() != CInterpreter::kError) EXPECT_EQ(interp.GetReturnValue(&result, 4), nullptr);
            else ADD_FAILURE() << interp.GetError();
        }
        // The inner block has ended by now, so the interpreter and its run scope are gone before
        // the code they were built on is freed.
        FreeCodeBlock(block);
        return result;
    }
    int32_t RunFile(const char* name) { return Run(ReadFixture(name)); }

    // Writes a script object reference: the 16-bit handle in little-endian order, then four zero
    // bytes. Handle 0x0102 becomes 02 01 00 00 00 00. A null object is stored as handle 0xFFFF,
    // the value that stands for no object.
    static void StoreRef(uint8_t* v, CZRMapObj* o) {
        StoreLE16(v, o ? H(o) : 0xFFFF);
        StoreLE32(v + 2, 0);
    }

    // No complex query outlives the values that held it: every one a script made is gone (the
    // party query keeps a reference of its own).
    static void ExpectNoLiveQueries() {
        // Groups are kept by their registry and are checked apart from this, through Refs.
        for (CZRComplexQuery* q : CZRComplexQuery::LiveQueries())
            EXPECT_EQ(q, CZRPartyQuery::Current()) << q->GetClassName() << " " << q->GetRefCount();
    }
    // Answers -1 for a group that does not exist, which cannot be confused with a count. A result
    // of 1 means the registry alone holds the group; each value on a script stack adds one.
    static int32_t Refs(const char* group) {
        CZRGroupQuery* g = GetGroupRegistry().FindGroup(group);
        return g ? g->GetRefCount() : -1;
    }

    CQuerySettlementMaker maker;
    ScriptErrorSink oldErrors = nullptr;
    CZRUnit *w1 = nullptr, *w2 = nullptr, *bow = nullptr, *foe = nullptr, *guard = nullptr, *held = nullptr;
    CZRScriptObj* hut = nullptr;
    CZRSettlement* ford = nullptr;
    CZRArea* meadow = nullptr;
    CZRAdvArea* gate = nullptr;
    // The handle each object had when it was passed to Keep. TearDown uses it to tell objects that
    // still exist from those a native or a holder erased.
    std::map<CZRMapObj*, uint16_t> handles;
};

TEST_F(QueryNativesTest, BuildersOnTheFixtureMapReleaseEveryTemporary) {
    // One bad call leaves two messages: AttachedUnits refuses its missing hero and answers an
    // invalid query, and the IsValid asked of that value reports again.
    EXPECT_EQ(RunFile("builders.zs"), 0);
    // The attached-units call had no hero; nothing else failed.
    const std::vector<std::string> expected = {
        "Parameter #1 in function 'AttachedUnits' is uninitialized or invalid object.",
        "The function 'Query::IsValid' called for an uninitialized or invalid object.",
    };
    // Whole vectors are compared, so an additional message or a changed order fails the test as
    // well as a changed text.
    EXPECT_EQ(g_Errors, expected);
    ExpectNoLiveQueries();
    EXPECT_EQ(Refs("Guards"), 1);
    // A group that Group made stays, held by its registry entry alone.
    EXPECT_EQ(Refs("Fresh"), 1);
    // FindGroup looks a name up without making the group, so this check does not itself create
    // what it asks about.
    EXPECT_EQ(GetGroupRegistry().FindGroup("Nobody"), nullptr);
}

TEST_F(QueryNativesTest, SetOperationsKeepTheirOperandsOnlyWhileAlive) {
    EXPECT_EQ(RunFile("setops.zs"), 0);
    // The message after << is evaluated only when the check fails, and then g_Errors has at least
    // one entry, so front() is not called on an empty vector.
    EXPECT_TRUE(g_Errors.empty()) << g_Errors.front();
    ExpectNoLiveQueries();
    EXPECT_EQ(Refs("Guards"), 1);
}

TEST_F(QueryNativesTest, ValuesConversionsAndSelfAssignment) {
    EXPECT_EQ(RunFile("values.zs"), 0);
    ExpectNoLiveQueries();
    // Single-object queries are shared between the values made from one object and leave this list
    // with the last of them. An entry left here would mean a value that did not give its reference
    // back.
    EXPECT_TRUE(CZRObjQuery::Instances().empty());
    // The unassigned value's three reads each report it.
    EXPECT_EQ(g_Errors.size(), 4u);
}

TEST_F(QueryNativesTest, FailuresReportAndFallBack) {
    EXPECT_EQ(RunFile("errors.zs"), 0);
    // Most failures come in pairs: the builder reports and answers an invalid query, then IsValid
    // on it reports too. Functions that answer a point, a list, an object or nothing leave one
    // line. "ford" fails because names are compared byte by byte. "Captain" names a live unit,
    // neither a template nor an area, so SpawnNamed and AreaObjs both refuse it. The text says
    // 'RandomPointInArea' although the function is registered as GetRandomPointInArea.
    const std::vector<std::string> expected = {
        "Parameter #1 in function 'Union' is uninitialized or invalid object.",
        "The function 'Query::IsValid' called for an uninitialized or invalid object.",
        "Function \"ClassPlayerObjs\": Player number should be between 1 and 16",
        "The function 'Query::IsValid' called for an uninitialized or invalid object.",
        "Function \"ClassPlayerObjs\": Player number should be between 1 and 16",
        "The function 'Query::IsValid' called for an uninitialized or invalid object.",
        "Could not find class named 'Nope' in function 'ClassPlayerObjs'. Check the spelling.",
        "The function 'Query::IsValid' called for an uninitialized or invalid object.",
        "Could not find settlement named 'ford' in function 'UnitsInSettlement'. Check the spelling.",
        "The function 'Query::IsValid' called for an uninitialized or invalid object.",
        "Could not find class named 'Nope' in function 'ObjsInCircle'. Check the spelling.",
        "The function 'Query::IsValid' called for an uninitialized or invalid object.",
        "Could not find area named 'Nowhere' in function 'AreaCenter'. Check the spelling.",
        "Could not find area named 'Nowhere' in function 'RandomPointInArea'. Check the spelling.",
        "Could not find group named 'Nobody' in function 'SpawnGroup'. Check the spelling.",
        "Could not find named object named 'Captain' in function 'SpawnNamed'. Check the spelling.",
        "Could not find area named 'Captain' in function 'AreaObjs'. Check the spelling.",
        "The function 'Query::IsValid' called for an uninitialized or invalid object.",
        "The function 'Query::SetPlayer' called for an uninitialized or invalid object.",
    };
    EXPECT_EQ(g_Errors, expected);
    ExpectNoLiveQueries();
    // A failed call must give back the arguments it had already received; a group passed to a
    // refusing native would otherwise stay above 1.
    EXPECT_EQ(Refs("Guards"), 1);
}

}  // namespace query_natives_test

namespace query_natives_test {

TEST_F(QueryNativesTest, ReadingMethods) {
    EXPECT_EQ(RunFile("reads.zs"), 0);
    // Comparing with an empty vector, instead of asking empty(), makes a failure print the
    // unexpected messages.
    EXPECT_EQ(g_Errors, std::vector<std::string>{});
    ExpectNoLiveQueries();
    EXPECT_EQ(Refs("Guards"), 1);
}

TEST_F(QueryNativesTest, ChangingMethods) {
    // w2 starts with 3 so that the share it receives is seen to be added to what it has (3 + 5),
    // not to replace it.
    w2->SetExperience(3, true);
    EXPECT_EQ(RunFile("changes.zs"), 0);
    const std::vector<std::string> expected = {
        "Query::SetFood: the parameter should be positive!",
        "Query::AddCommand - Command fly not found",
        "Query::AddCommand - Command fly not found",
        "The function 'Query::SetParty' was called for an empty query",
        "Function \"Query::SetPlayer\": Player number should be between 1 and 16",
    };
    EXPECT_EQ(g_Errors, expected);
    ExpectNoLiveQueries();
    for (CZRUnit* u : {w1, w2}) {
        EXPECT_EQ(u->GetFood(), 7);
        EXPECT_TRUE(u->NeedsFood());
        EXPECT_TRUE(u->dwFlags & kMapObjInvulnerable);
        // Script player 3 becomes bit 2. Comparing the whole masked field also proves that the bit
        // of player 1, the former owner, was cleared.
        EXPECT_EQ(u->dwFlags & kMapObjPlayerMask, 1u << 2);
        EXPECT_TRUE(GetGroupRegistry().FindGroup("Escort")->Contains(H(u)));
        // "idle" twice (added, then set) and the attack on w2; "fly" is no command of theirs.
        EXPECT_EQ(u->GetCmdCount(), 3);
    }
    // 11 over two: the first gets the rest.
    EXPECT_EQ(w1->GetExperience(), 6);
    EXPECT_EQ(w2->GetExperience(), 3 + 5);
    // Facing (1200, 2000): w2 stands straight above it.
    EXPECT_EQ(w2->GetDir().x, 0);
    // The unit is at y 1000 and the target at y 2000. As y grows downwards, facing the target
    // gives a positive y.
    EXPECT_GT(w2->GetDir().y, 0);
    // Read through the old pointers, so these units must be dead yet still exist as objects at
    // this point.
    EXPECT_TRUE(foe->IsDead());
    EXPECT_TRUE(guard->IsDead());
    // Not an adventure: nobody joins the party.
    EXPECT_TRUE(GetWorld().State().partyList.empty());
}

// Pins how a negative amount is split. -11 over two gives -5 with a rest of -1 when division
// truncates towards zero, and the first unit takes the rest: -6 and -5. Rounding down would give
// another split. Both start at 100, so neither result gets near zero.
TEST_F(QueryNativesTest, NegativeExperienceIsTakenAwaySigned) {
    w1->SetExperience(100, true);
    w2->SetExperience(100, true);
    EXPECT_EQ(Run("// int OUT, Obj a, Obj b\nDistributeExperience(Group(\"Guards\"), -11);\nreturn 0;\n"), 0);
    EXPECT_EQ(w1->GetExperience(), 100 - 6);
    EXPECT_EQ(w2->GetExperience(), 100 - 5);
}

TEST_F(QueryNativesTest, FormationOffsetsAndTheEditor) {
    AddFixtureClass("queries/Archer.sc.xml", "Archer");
    // The two archers are 200 apart with their centre at (200, 100), so their offsets are -100 and
    // +100 in x. Aimed at (1000, 500) they get (900, 500) and (1100, 500). Aimed at (0, 0) the
    // left one would get (-100, 0), which is clamped to (0, 0), while the right one gets (100, 0).
    CZRUnit* left = Unit("Archer", 100, 100, 3);
    CZRUnit* right = Unit("Archer", 300, 100, 3);
    CZRGroupQuery* archers = FindOrCreateGroup("Archers");
    archers->AddHandle(H(left));
    archers->AddHandle(H(right));
    EXPECT_EQ(Run("// int OUT, Obj a, Obj b\nGroup(\"Archers\").AddCommandOffset(false, \"shoot\", Point(1000, 500));\n"
                  "Group(\"Archers\").SetCommandOffset(\"shoot\", Point(0, 0));\nreturn 0;\n"),
              0);
    // The command that was set does not remove the one added before it in this state: they sit at
    // index 1 and 0. An ASSERT is used because the lines below read both by index.
    ASSERT_EQ(left->GetCmdCount(), 2) << (g_Errors.empty() ? "" : g_Errors.front());
    ASSERT_EQ(right->GetCmdCount(), 2);
    // The cast is unchecked. It holds because the two commands were given with a point; an order
    // with an object as its target must not be read this way.
    auto pointOf = [](CZRScriptObj* o, int32_t i) { return static_cast<CZRCmdPoint*>(o->GetCommand(i))->pt; };
    EXPECT_EQ(pointOf(left, 0), (TPoint{900, 500}));
    EXPECT_EQ(pointOf(right, 0), (TPoint{1100, 500}));
    // Set: the centre moves to the corner and each target is clamped into the map on its own.
    EXPECT_EQ(pointOf(left, 1), (TPoint{0, 0}));
    EXPECT_EQ(pointOf(right, 1), (TPoint{100, 0}));
    // While the editor runs the map the orders change nothing; the area orders still do.
    GetWorld().State().editor = true;
    EXPECT_EQ(Run("// int OUT, Obj a, Obj b\nGroup(\"Archers\").AddCommand(false, \"shoot\", Point(5, 5));\n"
                  "Group(\"Archers\").KillCommand();\nreturn 0;\n"),
              0);
    GetWorld().State().editor = false;
    // Still the two from before: the "shoot" at (5, 5) was not added, and KillCommand took nothing
    // away.
    EXPECT_EQ(left->GetCmdCount(), 2);
    EXPECT_TRUE(g_Errors.empty());
    ExpectNoLiveQueries();
}

// Stops a script in the middle of an expression, when its temporaries are on the stack and no
// native has taken them yet. Resetting the interpreter must then give back the references that the
// natives would have released.
TEST_F(QueryNativesTest, AbortingAThreadReleasesItsQueryTemporaries) {
    FindOrCreateGroup("A");
    FindOrCreateGroup("B");
    FindOrCreateGroup("C");
    // Nesting Intersect as the second operand makes A, B and C wait on the stack together: A for
    // Substract, B and C for Intersect. With a flat call a group could be consumed before the next
    // one is pushed.
    const std::string text =
        "// int OUT, Obj a, Obj b\nreturn Substract(Group(\"A\"), Intersect(Group(\"B\"), Group(\"C\"))).count;\n";
    const size_t eol = text.find('\n');
    uint32_t size = 0;
    uint8_t* block = CompileScript(text.c_str(), text.substr(3, eol - 3).c_str(), &size);
    ASSERT_NE(block, nullptr);
    {
        int32_t zero = 0;
        uint8_t va[6], vb[6];
        StoreRef(va, w1);
        StoreRef(vb, w2);
        ScriptArg args[3] = {ScriptArg::Value(&zero, 4), ScriptArg::Value(va, 6), ScriptArg::Value(vb, 6)};
        CInterpreter interp(block, args, 3);
        int32_t interval = 0;
        ScriptRunScope scope(&interp, true, &interval);
        // Step until the three groups are on the stack, each with one temporary's reference.
        for (int i = 0; i < 200 && Refs("C") == 1; ++i) interp.Run(1, &interval);
        // C is pushed last, so once its count is 2 the other two are waiting as well: one
        // reference from the registry, one from the stack. The stepping loop gives up after 200
        // steps, and then these checks fail instead of the test hanging.
        ASSERT_EQ(Refs("A"), 2);
        ASSERT_EQ(Refs("B"), 2);
        ASSERT_EQ(Refs("C"), 2);
        // Drops the values on the stack while the engine and the code block still exist. The
        // counts below must fall from 2 back to 1.
        interp.Reset();
    }
    FreeCodeBlock(block);
    EXPECT_EQ(Refs("A"), 1);
    EXPECT_EQ(Refs("B"), 1);
    EXPECT_EQ(Refs("C"), 1);
    ExpectNoLiveQueries();
}

}  // namespace query_natives_test

namespace query_natives_test {

TEST_F(QueryNativesTest, NamedObjectsAndAreas) {
    // The next map matters for the check further down: an exit that leads nowhere runs no check
    // thread, so without this line FindThread would answer null.
    gate->SetExit("Next", "Arrive");
    EXPECT_EQ(RunFile("named.zs"), 0);
    // "Meadow" exists, yet DisableArea does not find it: it is a plain area, not an exit. The last
    // text names two functions because AttackArea and MoveToArea share one message.
    const std::vector<std::string> expected = {
        "Named unit Scout is dead or not initialized!",
        "Could not find area named 'Meadow' in function 'DisableArea'. Check the spelling.",
        "Could not find area named 'Nowhere' in function 'Query::AttackArea or Query::MoveToArea'. Check the spelling.",
    };
    EXPECT_EQ(g_Errors, expected);
    // Disabled and enabled again: the check runs again, 1000 ms on.
    EXPECT_TRUE(gate->IsEnabled());
    EXPECT_NE(gate->FindThread(kAdvAreaCheckThread), nullptr);
    ExpectNoLiveQueries();
    // The named query of a name nobody bears yet stays registered for the object that takes it.
    CZRNamedObjQuery* scout = GetNamedObjRegistry().FindNamedObj("Scout");
    ASSERT_NE(scout, nullptr);
    // The script's NamedObj values are gone, and the one reference left belongs to the registry.
    EXPECT_EQ(scout->GetRefCount(), 1);
    // Taking the name binds w2 to the query registered earlier; the script below then gets w2 from
    // the same name that had no object before.
    w2->SetName("Scout");
    EXPECT_EQ(Run("// int OUT, Obj a, Obj b\nif (GetNamedObj(\"Scout\").obj == b) return 1;\nreturn 0;\n"), 1);
}

TEST_F(QueryNativesTest, ExitsPlacedByScripts) {
    AddFixtureClass("queries/AdvArea.sc.xml", "AdvArea");
    // The local player counts from 0: 4 gives bit 4 below, whereas script player numbers count
    // from 1 and would give bit 3.
    GetWorld().State().localPlayer = 4;
    EXPECT_EQ(RunFile("place.zs"), 0);
    EXPECT_TRUE(g_Errors.empty()) << g_Errors.front();
    auto* north = ZrCast<CZRAdvArea>(FindAreaByName("North"));
    auto* south = ZrCast<CZRAdvArea>(FindAreaByName("South"));
    ASSERT_NE(north, nullptr);
    ASSERT_NE(south, nullptr);
    // The script made these exits, so the fixture does not know them until now. They are handed
    // over for deletion after both pointers are known to be valid.
    Keep(north);
    Keep(south);
    EXPECT_FALSE(north->IsCircular());
    EXPECT_EQ(north->GetRect().GetBounds(), (TRect{10, 10, 21, 31}));
    EXPECT_EQ(north->GetNextMap(), "Hills");
    EXPECT_EQ(north->dwFlags & kMapObjPlayerMask, 1u << 4);
    EXPECT_TRUE(south->IsCircular());
    EXPECT_EQ(south->GetCircle().r, 40);
    // The exit that leads on checks for the party; the one without a next map does not.
    EXPECT_NE(north->FindThread(kAdvAreaCheckThread), nullptr);
    EXPECT_EQ(south->FindThread(kAdvAreaCheckThread), nullptr);
}

}  // namespace query_natives_test

namespace query_natives_test {

// One expected registration record. A return type of 0 means that the function answers nothing.
struct GoldenFunction {
    const char* name;
    uint16_t ret;
    // A method lists the value it is called on first: Query::Heal is {32, 1}, a query and an
    // amount. The first operand of "=" is a query by reference, 0x100 | 32. Overloads are separate
    // rows, as with the three of Query::AddCommand.
    std::vector<uint16_t> params;
};

// The two modules' functions in registration order with their type ids (1 int, 6 point, 7 bool,
// 8 rect, 11 str, 20 Obj, 23 ObjList, 24 Hero, 32 Query, 34 NamedObj; 0x100 by reference).
// Compiled code calls them by index: this list never changes, it only grows at its end.
const GoldenFunction kQueryModule[] = {
    {"Group", 32, {11}}, {"GetGroupSize", 1, {11}}, {"SpawnGroup", 23, {11}}, {"SpawnGroupInHolder", 23, {11, 11}},
    {"SpawnNamed", 20, {11}}, {"ReduceGroup", 0, {11}}, {"ModLevel", 0, {11, 1, 1, 1}}, {"Union", 32, {32, 32}},
    {"Intersect", 32, {32, 32}}, {"Substract", 32, {32, 32}}, {"ClassPlayerAreaObjs", 32, {11, 1, 11}},
    {"ClassPlayerObjs", 32, {11, 1}}, {"BuildingsInSettlement", 32, {11, 11}}, {"UnitsInSettlement", 32, {11, 11}},
    {"UnitsAroundSettlement", 32, {11, 11}}, {"UnitsGuardingSettlement", 32, {11, 11}}, {"EnemyObjs", 32, {1, 11}},
    {"FriendlyObjs", 32, {1, 11}}, {"ControllableObjs", 32, {1, 11}}, {"AreaObjs", 32, {11, 11}},
    {"ObjsInRect", 32, {8, 11}}, {"ObjsInCircle", 32, {6, 1, 11}}, {"ObjsInSight", 32, {20, 11}},
    {"ObjsInRange", 32, {20, 11, 1}}, {"AttachedUnits", 32, {24, 11}}, {"PartyQuery", 32, {}},
    {"Query::Erase", 0, {32}}, {"Query::SetPlayer", 0, {32, 1}}, {"Query::Damage", 1, {32, 1}},
    {"Query::Heal", 0, {32, 1}}, {"Query::AddDefCmd", 0, {32, 6, 20, 7, 7}}, {"Query::IsValid", 7, {32}},
    {"=", 0, {0x100 | 32, 32}}, {"Query::count", 1, {32}}, {"Query::IsEmpty", 7, {32}},
    {"Query::Contains", 7, {32, 20}}, {"Query::ClearCommands", 0, {32}}, {"Query::KillCommand", 0, {32}},
    {"Query::AddCommand", 0, {32, 7, 11}}, {"Query::AddCommand", 0, {32, 7, 11, 6}},
    {"Query::AddCommand", 0, {32, 7, 11, 20}}, {"Query::AddCommandOffset", 0, {32, 7, 11, 6}},
    {"Query::SetCommand", 0, {32, 11}}, {"Query::SetCommand", 0, {32, 11, 6}}, {"Query::SetCommand", 0, {32, 11, 20}},
    {"Query::SetCommandOffset", 0, {32, 11, 6}}, {"Query::GetObjList", 23, {32}},
    {"DistributeExperience", 0, {32, 1}}, {"AttackArea", 0, {32, 11}}, {"MoveToArea", 0, {32, 11}},
    {"NearestObj", 20, {32, 6}}, {"NearestObj", 20, {32, 20}}, {"Query::NearestObj", 20, {32, 6}},
    {"Query::NearestObj", 20, {32, 20}}, {"Query::AddToGroup", 0, {32, 11}}, {"Query::RemoveFromGroup", 0, {32, 11}},
    {"Query::RemoveFromAllGroups", 0, {32}}, {"Query::Face", 0, {32, 6}}, {"Query::SetFood", 0, {32, 1}},
    {"Query::InHolder", 1, {32, 11}}, {"Query::AddToHolder", 0, {32, 11}}, {"Query::GetAverageDirection", 6, {32}},
    {"Query::SetParty", 0, {32, 7}}, {"Query::SetMessengerStatus", 0, {32, 7}}, {"Query::SetFeeding", 0, {32, 7}},
    {"GetNamedObj", 34, {11}}, {"NamedObj::IsValid", 7, {34}}, {"NamedObj::IsDead", 7, {34}},
    {"NamedObj::obj", 20, {34}},
};
// Kept apart from the query table because the area functions are registered by a module of their
// own. New rows go at the end here too.
const GoldenFunction kAreaModule[] = {
    {"AreaCenter", 6, {11}},
    {"DisableArea", 0, {11}},
    {"EnableArea", 0, {11}},
    {"GetRandomPointInArea", 6, {11}},
    {"_AdvPlaceAreaRect", 0, {11, 8, 11, 11}},
    {"_AdvPlaceAreaCirc", 0, {11, 6, 1, 11, 11}},
};

// The records from the first one named `first`, compared with the golden rows in order; the
// native indices run on without gaps except where a conversion took one.
template <size_t N> void ExpectGolden(const char* first, const GoldenFunction (&rows)[N]) {
    // Finds the record with the name of the first row and compares N records from there. The names
    // are looked up rather than fixed positions, so another module may grow in front without
    // breaking the comparison.
    const std::vector<ScriptFunctionRecord>& fns = GetScriptEngine().Functions();
    size_t at = 0;
    while (at < fns.size() && std::string(fns[at].name) != first) ++at;
    // Also catches a first name that is missing: the search then stops at the size of the list,
    // and adding N goes past it. Without this the loop would read beyond the end.
    ASSERT_LE(at + N, fns.size()) << first;
    for (size_t i = 0; i < N; ++i) {
        const ScriptFunctionRecord& r = fns[at + i];
        EXPECT_STREQ(r.name, rows[i].name) << i;
        EXPECT_EQ(r.returnType, rows[i].ret) << rows[i].name;
        EXPECT_EQ(std::vector<uint16_t>(r.paramTypes, r.paramTypes + r.paramCount), rows[i].params) << rows[i].name;
    }
}

TEST_F(QueryNativesTest, RegistrationOrderNamesTypesAndParametersAreFrozen) {
    ExpectGolden("Group", kQueryModule);
    ExpectGolden("AreaCenter", kAreaModule);
    const CScriptEngine& e = GetScriptEngine();
    const std::vector<ScriptFunctionRecord>& fns = e.Functions();
    // Answers the native index of the first record with that name, so for an overloaded name the
    // first overload, and 0 when there is none.
    auto indexOf = [&](const char* name) {
        for (const ScriptFunctionRecord& r : fns)
            if (std::string(r.name) == name) return static_cast<uint32_t>(r.nativeIndex);
        return 0u;
    };
    // The conversion Obj -> Query opens the module; NamedObj -> Obj sits between GetNamedObj and
    // NamedObj::IsValid.
    EXPECT_EQ(e.Names()->NativeName(indexOf("Group") - 1), "Obj -> Query");
    // The two are neighbours in the golden table but 2 apart in native index: the conversion
    // between them takes an index without having a function record. Inserting or removing a
    // conversion therefore shifts the indices even when the table still matches.
    EXPECT_EQ(indexOf("NamedObj::IsValid") - indexOf("GetNamedObj"), 2u);
    EXPECT_EQ(e.Names()->NativeName(indexOf("GetNamedObj") + 1), "NamedObj -> Obj");
    // Six functions in a row without a conversion among them: first and last are 5 apart.
    EXPECT_EQ(indexOf("_AdvPlaceAreaCirc") - indexOf("AreaCenter"), 5u);
}

}  // namespace query_natives_test

namespace query_natives_test {

// One call as the dispatcher received it. The object list is copied, so it can be checked after
// the script has ended.
struct DefaultCmdCall {
    std::vector<uint16_t> objects;
    TPoint pt;
    uint16_t target;
    bool replace, modifier;
    int32_t player;
};
std::vector<DefaultCmdCall> g_DefaultCmds;

TEST_F(QueryNativesTest, DefaultCommandGoesToTheDispatcherForTheWholeList) {
    g_DefaultCmds.clear();
    TCmdDispatchers& dispatchers = GetWorld().Hooks().dispatchers;
    // Records the call in place of carrying it out. The lambda captures nothing and therefore
    // writes to a global, which the test clears first.
    dispatchers.defaultCmd = [](const std::vector<uint16_t>& objects, TPoint pt, uint16_t target, bool replace,
                                bool modifier, int32_t player) {
        g_DefaultCmds.push_back({objects, pt, target, replace, modifier, player});
    };
    dispatchers.cmd = nullptr;
    EXPECT_EQ(Run("// int OUT, Obj a, Obj b\nObj none;\nGroup(\"Guards\").AddDefCmd(Point(7, 8), b, true, false);\n"
                  "Group(\"Guards\").AddDefCmd(Point(1, 2), none, false, true);\nreturn 0;\n"),
              0);
    // The hook sits in the world and would outlast this test, so it is taken out before the
    // checks.
    dispatchers.defaultCmd = nullptr;
    // Two script calls give two records although the group has two units: the list is sent whole,
    // not unit by unit.
    ASSERT_EQ(g_DefaultCmds.size(), 2u);
    EXPECT_EQ(g_DefaultCmds[0].objects, (std::vector<uint16_t>{H(w1), H(w2)}));
    EXPECT_EQ(g_DefaultCmds[0].pt, (TPoint{7, 8}));
    EXPECT_EQ(g_DefaultCmds[0].target, H(w2));
    EXPECT_TRUE(g_DefaultCmds[0].replace);
    EXPECT_FALSE(g_DefaultCmds[0].modifier);
    EXPECT_EQ(g_DefaultCmds[0].player, -1);
    // The unassigned object arrives as the handle 0xFFFF, the value for no target.
    EXPECT_EQ(g_DefaultCmds[1].target, 0xFFFF);
    EXPECT_TRUE(g_DefaultCmds[1].modifier);
}

}  // namespace query_natives_test

namespace query_natives_test {

TEST_F(QueryNativesTest, ReduceGroupErasesAShareOfItsUnitsButNoHeroes) {
    CZRUnit* hero = Unit("Walker", 500, 500, 1);
    // The hero is first in the group on purpose: it has to be passed over, so the erased unit is
    // the second entry.
    hero->SetMapFlags(kMapObjHero);
    CZRUnit* first = Unit("Walker", 520, 500, 1);
    CZRUnit* second = Unit("Walker", 540, 500, 1);
    CZRGroupQuery* band = FindOrCreateGroup("Band");
    for (CZRUnit* u : {hero, first, second}) band->AddHandle(H(u));
    // Read before the script erases the unit. Afterwards the pointer is stale, and only the handle
    // can show that the object is gone.
    const uint16_t firstHandle = H(first);
    // Without a session the difficulty is normal: a third of three goes, the first that is no hero.
    EXPECT_EQ(Run("// int OUT, Obj a, Obj b\nReduceGroup(\"Band\");\nreturn GetGroupSize(\"Band\");\n"), 2);
    EXPECT_EQ(GetHandleObject(firstHandle), nullptr);
    EXPECT_EQ(band->Handles(), (TQueryList{H(hero), H(second)}));
    // The session is a local object, so it must be removed from the port before the test returns.
    // The checks in between are EXPECT, which do not leave the function early. On the second call
    // the group keeps its two members.
    THardSession hard;
    GetWorld().Ports().session.Install(&hard);
    EXPECT_EQ(Run("// int OUT, Obj a, Obj b\nReduceGroup(\"Band\");\nReduceGroup(\"Nobody\");\n"
                  "return GetGroupSize(\"Band\");\n"),
              2);
    GetWorld().Ports().session.Remove(&hard);
    EXPECT_EQ(g_Errors,
              std::vector<std::string>{"Could not find group named 'Nobody' in function 'ReduceGroup'. Check the spelling."});
}

}  // namespace query_natives_test

namespace query_natives_test {

TEST_F(QueryNativesTest, HealStopsAtMaximumAndDamageCountsTheDead) {
    CZRGroupQuery* band = FindOrCreateGroup("Band");
    // Hides the fixture's map of the same name inside this test; Unit still fills that map through
    // Keep.
    std::vector<uint16_t> handles;
    for (int32_t i = 0; i < 5; ++i) {
        CZRUnit* u = Unit("Walker", 600 + 20 * i, 600, 1);
        u->maxhealth = 50;
        // Chosen around the damage of 10: two units at 10 drop to 0 and die, three at 40 drop to
        // 30. Healing by 30 would then give 60, so ending at 50 shows the limit at work.
        u->health = i < 2 ? 10 : 40;
        band->AddHandle(H(u));
        handles.push_back(H(u));
    }
    // Two of five fall to 10 damage; the purge afterwards leaves the other three in the group.
    EXPECT_EQ(Run("// int OUT, Obj a, Obj b\nreturn Group(\"Band\").Damage(10);\n"), 2);
    // The dead are out of the group before the next script runs, and the others keep their order.
    EXPECT_EQ(band->Handles(), (TQueryList{handles[2], handles[3], handles[4]}));
    EXPECT_EQ(Run("// int OUT, Obj a, Obj b\nGroup(\"Band\").Heal(30);\nreturn 0;\n"), 0);
    for (uint16_t h : band->Handles()) EXPECT_EQ(static_cast<CZRScriptObj*>(ResolveObjRef({h, 0}))->health, 50);
    EXPECT_TRUE(g_Errors.empty());
}

}  // namespace query_natives_test

namespace query_natives_test {

TEST_F(QueryNativesTest, GroupsHoldersSpawningThroughQueries) {
    // Two units facing (0, 1) and (1, 0): the mean truncates to (0, 0).
    CZRUnit* up = Unit("Walker", 700, 700, 1);
    CZRUnit* side = Unit("Walker", 720, 700, 1);
    // The other unit keeps its first direction (0, 1). The sum is (1, 1), and half of that is cut
    // to 0 on both axes.
    side->SetDir(1, 0);
    CZRGroupQuery* turned = FindOrCreateGroup("Turned");
    turned->AddHandle(H(up));
    turned->AddHandle(H(side));
    // A template unit in a group and one named in the template registry (of a class whose
    // objects are units, so that copies are units too).
    AddFixtureClass("queries/Archer.sc.xml", "Archer");
    CZRUnit* templ = Unit("Archer", 800, 800, 1);
    templ->SetMapFlags(kMapObjTemplate);
    // The loop below expects no template among the group's Handles(), so after the script that
    // list must hold the copies and not this unit.
    FindOrCreateGroup("Reserve")->AddObj(templ);
    CZRUnit* bossTempl = Unit("Archer", 900, 800, 1);
    bossTempl->SetMapFlags(kMapObjTemplate);
    // Registered with the templates and not with the objects in play. "Boss" appears in the normal
    // registry only after the script, bound to the copy.
    FindOrCreateNamedObj(GetTemplateNamedObjRegistry(), "Boss")->SetObject(bossTempl);
    EXPECT_EQ(RunFile("groups.zs"), 0);
    const std::vector<std::string> expected = {
        "Could not find group named 'Nobody' in function 'Query::RemoveFromGroup'. Check the spelling.",
        "Could not find settlement named 'Nowhere' in function 'SpawnGroupInHolder'. Check the spelling.",
    };
    EXPECT_EQ(g_Errors, expected);
    // Every copy is an object of its own and in play; the test deletes them.
    std::vector<CZRMapObj*> copies;
    for (uint16_t h : GetGroupRegistry().FindGroup("Reserve")->Handles()) copies.push_back(ResolveObjRef({h, 0}));
    CZRNamedObjQuery* boss = GetNamedObjRegistry().FindNamedObj("Boss");
    ASSERT_NE(boss, nullptr);
    copies.push_back(boss->GetObject());
    // Two copies in "Reserve" and the one named "Boss".
    ASSERT_EQ(copies.size(), 3u);
    for (CZRMapObj* copy : copies) {
        ASSERT_NE(copy, nullptr);
        EXPECT_FALSE(copy->dwFlags & kMapObjTemplate);
        Keep(copy);
    }
    ExpectNoLiveQueries();
}

// Every method on a query that names nothing reports under its own text and changes nothing.
TEST_F(QueryNativesTest, MethodsOfAnInvalidQueryFallBack) {
    // A statement to run and the name expected in the report. The two differ in places:
    // DistributeExperience reports as Query::GiveExperience, and IsDead of a NamedObj as
    // named::isdead.
    struct Case {
        const char* call;
        const char* text;
    };
    const Case cases[] = {
        {"q.Erase();", "Query::Erase"},
        {"return q.Damage(5);", "Query::Damage"},
        {"q.Heal(5);", "Query::Heal"},
        {"q.AddDefCmd(Point(1, 1), a, true, true);", "Query::AddDefCmd"},
        {"q.ClearCommands();", "Query::ClearCommands"},
        {"q.KillCommand();", "Query::KillCommand"},
        {"q.AddCommand(true, \"idle\");", "Query::AddCommand"},
        {"q.AddCommand(true, \"attack\", a);", "Query::AddCommand"},
        {"q.AddCommandOffset(true, \"shoot\", Point(1, 1));", "Query::AddCommandOffset"},
        {"q.SetCommand(\"idle\", Point(1, 1));", "Query::SetCommand"},
        {"q.SetCommandOffset(\"shoot\", Point(1, 1));", "Query::SetCommandOffset"},
        {"return q.GetObjList().count;", "Query::GetObjList"},
        {"DistributeExperience(q, 5);", "Query::GiveExperience"},
        {"AttackArea(q, \"Meadow\");", "Query::AttackArea or Query::MoveToArea"},
        {"return q.NearestObj(a).IsValid();", "Query::NearestObj"},
        {"q.AddToGroup(\"Guards\");", "Query::AddToGroup"},
        {"q.RemoveFromAllGroups();", "Query::RemoveFromAllGroups"},
        {"q.Face(Point(1, 1));", "Query::Face"},
        {"q.SetFood(3);", "Query::SetFood"},
        {"return q.InHolder(\"Ford\");", "Query::InHolder"},
        {"q.AddToHolder(\"Ford\");", "Query::AddToHolder"},
        {"point p; p = q.GetAverageDirection(); return p.x + p.y;", "Query::GetAverageDirection"},
        {"q.SetParty(true);", "Query::SetParty"},
        {"q.SetMessengerStatus(true);", "Query::SetMessengerStatus"},
        {"q.SetFeeding(true);", "Query::SetFeeding"},
        {"NamedObj n; return n.IsDead();", "named::isdead"},
        {"NamedObj n; return n.obj.IsValid();", "named::obj"},
    };
    for (const Case& c : cases) {
        g_Errors.clear();
        std::string body = c.call;
        // Cuts after the first semicolon, which separates a leading declaration from the
        // statements after it.
        const size_t split = body.find(';') + 1;
        // Declarations come first in a script.
        std::string text = "// int OUT, Obj a, Obj b\nQuery q;\n";
        // rfind with position 0 matches at the start only. For these cases the declaration goes
        // right below "Query q;" and the rest after it; other cases follow unchanged. A case that
        // declares something of another type has to be added to this condition.
        if (body.rfind("point p;", 0) == 0 || body.rfind("NamedObj n;", 0) == 0) {
            text += body.substr(0, split) + "\n" + body.substr(split) + "\nreturn 0;\n";
        } else {
            text += body + "\nreturn 0;\n";
        }
        // IsDead on an invalid value answers true and so returns 1; the other cases fall back to 0
        // or to no value, and the closing "return 0;" ends them. The text is turned into a
        // std::string so that contents are compared, not addresses.
        EXPECT_EQ(Run(text), c.text == std::string("named::isdead") ? 1 : 0) << c.call;
        ASSERT_FALSE(g_Errors.empty()) << c.call;
        // Only the first message is compared, because a chained call such as
        // NearestObj(a).IsValid() may report again for the value it receives.
        EXPECT_EQ(g_Errors.front(), std::string("The function '") + c.text +
                                        "' called for an uninitialized or invalid object.")
            << c.call;
        ExpectNoLiveQueries();
    }
    // w1 was passed as a target in several cases and must have received no order; the group named
    // in AddToGroup must not have changed either.
    EXPECT_EQ(w1->GetCmdCount(), 0);
    EXPECT_EQ(Refs("Guards"), 1);
    EXPECT_EQ(GetGroupRegistry().FindGroup("Guards")->Handles().size(), 2u);
}

}  // namespace query_natives_test

namespace query_natives_test {

TEST_F(QueryNativesTest, ConversionsFromObjShareOneQueryAndKeepTheStackWhole) {
    // An Obj that names nothing converts to the invalid value of the full size: the group pushed
    // after it arrives intact, and the union then refuses its first operand.
    EXPECT_EQ(Run("// int OUT, Obj a, Obj b\nObj none;\nreturn Union(none, Group(\"Guards\")).count + 5;\n"), 5);
    // One missing object is reported three times on its way: by the conversion, by Union refusing
    // the invalid operand, and by count on the invalid result. That count falls back to 0, so the
    // script returns 0 + 5.
    const std::vector<std::string> expected = {
        "Parameter #1 in function 'Cast Obj->Query' is uninitialized or invalid object.",
        "Parameter #1 in function 'Union' is uninitialized or invalid object.",
        "The function 'Query::count' called for an uninitialized or invalid object.",
    };
    EXPECT_EQ(g_Errors, expected);
    EXPECT_EQ(Refs("Guards"), 1);

    // Converting one object twice: two values of one shared single-object query.
    const std::string text = "// int OUT, Obj a, Obj b\nreturn Union(a, a).count;\n";
    // Run is not used here because the shared query exists only while the script is running, so
    // the interpreter has to be stepped by hand.
    uint32_t size = 0;
    uint8_t* block = CompileScript(text.c_str(), "int OUT, Obj a, Obj b", &size);
    ASSERT_NE(block, nullptr);
    int32_t result = 0;
    {
        int32_t zero = 0;
        uint8_t va[6], vb[6];
        StoreRef(va, w1);
        StoreRef(vb, w2);
        ScriptArg args[3] = {ScriptArg::Value(&zero, 4), ScriptArg::Value(va, 6), ScriptArg::Value(vb, 6)};
        CInterpreter interp(block, args, 3);
        int32_t interval = 0;
        ScriptRunScope scope(&interp, true, &interval);
        bool sawTwo = false;
        for (int i = 0; i < 200 && interp.GetStatus() == CInterpreter::kRunning; ++i) {
            interp.Run(1, &interval);
            const auto& single = CZRObjQuery::Instances();
            // Both operands are on the stack at this moment: one query object with a reference for
            // each value. The check on the next line holds at every step, so a second query for
            // the same object would be noticed even if it were short-lived.
            if (single.size() == 1 && single.front()->GetRefCount() == 2) sawTwo = true;
            EXPECT_LE(single.size(), 1u);
        }
        EXPECT_TRUE(sawTwo);
        EXPECT_EQ(interp.GetReturnValue(&result, 4), nullptr);
    }
    FreeCodeBlock(block);
    // The same object on both sides of the union is counted once.
    EXPECT_EQ(result, 1);
    ExpectNoLiveQueries();
}

}  // namespace query_natives_test

namespace query_natives_test {

TEST_F(QueryNativesTest, ModLevelTakesTheValueOfTheGamesDifficulty) {
    // Without a session the difficulty is normal: the third of the four arguments.
    EXPECT_EQ(Run("// int OUT, Obj a, Obj b\nModLevel(\"Guards\", 1, 2, 3);\nModLevel(\"Nobody\", 1, 2, 3);\nreturn 0;\n"), 0);
    // Normal difficulty takes the 2 of (1, 2, 3). The unit does not gain a fixed amount; its
    // experience is set to what the new level needs.
    EXPECT_EQ(w1->GetExperience(), ExperienceForLevel(LevelFromExperience(0) + 2));
    THardSession hard;
    GetWorld().Ports().session.Install(&hard);
    EXPECT_EQ(Run("// int OUT, Obj a, Obj b\nModLevel(\"Guards\", 0, 0, -1);\nreturn 0;\n"), 0);
    GetWorld().Ports().session.Remove(&hard);
    // w2 was raised by 2 along with w1 in the first script; taking the -1 at the hard difficulty
    // leaves it 1 above its starting level.
    EXPECT_EQ(w2->GetExperience(), ExperienceForLevel(LevelFromExperience(0) + 1));
    // The missing group goes to the log only.
    EXPECT_TRUE(g_Errors.empty());
}

// Checks that the invulnerable flag is kept in step on the unit and its map cell, and that Erase
// on a mixed group removes the unit but leaves the building.
TEST_F(QueryNativesTest, EraseKeepsBuildingsAndInvulnerabilityMarksTheCell) {
    CZRGroupQuery* mixed = FindOrCreateGroup("Mixed");
    mixed->AddHandle(H(w1));
    mixed->AddHandle(H(hut));
    // w1 is deleted by the script below, so its handle is saved first; the pointer must not be
    // used after that.
    const uint16_t w1Handle = H(w1);
    EXPECT_EQ(Run("// int OUT, Obj a, Obj b\nGroup(\"Guards\").SetMessengerStatus(true);\nreturn 0;\n"), 0);
    ASSERT_NE(w2->Cell, nullptr);
    EXPECT_TRUE(w2->Cell->flags & kMapObjInvulnerable);
    EXPECT_EQ(Run("// int OUT, Obj a, Obj b\nGroup(\"Guards\").SetMessengerStatus(false);\nreturn 0;\n"), 0);
    EXPECT_FALSE(w2->dwFlags & kMapObjInvulnerable);
    // The flag exists twice, on the unit and on its cell. Clearing one without the other would
    // leave a cell marked for a unit that can be harmed again.
    EXPECT_FALSE(w2->Cell->flags & kMapObjInvulnerable);
    EXPECT_EQ(Run("// int OUT, Obj a, Obj b\nQuery m;\nm = Group(\"Mixed\");\nm.Erase();\nreturn m.count;\n"), 1);
    EXPECT_EQ(GetHandleObject(w1Handle), nullptr);
    // The hut is still a member, which is also why m.count answered 1 right after Erase.
    EXPECT_EQ(mixed->Handles(), (TQueryList{H(hut)}));
    ExpectNoLiveQueries();
}

}  // namespace query_natives_test

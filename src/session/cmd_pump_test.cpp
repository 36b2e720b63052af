#include "session/cmd_pump.h"

#include "engine/core/failure_note.h"
#include "engine/files/mem_file.h"
#include "game/objects/cmd_base.h"
#include "game/orders/cmd_test_util.h"
#include "game/world/ports/commands.h"
#include "game/world/world.h"
#include "object/persist_stream_bin.h"
#include "object/thread_manager.h"
#include "session/basic_game.h"
#include "session/replay_file.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using cmdtest::Hex;
using cmdtest::Unhex;

namespace {

std::vector<std::string> g_Trace;
// "<class index>/<player index>" of every command that ran, in order.
std::vector<std::string> g_Ran;

// Commands that only say that they ran; their stored form is the base's (the player byte).
class CTestCmd : public CZRCmdBase {
public:
    void Execute() override {
        g_Ran.push_back(std::to_string(GetClassIndex()) + "/" + std::to_string(GetPlayerIndex()));
    }
};

#define ZR_TEST_CMD(Class)                                                                                   \
    class Class : public CTestCmd {                                                                          \
        ZR_DECLARE_CLASS()                                                                                   \
    };                                                                                                       \
    ZR_IMPLEMENT_CLASS(Class, CTestCmd, #Class)

ZR_TEST_CMD(CTestLocalA) // 3, not game state
ZR_TEST_CMD(CTestStateA) // 4
ZR_TEST_CMD(CTestStateB) // 5
ZR_TEST_CMD(CTestStateC) // 6
ZR_TEST_CMD(CTestLocalB) // 12, not game state
ZR_TEST_CMD(CTestStateD) // 14

template <class T> CZRCmdBase* Make() {
    return new T();
}

class CTestCmdClasses : public IZRCmdClasses {
public:
    std::vector<TZRCmdClass> GetClasses() const override {
        return {{3, CTestLocalA::s_ClassName, Make<CTestLocalA>, false},
                {4, CTestStateA::s_ClassName, Make<CTestStateA>, true},
                {5, CTestStateB::s_ClassName, Make<CTestStateB>, true},
                {6, CTestStateC::s_ClassName, Make<CTestStateC>, true},
                {12, CTestLocalB::s_ClassName, Make<CTestLocalB>, false},
                {14, CTestStateD::s_ClassName, Make<CTestStateD>, true}};
    }
};

// A fresh game whose registry knows the test commands, with a synchronised clock.
class CmdPump : public cmdtest::CmdRegistryFixture {
protected:
    void SetUp() override {
        GetWorld().Ports().commands.Install(&m_Classes);
        ResetBasicGame();
        CmdRegistryFixture::SetUp();
        g_Trace.clear();
        g_Ran.clear();
        GetBasicGame().hooks.tickTrace = [](const char* line) { g_Trace.emplace_back(line); };
        clock = std::make_unique<CZRThreadManager>(100, 16);
        SetGameSchedulers(clock.get(), nullptr, nullptr);
    }
    void TearDown() override {
        SetGameSchedulers(nullptr, nullptr, nullptr);
        clock.reset();
        CmdRegistryFixture::TearDown();
        ResetBasicGame();
        GetWorld().Ports().commands.Remove(&m_Classes);
    }
    CZRCmdPump& Pump() { return GetBasicGame().Pump(); }
    uint32_t& NetCmds() { return GetBasicGame().Hashes().netcmds; }
    template <class T> T* New(int32_t player) {
        T* c = new T();
        c->BindToPlayer(GetBasicGame().GetPlayer(player));
        return c;
    }
    std::vector<std::string> ExecutedLines() const {
        std::vector<std::string> out;
        for (const std::string& l : g_Trace)
            if (l.find("--- Cmd") != std::string::npos) out.push_back(l);
        return out;
    }
    template <class F> std::string SaveWith(F&& persist) {
        CZRPersistStreamSave s;
        s.AttachPort(std::make_unique<CZRMemPersistPort>());
        EXPECT_EQ(PersistCatch([&] { persist(s); }), nullptr);
        return static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes();
    }
    template <class F> ErrName LoadWith(const std::string& bytes, F&& persist) {
        CZRPersistStreamLoad l;
        l.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
        return PersistCatch([&] { persist(l); });
    }

    std::unique_ptr<CZRThreadManager> clock;

private:
    CTestCmdClasses m_Classes;
};

} // namespace

TEST_F(CmdPump, TheCommandHashExample) {
    // netcmds with its highest and lowest bit set, one game-state command of class 5 from
    // player 3: the rotation gives 3, then XOR 0x500, then XOR 3.
    NetCmds() = 0x80000001u;
    auto* add = New<CTestStateB>(3);
    ASSERT_EQ(add->GetClassIndex(), 5);
    ASSERT_TRUE(Pump().AddCommand(add));
    Pump().Tick();
    EXPECT_EQ(NetCmds(), 0x500u);
    EXPECT_EQ(FoldCmdHash(0x80000001u, 5, 3), 0x500u);
    EXPECT_EQ(Pump().GetCmdsProcessed(), 1u);
}

// Every tick, with or without commands, folds the synchronised generator's seed into "extra"
// before its commands run; "netcmds" stays the commands' alone.
TEST_F(CmdPump, EveryTickFoldsTheGeneratorIntoExtra) {
    CZRGameHashes& h = GetBasicGame().Hashes();
    h.extra = 0x80000001u;
    const uint32_t netcmds = NetCmds();
    GetWorld().State().syncRandom.SetSeed(0x1234);
    Pump().Tick();
    EXPECT_EQ(h.extra, 0x3u ^ 0x1234u);
    GetWorld().State().syncRandom.SetSeed(7);
    Pump().Tick();
    EXPECT_EQ(h.extra, FoldHashWord(0x3u ^ 0x1234u, 7));
    EXPECT_EQ(NetCmds(), netcmds);
}

TEST_F(CmdPump, PlayersRunInIndexOrderAndWithinAPlayerInQueueOrder) {
    auto* last = New<CTestStateD>(2);
    ASSERT_TRUE(Pump().AddCommand(New<CTestStateA>(7)));
    ASSERT_TRUE(Pump().AddCommand(New<CTestLocalA>(2)));
    ASSERT_TRUE(Pump().AddCommand(last));
    ASSERT_TRUE(Pump().AddCommand(New<CTestStateC>(0)));
    Pump().Tick();
    EXPECT_EQ(ExecutedLines(), (std::vector<std::string>{"CZRCmdPump::Tick() --- CmdNotUI, idx: 6\n",
                                                         "CZRCmdPump::Tick() --- CmdNotUI, idx: 3\n",
                                                         "CZRCmdPump::Tick() --- CmdNotUI, idx: 14\n",
                                                         "CZRCmdPump::Tick() --- CmdNotUI, idx: 4\n"}));
    EXPECT_EQ(g_Ran, (std::vector<std::string>{"6/0", "3/2", "14/2", "4/7"}));
    // The command of a class that is not game state ran and is recorded but does not enter the
    // hash.
    uint32_t h = 0;
    h = FoldCmdHash(h, 6, 0);
    h = FoldCmdHash(h, 14, 2);
    h = FoldCmdHash(h, 4, 7);
    EXPECT_EQ(NetCmds(), h);
    EXPECT_EQ(Pump().GetCmdsProcessed(), 4u);
    ASSERT_EQ(GetBasicGame().Replays().Count(), 1u);
    const CZRReplayTick& rec = GetBasicGame().Replays().At(0);
    EXPECT_EQ(rec.cmds.CommandCount(), 4u);
    EXPECT_EQ(rec.cmds.lists[2].back().get(), last); // the record keeps the commands themselves
    EXPECT_EQ(rec.cmds.hashes.netcmds, h);
    EXPECT_EQ(rec.hash, kReplayTickTag);
}

TEST_F(CmdPump, ACommandIssuedBetweenTicksRunsAtTheSecondTick) {
    GetBasicGame().SendCmd(New<CTestLocalA>(4));
    Pump().Tick(); // moves it to the current list
    EXPECT_TRUE(g_Ran.empty());
    EXPECT_EQ(Pump().Current().lists[4].size(), 1u);
    EXPECT_EQ(GetBasicGame().Replays().Count(), 0u); // a tick without commands records nothing
    Pump().Tick();
    EXPECT_EQ(g_Ran, (std::vector<std::string>{"3/4"}));
    EXPECT_EQ(GetBasicGame().Replays().Count(), 1u);
    EXPECT_EQ(NetCmds(), 0u);
    // Paused ticks only move the pending commands.
    GetBasicGame().SendCmd(New<CTestLocalA>(4));
    Pump().MovePendingToCurrent();
    EXPECT_TRUE(Pump().Pending().lists[4].empty());
    EXPECT_EQ(Pump().Current().lists[4].size(), 1u);
}

TEST_F(CmdPump, CommandsWithoutAPlayerAreRefused) {
    auto* orphan = new CTestStateA(); // never bound
    EXPECT_FALSE(Pump().AddPendingCommand(orphan));
    EXPECT_FALSE(Pump().AddCommand(nullptr));
    EXPECT_TRUE(Logged("refused a command"));
    EXPECT_EQ(Pump().Pending().CommandCount() + Pump().Current().CommandCount(), 0u);
}

TEST_F(CmdPump, AdventureGamesKeepNoRecords) {
    GetBasicGame().adventure = true;
    ASSERT_TRUE(Pump().AddCommand(New<CTestStateA>(1)));
    Pump().Tick();
    EXPECT_EQ(Pump().GetCmdsProcessed(), 1u);
    EXPECT_EQ(GetBasicGame().Replays().Count(), 0u);
    EXPECT_NE(NetCmds(), 0u);
}

TEST_F(CmdPump, TheReplayRecordAndItsBytes) {
    clock->RunUntil(1234);
    GetBasicGame().Hashes().slots = 0x11;
    GetBasicGame().Hashes().ai = 0x88;
    ASSERT_TRUE(Pump().AddCommand(New<CTestLocalB>(1)));
    Pump().Tick();
    ASSERT_EQ(GetBasicGame().Replays().Count(), 1u);
    const CZRReplayTick& rec = GetBasicGame().Replays().At(0);
    EXPECT_EQ(rec.tickExecTime, 1234u);
    // The eight hashes, then per player the count and the framed commands, then the time and
    // "Orlu" stored like any 32-bit value.
    // The tick folded the objects' state into "slots" (nothing but 0x11 before it).
    const uint32_t slots = GetBasicGame().Hashes().slots;
    char slotsHex[9];
    std::snprintf(slotsHex, sizeof slotsHex, "%02x%02x%02x%02x", slots & 0xFF, slots >> 8 & 0xFF, slots >> 16 & 0xFF, slots >> 24);
    std::string expect = slotsHex + std::string(8 * 6, '0') + "88000000";
    expect += "00000000"; // player 0
    expect += "01000000"
              "0c000000"
              "01"; // player 1: one command of class 12
    for (int i = 2; i < 16; ++i) expect += "00000000";
    expect += "d2040000"
              "756c724f";
    EXPECT_EQ(Hex(SaveWith([&](CZRPersistStream& s) { const_cast<CZRReplayTick&>(rec).Persist(s); })),
              expect);

    // The replay list: count, records, saved time; loading replaces the list.
    const std::string list =
        SaveWith([&](CZRPersistStream& s) { GetBasicGame().Replays().Persist(s, nullptr); });
    EXPECT_EQ(Hex(list), "01000000" + expect + "d2040000");
    CZRReplayList loaded;
    uint32_t saved = 0;
    ASSERT_EQ(LoadWith(list, [&](CZRPersistStream& s) { loaded.Persist(s, &saved); }), nullptr);
    EXPECT_EQ(loaded.Count(), 1u);
    EXPECT_EQ(loaded.At(0).cmds.lists[1].front()->GetClassIndex(), 12);
    // A record whose tag is not "Orlu", and counts beyond the bytes, are refused.
    std::string badTag = list;
    badTag[4 + expect.size() / 2 - 1] = 'X';
    EXPECT_EQ(LoadWith(badTag, [&](CZRPersistStream& s) { loaded.Persist(s, nullptr); }), ERR_INVALIDFORMAT);
    // A count that the bytes left cannot hold is refused before any record is made.
    EXPECT_EQ(LoadWith(Unhex("ffffffff"), [&](CZRPersistStream& s) { loaded.Persist(s, nullptr); }),
              ERR_INVALIDFORMAT);
    EXPECT_EQ(loaded.Count(), 1u); // a failed load leaves the list as it was
}

TEST_F(CmdPump, PlaybackRunsOnlyTheRecordedGameStateCommands) {
    CZRBasicGame& game = GetBasicGame();
    // Record one tick at time 0: a command that is not game state and one that is, of player 2.
    ASSERT_TRUE(Pump().AddCommand(New<CTestLocalB>(2)));
    ASSERT_TRUE(Pump().AddCommand(New<CTestStateA>(2)));
    Pump().Tick();
    ASSERT_EQ(game.Replays().Count(), 1u);
    EXPECT_EQ(g_Ran, (std::vector<std::string>{"12/2", "4/2"}));
    const uint32_t recorded = NetCmds();

    // Play it back from the start with fresh hashes.
    g_Ran.clear();
    NetCmds() = 0;
    game.playingDemo = true;
    game.Replays().Rewind();
    clock->RunUntil(5);
    Pump().PlayRecordedTick(); // not its time: nothing
    EXPECT_EQ(game.Replays().GetPlayPos(), 0u);
    game.Replays().Rewind();
    auto* again = game.Replays().Current();
    again->tickExecTime = 5;
    const uint32_t before = Pump().GetCmdsProcessed();
    Pump().PlayRecordedTick();
    EXPECT_EQ(g_Ran, (std::vector<std::string>{"4/2"})); // the other recorded command is skipped...
    EXPECT_EQ(Pump().GetCmdsProcessed(), before + 2);    // ...but counted
    EXPECT_EQ(NetCmds(), recorded);
    EXPECT_EQ(game.Replays().GetPlayPos(), 1u);
    EXPECT_EQ(again->cmds.CommandCount(), 2u); // the record keeps its commands
    Pump().PlayRecordedTick();                 // no record left: nothing

    // Live commands during playback: the viewer's own commands run, a game-state command does not.
    g_Ran.clear();
    ASSERT_TRUE(Pump().AddCommand(New<CTestLocalB>(0)));
    ASSERT_TRUE(Pump().AddCommand(New<CTestLocalA>(0)));
    ASSERT_TRUE(Pump().AddCommand(New<CTestStateD>(0)));
    Pump().Tick();
    EXPECT_EQ(g_Ran, (std::vector<std::string>{"12/0", "3/0"}));
    EXPECT_EQ(NetCmds(), recorded);
    EXPECT_EQ(Pump().GetCmdsProcessed(), before + 5);
    EXPECT_EQ(game.Replays().Count(), 1u);
    EXPECT_TRUE(std::find(g_Trace.begin(), g_Trace.end(),
                          "CZRCmdPump::Tick() --- YOU SHOULD NOT BE LOOKING AT THIS TEXT\n") !=
                g_Trace.end());
}

TEST_F(CmdPump, SaveAndLoadRestoreBothSetsAndAppend) {
    ASSERT_TRUE(Pump().AddCommand(New<CTestStateA>(1)));
    Pump().Tick();
    GetBasicGame().SendCmd(New<CTestLocalA>(3));
    GetBasicGame().SendCmd(New<CTestStateA>(0));
    Pump().MovePendingToCurrent();
    GetBasicGame().SendCmd(New<CTestLocalB>(15));
    GetBasicGame().Hashes().netcmds = 0xABCD;
    const std::string bytes = SaveWith([&](CZRPersistStream& s) { Pump().Persist(s); });

    CZRCmdPump fresh;
    ASSERT_EQ(LoadWith(bytes, [&](CZRPersistStream& s) { fresh.Persist(s); }), nullptr);
    EXPECT_EQ(fresh.GetCmdsProcessed(), 1u);
    EXPECT_EQ(fresh.Pending().lists[15].size(), 1u);
    EXPECT_EQ(fresh.Current().lists[0].size(), 1u);
    EXPECT_EQ(fresh.Current().lists[3].size(), 1u);
    EXPECT_EQ(Hex(SaveWith([&](CZRPersistStream& s) { fresh.Persist(s); })), Hex(bytes));
    // Loading into a pump that holds commands appends to its lists.
    ASSERT_EQ(LoadWith(bytes, [&](CZRPersistStream& s) { fresh.Persist(s); }), nullptr);
    EXPECT_EQ(fresh.Current().lists[3].size(), 2u);
    EXPECT_EQ(fresh.Pending().lists[15].size(), 2u);
    // Cut anywhere, the load fails with an error name instead of reading past the bytes.
    for (size_t n = 0; n < bytes.size(); n += 7) {
        CZRCmdPump cut;
        EXPECT_NE(LoadWith(bytes.substr(0, n), [&](CZRPersistStream& s) { cut.Persist(s); }), nullptr) << n;
    }

    // A command filed under another player's list (or with no player) is refused.
    for (const char* who : {"03", "10"}) {
        TZRTickCmdLists lists;
        std::string hex = std::string(64, '0') + "01000000 04000000 " + who;
        for (int i = 1; i < 16; ++i) hex += "00000000";
        EXPECT_EQ(LoadWith(Unhex(hex), [&](CZRPersistStream& s) { lists.Persist(s); }), ERR_INVALIDFORMAT)
            << who;
    }

    CGrowableMemFile dump;
    EXPECT_EQ(fresh.Dump(&dump), nullptr);
    const std::string text = dump.Bytes();
    EXPECT_EQ(
        text.rfind("\n[CMDPUMP]\ncmdsprocessed = 00000001\n\nLocal Commands\ncmd0 = id(12),player(15)\n", 0),
        0u);
    EXPECT_NE(
        text.find("\nNet Commands\ncmd0 = id(4),player(0)\ncmd1 = id(4),player(0)\ncmd0 = id(3),player(3)\n"),
        std::string::npos);
}

namespace cmd_pump_replay_end_test {

std::string Word(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i) & 0xFF);
    return s;
}

// A replay's records and end: records without commands at the given game times, then the end.
std::string Records(const std::vector<uint32_t>& times, uint32_t end) {
    std::string bytes = Word(static_cast<uint32_t>(times.size()));
    for (uint32_t t : times) bytes += std::string(8 * 4 + 16 * 4, '\0') + Word(t) + Word(kReplayTickTag);
    return bytes + Word(end);
}

ErrName ReadRecords(const std::string& bytes, std::string* note) {
    CZRPersistStreamLoad l;
    l.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
    CZRReplayList list;
    ClearFailureNote();
    const ErrName err = PersistCatch([&] { PersistReplayRecords(l, list); });
    *note = FailureNote();
    return err;
}

// A replay ends with its saved time, no earlier than its last record and no later than a replay
// may last, and its records follow each other in game time: anything else is damage, refused
// with the reason.
TEST(ReplayRecords, TheEndComesAfterTheLastRecordAndNothingFollowsIt) {
    struct TCase {
        std::string bytes;
        const char* words;  // null: accepted
    };
    const TCase cases[] = {
        {Records({150, 300}, 300), nullptr},
        {Records({150, 300}, 299850), nullptr},
        {Records({}, 0), nullptr},
        {Records({150}, kMaxReplayGameTime), nullptr},
        {Records({150, 300}, 300) + "junk", "4 bytes follow its end"},
        {Records({150, 300}, 150), "it ends at game time 150, before its last record at 300"},
        {Records({150}, 14u * 24 * 3600 * 1000), "beyond the 604800000 ms a replay may last"},
        {Records({300, 300}, 600), "record 2 is not later than the one before it"},
        {Records({450, 300}, 600), "record 2 is not later than the one before it"},
    };
    for (const TCase& c : cases) {
        std::string note;
        const ErrName err = ReadRecords(c.bytes, &note);
        if (!c.words) {
            EXPECT_EQ(err, nullptr) << note;
            continue;
        }
        EXPECT_STREQ(err, ERR_INVALIDFORMAT) << c.words;
        EXPECT_NE(note.find(c.words), std::string::npos) << note;
    }
}

}  // namespace cmd_pump_replay_end_test

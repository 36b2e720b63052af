/*
 * The tests build commands in memory, save them to bytes and load them back, or run them directly
 * and look at what changed in the game. Binding a command to a player comes first in nearly every
 * test, because it also stamps the class index that the saved form begins with. Bad bytes must
 * fail while loading, with a particular error, whereas a command whose player index is out of
 * range still loads and is turned away later by the pump. World, game and hooks are shared state,
 * so a test that swaps the registry, the console or a dispatcher puts it back before it ends.
 */
#include "net/cmd_classes.h"

#include "game/objects/cmd_dispatch.h"
#include "game/world/ports/console.h"
#include "game/world/world.h"
#include "net/cmd_test_util.h"
#include "object/persist_stream_text.h"
#include "scenario/conv_run.h"

#include <functional>

using cmdtest::CmdFixture;
using cmdtest::Hex;
using cmdtest::Unhex;

namespace {

class CmdClasses : public CmdFixture {};

// Builds a command, lets the caller set its fields and then binds it. The binding gives the
// command its class index, so without it the saved bytes would begin with -1. The default player 3
// is the 03 after the index in the rows below.
template <class T> std::unique_ptr<CZRCmdBase> Make(std::function<void(T&)> fill, int32_t player = 3) {
    auto cmd = std::make_unique<T>();
    fill(*cmd);
    cmd->BindToPlayer(GetBasicGame().GetPlayer(player));
    return cmd;
}

}  // namespace

// The binary form of every class: the network, the replays and the saved games depend on it.
TEST_F(CmdClasses, GoldenBytesAndRoundTripsOfEveryClass) {
    struct Case {
        std::function<std::unique_ptr<CZRCmdBase>()> make;
        const char* hex;
    };
    CCmdRegistry& r = registry;
    // Each row starts with the class index in four bytes, low byte first, then one byte for the
    // player. Speed 2000 is 0x7d0, so it is written d0070000. Fields left alone show their
    // defaults, such as ffff for a handle. Index 11 has no class and so no row.
    const Case cases[] = {
        {[&] { return Make<CZRCmdUI>([&](CZRCmdUI& c) { c.replace = 1; c.x = 16; c.y = -1; c.target = 0x1234; c.desc = r.GetDesc(1); }); },
         "00000000 03 02 10000000 ffffffff 3412 01"},
        {[] { return Make<CZRCmdDefault>([](CZRCmdDefault& c) { c.replace = 1; c.modifier = 1; c.x = 100; c.y = 200; }); },
         "01000000 03 03 64000000 c8000000 ffff"},
        {[] { return Make<CZRCmdCancelCmd>([](CZRCmdCancelCmd& c) { c.target = 0x0102; c.cmdId = 7; }); },
         "02000000 03 0201 07000000"},
        {[] { return Make<CZRCmdSetSpeed>([](CZRCmdSetSpeed& c) { c.speed = 2000; }); }, "03000000 03 d0070000"},
        {[] { return Make<CZRCmdSelFilter>([](CZRCmdSelFilter&) {}); }, "04000000 03"},
        {[] { return Make<CZRCmdSelAdd>([](CZRCmdSelAdd& c) { c.handle = 0xab; }); }, "05000000 03 ab00"},
        {[] { return Make<CZRCmdSelRemove>([](CZRCmdSelRemove&) {}); }, "06000000 03 ffff"},
        {[] { return Make<CZRCmdSelShortcut>([](CZRCmdSelShortcut& c) { c.number = 9; c.add = 1; }); },
         "07000000 03 09 01"},
        {[] { return Make<CZRCmdSelSetNum>([](CZRCmdSelSetNum& c) { c.number = 4; }); }, "08000000 03 04"},
        {[] { return Make<CZRCmdUseItem>([](CZRCmdUseItem& c) { c.modifier = 1; c.x = -2; c.y = 5; c.target = 0x10; c.item = 0x20; }); },
         "09000000 03 01 feffffff 05000000 1000 2000"},
        {[] { return Make<CZRCmdGiveItem>([](CZRCmdGiveItem& c) { c.giver = 1; c.item = 2; c.dest = TPoint{7, 8}; }); },
         "0a000000 03 0100 0200 ffff 07000000 08000000"},
        {[] { return Make<CZRCmdToggleFog>([](CZRCmdToggleFog&) {}); }, "0c000000 03"},
        {[] { return Make<CZRCmdSummonObject>([](CZRCmdSummonObject& c) { c.playerNumber = 2; c.point = TPoint{-1, 300}; c.className = "Wolf"; }); },
         "0d000000 03 02000000 ffffffff 2c010000 04000000 576f6c66"},
        {[] { return Make<CZRCmdMessage>([](CZRCmdMessage& c) { c.message = "hi"; }); }, "0e000000 03 02000000 6869"},
        {[&] { return Make<CZRCmdUIMultiple>([&](CZRCmdUIMultiple& c) { c.replace = 1; c.desc = r.GetDesc(2); c.count = 5; }); },
         "0f000000 03 02 00000000 00000000 ffff 02 05"},
        {[] { return Make<CZRChatMessage>([](CZRChatMessage& c) { c.message = "gg"; c.location = TPoint{-1, 5}; c.playersMask = 0x8001; }); },
         "10000000 03 02000000 6767 ffffffff 05000000 0180"},
        {[] { return Make<CZRDiplomacyChange>([](CZRDiplomacyChange& c) { c.player1 = 3; c.relations = 0x31; c.allied = 1; }); },
         "11000000 03 03000000 ffffffff 31000000 01000000"},
        {[] {
             return Make<CZRPlayerWantsToQuit>([](CZRPlayerWantsToQuit& c) {
                 c.playerNumber = 3;
                 // The port goes out high byte first, unlike the other numbers: 40446 is 0x9dfe
                 // and is written 9dfe. Eight zero bytes fill the address up to 16.
                 c.address = std::make_unique<TZRSockAddr>(TZRSockAddr::FromIPv4(0xC0A80002u, 40446));
             });
         },
         "12000000 03 03000000 0200 9dfe c0a80002 0000000000000000"},
        {[] { return Make<CZRCmdPlayerSurrender>([](CZRCmdPlayerSurrender&) {}); }, "13000000 03"},
        {[] { return Make<CZRCmdConversation>([](CZRCmdConversation& c) { c.conversation = 0x102; c.move = 1; c.choice = 2; }); },
         "14000000 03 02010000 01 02000000"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CZRCmdBase> cmd = c.make();
        const std::string bytes = Save(cmd.get());
        // The expected text passes through Unhex and Hex, so the spaces that group the fields in
        // the table do not count in the comparison.
        EXPECT_EQ(Hex(bytes), Hex(Unhex(c.hex))) << cmd->GetClassName();
        std::unique_ptr<CZRCmdBase> back = Load(bytes);
        // An assertion, because the lines after it dereference the loaded command.
        ASSERT_NE(back, nullptr) << cmd->GetClassName();
        EXPECT_EQ(back->GetClassName(), cmd->GetClassName());
        EXPECT_EQ(back->GetClassIndex(), cmd->GetClassIndex());
        EXPECT_EQ(back->GetPlayer(), Player(3));
        // The getters above cover only class, index and player. Saving the loaded copy again
        // checks the remaining fields: one that was dropped or misread would change the bytes.
        EXPECT_EQ(Hex(Save(back.get())), Hex(bytes)) << cmd->GetClassName();
    }
}

TEST_F(CmdClasses, ModifierBitsAndPlayersOnLoading) {
    // "modifiers" 2: replace only; 3: both; other bits are ignored (and not written back).
    struct Case {
        const char* hex;
        uint8_t replace, modifier;
        const char* resaved;
    };
    // Bit 1 carries replace and bit 0 carries modifier. 0xfd has bit 0 set and bit 1 clear, so it
    // loads as 0 and 1, and is saved as 01 because the upper six bits are lost.
    const Case cases[] = {
        {"01000000 03 02 00000000 00000000 ffff", 1, 0, "02"},
        {"01000000 03 03 00000000 00000000 ffff", 1, 1, "03"},
        {"01000000 03 fd 00000000 00000000 ffff", 0, 1, "01"},
    };
    for (const Case& c : cases) {
        auto cmd = Load(Unhex(c.hex));
        auto* d = ZrCast<CZRCmdDefault>(cmd.get());
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->replace, c.replace) << c.hex;
        EXPECT_EQ(d->modifier, c.modifier) << c.hex;
        // The index takes four bytes and the player one, which is ten hex digits, so the two
        // digits at offset 10 are the modifiers byte.
        EXPECT_EQ(Hex(Save(d)).substr(10, 2), c.resaved);
    }
    // A player index outside 0..15 loads a command without a player, which the pump refuses.
    for (const char* hex : {"04000000 10", "04000000 ff", "04000000 80"}) {
        // 0x10 is 16, the first index past the end; 0xff and 0x80 would be negative if the byte
        // were read as signed.
        auto cmd = Load(Unhex(hex));
        ASSERT_NE(cmd, nullptr);
        EXPECT_EQ(cmd->GetPlayer(), nullptr);
        EXPECT_EQ(cmd->GetPlayerIndex(), -1);
        // After release() the test no longer owns the command and must not touch it, even though
        // the pump refuses it.
        EXPECT_FALSE(GetBasicGame().Pump().AddCommand(cmd.release()));
    }
    // The highest index that still names a player.
    EXPECT_EQ(Load(Unhex("04000000 0f"))->GetPlayer(), Player(15));
}

// Commands come from other computers and from files: every index they name is checked.
TEST_F(CmdClasses, HostileValuesAreRefused) {
    // A well-formed address of 16 bytes: family, port, four address bytes and eight of padding.
    // The row without an IPv4 family has 16 bytes too, so it fails for its family and not for
    // being short.
    const std::string quitAddr = "0200 9dfe c0a80002 0000000000000000";
    struct Case {
        std::string hex;
        ErrName err;
    };
    // Several rows sit just past a limit: group 10 fails here while group 9 is accepted in the
    // golden table, and player 0x10 is 16. The row with ffffffff alone has no player byte and
    // still gives ERR_UNKNOWN, not ERR_READFAIL, so the class must be looked up before the player
    // is read.
    const Case cases[] = {
        {"07000000 03 0a 00", ERR_BADPARAMS},                                   // group 10
        {"08000000 03 ff", ERR_BADPARAMS},                                      // group 255
        {"0d000000 03 10000000 00000000 00000000 01000000 41", ERR_BADPARAMS},  // summon for player 16
        {"0d000000 03 ffffffff 00000000 00000000 01000000 41", ERR_BADPARAMS},  // summon for no player
        {"11000000 03 10000000 ffffffff 00000000 00000000", ERR_BADPARAMS},     // diplomacy player1 16
        {"11000000 03 03000000 feffffff 00000000 00000000", ERR_BADPARAMS},     // diplomacy player2 -2
        {"00000000 03 00 00000000 00000000 ffff 03", ERR_BADPARAMS},            // no description 3
        {"0f000000 03 00 00000000 00000000 ffff 09 01", ERR_BADPARAMS},         // nor 9
        {"12000000 03 03000000 " + std::string(32, '0'), ERR_BADPARAMS},        // no IPv4 family
        {"12000000 03 11000000 " + quitAddr, ERR_BADPARAMS},                    // quit for player 17
        {"0b000000 03", ERR_UNKNOWN},                                           // index 11 has no class
        {"14000000 03 01000000 03 00000000", ERR_BADPARAMS},                    // conversation move 3
        {"15000000 03", ERR_UNKNOWN},
        {"ffffffff", ERR_UNKNOWN},
        {"05000000 03 ab", ERR_READFAIL},                                       // cut short
        {"0e000000 03 ffffff7f 41", ERR_READFAIL},                              // a length beyond the bytes
    };
    for (const Case& c : cases) {
        // Reset for each case, so an error left from the row before cannot satisfy the check.
        ErrName err = nullptr;
        EXPECT_EQ(Load(Unhex(c.hex), &err), nullptr) << c.hex;
        EXPECT_EQ(err, c.err) << c.hex << " gave " << (err ? err : "null");
    }
    // -1 is allowed where a field may name no player.
    EXPECT_NE(Load(Unhex("11000000 03 ffffffff ffffffff 00000000 00000000")), nullptr);
    EXPECT_NE(Load(Unhex("12000000 03 ffffffff " + quitAddr)), nullptr);
}

// The description index is saved in a single byte. Index 256 cut to a byte would become 0 and name
// a different command, so saving it has to fail; 255 is the last that fits.
TEST_F(CmdClasses, CommandBarIndicesThatDoNotFitAByteAreRefusedNotCut) {
    CCmdRegistry big;
    std::string xml = "<commands>";
    for (int i = 0; i < 300; ++i) xml += "<cmd name=\"c" + std::to_string(i) + "\"/>";
    xml += "</commands>";
    ASSERT_EQ(big.RegisterCmdsFromBuffer(xml.data(), xml.size()), nullptr);
    // Saving has to look the description up in the registry that holds it, so the big one stands
    // in for the fixture's until the end of the test.
    GetWorld().SetCmdRegistry(&big);
    auto ok = std::make_unique<CZRCmdUI>();
    ok->desc = big.GetDesc(255);
    ok->BindToPlayer(Player(0));
    // The description index is the last byte of the saved command, hence the last two hex digits.
    EXPECT_EQ(Hex(Save(ok.get())).substr(Hex(Save(ok.get())).size() - 2), "ff");
    // A raw pointer, because the pump takes the command over below and deletes it on refusal; a
    // unique_ptr would delete it a second time.
    auto* far = new CZRCmdUI();
    far->desc = big.GetDesc(256);
    far->BindToPlayer(Player(0));
    CZRPersistStreamSave s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>());
    // Saving directly first shows which error is raised, since the pump's answer further down is
    // only true or false.
    EXPECT_EQ(PersistCatch([&] { far->Persist(s); }), ERR_BADPARAMS);
    EXPECT_FALSE(GetBasicGame().Pump().AddPendingCommand(far));  // refused and deleted
    EXPECT_TRUE(GetBasicGame().Pump().AddPendingCommand(ok.release()));
    // The big registry is a local, so the world must stop pointing at it before the test returns.
    GetWorld().SetCmdRegistry(&registry);
}

TEST_F(CmdClasses, ClassTablesAndStamping) {
    // The position in the table is the class index, and the null at 11 is the gap in the
    // numbering.
    const char* names[21] = {"CZRCmdUI",          "CZRCmdDefault",   "CZRCmdCancelCmd",    "CZRCmdSetSpeed",
                             "CZRCmdSelFilter",   "CZRCmdSelAdd",    "CZRCmdSelRemove",    "CZRCmdSelShortcut",
                             "CZRCmdSelSetNum",   "CZRCmdUseItem",   "CZRCmdGiveItem",     nullptr,
                             "CZRCmdToggleFog",   "CZRCmdSummonObject", "CZRCmdMessage",   "CZRCmdUIMultiple",
                             "CZRChatMessage",    "CZRDiplomacyChange", "CZRPlayerWantsToQuit", "CZRCmdPlayerSurrender",
                             "CZRCmdConversation"};
    // Runs from one below the table to one above it, so -1, 11 and 21 must all give no command.
    for (int32_t i = -1; i <= 21; ++i) {
        std::unique_ptr<CZRCmdBase> cmd(registry.CreateCmd(i));
        const char* expect = i >= 0 && i < 21 ? names[i] : nullptr;
        if (!expect) {
            EXPECT_EQ(cmd, nullptr) << i;
            continue;
        }
        ASSERT_NE(cmd, nullptr) << i;
        EXPECT_STREQ(cmd->GetClassName(), expect);
        EXPECT_EQ(cmd->GetClassIndex(), i);
        EXPECT_EQ(cmd->GetPlayer(), nullptr);
        // Setting the speed (3) and toggling the fog (12) are the two indexed classes that do not
        // count as game state.
        EXPECT_EQ(registry.IsGameStateCmd(cmd.get()), i != 3 && i != 12) << i;
    }
    CZRCmdUIMultiple multi;
    // A command constructed directly has no index yet, unlike one from CreateCmd, which has its
    // index but no player. BindToPlayer supplies both.
    EXPECT_EQ(multi.GetClassIndex(), -1);
    EXPECT_NE(ZrCast<CZRCmdUI>(&multi), nullptr);  // derives from the command-bar order
    multi.BindToPlayer(Player(5));
    EXPECT_EQ(multi.GetClassIndex(), 15);
    EXPECT_EQ(multi.GetPlayerIndex(), 5);
    registry.StampClassIndex(nullptr);  // nothing
    CZRCmdUser user;                    // a class without an index keeps -1
    registry.StampClassIndex(&user);
    EXPECT_EQ(user.GetClassIndex(), -1);
    EXPECT_EQ(user.target, 0xFFFF);
    EXPECT_FALSE(registry.IsGameStateCmd(&user));
}

namespace {
// The hooks set below capture nothing, so they record their calls in these globals. Each test
// clears what it uses before it starts counting.
std::vector<std::string> g_Console;
std::vector<std::pair<int32_t, TPoint>> g_Notes;
std::vector<std::string> g_Events;
int g_Dispatched = 0;
struct TConsole : IZRConsole {
    void Print(const char* line) override { g_Console.emplace_back(line); }
};
}  // namespace

TEST_F(CmdClasses, WhatTheGameWideCommandsDo) {
    TConsole console;
    GetWorld().Ports().console.Install(&console);
    g_Console.clear();
    g_Notes.clear();
    g_Events.clear();
    CZRBasicGame& game = GetBasicGame();
    game.GetPlayer(3)->name = "Ana";

    // The speed is held within 1 to 100000: 0 and -7 become 1, 100001 becomes 100000, and both
    // limits pass unchanged.
    for (auto [given, set] : std::vector<std::pair<int32_t, int32_t>>{
             {0, 1}, {-7, 1}, {1, 1}, {2500, 2500}, {100000, 100000}, {100001, 100000}, {INT32_MAX, 100000}}) {
        CZRCmdSetSpeed c;
        c.speed = given;
        c.BindToPlayer(Player(3));
        c.Execute();
        EXPECT_EQ(game.GetSpeed(), set) << given;
    }

    CZRCmdToggleFog fog;
    fog.BindToPlayer(Player(3));
    fog.Execute();
    EXPECT_TRUE(game.IsFogOff());
    fog.Execute();
    EXPECT_FALSE(game.IsFogOff());
    // Both toggles print a line, the one that turns the fog back on as well.
    ASSERT_EQ(g_Console.size(), 2u);
    EXPECT_EQ(g_Console[0], "Ana toggles the fog");

    // Chat: shown only when the local player's bit is set; a location with -1 shows no marker.
    g_Console.clear();
    GetWorld().State().localPlayer = 0;
    game.hooks.showNotification = [](int32_t type, const char*, TPoint p) { g_Notes.push_back({type, p}); };
    game.hooks.screenToMap = [](TPoint p) { return TPoint{p.x * 2, p.y * 2}; };
    CZRChatMessage chat;
    chat.BindToPlayer(Player(3));
    chat.message = "hello";
    // The local player is 0, so bit 0 decides. 0x0002 names only player 1 and prints nothing;
    // 0x0009 below has bits 0 and 3 and prints.
    chat.playersMask = 0x0002;
    chat.Execute();
    EXPECT_TRUE(g_Console.empty());
    chat.playersMask = 0x0009;
    chat.location = TPoint{-1, 5};
    chat.Execute();
    EXPECT_TRUE(g_Notes.empty());
    ASSERT_EQ(g_Console.size(), 1u);
    EXPECT_EQ(g_Console[0], "Ana: hello");
    // The screenToMap hook doubles both coordinates, so a marker at (20, 40) proves that the
    // location went through it.
    chat.location = TPoint{10, 20};
    chat.Execute();
    ASSERT_EQ(g_Notes.size(), 1u);
    EXPECT_EQ(g_Notes[0].first, kNotifyLocationMessage);
    EXPECT_EQ(g_Notes[0].second, (TPoint{20, 40}));
    GetWorld().State().editor = true;  // nothing in the editor
    chat.Execute();
    // Still the two lines from the earlier chats; the one sent in the editor added none.
    EXPECT_EQ(g_Console.size(), 2u);
    GetWorld().State().editor = false;

    // Diplomacy: a player sets its own relations; a command naming another player's record is
    // skipped.
    game.hooks.shareView = [](int32_t p, int32_t other) { g_Events.push_back("view " + std::to_string(p) + "<" + std::to_string(other)); };
    game.hooks.refreshDiplomacyWindow = [] { g_Events.push_back("refresh"); };
    CZRDiplomacyChange dip;
    dip.BindToPlayer(Player(3));
    dip.player1 = 3;
    dip.player2 = 5;
    dip.relations = kRelationAllied | kRelationSharedView;
    dip.Execute();
    EXPECT_EQ(Player(3)->GetRelation(5), 0x11u);
    EXPECT_TRUE(GetWorld().State().players[3].alliedMask & (1u << 5));
    // With -1 there is no second player to relate to, so the command writes the player's own
    // allied value and shares no view.
    dip.player2 = -1;
    dip.allied = 7;
    dip.Execute();
    EXPECT_EQ(Player(3)->allied, 7);
    dip.player1 = 4;  // someone else's record
    dip.player2 = 3;
    dip.Execute();
    EXPECT_EQ(Player(4)->GetRelation(3), 0u);
    // The first command gives a view and a refresh, the second only a refresh, and the skipped
    // third gives nothing.
    EXPECT_EQ(g_Events, (std::vector<std::string>{"view 5<3", "refresh", "refresh"}));

    // Quitting: the computer's own address quits, another marks that peer dropped.
    g_Events.clear();
    game.localAddress = TZRSockAddr::FromIPv4(0x0A000001u, 40446);
    game.hooks.quit = [] { g_Events.push_back("quit"); };
    // Byte 7 is the last of the four address bytes, after two for the family and two for the port,
    // so the peer ending in 9 is reported as "dropped 9".
    game.hooks.peerDropped = [](const TZRSockAddr& a) { g_Events.push_back("dropped " + std::to_string(a.bytes[7])); };
    game.hooks.playerLeaves = [](int32_t p, bool s) { g_Events.push_back("leaves " + std::to_string(p) + (s ? " s" : "")); };
    CZRPlayerWantsToQuit quit;
    quit.BindToPlayer(Player(3));
    quit.playerNumber = 3;
    quit.Execute();  // no address: nothing
    quit.address = std::make_unique<TZRSockAddr>(game.localAddress);
    quit.Execute();
    *quit.address = TZRSockAddr::FromIPv4(0x0A000009u, 40446);
    quit.Execute();
    quit.playerNumber = -1;
    quit.Execute();
    CZRCmdPlayerSurrender sur;
    sur.BindToPlayer(Player(3));
    sur.Execute();
    // Four quit commands ran, but the one without an address and the one for player -1 leave no
    // event. The last entry comes from the surrender, which passes true for the flag.
    EXPECT_EQ(g_Events, (std::vector<std::string>{"quit", "dropped 9", "leaves 3 s"}));
    // The console lives on this function's stack, so it has to be taken out before it goes away.
    GetWorld().Ports().console.Remove(&console);
}

// A conversation move names its run by id and is applied when the command runs; an id without a
// run, or a move its state does not allow, changes nothing.
TEST_F(CmdClasses, ConversationMovesReachTheirRun) {
    CZRConvRun run;  // no document: no candidates
    CZRConvRun other;
    EXPECT_NE(run.GetId(), other.GetId());
    EXPECT_EQ(FindConvRun(run.GetId()), &run);
    CZRCmdConversation cmd;
    cmd.BindToPlayer(Player(2));
    cmd.conversation = run.GetId();
    cmd.move = kConvMoveAdvance;
    // The run has no candidates to move on to, so advancing leaves it unfinished.
    cmd.Execute();
    EXPECT_FALSE(run.IsFinished());
    cmd.move = kConvMoveEnd;
    // An id taken by neither live run: the end move, which would finish a run, must reach none of
    // them.
    cmd.conversation = other.GetId() + 1;
    cmd.Execute();
    EXPECT_FALSE(run.IsFinished());
    cmd.conversation = run.GetId();
    cmd.Execute();
    EXPECT_TRUE(run.IsFinished());
    EXPECT_FALSE(other.IsFinished());
    // If ids count up by one, the run created next gets gone + 1. It is destroyed at the closing
    // brace, and from then on a lookup of its id must find nothing instead of a dangling pointer.
    const uint32_t gone = other.GetId();
    { CZRConvRun third; }
    EXPECT_EQ(FindConvRun(gone + 1), nullptr);
}

TEST_F(CmdClasses, CommandBarOrdersGoToTheDispatcherCountTimes) {
    g_Dispatched = 0;
    TCmdDispatchers& dispatchers = GetWorld().Hooks().dispatchers;
    dispatchers.defaultCmd = nullptr;
    // Stands in for the real dispatcher and checks the arguments on every call, so each repeat
    // must carry the same description, point, flag and player.
    dispatchers.cmd = [](const std::vector<uint16_t>&, CCmdDesc* d, TPoint pt, ScriptRef, bool replace, bool,
                         int32_t player) {
        EXPECT_EQ(d->GetName(), "d2");
        EXPECT_EQ(pt, (TPoint{4, 5}));
        EXPECT_TRUE(replace);
        EXPECT_EQ(player, 3);
        ++g_Dispatched;
    };
    CZRCmdUIMultiple m;
    m.BindToPlayer(Player(3));
    m.desc = registry.GetDesc(2);
    m.replace = 1;
    m.x = 4;
    m.y = 5;
    m.Execute();
    EXPECT_EQ(g_Dispatched, 0);  // count 0: nothing
    m.count = 3;
    m.Execute();
    EXPECT_EQ(g_Dispatched, 3);
    CZRCmdUI noPlayer;  // a command without a player is skipped
    noPlayer.desc = registry.GetDesc(2);
    noPlayer.Execute();
    EXPECT_EQ(g_Dispatched, 3);
    // The dispatchers belong to the world and outlive this test, so the stub is taken out again.
    dispatchers.cmd = nullptr;
}

// The debug XML save names every value and opens the sections of the blocks.
TEST_F(CmdClasses, TheXmlSaveNamesTheValuesInTheirSections) {
    CZRCmdUI ui;
    ui.BindToPlayer(Player(3));
    ui.replace = 1;
    ui.desc = registry.GetDesc(1);
    CZRPersistStreamSaveXML s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>());
    CZRCmdBase* cmd = &ui;
    // Two ways to fail are checked: the inner check looks at the error PersistCmd returns, the
    // outer one at an error raised out of the save.
    ASSERT_EQ(PersistCatch([&] { EXPECT_EQ(registry.PersistCmd(s, cmd), nullptr); }), nullptr);
    // The cast holds because the port attached above is a CZRMemPersistPort.
    const std::string xml = static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes();
    size_t at = 0;
    for (const char* piece : {"<idx>0</idx>", "CmdBase", "<playerid>3</playerid>", "CmdUser", "<modifiers>2</modifiers>",
                              "<handle>", "CmdUI", "<UIIdx>1</UIIdx>"}) {
        const size_t found = xml.find(piece, at);
        ASSERT_NE(found, std::string::npos) << piece << " in\n" << xml;
        // The next search starts at this match, so the pieces must appear in the listed order: the
        // player id, for instance, has to come before the CmdUser section.
        at = found;
    }
}

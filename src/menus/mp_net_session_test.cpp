// The set-up menus of a host and a guest in one process over the real session shell: the host on
// 127.0.0.1, the guest on 127.0.0.2, both on ports picked for the run. Every wait is bounded.
#include "menus/mp_net_session.h"

#include "ai/ai_game.h"
#include "engine/core/resource_loader.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "engine/graphics/bmp_file.h"
#include "engine/graphics/font_glyph.h"
#include "engine/graphics/resource_hooks.h"
#include "engine/graphics/rl_cache.h"
#include "engine/graphics/window_test_support.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_text.h"
#include "menus/menu_frame.h"
#include "menus/menus_test_util.h"
#include "menus/mp_chat.h"
#include "menus/mp_game_menu.h"
#include "menus/mp_lobby.h"
#include "menus/ok_message_box.h"
#include "menus/player_profile.h"
#include "net/net_addr.h"
#include "net/net_gate.h"
#include "net/net_shell.h"
#include "platform/clock.h"
#include "platform/os_file.h"
#include "session/game_loop.h"
#include "session/game_settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace mp_net_session_test {

namespace fs = std::filesystem;
// Two loopback addresses let both sides bind the same port numbers within one process.
constexpr uint32_t kHostIp = 0x7F000001;
constexpr uint32_t kGuestIp = 0x7F000002;

// Each refusal starts from a table that is good but for one thing, so a failure points at the
// check concerned.
TEST(HostRows, RoundTripAndRefuseHumansSizesAndFlags) {
    TZRMPPlayerData rows[kMPPlayerLimit] = {};
    bool present[kMPPlayerLimit] = {};
    // The third value is the colour, which the last case below raises from 5 to 12.
    rows[2] = {1, kSlotComputer, 5, 1, 2, 0};
    present[2] = true;
    rows[3].state = kSlotClosed;
    present[3] = true;
    std::vector<uint8_t> bytes = HostRowsToBytes(rows, present);
    TZRMPPlayerData back[kMPPlayerLimit] = {};
    bool there[kMPPlayerLimit] = {};
    ASSERT_TRUE(HostRowsFromBytes(bytes.data(), bytes.size(), back, there));
    // Row 1 was never marked present, so its flag must come back false although its record was
    // written as well.
    EXPECT_TRUE(there[2] && there[3] && !there[1]);
    EXPECT_EQ(back[2], rows[2]);
    // Wrong size, a leading byte that is not NUL, a presence flag of 2, a human, a colour of 12.
    EXPECT_FALSE(HostRowsFromBytes(bytes.data(), bytes.size() - 1, back, there));
    std::vector<uint8_t> bad = bytes;
    bad[0] = 'x';
    EXPECT_FALSE(HostRowsFromBytes(bad.data(), bad.size(), back, there));
    bad = bytes;
    // Byte 1 is the flag of row 0, right behind the NUL byte.
    bad[1] = 2;
    EXPECT_FALSE(HostRowsFromBytes(bad.data(), bad.size(), back, there));
    // HostRowsToBytes writes a human without complaint; the refusal is the reader's work.
    rows[2].state = kSlotHuman;
    bad = HostRowsToBytes(rows, present);
    EXPECT_FALSE(HostRowsFromBytes(bad.data(), bad.size(), back, there));
    rows[2] = {1, kSlotComputer, 12, 1, 2, 0};
    bad = HostRowsToBytes(rows, present);
    // `bad` already holds colour 12. Setting the row back to 5 gives `kept` a value that differs
    // from the refused one, so a partial copy would show.
    rows[2].colour = 5;
    TZRMPPlayerData kept[kMPPlayerLimit] = {};
    kept[2] = rows[2];
    EXPECT_FALSE(HostRowsFromBytes(bad.data(), bad.size(), kept, there));
    EXPECT_EQ(kept[2].colour, 5);  // a refused table changes nothing
}

// A port free for both a stream and a datagram socket on 127.0.0.1 (and the next one).
uint16_t FreePortPair(uint16_t* second) {
    // Port 0 lets the system choose a stream port; the same number is then tried for datagrams,
    // and the next number for both kinds. If it picks 50000, then 50000 and 50001 must each take
    // two binds. Any bind error starts another try, and after 50 the result is 0, which SetUp
    // refuses.
    for (int tries = 0; tries < 50; ++tries) {
        CTCPGate s(NETGATE_STREAM);
        if (s.Bind(CTCPAddr(kHostIp, 0))) continue;
        CNetAddr* a = nullptr;
        s.GetLocalAddress(&a);
        const uint16_t p = static_cast<CTCPAddr*>(a)->GetPort();
        // GetLocalAddress leaves the address object to its caller.
        delete a;
        CTCPGate d(NETGATE_DATAGRAM), s2(NETGATE_STREAM), d2(NETGATE_DATAGRAM);
        if (d.Bind(CTCPAddr(kHostIp, p)) || s2.Bind(CTCPAddr(kHostIp, p + 1)) || d2.Bind(CTCPAddr(kHostIp, p + 1))) continue;
        *second = static_cast<uint16_t>(p + 1);
        // The gates go out of scope here, which frees the numbers for the sessions that bind them
        // later.
        return p;
    }
    return 0;
}

// Both computers share one window environment, event queue, clock and player profile. What sets
// them apart is the bind address and the session each menu holds.
struct TwoComputers : ::testing::Test {
    void SetUp() override {
        user = menus_test_util::MountShippedMenuData();
        std::unique_ptr<CZRPlayerProfile> p;
        ASSERT_EQ(LoadStartupProfile(&p, "Ann"), nullptr);
        SetCurrentPlayerProfile(std::move(p));
        // A constant in place of a running clock keeps the set-up the same from run to run.
        SetSetupClock([] { return 4242u; });
        frame = new CZRUIMenuFrame(env.desktop, &settings);
        SetMenuFrame(frame);
        frame->Open();

        // The network has to be started before FreePortPair opens its gates.
        ASSERT_EQ(NetStartup(128), nullptr);
        streamPort = FreePortPair(&datagramPort);
        ASSERT_NE(streamPort, 0);
    }
    void TearDown() override {
        // The menus go first because they were given the sessions, and a guest's session may still
        // send its goodbye. The two polls let the network deal with that before NetShutdown. After
        // a test that stopped early the pointers may be null, which delete accepts.
        delete guestMenu;
        delete hostMenu;
        PollNetwork();
        PollNetwork();
        delete frame;
        SetMenuFrame(nullptr);
        SetMPNetFactory({});
        SetSetupClock(nullptr);
        SetCurrentPlayerProfile(nullptr);
        NetShutdown();
        DeleteRLCache();
        ResetGraphicsLoaders();
        ResetMountsForTests();
        std::error_code ec;
        // The error code overload does not throw, so a file that cannot be removed does not fail
        // the test.
        fs::remove_all(user, ec);
    }
    // Host and guest get the same two ports, so a search from the guest's address reaches the port
    // the host listens on.
    netsession::TOptions Options(uint32_t bind) {
        netsession::TOptions o;
        o.bindAddress = bind;
        o.datagramPort = datagramPort;
        o.streamPort = streamPort;
        o.queue = &env.queue;
        // The network layer reads the environment's time, so a test can run its timers forward by
        // adding to env.ws.now.
        o.clock = [this] { return env.ws.now; };
        return o;
    }
    // Polls the network and delivers the events until the condition holds: at most 3 s.
    bool Pump(const std::function<bool()>& done) {
        // The limit is measured in real time, not on env.ws.now, which the conditions themselves
        // may move.
        const uint64_t start = PlatformMonotonicMs();
        while (PlatformMonotonicMs() - start < 3000) {
            // Polling comes before the window pump, so events queued by this poll are delivered in
            // the same round.
            PollNetwork();
            env.ws.Pump();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // One last look after the time is up, for a condition met by the final round. Conditions
        // that advance the clock do so here once more.
        return done();
    }
    // A set-up menu opened beside the frame's, as the frame would open it.
    static void OpenMenu(CZRUIMultiplayerGame* menu) {
        // The template supplies the controls, so it is loaded before the menu opens.
        menu->LoadMenuTemplate();
        menu->Open();
    }
    static void Toggle(CZRUIMultiplayerGame* menu, uint32_t id) {
        auto* b = menu->GetControlAs<CUIButton>(id);
        ASSERT_NE(b, nullptr);
        // The state is flipped and the click sent by hand, since the menu acts on the event.
        b->SetToggleState(b->ToggleState() ? 0 : 1, 0);
        b->SendEvent(menu, BN_CLICK, id, 0);
    }
    static bool Enabled(CZRUIMultiplayerGame* menu, uint32_t id) {
        CWindow* w = menu->FindChild(id);
        // A control that does not exist also counts as not enabled.
        return w && !w->HasStyle(WS_DISABLED);
    }

    window_test::DesktopEnv env{800, 600};
    fs::path user;
    CZRUIMenuFrame* frame = nullptr;
    std::unique_ptr<TZRBasicGameSettings> settings;
    uint16_t streamPort = 0, datagramPort = 0;
    // Raw pointers that TearDown deletes, so a menu is freed even when an assertion ends the test
    // early.
    CZRUIMultiplayerGame* hostMenu = nullptr;
    CZRUIMultiplayerGame* guestMenu = nullptr;
};

TEST_F(TwoComputers, AGuestFindsJoinsChatsAndIsReadyTheHostStarts) {
    // The host: a set-up menu over a session bound to 127.0.0.1.
    InstallShellNetFactory(Options(kHostIp), [] { PollNetwork(); });
    ErrName hostError = nullptr;
    TZRHostParams params;
    params.sessionId = 777;
    params.gameName = params.playerName = "Ann";
    hostMenu = new CZRUIMultiplayerGame(true);
    hostMenu->TakeStartingDescription();
    // The check is computed from the finished description and before the copy into params.desc, so
    // that the copy carries it.
    hostMenu->setup.desc.check = ComputeGameDescCheck(hostMenu->setup.desc);
    params.desc = hostMenu->setup.desc;
    std::unique_ptr<IZRMPSession> hosted = GetMPNetFactory().hostSession(params, &hostError);
    ASSERT_NE(hosted, nullptr) << hostError;
    hostMenu->AttachSession(std::move(hosted), true);
    OpenMenu(hostMenu);
    EXPECT_FALSE(Enabled(hostMenu, kSetupStart));

    // The guest: a locator on 127.0.0.2 finds the host by its address and joins.
    InstallShellNetFactory(Options(kGuestIp), [] { PollNetwork(); });
    // Declared before the locator whose callback captures them by reference, so they outlive it.
    std::unique_ptr<IZRMPSession> joined;
    bool ended = false;
    std::unique_ptr<IZRGameLocator> locator =
        GetMPNetFactory().makeLocator([&](IZRGameLocator*, int32_t code, std::unique_ptr<IZRMPSession> s) {
            if (code == kLocatorSearchEnded) ended = true;
            if (code == kLocatorJoined) joined = std::move(s);
        });
    ASSERT_EQ(locator->Search("127.0.0.1", -2000), nullptr);
    ASSERT_TRUE(Pump([&] { return !locator->Found().empty(); }));
    // Copied, because Found() rebuilds its list on each call.
    const TZRFoundGame found = locator->Found()[0];
    EXPECT_EQ(found.name, "Ann");
    EXPECT_EQ(found.sessionId, 777u);
    EXPECT_TRUE(IsSameGameVersion(found));
    EXPECT_EQ(found.address, kHostIp);
    locator->StopSearch();
    ASSERT_EQ(locator->Join(0, "Bob"), nullptr);
    ASSERT_TRUE(Pump([&] { return joined != nullptr; }));
    // The joined session owns its shell and goes on without the locator that made it.
    locator.reset();
    guestMenu = new CZRUIMultiplayerGame(false);
    guestMenu->AttachSession(std::move(joined), false);
    OpenMenu(guestMenu);
    // Nothing is pumped between the join and this line, so the description has to be there when
    // the join is reported.
    EXPECT_EQ(guestMenu->setup.desc.seed, hostMenu->setup.desc.seed);
    // The guest has the host's switch of the computer players.
    EXPECT_EQ(CarriedAISwitch(guestMenu->setup.desc), ReadAIEnabledConfig() ? 1 : 0);

    // Each sees the other's name; the guest's colour differs from the host's.
    ASSERT_TRUE(Pump([&] { return hostMenu->setup.Row(1).name == "Bob" && guestMenu->setup.Row(0).name == "Ann"; }));
    // Needs a wait of its own: the names can match before a colour change has crossed the network.
    ASSERT_TRUE(Pump([&] { return hostMenu->setup.Row(1).colour != hostMenu->setup.Row(0).colour; }));

    // The host adds a computer: the guest shows it.
    hostMenu->FindChild(kSetupOpenClose + 2 * kSetupRowStep)->SendEvent(hostMenu, BN_CLICK, kSetupOpenClose + 2 * kSetupRowStep, 0);
    // The host's row changes at once. The guest has no player record for it and learns of it from
    // the row table, hence the wait on the next line.
    ASSERT_EQ(hostMenu->setup.Row(2).state, kSlotComputer);
    EXPECT_TRUE(Pump([&] { return guestMenu->setup.Row(2).state == kSlotComputer; }));

    // A chat line of the guest reaches the host with the guest's name.
    CUITextW* input = guestMenu->Chat()->GetControlAs<CUITextW>(kChatInput);
    input->SetText("hello", 0);
    guestMenu->Chat()->SendInput();
    // Compares the whole conversation, so a row table that slipped through as chat would fail here
    // too.
    EXPECT_TRUE(Pump([&] { return hostMenu->Chat()->Conversation() == "Bob: hello"; })) << hostMenu->Chat()->Conversation();

    // Both ready: the host may start; the guest begins when the start arrives.
    Toggle(hostMenu, kSetupReady);
    // The host being ready is not enough while the guest is not.
    EXPECT_FALSE(Enabled(hostMenu, kSetupStart));
    Toggle(guestMenu, kSetupReady);
    // The guest's ready state travels in its player data, so the button is enabled only after a
    // few rounds.
    ASSERT_TRUE(Pump([&] { return Enabled(hostMenu, kSetupStart); }));
    hostMenu->FindChild(kSetupStart)->SendEvent(hostMenu, BN_CLICK, kSetupStart, 0);
    EXPECT_TRUE(Pump([&] {
        // Moves the shared clock 50 ms a round so that timed steps of the start can pass. Either
        // sign of the game beginning is accepted.
        env.ws.now += 50;
        return guestMenu->started || frame->CurrentMenu() != nullptr;
    }));
    (void)ended;
}

}  // namespace mp_net_session_test

namespace mp_net_session_test {

TEST_F(TwoComputers, TheHostSendsAGuestAwayAndTheGuestIsToldItWasKicked) {
    InstallShellNetFactory(Options(kHostIp), [] { PollNetwork(); });
    ErrName hostError = nullptr;
    TZRHostParams params;
    params.sessionId = 778;
    params.gameName = params.playerName = "Ann";
    hostMenu = new CZRUIMultiplayerGame(true);
    hostMenu->TakeStartingDescription();
    hostMenu->setup.desc.check = ComputeGameDescCheck(hostMenu->setup.desc);
    params.desc = hostMenu->setup.desc;
    std::unique_ptr<IZRMPSession> hosted = GetMPNetFactory().hostSession(params, &hostError);
    ASSERT_NE(hosted, nullptr) << hostError;
    hostMenu->AttachSession(std::move(hosted), true);
    OpenMenu(hostMenu);

    InstallShellNetFactory(Options(kGuestIp), [] { PollNetwork(); });
    std::unique_ptr<IZRMPSession> joined;
    // This locator lives until the end of the test, while the session it delivered is moved into
    // the guest's menu.
    std::unique_ptr<IZRGameLocator> locator = GetMPNetFactory().makeLocator(
        [&](IZRGameLocator*, int32_t code, std::unique_ptr<IZRMPSession> s) {
            if (code == kLocatorJoined) joined = std::move(s);
        });
    ASSERT_EQ(locator->Search("127.0.0.1", -2000), nullptr);
    ASSERT_TRUE(Pump([&] { return !locator->Found().empty(); }));
    ASSERT_EQ(locator->Join(0, "Bob"), nullptr);
    ASSERT_TRUE(Pump([&] { return joined != nullptr; }));
    guestMenu = new CZRUIMultiplayerGame(false);
    guestMenu->AttachSession(std::move(joined), false);
    OpenMenu(guestMenu);
    // Bob must be on the host's row before the click: on an open row the same button puts in a
    // computer, as the test above shows for row 2.
    ASSERT_TRUE(Pump([&] { return hostMenu->setup.Row(1).name == "Bob"; }));

    // The host's open/close button on Bob's row.
    const uint32_t button = kSetupOpenClose + 1 * kSetupRowStep;
    hostMenu->FindChild(button)->SendEvent(hostMenu, BN_CLICK, button, 0);
    // The host closes the row without waiting for the guest; the guest's kicked flag needs the
    // network and is pumped for.
    EXPECT_EQ(hostMenu->setup.Row(1).state, kSlotClosed);
    EXPECT_TRUE(Pump([&] { return guestMenu->kicked; }));
    // The notice comes 2000 ms after the connection to the host is gone.
    EXPECT_TRUE(Pump([&] {
        // At 100 ms a round the 2000 ms pass in about 20 rounds, far inside Pump's three real
        // seconds.
        env.ws.now += 100;
        // The notice is looked for among the guest menu's direct children.
        for (CWindow* c = guestMenu->FirstChild(); c; c = c->Next())
            if (dynamic_cast<CZRUIOkMessage*>(c)) return true;
        return false;
    }));
}

}  // namespace mp_net_session_test

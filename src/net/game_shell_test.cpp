// Host and guests of the lobby session in one process: the host on 127.0.0.1, the guests on
// 127.0.0.2 and 127.0.0.3, all on two ports picked for the run. Every wait is bounded.
#include "net/game_shell.h"

#include "engine/core/le.h"
#include "engine/graphics/event_queue.h"
#include "net/net_addr.h"
#include "net/net_gate.h"
#include "net/net_shell.h"
#include "net/peer_probe.h"
#include "platform/clock.h"


#include <chrono>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace netsession;

namespace {

constexpr uint32_t kHostIp = 0x7F000001;
constexpr uint32_t kGuestB = 0x7F000002;
constexpr uint32_t kGuestC = 0x7F000003;
// For peers that are neither host nor guest. Answer limits count per source address, so this one
// starts with a budget that the guests' searches have not touched.
constexpr uint32_t kStranger = 0x7F000004;

// Decodes the raw socket address of a player record through CTCPAddr, so that the result is in
// host byte order and compares directly with the constants above.
uint32_t IpOf(const uint8_t raw[16]) {
    CTCPAddr a;
    a.SetSockAddr(raw);
    return a.GetAddress();
}

// One recorded callback. The shell pointer serves for comparison and must not be followed later,
// because a test may have deleted the shell. Locator events use the same type with a null shell.
struct TSeen {
    CNGameShell* shell;
    int32_t code;
    intptr_t a, b;
    // The payload is copied while the event is delivered, since DataLength() describes that event
    // and no later one.
    std::string data;
};

// A port free for both a stream and a datagram socket on 127.0.0.1.
uint16_t FreePortPair(uint16_t* second) {
    for (int tries = 0; tries < 50; ++tries) {
        CTCPGate s(NETGATE_STREAM);
        // Port 0 lets the system choose. A gate call answers null on success, so a non-null result
        // means another try.
        if (s.Bind(CTCPAddr(kHostIp, 0))) continue;
        CNetAddr* a = nullptr;
        s.GetLocalAddress(&a);
        const uint16_t p = static_cast<CTCPAddr*>(a)->GetPort();
        delete a;
        // The first gate keeps p while the other three try the datagram side of p and both kinds
        // on p + 1. If p were 50000, the pair would be 50000 and 50001. All four are closed when
        // the scope ends, which frees the ports for the test.
        CTCPGate d(NETGATE_DATAGRAM), s2(NETGATE_STREAM), d2(NETGATE_DATAGRAM);
        if (d.Bind(CTCPAddr(kHostIp, p)) || s2.Bind(CTCPAddr(kHostIp, p + 1)) || d2.Bind(CTCPAddr(kHostIp, p + 1)))
            continue;
        *second = static_cast<uint16_t>(p + 1);
        return p;
    }
    // Zero means that no try succeeded; SetUp stops the test on it.
    return 0;
}

// Runs host, guests and locators on one thread: PollNetwork delivers what the sockets received,
// and the event queue delivers timers by the fake clock. The fixture owns the raw shell pointers
// and TearDown deletes them, so a test that deletes a shell itself must set the pointer to null.
class GameShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(NetStartup(128), nullptr);
        // The returned port becomes the stream port and its successor the datagram port. This must
        // come before Options(), which copies both.
        streamPort = FreePortPair(&datagramPort);
        ASSERT_NE(streamPort, 0);
        hostOpt = Options(kHostIp);
        bOpt = Options(kGuestB);
        cOpt = Options(kGuestC);
    }
    void TearDown() override {
        locB.reset();
        locC.reset();
        delete guestB;
        delete guestC;
        delete host;
        PollNetwork();
        PollNetwork();
        NetShutdown();
    }
    // Builds the settings of one simulated computer: the ports, the queue and the clock are common
    // to all, and the bind address tells them apart.
    TOptions Options(uint32_t bind) {
        TOptions o;
        o.bindAddress = bind;
        o.datagramPort = datagramPort;
        o.streamPort = streamPort;
        o.queue = &queue;
        // The lambda reads the member at each call, so advancing `now` moves time for every shell
        // and locator at once. It holds the fixture's pointer, so nothing that uses it may outlive
        // the fixture.
        o.clock = [this] { return now; };
        return o;
    }
    TNGameShellCallback ShellCallback() {
        return [this](CNGameShell* s, int32_t code, intptr_t a, intptr_t b) {
            TSeen e{s, code, a, b, {}};
            // The explicit length keeps an embedded or final NUL, which a plain C string copy
            // would lose.
            if (code == kEvData) e.data.assign(reinterpret_cast<const char*>(b), s->DataLength());
            // The event is recorded before onEvent runs, because onEvent may delete the shell;
            // nothing after that call may touch `s`.
            seen.push_back(e);
            if (onEvent) onEvent(s, code);
        };
    }
    // The variable behind `joined` must live for as long as the locator can still complete a join,
    // since the callback writes through the pointer. The new shell arrives as the integer `a` and
    // belongs to the test from then on.
    TNGameLocatorCallback LocatorCallback(CNGameShell** joined) {
        return [this, joined](CNGameLocator*, int32_t code, intptr_t a, intptr_t) {
            locatorSeen.push_back({nullptr, code, a, 0, {}});
            if (code == kLocJoined) *joined = reinterpret_cast<CNGameShell*>(a);
        };
    }
    // Hosts a game with 24 bytes of lobby data, so one player record takes 40 + 24 = 64 bytes, and
    // a 240-byte description, so the session record takes 74 + 240 = 314. The limit of 8 makes
    // slots 0 to 7 valid and 8 the first refused. A failed ASSERT in here leaves just this helper,
    // not the calling test.
    void Host(const char* password = nullptr, const TOptions* opt = nullptr) {
        ErrName err = nullptr;
        uint8_t desc[240] = {};
        std::memcpy(desc, "fordvale", 8);
        host = CreateTCPGameShell(ShellCallback(), 1234, "A's game", "A", 24, 240, desc, &err, 8, password,
                                  opt ? *opt : hostOpt);
        ASSERT_EQ(err, nullptr);
        ASSERT_NE(host, nullptr);
    }
    // Polls the network and the timers until the condition holds: at most 3000 passes and 3 s.
    bool Pump(const std::function<bool()>& done) {
        // The bound uses the real clock, while the timers below run on the fake one. Waiting
        // therefore does not make pings or time-outs fall due by itself.
        const uint64_t start = PlatformMonotonicMs();
        for (int i = 0; i < 3000 && PlatformMonotonicMs() - start < 3000; ++i) {
            PollNetwork();
            queue.DispatchDue(now, 100);
            // The condition is tested after each pass and the loop ends as soon as it holds. A
            // condition that reads from a socket is thus not called again after it has succeeded.
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }
    // Runs a fixed number of passes with no condition. Tests use it to give an unwanted event time
    // to appear before they check that it did not, or to let queued traffic arrive. The fake clock
    // stands still meanwhile.
    void PumpFor(int passes) {
        for (int i = 0; i < passes; ++i) {
            PollNetwork();
            queue.DispatchDue(now, 100);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Searches host by address and joins it with the guest's options; answers the guest shell.
    CNGameShell* SearchAndJoin(std::unique_ptr<CTCPGameLocator>& loc, const TOptions& opt, const char* name,
                               const char* password = nullptr) {
        CNGameShell* joined = nullptr;
        loc = std::make_unique<CTCPGameLocator>(LocatorCallback(&joined), ShellCallback(), opt);
        // A negative time-out ends the search at the first game found, so the locator is idle
        // again and Join needs no StopSearch before it.
        EXPECT_EQ(loc->Search("127.0.0.1", -2000), nullptr);
        if (!Pump([&] { return loc->FoundCount() > 0; })) return nullptr;
        EXPECT_EQ(loc->Join(0, password), nullptr);
        // A failed join also brings the locator back to idle. Waiting for either outcome avoids
        // sitting out the full bound after a refusal.
        if (!Pump([&] { return joined || loc->State() == CNGameLocator::kIdle; }) || !joined) return nullptr;
        std::snprintf(joined->MutablePlayer(joined->OwnSlot())->name, kNameSize, "%s", name);
        // The accepted join made the guest's slot present on the host. The slot counts as joined
        // once this player data has arrived, so a test that needs the guest in the list must still
        // pump afterwards.
        joined->SendPlayerInfo(joined->OwnSlot(), -1, false);
        return joined;
    }
    // Counts over the whole record, by pointer and code. A new shell can get the address of a
    // deleted one, so a test that creates shells in a loop has to clear `seen` between rounds.
    size_t Count(CNGameShell* s, int32_t code) const {
        size_t n = 0;
        for (const TSeen& e : seen) n += e.shell == s && e.code == code;
        return n;
    }
    // Answers the newest matching event or null. The pointer goes into the vector, so it holds
    // until the next event is recorded.
    const TSeen* Last(CNGameShell* s, int32_t code) const {
        for (auto it = seen.rbegin(); it != seen.rend(); ++it)
            if (it->shell == s && it->code == code) return &*it;
        return nullptr;
    }

    CEventQueue queue{512, 4};
    // Fake milliseconds. Nothing but a test's own addition moves them, so each timer falls due at
    // an exact point of the test.
    uint32_t now = 100000;
    uint16_t streamPort = 0, datagramPort = 0;
    TOptions hostOpt, bOpt, cOpt;
    CNGameShell* host = nullptr;
    CNGameShell* guestB = nullptr;
    CNGameShell* guestC = nullptr;
    std::unique_ptr<CTCPGameLocator> locB, locC;
    std::vector<TSeen> seen;
    std::vector<TSeen> locatorSeen;
    // Runs after each shell event is recorded; may delete the shell.
    std::function<void(CNGameShell*, int32_t)> onEvent;
};

// A raw TCP peer that speaks whatever bytes a test gives it.
struct TRawPeer {
    CTCPGate* gate = nullptr;
    explicit TRawPeer(uint32_t bind, uint32_t hostIp, uint16_t port) {
        gate = new CTCPGate(NETGATE_STREAM);
        gate->Bind(CTCPAddr(bind, 0));
        ok = gate->Connect(CTCPAddr(hostIp, port)) == nullptr;
    }
    // Leaving the scope hangs up, and the host notices this like any lost connection.
    ~TRawPeer() { gate->Close(); }
    void Send(const std::vector<uint8_t>& bytes) {
        uint32_t sent = 0;
        gate->Send(const_cast<uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()), &sent, nullptr, 0);
    }
    // Whether the other side closed the connection (reads and drops what came first).
    bool Closed() {
        uint8_t buf[512];
        // Reads until the socket has nothing more, because the end of the connection shows only
        // after the bytes that came before it. Whatever was waiting is lost to the test.
        for (;;) {
            uint32_t got = 0;
            ErrName err = gate->Receive(buf, sizeof buf, &got, nullptr, 0);
            if (err == NETERR_NOTCONNECTED) return true;
            // Would-block and retry errors mean the connection is open but quiet; any other error
            // counts as closed.
            if (err) return ClassifyNetError(err) != NETCAT_RETRY && err != NETERR_WOULDBLOCK;
        }
    }
    bool ok = false;
};

// Builds a stream message by hand: type at byte 0, player index at 4, length at 6, payload from 8.
// Message(MSG_JOIN, 0xFFFF, {0}) gives the nine bytes 09 00 00 00 FF FF 01 00 00.
std::vector<uint8_t> Message(uint32_t type, uint16_t player, std::vector<uint8_t> payload, int lengthField = -1) {
    std::vector<uint8_t> m(8);
    StoreLE32(m.data(), type);
    StoreLE16(m.data() + 4, player);
    StoreLE16(m.data() + 6, static_cast<uint16_t>(lengthField >= 0 ? lengthField : static_cast<int>(payload.size())));
    m.insert(m.end(), payload.begin(), payload.end());
    return m;
}

// Encodes a player record with zeroed lobby data through TPlayer::Write. A size of 24 gives 64
// bytes, which the host of Host() accepts; other sizes make records it must refuse. The lobby size
// must stay within TPlayer's 255 bytes.
std::vector<uint8_t> PlayerBytes(const char* name, uint32_t lobbySize) {
    TPlayer p;
    std::snprintf(p.name, kNameSize, "%s", name);
    std::vector<uint8_t> out(kPlayerFixedSize + lobbySize);
    p.Write(out.data(), lobbySize);
    return out;
}

// Takes one lobby through its normal life: two joins, a chat line, a lobby data change and the
// start. The guests join one after the other, which fixes their slots as 1 and 2 for the rest of
// the test.
TEST_F(GameShellTest, HostAndTwoGuestsShareListDataAndStart) {
    Host();
    guestB = SearchAndJoin(locB, bOpt, "B");
    ASSERT_NE(guestB, nullptr);
    EXPECT_EQ(guestB->OwnSlot(), 1);
    ASSERT_TRUE(Pump([&] { return Count(host, kEvJoined) == 1 && Count(guestB, kEvListComplete) == 1; }));
    // The host takes the guest's address from the connection.
    EXPECT_EQ(IpOf(host->Player(1)->address), kGuestB);
    EXPECT_STREQ(host->Player(1)->name, "B");

    guestC = SearchAndJoin(locC, cOpt, "C");
    ASSERT_NE(guestC, nullptr);
    EXPECT_EQ(guestC->OwnSlot(), 2);
    ASSERT_TRUE(Pump([&] {
        return Count(guestC, kEvListComplete) == 1 && Count(guestB, kEvJoined) == 2 && Count(host, kEvJoined) == 2;
    }));
    EXPECT_EQ(host->PlayerCount(), 3);
    EXPECT_EQ(guestC->PlayerCount(), 3);
    EXPECT_EQ(guestB->PlayerCount(), 3);
    EXPECT_STREQ(guestC->Player(0)->name, "A");
    EXPECT_STREQ(guestC->Player(1)->name, "B");
    EXPECT_STREQ(guestB->Player(2)->name, "C");
    EXPECT_EQ(std::memcmp(guestC->Record().desc, "fordvale", 8), 0);

    // Chat: one line reaches both other computers once, with its sender's slot.
    ASSERT_EQ(guestB->SendData("hello", -1, 0xFFFF), nullptr);
    ASSERT_TRUE(Pump([&] { return Count(host, kEvData) == 1 && Count(guestC, kEvData) == 1; }));
    // The extra passes give an echo time to come back to the sender; without them the zero count
    // below would prove little.
    PumpFor(20);
    EXPECT_EQ(Count(guestB, kEvData), 0u);
    EXPECT_EQ(Last(guestC, kEvData)->a, 1);
    // Length 0xFFFF sent the text with its NUL, so five letters arrive as six bytes.
    EXPECT_EQ(Last(guestC, kEvData)->data, std::string("hello", 6));
    EXPECT_EQ(Last(host, kEvData)->a, 1);

    // A guest's lobby data change reaches the others as event 8.
    guestC->MutablePlayer(2)->lobby[0] = 5;
    guestC->SendPlayerInfo(2, -1, false);
    // The host is checked through its stored copy of slot 2 and B through its event, so both the
    // upload to the host and the relay to the other guest are covered.
    ASSERT_TRUE(Pump([&] { return Count(guestB, kEvPlayerChanged) >= 1 && host->Player(2)->lobby[0] == 5; }));
    EXPECT_EQ(guestB->Player(2)->lobby[0], 5);

    // The start carries the per-game key to every guest.
    uint8_t key[kKeySize];
    // The bytes run 1, 8, 15 up to 106, all different and none zero, so a shifted, cut or unset
    // key cannot compare equal.
    for (uint32_t i = 0; i < kKeySize; ++i) key[i] = static_cast<uint8_t>(i * 7 + 1);
    // This has to come before StartGame, which is where the host settles the key it sends.
    host->SetKeyForTest(key);
    ASSERT_EQ(host->StartGame(), nullptr);
    ASSERT_TRUE(Pump([&] { return Count(guestB, kEvStart) == 1 && Count(guestC, kEvStart) == 1; }));
    EXPECT_EQ(std::memcmp(guestB->GameKey(), key, kKeySize), 0);
    EXPECT_EQ(std::memcmp(guestC->GameKey(), key, kKeySize), 0);

    // After the start nothing is answered: a new search finds nothing.
    CNGameShell* none = nullptr;
    // Searching from an address with an unused answer budget makes sure that the silence comes
    // from the started game and not from the rate limit.
    CTCPGameLocator late(LocatorCallback(&none), ShellCallback(), Options(kStranger));
    ASSERT_EQ(late.Search("127.0.0.1", 300), nullptr);
    PumpFor(50);
    // All three queries of the search went out, so the empty result is not due to a search that
    // never asked.
    EXPECT_EQ(late.QueriesSent(), 3u);
    EXPECT_EQ(late.FoundCount(), 0u);
}

TEST_F(GameShellTest, TwoAnswersMakeOneEntryAndTheTimeOutReportsIt) {
    Host();
    CNGameShell* joined = nullptr;
    locB = std::make_unique<CTCPGameLocator>(LocatorCallback(&joined), ShellCallback(), bOpt);
    // Time-out 0 stands for 5000 ms. The search sends three queries, which is within the host's
    // four answers per second, and the entry is keyed by the session value, so repeated answers
    // with value 1234 update one entry.
    ASSERT_EQ(locB->Search("127.0.0.1", 0), nullptr);
    ASSERT_TRUE(Pump([&] { return locB->QueriesSent() == 3 && host->RefusedCount() == 0; }));
    PumpFor(50);
    EXPECT_EQ(locB->FoundCount(), 1u);
    EXPECT_EQ(locB->Found(0).record.value, 1234u);
    EXPECT_STREQ(locB->Found(0).record.name, "A's game");
    EXPECT_TRUE(locatorSeen.empty());  // a positive time-out waits for its end
    // Moves the fake clock by exactly the default time-out.
    now += 5000;
    ASSERT_TRUE(Pump([&] { return !locatorSeen.empty(); }));
    EXPECT_EQ(locatorSeen[0].code, kLocSearchOver);
    EXPECT_EQ(locatorSeen[0].a, 1);
    // Reporting the time-out does not end a search with a positive time-out. The state stays
    // kSearching until StopSearch, unlike with a negative time-out.
    EXPECT_EQ(locB->State(), CNGameLocator::kSearching);
    // Searching twice is refused until the search stops.
    EXPECT_EQ(locB->Search("127.0.0.1", 0), NETCAT_BADARGS);
    locB->StopSearch();
    EXPECT_EQ(locB->State(), CNGameLocator::kIdle);
}

TEST_F(GameShellTest, NegativeTimeOutEndsAtTheFirstAnswer) {
    Host();
    CNGameShell* joined = nullptr;
    locB = std::make_unique<CTCPGameLocator>(LocatorCallback(&joined), ShellCallback(), bOpt);
    // The clock is not moved here, so the 60 seconds cannot pass and the report can come from
    // nothing but the first answer.
    ASSERT_EQ(locB->Search("127.0.0.1", -60000), nullptr);
    ASSERT_TRUE(Pump([&] { return !locatorSeen.empty(); }));
    EXPECT_EQ(locatorSeen[0].code, kLocSearchOver);
    EXPECT_EQ(locatorSeen[0].a, 1);
    EXPECT_EQ(locB->State(), CNGameLocator::kIdle);
    // The locator is idle at this point, so the error concerns the address text and not a search
    // still running; that case answers NETCAT_BADARGS.
    EXPECT_EQ(locB->Search("not an address", 0), GetNetErrorText(10022, 0));
}

TEST(GameLocator, SearchWithoutAddressGoesToTheBroadcastAddress) {
    ASSERT_EQ(NetStartup(16), nullptr);
    {
        // Default options have no queue and no clock, so no timers are posted. The inner scope
        // destroys the locator before NetShutdown.
        CTCPGameLocator loc(nullptr, nullptr);
        ASSERT_EQ(loc.Search(nullptr, 0), nullptr);
        ASSERT_NE(loc.SearchAddress(), nullptr);
        const CTCPAddr* a = ZrCast<CTCPAddr>(const_cast<CNetAddr*>(loc.SearchAddress()));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->GetAddress(), 0xFFFFFFFFu);
        EXPECT_EQ(a->GetPort(), 40444);
        // A running search refuses another one, so the null case has to stop before the empty text
        // is tried.
        loc.StopSearch();
        ASSERT_EQ(loc.Search("", 0), nullptr);
        EXPECT_EQ(ZrCast<CTCPAddr>(const_cast<CNetAddr*>(loc.SearchAddress()))->GetAddress(), 0xFFFFFFFFu);
    }
    NetShutdown();
}

TEST_F(GameShellTest, JoinWithoutPasswordSendsOneNulByte) {
    // A listener in place of a host reads the join request as it arrives.
    CTCPGate* listener = new CTCPGate(NETGATE_STREAM);
    ASSERT_EQ(listener->Bind(CTCPAddr(kHostIp, streamPort)), nullptr);
    ASSERT_EQ(listener->Listen(), nullptr);
    CNGameShell* joined = nullptr;
    locB = std::make_unique<CTCPGameLocator>(LocatorCallback(&joined), ShellCallback(), bOpt);
    // A hand-made entry takes the place of a search. Its address carries the datagram port, yet
    // the connection is expected at the listener on the stream port, so Join has to take that port
    // from the options.
    TRecord r;
    r.maxPlayers = 8;
    r.value = 99;
    locB->AddFound(r, new CTCPAddr(kHostIp, datagramPort), false);
    ASSERT_EQ(locB->Join(0, nullptr), nullptr);
    EXPECT_EQ(locB->Join(0, nullptr), NETCAT_BADARGS);  // one join at a time
    CNetGate* conn = nullptr;
    // Accept answers an error until a connection is waiting, so it is tried again on each pass.
    ASSERT_TRUE(Pump([&] { return listener->Accept(&conn) == nullptr; }));
    uint8_t got[64] = {};
    uint32_t n = 0;
    // A stream may deliver the nine bytes in several pieces, so they are collected behind one
    // another; a failed Receive leaves the count as it was.
    ASSERT_TRUE(Pump([&] {
        uint32_t k = 0;
        if (!conn->Receive(got + n, sizeof got - n, &k, nullptr, 0)) n += k;
        return n >= 9;
    }));
    PumpFor(5);
    EXPECT_EQ(n, 9u);
    EXPECT_EQ(LoadLE32(got), MSG_JOIN);
    // The sender has no slot yet, and 0xFFFF stands in the player field instead.
    EXPECT_EQ(LoadLE16(got + 4), 0xFFFF);
    EXPECT_EQ(LoadLE16(got + 6), 1);
    // The payload is the NUL that ends an empty password. bOpt has an all-zero digest here, and no
    // digest bytes follow.
    EXPECT_EQ(got[8], 0);
    // The listener hangs up: the join fails with code 3.
    conn->Close();
    ASSERT_TRUE(Pump([&] { return !locatorSeen.empty(); }));
    EXPECT_EQ(locatorSeen.back().code, kLocJoinFailed);
    EXPECT_EQ(joined, nullptr);
    listener->Close();
}

TEST_F(GameShellTest, WrongPasswordLeavesTheSlotFreeForTheNextGuest) {
    Host("secret");
    CNGameShell* joined = nullptr;
    locB = std::make_unique<CTCPGameLocator>(LocatorCallback(&joined), ShellCallback(), bOpt);
    ASSERT_EQ(locB->Search("127.0.0.1", -2000), nullptr);
    ASSERT_TRUE(Pump([&] { return locB->FoundCount() == 1; }));
    ASSERT_EQ(locB->Join(0, "guess"), nullptr);
    ASSERT_TRUE(Pump([&] { return !locatorSeen.empty() && locatorSeen.back().code == kLocJoinFailed; }));
    // Zero tells the lobby that the refusal was not about game data; a difference there would give
    // 1.
    EXPECT_EQ(locatorSeen.back().a, 0);
    EXPECT_FALSE(host->IsPresent(1));
    EXPECT_EQ(host->PlayerCount(), 1);
    ASSERT_EQ(locB->Join(0, nullptr), nullptr);  // no password at all is wrong too
    // The record still ends with the first attempt's failure, so the wait watches the state to
    // learn that the second attempt is over.
    ASSERT_TRUE(Pump([&] { return locB->State() == CNGameLocator::kIdle; }));
    EXPECT_EQ(joined, nullptr);
    // The found list survives failed joins, so the same index can be tried again without a new
    // search.
    ASSERT_EQ(locB->Join(0, "secret"), nullptr);
    ASSERT_TRUE(Pump([&] { return joined != nullptr; }));
    // Handing the shell to the fixture lets TearDown delete it.
    guestB = joined;
    EXPECT_EQ(guestB->OwnSlot(), 1);
}

TEST_F(GameShellTest, DifferentGameDataIsRefusedAndListedAsAnotherVersion) {
    TOptions h = hostOpt;
    // The digests must differ from all zero, which would switch the comparison off on that side.
    std::memset(h.dataDigest, 0x11, kDigestSize);
    Host(nullptr, &h);
    std::memset(bOpt.dataDigest, 0x22, kDigestSize);
    CNGameShell* joined = nullptr;
    locB = std::make_unique<CTCPGameLocator>(LocatorCallback(&joined), ShellCallback(), bOpt);
    ASSERT_EQ(locB->Search("127.0.0.1", -2000), nullptr);
    ASSERT_TRUE(Pump([&] { return locB->FoundCount() == 1; }));
    // A game with other data is still listed, so that the lobby can show it as such. The locator
    // also lets the join go ahead, and the refusal comes from the host.
    EXPECT_FALSE(locB->Found(0).sameData);
    ASSERT_EQ(locB->Join(0, nullptr), nullptr);
    ASSERT_TRUE(Pump([&] { return locB->State() == CNGameLocator::kIdle; }));
    ASSERT_FALSE(locatorSeen.empty());
    EXPECT_EQ(locatorSeen.back().code, kLocJoinFailed);
    EXPECT_EQ(locatorSeen.back().a, 1);  // the host refused the game data
    EXPECT_FALSE(host->IsPresent(1));

    // The same data joins.
    std::memset(cOpt.dataDigest, 0x11, kDigestSize);
    guestC = SearchAndJoin(locC, cOpt, "C");
    ASSERT_NE(guestC, nullptr);
    EXPECT_TRUE(locC->Found(0).sameData);
}

// A connection gets its slot only once its join is read and its game data checked: in a game
// for two, a peer that has connected but not joined yet, and one refused for its game data, leave
// the one free slot to the good guest, which joins as slot 1 and stays.
TEST_F(GameShellTest, APeerBeingCheckedOrRefusedNeverTakesTheSlotOfAGoodJoin) {
    TOptions h = hostOpt;
    std::memset(h.dataDigest, 0x11, kDigestSize);
    ErrName err = nullptr;
    uint8_t desc[240] = {};
    // A limit of 2 leaves slot 1 as the one free slot beside the host, so a connection that
    // wrongly held it would keep the good guest out.
    host = CreateTCPGameShell(ShellCallback(), 1234, "A's game", "A", 24, 240, desc, &err, 2, nullptr, h);
    ASSERT_NE(host, nullptr);
    TRawPeer silent(kStranger, kHostIp, streamPort);
    TRawPeer refused(kGuestB, kHostIp, streamPort);
    ASSERT_TRUE(silent.ok && refused.ok);
    PumpFor(10);
    // A join payload with a digest: the NUL of an empty password, then 32 digest bytes that differ
    // from the host's.
    std::vector<uint8_t> otherData(1 + kDigestSize, 0x22);
    otherData[0] = 0;
    refused.Send(Message(MSG_JOIN, 0xFFFF, otherData));
    PumpFor(10);
    EXPECT_FALSE(host->IsPresent(1));
    std::memset(cOpt.dataDigest, 0x11, kDigestSize);
    guestC = SearchAndJoin(locC, cOpt, "C");
    ASSERT_NE(guestC, nullptr);
    EXPECT_EQ(guestC->OwnSlot(), 1);
    ASSERT_TRUE(Pump([&] { return host->IsJoined(1); }));
    EXPECT_EQ(IpOf(host->Player(1)->address), kGuestC);
    EXPECT_TRUE(Pump([&] { return refused.Closed(); }));
    // A silent connection is closed by age, and the fake clock has not moved, so this one must
    // still be open.
    EXPECT_FALSE(silent.Closed());
    PumpFor(20);
    EXPECT_EQ(Count(guestC, kEvDropped), 0u);
    EXPECT_FALSE(guestC->HostLost());
    EXPECT_EQ(host->PlayerCount(), 2);
}

TEST_F(GameShellTest, WrongSideAndBadSlotsAreRefused) {
    Host();
    // Alone: start and data do nothing, successfully.
    EXPECT_EQ(host->StartGame(), nullptr);
    EXPECT_FALSE(host->GameStarted());
    EXPECT_EQ(host->SendData("x", -1, 0xFFFF), nullptr);
    // Slot 0 is the host itself, which ends its session by being deleted and cannot drop its own
    // slot.
    EXPECT_EQ(host->DropPlayer(0), NETCAT_BADARGS);
    EXPECT_EQ(host->DropPlayer(3), NETCAT_BADARGS);  // not present
    EXPECT_EQ(host->DropPlayer(8), NETCAT_BADARGS);  // beyond the limit
    EXPECT_EQ(host->DropPlayer(-1), NETCAT_BADARGS);
    EXPECT_EQ(host->SendData("", -1, 0), NETCAT_BADARGS);
    EXPECT_EQ(host->SendPlayerInfo(8, -1, false), NETCAT_BADARGS);
    guestB = SearchAndJoin(locB, bOpt, "B");
    ASSERT_NE(guestB, nullptr);
    EXPECT_EQ(guestB->StartGame(), NETCAT_BADARGS);
    // A second host on the same ports cannot bind.
    ErrName err = nullptr;
    // The first host still holds both ports, so creation has to answer null and set the error.
    EXPECT_EQ(CreateTCPGameShell(nullptr, 1, "x", "y", 24, 0, nullptr, &err, 8, nullptr, hostOpt), nullptr);
    EXPECT_NE(err, nullptr);
}

TEST_F(GameShellTest, LeavingKickingAndLosingTheHost) {
    Host();
    guestB = SearchAndJoin(locB, bOpt, "B");
    ASSERT_NE(guestB, nullptr);
    guestC = SearchAndJoin(locC, cOpt, "C");
    ASSERT_NE(guestC, nullptr);
    ASSERT_TRUE(Pump([&] { return host->PlayerCount() == 3 && guestB->PlayerCount() == 3; }));

    // B leaves: the host sees the drop and frees the slot; C sees the slot free.
    ASSERT_EQ(guestB->DropPlayer(guestB->OwnSlot()), nullptr);
    // The same departure shows differently on each side: the host reports the drop with the slot
    // in `b`, while the remaining guest learns that a slot became free.
    ASSERT_TRUE(Pump([&] { return Count(host, kEvDropped) == 1 && Count(guestC, kEvSlotFree) == 1; }));
    EXPECT_EQ(Last(host, kEvDropped)->b, 1);
    EXPECT_FALSE(host->IsPresent(1));
    EXPECT_EQ(host->PlayerCount(), 2);
    EXPECT_EQ(guestC->PlayerCount(), 2);
    // Dropping its own slot tells the host; the shell itself still has to be deleted by its owner,
    // and the null pointer keeps TearDown from doing it again.
    delete guestB;
    guestB = nullptr;

    // The host kicks C: C hears its own drop, then the connection ends.
    ASSERT_EQ(host->DropPlayer(2), nullptr);
    ASSERT_TRUE(Pump([&] { return Count(guestC, kEvDropped) == 1 && Count(guestC, kEvHostLost) == 1; }));
    EXPECT_EQ(Last(guestC, kEvDropped)->b, 2);
    EXPECT_EQ(host->PlayerCount(), 1);
    PumpFor(10);
    EXPECT_EQ(Count(guestC, kEvHostLost), 1u);  // reported once
}

TEST_F(GameShellTest, HostGoneIsReportedOnceAndPingsReachEveryGuest) {
    Host();
    guestB = SearchAndJoin(locB, bOpt, "B");
    ASSERT_NE(guestB, nullptr);
    ASSERT_TRUE(Pump([&] { return host->PlayerCount() == 2; }));
    guestC = SearchAndJoin(locC, cOpt, "C");
    ASSERT_NE(guestC, nullptr);
    ASSERT_TRUE(Pump([&] { return host->PlayerCount() == 3; }));
    // The ping timer comes again while anyone is owed pings, so the later guest is pinged too.
    for (int round = 0; round < 6; ++round) {
        // Six steps of 250 ms cover 1500 ms in all. Polling between the steps lets ping answers
        // travel back before the clock moves on.
        now += 250;
        PumpFor(20);
    }
    EXPECT_EQ(host->PingsOwed(), 0u);
    EXPECT_EQ(guestC->PingsOwed(), 0u);
    // Ping traffic between host and guests must pass the host's checks without one datagram being
    // refused.
    EXPECT_EQ(host->RefusedCount(), 0u);
    delete host;
    host = nullptr;
    ASSERT_TRUE(Pump([&] { return Count(guestB, kEvHostLost) == 1 && Count(guestC, kEvHostLost) == 1; }));
}

// Messages a hostile guest may send to the host: each closes that guest's connection, leaves the
// other slots as they were and the lobby open for the next guest.
TEST_F(GameShellTest, HostileGuestMessagesAreRefused) {
    Host();
    guestB = SearchAndJoin(locB, bOpt, "B");
    ASSERT_NE(guestB, nullptr);
    ASSERT_TRUE(Pump([&] { return host->PlayerCount() == 2; }));
    const std::vector<uint8_t> join = Message(MSG_JOIN, 0xFFFF, {0});
    struct TCase {
        const char* what;
        bool joinFirst;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> noNul(16, 'A');
    std::vector<uint8_t> longName = PlayerBytes("X", 24);
    // The record keeps its right size of 64 bytes, so the name without a NUL is the one thing
    // wrong with it.
    std::memset(longName.data(), 'N', kNameSize);
    // B holds slot 1 and each raw peer gets slot 2, so index 2 is the peer's own, 1 belongs to
    // another guest and 8 is the first beyond the limit. Where `joinFirst` is false, the message
    // comes from a connection that has no slot yet.
    const std::vector<TCase> cases = {
        {"join password without NUL", false, Message(MSG_JOIN, 0xFFFF, noNul)},
        {"join of 255 bytes", false, Message(MSG_JOIN, 0xFFFF, std::vector<uint8_t>(255, 0))},
        {"player data before the join", false, Message(MSG_PLAYERINFO, 2, PlayerBytes("X", 24))},
        {"over-long player data", true, Message(MSG_PLAYERINFO, 2, PlayerBytes("X", 200))},
        {"player name without NUL", true, Message(MSG_PLAYERINFO, 2, longName)},
        {"player data for another slot", true, Message(MSG_PLAYERINFO, 1, PlayerBytes("X", 24))},
        {"a guest dropping another", true, Message(MSG_DROP, 1, {})},
        {"over-long chat", true, Message(MSG_DATA, 2, std::vector<uint8_t>(2000, 'c'))},
        {"start from a guest", true, Message(MSG_START, 0, std::vector<uint8_t>(16, 0))},
        {"unknown type", true, Message(77, 2, {})},
        {"slot at the limit", true, Message(MSG_PLAYERINFO, 8, PlayerBytes("X", 24))},
        {"second join", true, join},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TRawPeer peer(kStranger, kHostIp, streamPort);
        ASSERT_TRUE(peer.ok);
        if (c.joinFirst) {
            peer.Send(join);
            ASSERT_TRUE(Pump([&] { return host->IsPresent(2); }));
        }
        // Taken after the join, so that a rise can come from the bad message alone. In the cases
        // without a join, slot 2 is empty from the start and the rise is what shows the refusal.
        const uint32_t refused = host->RefusedCount();
        peer.Send(c.bytes);
        ASSERT_TRUE(Pump([&] { return !host->IsPresent(2) && host->RefusedCount() > refused; }));
        EXPECT_TRUE(Pump([&] { return peer.Closed(); }));
        EXPECT_TRUE(host->IsPresent(1));
        EXPECT_STREQ(host->Player(1)->name, "B");
        EXPECT_EQ(host->PlayerCount(), 2);
    }
    // A forged session record from a guest is ignored, the connection stays.
    {
        TRawPeer peer(kStranger, kHostIp, streamPort);
        peer.Send(join);
        ASSERT_TRUE(Pump([&] { return host->IsPresent(2); }));
        // The copy is a valid record of 314 bytes with another name and limit. The host must
        // ignore it because of who sent it, not because it fails to parse.
        TRecord forged = host->Record();
        std::snprintf(forged.name, sizeof forged.name, "forged");
        forged.maxPlayers = 16;
        std::vector<uint8_t> bytes(forged.WireSize());
        forged.Write(bytes.data());
        peer.Send(Message(MSG_RECORD, 2, bytes));
        PumpFor(30);
        EXPECT_STREQ(host->Record().name, "A's game");
        EXPECT_EQ(host->PlayerLimit(), 8);
        EXPECT_TRUE(host->IsPresent(2));
    }
    // The raw peer hung up at the end of the block above. Its slot has to be empty again before
    // the player counts below can hold.
    ASSERT_TRUE(Pump([&] { return !host->IsPresent(2); }));
    // The lobby goes on: a real guest still joins.
    guestC = SearchAndJoin(locC, cOpt, "C");
    ASSERT_NE(guestC, nullptr);
    ASSERT_TRUE(Pump([&] { return host->PlayerCount() == 3; }));
}

// A hostile host: a listener answers the join and then sends one bad message.
TEST_F(GameShellTest, HostileHostMessagesEndTheSession) {
    TRecord r;
    std::snprintf(r.name, sizeof r.name, "fake");
    r.maxPlayers = 8;
    r.numPlayers = 1;
    r.value = 7;
    r.playerDataSize = 24;
    // The record is 84 bytes long. Byte 64 is the low byte of the player limit and byte 73 the
    // description size, so a reader that believed byte 73 would expect 74 + 255 = 329 bytes.
    std::vector<uint8_t> badRecordSize(kRecordFixedSize + 10, 0);
    badRecordSize[64] = 8;
    badRecordSize[73] = 255;  // claims 255 bytes of description, carries 10
    // After the fill, the limit, the count and both size bytes get valid values, which leaves the
    // unterminated name as the fault under test.
    std::vector<uint8_t> noNulRecord(kRecordFixedSize, 'R');
    noNulRecord[64] = 8;
    noNulRecord[65] = 0;
    noNulRecord[66] = 1;
    noNulRecord[67] = 0;
    noNulRecord[72] = 24;
    noNulRecord[73] = 0;
    struct TCase {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const std::vector<TCase> cases = {
        {"record without NUL", Message(MSG_RECORD, 0, noNulRecord)},
        {"record of the wrong size", Message(MSG_RECORD, 0, badRecordSize)},
        {"record of size 255+74+1", Message(MSG_RECORD, 0, std::vector<uint8_t>(kRecordMaxSize + 1, 0))},
        {"slot at the limit", Message(MSG_PLAYERINFO, 8, PlayerBytes("X", 24))},
        {"over-long player data", Message(MSG_PLAYERINFO, 3, PlayerBytes("X", 100))},
        {"start without key", Message(MSG_START, 0, {})},
        {"a join message", Message(MSG_JOIN, 1, {})},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round deletes its shell and the next may get the same address; an old host-lost
        // event would then satisfy the wait below at once.
        seen.clear();
        CTCPGate* listener = new CTCPGate(NETGATE_STREAM);
        ASSERT_EQ(listener->Bind(CTCPAddr(kHostIp, streamPort)), nullptr);
        ASSERT_EQ(listener->Listen(), nullptr);
        CNGameShell* joined = nullptr;
        locB = std::make_unique<CTCPGameLocator>(LocatorCallback(&joined), ShellCallback(), bOpt);
        locB->AddFound(r, new CTCPAddr(kHostIp, datagramPort), false);
        ASSERT_EQ(locB->Join(0, nullptr), nullptr);
        CNetGate* conn = nullptr;
        ASSERT_TRUE(Pump([&] { return listener->Accept(&conn) == nullptr; }));
        // The answer a host gives to an accepted join: the same type, the guest's slot in the
        // player field and no payload.
        std::vector<uint8_t> answer = Message(MSG_JOIN, 1, {});
        uint32_t sent = 0;
        // Waits until some of the request has been read, so that the answer follows the request as
        // it would from a real host.
        ASSERT_TRUE(Pump([&] {
            uint8_t drop[64];
            uint32_t k = 0;
            conn->Receive(drop, sizeof drop, &k, nullptr, 0);
            return k > 0;
        }));
        conn->Send(answer.data(), static_cast<uint32_t>(answer.size()), &sent, nullptr, 0);
        ASSERT_TRUE(Pump([&] { return joined != nullptr; }));
        guestB = joined;
        // Sent after the guest shell exists, so the message meets the shell's checks and not the
        // locator's handling of the join.
        conn->Send(const_cast<uint8_t*>(c.bytes.data()), static_cast<uint32_t>(c.bytes.size()), &sent, nullptr, 0);
        ASSERT_TRUE(Pump([&] { return Count(guestB, kEvHostLost) == 1; }));
        EXPECT_GE(guestB->RefusedCount(), 1u);
        EXPECT_FALSE(guestB->GameStarted());
        // The guest keeps the limit from the entry it joined with; a refused record must not
        // change it, even in part.
        EXPECT_EQ(guestB->PlayerLimit(), 8);
        delete guestB;
        guestB = nullptr;
        // Both ends are closed before the next round, which binds a new listener to the same
        // address and port.
        conn->Close();
        listener->Close();
        locB.reset();
        PumpFor(3);
    }
}

// Datagrams at the host's port: only full-size queries are answered, and only a few per source
// and second; everything else is dropped without an answer.
TEST_F(GameShellTest, HostileDatagramsAreDroppedAndAnswersRateLimited) {
    Host();
    CTCPGate* probe = new CTCPGate(NETGATE_DATAGRAM);
    ASSERT_EQ(probe->Bind(CTCPAddr(kStranger, 0)), nullptr);
    CTCPAddr to(kHostIp, datagramPort);
    // Empties the probe's socket and answers how many datagrams were there. The buffer is larger
    // than 337 bytes, so an answer that is too long shows in its size.
    auto answers = [&] {
        int n = 0;
        for (;;) {
            uint8_t buf[400];
            uint32_t got = 0;
            if (probe->Receive(buf, sizeof buf, &got, nullptr, 0)) return n;
            EXPECT_EQ(got, kDatagramSize);
            EXPECT_EQ(LoadLE32(buf), MSG_RECORD);
            ++n;
        }
    };
    // A fixed seed gives the same junk on every run, so a failure can be repeated.
    uint32_t seed = 12345;
    std::vector<std::vector<uint8_t>> junk;
    // Lengths on both sides of the 8-byte header and of the full 337 bytes. From 4 bytes on they
    // carry the query type, so their size is the reason they must be dropped.
    for (uint32_t len : {0u, 1u, 4u, 7u, 8u, 11u, 13u, 336u, 338u}) {
        std::vector<uint8_t> d(len, 0);
        if (len >= 4) StoreLE32(d.data(), MSG_JOIN);
        junk.push_back(d);
    }
    for (int i = 0; i < 30; ++i) {
        // Lengths run from 1 to 400. The first is 1 + 12345 % 400 = 346.
        std::vector<uint8_t> d(1 + (seed % 400));
        for (uint8_t& b : d) {
            seed = seed * 1103515245u + 12345u;
            b = static_cast<uint8_t>(seed >> 16);
        }
        // At the full size, chance could produce a genuine query; the changed first byte makes the
        // type something else.
        if (d.size() == kDatagramSize) d[0] = 0xEE;
        junk.push_back(d);
    }
    // A ping "answer" naming slot 1, which is free, and one naming the host's slot with a bad size.
    junk.push_back(Message(DGRAM_PING, 1, {1, 2, 3, 4}));
    // Eight header bytes and three more make 11, one short of the 12-byte ping used further down.
    junk.push_back(Message(DGRAM_PING, 0, {1, 2, 3}));
    for (auto& d : junk) probe->Send(d.data(), static_cast<uint32_t>(d.size()), nullptr, &to, 0);
    PumpFor(30);
    EXPECT_EQ(answers(), 0);
    EXPECT_EQ(host->PlayerCount(), 1);
    EXPECT_STREQ(host->Record().name, "A's game");

    std::vector<uint8_t> query(kDatagramSize, 0);
    StoreLE32(query.data(), MSG_JOIN);
    // The fake clock stands still, so all ten queries fall into the same second however slow the
    // machine is, and the default budget lets four of them be answered.
    for (int i = 0; i < 10; ++i) probe->Send(query.data(), kDatagramSize, nullptr, &to, 0);
    PumpFor(30);
    EXPECT_EQ(answers(), 4);
    // A step of 1000 ms always reaches another second and with it a new budget.
    now += 1000;
    probe->Send(query.data(), kDatagramSize, nullptr, &to, 0);
    PumpFor(30);
    EXPECT_EQ(answers(), 1);
    // A ping naming the host's own slot comes back unchanged.
    std::vector<uint8_t> ping = Message(DGRAM_PING, 0, {9, 8, 7, 6});
    probe->Send(ping.data(), 12, nullptr, &to, 0);
    uint8_t back[64] = {};
    uint32_t got = 0;
    ASSERT_TRUE(Pump([&] { return probe->Receive(back, sizeof back, &got, nullptr, 0) == nullptr; }));
    EXPECT_EQ(got, 12u);
    EXPECT_EQ(std::memcmp(back, ping.data(), 12), 0);
    probe->Close();
}

TEST(SessionRecord, ReadRefusesWhatDoesNotFit) {
    TRecord r;
    std::snprintf(r.name, sizeof r.name, "game");
    r.maxPlayers = 8;
    r.numPlayers = 2;
    r.value = 77;
    r.playerDataSize = 24;
    r.descSize = 240;
    // Marks the last description byte, so a copy that stops one short is noticed.
    r.desc[239] = 9;
    uint8_t bytes[kRecordMaxSize] = {};
    r.Write(bytes);
    TRecord back;
    ASSERT_TRUE(back.Read(bytes, r.WireSize()));
    EXPECT_EQ(back.value, 77u);
    EXPECT_EQ(back.desc[239], 9);
    EXPECT_EQ(r.WireSize() + kHeaderSize, 322u);  // a 240-byte description fits one 337-byte answer

    struct TCase {
        const char* what;
        std::function<void(uint8_t*)> spoil;
        uint32_t size;
    };
    // The valid record has 314 bytes. The first two cases spoil the size alone; the others keep
    // 314 and spoil one field, so each rule is tested by itself. For example, 74 + 239 = 313
    // disagrees with the size byte of 240, and a count of 9 exceeds the limit of 8.
    const std::vector<TCase> cases = {
        {"short", [](uint8_t*) {}, 73},
        {"size disagrees with the description size", [](uint8_t*) {}, 74 + 239},
        {"name without NUL", [](uint8_t* b) { std::memset(b, 'x', 64); }, 314},
        {"no players allowed", [](uint8_t* b) { StoreLE16(b + 64, 0); }, 314},
        {"over 16 players", [](uint8_t* b) { StoreLE16(b + 64, 17); }, 314},
        {"more players than allowed", [](uint8_t* b) { StoreLE16(b + 66, 9); }, 314},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t copy[kRecordMaxSize];
        std::memcpy(copy, bytes, sizeof copy);
        c.spoil(copy);
        TRecord out;
        // A value that differs from the record's 77 shows whether a refused Read wrote anything.
        out.value = 5;
        EXPECT_FALSE(out.Read(copy, c.size));
        EXPECT_EQ(out.value, 5u);  // untouched
    }
    TPlayer p;
    uint8_t pb[kPlayerFixedSize + 24] = {};
    std::memset(pb, 'n', kNameSize);
    EXPECT_FALSE(p.Read(pb, sizeof pb, 24));
    // Fifteen characters and a NUL are the longest name that fits.
    pb[15] = 0;
    EXPECT_TRUE(p.Read(pb, sizeof pb, 24));
    EXPECT_FALSE(p.Read(pb, sizeof pb, 23));
    // 296 bytes agrees with 40 + 256, so the limit of 255 lobby bytes has to refuse it. The buffer
    // holds just 64 bytes, so the refusal must come before any byte beyond them is read.
    EXPECT_FALSE(p.Read(pb, 40 + 256, 256));
}

}  // namespace

namespace {

TEST_F(GameShellTest, ProbeSkipsOwnAddressesCutsToSixteenAndRepeats) {
    // 127.0.0.3 counts as this computer's own address.
    GetNetShell()->SetLocalAddresses("me", {__builtin_bswap32(kGuestC)});  // network byte order
    CTCPGate* sink = new CTCPGate(NETGATE_DATAGRAM);
    ASSERT_EQ(sink->Bind(CTCPAddr(kHostIp, datagramPort)), nullptr);
    // Bound to the address declared as this computer's own, on the probed port, so a datagram
    // wrongly sent there would be caught.
    CTCPGate* own = new CTCPGate(NETGATE_DATAGRAM);
    ASSERT_EQ(own->Bind(CTCPAddr(kGuestC, datagramPort)), nullptr);
    std::vector<uint32_t> list = {kHostIp, kGuestC};
    for (uint32_t i = 0; i < 18; ++i) list.push_back(0x7F000010 + i);
    auto probe = std::make_unique<CZRPeerProbe>(list.data(), static_cast<uint32_t>(list.size()), datagramPort, &queue,
                                                [this] { return now; });
    // Twenty addresses go in and sixteen stay. The list is cut before the own address is skipped,
    // so that address still takes one of the sixteen places: index 15 is the entry made with i =
    // 13, 0x7F000010 + 0x0D = 0x7F00001D.
    EXPECT_EQ(probe->Count(), 16u);
    EXPECT_EQ(probe->Address(15).GetAddress(), 0x7F00001Du);
    probe->Start();
    EXPECT_EQ(probe->SentCount(), 15u);  // one of the sixteen is this computer
    auto drain = [](CTCPGate* g) {
        int n = 0;
        for (;;) {
            uint8_t buf[64];
            uint32_t got = 0;
            if (g->Receive(buf, sizeof buf, &got, nullptr, 0)) return n;
            EXPECT_EQ(got, 4u);
            EXPECT_EQ(std::memcmp(buf, "DLQT", 4), 0);
            ++n;
        }
    };
    // Each call empties the socket, so the condition holds on the pass where exactly one datagram
    // is waiting; two at once would fail it.
    ASSERT_TRUE(Pump([&] { return drain(sink) == 1; }));
    EXPECT_EQ(drain(own), 0);
    // One millisecond short of the 15-second repeat. The next step completes it, and another
    // fifteen datagrams bring the count to 30.
    now += 14999;
    PumpFor(5);
    EXPECT_EQ(probe->SentCount(), 15u);
    now += 1;
    PumpFor(5);
    EXPECT_EQ(probe->SentCount(), 30u);
    ASSERT_TRUE(Pump([&] { return drain(sink) == 1; }));
    // Deleted, it sends nothing more.
    probe.reset();
    now += 30000;
    PumpFor(5);
    EXPECT_EQ(drain(sink), 0);
    EXPECT_EQ(drain(own), 0);
    sink->Close();
    own->Close();
}

}  // namespace

namespace {

// Messages that arrive in pieces are completed, and two guests that connect before either has
// sent its join get a slot each.
TEST_F(GameShellTest, SplitMessagesAndSimultaneousConnections) {
    Host();
    TRawPeer first(kGuestB, kHostIp, streamPort);
    TRawPeer second(kGuestC, kHostIp, streamPort);
    ASSERT_TRUE(first.ok && second.ok);
    // Lets the host accept both connections before either says anything, so two of them wait for
    // their join at the same time.
    PumpFor(10);
    const std::vector<uint8_t> join = Message(MSG_JOIN, 0xFFFF, {0});
    second.Send(join);
    ASSERT_TRUE(Pump([&] { return host->IsPresent(1) || host->IsPresent(2); }));
    // The nine bytes go out as 2, 2, 2, 2 and 1, with polling in between, so the header itself
    // reaches the host in parts.
    for (size_t at = 0; at < join.size(); at += 2) {
        first.Send(std::vector<uint8_t>(join.begin() + at, join.begin() + std::min(at + 2, join.size())));
        PumpFor(3);
    }
    ASSERT_TRUE(Pump([&] { return host->IsPresent(1) && host->IsPresent(2); }));
    const std::vector<uint8_t> info = Message(MSG_PLAYERINFO, 0, PlayerBytes("Split", 24));
    // Whichever slot the first connection got, its player data comes in three pieces.
    const int32_t slot = IpOf(host->Player(1)->address) == kGuestB ? 1 : 2;
    std::vector<uint8_t> mine = info;
    // Writes the real slot into the player field; an index of another slot would get the
    // connection closed.
    StoreLE16(mine.data() + 4, static_cast<uint16_t>(slot));
    // The message has 72 bytes. The first cut after 5 splits the player field, the second at 30
    // leaves 22 of the 64 payload bytes delivered, and the last piece brings the other 42.
    first.Send(std::vector<uint8_t>(mine.begin(), mine.begin() + 5));
    PumpFor(3);
    first.Send(std::vector<uint8_t>(mine.begin() + 5, mine.begin() + 30));
    PumpFor(3);
    EXPECT_FALSE(host->IsJoined(slot));
    first.Send(std::vector<uint8_t>(mine.begin() + 30, mine.end()));
    ASSERT_TRUE(Pump([&] { return host->IsJoined(slot); }));
    EXPECT_STREQ(host->Player(slot)->name, "Split");
    // The second connection has a slot but has sent no player data, so it is present and not
    // counted: two means the host and the first guest.
    EXPECT_EQ(host->PlayerCount(), 2);
    EXPECT_EQ(host->RefusedCount(), 0u);
}

}  // namespace

namespace {

// A lobby may delete a shell from inside that shell's callback: the kicked guest on its drop, the
// host when a guest leaves, a guest on the loss of its host.
TEST_F(GameShellTest, ShellsMayBeDeletedFromTheirCallbacks) {
    Host();
    guestB = SearchAndJoin(locB, bOpt, "B");
    ASSERT_NE(guestB, nullptr);
    guestC = SearchAndJoin(locC, cOpt, "C");
    ASSERT_NE(guestC, nullptr);
    ASSERT_TRUE(Pump([&] { return host->PlayerCount() == 3 && guestB->PlayerCount() == 3; }));
    // Installed after the lobby has settled, so the events of joining do not reach it. Each branch
    // sets the pointer to null, which the waits below watch and which keeps TearDown from deleting
    // the shell twice.
    onEvent = [&](CNGameShell* s, int32_t code) {
        if (s == guestC && code == kEvDropped) {
            delete guestC;
            guestC = nullptr;
        } else if (s == host && code == kEvDropped) {
            delete host;
            host = nullptr;
        } else if (s == guestB && code == kEvHostLost) {
            delete guestB;
            guestB = nullptr;
        }
    };
    // Kicking must not raise the drop event on the host itself, because the handler would delete
    // the host here; the next wait requires that it still exists.
    ASSERT_EQ(host->DropPlayer(2), nullptr);
    ASSERT_TRUE(Pump([&] { return guestC == nullptr; }));
    // B leaves: the host is deleted inside the drop's event; B then loses its host.
    ASSERT_TRUE(Pump([&] { return host && guestB && Count(guestB, kEvSlotFree) >= 1; }));
    ASSERT_EQ(guestB->DropPlayer(guestB->OwnSlot()), nullptr);
    ASSERT_TRUE(Pump([&] { return host == nullptr && guestB == nullptr; }));
}

}  // namespace

namespace {

// Connections that stay silent, or that give the password but never their player data, are
// closed ten seconds after they came, and their slots are free again; a joined guest stays.
TEST_F(GameShellTest, ConnectionsThatDoNotJoinAreClosedAfterTenSeconds) {
    Host();
    guestB = SearchAndJoin(locB, bOpt, "B");
    ASSERT_NE(guestB, nullptr);
    ASSERT_TRUE(Pump([&] { return host->PlayerCount() == 2; }));
    TRawPeer silent(kGuestC, kHostIp, streamPort);
    TRawPeer halfway(kStranger, kHostIp, streamPort);
    ASSERT_TRUE(silent.ok && halfway.ok);
    // Takes a slot but sends no player data, so the host has to clear a slot here and, for the
    // silent peer, a connection without one.
    halfway.Send(Message(MSG_JOIN, 0xFFFF, {0}));
    ASSERT_TRUE(Pump([&] { return host->IsPresent(2) || host->IsPresent(3); }));
    now += 9000;
    PumpFor(20);
    EXPECT_FALSE(silent.Closed());
    EXPECT_FALSE(halfway.Closed());
    // Both connections are now 10500 ms old, past the ten seconds; at 9000 they were still within
    // them.
    now += 1500;
    ASSERT_TRUE(Pump([&] { return !host->IsPresent(2) && !host->IsPresent(3); }));
    EXPECT_TRUE(Pump([&] { return silent.Closed() && halfway.Closed(); }));
    // B has been connected longer than the two that were closed; having joined is what exempts it.
    EXPECT_TRUE(host->IsJoined(1));
    EXPECT_EQ(host->PlayerCount(), 2);
    // The freed slots take the next guest.
    guestC = SearchAndJoin(locC, cOpt, "C");
    ASSERT_NE(guestC, nullptr);
    EXPECT_EQ(guestC->OwnSlot(), 2);
}

}  // namespace

namespace {

// Answers of made-up sessions fill the found list only up to its bound.
TEST_F(GameShellTest, FoundListIsBounded) {
    CNGameShell* joined = nullptr;
    locB = std::make_unique<CTCPGameLocator>(LocatorCallback(&joined), ShellCallback(), bOpt);
    ASSERT_EQ(locB->Search("127.0.0.1", 0), nullptr);
    CTCPGate* liar = new CTCPGate(NETGATE_DATAGRAM);
    // Sends from a port of its own, not the one the locator queried, and its answers are still
    // taken into the list.
    ASSERT_EQ(liar->Bind(CTCPAddr(kHostIp, 0)), nullptr);
    // A stand-in host port learns where the locator's queries come from.
    CTCPGate* hostPort = new CTCPGate(NETGATE_DATAGRAM);
    ASSERT_EQ(hostPort->Bind(CTCPAddr(kHostIp, datagramPort)), nullptr);
    CTCPAddr from;
    uint8_t query[kDatagramSize + 1];
    uint32_t got = 0;
    ASSERT_TRUE(Pump([&] { return hostPort->Receive(query, sizeof query, &got, &from, 0) == nullptr; }));
    // Sends 296 sessions for 256 places. Each has its own value, since a repeated one would update
    // an entry instead of adding one.
    for (uint32_t v = 0; v < CNGameLocator::kMaxFoundGames + 40; ++v) {
        TRecord r;
        std::snprintf(r.name, sizeof r.name, "fake %u", v);
        r.maxPlayers = 8;
        r.value = 1000 + v;
        uint8_t answer[kDatagramSize] = {};
        StoreLE32(answer, MSG_RECORD);
        StoreLE16(answer + 6, static_cast<uint16_t>(r.WireSize()));
        r.Write(answer + kHeaderSize);
        liar->Send(answer, kDatagramSize, nullptr, &from, 0);
        // Polling after every 32 answers keeps the locator's socket buffer from filling up, as
        // datagrams that do not fit are lost.
        if (v % 32 == 31) PumpFor(3);
    }
    ASSERT_TRUE(Pump([&] { return locB->FoundCount() == CNGameLocator::kMaxFoundGames; }));
    PumpFor(20);
    // The list had already reached its bound; the passes before this check let any leftover
    // answers try to push it further.
    EXPECT_EQ(locB->FoundCount(), CNGameLocator::kMaxFoundGames);
    liar->Close();
    hostPort->Close();
}

}  // namespace

namespace {

// A guest that stops reading is closed once its unsent messages pass the bound; the others play on.
TEST_F(GameShellTest, AGuestThatDoesNotReadIsClosed) {
    Host();
    guestB = SearchAndJoin(locB, bOpt, "B");
    ASSERT_NE(guestB, nullptr);
    // This peer must not be asked with Closed(), because that reads the waiting bytes and would
    // relieve the very backlog the test builds up. The host's slot is watched instead.
    TRawPeer deaf(kGuestC, kHostIp, streamPort);
    ASSERT_TRUE(deaf.ok);
    deaf.Send(Message(MSG_JOIN, 0xFFFF, {0}));
    ASSERT_TRUE(Pump([&] { return host->IsPresent(2); }));
    deaf.Send(Message(MSG_PLAYERINFO, 2, PlayerBytes("Deaf", 24)));
    ASSERT_TRUE(Pump([&] { return host->IsJoined(2) && host->PlayerCount() == 3; }));
    // With its NUL the line takes 1001 bytes, within the 1024 that a data message may carry.
    const std::string line(1000, 'x');
    // The system's socket buffers swallow an unknown amount before the host's own backlog grows,
    // so the loop runs until the slot empties. Its ceiling is 400 rounds of 40 lines, about 16 MB.
    for (int round = 0; round < 400 && host->IsPresent(2); ++round) {
        for (int i = 0; i < 40; ++i) guestB->SendData(line.c_str(), -1, 0xFFFF);
        // Gives the host time to receive B's lines and relay them to the deaf peer.
        PumpFor(2);
    }
    ASSERT_TRUE(Pump([&] { return !host->IsPresent(2); }));
    EXPECT_GE(host->RefusedCount(), 1u);
    EXPECT_TRUE(host->IsJoined(1));
    EXPECT_EQ(host->PlayerCount(), 2);
}

}  // namespace

// Every socket here talks to 127.x addresses only; every wait is bounded in passes and time.
#include "net/net_gate.h"

#include "net/net_addr.h"
#include "net/net_shell.h"
#include "platform/clock.h"

#include <chrono>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Each event is copied field by field, so a record outlives the callback. A gate may be deleted
// while its records remain, so `source` is compared with other pointers and not dereferenced.
struct TSeen {
    CNetGate* source;
    uint32_t code;
    ErrName error;
    void* data;
    uintptr_t transferred;
    uintptr_t handle;
    CNetAddr* address;
};

// Serves as the owner of the gates and as the look-up listener, so one list holds the events of
// both in order of arrival.
class CRecorder : public CNetCallback {
public:
    intptr_t OnNetEvent(TNetEvent* e) override {
        seen.push_back(TSeen{e->source, e->code, e->error, e->data, e->transferred, e->handle, e->address});
        // The hook runs after the record is stored and nothing touches the event afterwards, so a
        // hook may close or delete gates, as two tests below do.
        if (hook) hook(e);
        return 0;
    }
    // A null source matches every gate and also the look-up events, which carry no source. Counts
    // are cumulative over the whole test, so waiting for a second event means waiting for a count
    // above 1.
    size_t Count(uint32_t code, CNetGate* source = nullptr) const {
        size_t n = 0;
        for (const TSeen& s : seen)
            if (s.code == code && (!source || s.source == source)) ++n;
        return n;
    }
    // The pointer leads into `seen`, and the next recorded event may move that storage. Use it
    // before polling again.
    const TSeen* First(uint32_t code, CNetGate* source = nullptr) const {
        for (const TSeen& s : seen)
            if (s.code == code && (!source || s.source == source)) return &s;
        return nullptr;
    }
    std::vector<TSeen> seen;
    std::function<void(TNetEvent*)> hook;
};

// Counts deletions, so a test can see when the shell deletes a closed gate.
int g_Deleted = 0;
// Passed to Bound as its type argument by the tests that need to know when a gate is destroyed.
class CCountedGate : public CTCPGate {
public:
    explicit CCountedGate(uint8_t kind) : CTCPGate(kind) {}
    ~CCountedGate() override { ++g_Deleted; }
};

// Polls until the condition holds: at most 2000 passes and 2 seconds.
bool PollUntil(const std::function<bool()>& done) {
    uint64_t start = PlatformMonotonicMs();
    for (int i = 0; i < 2000 && PlatformMonotonicMs() - start < 2000; ++i) {
        PollNetwork();
        // Returns without another pass once the condition holds. The deletion tests depend on
        // this, because one more poll would already delete a gate that was closed in this pass.
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // One last look, for a condition that came true during the final sleep. The condition may do
    // work of its own, such as a receive, since a true result is not asked for twice.
    return done();
}

// Runs a fixed number of passes with no condition, mostly to give an unwanted event the chance to
// show up before a test asserts that it did not.
void PollTimes(int n) {
    for (int i = 0; i < n; ++i) {
        PollNetwork();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

class NetGateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // FullTableLeavesTheNextGateWithoutEvents fills exactly these 64 entries, so the two
        // numbers have to change together.
        ASSERT_EQ(NetStartup(64), nullptr);
        g_Deleted = 0;
    }
    void TearDown() override {
        // The first pass deletes the gates that the test closed, the second those that were closed
        // by an event of the first. Both need the shell, so they come before NetShutdown.
        PollNetwork();
        PollNetwork();
        NetShutdown();
        EXPECT_EQ(GetNetShell(), nullptr);
    }
    // A gate bound to the loopback address on a port the system picks; its address in `addr`.
    template <class G = CTCPGate>
    G* Bound(uint8_t kind, uint32_t host, CTCPAddr* addr, uint32_t mask) {
        G* g = new G(kind);
        g->SetOwner(&rec, 0);
        g->SetEventMask(mask);
        // EXPECT is used here because the ASSERT macros return without a value, which a function
        // that returns a gate cannot do.
        EXPECT_EQ(g->Bind(CTCPAddr(host, 0)), nullptr);
        CNetAddr* local = nullptr;
        EXPECT_EQ(g->GetLocalAddress(&local), nullptr);
        if (local && addr) addr->Assign(*local);
        // GetLocalAddress hands over an address object that the caller deletes; its contents were
        // copied into `addr` before.
        delete local;
        return g;
    }
    // A fixture member, so it is still there when TearDown polls and shuts the shell down.
    CRecorder rec;
};

// Host byte order, most significant byte first: 0x7F000001 is 127.0.0.1. The second host lets the
// tests tell sender and receiver apart by address as well as by port.
constexpr uint32_t kLoop1 = 0x7F000001;
constexpr uint32_t kLoop2 = 0x7F000002;

}  // namespace

TEST(CNetShell, TableAllocatesRoundRobinAndRefusesBadIndices) {
    ASSERT_EQ(NetStartup(4), nullptr);
    CSockShell* shell = GetNetShell();
    CRecorder rec;
    // With four entries the first search starts at 0. Entries 0 and 1 are taken and 0 is freed,
    // yet the next indices are 2 and 3; only then does the search wrap round to 0.
    EXPECT_EQ(shell->AddObject(&rec, -1), 0);
    EXPECT_EQ(shell->AddObject(&rec, -1), 1);
    shell->Remove(0);
    // The search starts after the last entry handed out, so the freed entry waits its turn.
    EXPECT_EQ(shell->AddObject(&rec, -1), 2);
    EXPECT_EQ(shell->AddObject(&rec, -1), 3);
    EXPECT_EQ(shell->AddObject(&rec, -1), 0);
    // All four entries are taken again, so the search comes back to where it began and gives -1.
    EXPECT_EQ(shell->AddFunction([](TNetEvent*) -> intptr_t { return 7; }, -1), -1);
    TNetEvent ev;
    EXPECT_EQ(shell->Dispatch(-1, &ev), -1);
    EXPECT_EQ(shell->Dispatch(4, &ev), -1);
    shell->Remove(1);
    // A freed entry has no callback, so Dispatch answers -1 just as it does for an index outside
    // the table.
    EXPECT_EQ(shell->Dispatch(1, &ev), -1);
    EXPECT_EQ(shell->AddFunction([](TNetEvent*) -> intptr_t { return 7; }, -1), 1);
    EXPECT_EQ(shell->Dispatch(1, &ev), 7);
    shell->Remove(99);  // ignored
    // The table still holds pointers to `rec`, so the shell has to go before the recorder leaves
    // scope.
    NetShutdown();
}

TEST_F(NetGateTest, DatagramReadableThenPlainReceive) {
    CTCPAddr aAddr, bAddr;
    CTCPGate* a = Bound(NETGATE_DATAGRAM, kLoop1, &aAddr, NETMASK_READ);
    // A mask of 0 keeps b silent, so the events in this test come from a.
    CTCPGate* b = Bound(NETGATE_DATAGRAM, kLoop2, &bAddr, 0);
    // Only a gate with a table entry takes part in the poll; without one the wait below would run
    // into its time limit.
    ASSERT_GE(a->ShellIndex(), 0);
    char msg[] = "tick";
    uint32_t sent = 0;
    // A count pointer and handle 0 make up the immediate form in these tests. The pending form
    // below passes null for the count and a handle that comes back in the event.
    ASSERT_EQ(b->Send(msg, 4, &sent, &aAddr, 0), nullptr);
    EXPECT_EQ(sent, 4u);
    ASSERT_TRUE(PollUntil([&] { return rec.Count(NETEV_READABLE, a) > 0; }));
    uint32_t avail = 0;
    EXPECT_EQ(a->Available(&avail), nullptr);
    EXPECT_EQ(avail, 4u);
    char buf[16] = {};
    uint32_t got = 0;
    CTCPAddr from;
    ASSERT_EQ(a->Receive(buf, sizeof buf, &got, &from, 0), nullptr);
    EXPECT_EQ(got, 4u);
    EXPECT_STREQ(buf, "tick");
    EXPECT_TRUE(from.Equals(bAddr));
    // Nothing more to read: the plain receive says so at once.
    EXPECT_EQ(a->Receive(buf, sizeof buf, &got, nullptr, 0), NETERR_WOULDBLOCK);
    EXPECT_EQ(got, 0u);
    // A datagram of 0 bytes reads as "Socket is not connected".
    ASSERT_EQ(b->Send(msg, 0, &sent, &aAddr, 0), nullptr);
    // The first readable event is still counted, so the second one shows as a count above 1.
    ASSERT_TRUE(PollUntil([&] { return rec.Count(NETEV_READABLE, a) > 1; }));
    EXPECT_EQ(a->Receive(buf, sizeof buf, &got, nullptr, 0), NETERR_NOTCONNECTED);
    a->Close();
    b->Close();
}

TEST_F(NetGateTest, DatagramPendingTransfersReportSentAndReceived) {
    CTCPAddr aAddr, bAddr;
    CTCPGate* a = Bound(NETGATE_DATAGRAM, kLoop1, &aAddr, NETMASK_OVERLAPPED_RECV);
    CTCPGate* b = Bound(NETGATE_DATAGRAM, kLoop2, &bAddr, NETMASK_OVERLAPPED_SEND);
    char in[32] = {};
    CTCPAddr from;
    // The receive is posted before anything is sent, so it has to wait. `in`, `from` and the
    // handle 11 come back in the event, which is how a caller tells its transfers apart.
    ASSERT_EQ(a->Receive(in, sizeof in, nullptr, &from, 11), nullptr);
    char out[] = "commands";
    ASSERT_EQ(b->Send(out, 8, nullptr, &aAddr, 22), nullptr);
    EXPECT_EQ(rec.Count(NETEV_SENT), 0u);  // reported from inside the poll only
    // The two gates finish independently, so the test waits for both reports and assumes no order
    // between them.
    ASSERT_TRUE(PollUntil([&] { return rec.Count(NETEV_RECEIVED, a) > 0 && rec.Count(NETEV_SENT, b) > 0; }));
    const TSeen* s = rec.First(NETEV_SENT, b);
    EXPECT_EQ(s->error, nullptr);
    EXPECT_EQ(s->transferred, 8u);
    EXPECT_EQ(s->handle, 22u);
    EXPECT_EQ(s->data, out);
    const TSeen* r = rec.First(NETEV_RECEIVED, a);
    EXPECT_EQ(r->error, nullptr);
    EXPECT_EQ(r->transferred, 8u);
    EXPECT_EQ(r->handle, 11u);
    EXPECT_EQ(r->address, &from);
    // `in` was zeroed and only 8 of its 32 bytes are filled, so the text ends in a terminator that
    // was never sent.
    EXPECT_STREQ(in, "commands");
    EXPECT_TRUE(from.Equals(bAddr));
    EXPECT_EQ(a->PendingCount(), 0u);
    EXPECT_EQ(b->PendingCount(), 0u);
    a->Close();
    b->Close();
}

TEST_F(NetGateTest, StreamListenAcceptConnectSendAndClose) {
    CTCPAddr lAddr;
    // The listener asks for more than accept events because the accepted gate takes over this
    // mask. Without NETMASK_CLOSE here the server would not report the client's close further
    // down.
    CTCPGate* listener = Bound(NETGATE_STREAM, kLoop1, &lAddr, NETMASK_ACCEPT | NETMASK_READ | NETMASK_CLOSE);
    ASSERT_EQ(listener->Listen(), nullptr);
    CTCPGate* client = new CTCPGate(NETGATE_STREAM);
    client->SetOwner(&rec, 2);
    client->SetEventMask(NETMASK_CONNECT | NETMASK_READ | NETMASK_WRITE | NETMASK_CLOSE);
    // Non-blocking: success now, the outcome as a connect event.
    ASSERT_EQ(client->Connect(lAddr), nullptr);
    EXPECT_EQ(rec.Count(NETEV_CONNECT), 0u);
    // Both ends live in this process and share one poll, so the connect and accept events are
    // awaited together and may come in either order.
    ASSERT_TRUE(PollUntil([&] { return rec.Count(NETEV_CONNECT, client) > 0 && rec.Count(NETEV_ACCEPT, listener) > 0; }));
    EXPECT_EQ(rec.First(NETEV_CONNECT, client)->error, nullptr);
    // Connected: "writable" once, and not again while nothing has been refused.
    PollTimes(3);
    EXPECT_EQ(rec.Count(NETEV_WRITABLE, client), 1u);
    CNetGate* server = nullptr;
    // The accepted gate belongs to the caller, who closes it like a gate made with new.
    ASSERT_EQ(listener->Accept(&server), nullptr);
    ASSERT_NE(server, nullptr);
    EXPECT_NE(server->IsKindOf(CTCPGate::s_ClassName), nullptr);
    EXPECT_NE(server->IsKindOf(CSockGate::s_ClassName), nullptr);
    EXPECT_EQ(server->EventMask(), listener->EventMask());
    CNetAddr* peer = nullptr;
    ASSERT_EQ(server->GetPeerAddress(&peer), nullptr);
    CNetAddr* clientLocal = nullptr;
    ASSERT_EQ(client->GetLocalAddress(&clientLocal), nullptr);
    EXPECT_TRUE(peer->Equals(*clientLocal));
    delete peer;
    delete clientLocal;
    // Nothing waits any more: a further accept would block.
    CNetGate* none = reinterpret_cast<CNetGate*>(1);
    EXPECT_EQ(listener->Accept(&none), NETERR_WOULDBLOCK);
    EXPECT_EQ(none, nullptr);

    char hello[] = "hello";
    uint32_t sent = 0;
    ASSERT_EQ(server->Send(hello, 5, &sent, nullptr, 0), nullptr);
    EXPECT_EQ(sent, 5u);
    ASSERT_TRUE(PollUntil([&] { return rec.Count(NETEV_READABLE, client) > 0; }));
    char buf[8] = {};
    uint32_t got = 0;
    ASSERT_EQ(client->Receive(buf, sizeof buf, &got, nullptr, 0), nullptr);
    EXPECT_EQ(got, 5u);

    // The server (the listener's owner, inherited) hears the client close, once.
    client->Close();
    ASSERT_TRUE(PollUntil([&] { return rec.Count(NETEV_CLOSE, server) > 0; }));
    PollTimes(5);
    EXPECT_EQ(rec.Count(NETEV_CLOSE, server), 1u);
    // The end of a stream reads as the same error that a datagram of 0 bytes gives.
    EXPECT_EQ(server->Receive(buf, sizeof buf, &got, nullptr, 0), NETERR_NOTCONNECTED);
    server->Close();
    listener->Close();
}

TEST_F(NetGateTest, StreamPendingTransfersWaitForTheWholeLengthOrAbort) {
    CTCPAddr lAddr;
    CTCPGate* listener = Bound(NETGATE_STREAM, kLoop1, &lAddr, NETMASK_ACCEPT);
    ASSERT_EQ(listener->Listen(), nullptr);
    CTCPGate* client = new CTCPGate(NETGATE_STREAM);
    client->SetOwner(&rec, 0);
    client->SetEventMask(NETMASK_CONNECT | NETMASK_OVERLAPPED_SEND);
    ASSERT_EQ(client->Connect(lAddr), nullptr);
    ASSERT_TRUE(PollUntil([&] { return rec.Count(NETEV_CONNECT, client) > 0 && rec.Count(NETEV_ACCEPT, listener) > 0; }));
    CNetGate* server = nullptr;
    ASSERT_EQ(listener->Accept(&server), nullptr);
    // Replaces the mask inherited from the listener, so the server reports finished receives and
    // not readability.
    server->SetEventMask(NETMASK_OVERLAPPED_RECV);

    // One receive of 10 bytes is satisfied by two sends of 4 and 6.
    char in[10] = {};
    ASSERT_EQ(server->Receive(in, 10, nullptr, nullptr, 5), nullptr);
    char a[] = "abcd", b[] = "efghij";
    ASSERT_EQ(client->Send(a, 4, nullptr, nullptr, 1), nullptr);
    ASSERT_TRUE(PollUntil([&] { return rec.Count(NETEV_SENT, client) == 1; }));
    // By now 4 of the 10 bytes have been sent and reported. The extra passes show that a partly
    // filled receive stays silent.
    PollTimes(3);
    EXPECT_EQ(rec.Count(NETEV_RECEIVED, server), 0u);
    ASSERT_EQ(client->Send(b, 6, nullptr, nullptr, 2), nullptr);
    ASSERT_TRUE(PollUntil([&] { return rec.Count(NETEV_RECEIVED, server) == 1; }));
    EXPECT_EQ(rec.First(NETEV_RECEIVED, server)->transferred, 10u);
    EXPECT_EQ(0, std::memcmp(in, "abcdefghij", 10));

    // A send larger than the system will buffer for a peer that does not read stays pending;
    // closing aborts it (and the one queued behind it).
    std::vector<char> big(64 << 20, 'z');
    ASSERT_EQ(client->Send(big.data(), static_cast<uint32_t>(big.size()), nullptr, nullptr, 3), nullptr);
    ASSERT_EQ(client->Send(a, 4, nullptr, nullptr, 4), nullptr);
    PollTimes(3);
    EXPECT_EQ(rec.Count(NETEV_SENT, client), 2u);  // the two small ones only
    // The 4-byte send waits behind the large one although it is small: sends on one gate keep
    // their order.
    EXPECT_EQ(client->PendingCount(), 2u);
    client->Close();
    // No poll lies between Close and this check, so Close itself delivers the aborted events.
    ASSERT_EQ(rec.Count(NETEV_ABORTED, client), 2u);
    server->Close();
    listener->Close();
}

TEST_F(NetGateTest, RefusedConnectArrivesAsConnectEventWithError) {
    // A port that nobody listens on: bound once, then given back.
    CTCPAddr dead;
    CTCPGate* probe = Bound(NETGATE_STREAM, kLoop1, &dead, 0);
    probe->Close();
    PollNetwork();
    CTCPGate* client = new CTCPGate(NETGATE_STREAM);
    client->SetOwner(&rec, 0);
    client->SetEventMask(NETMASK_CONNECT | NETMASK_WRITE);
    ErrName e = client->Connect(dead);
    // The system may refuse at once or later. An immediate error is taken from Connect, a later
    // one from the event, and both must lead to the same error.
    if (e == nullptr) {
        ASSERT_TRUE(PollUntil([&] { return rec.Count(NETEV_CONNECT, client) > 0; }));
        e = rec.First(NETEV_CONNECT, client)->error;
    }
    EXPECT_EQ(e, GetNetErrorText(10061, 0));
    EXPECT_EQ(ClassifyNetError(e), NETCAT_FAILED);
    PollTimes(3);
    EXPECT_EQ(rec.Count(NETEV_WRITABLE, client), 0u);  // a failed connection is never writable
    client->Close();
}

TEST_F(NetGateTest, CloseDuringOwnDispatchDeletesOnALaterPoll) {
    CTCPAddr aAddr, bAddr;
    CCountedGate* a = Bound<CCountedGate>(NETGATE_DATAGRAM, kLoop1, &aAddr, NETMASK_READ);
    CTCPGate* b = Bound(NETGATE_DATAGRAM, kLoop2, &bAddr, 0);
    int closes = 0;
    rec.hook = [&](TNetEvent* e) {
        // Also tests the source, so that an event of another gate could not close a.
        if (e->source == a && e->code == NETEV_READABLE) {
            ++closes;
            a->Close();
            // Still alive and closed: a second Close is harmless.
            a->Close();
        }
    };
    char msg[] = "x";
    uint32_t sent = 0;
    ASSERT_EQ(b->Send(msg, 1, &sent, &aAddr, 0), nullptr);
    ASSERT_TRUE(PollUntil([&] { return closes > 0; }));
    EXPECT_EQ(g_Deleted, 0);  // not in the pass that delivered the event
    EXPECT_TRUE(a->IsClosed());
    // Whether the closed gate keeps its index or not, the table must no longer lead to it, or the
    // next pass would poll it.
    EXPECT_EQ(a->ShellIndex() >= 0 ? GetNetShell()->ObjectAt(a->ShellIndex()) : nullptr, nullptr);
    // This pass finds the gate in the closing list from its start, marks it and deletes it at its
    // end.
    PollNetwork();
    EXPECT_EQ(g_Deleted, 1);
    EXPECT_EQ(closes, 1);
    b->Close();
}

TEST_F(NetGateTest, GateDeletedByAnEarlierEventOfThePassIsPassedOver) {
    CTCPAddr aAddr, cAddr, bAddr;
    CTCPGate* a = Bound(NETGATE_DATAGRAM, kLoop1, &aAddr, NETMASK_READ);
    CCountedGate* c = Bound<CCountedGate>(NETGATE_DATAGRAM, kLoop1, &cAddr, NETMASK_READ);
    CTCPGate* b = Bound(NETGATE_DATAGRAM, kLoop2, &bAddr, 0);
    // Poll walks the table by index, so a's event runs first and its hook can remove c while c's
    // own readiness is still waiting to be serviced.
    ASSERT_LT(a->ShellIndex(), c->ShellIndex());  // a is polled first
    rec.hook = [&](TNetEvent* e) {
        if (e->source == a && c) {
            delete c;  // deleted outright, not closed
            c = nullptr;
        }
    };
    char msg[] = "y";
    uint32_t sent = 0;
    // c's datagram goes out first, so it is there by the time a turns readable.
    ASSERT_EQ(b->Send(msg, 1, &sent, &cAddr, 0), nullptr);
    ASSERT_EQ(b->Send(msg, 1, &sent, &aAddr, 0), nullptr);
    // Both are readable in one pass once c's datagram has arrived.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(PollUntil([&] { return rec.Count(NETEV_READABLE, a) > 0; }));
    EXPECT_EQ(g_Deleted, 1);
    // Had the poll serviced c as well, a record with another source would appear here, or the poll
    // would have used a deleted object.
    for (const TSeen& s : rec.seen) EXPECT_EQ(s.source, a);
    a->Close();
    b->Close();
}

TEST_F(NetGateTest, ClosingAbortsPendingTransfersInOrder) {
    CTCPAddr aAddr, bAddr;
    CCountedGate* a = Bound<CCountedGate>(NETGATE_DATAGRAM, kLoop1, &aAddr,
                                          NETMASK_OVERLAPPED_SEND | NETMASK_OVERLAPPED_RECV);
    CTCPGate* b = Bound(NETGATE_DATAGRAM, kLoop2, &bAddr, 0);
    char one[] = "one", two[] = "two", in[8];
    ASSERT_EQ(a->Send(one, 3, nullptr, &bAddr, 1), nullptr);
    ASSERT_EQ(a->Send(two, 3, nullptr, &bAddr, 2), nullptr);
    ASSERT_EQ(a->Receive(in, sizeof in, nullptr, nullptr, 3), nullptr);
    // No poll has run yet, so all three transfers still count as pending, even sends that the
    // system could take at once.
    EXPECT_EQ(a->PendingCount(), 3u);
    a->Close();
    ASSERT_EQ(rec.Count(NETEV_ABORTED, a), 3u);
    EXPECT_EQ(g_Deleted, 0);  // every aborted event came before the deletion
    // Handles and buffers are listed in the order the transfers were started, and the aborted
    // events must match it one by one.
    const uintptr_t handles[] = {1, 2, 3};
    const void* datas[] = {one, two, in};
    size_t i = 0;
    for (const TSeen& s : rec.seen) {
        ASSERT_EQ(s.code, NETEV_ABORTED);
        EXPECT_EQ(s.error, NETERR_ABORTED);
        EXPECT_EQ(s.transferred, 0u);
        EXPECT_EQ(s.handle, handles[i]);
        EXPECT_EQ(s.data, datas[i]);
        ++i;
    }
    // Operations on the closed gate fail; the later poll deletes it and reports nothing more.
    uint32_t sent = 9;
    EXPECT_NE(a->Send(one, 3, &sent, &bAddr, 0), nullptr);
    EXPECT_EQ(sent, 0u);
    PollTimes(3);
    EXPECT_EQ(g_Deleted, 1);
    EXPECT_EQ(rec.Count(NETEV_SENT), 0u);
    b->Close();
}

TEST_F(NetGateTest, FullTableLeavesTheNextGateWithoutEvents) {
    std::vector<CTCPGate*> gates;
    // Each new gate takes one entry, so these 64 fill the table that SetUp made.
    for (int i = 0; i < 64; ++i) {
        gates.push_back(new CTCPGate(NETGATE_DATAGRAM));
        ASSERT_GE(gates.back()->ShellIndex(), 0) << i;
    }
    CTCPAddr extraAddr;
    CTCPGate* extra = Bound(NETGATE_DATAGRAM, kLoop1, &extraAddr, NETMASK_READ | NETMASK_WRITE);
    EXPECT_EQ(extra->ShellIndex(), -1);
    EXPECT_EQ(GetNetShell()->AddObject(&rec, -1), -1);
    char msg[] = "lost";
    uint32_t sent = 0;
    // The datagram does reach the extra gate's socket, but the poll finds gates through the table
    // and so never looks at this one.
    ASSERT_EQ(gates[0]->Send(msg, 4, &sent, &extraAddr, 0), nullptr);
    PollTimes(20);
    EXPECT_TRUE(rec.seen.empty());
    // The socket still works when asked directly.
    char buf[8];
    uint32_t got = 0;
    // Receive runs inside the condition and asks the socket directly, so this works with no event
    // at all.
    EXPECT_TRUE(PollUntil([&] { return extra->Receive(buf, sizeof buf, &got, nullptr, 0) == nullptr; }));
    EXPECT_EQ(got, 4u);
    extra->Close();
    for (CTCPGate* g : gates) g->Close();
}

TEST_F(NetGateTest, IPXGatesAreNotAvailable) {
    CSockGate* g = new CSockGate(NETGATE_DATAGRAM, kNetFamilyIPX);
    // No socket could be made for this family, so the gate takes no table entry and keeps the
    // reason for CreateError to return.
    EXPECT_EQ(g->ShellIndex(), -1);
    EXPECT_EQ(g->Socket(), -1);
    EXPECT_EQ(NetErrorFromSystem(g->CreateError()), GetNetErrorText(10047, 0));
    CIPXAddr any;
    any.SetAny();
    EXPECT_EQ(g->Bind(any), GetNetErrorText(10038, 0));
    EXPECT_EQ(g->IsKindOf(CTCPGate::s_ClassName), nullptr);
    g->Close();
}

TEST_F(NetGateTest, NameLookupsOnTheWorkerReachTheListener) {
    CSockShell* shell = GetNetShell();
    TNetHostAddr sync;
    ASSERT_EQ(shell->ResolveName(&sync, "127.0.0.5"), nullptr);
    EXPECT_EQ(sync.family, 2u);
    uint8_t bytes[4];
    // Copied as raw bytes because the address is in network order: 127 comes first in memory on
    // any machine.
    std::memcpy(bytes, &sync.address, 4);
    EXPECT_EQ(bytes[0], 127);
    EXPECT_EQ(bytes[3], 5);
    EXPECT_NE(shell->ResolveName(&sync, ""), nullptr);

    shell->SetListenerObject(&rec);
    TNetHostAddr result;
    ASSERT_EQ(shell->ResolveNameAsync(&result, "127.0.0.7"), nullptr);
    // No event queue is set yet, so the result waits in the shell until a poll delivers it.
    ASSERT_TRUE(PollUntil([&] { return rec.Count(NETEV_NAMERESOLVED) > 0; }));
    const TSeen* s = rec.First(NETEV_NAMERESOLVED);
    EXPECT_EQ(s->source, nullptr);
    EXPECT_EQ(s->error, nullptr);
    EXPECT_EQ(s->data, &result);
    std::memcpy(bytes, &result.address, 4);
    EXPECT_EQ(bytes[3], 7);

    // With an event queue the worker posts a wake-up record, and its dispatch delivers.
    CEventQueue queue(16, 1);
    shell->SetEventQueue(&queue);
    TNetHostAddr second;
    ASSERT_EQ(shell->ResolveNameAsync(&second, "127.0.0.8"), nullptr);
    uint64_t start = PlatformMonotonicMs();
    // Waits without polling, because Poll would deliver the result itself and the way through the
    // queue would go untested.
    while (queue.Count() == 0 && PlatformMonotonicMs() - start < 2000)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(queue.Count(), 1u);
    queue.DispatchDue(0xFFFFFFFFu, 10);
    // One event from the first look-up and one from this dispatch.
    EXPECT_EQ(rec.Count(NETEV_NAMERESOLVED), 2u);
    std::memcpy(bytes, &second.address, 4);
    EXPECT_EQ(bytes[3], 8);
    // The queue is a local that ends before TearDown runs, so the shell must let go of it here.
    shell->SetEventQueue(nullptr);
}

TEST(CSockShell, ShutdownWithALookupStillQueuedIsSafe) {
    ASSERT_EQ(NetStartup(64), nullptr);
    CRecorder rec;
    GetNetShell()->SetListenerObject(&rec);
    std::unique_ptr<TNetHostAddr[]> results(new TNetHostAddr[8]);
    // The worker fills records of its own and not these results, so requests that are dropped or
    // finish late do not write to this array.
    for (int i = 0; i < 8; ++i) ASSERT_EQ(GetNetShell()->ResolveNameAsync(&results[i], "127.0.0.1"), nullptr);
    NetShutdown();  // nothing delivered afterwards, the worker is joined or left to finish alone
    EXPECT_EQ(GetNetShell(), nullptr);
    // Shutdown discards waiting results without delivering them, and no poll ran that could have
    // done so earlier.
    EXPECT_EQ(rec.Count(NETEV_NAMERESOLVED), 0u);
}

TEST(CSockShell, LocalAddresses) {
    ASSERT_EQ(NetStartup(8), nullptr);
    CSockShell* shell = GetNetShell();
    // getifaddrs lists the loopback interface whenever the host name can be read.
    if (shell->HostName()[0]) {
        uint32_t loop;
        uint8_t b[4] = {127, 0, 0, 1};
        // IsLocalAddress compares in network order, so the value is built from its bytes and not
        // from a host-order constant.
        std::memcpy(&loop, b, 4);
        EXPECT_TRUE(shell->IsLocalAddress(loop));
    }
    shell->SetLocalAddresses("", {});
    EXPECT_FALSE(shell->IsLocalAddress(0));
    EXPECT_TRUE(shell->LocalAddresses().empty());
    NetShutdown();
}

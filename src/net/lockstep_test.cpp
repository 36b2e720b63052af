#include "net/lockstep.h"

#include "engine/files/scratch_folder.h"
#include "net/cmd_test_util.h"
#include "net/lockstep_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using lockstep_test::CFakeNet;
using lockstep_test::Ip;
using lockstep_test::MakeComputer;
using lockstep_test::TComputer;

namespace lockstep_unit {

// The game nonce of the transport under test; a peer's is its address.
constexpr uint64_t kMyNonce = 0x5EED0000CAFEull;

// Header and fragment with the trailer: the words of a tick's data make up its state hash (all
// in "threads"), the tag is made for `from`:40446 under `key`, the game stamp is `from`'s nonce
// and the nonce of the transport under test (or `stamp`).
std::vector<uint8_t> Sealed(std::vector<uint8_t> plain, uint32_t from, const lockstep::TKey& key = {},
                            const lockstep::TGameStamp* stamp = nullptr) {
    const lockstep::THeader h = lockstep::ReadHeader(plain.data());
    uint32_t words[lockstep::kWordCount] = {};
    if (h.flags & (lockstep::FLAG_DATA | lockstep::FLAG_EMPTY)) words[1] = h.stateHash;
    const auto length = static_cast<uint32_t>(plain.size());
    plain.resize(length + lockstep::kTrailerSize);
    lockstep::SealDatagram(plain.data(), length, words, key, from, 40446, stamp ? *stamp : lockstep::TGameStamp{from, kMyNonce});
    return plain;
}

// A whole datagram (tagged for sender 0).
std::vector<uint8_t> Datagram(lockstep::THeader h, const std::vector<uint8_t>& fragment = {}, bool fixCheck = true) {
    if (fixCheck) h.check = lockstep::CheckValue(h);
    std::vector<uint8_t> out(lockstep::kHeaderSize + fragment.size());
    lockstep::WriteHeader(h, out.data());
    std::copy(fragment.begin(), fragment.end(), out.begin() + lockstep::kHeaderSize);
    return Sealed(std::move(out), 0);
}

// The same datagram tagged for another sender or under another key.
std::vector<uint8_t> Resealed(std::vector<uint8_t> d, uint32_t from, const lockstep::TKey& key = {},
                              const lockstep::TGameStamp* stamp = nullptr) {
    d.resize(d.size() - lockstep::kTrailerSize);
    return Sealed(std::move(d), from, key, stamp);
}

// A port that keeps what is sent to it.
class CCapturePort : public ILockstepPort {
public:
    ErrName Bind(uint32_t, uint16_t) override { return nullptr; }
    ErrName SendTo(const uint8_t* data, uint32_t length, uint32_t address, uint16_t) override {
        if (fail) return lockstep_test::kFakeSendError;
        sent.emplace_back(data, data + length);
        to.push_back(address);
        return nullptr;
    }
    bool ReceiveFrom(uint8_t*, uint32_t, uint32_t*, uint32_t*, uint16_t*) override { return false; }
    std::vector<std::vector<uint8_t>> sent;
    std::vector<uint32_t> to;
    bool fail = false;
};

}  // namespace lockstep_unit

using lockstep_unit::CCapturePort;
using lockstep_unit::Datagram;
using lockstep_unit::Resealed;

TEST(LockstepWire, SipHashAndTheKeyOfAText) {
    // The reference vectors: key 00 01 .. 0f, messages 00 01 .. of 0, 8 and 15 bytes.
    const lockstep::TKey key{0x0706050403020100ULL, 0x0F0E0D0C0B0A0908ULL};
    uint8_t message[15];
    for (uint8_t i = 0; i < 15; ++i) message[i] = i;
    EXPECT_EQ(lockstep::SipHash24(key, message, 0), 0x726FDB47DD0E0E31ULL);
    EXPECT_EQ(lockstep::SipHash24(key, message, 8), 0x93F5F5799A932462ULL);
    EXPECT_EQ(lockstep::SipHash24(key, message, 15), 0xA129CA6149BE45E5ULL);
    // Key texts: the same text gives the same key, any other text another.
    const lockstep::TKey a = lockstep::KeyFromText("open sesame", 11);
    EXPECT_EQ(a, lockstep::KeyFromText("open sesame", 11));
    EXPECT_FALSE(a == lockstep::KeyFromText("open sesamE", 11));
    EXPECT_FALSE(a == lockstep::KeyFromText("open sesame", 10));
    EXPECT_FALSE(a.k0 == a.k1);
}

TEST(LockstepWire, TheTagCoversEveryByteAndTheSender) {
    const lockstep::TKey key = lockstep::KeyFromText("k", 1);
    lockstep::THeader h;
    h.flags = lockstep::FLAG_DATA;
    h.tick = 12;
    h.totalLength = 3;
    h.payloadCrc = lockstep::PayloadCrc(reinterpret_cast<const uint8_t*>("abc"), 3);
    h.stateHash = 0x0F0F;
    const std::vector<uint8_t> d = Resealed(Datagram(h, {'a', 'b', 'c'}), Ip(10, 0, 0, 2), key);
    ASSERT_EQ(d.size(), lockstep::kHeaderSize + 3 + lockstep::kTrailerSize);
    EXPECT_TRUE(lockstep::TagMatches(d.data(), d.size(), key, Ip(10, 0, 0, 2), 40446));
    for (size_t i = 0; i < d.size(); ++i) {
        std::vector<uint8_t> flipped = d;
        flipped[i] ^= 0x10;
        EXPECT_FALSE(lockstep::TagMatches(flipped.data(), flipped.size(), key, Ip(10, 0, 0, 2), 40446)) << i;
    }
    EXPECT_FALSE(lockstep::TagMatches(d.data(), d.size(), key, Ip(10, 0, 0, 3), 40446));
    EXPECT_FALSE(lockstep::TagMatches(d.data(), d.size(), key, Ip(10, 0, 0, 2), 40447));
    EXPECT_FALSE(lockstep::TagMatches(d.data(), d.size(), lockstep::KeyFromText("K", 1), Ip(10, 0, 0, 2), 40446));
    EXPECT_FALSE(lockstep::TagMatches(d.data(), d.size() - 1, key, Ip(10, 0, 0, 2), 40446));
    // The words travel behind the fragment.
    uint32_t words[lockstep::kWordCount];
    ASSERT_EQ(lockstep::DecodeDatagram(d.data(), d.size(), nullptr, nullptr, nullptr, words), nullptr);
    EXPECT_EQ(words[1], 0x0F0Fu);
}

TEST(LockstepWire, PayloadChecksumIsTheUnreflectedCrcWithoutFinalXor) {
    const char* nine = "123456789";
    // The catalogue's check value of this polynomial with start 0 is 0x765E7680 after a final
    // XOR with all ones; without it the value is its complement.
    EXPECT_EQ(lockstep::PayloadCrc(reinterpret_cast<const uint8_t*>(nine), 9), 0x89A1897Fu);
    const uint8_t one = 1;
    EXPECT_EQ(lockstep::PayloadCrc(&one, 1), 0x04C11DB7u);
    EXPECT_EQ(lockstep::PayloadCrc(nullptr, 0), 0u);
}

TEST(LockstepWire, HeaderLayoutAndCheckValue) {
    lockstep::THeader h;
    h.totalLength = 5;
    h.suggestedLength = 300;
    h.tick = 7;
    h.fragCount = 1;
    h.flags = lockstep::FLAG_DATA;
    h.regardedAddr = Ip(10, 0, 0, 2);
    h.regardedPort = 0x1234;
    h.stateHash = 0xABCDEF01;
    h.payloadCrc = 0x55;
    h.check = lockstep::CheckValue(h);
    EXPECT_EQ(h.check, 0x7A726E32u ^ 5 ^ 300 ^ 7 ^ 0 ^ 1 ^ 1 ^ Ip(10, 0, 0, 2) ^ 0 ^ 0xABCDEF01u ^ 0x55 ^ (0x1234u << 4));
    uint8_t bytes[lockstep::kHeaderSize];
    lockstep::WriteHeader(h, bytes);
    EXPECT_EQ(bytes[0], 0x32);  // "zrn2" as a little-endian u32
    EXPECT_EQ(bytes[3], 0x7A);
    EXPECT_EQ(bytes[32], 0x34);  // the port, little-endian, right after the address
    EXPECT_EQ(bytes[33], 0x12);
    EXPECT_EQ(bytes[34], h.check & 0xFF);
    EXPECT_EQ(bytes[42], 0x01);
    const lockstep::THeader back = lockstep::ReadHeader(bytes);
    EXPECT_EQ(back.stateHash, h.stateHash);
    EXPECT_EQ(back.regardedPort, h.regardedPort);
    EXPECT_EQ(back.check, h.check);
}

TEST(LockstepWire, FragmentationOfTickPayloads) {
    struct TCase {
        uint32_t length, count, last;
    } cases[] = {{1, 1, 1}, {369, 1, 369}, {370, 1, 370}, {371, 2, 1}, {740, 2, 370}, {741, 3, 1}, {20480, 56, 130}};
    for (const TCase& c : cases) {
        auto port = std::make_unique<CCapturePort>();
        CCapturePort* seen = port.get();
        CZRNetEndpoint endpoint(std::move(port));
        std::vector<uint8_t> payload(c.length);
        for (uint32_t i = 0; i < c.length; ++i) payload[i] = static_cast<uint8_t>(i * 7 + 3);
        const uint32_t words[lockstep::kWordCount] = {0x1000, 0x0111};
        endpoint.QueueData(9, 400, 0x1111, 0, payload.data(), c.length, false, 0, 0, words);
        TNetPeer peer;
        peer.address = Ip(10, 0, 0, 9);
        ASSERT_EQ(endpoint.SendBatch(peer), nullptr);
        ASSERT_EQ(seen->sent.size(), c.count) << c.length;
        std::vector<uint8_t> joined;
        for (uint32_t i = 0; i < c.count; ++i) {
            const auto& d = seen->sent[i];
            lockstep::THeader h;
            const uint8_t* frag = nullptr;
            uint32_t fragLength = 0;
            ASSERT_EQ(lockstep::DecodeDatagram(d.data(), d.size(), &h, &frag, &fragLength), nullptr);
            EXPECT_EQ(h.fragIndex, i);
            EXPECT_EQ(h.fragCount, c.count);
            EXPECT_EQ(h.totalLength, c.length);
            EXPECT_EQ(h.flags, lockstep::FLAG_DATA);
            EXPECT_EQ(fragLength, i + 1 == c.count ? c.last : lockstep::kFragmentSize) << c.length;
            joined.insert(joined.end(), frag, frag + fragLength);
            EXPECT_EQ(h.payloadCrc, lockstep::PayloadCrc(payload.data(), c.length));
        }
        EXPECT_EQ(joined, payload);
    }
}

TEST(LockstepWire, EmptyTicksNacksAndEndsAreOneHeaderEach) {
    auto port = std::make_unique<CCapturePort>();
    CCapturePort* seen = port.get();
    CZRNetEndpoint endpoint(std::move(port));
    TNetPeer peer;
    const uint32_t words[lockstep::kWordCount] = {0, 0, 0, 0, 0, 0, 9};
    endpoint.QueueData(4, 300, 9, 1, nullptr, 0, true, 0, 0, words);
    endpoint.SendBatch(peer);
    endpoint.QueueNack(4, Ip(1, 2, 3, 4), 40446);
    endpoint.SendBatch(peer);
    endpoint.QueueEnd(5);
    endpoint.SendBatch(peer);
    ASSERT_EQ(seen->sent.size(), 3u);
    lockstep::THeader h[3];
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(seen->sent[i].size(), lockstep::kHeaderSize + lockstep::kTrailerSize);
        ASSERT_EQ(lockstep::DecodeDatagram(seen->sent[i].data(), seen->sent[i].size(), &h[i], nullptr, nullptr), nullptr);
        EXPECT_EQ(h[i].fragCount, 1u);
        EXPECT_EQ(h[i].totalLength, 0u);
    }
    EXPECT_EQ(h[0].flags, lockstep::FLAG_EMPTY | lockstep::FLAG_PAUSE | lockstep::FLAG_RESENT);
    EXPECT_EQ(h[0].payloadCrc, 0u);
    EXPECT_EQ(h[1].flags, lockstep::FLAG_NACK);
    EXPECT_EQ(h[1].suggestedLength, 1000u);
    EXPECT_EQ(h[1].regardedAddr, Ip(1, 2, 3, 4));
    EXPECT_EQ(h[2].flags, lockstep::FLAG_END);
    EXPECT_EQ(h[2].regardedAddr, 0u);
}

TEST(LockstepWire, MalformedDatagramsAreRefused) {
    lockstep::THeader good;
    good.tick = 3;
    good.totalLength = 10;
    good.fragCount = 1;
    good.flags = lockstep::FLAG_DATA;
    const std::vector<uint8_t> ten(10, 0x42);
    good.payloadCrc = lockstep::PayloadCrc(ten.data(), 10);
    {
        auto d = Datagram(good, ten);
        EXPECT_EQ(lockstep::DecodeDatagram(d.data(), d.size(), nullptr, nullptr, nullptr), nullptr);
    }
    struct TCase {
        const char* what;
        std::function<void(lockstep::THeader&, std::vector<uint8_t>&, bool&)> change;
    } cases[] = {
        {"bad check value", [](lockstep::THeader& h, std::vector<uint8_t>&, bool& fix) { fix = false, h.check = 1; }},
        {"magic", [](lockstep::THeader& h, std::vector<uint8_t>&, bool&) { h.magic = 0x7A726E31; }},
        {"no flags", [](lockstep::THeader& h, std::vector<uint8_t>&, bool&) { h.flags = 0; }},
        {"no fragments", [](lockstep::THeader& h, std::vector<uint8_t>&, bool&) { h.fragCount = 0; }},
        {"index past count", [](lockstep::THeader& h, std::vector<uint8_t>&, bool&) { h.fragIndex = 1; }},
        {"fragment count 57", [](lockstep::THeader& h, std::vector<uint8_t>& f, bool&) {
             h.fragCount = 57, h.fragIndex = 56, h.totalLength = 20480, f.assign(370, 0);
         }},
        {"total 20481", [](lockstep::THeader& h, std::vector<uint8_t>& f, bool&) {
             h.totalLength = 20481, h.fragCount = 56, h.fragIndex = 55, f.assign(131, 0);
         }},
        {"count not from total", [](lockstep::THeader& h, std::vector<uint8_t>&, bool&) { h.fragCount = 2; }},
        {"short fragment", [](lockstep::THeader& h, std::vector<uint8_t>& f, bool&) { h.totalLength = 11; (void)f; }},
        {"long fragment", [](lockstep::THeader&, std::vector<uint8_t>& f, bool&) { f.push_back(0); }},
        {"empty tick with checksum", [](lockstep::THeader& h, std::vector<uint8_t>& f, bool&) {
             h.flags = lockstep::FLAG_EMPTY, h.totalLength = 0, f.clear();
         }},
        {"address without port", [](lockstep::THeader& h, std::vector<uint8_t>&, bool&) { h.regardedAddr = 5; }},
        {"port without address", [](lockstep::THeader& h, std::vector<uint8_t>&, bool&) { h.regardedPort = 5; }},
    };
    // The words of a tick's data must make up its state hash.
    {
        auto d = Datagram(good, ten);
        d[lockstep::kHeaderSize + 10] ^= 1;
        EXPECT_NE(lockstep::DecodeDatagram(d.data(), d.size(), nullptr, nullptr, nullptr), nullptr) << "words";
    }
    for (const TCase& c : cases) {
        lockstep::THeader h = good;
        std::vector<uint8_t> fragment = ten;
        bool fix = true;
        c.change(h, fragment, fix);
        auto d = Datagram(h, fragment, fix);
        EXPECT_NE(lockstep::DecodeDatagram(d.data(), d.size(), nullptr, nullptr, nullptr), nullptr) << c.what;
    }
    auto d = Datagram(good, ten);
    EXPECT_NE(lockstep::DecodeDatagram(d.data(), lockstep::kHeaderSize + lockstep::kTrailerSize - 1, nullptr, nullptr,
                                       nullptr),
              nullptr)
        << "short datagram";
}

TEST(LockstepRules, TickLengthAndLocalDelay) {
    TLockstepConfig c;  // lambda 50, tick 100, delay 20, 100..2000
    EXPECT_EQ(CZRNetTransport::NextTickLength(400, 240, c), 320u);
    EXPECT_EQ(CZRNetTransport::NextTickLength(400, 10, c), 205u);
    EXPECT_EQ(CZRNetTransport::NextTickLength(100, 10, c), 100u);  // 55 is raised to the smallest length
    EXPECT_EQ(CZRNetTransport::NextTickLength(2000, 9000, c), 2000u);
    c.tickPercent = 50;
    EXPECT_EQ(CZRNetTransport::NextTickLength(400, 240, c), 260u);
    c = TLockstepConfig{};
    EXPECT_EQ(CZRNetTransport::LocalDelay(300, 300, 320, c), 0u);  // the smallest suggestion waits nothing
    EXPECT_EQ(CZRNetTransport::LocalDelay(800, 300, 320, c), 100u);
    EXPECT_EQ(CZRNetTransport::LocalDelay(3000, 100, 320, c), 160u);  // never above half the tick
}

TEST(LockstepRules, NackIntervalsAndTheWaitingMessage) {
    const uint32_t table[] = {100, 500, 1000, 2000, 3000, 5000, 1000, 1000, 1000};
    for (uint32_t r = 0; r < 9; ++r) EXPECT_EQ(CZRNetTransport::NackInterval(r), table[r]);
    // The first timer follows the round sent when the tick ran out: about a minute before the
    // silent peers are dropped; tests may run the rounds faster.
    TLockstepConfig c;
    EXPECT_EQ(CZRNetTransport::SplitDelay(c), 60700u);
    c.nackScalePercent = 5;
    EXPECT_EQ(CZRNetTransport::NackInterval(0, c), 5u);
    EXPECT_EQ(CZRNetTransport::SplitDelay(c), 3035u);
    // The waited time of each timer round is the sum of the intervals of the rounds before it.
    std::vector<uint32_t> shownAt;
    uint32_t waited = 0;
    for (uint32_t r = 0; r < 30; ++r) {
        if (CZRNetTransport::ShowsWaitingMessage(waited)) shownAt.push_back(waited / 1000);
        waited += CZRNetTransport::NackInterval(r);
    }
    EXPECT_EQ(shownAt, (std::vector<uint32_t>{3, 6, 11, 15, 20, 25, 30}));
}

TEST(LockstepEndpoint, FailedSendsGiveTheirSlotsBack) {
    auto port = std::make_unique<CCapturePort>();
    CCapturePort* seen = port.get();
    CZRNetEndpoint endpoint(std::move(port));
    TNetPeer peer;
    std::vector<uint8_t> payload(20480, 1);
    seen->fail = true;
    for (int i = 0; i < 200; ++i) {
        endpoint.QueueData(i, 100, 0, 0, payload.data(), 20480, false, 0, 0);
        EXPECT_NE(endpoint.SendBatch(peer), nullptr);
    }
    seen->fail = false;
    endpoint.QueueData(7, 100, 0, 0, payload.data(), 20480, false, 0, 0);
    EXPECT_EQ(endpoint.SendBatch(peer), nullptr);
    EXPECT_EQ(seen->sent.size(), 56u);  // the whole tick still fits the queue
    EXPECT_EQ(endpoint.FreeSlots(), CZRNetEndpoint::kSendSlots - 56);
}

// ---- one transport with hand-made datagrams ----

namespace lockstep_unit {

constexpr uint32_t kA = Ip(10, 1, 0, 1), kB = Ip(10, 1, 0, 2), kC = Ip(10, 1, 0, 3);

class LockstepTransport : public cmdtest::CmdFixture {
protected:
    void SetUp() override {
        CmdFixture::SetUp();
        const uint32_t addresses[8] = {kA, kB, kC};
        CZRNetTransport::TOptions options;
        options.nonce = kMyNonce;
        me = MakeComputer(net, addresses, 0, options);
    }
    void TearDown() override {
        me.transport.reset();
        me = TComputer{};
        CmdFixture::TearDown();
    }
    // A datagram of tick `tick` from `from` with `payload` (empty: an empty tick).
    void Deliver(uint32_t from, uint32_t tick, const std::vector<uint8_t>& payload, uint32_t extraFlags = 0,
                 uint32_t regarded = 0, uint32_t hash = 0) {
        lockstep::THeader h;
        h.tick = tick;
        h.suggestedLength = 300;
        h.stateHash = hash;
        h.regardedAddr = regarded;
        h.regardedPort = regarded ? 40446 : 0;
        if (payload.empty()) {
            h.flags = lockstep::FLAG_EMPTY | extraFlags;
            Raw(from, Datagram(h));
            return;
        }
        h.flags = lockstep::FLAG_DATA | extraFlags;
        h.totalLength = static_cast<uint32_t>(payload.size());
        h.fragCount = lockstep::FragmentCount(h.totalLength);
        h.payloadCrc = lockstep::PayloadCrc(payload.data(), payload.size());
        for (uint32_t i = 0; i < h.fragCount; ++i) {
            h.fragIndex = i;
            const auto first = payload.begin() + i * lockstep::kFragmentSize;
            Raw(from, Datagram(h, std::vector<uint8_t>(first, first + lockstep::FragmentLength(h.totalLength, i))));
        }
    }
    // Sent from `from`, tagged for it under `key` (the game's key: the default one) with the game
    // stamp of this game (or `stamp`).
    void Raw(uint32_t from, const std::vector<uint8_t>& bytes, const lockstep::TKey& key = {},
             const lockstep::TGameStamp* stamp = nullptr) {
        const std::vector<uint8_t> d = Resealed(bytes, from, key, stamp);
        net.Send(from, 40446, kA, 40446, d.data(), static_cast<uint32_t>(d.size()));
    }
    // Everything sent to `to` so far, decoded.
    std::vector<lockstep::THeader> SentTo(uint32_t to) {
        std::vector<lockstep::THeader> out;
        CFakeNet::TDatagram d;
        while (net.Take(to, 40446, &d)) {
            lockstep::THeader h;
            if (lockstep::DecodeDatagram(d.bytes.data(), d.bytes.size(), &h, nullptr, nullptr) == nullptr) out.push_back(h);
        }
        return out;
    }
    void Advance() { me.transport->OnTickEvent(CZRNetTransport::EV_TICK_OVER, 0xFFFFFFFFu, -1, -1); }
    CZRNetTransport& T() { return *me.transport; }

    CFakeNet net;
    TComputer me;
};

}  // namespace lockstep_unit

using lockstep_unit::kA;
using lockstep_unit::kB;
using lockstep_unit::kC;
using lockstep_unit::kMyNonce;
using lockstep_unit::LockstepTransport;

TEST_F(LockstepTransport, LocalAddressPeersAndTheFirstTicks) {
    EXPECT_EQ(T().LocalAddress(), kA);
    EXPECT_EQ(T().LocalPort(), 40446);
    ASSERT_EQ(T().Peers().size(), 2u);
    EXPECT_EQ(T().Peers()[0].slot, 1);
    EXPECT_EQ(T().Peers()[1].slot, 2);
    EXPECT_EQ(me.host->runName, "run-10.1.0.1");
    EXPECT_FALSE(T().IsInert());
    // Tick 0 ends without waiting for anyone; its data goes to both peers as an empty tick.
    Advance();
    EXPECT_EQ(T().CurrentTick(), 1u);
    auto toB = SentTo(kB);
    ASSERT_EQ(toB.size(), 1u);
    EXPECT_EQ(toB[0].flags, lockstep::FLAG_EMPTY);
    EXPECT_EQ(toB[0].tick, 1u);
    EXPECT_EQ(SentTo(kC).size(), 1u);
    // Tick 1 needs both peers: an empty tick counts as complete on arrival.
    Deliver(kB, 1, {});
    me.transport->ProcessDatagrams();
    Advance();
    EXPECT_TRUE(T().IsWaiting());
    Deliver(kC, 1, {});
    me.transport->ProcessDatagrams();
    EXPECT_FALSE(T().IsWaiting());
    EXPECT_EQ(T().CurrentTick(), 2u);
    EXPECT_EQ(me.host->lengths, (std::vector<uint32_t>{50, 100}));
}

TEST_F(LockstepTransport, TicksOutsideTheWindowAndMalformedDatagramsAreDropped) {
    Advance();  // now in tick 1
    // Tick 3 is the tick after next: ignored. Tick 2 is stored for later.
    Deliver(kB, 3, {1, 2, 3});
    Deliver(kB, 2, {4, 5, 6});
    // Datagrams that would not fit a tick record, with valid check values.
    lockstep::THeader h;
    h.tick = 1;
    h.flags = lockstep::FLAG_DATA;
    h.fragCount = 57, h.fragIndex = 56, h.totalLength = 20480;
    Raw(kB, Datagram(h, std::vector<uint8_t>(370, 0xEE)));
    h.fragCount = 56, h.fragIndex = 55, h.totalLength = 20481;
    Raw(kB, Datagram(h, std::vector<uint8_t>(131, 0xEE)));
    h.fragCount = 1, h.fragIndex = 0, h.totalLength = 3;
    auto bad = Datagram(h, {1, 2, 3});
    bad[34] ^= 1;  // the check value
    Raw(kB, bad);
    // From a computer that is not a peer.
    net.Send(Ip(10, 9, 9, 9), 40446, kA, 40446, bad.data(), static_cast<uint32_t>(bad.size()));
    me.transport->ProcessDatagrams();
    EXPECT_EQ(T().RefusedCount(), 5u);
    const TNetPeer& b = T().Peers()[0];
    ASSERT_EQ(b.ticks.size(), 1u);
    EXPECT_EQ(b.ticks[0]->tick, 2u);
    EXPECT_TRUE(b.ticks[0]->IsComplete());
    EXPECT_EQ(b.Find(1), nullptr);
}

TEST_F(LockstepTransport, LaterFragmentsMustMatchTheFirst) {
    Advance();
    std::vector<uint8_t> payload(400, 7);
    lockstep::THeader h;
    h.tick = 1;
    h.flags = lockstep::FLAG_DATA;
    h.totalLength = 400;
    h.fragCount = 2;
    h.payloadCrc = lockstep::PayloadCrc(payload.data(), 400);
    Raw(kB, Datagram(h, std::vector<uint8_t>(370, 7)));
    me.transport->ProcessDatagrams();
    // Same tick, other total: it would land elsewhere in the record.
    lockstep::THeader other = h;
    other.totalLength = 740;
    other.fragIndex = 1;
    other.payloadCrc = 0;
    Raw(kB, Datagram(other, std::vector<uint8_t>(370, 9)));
    me.transport->ProcessDatagrams();
    EXPECT_EQ(T().RefusedCount(), 1u);
    h.fragIndex = 1;
    Raw(kB, Datagram(h, std::vector<uint8_t>(30, 7)));
    me.transport->ProcessDatagrams();
    EXPECT_TRUE(T().Peers()[0].Find(1)->IsComplete());
}

TEST_F(LockstepTransport, NacksAreAnsweredFromTheOwnOrTheRegardedPeersData) {
    Advance();  // tick 1 sent to both
    SentTo(kB), SentTo(kC);
    // A plain NACK, and one naming this computer, are answered with the own data, marked resent.
    lockstep::THeader nack;
    nack.flags = lockstep::FLAG_NACK;
    nack.tick = 1;
    nack.suggestedLength = 1000;
    Raw(kB, Datagram(nack));
    lockstep::THeader mine = nack;
    mine.regardedAddr = kA;
    mine.regardedPort = 40446;
    Raw(kC, Datagram(mine));
    me.transport->ProcessDatagrams();
    auto toB = SentTo(kB), toC = SentTo(kC);
    ASSERT_EQ(toB.size(), 1u);
    ASSERT_EQ(toC.size(), 1u);
    EXPECT_EQ(toB[0].flags, lockstep::FLAG_EMPTY | lockstep::FLAG_RESENT);
    EXPECT_EQ(toC[0].flags, lockstep::FLAG_EMPTY | lockstep::FLAG_RESENT);
    EXPECT_EQ(toC[0].regardedAddr, 0u);
    // C asks for B's data of tick 1: it goes to C on B's behalf once this computer has it whole.
    lockstep::THeader forB = nack;
    forB.regardedAddr = kB;
    forB.regardedPort = 40446;
    Raw(kC, Datagram(forB));
    me.transport->ProcessDatagrams();
    EXPECT_TRUE(SentTo(kC).empty());
    std::vector<uint8_t> payload(500);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i);
    Deliver(kB, 1, payload, 0, 0, 0x77);
    Raw(kC, Datagram(forB));
    me.transport->ProcessDatagrams();
    toC = SentTo(kC);
    ASSERT_EQ(toC.size(), 2u);
    EXPECT_EQ(toC[0].regardedAddr, kB);
    EXPECT_EQ(toC[0].totalLength, 500u);
    EXPECT_EQ(toC[0].stateHash, 0x77u);
    EXPECT_EQ(toC[1].flags, lockstep::FLAG_DATA | lockstep::FLAG_RESENT);
}

TEST_F(LockstepTransport, ForwardedDataFillsTheRegardedPeersRecord) {
    Advance();
    Deliver(kC, 1, {1, 2, 3}, lockstep::FLAG_RESENT, kB);
    me.transport->ProcessDatagrams();
    EXPECT_NE(T().Peers()[0].Find(1), nullptr);  // B's record
    EXPECT_EQ(T().Peers()[1].Find(1), nullptr);  // not C's
    // Forwarded on behalf of a computer that is not a peer: dropped.
    Deliver(kC, 1, {1}, lockstep::FLAG_RESENT, Ip(10, 7, 7, 7));
    me.transport->ProcessDatagrams();
    EXPECT_EQ(T().RefusedCount(), 1u);
}

TEST_F(LockstepTransport, EndOfGameIsPassedOnAndRaisesTheFlag) {
    Advance();
    SentTo(kB), SentTo(kC);
    lockstep::THeader end;
    end.flags = lockstep::FLAG_END;
    end.tick = 99;  // the end is taken whatever its tick
    Raw(kB, Datagram(end));
    me.transport->ProcessDatagrams();
    EXPECT_TRUE(T().TakeEndGame());
    EXPECT_FALSE(T().EndGameRaised());
    EXPECT_EQ(SentTo(kB).size(), 1u);
    EXPECT_EQ(SentTo(kC).size(), 1u);
}

TEST_F(LockstepTransport, PeersSpeakOnlyForTheirOwnPlayer) {
    // B (slot 1) sends a command of player 2 in its tick 1 data: every computer refuses the
    // payload the same way and drops B.
    auto* cmd = new CZRCmdSetSpeed();
    cmd->BindToPlayer(Player(2));
    cmd->speed = 3;
    std::vector<uint8_t> payload;
    {
        const std::string bytes = Save(cmd);
        payload.assign(bytes.begin(), bytes.end());
        delete cmd;
    }
    Advance();
    Deliver(kB, 1, payload);
    Deliver(kC, 1, {});
    me.transport->ProcessDatagrams();
    Advance();
    EXPECT_EQ(T().CurrentTick(), 2u);
    EXPECT_TRUE(T().Peers()[0].dropped);
    EXPECT_TRUE(T().TakePlayersDropped());
    EXPECT_TRUE(me.host->pump.Current().lists[2].empty());
}

// Datagrams with a peer's address that were not made with the game's key -- an end of the game,
// a tick's data, another peer's datagram passed off as this one's -- are dropped and counted;
// the game goes on as if they had never come.
TEST_F(LockstepTransport, DatagramsWithAWrongTagAreDroppedAndCounted) {
    Advance();  // now in tick 1
    SentTo(kB), SentTo(kC);
    const lockstep::TKey wrong = lockstep::KeyFromText("a guess", 7);
    lockstep::THeader end;
    end.flags = lockstep::FLAG_END;
    end.tick = 1;
    Raw(kB, Datagram(end), wrong);
    lockstep::THeader data;
    data.flags = lockstep::FLAG_DATA;
    data.tick = 1;
    data.totalLength = 3;
    data.payloadCrc = lockstep::PayloadCrc(reinterpret_cast<const uint8_t*>("\1\2\3"), 3);
    Raw(kB, Datagram(data, {1, 2, 3}), wrong);
    lockstep::THeader empty;
    empty.flags = lockstep::FLAG_EMPTY;
    empty.tick = 1;
    const std::vector<uint8_t> asC = Resealed(Datagram(empty), kC);
    net.Send(kB, 40446, kA, 40446, asC.data(), static_cast<uint32_t>(asC.size()));
    me.transport->ProcessDatagrams();
    EXPECT_EQ(T().ForgedCount(), 3u);
    EXPECT_EQ(T().RefusedCount(), 0u);
    EXPECT_EQ(T().OtherGameCount(), 0u);
    // Said at once, and once.
    EXPECT_EQ(std::count(me.host->console.begin(), me.host->console.end(),
                         CZRNetTransport::RefusalText(CZRNetTransport::ERefusal::WrongKey, kB, 40446)),
              1);
    EXPECT_FALSE(T().EndGameRaised());
    EXPECT_TRUE(SentTo(kB).empty());
    EXPECT_TRUE(SentTo(kC).empty());
    EXPECT_EQ(T().Peers()[0].Find(1), nullptr);
    Deliver(kB, 1, {});
    Deliver(kC, 1, {});
    me.transport->ProcessDatagrams();
    Advance();
    EXPECT_EQ(T().CurrentTick(), 2u);
    EXPECT_EQ(T().ForgedCount(), 3u);
}

// Datagrams under the game's key but stamped with the nonces of another game -- recorded in an
// earlier game, or sent by a peer before it heard of this computer and then of another game -- are
// dropped and counted; the first refusal is said at once, and only once.
TEST_F(LockstepTransport, DatagramsOfAnotherGameAreDroppedAndCounted) {
    Advance();  // now in tick 1
    SentTo(kB), SentTo(kC);
    std::vector<CZRNetTransport::ERefusal> said;
    T().onRefusing = [&](CZRNetTransport::ERefusal reason, uint32_t address, uint16_t) {
        said.push_back(reason);
        EXPECT_EQ(address, kB);
    };
    lockstep::THeader end;
    end.flags = lockstep::FLAG_END;
    end.tick = 1;
    lockstep::THeader empty;
    empty.flags = lockstep::FLAG_EMPTY;
    empty.tick = 1;
    // The earlier game's nonces on both sides: refused, whatever it says.
    const lockstep::TGameStamp old{0x0123, 0x4567};
    Raw(kB, Datagram(end), {}, &old);
    Raw(kB, Datagram(empty), {}, &old);
    me.transport->ProcessDatagrams();
    EXPECT_EQ(T().OtherGameCount(), 2u);
    EXPECT_FALSE(T().EndGameRaised());
    EXPECT_EQ(T().Peers()[0].Find(1), nullptr);
    EXPECT_EQ(said, (std::vector<CZRNetTransport::ERefusal>{CZRNetTransport::ERefusal::OtherGame}));
    EXPECT_EQ(std::count(me.host->console.begin(), me.host->console.end(),
                         CZRNetTransport::RefusalText(CZRNetTransport::ERefusal::OtherGame, kB, 40446)),
              1);
    // Sent before the peer had heard of this computer: kept until a datagram proves the peer's
    // nonce, then read if it has that nonce, counted if it has another.
    const lockstep::TGameStamp early{0xB0B, 0}, earlyOld{0x0123, 0};
    lockstep::THeader tick2 = empty;
    tick2.tick = 2;
    Raw(kB, Datagram(end), {}, &earlyOld);
    Raw(kB, Datagram(tick2), {}, &early);
    me.transport->ProcessDatagrams();
    EXPECT_EQ(T().Peers()[0].Find(2), nullptr);
    EXPECT_EQ(T().OtherGameCount(), 2u);
    // Datagrams to the peer carry its nonce as last heard.
    Advance();
    CFakeNet::TDatagram sent;
    ASSERT_TRUE(net.Take(kB, 40446, &sent));
    EXPECT_EQ(lockstep::ReadStamp(sent.bytes.data(), sent.bytes.size()), (lockstep::TGameStamp{kMyNonce, 0xB0B}));
    SentTo(kC);
    const lockstep::TGameStamp proven{0xB0B, kMyNonce};
    Raw(kB, Datagram(empty), {}, &proven);
    me.transport->ProcessDatagrams();
    ASSERT_NE(T().Peers()[0].Find(1), nullptr);
    ASSERT_NE(T().Peers()[0].Find(2), nullptr);
    EXPECT_FALSE(T().EndGameRaised());
    EXPECT_EQ(T().OtherGameCount(), 3u);
    // From now on the peer's nonce is fixed: another one is of another game even when it names
    // this computer's.
    const lockstep::TGameStamp other{0xB0C, kMyNonce};
    Raw(kB, Datagram(end), {}, &other);
    me.transport->ProcessDatagrams();
    EXPECT_EQ(T().OtherGameCount(), 4u);
    EXPECT_FALSE(T().EndGameRaised());
    EXPECT_EQ(said.size(), 1u);
    EXPECT_EQ(T().ForgedCount(), 0u);
    // The game goes on.
    Deliver(kC, 1, {});
    me.transport->ProcessDatagrams();
    EXPECT_EQ(T().CurrentTick(), 2u);
}

TEST(LockstepSolo, WithoutPeersEveryTickIsCompleteAtOnce) {
    CFakeNet net;
    const uint32_t addresses[8] = {0, Ip(10, 0, 0, 5)};
    TComputer me = MakeComputer(net, addresses, 1);
    for (int i = 0; i < 12; ++i) me.transport->OnTickEvent(CZRNetTransport::EV_TICK_OVER, 0, -1, -1);
    EXPECT_EQ(me.transport->CurrentTick(), 12u);
    EXPECT_EQ(net.sent, 0u);
    EXPECT_EQ(me.host->lengths.size(), 12u);
    EXPECT_EQ(me.host->lengths[9], 400u);
    EXPECT_EQ(me.host->lengths[10], 400u);  // the last suggestion from the table
    EXPECT_EQ(me.host->lengths[11], 200u);  // (400 + 1) / 2: the measured wait was 0 ms
}

TEST(LockstepSolo, NoOwnAddressLeavesThePortToTheSystem) {
    CFakeNet net;
    const uint32_t addresses[8] = {Ip(10, 0, 0, 1), Ip(10, 0, 0, 2)};
    auto host = std::make_unique<lockstep_test::CFakeHost>(net, 0);
    CZRNetTransport::TOptions options;
    options.localAddresses = {Ip(192, 168, 0, 1)};
    CZRNetTransport t(addresses, nullptr, *host, std::make_unique<lockstep_test::CFakePort>(net, Ip(192, 168, 0, 1)), options);
    EXPECT_EQ(t.LocalAddress(), 0u);
    EXPECT_EQ(t.LocalPort(), 0);
    EXPECT_EQ(t.Peers().size(), 2u);
}

TEST(LockstepConfig, KeysAreReadAndAMissingFileKeepsTheDefaults) {
    CScratchFolder dir;
    TLockstepConfig c;
    EXPECT_FALSE(c.Read("Config.ini"));
    EXPECT_EQ(c.transPort, 40446);
    EXPECT_EQ(c.lambdaPercent, 50u);
    ASSERT_TRUE(dir.WriteFile("Config.ini", "[NetWork]\nMinTickSize=150\n[Network]\nTransPort=40500\nLambdaPercent=30\n"
                                            "TickPercent=90\nLog=1\n"));
    EXPECT_TRUE(c.Read("Config.ini"));
    EXPECT_EQ(c.minTickSize, 150u);
    EXPECT_EQ(c.maxTickSize, 2000u);
    EXPECT_EQ(c.transPort, 40500);
    EXPECT_EQ(c.lambdaPercent, 30u);
    EXPECT_EQ(c.tickPercent, 90u);
    EXPECT_EQ(c.log, 1u);
    EXPECT_FALSE(c.hasSharedKey);
    ASSERT_TRUE(dir.WriteFile("Config.ini", "[Network]\nSharedKey=correct horse\n"));
    EXPECT_TRUE(c.Read("Config.ini"));
    EXPECT_TRUE(c.hasSharedKey);
    EXPECT_EQ(c.sharedKey, lockstep::KeyFromText("correct horse", 13));
}

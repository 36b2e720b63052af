/*
 * Keeps several computers in the same game tick by exchanging local commands and state hashes as
 * sealed datagrams. The endpoint holds queued batches and received records; the transport parses
 * records into one entry per peer and tick and hands each result to OnTickEvent. That method asks
 * for missing data, answers requests, splits off silent peers, or calls AdvanceTick. An advance
 * swaps the current and previous tick buffers, sends the new local commands, runs the pump and
 * compares hashes. NewStamp must open a batch before Put fills it and SendBatch sends it, and Stop
 * leaves the transport inert.
 */
#include "net/lockstep.h"

#include "engine/core/hash_ini.h"
#include "engine/core/log.h"
#include "engine/files/file.h"
#include "engine/files/mounts.h"
#include "game/objects/cmd_registry.h"
#include "game/world/world.h"
#include "net/net_shell.h"
#include "object/persist_stream_bin.h"
#include "platform/os_random.h"
#include "session/cmd_pump.h"
#include "session/game_desc.h"

#include <algorithm>
#include <iterator>
#include <cstdarg>
#include <cstdio>
#include <cstring>


namespace lockstep_detail {

// Only a borrowed pointer: setting it transfers no ownership, and the transport's destructor
// clears it when it still points to that transport.
CZRNetTransport* g_GlobalTransport = nullptr;

// GetInt gives null on success, so a key that can't be read leaves the caller's default in place.
// The signed result is cast: -1 in the file becomes 4294967295.
void ReadKey(const CHashIni& ini, const char* section, const char* key, uint32_t* value) {
    int32_t v = 0;
    if (ini.GetInt(section, key, &v) == nullptr) *value = static_cast<uint32_t>(v);
}

// "a.b.c.d" of a host-order address.
std::string Dotted(uint32_t a) {
    // The longest result has 15 characters and a terminator, so 20 bytes hold any address.
    char text[20];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", a >> 24, (a >> 16) & 255, (a >> 8) & 255, a & 255);
    return text;
}

}  // namespace lockstep_detail


// When the file can't be loaded, the fields keep the values they had and the caller gets false.
bool TLockstepConfig::Read(const char* fileName) {
    CHashIni ini(8, 32);
    if (ini.Load(fileName) != nullptr) return false;
    ReadIni(ini);
    return true;
}

// Overlays the keys found on the present values, so defaults must be set before the call and a
// second file can refine the first.
void TLockstepConfig::ReadIni(const CHashIni& ini) {
    using lockstep_detail::ReadKey;
    ReadKey(ini, "NetWork", "MinTickSize", &minTickSize);
    ReadKey(ini, "NetWork", "MaxTickSize", &maxTickSize);
    // ReadKey writes 32 bits, so the port goes through a wider variable. The cast back keeps the
    // low 16 bits: 65537 would become 1.
    uint32_t port = transPort;
    ReadKey(ini, "Network", "TransPort", &port);
    transPort = static_cast<uint16_t>(port);
    ReadKey(ini, "Network", "DebugDumpTick", &debugDumpTick);
    ReadKey(ini, "Network", "DelayPercent", &delayPercent);
    ReadKey(ini, "Network", "LambdaPercent", &lambdaPercent);
    ReadKey(ini, "Network", "BoundPercent", &boundPercent);
    ReadKey(ini, "Network", "PrintNacks", &printNacks);
    ReadKey(ini, "Network", "TickPercent", &tickPercent);
    ReadKey(ini, "Network", "FWDebugEnable", &fwDebugEnable);
    ReadKey(ini, "Network", "Log", &log);
    // The key text is turned into the tags' key at once and kept nowhere else.
    if (const char* key = ini.GetValue("Network", "SharedKey"); key && *key) {
        // Set only for a key with text in it; an absent or empty one leaves both the flag and the
        // key as they were.
        hasSharedKey = true;
        sharedKey = lockstep::KeyFromText(key, std::strlen(key));
    }
}

// Both conversions below index the table up to kWordCount, so a word added to one side without the
// other must stop the build.
static_assert(std::size(kStateHashWords) == lockstep::kWordCount);

// The table's order decides which hash sits at which position. Datagrams, comparisons and reports
// rely on it, so every computer in a game needs the same order.
void HashWords(const CZRGameHashes& hashes, uint32_t out[lockstep::kWordCount]) {
    for (uint32_t i = 0; i < lockstep::kWordCount; ++i) out[i] = hashes.*kStateHashWords[i].word;
}

// The inverse of HashWords: a round trip through both gives back every word named in the table.
CZRGameHashes HashesOfWords(const uint32_t words[lockstep::kWordCount]) {
    CZRGameHashes h;
    for (uint32_t i = 0; i < lockstep::kWordCount; ++i) h.*kStateHashWords[i].word = words[i];
    return h;
}

// ---- local commands ----

void WriteCommandsWithin(CZRCmdPump& pump, int32_t player, CZRPersistStream& stream, uint32_t limit,
                         TCmdList* heldBack) {
    // The number indexes the pump's 16 lists, so anything outside 0 to 15 is ignored before the
    // lookup.
    if (player < 0 || player >= 16) return;
    // A reference, not a copy: the splice below takes the held commands out of the pump's own
    // list.
    TCmdList& pending = pump.Pending().lists[player];
    CCmdRegistry* registry = GetWorld().GetCmdRegistry();
    // With no return value to carry an error, failures leave as persist exceptions; the caller has
    // to catch them.
    if (!registry) throw CZRPersistException(ERR_NOTREADY);
    uint64_t used = 0;
    for (auto it = pending.begin(); it != pending.end(); ++it) {
        // Each command is first written to a memory stream of its own. Its size is then known
        // before any byte reaches the real stream, so no command is cut at the limit.
        CZRPersistStreamSave one;
        one.AttachPort(std::make_unique<CZRMemPersistPort>());
        CZRCmdBase* cmd = it->get();
        if (ErrName err = registry->PersistCmd(one, cmd)) throw CZRPersistException(err);
        const std::string& bytes = static_cast<CZRMemPersistPort*>(one.GetPort())->Bytes();
        // The sum is formed in 64 bits and may equal the limit. With a limit of 1000 and 900 bytes
        // used, a command of 100 bytes still goes in, while one of 150 is held back.
        if (used + bytes.size() > limit) {
            // This one and every later one wait for the next tick, in their order.
            heldBack->splice(heldBack->end(), pending, it, pending.end());
            return;
        }
        used += bytes.size();
        // PersistMemory is given a writable buffer, which the const reference to the port's bytes
        // can't supply.
        std::string copy = bytes;
        stream.PersistMemory(copy.data(), static_cast<uint32_t>(copy.size()), "cmd");
    }
}

// Counterpart of WriteCommandsWithin, to be called once the written commands have left the pending
// list.
void RestoreHeldBack(CZRCmdPump& pump, int32_t player, TCmdList* heldBack) {
    if (player < 0 || player >= 16 || heldBack->empty()) return;
    TCmdList& pending = pump.Pending().lists[player];
    // Held commands go in front of those issued since, which preserves the order of issue. The
    // splice moves the nodes, so heldBack ends up empty and can be reused.
    pending.splice(pending.begin(), *heldBack);
}

// ---- records ----

bool TPeerTick::IsComplete() const {
    // An empty tick has no fragments or payload to wait for; its header alone completes it.
    if (emptyFlag) return true;
    // Both numbers come from a datagram header. They are bounded before the loop indexes the
    // fragment marks and the checksum reads the payload.
    if (fragCount > lockstep::kMaxFragments || totalLength > lockstep::kMaxPayload) return false;
    for (uint32_t i = 0; i < fragCount; ++i)
        if (!fragments[i]) return false;
    // The checksum runs over the joined payload, so it means something only once each fragment is
    // in.
    return lockstep::PayloadCrc(payload, totalLength) == payloadCrc;
}

// A linear search is enough because AdvanceTick removes old records. The peer owns the result; it
// stays valid while other ticks are added, but not once its own record is erased.
TPeerTick* TNetPeer::Find(uint32_t tick) const {
    for (const auto& t : ticks)
        if (t->tick == tick) return t.get();
    return nullptr;
}

// ---- endpoint ----

CZRNetEndpoint::CZRNetEndpoint(std::unique_ptr<ILockstepPort> port, const lockstep::TKey& key)
    : m_Port(std::move(port)), m_Key(key), m_Records(1) {}

// The result is also stored in m_LastError, where a successful bind clears an earlier error.
// Without a port that member is left alone.
ErrName CZRNetEndpoint::Bind(uint32_t address, uint16_t port) {
    if (!m_Port) return ERR_NOTREADY;
    return m_LastError = m_Port->Bind(address, port);
}

// Opens a new batch. Slots filled afterwards carry this stamp, and SendBatch picks them by it, so
// one batch can go to several peers until the next Queue call frees the slots.
uint32_t CZRNetEndpoint::NewStamp() {
    // Sends go to the system at once (SendBatch), so the datagrams of every earlier batch have
    // left, whether their sends succeeded or failed: their slots are free again.
    for (TSlot& s : m_Slots) s.stamp = 0;
    ++m_Stamp;
    // Zero marks a free slot, so when the counter wraps from 0xFFFFFFFF it must skip to 1.
    if (m_Stamp == 0) m_Stamp = 1;
    return m_Stamp;
}

// The comparison yields 0 or 1, so the sum counts the slots that Put could still fill.
uint32_t CZRNetEndpoint::FreeSlots() const {
    uint32_t n = 0;
    for (const TSlot& s : m_Slots) n += s.stamp == 0;
    return n;
}

// Writes one datagram into the first free slot. Its words are kept beside the bytes because they
// are only worked in when the datagram is sealed for a particular peer.
void CZRNetEndpoint::Put(const lockstep::THeader& header, const uint8_t* fragment, uint32_t length,
                         const uint32_t* words) {
    for (TSlot& s : m_Slots) {
        if (s.stamp) continue;
        // The caller's header is const and serves several fragments, so the check value goes into
        // a copy. It is computed after the other fields are final.
        lockstep::THeader h = header;
        h.check = lockstep::CheckValue(h);
        lockstep::WriteHeader(h, s.data);
        if (length) std::memcpy(s.data + lockstep::kHeaderSize, fragment, length);
        s.length = lockstep::kHeaderSize + length;
        // Requests and end notices pass no words; zeros replace whatever the slot held from an
        // earlier batch.
        for (uint32_t i = 0; i < lockstep::kWordCount; ++i) s.words[i] = words ? words[i] : 0;
        s.stamp = m_Stamp;
        return;
    }
    // A full queue loses the datagram; the NACK rounds ask for it again.
}

// Queues one tick's data as a fresh batch. Nonzero regarded values mark it as data forwarded for
// another peer; zeros mean the sender's own.
void CZRNetEndpoint::QueueData(uint32_t tick, uint32_t suggested, uint32_t hash, uint32_t pause,
                               const uint8_t* payload, uint32_t length, bool resent, uint32_t regardedAddr,
                               uint16_t regardedPort, const uint32_t* words) {
    // Must come before the first Put, or the fragments would join the previous batch and be sent
    // with it.
    NewStamp();
    // The clamp comes before the count and checksum, so both describe the bytes that are really
    // sent.
    if (length > lockstep::kMaxPayload) length = lockstep::kMaxPayload;
    lockstep::THeader h;
    h.suggestedLength = suggested;
    h.tick = tick;
    h.regardedAddr = regardedAddr;
    h.regardedPort = regardedPort;
    h.stateHash = hash;
    const uint32_t extra = (resent ? static_cast<uint32_t>(lockstep::FLAG_RESENT) : 0u) | (pause ? static_cast<uint32_t>(lockstep::FLAG_PAUSE) : 0u);
    // A null or empty payload still produces one datagram. The peers need it to tell a tick
    // without commands from one that was lost.
    if (length && payload) {
        h.totalLength = length;
        h.fragCount = lockstep::FragmentCount(length);
        h.payloadCrc = lockstep::PayloadCrc(payload, length);
        h.flags = lockstep::FLAG_DATA | extra;
        // Each fragment repeats the total length, count and checksum. Whichever arrives first can
        // therefore create the receiver's record, and the order of arrival doesn't matter.
        for (uint32_t i = 0; i < h.fragCount; ++i) {
            h.fragIndex = i;
            Put(h, payload + i * lockstep::kFragmentSize, lockstep::FragmentLength(length, i), words);
        }
    } else {
        h.flags = lockstep::FLAG_EMPTY | extra;
        Put(h, nullptr, 0, words);
    }
}

// With a zero address this asks the receiver for its own data of the tick. With a peer's address
// it asks for that peer's data, which the receiver may hold and forward.
void CZRNetEndpoint::QueueNack(uint32_t tick, uint32_t regardedAddr, uint16_t regardedPort) {
    NewStamp();
    lockstep::THeader h;
    h.flags = lockstep::FLAG_NACK;
    h.suggestedLength = 1000;
    h.tick = tick;
    h.regardedAddr = regardedAddr;
    h.regardedPort = regardedPort;
    Put(h, nullptr, 0, nullptr);
}

// Announces the end of the game; the receiver exempts this kind from its tick window.
void CZRNetEndpoint::QueueEnd(uint32_t tick) {
    NewStamp();
    lockstep::THeader h;
    h.flags = lockstep::FLAG_END;
    h.suggestedLength = 1000;
    h.tick = tick;
    Put(h, nullptr, 0, nullptr);
}

// Seals a copy, since the seal includes the receiving peer's nonce. The slot stays unsealed and
// can be sealed again for the next peer.
uint32_t CZRNetEndpoint::Sealed(const TSlot& slot, uint64_t peerNonce, uint8_t out[lockstep::kDatagramSize]) const {
    std::memcpy(out, slot.data, slot.length);
    return lockstep::SealDatagram(out, slot.length, slot.words, m_Key, m_FromAddr, m_FromPort, {m_Nonce, peerNonce});
}

// Sends the current batch to one peer and stops at the first error. The slots aren't freed here,
// so the caller can go on with another peer.
ErrName CZRNetEndpoint::SendBatch(const TNetPeer& peer) {
    if (!m_Port) return ERR_NOTREADY;
    uint8_t datagram[lockstep::kDatagramSize];
    for (TSlot& s : m_Slots) {
        // Slots with another stamp are free or belong to no current batch.
        if (s.stamp != m_Stamp) continue;
        const uint32_t length = Sealed(s, peer.nonce, datagram);
        if (ErrName err = m_Port->SendTo(datagram, length, peer.address, peer.port)) return m_LastError = err;
    }
    return nullptr;
}

// Seals the same datagrams as SendBatch but appends them to the caller's vector, without needing a
// port.
void CZRNetEndpoint::CopyBatch(std::vector<std::vector<uint8_t>>* out, uint64_t peerNonce) const {
    uint8_t datagram[lockstep::kDatagramSize];
    for (const TSlot& s : m_Slots) {
        if (s.stamp != m_Stamp) continue;
        const uint32_t length = Sealed(s, peerNonce, datagram);
        out->emplace_back(datagram, datagram + length);
    }
}

// Takes one datagram from the port into a free record. State 0 means free and 2 means filled and
// waiting for NextReceived.
bool CZRNetEndpoint::ReadDatagram() {
    if (!m_Port) return false;
    TRecord* r = nullptr;
    for (size_t i = m_Records.size(); i-- > 0;) {
        if (m_Records[i].state == 0) {
            r = &m_Records[i];
            break;
        }
    }
    // The store grows when no record is free, so datagrams already taken in aren't overwritten
    // before they have been handled.
    if (!r) r = &m_Records.emplace_back();
    // Overwrites what an earlier datagram left, so old bytes behind a short new one can't pass for
    // its content.
    std::memset(r->data, 0xA5, sizeof r->data);
    uint32_t length = 0;
    if (!m_Port->ReceiveFrom(r->data, sizeof r->data, &length, &r->address, &r->port)) return false;
    // A reported length beyond the buffer is cut, so a reader using the record's length stays
    // inside its data.
    r->length = std::min<uint32_t>(length, sizeof r->data);
    // The state changes only after a successful receive; a failed one leaves the record as it was,
    // ready for the next try.
    r->state = 2;
    return true;
}

// Finds a filled record without taking it. Unless the caller releases it, the next call returns
// the same one. The search runs from the end, so the order needn't be that of arrival.
bool CZRNetEndpoint::NextReceived(uint32_t* index, uint32_t* address, uint16_t* port) {
    for (size_t i = m_Records.size(); i-- > 0;) {
        if (m_Records[i].state != 2) continue;
        *index = static_cast<uint32_t>(i);
        *address = m_Records[i].address;
        *port = m_Records[i].port;
        return true;
    }
    return false;
}

void CZRNetEndpoint::Release(uint32_t index) {
    // An index past the end is ignored. The record keeps its place and is reused by a later read.
    if (index < m_Records.size()) m_Records[index].state = 0;
}

// ---- transport ----

CZRNetTransport* CZRNetTransport::Global() { return lockstep_detail::g_GlobalTransport; }
void CZRNetTransport::SetGlobal(CZRNetTransport* transport) { lockstep_detail::g_GlobalTransport = transport; }

// Milliseconds to wait after a request round: 100 after round 0, 1000 after round 2, and 1000
// again from round 6 on.
uint32_t CZRNetTransport::NackInterval(uint32_t round) {
    static constexpr uint32_t kTable[7] = {100, 500, 1000, 2000, 3000, 5000, 1000};
    return round < 7 ? kTable[round] : 1000;
}

uint32_t CZRNetTransport::NackInterval(uint32_t round, const TLockstepConfig& config) {
    // Multiplied in 64 bits so that a large percentage can't overflow. At 50 percent, round 2
    // gives 1000 * 50 / 100 = 500 ms.
    const uint64_t scaled = static_cast<uint64_t>(NackInterval(round)) * config.nackScalePercent / 100;
    // At least 1 ms, so a very small scale can't make a timer due at the moment it is posted.
    return scaled ? static_cast<uint32_t>(scaled) : 1;
}

// Mirrors the timers posted by OnTickEvent; a change to the posting there must be repeated here.
// Round 0 counts twice: at 100 percent the sum starts 100 + 100 + 500.
uint32_t CZRNetTransport::SplitDelay(const TLockstepConfig& config) {
    // The round sent when the tick's time runs out posts the first timer; the network is split
    // when the timer after the last round fires.
    uint32_t total = NackInterval(0, config);
    for (uint32_t r = 0; r < kSplitRound; ++r) total += NackInterval(r, config);
    return total;
}

// Blends the previous length with the slowest suggestion. With previous 200, high 300, tickPercent
// 110 and lambdaPercent 25, the target is 330 and the result (200 * 75 + 25 * 330) / 100 = 232.
// The arithmetic is unsigned, so lambdaPercent has to lie between 0 and 100.
uint32_t CZRNetTransport::NextTickLength(uint32_t previous, uint32_t high, const TLockstepConfig& c) {
    const uint32_t l = c.lambdaPercent;
    uint32_t length = (previous * (100 - l) + l * (high * c.tickPercent / 100)) / 100;
    // The limits apply after the blend, so one very slow peer can't push a tick beyond
    // maxTickSize.
    if (length < c.minTickSize)
        length = c.minTickSize;
    else if (length > c.maxTickSize)
        length = c.maxTickSize;
    return length;
}

// Needs own >= low, as the difference is unsigned; AdvanceTick ensures it by starting low at its
// own value. With own 150, low 100 and delayPercent 50 the delay is 25, but a tick of 40 caps it
// at 20.
uint32_t CZRNetTransport::LocalDelay(uint32_t own, uint32_t low, uint32_t length, const TLockstepConfig& c) {
    const uint32_t delay = (own - low) * c.delayPercent / 100;
    return delay > length / 2 ? length / 2 : delay;
}

bool CZRNetTransport::ShowsWaitingMessage(uint32_t waitedMs) {
    // Whole seconds, so 3000 to 3999 ms all count as 3. At exactly 15000 ms nothing is shown,
    // while 15500 shows a message because it is past the limit and 15 divides by 5.
    const uint32_t s = waitedMs / 1000;
    return s == 3 || s == 6 || s == 11 || (waitedMs > 15000 && s % 5 == 0);
}

// The addresses are in host order and zero marks an unused place. The index of an address is kept
// as the slot that later identifies its player; a null array gives a transport without peers.
CZRNetTransport::CZRNetTransport(const uint32_t addresses[8], CEventQueue* queue, ILockstepHost& host,
                                 std::unique_ptr<ILockstepPort> port, const TOptions& options)
    : m_Host(host), m_Queue(queue), m_Config(options.config), m_LocalAddresses(options.localAddresses),
      m_UseShellAddresses(options.localAddresses.empty()), m_Cur(std::make_unique<TTickBuffer>()),
      m_Prev(std::make_unique<TTickBuffer>()), m_Key(options.key) {
    bool localSet = false;
    for (int32_t i = 0; i < 8; ++i) {
        m_Addresses[i] = addresses ? addresses[i] : 0;
        const uint32_t a = m_Addresses[i];
        if (!a) continue;
        if (IsLocalAddress(a)) {
            // The first local address wins. A further one is neither the local slot nor a peer, or
            // this computer would wait for data from itself.
            if (localSet) {
                LogMessage("\r\n Local address already assigned");
                continue;
            }
            localSet = true;
            m_LocalAddr = a;
            m_LocalPort = m_Config.transPort;
            m_LocalSlot = i;
            LogMessage("\r\n \nLocal addr: %u.%u.%u.%u", a >> 24, (a >> 16) & 255, (a >> 8) & 255, a & 255);
            continue;
        }
        m_ProbeAddresses.push_back(a);
        // Slots that share an address share one peer, which keeps the first slot's number. A
        // second entry would wait for datagrams that FindPeer assigns to the first.
        const bool known = std::any_of(m_Peers.begin(), m_Peers.end(), [&](const TNetPeer& p) { return p.address == a; });
        if (known) continue;
        TNetPeer& peer = m_Peers.emplace_back();
        peer.address = a;
        peer.port = m_Config.transPort;
        peer.slot = i;
        LogMessage("\nAdded peer %u.%u.%u.%u", a >> 24, (a >> 16) & 255, (a >> 8) & 255, a & 255);
    }
    // A fresh nonce for every game: datagrams recorded in another game under the same key carry
    // another one. Without random bytes from the system the clock and the address still give
    // each game its own.
    m_Nonce = options.nonce;
    // A nonzero nonce from the options is used as given; the system is asked for random bytes only
    // without one.
    if (!m_Nonce && !PlatformRandomBytes(&m_Nonce, sizeof m_Nonce))
        m_Nonce = (static_cast<uint64_t>(m_Host.Now()) << 32 | m_LocalAddr) ^ reinterpret_cast<uintptr_t>(this);
    // A zero receiver nonce in a datagram means that its sender hasn't heard of this computer yet,
    // so zero can't serve as a real nonce.
    if (!m_Nonce) m_Nonce = 1;
    m_Endpoint = std::make_unique<CZRNetEndpoint>(std::move(port), m_Key);
    // The sender's address, port and nonce go into each seal, so they must be set before the first
    // batch is sent. Peers check the tag against the address they received from.
    m_Endpoint->SetSender(m_LocalAddr, m_LocalPort);
    m_Endpoint->SetNonce(m_Nonce);
    // Without an address of its own the socket takes any port the system gives.
    const uint32_t bindAddr = options.bindLocal ? m_LocalAddr : 0;
    // A failed bind doesn't stop the construction; the error is kept in m_BindError besides being
    // logged.
    if ((m_BindError = m_Endpoint->Bind(bindAddr, m_LocalPort)))
        LogMessage("\r\n Network transport can not bind %s:%u: %s", lockstep_detail::Dotted(bindAddr).c_str(), m_LocalPort,
                   m_BindError);
    m_Host.AppendToRunName(lockstep_detail::Dotted(m_LocalAddr).c_str());
    // These bytes go straight to the port, without the endpoint's queue or seal; the timer event
    // repeats them while the option is on.
    if (m_Config.fwDebugEnable && m_Endpoint->Port()) {
        static const uint8_t kProbe[4] = {'q', 'r', 'p', 'e'};
        for (uint32_t a : m_ProbeAddresses) m_Endpoint->Port()->SendTo(kProbe, 4, a, m_Config.transPort);
    }
    // Without this option the file stays null, and Log returns before formatting anything.
    if (m_Config.log) {
        FileMkDir("", "logs");
        m_LogFile = FileOpen("logs/transport.log", FILE_WRITE | FILE_CREATE | FILE_REPLACE | FILE_SHARE_READ);
    }
    m_LogOrigin = m_Host.Now();
    m_Inert = 0;
}

CZRNetTransport::~CZRNetTransport() {
    // Pending timers hold a plain pointer to this object, so they must leave the queue before it
    // goes away.
    CancelTimers();
    // Another transport may have become the global one in the meantime; that setting has to stay.
    if (Global() == this) SetGlobal(nullptr);
}

bool CZRNetTransport::IsLocalAddress(uint32_t address) const {
    // Decided once in the constructor: an empty list in the options means the net shell is asked
    // instead.
    if (m_UseShellAddresses) {
        CSockShell* shell = GetNetShell();
        // The shell is asked with the bytes swapped, whereas this class keeps host order. Without
        // a shell no address counts as local.
        return shell && shell->IsLocalAddress(__builtin_bswap32(address));
    }
    return std::find(m_LocalAddresses.begin(), m_LocalAddresses.end(), address) != m_LocalAddresses.end();
}

// Unsigned subtraction stays right when the clock wraps: a reading of 50 with an origin of
// 0xFFFFFFCE gives 100.
uint32_t CZRNetTransport::LogTime() { return m_Host.Now() - m_LogOrigin; }

void CZRNetTransport::Log(const char* format, ...) {
    if (!m_LogFile) return;
    char line[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n <= 0) return;
    // vsnprintf returns the length the text would have had. For a text of 600 characters only the
    // 511 really in the buffer are written.
    m_LogFile->Write(line, static_cast<uint32_t>(std::min<size_t>(static_cast<size_t>(n), sizeof line - 1)));
}

// Returns an index into m_Peers, or -1 when address and port don't both match. The last hit is
// tried first, since datagrams often come in runs from one peer.
int32_t CZRNetTransport::FindPeer(uint32_t address, uint16_t port) {
    const int32_t n = static_cast<int32_t>(m_Peers.size());
    // The bound is checked before the remembered index is used, as Stop empties the list.
    if (m_LastPeer < n && m_Peers[m_LastPeer].address == address && m_Peers[m_LastPeer].port == port) return m_LastPeer;
    for (int32_t i = 0; i < n; ++i) {
        if (m_Peers[i].address == address && m_Peers[i].port == port) {
            m_LastPeer = i;
            return i;
        }
    }
    return -1;
}

bool CZRNetTransport::IsPeerComplete(const TNetPeer& peer, uint32_t tick) const {
    // A dropped peer counts as complete, so ticks no longer wait for it. SplitNetwork relies on
    // this to get the game moving again.
    if (peer.dropped) return true;
    const TPeerTick* t = peer.Find(tick);
    return t && t->IsComplete();
}

// True as well when there are no peers, which lets a game with one computer advance without
// waiting.
bool CZRNetTransport::IsTickComplete(uint32_t tick) const {
    for (const TNetPeer& p : m_Peers)
        if (!IsPeerComplete(p, tick)) return false;
    return true;
}

void CZRNetTransport::ProcessDatagrams() {
    // Stop releases the endpoint, and calls made after that must do nothing.
    if (!m_Endpoint) return;
    // Empties the port before anything is parsed, so the records hold what has arrived even if
    // handling it advances the tick.
    while (m_Endpoint->ReadDatagram()) {
    }
    uint32_t index = 0, address = 0;
    uint16_t port = 0;
    while (m_Endpoint->NextReceived(&index, &address, &port)) {
        // Copy out: handling the datagram may advance the tick, which reads nothing of the
        // records, but the record is freed first so that nothing is handled twice.
        uint8_t data[lockstep::kDatagramSize];
        // Length and bytes must be taken before Release, because a freed record may be filled by
        // the next read.
        const uint32_t length = m_Endpoint->RecordLength(index);
        std::memcpy(data, m_Endpoint->RecordData(index), length);
        m_Endpoint->Release(index);
        ParseDatagram(data, length, address, port);
    }
}

// Checks run from sender to tag, game, split state, format and tick, and each failure ends the
// handling. Only what passes them may touch the arrival times and tick records.
void CZRNetTransport::ParseDatagram(const uint8_t* data, uint32_t length, uint32_t address, uint16_t port) {
    // Dumps the first four bytes for ticks below debugDumpTick, ahead of the checks, so refused
    // datagrams show up too.
    if (m_Cur->tick < m_Config.debugDumpTick) {
        LogMessage("============= datagram ==============\n========= from: %u.%u.%u.%u:%u =========\n%c%c%c%c"
                   "...\n=====================================\n",
                   address >> 24, (address >> 16) & 255, (address >> 8) & 255, address & 255, port,
                   length > 0 ? data[0] : ' ', length > 1 ? data[1] : ' ', length > 2 ? data[2] : ' ',
                   length > 3 ? data[3] : ' ');
    }
    const int32_t sender = FindPeer(address, port);
    lockstep::THeader h;
    const uint8_t* fragment = nullptr;
    uint32_t fragLength = 0;
    if (sender < 0) {
        ++m_Refused;
        return;
    }
    // The tag first: nothing of a datagram that a holder of the key did not make is read.
    if (!lockstep::TagMatches(data, length, m_Key, address, port)) {
        ++m_Forged;
        Refusing(ERefusal::WrongKey, address, port);
        return;
    }
    // A false result can also mean that the datagram was kept for later; it then comes back
    // through this method once the peer is confirmed.
    if (!OfThisGame(sender, data, length)) return;
    if (m_Peers[sender].split) {
        // The peer plays on alone, and so does this computer: nothing of it counts any more.
        ++m_Refused;
        Refusing(ERefusal::Dropped, address, port);
        return;
    }
    uint32_t words[lockstep::kWordCount];
    // A nonzero result is an error; only after success are the header, fragment and words used.
    if (lockstep::DecodeDatagram(data, length, &h, &fragment, &fragLength, words)) {
        ++m_Refused;
        return;
    }
    const uint32_t cur = m_Cur->tick;
    // At tick 12 this accepts 11, 12 and 13. A peer that is behind still asks for the previous
    // tick, and one that advanced first already sends the next. End notices pass whatever their
    // tick.
    if (!(h.flags & lockstep::FLAG_END) && h.tick != m_Prev->tick && h.tick != cur && h.tick != cur + 1) {
        ++m_Refused;
        return;
    }
    if (h.flags & lockstep::FLAG_RESENT) {
        // The true arrival of resent data would inflate the next suggested length, so the previous
        // tick's delay is used instead. If that tick began at 1000 with its last arrival at 1080
        // and this one began at 1200, the result is 1280.
        const uint32_t shifted = m_Prev->lastArrival - m_Prev->startTime + m_Cur->startTime;
        m_Cur->lastArrival = std::max(m_Cur->lastArrival, shifted);
    } else if (h.tick == cur) {
        m_Cur->lastArrival = m_Host.Now();
    }
    int32_t p = sender;
    // A datagram that names nobody, or names this computer, concerns the sender itself. Any other
    // address must belong to a known peer, whose record is then meant.
    if (h.regardedAddr && !(h.regardedAddr == m_LocalAddr && h.regardedPort == m_LocalPort)) {
        p = FindPeer(h.regardedAddr, h.regardedPort);
        if (p < 0) {
            ++m_Refused;
            return;
        }
    }
    if (h.flags & (lockstep::FLAG_DATA | lockstep::FLAG_EMPTY)) {
        TNetPeer& peer = m_Peers[p];
        TPeerTick* rec = peer.Find(h.tick);
        // Data forwarded on another peer's behalf only fills what is still missing.
        if (p != sender && rec && rec->IsComplete()) return;
        // The first fragment to arrive, whatever its index, creates the record and fixes the
        // tick's details; later ones are compared with them.
        if (!rec) {
            auto fresh = std::make_unique<TPeerTick>();
            fresh->tick = h.tick;
            fresh->totalLength = h.totalLength;
            fresh->stateHash = h.stateHash;
            fresh->fragCount = h.fragCount;
            fresh->suggestedLength = h.suggestedLength;
            fresh->payloadCrc = h.payloadCrc;
            fresh->pauseFlag = (h.flags & lockstep::FLAG_PAUSE) ? 1 : 0;
            fresh->emptyFlag = (h.flags & lockstep::FLAG_EMPTY) ? 1 : 0;
            std::memcpy(fresh->words, words, sizeof words);
            rec = peer.ticks.emplace_back(std::move(fresh)).get();
        } else if (std::memcmp(rec->words, words, sizeof words) != 0 || rec->totalLength != h.totalLength ||
                   rec->fragCount != h.fragCount ||
                   rec->payloadCrc != h.payloadCrc || rec->stateHash != h.stateHash ||
                   rec->suggestedLength != h.suggestedLength || rec->pauseFlag != ((h.flags & lockstep::FLAG_PAUSE) ? 1u : 0u) ||
                   rec->emptyFlag != ((h.flags & lockstep::FLAG_EMPTY) ? 1u : 0u)) {
            // Every fragment of a tick carries the same tick information as the first.
            ++m_Refused;
            return;
        }
        // Only the first datagram sets the arrival time; repeats and later fragments leave it
        // alone.
        if (!rec->arrived) {
            rec->firstArrival = m_Host.Now();
            rec->arrived = 1;
        }
        // A fragment already marked isn't copied again, so duplicates don't change the payload.
        if (h.totalLength && !rec->fragments[h.fragIndex]) {
            std::memcpy(rec->payload + h.fragIndex * lockstep::kFragmentSize, fragment, fragLength);
            rec->fragments[h.fragIndex] = 1;
            // A record whose fragments are all in but whose checksum does not match was damaged
            // on the way; it starts over so that the data sent again can fill it.
            bool all = true;
            for (uint32_t i = 0; i < rec->fragCount && all; ++i) all = rec->fragments[i] != 0;
            if (all && !rec->IsComplete()) std::memset(rec->fragments, 0, sizeof rec->fragments);
        }
        // Raised for partial and repeated data too, because OnTickEvent tests completeness itself.
        // It may advance the tick and erase old records, so rec isn't used after this.
        OnTickEvent(EV_DATA, h.tick, p, -1);
    } else if (h.flags & lockstep::FLAG_END) {
        OnTickEvent(EV_END, h.tick, p, -1);
    } else if (h.flags & lockstep::FLAG_NACK) {
        // The answer goes to the sender in either case. The last argument names the peer whose
        // data is wanted, or is -1 for this computer's own.
        OnTickEvent(EV_NACK, h.tick, sender, p == sender ? -1 : p);
    }
}

// True means the caller may go on reading the datagram. A peer starts unconfirmed and becomes
// confirmed once it returns this computer's nonce, which shows that the datagram isn't from
// another game.
bool CZRNetTransport::OfThisGame(int32_t sender, const uint8_t* data, uint32_t length) {
    TNetPeer& peer = m_Peers[sender];
    const lockstep::TGameStamp stamp = lockstep::ReadStamp(data, length);
    const bool provesUs = stamp.receiver == m_Nonce;
    if (peer.confirmed) {
        // The peer's nonce is fixed for the game: one made with another is of another game, even
        // when it names this computer's (a forgery under the key).
        if (stamp.sender == peer.nonce) return true;
    } else if (provesUs) {
        // The first datagram that carries this computer's nonce settles the peer's; what it sent
        // before it had heard of this computer is read now if it is of the same game.
        peer.nonce = stamp.sender;
        // Set before the replay: ParseDatagram comes back here for each early datagram and must
        // find the peer confirmed.
        peer.confirmed = true;
        // The list is moved out first, so the replay walks a local copy that nothing called from
        // the loop can change.
        std::vector<std::vector<uint8_t>> early = std::move(peer.early);
        peer.early.clear();
        const uint32_t address = peer.address;
        const uint16_t port = peer.port;
        for (const std::vector<uint8_t>& d : early) {
            if (lockstep::ReadStamp(d.data(), d.size()).sender == stamp.sender)
                ParseDatagram(d.data(), static_cast<uint32_t>(d.size()), address, port);
            else {
                ++m_OtherGame;
                Refusing(ERefusal::OtherGame, address, port);
            }
        }
        return true;
    } else if (stamp.receiver == 0) {
        // The peer has heard nothing of this computer yet: it is answered with the nonce it sent,
        // so that its next datagrams can prove they are of this game. (One that names another
        // nonce of this computer's is of another game and teaches nothing.)
        peer.nonce = stamp.sender;
        static constexpr size_t kEarlyLimit = 64;
        // At 64 kept datagrams the oldest makes room. Its tick data can still be had through a
        // request round.
        if (peer.early.size() >= kEarlyLimit) peer.early.erase(peer.early.begin());
        peer.early.emplace_back(data, data + length);
        return false;
    }
    // Reached by a confirmed peer with a different nonce, and by an unconfirmed one that names a
    // nonzero nonce other than this computer's.
    ++m_OtherGame;
    Refusing(ERefusal::OtherGame, peer.address, peer.port);
    return false;
}

// A reason without a branch of its own gets the last text, so a new ERefusal value needs a line
// here.
std::string CZRNetTransport::RefusalText(ERefusal reason, uint32_t address, uint16_t port) {
    const std::string from = lockstep_detail::Dotted(address) + ":" + std::to_string(port);
    if (reason == ERefusal::WrongKey)
        return "Datagrams from " + from + " are refused: their tag does not match this game's key (a wrong shared key?)";
    if (reason == ERefusal::Dropped)
        return "Datagrams from " + from + " are refused: its player was dropped after a long silence; the games have split";
    return "Datagrams from " + from + " are refused: they belong to another game";
}

// Reports each reason once per transport, whichever peer caused it first; the callers' counters
// keep the full numbers. The flag is set before the callback runs.
void CZRNetTransport::Refusing(ERefusal reason, uint32_t address, uint16_t port) {
    bool& said = m_Said[static_cast<int>(reason)];
    if (said) return;
    said = true;
    const std::string text = RefusalText(reason, address, port);
    LogMessage("\r\n %s", text.c_str());
    m_Host.ConsolePrint(text.c_str());
    if (onRefusing) onRefusing(reason, address, port);
}

intptr_t CZRNetTransport::OnEvent(TEvent* event) {
    // Other events are ignored. The tick argument is only a filler, as the timer case works with
    // the current tick.
    if (event->code == kNackTimerCode && event->p1 == kNackTimerId) OnTickEvent(EV_TIMER, 0xFFFFFFFFu, -1, -1);
    return 0;
}

void CZRNetTransport::PostTimer(uint32_t delay) {
    // Without a queue no timer fires, so the repeated request rounds and the split don't happen.
    if (!m_Queue) return;
    TEvent e;
    e.targetKind = EVT_OBJECT;
    e.target = static_cast<IEventTarget*>(this);
    e.code = kNackTimerCode;
    e.p1 = kNackTimerId;
    e.time = m_Host.Now();
    // The host's clock gives both times, so the delay counts from the moment of posting.
    e.due = e.time + delay;
    e.serial = NextSystemSerial();
    m_Queue->Post(e);
}

void CZRNetTransport::CancelTimers() {
    // Matches on target and code, which leaves other objects' timers in the queue.
    if (m_Queue) m_Queue->CancelEvents(static_cast<IEventTarget*>(this), kNackTimerCode);
}

ErrName CZRNetTransport::SendTick() {
    Log("%10d - DATA SEND   - tick %d - ALL \n", LogTime(), m_Cur->tick);
    if (m_Peers.empty()) return nullptr;
    // The batch is queued once and sealed separately for each peer in the loop below.
    m_Endpoint->QueueData(m_Cur->tick, m_Cur->suggestedLength, m_Cur->stateHash, m_Cur->pauseFlag, m_Cur->payload,
                          m_Cur->payloadLength, false, 0, 0, m_Cur->words);
    // The first failed send ends the loop; peers not reached have to request the data in their own
    // rounds.
    for (size_t i = m_Peers.size(); i-- > 0;)
        if (ErrName err = m_Endpoint->SendBatch(m_Peers[i])) return err;
    return nullptr;
}

void CZRNetTransport::ShowWaiting(const TNetPeer& peer, uint32_t waitedMs) {
    if (!ShowsWaitingMessage(waitedMs)) return;
    TLockstepPlayer player;
    // Nothing is shown when the address has no player, since the text needs a name.
    if (!PlayerForAddress(peer.address, &player)) return;
    m_Host.ConsolePrint(
        m_Host.Translate("Waiting for player %s1 (%d2)", player.name.c_str(), static_cast<int32_t>(waitedMs / 1000)).c_str());
}

// Plain rounds ask each late peer for its own data. Regarding rounds ask every peer about each
// late one, which helps when a peer's data reached others but not this computer.
ErrName CZRNetTransport::NackRound(bool regarding, uint32_t waitedMs) {
    ++m_NackCount;
    if (m_Config.printNacks) {
        char text[16];
        std::snprintf(text, sizeof text, "%u", m_NackCount);
        m_Host.ConsolePrint(text);
    }
    const uint32_t t = m_Cur->tick;
    ErrName first = nullptr;
    if (!regarding) {
        // One batch serves all the late peers here, because the request names nobody.
        m_Endpoint->QueueNack(t, 0, 0);
        for (size_t i = m_Peers.size(); i-- > 0;) {
            const TNetPeer& peer = m_Peers[i];
            if (IsPeerComplete(peer, t)) continue;
            Log("%10d - NACK SEND   - tick %d - %s\n", LogTime(), t, lockstep_detail::Dotted(peer.address).c_str());
            ShowWaiting(peer, waitedMs);
            if (ErrName err = m_Endpoint->SendBatch(peer)) return err;
        }
        return nullptr;
    }
    for (size_t i = m_Peers.size(); i-- > 0;) {
        const TNetPeer& x = m_Peers[i];
        if (IsPeerComplete(x, t)) continue;
        Log("%10d - NACK SEND   - tick %d - ALL REGARDING PEER - %s\n", LogTime(), t, lockstep_detail::Dotted(x.address).c_str());
        ShowWaiting(x, waitedMs);
        // The request names x, so each late peer needs a batch of its own. It also goes to x,
        // which finds its own address in it and answers with its own data.
        m_Endpoint->QueueNack(t, x.address, x.port);
        for (size_t j = m_Peers.size(); j-- > 0;) {
            ErrName err = m_Endpoint->SendBatch(m_Peers[j]);
            // A failed send doesn't keep the other peers from being asked about x; the first error
            // is returned after that.
            if (err && !first) first = err;
        }
        if (first) return first;
    }
    return nullptr;
}

// The one place where arrivals, requests, timers and the end of a tick's time decide what happens
// next. m_Waiting is set while that time has run out but data is still missing.
ErrName CZRNetTransport::OnTickEvent(uint32_t kind, uint32_t tick, int32_t peer, int32_t regarded) {
    if (m_Inert) return nullptr;
    const int32_t peerCount = static_cast<int32_t>(m_Peers.size());
    switch (kind) {
    case EV_DATA:
        if (peer >= 0 && peer < peerCount)
            Log("%10d - DATA RECVD. - tick %d - %s \n", LogTime(), tick, lockstep_detail::Dotted(m_Peers[peer].address).c_str());
        // Tests the current tick whatever tick the data belongs to; data for the next tick just
        // waits in its record.
        if (IsTickComplete(m_Cur->tick)) {
            m_Cur->completionTime = m_Host.Now();
            // Before the tick's time is over, complete data only sets the completion time;
            // EV_TICK_OVER then does the advance.
            if (m_Waiting) return AdvanceTick();
        }
        return nullptr;
    case EV_NACK: {
        // Only two buffers are kept, so a request for any other tick gets no answer.
        TTickBuffer* own = tick == m_Cur->tick ? m_Cur.get() : tick == m_Prev->tick ? m_Prev.get() : nullptr;
        const bool validP = peer >= 0 && peer < peerCount;
        if (regarded < 0) {
            if (validP) Log("%10d - NACK RECVD. - tick %d - %s \n", LogTime(), tick, lockstep_detail::Dotted(m_Peers[peer].address).c_str());
            if (!validP || !own) return nullptr;
            Log("%10d - DATA SEND   - tick %d - %s\n", LogTime(), tick, lockstep_detail::Dotted(m_Peers[peer].address).c_str());
            // Marked as resent, so the receiver doesn't take its late arrival as a measure of the
            // connection.
            m_Endpoint->QueueData(own->tick, own->suggestedLength, own->stateHash, own->pauseFlag, own->payload,
                                  own->payloadLength, true, 0, 0, own->words);
            return m_Endpoint->SendBatch(m_Peers[peer]);
        }
        if (regarded >= peerCount) return nullptr;
        const TNetPeer& x = m_Peers[regarded];
        Log("%10d - NACK RECVD. - tick %d - REGARGING - %s \n", LogTime(), tick, lockstep_detail::Dotted(x.address).c_str());
        const TPeerTick* rec = x.Find(tick);
        // Only a complete record with a matching checksum is passed on, so damaged or partial data
        // doesn't spread.
        if (!validP || !rec || !rec->IsComplete()) return nullptr;
        Log("%10d - DATA SENDRP - tick %d - %s\n", LogTime(), tick, lockstep_detail::Dotted(x.address).c_str());
        m_Endpoint->QueueData(rec->tick, rec->suggestedLength, rec->stateHash, rec->pauseFlag, rec->payload,
                              rec->emptyFlag ? 0 : rec->totalLength, true, x.address, x.port, rec->words);
        return m_Endpoint->SendBatch(m_Peers[peer]);
    }
    case EV_END:
        if (!m_Peers.empty()) {
            m_Endpoint->QueueEnd(m_Cur->tick);
            for (size_t i = m_Peers.size(); i-- > 0;)
                if (m_Endpoint->SendBatch(m_Peers[i])) break;
        }
        // Set with or without peers, and even if a send failed, so the end doesn't depend on the
        // network.
        m_EndGame = true;
        return nullptr;
    case EV_TICK_OVER: {
        // The request rounds are already running; starting them again would reset the round and
        // postpone the split.
        if (m_Waiting) return nullptr;
        // Tick 0 has no peer data to wait for, so the first advance happens at once.
        if (m_Cur->tick == 0 || IsTickComplete(m_Cur->tick)) return AdvanceTick();
        ErrName err = NackRound(false, 0);
        m_NackRound = 0;
        PostTimer(NackInterval(0, m_Config));
        m_Waiting = 1;
        return err;
    }
    // One further request round for each timer, until kSplitRound rounds have passed without
    // complete data.
    case EV_TIMER: {
        if (m_Config.fwDebugEnable && m_Endpoint->Port()) {
            static const uint8_t kProbe[4] = {'q', 'r', 'p', 'e'};
            for (uint32_t a : m_ProbeAddresses) m_Endpoint->Port()->SendTo(kProbe, 4, a, m_Config.transPort);
        }
        if (m_NackRound >= kSplitRound) {
            SplitNetwork();
            return nullptr;
        }
        uint32_t waited = 0;
        // Adds up the intervals of the rounds already run: at 100 percent, round 3 reports 100 +
        // 500 + 1000 = 1600 ms.
        for (uint32_t r = 0; r < m_NackRound; ++r) waited += NackInterval(r, m_Config);
        const uint32_t interval = NackInterval(m_NackRound, m_Config);
        // Rounds 0 to 2 ask just the late peers; from round 3 on every peer is asked about them.
        ErrName err = NackRound(m_NackRound >= 3, waited);
        // Cancelling before posting keeps one timer pending; two would run through the rounds too
        // fast.
        CancelTimers();
        PostTimer(interval);
        ++m_NackRound;
        return err;
    }
    default:
        return nullptr;
    }
}

void CZRNetTransport::SplitNetwork() {
    LogMessage("------ Attempt to split the network ------");
    // Only peers whose data is still missing are cut off. The split flag makes ParseDatagram
    // refuse what they send later, while dropped alone doesn't.
    for (TNetPeer& p : m_Peers)
        if (!IsPeerComplete(p, m_Cur->tick)) p.dropped = 1, p.split = true;
    m_PlayersDropped = true;
    // The late peers now count as complete, so this event finds the tick complete and advances it
    // if it was waiting. Peer -1 just leaves out the log line.
    OnTickEvent(EV_DATA, m_Cur->tick, -1, -1);
}

void CZRNetTransport::DropPeer(TNetPeer& peer) {
    peer.dropped = 1;
    m_PlayersDropped = true;
}

// Hands the finished tick's payloads to the host; dropped peers and empty ticks contribute
// nothing.
void CZRNetTransport::LoadPeerCommands(uint32_t tick) {
    for (size_t i = m_Peers.size(); i-- > 0;) {
        TNetPeer& peer = m_Peers[i];
        if (peer.dropped) continue;
        const TPeerTick* rec = peer.Find(tick);
        if (!rec || rec->emptyFlag) continue;
        const TZRSockAddr address = TZRSockAddr::FromIPv4(peer.address, peer.port);
        if (ErrName err = m_Host.AddPeerCommands(rec->payload, rec->totalLength, peer.slot, address)) {
            // The same bytes reach every computer, so every computer refuses them at the same
            // tick and drops the same peer.
            LogMessage("\r\n Unreadable commands from %s in tick %u (%s): peer dropped", lockstep_detail::Dotted(peer.address).c_str(),
                       tick, err);
            DropPeer(peer);
        }
    }
}

// Ends tick n and starts n + 1. Peer commands are loaded and the state hashed before the buffers
// are swapped; local commands are sent before the pump runs; the desync check comes last, on the
// buffer that has become the previous one.
ErrName CZRNetTransport::AdvanceTick() {
    const uint32_t n = m_Cur->tick;
    if (n == 1) m_LogOrigin = m_Host.Now();
    if (!m_Host.IsAdvanceExpected()) Log(">>>ADVANCE TICK CALLED IN WRONG TIME.\n The game *will* desinc.<<<\n");
    // Step 2: the peers' commands of tick n. The first tick's data counts too, so that a
    // command issued before the first advance runs on every computer, not only on its own.
    if (n != 0) LoadPeerCommands(n);
    // Taken before the pump runs, and sent with tick n + 1 so that the peers can compare it with
    // theirs.
    const CZRGameHashes hashes = m_Host.StateHashes(n + 1);
    const uint32_t hash = hashes.Combined();
    m_History.push_back({n + 1, hashes});
    // Bounds the history; a desync report lists what is left in it.
    if (m_History.size() > kHistoryLength) m_History.pop_front();
    const uint32_t now = m_Host.Now();

    uint32_t length = 0, suggestion = 0, delay = 0;
    // The first ten ticks, n from 0 to 9, take their lengths from the table instead of measured
    // arrivals.
    if (n < 10) {
        length = kFirstTicks[n];
        suggestion = length;
    } else {
        // Time until the last arrival plus one: a start at 5000 and an arrival at 5120 give 121.
        // The extra 1 keeps it above zero, which the loop below reads as no suggestion.
        suggestion = m_Cur->lastArrival - m_Cur->startTime + 1;
        // Starts with the value this computer sent for tick n, not the one just measured, because
        // the peers know only the sent one. High then comes from the same numbers on every side.
        uint32_t low = m_Cur->suggestedLength, high = m_Cur->suggestedLength;
        size_t taken = 0;
        for (const TNetPeer& p : m_Peers) {
            if (taken == 8) break;
            ++taken;
            const TPeerTick* rec = p.dropped ? nullptr : p.Find(n);
            const uint32_t v = rec ? rec->suggestedLength : 0;
            if (!v) continue;
            low = std::min(low, v);
            high = std::max(high, v);
        }
        length = NextTickLength(m_Cur->tickLength, high, m_Config);
        delay = LocalDelay(m_Cur->suggestedLength, low, length, m_Config);
    }

    uint32_t pauseMask = 0;
    for (size_t i = 0; i < m_Peers.size(); ++i) {
        if (m_Peers[i].dropped) continue;
        // Looks at the previous tick's flags, as the own flag kept below also comes from that
        // tick. A pause thus takes effect at the same advance on each computer.
        const TPeerTick* rec = m_Peers[i].Find(m_Prev->tick);
        if (rec && rec->pauseFlag) pauseMask |= 1u << i;
    }
    // Must be read before the swap, which makes m_Prev a different buffer.
    const uint32_t keptPause = m_Prev->pauseFlag;
    const uint32_t keptAnnounce = m_Prev->announceFlag;

    // The old current buffer stays available for requests and the desync check. The new one starts
    // as its copy, so each field that belongs to the new tick is overwritten below.
    std::swap(m_Prev, m_Cur);
    *m_Cur = *m_Prev;
    m_Cur->stateHash = hash;
    HashWords(hashes, m_Cur->words);
    m_Cur->tick = n + 1;
    m_Cur->pauseFlag = m_PauseRequest;
    m_Cur->announceFlag = m_AnnounceRequest;
    m_Cur->suggestedLength = suggestion;
    // With all three times equal, a tick in which nothing arrives later suggests a length of 1.
    m_Cur->startTime = m_Cur->completionTime = m_Cur->lastArrival = now;
    m_Cur->tickLength = length;

    Log("===========================================\n");
    Log("%10d - AdvanceTick - tick %d - pts. %d - sug. %d - del. %d \n", LogTime(), n + 1, length, suggestion, delay);
    // The request has been moved into the new tick's buffer; left set, it would toggle the pause
    // again at the next advance.
    m_PauseRequest = 0;

    {
        CZRPersistStreamSave s;
        s.AttachPort(std::make_unique<CZRMemPersistPort>());
        // PersistCatch turns exceptions into an error name, so a failed write can't leave the
        // advance half done.
        ErrName err = PersistCatch([&] { m_Host.WriteLocalCommands(s, lockstep::kMaxPayload); });
        const std::string& bytes = static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes();
        if (err || bytes.size() > lockstep::kMaxPayload) {
            LogMessage("\r\n The local commands of tick %u could not be written (%s)", n + 1, err ? err : "size");
            // The tick still goes out, marked empty, so the peers don't wait for data that
            // couldn't be written.
            m_Cur->payloadLength = 0;
        } else {
            std::memcpy(m_Cur->payload, bytes.data(), bytes.size());
            m_Cur->payloadLength = static_cast<uint32_t>(bytes.size());
        }
    }

    // A failed send does not stop the advance: the peers ask for the data again, while a pump
    // left out here would leave this computer one tick of commands behind all the others.
    const ErrName sendError = SendTick();
    if (sendError) LogMessage("\r\n Sending the data of tick %u failed: %s", n + 1, sendError);

    // While paused, the pending commands move on without a pump tick. The test uses the state
    // before any toggle below, so a new pause takes hold from the next advance.
    if (m_Host.IsPaused())
        m_Host.MovePendingToCurrent();
    else
        m_Host.RunPumpTick();

    if (keptPause || pauseMask) {
        // One toggle for any number of requests: two players pausing in the same tick pause the
        // game once.
        m_Host.SetPaused(!m_Host.IsPaused());
        // Peers' requests are reported unless this computer asked as well without announcing it;
        // its own request alone is reported only when announced.
        if ((pauseMask && (!keptPause || keptAnnounce)) || (!pauseMask && keptAnnounce)) {
            if (!pauseMask) {
                m_Host.ConsolePrint(m_Host.Translate("Pause toggled", nullptr, 0).c_str());
            } else {
                // Read after the toggle, so the text names the state just entered.
                const char* key = m_Host.IsPaused() ? "%s1 paused the game" : "%s1 unpaused the game";
                for (size_t i = 0; i < m_Peers.size(); ++i) {
                    if (!(pauseMask & (1u << i))) continue;
                    TLockstepPlayer player;
                    if (PlayerForAddress(m_Peers[i].address, &player))
                        m_Host.ConsolePrint(m_Host.Translate(key, player.name.c_str(), 0).c_str());
                }
            }
        }
    }

    m_Host.NewTick(length, delay);
    char line[128];
    std::snprintf(line, sizeof line, "\n\n[TICKCHANGE] Time=%d(%d + 0), Duration=%d, hash=0x%x\n",
                  static_cast<int32_t>(m_Host.TickTimeValue()), static_cast<int32_t>(n + 1),
                  static_cast<int32_t>(length), hash);
    m_Host.TickLog(line);

    // After the swap m_Prev is tick n, for which each peer still in the game has delivered its
    // hash.
    CheckDesync(*m_Prev);

    m_NackRound = 0;
    for (TNetPeer& p : m_Peers) {
        auto& ticks = p.ticks;
        // For n = 12 the new tick is 13, so records of tick 10 and older go while 11 to 13 stay.
        // Tick 12 is still needed to answer requests and read pause flags.
        ticks.erase(std::remove_if(ticks.begin(), ticks.end(),
                                   [&](const std::unique_ptr<TPeerTick>& t) { return (n + 1) - t->tick > 2; }),
                    ticks.end());
    }
    // A leftover timer would start a request round in the new tick before its time is over.
    CancelTimers();
    m_Waiting = 0;
    // The advance itself is finished; the value only tells the caller that the data didn't reach
    // each peer.
    return sendError;
}

namespace lockstep_detail {

// Formats one history line. The final hash is the XOR of the words: 0x5 and 0x3 would give 0x6.
std::string WordsLine(uint32_t tick, const uint32_t words[lockstep::kWordCount]) {
    char part[40];
    std::snprintf(part, sizeof part, "tick %u", tick);
    std::string line = part;
    uint32_t combined = 0;
    for (uint32_t i = 0; i < lockstep::kWordCount; ++i) {
        std::snprintf(part, sizeof part, " %s %08x", kStateHashWords[i].name, words[i]);
        line += part;
        combined ^= words[i];
    }
    std::snprintf(part, sizeof part, " hash %08x\n", combined);
    return line + part;
}

}  // namespace lockstep_detail

// Reads the peer's address from m_Desync, which CheckDesync fills in beforehand. The first write
// error ends the report and is returned.
ErrName CZRNetTransport::WriteReport(CFile* file, const TTickBuffer& buffer, const TPeerTick& peer,
                                     const std::string& differing) {
    char head[160];
    std::snprintf(head, sizeof head, "[DESYNC]\nTick=%u\nHash=0x%08x\nComparedTo=0x%08x\nPeer=%s\nDiffering=%s\n",
                  buffer.tick, buffer.stateHash, peer.stateHash, lockstep_detail::Dotted(m_Desync.peerAddress).c_str(),
                  differing.c_str());
    if (ErrName err = WriteText(file, head)) return err;
    // The words of the tick that differed, then those of the last ticks on this computer.
    if (ErrName err = HashesOfWords(buffer.words).Dump(file)) return err;
    for (const THashRecord& r : m_History) {
        uint32_t words[lockstep::kWordCount];
        HashWords(r.hashes, words);
        if (ErrName err = WriteText(file, lockstep_detail::WordsLine(r.tick, words))) return err;
    }
    if (ErrName err = WriteText(file, "\n[PEERHASHES]\n" + lockstep_detail::WordsLine(peer.tick, peer.words))) return err;
    // The state dump goes last, so the hashes are already written if it fails.
    return m_Host.DumpState(file);
}

// Compares a tick's combined hash with each peer's and returns 1 at the first mismatch, or 0. The
// single words aren't compared unless the combined hashes differ.
int32_t CZRNetTransport::CheckDesync(const TTickBuffer& buffer) {
    const uint32_t t = buffer.tick;
    // Tick 0 carries no data; tick 1 carries the hashes of the game's start.
    if (t == 0) return 0;
    for (size_t i = m_Peers.size(); i-- > 0;) {
        const TNetPeer& peer = m_Peers[i];
        if (peer.dropped) continue;
        const TPeerTick* rec = peer.Find(t);
        // A peer without a record for the tick can't be compared, which isn't treated as a
        // difference.
        if (!rec || rec->stateHash == buffer.stateHash) continue;
        // The words that differ, in their order; both computers name the same ones.
        std::string differing;
        for (uint32_t w = 0; w < lockstep::kWordCount; ++w) {
            if (buffer.words[w] == rec->words[w]) continue;
            // The empty string marks the first difference, so this has to run before the name is
            // appended.
            if (differing.empty()) m_Desync.firstWord = kStateHashWords[w].name;
            differing += differing.empty() ? "" : " ";
            differing += kStateHashWords[w].name;
        }
        m_Desync.tick = t;
        m_Desync.peerAddress = peer.address;
        const std::string folder = "logs/" + m_Host.RunName();
        // The parent folder is made first, as the run's folder is created inside it.
        FileMkDir("", "logs");
        FileMkDir("logs", m_Host.RunName().c_str());
        const std::string path = folder + "/desync.txt";
        if (std::unique_ptr<CFile> file = FileOpen(path.c_str(), FILE_WRITE | FILE_CREATE | FILE_REPLACE)) {
            if (ErrName err = WriteReport(file.get(), buffer, *rec, differing))
                LogMessage("\r\n The desynchronisation report %s is incomplete: %s", path.c_str(), err);
            // Closes the file before it is copied, so that the mirror gets the whole report.
            file.reset();
            m_Desync.path = path;
            m_Host.CopyToDebugMirror(path.c_str());
        } else {
            LogMessage("\r\n The desynchronisation report %s cannot be written", path.c_str());
        }
        LogMessage("\r\n Desync detected.");
        m_Host.MessageBox("DESYNC", m_Host.Translate("The game instances have become inconsistent.", nullptr, 0).c_str());
        // Set whether or not the report could be written; the mismatch alone ends the game.
        m_EndGame = true;
        m_Desynchronised = true;
        return 1;
    }
    return 0;
}

// For a peer that has left: left is set besides dropped, and ticks stop waiting for it at once. An
// unknown address changes nothing.
void CZRNetTransport::MarkPeerDropped(uint32_t address, uint16_t port) {
    for (TNetPeer& p : m_Peers) {
        if (p.address == address && p.port == port) {
            p.dropped = 1;
            p.left = true;
            return;
        }
    }
}

void CZRNetTransport::MarkPeerDropped(const TZRSockAddr& a) {
    if (!a.IsIPv4()) return;
    // Port and address are stored high byte first: 0x1F and 0x90 give port 8080. The result is in
    // host order, as in the peer list.
    const uint16_t port = static_cast<uint16_t>(a.bytes[2] << 8 | a.bytes[3]);
    const uint32_t address = static_cast<uint32_t>(a.bytes[4]) << 24 | static_cast<uint32_t>(a.bytes[5]) << 16 |
                             static_cast<uint32_t>(a.bytes[6]) << 8 | a.bytes[7];
    MarkPeerDropped(address, port);
}

// Maps an address to its slot and fetches the player there. The first slot with the address wins,
// and slot, which may be null, is written only on success.
bool CZRNetTransport::PlayerForAddress(uint32_t address, TLockstepPlayer* out, int32_t* slot) {
    int32_t found = -1;
    if (address == m_LocalAddr && m_LocalSlot >= 0) {
        found = m_LocalSlot;
    } else {
        for (int32_t i = 0; i < 8 && found < 0; ++i)
            if (m_Addresses[i] && m_Addresses[i] == address) found = i;
    }
    if (found < 0 || !m_Host.GetPlayer(found, out)) return false;
    if (slot) *slot = found;
    return true;
}

void CZRNetTransport::AnnounceDroppedPlayers() {
    for (TNetPeer& p : m_Peers) {
        // A player is handed to the computer once, however often peers drop later.
        if (!p.dropped || p.announced) continue;
        TLockstepPlayer player;
        int32_t slot = -1;
        if (!PlayerForAddress(p.address, &player, &slot)) continue;
        // A peer skipped here isn't marked as announced, so a later call looks at it again.
        if (player.status != 1 || player.outOfGame) continue;
        m_Host.ConsolePrint(m_Host.Translate("Player %s1 dropped\n", player.name.c_str(), 0).c_str());
        // Marked before the computer player starts, so a nested call wouldn't hand over the same
        // player twice.
        p.announced = true;
        m_Host.StartComputerPlayer(slot);
    }
}

// The figures are logged while the file is still open. Afterwards the timers, endpoint, log and
// peers are released, and the inert flag makes later tick events return at once.
void CZRNetTransport::Stop() {
    const uint32_t elapsed = LogTime();
    Log("**********************************\n");
    // Guards against dividing by zero when no time has passed. 30 requests in 60000 ms are shown
    // as 0.5 per second.
    Log("nacks: %u,  (per second: %f)\n", m_NackCount, elapsed ? m_NackCount * 1000.0 / elapsed : 0.0);
    Log("forged: %u\n", m_Forged);
    Log("**********************************\n");
    LogMessage("\r\n Lockstep: %u datagrams with a wrong tag dropped, %u of another game, %u refused", m_Forged,
               m_OtherGame, m_Refused);
    CancelTimers();
    m_Endpoint.reset();
    m_LogFile.reset();
    m_Peers.clear();
    m_Inert = 1;
}

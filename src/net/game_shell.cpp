/*
 * Runs the lobby of a session on the host and on its guests, up to the start message. The host
 * keeps accepted connections in a waiting list until their join request passes and then gives each
 * a slot; a guest has one connection, stored as the link of slot 0. Messages arrive as a fixed
 * header followed by a payload, and go to OnHostMessage or OnGuestMessage. Slots, player entries
 * and the session record must agree at all times. The callback may delete the shell, so code that
 * runs on after Report must check its answer.
 */
#include "net/game_shell.h"

#include "engine/core/le.h"
#include "engine/core/log.h"
#include "engine/graphics/event_queue.h"
#include "platform/clock.h"
#include "platform/os_random.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

ZR_IMPLEMENT_CLASS(CNGameShell, CNetCallback, "CNGameShell")

const char NETERR_DIFFERENTDATA[] = "\"different game data\"";

using namespace netsession;

namespace {

// Both timers use this event code; their ids tell OnEvent which one came.
constexpr uint32_t kPingTimerCode = 2;
constexpr intptr_t kPingTimerId = 0x10101;
// A connection that has not joined (password and player data) this long after it was accepted
// is closed, so that silent connections cannot hold the lobby's slots.
constexpr intptr_t kJoinSweepTimerId = 0x10102;
// The sweep looks once a second, so a silent connection is closed roughly 10 to 11 seconds after
// it was accepted.
constexpr uint32_t kJoinSweepMs = 1000;
constexpr uint32_t kJoinDeadlineMs = 10000;
// Unsent messages one connection may hold.
constexpr size_t kMaxPendingSends = 256;
constexpr uint32_t kPingDelayMs = 200;
constexpr uint8_t kPingsOwed = 3;
// A round trip longer than this is not a measurement but a forged or stale answer.
constexpr uint32_t kPingMaxRoundTripMs = 60000;
// The player index of a join answer that refuses the guest's game data.
constexpr uint16_t kRefusedData = 0xFFFE;

// Clearing the whole field does two jobs: the text always ends in a NUL, and the unused bytes are
// zero, which the full-width password comparison in OnWaitingJoin relies on.
void CopySessionText(char* out, size_t size, const char* text) {
    std::memset(out, 0, size);
    if (text) std::strncpy(out, text, size - 1);
}

bool NulWithin(const uint8_t* p, size_t size) { return std::memchr(p, 0, size) != nullptr; }

uint32_t SockAddrIPv4(const uint8_t raw[16]) {
    CTCPAddr a;
    a.SetSockAddr(raw);
    return a.GetAddress();
}

}  // namespace

// ---- wire records

void TRecord::Write(uint8_t* out) const {
    std::memcpy(out, name, kSessionNameSize);
    // Read refuses a name without a NUL inside its field, so the last byte is forced to be one.
    out[kSessionNameSize - 1] = 0;
    StoreLE16(out + 64, maxPlayers);
    StoreLE16(out + 66, numPlayers);
    StoreLE32(out + 68, value);
    out[72] = playerDataSize;
    out[73] = descSize;
    std::memcpy(out + 74, desc, descSize);
}

// The size must match exactly: a record with a 10-byte description has to be kRecordFixedSize + 10
// bytes long. The first test also guards the read of in[73]. Everything is checked before anything
// is assigned, so a refused record leaves this one as it was.
bool TRecord::Read(const uint8_t* in, uint32_t size) {
    if (size < kRecordFixedSize || size != kRecordFixedSize + in[73]) return false;
    if (!NulWithin(in, kSessionNameSize)) return false;
    const uint16_t limit = LoadLE16(in + 64);
    const uint16_t count = LoadLE16(in + 66);
    // The slot arrays are sized from this limit, so it must lie between 1 and kMaxSlots.
    if (limit < 1 || limit > kMaxSlots || count > limit) return false;
    *this = TRecord{};
    std::memcpy(name, in, kSessionNameSize);
    maxPlayers = limit;
    numPlayers = count;
    value = LoadLE32(in + 68);
    playerDataSize = in[72];
    descSize = in[73];
    std::memcpy(desc, in + 74, descSize);
    return true;
}

void TPlayer::Write(uint8_t* out, uint32_t lobbySize) const {
    std::memcpy(out, name, kNameSize);
    out[kNameSize - 1] = 0;
    StoreLE32(out + 16, flags);
    StoreLE32(out + 20, latency);
    std::memcpy(out + 24, address, 16);
    std::memcpy(out + 40, lobby, lobbySize);
}

// Like the record, the size has to match exactly and a refusal changes nothing.
bool TPlayer::Read(const uint8_t* in, uint32_t size, uint32_t lobbySize) {
    if (lobbySize > kMaxLobbyData || size != kPlayerFixedSize + lobbySize) return false;
    if (!NulWithin(in, kNameSize)) return false;
    std::memcpy(name, in, kNameSize);
    flags = LoadLE32(in + 16);
    latency = LoadLE32(in + 20);
    std::memcpy(address, in + 24, 16);
    // Lobby data may be shorter than the array; clearing it leaves no bytes of an earlier player
    // behind.
    std::memset(lobby, 0, sizeof lobby);
    std::memcpy(lobby, in + 40, lobbySize);
    return true;
}

uint32_t TOptions::Now() const { return clock ? clock() : static_cast<uint32_t>(PlatformMonotonicMs()); }

// A digest of all zero bytes stands for having none, which turns the game data checks off.
bool TOptions::HasDigest() const {
    for (uint8_t b : dataDigest)
        if (b) return true;
    return false;
}

// ---- CNGameShell

CNGameShell::CNGameShell(TNGameShellCallback callback, uint32_t sessionValue, const char* sessionName,
                         const char* hostName, CNetGate* datagramGate, CNetGate* streamGate, uint8_t lobbyDataSize,
                         uint8_t descSize, const uint8_t* desc, uint16_t playerLimit, const char* password,
                         const TOptions& options)
    : m_Callback(std::move(callback)), m_IsHost(true), m_Accepting(true), m_DatagramGate(datagramGate),
      m_StreamGate(streamGate), m_Options(options) {
    CopySessionText(m_Record.name, sizeof m_Record.name, sessionName);
    // A limit of 0 becomes 1, so the host always has its own slot.
    m_Record.maxPlayers = static_cast<uint16_t>(std::clamp<uint32_t>(playerLimit, 1, kMaxSlots));
    m_Record.numPlayers = 1;
    m_Record.value = sessionValue;
    m_Record.playerDataSize = lobbyDataSize;
    m_Record.descSize = desc ? descSize : 0;
    if (desc) std::memcpy(m_Record.desc, desc, descSize);
    CopySessionText(m_Password, sizeof m_Password, password);
    // Has to follow the limit, from which it sizes both arrays, and come before the first use of
    // slot 0.
    BuildSlots();
    m_Slots[0].present = true;
    m_Slots[0].joined = true;
    CopySessionText(m_Players[0].name, kNameSize, hostName);
    // Bit 0 marks the host's entry; OnHostMessage clears it in what guests send.
    m_Players[0].flags = 1;
    if (m_DatagramGate) {
        m_DatagramGate->SetOwner(this, 1);
        m_DatagramGate->SetEventMask(NETMASK_EVENTS);
    }
    if (m_StreamGate) {
        m_StreamGate->SetOwner(this, 2);
        m_StreamGate->SetEventMask(NETMASK_ACCEPT);
        m_StreamGate->Listen();
    }
}

CNGameShell::CNGameShell(TNGameShellCallback callback, CNetGate* datagramGate, CNetGate* streamGate,
                         const CNetAddr& hostAddress, uint16_t ownSlot, const TRecord& record, const TOptions& options)
    : m_Record(record), m_Callback(std::move(callback)), m_WaitingForList(true), m_OwnSlot(ownSlot),
      m_DatagramGate(datagramGate), m_StreamGate(streamGate), m_HostAddress(CloneAddr(&hostAddress)),
      m_Options(options) {
    BuildSlots();
    if (m_OwnSlot >= m_Slots.size()) m_OwnSlot = static_cast<uint16_t>(m_Slots.size() - 1);
    m_Slots[m_OwnSlot].present = true;
    m_Slots[m_OwnSlot].joined = true;
    if (m_StreamGate) {
        CNetAddr* local = nullptr;
        // The local end of the connection gives the address at which this computer can be reached;
        // only the port is exchanged for the datagram one.
        if (!m_StreamGate->GetLocalAddress(&local) && local) {
            local->SetPort(m_Options.datagramPort);
            local->GetSockAddr(m_Players[m_OwnSlot].address);
        }
        delete local;
    }
    if (m_DatagramGate) {
        m_DatagramGate->SetOwner(this, 1);
        m_DatagramGate->SetEventMask(NETMASK_EVENTS);
    }
    // The guest's connection is slot 0's link: the host's.
    m_Slots[0].gate = m_StreamGate;
    if (m_StreamGate) {
        m_StreamGate->SetOwner(this, 2);
        m_StreamGate->SetEventMask(NETMASK_CLOSE | NETMASK_OVERLAPPED_RECV | NETMASK_OVERLAPPED_SEND);
        // The receive is posted before the two requests. The answer to the second one is the
        // player list, whose last entry makes CheckListComplete report.
        PostHeaderReceive(0);
        SendMessage(MSG_REQRECORD, m_OwnSlot, nullptr, 0, 0, -1);
        SendMessage(MSG_REQPLAYERS, m_OwnSlot, nullptr, 0, 0, -1);
    }
    RecountPlayers();
}

CNGameShell::~CNGameShell() {
    *m_Alive = false;
    // From here on Report stays silent and OnNetEvent ignores everything but buffer releases, so
    // closing the gates below cannot call the lobby back.
    m_Closing = true;
    // Timers that are still queued must not reach a deleted shell.
    if (m_Options.queue) m_Options.queue->ClearTarget(static_cast<IEventTarget*>(this));
    for (TSlot& s : m_Slots) {
        CNetGate* g = s.gate;
        s.gate = nullptr;
        // On a guest slot 0 holds the stream gate itself. It is skipped here and closed once
        // further down.
        if (g && g != m_StreamGate) g->Close();
    }
    for (auto& w : m_Waiting) {
        CNetGate* g = w->gate;
        w->gate = nullptr;
        if (g) g->Close();
    }
    m_Waiting.clear();
    if (m_StreamGate) {
        CNetGate* g = m_StreamGate;
        m_StreamGate = nullptr;
        g->Close();
    }
    if (m_DatagramGate) {
        CNetGate* g = m_DatagramGate;
        m_DatagramGate = nullptr;
        g->Close();
    }
}

void CNGameShell::BuildSlots() {
    m_Slots.clear();
    // There is always at least one slot, so index 0 can be used without a test.
    m_Slots.resize(m_Record.maxPlayers ? m_Record.maxPlayers : 1);
    m_Players.assign(m_Slots.size(), TPlayer{});
}

bool CNGameShell::IsPresent(int32_t slot) const {
    return slot >= 0 && static_cast<size_t>(slot) < m_Slots.size() && m_Slots[slot].present;
}

bool CNGameShell::IsJoined(int32_t slot) const {
    return slot >= 0 && static_cast<size_t>(slot) < m_Slots.size() && m_Slots[slot].joined;
}

const TPlayer* CNGameShell::Player(int32_t slot) const {
    if (slot < 0 || static_cast<size_t>(slot) >= m_Players.size()) return nullptr;
    return &m_Players[slot];
}

TPlayer* CNGameShell::MutablePlayer(int32_t slot) {
    if (slot < 0 || static_cast<size_t>(slot) >= m_Players.size()) return nullptr;
    return &m_Players[slot];
}

// Changes only the record held here. Guests get it with the next SendSessionInfo, and searching
// lobbies with the next discovery answer.
void CNGameShell::SetDescription(const uint8_t* desc, uint8_t size) {
    m_Record.descSize = desc ? size : 0;
    std::memset(m_Record.desc, 0, sizeof m_Record.desc);
    if (desc) std::memcpy(m_Record.desc, desc, size);
}

uint32_t CNGameShell::PingsOwed() const {
    uint32_t n = 0;
    for (const TSlot& s : m_Slots) n += s.pingsOwed ? 1 : 0;
    return n;
}

// StartGame then sends this key and draws no random one.
void CNGameShell::SetKeyForTest(const uint8_t key[kKeySize]) {
    std::memcpy(m_Key, key, kKeySize);
    m_KeyForTest = true;
}

// False means that the shell no longer exists and no member may be touched. The local copy of the
// flag can still be read then, because it shares ownership.
bool CNGameShell::Report(int32_t code, intptr_t a, intptr_t b) {
    if (!m_Callback || m_Closing) return true;
    // The lobby may delete the shell from inside its callback; the caller must then leave at once.
    std::shared_ptr<bool> alive = m_Alive;
    m_Callback(this, code, a, b);
    return *alive;
}

int32_t CNGameShell::SlotOfGate(const CNetGate* gate) const {
    // Slots without a connection hold a null gate, so a null argument would match the first of
    // them.
    if (!gate) return -1;
    for (size_t i = 0; i < m_Slots.size(); ++i)
        if (m_Slots[i].gate == gate) return static_cast<int32_t>(i);
    return -1;
}

// ---- sending

ErrName CNGameShell::SendMessage(uint32_t type, uint16_t player, const uint8_t* payload, uint32_t length,
                                 int32_t to, int32_t except) {
    // A guest has one place to send to, so it ignores the target. On the host a negative target
    // means all present guests but the excepted one, and otherwise one slot. When nobody
    // qualifies, the result is success.
    std::vector<CNetGate*> gates;
    if (!m_IsHost) {
        if (m_StreamGate && !m_DisconnectReported) gates.push_back(m_StreamGate);
    } else if (to < 0) {
        for (size_t i = 0; i < m_Slots.size(); ++i) {
            if (static_cast<int32_t>(i) == m_OwnSlot || static_cast<int32_t>(i) == except) continue;
            if (m_Slots[i].present && m_Slots[i].gate) gates.push_back(m_Slots[i].gate);
        }
    } else if (static_cast<size_t>(to) < m_Slots.size() && to != m_OwnSlot && m_Slots[to].gate &&
               (m_Slots[to].present || type == MSG_JOIN)) {
        gates.push_back(m_Slots[to].gate);
    }
    return SendOn(gates, type, player, payload, length);
}

// All receivers share one copy of the message, counted by its locks. The copy has to live until
// each send has finished, since the gates work on it after this method returns.
ErrName CNGameShell::SendOn(const std::vector<CNetGate*>& gates, uint32_t type, uint16_t player,
                            const uint8_t* payload, uint32_t length) {
    if (gates.empty()) return nullptr;
    // Receives and datagram sends pass the handle 0, which OnNetEvent takes to mean that there is
    // no buffer to release.
    const uintptr_t handle = m_NextHandle++;
    TBuffer& buffer = m_Buffers[handle];
    buffer.bytes.assign(kHeaderSize + length, 0);
    StoreLE32(buffer.bytes.data(), type);
    StoreLE16(buffer.bytes.data() + 4, player);
    StoreLE16(buffer.bytes.data() + 6, static_cast<uint16_t>(length));
    if (length) std::memcpy(buffer.bytes.data() + kHeaderSize, payload, length);
    ErrName failed = nullptr;
    for (CNetGate* g : gates) {
        // A peer that does not read would make its unsent messages pile up here without end: past
        // a bound it gets nothing more and is closed at the next event.
        CSockGate* sock = ZrCast<CSockGate>(g);
        if (m_IsHost && sock && sock->PendingCount() > kMaxPendingSends) {
            // The connection is only noted, once. Closing it here would send news about the freed
            // slot from inside this send, possibly in the middle of a loop over the slots.
            if (std::find(m_Stalled.begin(), m_Stalled.end(), g) == m_Stalled.end()) m_Stalled.push_back(g);
            failed = NETCAT_FAILED;
            continue;
        }
        if (SendTo(g, handle)) failed = NETCAT_FAILED;
    }
    // No gate took the message, so no event will come to release the buffer.
    auto it = m_Buffers.find(handle);
    if (it != m_Buffers.end() && it->second.locks == 0) m_Buffers.erase(it);
    return failed;
}

// The lock is counted before the send and given back at once when the gate refuses it.
ErrName CNGameShell::SendTo(CNetGate* gate, uint64_t handle) {
    TBuffer& b = m_Buffers[handle];
    ++b.locks;
    ErrName err = gate->Send(b.bytes.data(), static_cast<uint32_t>(b.bytes.size()), nullptr, nullptr, handle);
    if (err) --b.locks;
    return err;
}

// A message that three guests are to get starts with 3 locks; each sent or aborted event takes one
// off, and the third frees the bytes. Unknown handles are ignored.
void CNGameShell::ReleaseBuffer(uintptr_t handle) {
    auto it = m_Buffers.find(handle);
    if (it == m_Buffers.end()) return;
    if (it->second.locks) --it->second.locks;
    if (it->second.locks == 0) m_Buffers.erase(it);
}

ErrName CNGameShell::StartGame() {
    if (!m_IsHost) return NETCAT_BADARGS;
    // Starting twice or without a guest is no error, but nothing is sent.
    if (m_Started || m_Record.numPlayers < 2) return nullptr;
    if (!m_KeyForTest && !PlatformRandomBytes(m_Key, kKeySize)) return NETCAT_FAILED;
    // The key travels first on each connection, inside the start message itself.
    ErrName err = SendMessage(MSG_START, m_OwnSlot, m_Key, kKeySize, -1, -1);
    // Set after sending. From now on OnNetEvent only releases buffers, and lobby messages are no
    // longer read.
    m_Started = true;
    m_Accepting = false;
    return err;
}

ErrName CNGameShell::SendData(const void* data, int32_t originator, uint32_t length) {
    if (!data) return NETCAT_BADARGS;
    // The length 0xFFFF asks for the data to be sent as text with its NUL: "hello" becomes 6
    // bytes. A text without a NUL in the first kMaxDataPayload bytes comes out one too long and is
    // refused by the next test.
    if (length == 0xFFFF) length = static_cast<uint32_t>(strnlen(static_cast<const char*>(data), kMaxDataPayload)) + 1;
    if (length == 0 || length > kMaxDataPayload) return NETCAT_BADARGS;
    if (originator == -1) originator = m_OwnSlot;
    if (originator < 0 || static_cast<size_t>(originator) >= m_Slots.size()) return NETCAT_BADARGS;
    if (m_IsHost && m_Record.numPlayers < 2) return nullptr;
    // The originator is left out, so a message the host passes on does not return to the guest who
    // sent it.
    return SendMessage(MSG_DATA, static_cast<uint16_t>(originator), static_cast<const uint8_t*>(data), length, -1,
                       originator);
}

// A guest can only ask, and the host grants it for the guest's own slot alone. The host tells the
// player first, while the slot still has its connection, then empties the slot and tells the
// others that it is free.
ErrName CNGameShell::DropPlayer(int32_t slot) {
    if (slot < 0 || static_cast<size_t>(slot) >= m_Slots.size()) return NETCAT_BADARGS;
    if (!m_IsHost) return SendMessage(MSG_DROP, static_cast<uint16_t>(slot), nullptr, 0, 0, -1);
    if (slot == m_OwnSlot || !m_Slots[slot].present) return NETCAT_BADARGS;
    ErrName err = SendMessage(MSG_DROP, static_cast<uint16_t>(slot), nullptr, 0, slot, -1);
    TSlot& s = m_Slots[slot];
    CNetGate* gate = s.gate;
    // Taken out of the slot before Close, so that later events of this gate find no slot and
    // cannot free it a second time.
    s.gate = nullptr;
    ResetSlot(slot, false);
    SendPlayerInfo(slot, -1, false);
    if (gate) gate->Close();
    return err;
}

// A negative slot sends the entire list and a negative target sends to every guest. A joined
// player goes out with all data, a slot whose player data has not come yet as taken, and the rest
// as free. One failed send does not stop the others; the last error is returned.
ErrName CNGameShell::SendPlayerInfo(int32_t slot, int32_t to, bool includeTarget) {
    if (slot >= static_cast<int32_t>(m_Slots.size()) || to >= static_cast<int32_t>(m_Slots.size()))
        return NETCAT_BADARGS;
    const int32_t first = slot < 0 ? 0 : slot;
    const int32_t last = slot < 0 ? static_cast<int32_t>(m_Slots.size()) - 1 : slot;
    ErrName failed = nullptr;
    for (int32_t i = first; i <= last; ++i) {
        // The target knows its own entry. CheckListComplete counts on this gap in the list.
        if (i == to && !includeTarget) continue;
        ErrName err;
        if (m_Slots[i].present && m_Slots[i].joined) {
            uint8_t data[kPlayerFixedSize + kMaxLobbyData] = {};
            m_Players[i].Write(data, m_Record.playerDataSize);
            err = SendMessage(MSG_PLAYERINFO, static_cast<uint16_t>(i), data, kPlayerFixedSize + m_Record.playerDataSize,
                              to, -1);
        } else {
            err = SendMessage(m_Slots[i].present ? MSG_SLOTTAKEN : MSG_SLOTFREE, static_cast<uint16_t>(i), nullptr, 0, to,
                              -1);
        }
        if (err) failed = err;
    }
    return failed;
}

ErrName CNGameShell::SendSessionInfo(int32_t to) {
    uint8_t data[kRecordMaxSize] = {};
    m_Record.Write(data);
    return SendMessage(MSG_RECORD, m_OwnSlot, data, m_Record.WireSize(), to, -1);
}

// ---- receiving

void CNGameShell::PostHeaderReceive(int32_t slot) {
    TSlot& s = m_Slots[slot];
    if (!s.gate) return;
    // The value -1 tells OnStreamReceived that the next bytes are a header and not a payload.
    s.msgType = -1;
    s.msgPlayer = 0xFFFF;
    s.msgLength = 0;
    std::memset(s.header, 0, sizeof s.header);
    s.gate->Receive(s.header, kHeaderSize, nullptr, nullptr, 0);
}

// Runs on the header alone, before memory is set aside for the payload, so later code can count on
// these sizes. The two sides accept different types: only guests take a start or slot states, and
// only the host takes requests and joins.
bool CNGameShell::PayloadSizeOk(uint32_t type, uint32_t length) const {
    const uint32_t playerSize = kPlayerFixedSize + m_Record.playerDataSize;
    if (m_IsHost) {
        switch (type) {
        case MSG_DATA: return length >= 1 && length <= kMaxDataPayload;
        case MSG_DROP:
        case MSG_REQPLAYERS:
        case MSG_REQRECORD: return length == 0;
        case MSG_PLAYERINFO: return length == playerSize;
        case MSG_RECORD: return length >= kRecordFixedSize && length <= kRecordMaxSize;
        // At least the NUL of an empty password, at most a full password field with a digest
        // behind it.
        case MSG_JOIN: return length >= 1 && length <= kPasswordSize + kDigestSize;
        default: return false;  // start, slot states: only the host sends them
        }
    }
    switch (type) {
    case MSG_START: return length == kKeySize;
    case MSG_DATA: return length >= 1 && length <= kMaxDataPayload;
    case MSG_DROP:
    case MSG_SLOTFREE:
    case MSG_SLOTTAKEN: return length == 0;
    case MSG_PLAYERINFO: return length == playerSize;
    case MSG_RECORD: return length >= kRecordFixedSize && length <= kRecordMaxSize;
    default: return false;
    }
}

// The host closes the connection of the offending slot; a guest gives up its link to the host and
// reports that once. Either way the callback may have run, so callers return straight after it.
void CNGameShell::Refuse(int32_t slot, const char* why) {
    ++m_Refused;
    LogMessage("Session message refused (%s)\n", why);
    if (m_IsHost) {
        OnConnectionClosed(slot, nullptr);
    } else if (!m_DisconnectReported) {
        // A host that breaks the protocol is as good as gone.
        m_DisconnectReported = true;
        CNetGate* g = m_StreamGate;
        m_Slots[0].gate = nullptr;
        m_StreamGate = nullptr;
        if (g) g->Close();
        Report(kEvHostLost, 0, 0);
    }
}

// Called twice for a message with a payload: first with the header, which posts the payload
// receive, then with the payload. A message of length 0 is handled in the first call.
void CNGameShell::OnStreamReceived(int32_t slot, TNetEvent* event) {
    TSlot& s = m_Slots[slot];
    // Fewer bytes than asked for mean that the stream has ended, so it counts as closed.
    if (event->error || event->transferred != event->requested) {
        OnConnectionClosed(slot, event->error);
        return;
    }
    if (s.msgType == -1) {
        const uint32_t type = LoadLE32(s.header);
        const uint16_t player = LoadLE16(s.header + 4);
        const uint16_t length = LoadLE16(s.header + 6);
        if (!PayloadSizeOk(type, length)) {
            Refuse(slot, "bad type or size");
            return;
        }
        s.msgType = type;
        s.msgPlayer = player;
        s.msgLength = length;
        if (length) {
            s.payload.assign(length, 0);
            s.gate->Receive(s.payload.data(), length, nullptr, nullptr, 0);
            return;
        }
        s.payload.clear();
    }
    const uint32_t type = static_cast<uint32_t>(s.msgType);
    const uint16_t player = s.msgPlayer;
    std::vector<uint8_t> payload;
    // Moved into a local, because the handler may reset or refill the slot while the callback
    // still holds a pointer to these bytes.
    payload.swap(s.payload);
    std::shared_ptr<bool> alive = m_Alive;
    if (m_IsHost) OnHostMessage(slot, type, player, payload.data(), static_cast<uint32_t>(payload.size()));
    else OnGuestMessage(type, player, payload.data(), static_cast<uint32_t>(payload.size()));
    // After a start, and on a guest after a drop, no further receive is posted, so bytes that
    // follow stay unread here.
    if (!*alive) return;
    // The handler may have closed the connection; the next header follows only on a live one.
    if (m_Slots[slot].gate && !m_Started && !(!m_IsHost && type == MSG_DROP)) PostHeaderReceive(slot);
}

// The slot the message came in on decides who sent it. The index in the header must agree with it
// for a drop or player data, and is not used for game data.
void CNGameShell::OnHostMessage(int32_t s, uint32_t type, uint16_t e, const uint8_t* payload, uint32_t length) {
    TSlot& slot = m_Slots[s];
    if (!slot.present && type != MSG_JOIN) return Refuse(s, "message before the join");
    if (slot.present && type == MSG_JOIN) return Refuse(s, "second join");
    switch (type) {
    case MSG_DATA:
        // The callback gets only a pointer to the bytes, so their length is stored first.
        m_DataLength = length;
        if (!Report(kEvData, s, reinterpret_cast<intptr_t>(payload))) return;
        SendData(payload, s, length);
        break;
    case MSG_DROP:
        if (e != s) return Refuse(s, "drop of another player");
        // Reported before the slot is emptied, so the callback still finds the player's entry.
        if (!Report(kEvDropped, s, e)) return;
        DropPlayer(e);
        break;
    case MSG_PLAYERINFO: {
        if (e != s) return Refuse(s, "player data for another slot");
        TPlayer p;
        if (!p.Read(payload, length, m_Record.playerDataSize)) return Refuse(s, "player data");
        // The address is the connection's, whatever the payload says.
        std::memcpy(p.address, m_Players[s].address, sizeof p.address);
        // A guest cannot mark itself as the host.
        p.flags &= ~1u;
        m_Players[s] = p;
        if (slot.joined) {
            if (!Report(kEvPlayerChanged, s, e)) return;
        } else {
            // The first player data completes the join. Count and owed pings are brought up to
            // date before the report, so the callback sees the new number of players.
            slot.joined = true;
            slot.pingTotal = 0;
            slot.pingAnswers = 0;
            RecountPlayers();
            OwePings(s);
            if (!Report(kEvJoined, s, s)) return;
        }
        // This also reaches the sender, whose shell ignores entries for its own slot.
        SendPlayerInfo(s, -1, false);
        break;
    }
    case MSG_REQPLAYERS: SendPlayerInfo(-1, s, false); break;
    case MSG_REQRECORD: SendSessionInfo(s); break;
    case MSG_RECORD:
        // Only the host changes the session record.
        ++m_Refused;
        LogMessage("Session record from player %d ignored\n", s);
        break;
    default: Refuse(s, "unknown type"); break;
    }
}

CNGameShell::TSlot* CNGameShell::WaitingOfGate(const CNetGate* gate) {
    if (!gate) return nullptr;
    for (auto& w : m_Waiting)
        if (w->gate == gate) return w.get();
    return nullptr;
}

// Destroys the entry, so the caller's reference is dead afterwards. A caller that wants to keep
// the connection sets the gate to null first.
void CNGameShell::DropWaiting(TSlot& waiting) {
    CNetGate* g = waiting.gate;
    waiting.gate = nullptr;
    if (g) g->Close();
    m_Waiting.erase(std::remove_if(m_Waiting.begin(), m_Waiting.end(),
                                   [&](const std::unique_ptr<TSlot>& w) { return w.get() == &waiting; }),
                    m_Waiting.end());
}

// Works in two steps like OnStreamReceived, but a join is the only type let through. Its payload
// has at least one byte, so there is no empty case.
void CNGameShell::OnWaitingReceived(TSlot& w, TNetEvent* event) {
    if (event->error || event->transferred != event->requested) {
        DropWaiting(w);
        return;
    }
    if (w.msgType == -1) {
        const uint32_t type = LoadLE32(w.header);
        const uint16_t length = LoadLE16(w.header + 6);
        if (type != MSG_JOIN || !PayloadSizeOk(type, length)) {
            ++m_Refused;
            LogMessage("Session message refused (%s)\n", type == MSG_JOIN ? "bad type or size" : "message before the join");
            DropWaiting(w);
            return;
        }
        w.msgType = type;
        w.msgLength = length;
        w.payload.assign(length, 0);
        w.gate->Receive(w.payload.data(), length, nullptr, nullptr, 0);
        return;
    }
    OnWaitingJoin(w);
}

// Checks the password's end, the password, the game data and then the room, in that order. Only
// different game data gets an answer; the other refusals just close the connection.
void CNGameShell::OnWaitingJoin(TSlot& w) {
    const uint8_t* payload = w.payload.data();
    const uint32_t length = static_cast<uint32_t>(w.payload.size());
    const size_t textLength = strnlen(reinterpret_cast<const char*>(payload), std::min<size_t>(length, kPasswordSize));
    // "abc" with its NUL has length 4 and text length 3, which passes. Four letters without a NUL
    // give 4 and 4, and are refused.
    if (textLength >= std::min<size_t>(length, kPasswordSize)) {
        ++m_Refused;
        LogMessage("Session message refused (join without an ended password)\n");
        DropWaiting(w);
        return;
    }
    char given[kPasswordSize] = {};
    std::memcpy(given, payload, textLength);
    uint8_t diff = 0;
    // Both fields are zero past their text, so comparing the full width is the same as comparing
    // the texts. The loop runs to the end wherever the first difference is.
    for (uint32_t i = 0; i < kPasswordSize; ++i) diff |= static_cast<uint8_t>(given[i] ^ m_Password[i]);
    if (diff) {
        // A wrong password closes the connection without a word.
        LogMessage("Join refused: wrong password\n");
        DropWaiting(w);
        return;
    }
    if (m_Options.HasDigest()) {
        // What follows the NUL must be one whole digest. A host without a digest of its own does
        // not look at these bytes.
        const uint32_t rest = length - static_cast<uint32_t>(textLength) - 1;
        if (rest != kDigestSize || std::memcmp(payload + textLength + 1, m_Options.dataDigest, kDigestSize) != 0) {
            LogMessage("Join refused: different game data\n");
            // SendMessage reaches only connections that have a slot, so this one is addressed by
            // its gate.
            SendOn({w.gate}, MSG_JOIN, kRefusedData, nullptr, 0);
            DropWaiting(w);
            return;
        }
    }
    // The join is good: the connection takes the lowest free slot now.
    int32_t free = -1;
    for (size_t i = 1; i < m_Slots.size(); ++i)
        if (!m_Slots[i].present && !m_Slots[i].gate) {
            free = static_cast<int32_t>(i);
            break;
        }
    if (free < 0 || !m_Accepting) {
        ++m_Refused;
        LogMessage("Join refused: no free slot\n");
        DropWaiting(w);
        return;
    }
    CNetGate* g = w.gate;
    const uint32_t acceptedAt = w.acceptedAt;
    // With the gate taken out, DropWaiting removes the entry and leaves the connection open.
    w.gate = nullptr;
    DropWaiting(w);
    TSlot& slot = m_Slots[free];
    slot = TSlot{};
    slot.gate = g;
    // The time of the accept is carried over, so the join deadline covers the wait for the player
    // data as well.
    slot.acceptedAt = acceptedAt;
    slot.present = true;
    m_Players[free] = TPlayer{};
    {
        CNetAddr* peer = nullptr;
        if (!g->GetPeerAddress(&peer) && peer) {
            // Pings go to this address, and OnDatagram takes ping answers for this slot only from
            // it.
            peer->SetPort(m_Options.datagramPort);
            peer->GetSockAddr(m_Players[free].address);
        }
        delete peer;
    }
    // The slot number travels in the header's player field with no payload, which is the form the
    // joining locator checks for.
    SendMessage(MSG_JOIN, static_cast<uint16_t>(free), nullptr, 0, free, -1);
    if (m_Slots[free].gate == g && !m_Started) PostHeaderReceive(free);
}

void CNGameShell::OnGuestMessage(uint32_t type, uint16_t e, const uint8_t* payload, uint32_t length) {
    // Checked once for all cases below, which use the number as an index. A start message does not
    // use it.
    if (type != MSG_START && e >= m_Slots.size()) return Refuse(0, "slot beyond the limit");
    switch (type) {
    case MSG_START:
        std::memcpy(m_Key, payload, kKeySize);
        m_Started = true;
        // A start also ends the wait for the player list, so no list report follows.
        m_WaitingForList = false;
        Report(kEvStart, 0, 0);
        return;
    case MSG_DATA:
        m_DataLength = length;
        Report(kEvData, e, reinterpret_cast<intptr_t>(payload));
        return;
    case MSG_DROP: Report(kEvDropped, -1, e); return;
    case MSG_SLOTFREE: {
        if (e == m_OwnSlot) return Refuse(0, "own slot freed");
        TSlot& s = m_Slots[e];
        // A free notice for a slot that is already free is no news, but it still counts for the
        // list check below.
        if (s.present) {
            ResetSlot(e, false);
            if (!Report(kEvSlotFree, -1, e)) return;
        }
        break;
    }
    case MSG_PLAYERINFO: {
        TPlayer p;
        if (!p.Read(payload, length, m_Record.playerDataSize)) return Refuse(0, "player data");
        if (e == m_OwnSlot) break;  // this computer's own data is its own business
        TSlot& s = m_Slots[e];
        s.present = true;
        m_Players[e] = p;
        if (s.joined) {
            if (!Report(kEvPlayerChanged, -1, e)) return;
        } else {
            s.joined = true;
            s.pingTotal = 0;
            s.pingAnswers = 0;
            RecountPlayers();
            OwePings(e);
            if (!Report(kEvJoined, e, e)) return;
        }
        break;
    }
    case MSG_RECORD: {
        TRecord r;
        if (!r.Read(payload, length)) return Refuse(0, "session record");
        // The slot arrays and the accepted player data size were fixed by the first record. A
        // change would make indexes and sizes disagree with them.
        if (r.maxPlayers != m_Record.maxPlayers || r.playerDataSize != m_Record.playerDataSize)
            return Refuse(0, "session limits changed");
        const uint16_t count = m_Record.numPlayers;
        m_Record = r;
        m_Record.numPlayers = count;  // counted here from the slots
        RecountPlayers();
        Report(kEvRecordChanged, -1, e);
        return;
    }
    case MSG_SLOTTAKEN: {
        if (e == m_OwnSlot) break;
        TSlot& s = m_Slots[e];
        // News only if the slot was free or had a joined player; it then becomes present but not
        // joined.
        if (s.joined || !s.present) {
            ResetSlot(e, true);
            if (!Report(kEvSlotTaken, -1, e)) return;
        }
        break;
    }
    default: return Refuse(0, "unknown type");
    }
    CheckListComplete(e);
}

// The host sends the list in slot order without this guest's entry. With 4 slots and own slot 2 it
// ends at slot 3; with own slot 3 the limit drops to 3 and it ends at slot 2.
void CNGameShell::CheckListComplete(uint16_t e) {
    if (!m_WaitingForList) return;
    uint32_t last = m_Record.maxPlayers;
    if (m_OwnSlot + 1u == last) --last;
    if (e + 1u >= last) {
        m_WaitingForList = false;
        Report(kEvListComplete, 0, 0);
    }
}

// A guest loses its host, which is reported once. On the host the connection is closed and the
// slot reset before the callback hears of it, and the other guests are told last, if the shell
// still exists.
void CNGameShell::OnConnectionClosed(int32_t slot, ErrName error) {
    if (error) {
        ErrName category = ClassifyNetError(error);
        if (category != NETCAT_FAILED && category != NETCAT_RETRY)
            LogMessage("Network Error (%s). Possible Disconnection follows.\n", error);
    }
    if (!m_IsHost) {
        if (m_DisconnectReported) return;
        m_DisconnectReported = true;
        CNetGate* g = m_StreamGate;
        m_Slots[0].gate = nullptr;
        m_StreamGate = nullptr;
        if (g) g->Close();
        Report(kEvHostLost, 0, 0);
        return;
    }
    TSlot& s = m_Slots[slot];
    CNetGate* g = s.gate;
    s.gate = nullptr;
    s.msgType = -1;
    if (g) g->Close();
    // A slot that was not present was never announced, so nobody has to be told.
    if (s.present) {
        ResetSlot(slot, false);
        if (!Report(kEvSlotFree, slot, slot)) return;
        SendPlayerInfo(slot, -1, false);
    }
}

void CNGameShell::RecountPlayers() {
    uint16_t n = 0;
    // Only joined players count; a slot that still waits for its player data does not.
    for (const TSlot& s : m_Slots) n += s.joined ? 1 : 0;
    m_Record.numPlayers = n;
}

// This computer's latency is the worst of the average round trips: averages of 40 and 90 ms give
// 90. Players who have not answered are left out, which also avoids a division by zero.
void CNGameShell::RecomputeLatency() {
    uint32_t worst = 0;
    for (const TSlot& s : m_Slots)
        if (s.present && s.joined && s.pingAnswers) worst = std::max(worst, s.pingTotal / s.pingAnswers);
    m_Players[m_OwnSlot].latency = worst;
}

void CNGameShell::OwePings(int32_t slot) {
    // A player with bit 1 set in the flags is not measured.
    if (m_Players[slot].flags & 0x2) return;
    m_Slots[slot].pingsOwed = kPingsOwed;
    PostPingTimer();
}

// Clears the player but leaves the connection alone, so callers deal with the gate themselves. The
// old ping sums may stay, since only joined slots are counted and a new join sets them to zero.
void CNGameShell::ResetSlot(int32_t slot, bool present) {
    TSlot& s = m_Slots[slot];
    s.present = present;
    s.joined = false;
    s.pingsOwed = 0;
    m_Players[slot] = TPlayer{};
    RecountPlayers();
    RecomputeLatency();
}

// The flag allows one queued timer of each kind; the handler clears it when the timer fires. It is
// set only if the queue took the event, so after a failed post the next call tries again.
void CNGameShell::PostTimer(intptr_t id, uint32_t delayMs, bool* posted) {
    if (*posted || !m_Options.queue) return;
    TEvent ev;
    ev.targetKind = EVT_OBJECT;
    ev.target = static_cast<IEventTarget*>(this);
    ev.code = kPingTimerCode;
    ev.p1 = id;
    ev.time = m_Options.Now();
    ev.due = ev.time + delayMs;
    ev.serial = NextSystemSerial();
    if (!m_Options.queue->Post(ev)) *posted = true;
}

void CNGameShell::PostPingTimer() { PostTimer(kPingTimerId, kPingDelayMs, &m_PingTimerPosted); }

void CNGameShell::PostJoinSweep() { PostTimer(kJoinSweepTimerId, kJoinSweepMs, &m_SweepPosted); }

void CNGameShell::SweepUnjoined() {
    m_SweepPosted = false;
    if (m_Started || !m_IsHost) return;
    std::shared_ptr<bool> alive = m_Alive;
    bool waiting = false;
    const uint32_t now = m_Options.Now();
    // The index moves on only past entries that stay, because DropWaiting erases the current one.
    for (size_t i = 0; i < m_Waiting.size();) {
        TSlot& w = *m_Waiting[i];
        // The unsigned difference stays right when the clock wraps: accepted at 0xFFFFFFFB and now
        // 5 gives 10 ms.
        if (now - w.acceptedAt < kJoinDeadlineMs) {
            waiting = true;
            ++i;
            continue;
        }
        ++m_Refused;
        LogMessage("Session connection closed: no join within %u ms\n", kJoinDeadlineMs);
        DropWaiting(w);
    }
    for (size_t i = 1; i < m_Slots.size(); ++i) {
        TSlot& s = m_Slots[i];
        if (!s.gate || s.joined) continue;
        if (now - s.acceptedAt < kJoinDeadlineMs) {
            waiting = true;
            continue;
        }
        ++m_Refused;
        LogMessage("Session connection closed: no join within %u ms\n", kJoinDeadlineMs);
        OnConnectionClosed(static_cast<int32_t>(i), nullptr);
        if (!*alive) return;
    }
    // Posted again only while somebody has yet to join; the next accepted connection starts it
    // anew.
    if (waiting) PostJoinSweep();
}

intptr_t CNGameShell::OnEvent(TEvent* event) {
    // False means that a callback deleted the shell, so nothing more may be read.
    if (!m_Started && !CloseStalled()) return 0;
    if (event && event->p1 == kJoinSweepTimerId) {
        SweepUnjoined();
        return 0;
    }
    if (!event || event->p1 != kPingTimerId) return 0;
    m_PingTimerPosted = false;
    if (m_Started || !m_DatagramGate) return 0;
    bool more = false;
    for (size_t i = 0; i < m_Slots.size(); ++i) {
        TSlot& s = m_Slots[i];
        if (!s.pingsOwed) continue;
        // Players who left since, and this computer itself, are owed nothing.
        if (!s.present || !s.joined || i == m_OwnSlot) {
            s.pingsOwed = 0;
            continue;
        }
        uint8_t ping[kHeaderSize + 4] = {};
        StoreLE32(ping, DGRAM_PING);
        // The ping names the slot it is sent to. The receiver sees its own number and returns the
        // datagram unchanged, so the same number tells the sender who answered.
        StoreLE16(ping + 4, static_cast<uint16_t>(i));
        StoreLE16(ping + 6, 4);
        // Only the sender reads this time again, so the two clocks need not agree.
        StoreLE32(ping + 8, m_Options.Now());
        CTCPAddr to(SockAddrIPv4(m_Players[i].address), m_Options.datagramPort);
        // Two zero bytes at the start mean that no address is known. Nothing is sent then, but the
        // owed ping is still used up.
        if (m_Players[i].address[0] | m_Players[i].address[1]) m_DatagramGate->Send(ping, sizeof ping, nullptr, &to, 0);
        --s.pingsOwed;
        more = more || s.pingsOwed;
    }
    // The timer comes again while any slot is still owed a ping, so that players who join
    // later are measured too.
    if (more) PostPingTimer();
    return 0;
}

// Counts answers per source address within one second of the clock. With a limit of 3, the fourth
// query in the same second gets nothing, and the next second starts again at 0.
bool CNGameShell::AllowAnswer(uint32_t address) {
    const uint32_t second = m_Options.Now() / 1000;
    auto& budget = m_AnswerBudget[address];
    if (budget.first != second) budget = {second, 0};
    if (budget.second >= m_Options.answersPerSecond) return false;
    ++budget.second;
    // Bounds the memory that many different sources can take; clearing merely restarts their
    // counts.
    if (m_AnswerBudget.size() > 1024) m_AnswerBudget.clear();
    return true;
}

void CNGameShell::OnDatagram() {
    // Read what waits, a bounded number at a time, so that a flood cannot hold the lobby.
    for (int n = 0; n < 64 && m_DatagramGate; ++n) {
        std::memset(m_Datagram, 0, sizeof m_Datagram);
        CTCPAddr from;
        uint32_t got = 0;
        if (m_DatagramGate->Receive(m_Datagram, sizeof m_Datagram, &got, &from, 0)) return;
        if (m_Started) return;
        const uint32_t type = got >= kHeaderSize ? LoadLE32(m_Datagram) : 0;
        if (type == MSG_JOIN && got == kDatagramSize) {
            // Only full-size queries are answered, at most a few per source and second: an
            // answer is never larger than the query that asked for it.
            if (!m_IsHost || !m_Accepting || !AllowAnswer(from.GetAddress())) continue;
            // The answer has the full size whatever the record needs. Its unused bytes stay zero,
            // which the searching side reads as no digest prefix.
            uint8_t answer[kDatagramSize] = {};
            StoreLE32(answer, MSG_RECORD);
            StoreLE16(answer + 4, m_OwnSlot);
            StoreLE16(answer + 6, static_cast<uint16_t>(m_Record.WireSize()));
            m_Record.Write(answer + kHeaderSize);
            // The first bytes of the game data's digest where the record leaves room, so that
            // a searching lobby can tell another version of the game.
            if (m_Options.HasDigest() && kHeaderSize + m_Record.WireSize() + 8 <= kDatagramSize)
                std::memcpy(answer + kDatagramSize - 8, m_Options.dataDigest, 8);
            m_DatagramGate->Send(answer, kDatagramSize, nullptr, &from, 0);
        } else if (type == DGRAM_PING && got == kHeaderSize + 4 && LoadLE16(m_Datagram + 6) == 4) {
            const uint16_t p = LoadLE16(m_Datagram + 4);
            // The own number means that another player is measuring this computer, so the bytes go
            // back as they came.
            if (p == m_OwnSlot) {
                m_DatagramGate->Send(m_Datagram, got, nullptr, &from, 0);
                continue;
            }
            // An answer to this computer's ping: only from the address of that player.
            if (p >= m_Slots.size() || !m_Slots[p].present || !m_Slots[p].joined ||
                from.GetAddress() != SockAddrIPv4(m_Players[p].address)) {
                ++m_Refused;
                continue;
            }
            // A time stamp from the future wraps to a huge value, for example 1 ms ahead gives
            // 0xFFFFFFFF, and so fails the limit below.
            const uint32_t rtt = m_Options.Now() - LoadLE32(m_Datagram + 8);
            if (rtt > kPingMaxRoundTripMs) {
                ++m_Refused;
                continue;
            }
            TSlot& s = m_Slots[p];
            s.pingTotal += rtt;
            ++s.pingAnswers;
            const uint32_t avg = s.pingTotal / s.pingAnswers;
            // Answers can only raise the value; it goes down when ResetSlot recomputes it. Round
            // trips of 30 and 50 ms average 40, and the others are told only if that beats the
            // present value.
            if (avg > m_Players[m_OwnSlot].latency) {
                m_Players[m_OwnSlot].latency = avg;
                SendPlayerInfo(m_OwnSlot, -1, false);
            }
        } else {
            ++m_Refused;
        }
    }
}

bool CNGameShell::CloseStalled() {
    std::shared_ptr<bool> alive = m_Alive;
    while (!m_Stalled.empty()) {
        // The gate may have been closed since it was noted. The pointer is only compared with the
        // known gates, and without a match it is skipped.
        CNetGate* g = m_Stalled.back();
        m_Stalled.pop_back();
        const int32_t slot = SlotOfGate(g);
        if (slot < 0) {
            if (TSlot* w = WaitingOfGate(g)) {
                ++m_Refused;
                DropWaiting(*w);
            }
            continue;
        }
        ++m_Refused;
        LogMessage("Session connection closed: player %d does not read its messages\n", slot);
        OnConnectionClosed(slot, nullptr);
        if (!*alive) return false;
    }
    return true;
}

intptr_t CNGameShell::OnNetEvent(TNetEvent* event) {
    if (!event) return 0;
    // Comes before the test for a started game, because the buffers of the start message are
    // released after the start.
    if (event->code == NETEV_SENT || event->code == NETEV_ABORTED) {
        if (event->handle) ReleaseBuffer(event->handle);
        return 0;
    }
    if (m_Closing || m_Started) return 0;
    if (!CloseStalled()) return 0;
    if (event->source && event->source == m_DatagramGate) {
        if (event->code == NETEV_READABLE) OnDatagram();
        return 0;
    }
    // On a guest the stream gate is the link of slot 0 and is handled further down.
    if (m_IsHost && event->source == m_StreamGate) {
        if (event->code != NETEV_ACCEPT) return 0;
        // Room is counted with the connections still waiting for their join, so that a flood of
        // silent connections cannot pile up; the slot itself is given only when the join is good.
        size_t room = 0;
        for (size_t i = 1; i < m_Slots.size(); ++i) room += !m_Slots[i].present && !m_Slots[i].gate;
        CNetGate* g = nullptr;
        if (m_StreamGate->Accept(&g) || !g) return 0;
        // The connection is accepted even when there is no room, so that it can be closed here.
        if (!m_Accepting || room == 0 || m_Waiting.size() >= kMaxSlots) {
            g->Close();
            return 0;
        }
        // The host learns its own address from the local end of the first connection it keeps, and
        // later ones leave it as it is.
        if (!(m_Players[0].address[0] | m_Players[0].address[1])) {
            CNetAddr* local = nullptr;
            if (!g->GetLocalAddress(&local) && local) {
                local->SetPort(m_Options.datagramPort);
                local->GetSockAddr(m_Players[0].address);
            }
            delete local;
        }
        // Each entry has its own allocation, so the header buffer handed to Receive does not move
        // when the list grows or shrinks.
        m_Waiting.push_back(std::make_unique<TSlot>());
        TSlot& w = *m_Waiting.back();
        w.gate = g;
        w.acceptedAt = m_Options.Now();
        PostJoinSweep();
        g->SetOwner(this, 0);
        g->SetEventMask(NETMASK_CLOSE | NETMASK_OVERLAPPED_RECV | NETMASK_OVERLAPPED_SEND);
        std::memset(w.header, 0, sizeof w.header);
        g->Receive(w.header, kHeaderSize, nullptr, nullptr, 0);
        return 0;
    }
    if (m_IsHost) {
        if (TSlot* w = WaitingOfGate(event->source)) {
            if (event->code == NETEV_RECEIVED) OnWaitingReceived(*w, event);
            else if (event->code == NETEV_CLOSE) DropWaiting(*w);
            return 0;
        }
    }
    // A gate that belongs to no slot any more gives -1, and its late events are dropped.
    const int32_t slot = SlotOfGate(event->source);
    if (slot < 0) return 0;
    if (event->code == NETEV_RECEIVED) OnStreamReceived(slot, event);
    else if (event->code == NETEV_CLOSE) OnConnectionClosed(slot, event->error);
    return 0;
}

// ---- creating the host

CNGameShell* CreateTCPGameShell(TNGameShellCallback callback, uint32_t sessionValue, const char* sessionName,
                                const char* hostName, uint8_t lobbyDataSize, uint8_t descSize, const uint8_t* desc,
                                ErrName* error, uint16_t playerLimit, const char* password, const TOptions& options) {
    // Both ports must be bound before a shell exists. If either fails, both gates are closed, the
    // error is passed out and the result is null. On success the shell takes over the gates and
    // closes them in its destructor.
    if (error) *error = nullptr;
    CTCPGate* datagram = new CTCPGate(NETGATE_DATAGRAM);
    CTCPGate* stream = new CTCPGate(NETGATE_STREAM);
    ErrName err = datagram->Bind(CTCPAddr(options.bindAddress, options.datagramPort));
    if (!err) err = stream->Bind(CTCPAddr(options.bindAddress, options.streamPort));
    if (err) {
        if (error) *error = err;
        datagram->Close();
        stream->Close();
        return nullptr;
    }
    return new CNGameShell(std::move(callback), sessionValue, sessionName, hostName, datagram, stream, lobbyDataSize,
                           descSize, desc, playerLimit, password, options);
}

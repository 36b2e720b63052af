/*
 * Finds hosts by datagram and joins one of them over a stream connection. Search sends queries,
 * OnSearchReadable turns the answers into entries of the found list, and Join takes an index into
 * that list. A good join answer ends in a new CNGameShell that takes over the connection. The
 * state allows one search or one join at a time, and results arrive through the callback, which
 * may delete the locator; code that runs after it must check the shared alive flag or touch no
 * member.
 */
#include "net/game_shell.h"

#include "engine/core/le.h"
#include "engine/core/log.h"
#include "engine/graphics/event_queue.h"

#include <cstring>

ZR_IMPLEMENT_CLASS(CNGameLocator, CNetCallback, "CNGameLocator")
ZR_IMPLEMENT_CLASS(CTCPGameLocator, CNGameLocator, "CTCPGameLocator")

using namespace netsession;

namespace {
constexpr uint32_t kSearchTimerCode = 2;
constexpr intptr_t kSearchTimerId = 0x10101;
constexpr uint32_t kSearchDefaultTimeoutMs = 5000;
constexpr uint8_t kLocatorQueries = 3;
// Must equal the value that the host's shell puts into the slot field when it refuses the guest's
// game data.
constexpr uint16_t kJoinRefusedData = 0xFFFE;
// Datagrams read per readable event at most.
constexpr int kLocatorReadsPerEvent = 64;
}  // namespace

CNGameLocator::CNGameLocator(TNGameLocatorCallback callback, TNGameShellCallback shellCallback,
                             const TOptions& options)
    : m_Callback(std::move(callback)), m_ShellCallback(std::move(shellCallback)), m_Options(options) {}

CNGameLocator::~CNGameLocator() {
    *m_Alive = false;
    StopSearch();
    CancelJoin();
    m_Found.clear();
    if (m_Options.queue) m_Options.queue->ClearTarget(static_cast<IEventTarget*>(this));
    if (m_SearchGate) {
        CNetGate* g = m_SearchGate;
        // The member is cleared before Close, so an event that still arrives from this gate no
        // longer matches in OnNetEvent.
        m_SearchGate = nullptr;
        g->Close();
    }
}

void CNGameLocator::Init() {
    m_SearchGate = NewGate(NETGATE_DATAGRAM);
    if (!m_SearchGate) return;
    if (m_Options.bindAddress) {
        CNetAddr* a = NewAddress();
        CTCPAddr* t = ZrCast<CTCPAddr>(a);
        if (t) t->SetAddress(m_Options.bindAddress);
        if (a) m_SearchGate->Bind(*a);
        delete a;
    }
    m_SearchGate->SetOwner(this, 0);
    m_SearchGate->SetEventMask(NETMASK_READ);
}

// Starts a search of one address, or of the local network by broadcast when the address is null or
// empty. A timeout of 0 means 5000 ms; 3000 gathers answers and reports after 3 seconds; -3000
// also reports after 3 seconds, but the first new game ends the search earlier.
ErrName CNGameLocator::Search(const char* address, int32_t timeout) {
    if (m_State != kIdle || !m_SearchGate) return NETCAT_BADARGS;
    std::unique_ptr<CNetAddr> to(NewAddress());
    if (!to) return NETCAT_BADARGS;
    m_Found.clear();
    if (address && *address) {
        uint8_t raw[16];
        to->GetSockAddr(raw);
        if (ErrName err = StringToSockAddr(raw, address)) return err;
        to->SetSockAddr(raw);
    } else {
        to->SetBroadcast();
    }
    to->SetPort(m_Options.datagramPort);
    m_SearchAddress = std::move(to);
    // The query is the full datagram size, zeroed past its type: hosts answer nothing smaller.
    std::memset(m_Buffer, 0, sizeof m_Buffer);
    StoreLE32(m_Buffer, MSG_JOIN);
    m_QueriesLeft = kLocatorQueries;
    uint32_t delay = kSearchDefaultTimeoutMs;
    m_WaitForTimeout = true;
    if (timeout < 0) {
        // Negating INT32_MIN would overflow, so its magnitude is written out.
        delay = timeout == INT32_MIN ? 0x80000000u : static_cast<uint32_t>(-timeout);
        m_WaitForTimeout = false;
    } else if (timeout > 0) {
        delay = static_cast<uint32_t>(timeout);
    }
    if (m_Options.queue) {
        TEvent ev;
        ev.targetKind = EVT_OBJECT;
        ev.target = static_cast<IEventTarget*>(this);
        ev.code = kSearchTimerCode;
        ev.p1 = kSearchTimerId;
        ev.time = m_Options.Now();
        ev.due = ev.time + delay;
        ev.serial = NextSystemSerial();
        m_Options.queue->Post(ev);
    }
    m_State = kSearching;
    // The first query goes out just below; writable events let OnNetEvent send the other two.
    m_SearchGate->SetEventMask(NETMASK_READ | NETMASK_WRITE | NETMASK_CLOSE);
    SendQuery();
    return nullptr;
}

void CNGameLocator::SendQuery() {
    if (!m_QueriesLeft || !m_SearchAddress) return;
    --m_QueriesLeft;
    ++m_QueriesSent;
    // Send failures (no route for a broadcast, say) are not fatal: answers may still come.
    m_SearchGate->Send(m_Buffer, kDatagramSize, nullptr, m_SearchAddress.get(), 0);
}

// Does nothing unless a search runs, so it can be called at any time. The found list stays,
// because Join needs it afterwards.
void CNGameLocator::StopSearch() {
    if (m_State != kSearching) return;
    m_State = kIdle;
    if (m_Options.queue) m_Options.queue->CancelEvents(static_cast<IEventTarget*>(this), kSearchTimerCode);
    m_SearchAddress.reset();
    m_QueriesLeft = 0;
    if (m_SearchGate) m_SearchGate->SetEventMask(NETMASK_READ);
}

// Sessions are told apart by record.value; a second answer only refreshes the entry and keeps its
// index. The address passed in belongs to this method: a reported repeat deletes it and keeps the
// first one, while an unreported call replaces the stored one. Answers 0xFFFF when the list is
// full.
uint16_t CNGameLocator::AddFound(const TRecord& record, CNetAddr* address, bool report, bool sameData) {
    for (size_t i = 0; i < m_Found.size(); ++i) {
        if (m_Found[i].record.value != record.value) continue;
        m_Found[i].record = record;
        m_Found[i].sameData = sameData;
        if (report) delete address;
        else if (address) m_Found[i].address.reset(address);
        return static_cast<uint16_t>(i);
    }
    // A flood of made-up sessions must not grow the list without end.
    if (report && m_Found.size() >= kMaxFoundGames) {
        delete address;
        return 0xFFFF;
    }
    TNFoundGame g;
    g.record = record;
    g.address.reset(address);
    g.sameData = sameData;
    m_Found.push_back(std::move(g));
    // Taken before the callback, because the locator may be gone when it returns.
    const uint16_t index = static_cast<uint16_t>(m_Found.size() - 1);
    if (report && !m_WaitForTimeout) {
        // The state must be idle before the callback runs, or a Join made from inside it would be
        // turned down.
        StopSearch();
        if (m_Callback) m_Callback(this, kLocSearchOver, static_cast<intptr_t>(m_Found.size()), 0);
    }
    return index;
}

void CNGameLocator::OnSearchReadable() {
    for (int n = 0; n < kLocatorReadsPerEvent && m_State == kSearching && m_SearchGate; ++n) {
        uint8_t data[kDatagramSize + 1] = {};  // a longer datagram shows as such
        std::unique_ptr<CNetAddr> from(NewAddress());
        uint32_t got = 0;
        if (m_SearchGate->Receive(data, sizeof data, &got, from.get(), 0)) return;
        // An answer has exactly the datagram size. The receive buffer is one byte larger, so an
        // oversized datagram gives a different count and is skipped.
        if (got != kDatagramSize || LoadLE32(data) != MSG_RECORD) continue;
        const uint16_t length = LoadLE16(data + 6);
        TRecord record;
        if (length > kRecordMaxSize || !record.Read(data + kHeaderSize, length)) {
            LogMessage("Discovery answer refused: bad session record\n");
            continue;
        }
        // A host that publishes a digest prefix of its game data and differs from ours runs
        // another version; one that publishes none cannot be told apart here.
        bool same = true;
        // The prefix fills the last 8 bytes, so it is looked for only when the record ends before
        // them. Eight zero bytes mean that the host sent none, and the game counts as having the
        // same data.
        if (m_Options.HasDigest() && kHeaderSize + length + 8 <= kDatagramSize) {
            static const uint8_t zero[8] = {};
            const uint8_t* prefix = data + kDatagramSize - 8;
            if (std::memcmp(prefix, zero, 8) != 0) same = std::memcmp(prefix, m_Options.dataDigest, 8) == 0;
        }
        // This copy keeps the flag itself in memory even if the callback deletes the locator.
        std::shared_ptr<bool> alive = m_Alive;
        AddFound(record, from.release(), true, same);
        if (!*alive) return;  // the callback deleted the locator
    }
}

// A null return means only that connecting has begun; the outcome comes later as kLocJoined or
// kLocJoinFailed. The search must have been stopped first.
ErrName CNGameLocator::Join(uint16_t index, const char* password) {
    if (m_State != kIdle || index >= m_Found.size() || !m_Found[index].address) return NETCAT_BADARGS;
    m_JoinGate = NewGate(NETGATE_STREAM);
    if (!m_JoinGate) return NETCAT_BADARGS;
    if (m_Options.bindAddress) {
        CNetAddr* a = NewAddress();
        CTCPAddr* t = ZrCast<CTCPAddr>(a);
        if (t) t->SetAddress(m_Options.bindAddress);
        if (a) m_JoinGate->Bind(*a);
        delete a;
    }
    m_JoinGate->SetOwner(this, 0);
    m_JoinGate->SetEventMask(NETMASK_CONNECT | NETMASK_CLOSE | NETMASK_OVERLAPPED_RECV | NETMASK_OVERLAPPED_SEND);
    // The join request: the password and its NUL (one NUL byte without a password), then the
    // digest of this computer's game data when it has one.
    std::memset(m_Buffer, 0, sizeof m_Buffer);
    // For the password "abc" the text length is 3 and the length becomes 4 with the NUL, so the
    // digest starts 4 bytes after the header. Longer passwords are cut to leave room for the NUL.
    const size_t textLength = password ? strnlen(password, kPasswordSize - 1) : 0;
    uint32_t length = static_cast<uint32_t>(textLength) + 1;
    if (textLength) std::memcpy(m_Buffer + kHeaderSize, password, textLength);
    if (m_Options.HasDigest()) {
        std::memcpy(m_Buffer + kHeaderSize + length, m_Options.dataDigest, kDigestSize);
        length += kDigestSize;
    }
    StoreLE32(m_Buffer, MSG_JOIN);
    StoreLE16(m_Buffer + 4, 0xFFFF);
    StoreLE16(m_Buffer + 6, static_cast<uint16_t>(length));
    m_JoinLength = kHeaderSize + length;
    // A copy gets the stream port, so the found entry keeps the address its answer came from.
    std::unique_ptr<CNetAddr> to(CloneAddr(m_Found[index].address.get()));
    to->SetPort(m_Options.streamPort);
    // Set before Connect, because OnNetEvent passes on join events only in this state.
    m_State = kJoining;
    m_JoinIndex = index;
    if (ErrName err = m_JoinGate->Connect(*to)) {
        m_State = kIdle;
        m_JoinIndex = -1;
        CNetGate* g = m_JoinGate;
        m_JoinGate = nullptr;
        g->Close();
        return err;
    }
    return nullptr;
}

void CNGameLocator::CancelJoin() {
    if (m_State != kJoining) return;
    m_State = kIdle;
    m_JoinIndex = -1;
    if (m_JoinGate) {
        CNetGate* g = m_JoinGate;
        m_JoinGate = nullptr;
        g->Close();
    }
}

// The steps follow one another by events: connected, request sent, answer header received. Each
// failure goes through the same path, which closes the gate first and calls the callback last. The
// reason is 1 for different game data and 0 for anything else.
void CNGameLocator::OnJoinEvent(TNetEvent* event) {
    auto fail = [this](intptr_t why) {
        CancelJoin();
        if (m_Callback) m_Callback(this, kLocJoinFailed, why, 0);
    };
    switch (event->code) {
    case NETEV_CONNECT:
        if (event->error) return fail(0);
        if (m_JoinGate->Send(m_Buffer, m_JoinLength, nullptr, nullptr, 1)) return fail(0);
        return;
    case NETEV_SENT:
        if (event->error) return fail(0);
        // The send has finished with the buffer by now, so the same bytes can take the answer.
        std::memset(m_Buffer, 0, kHeaderSize);
        if (m_JoinGate->Receive(m_Buffer, kHeaderSize, nullptr, nullptr, 2)) return fail(0);
        return;
    case NETEV_RECEIVED: {
        if (event->error || event->transferred != kHeaderSize) return fail(0);
        const uint32_t type = LoadLE32(m_Buffer);
        const uint16_t slot = LoadLE16(m_Buffer + 4);
        const uint16_t length = LoadLE16(m_Buffer + 6);
        // Tested before the range check, which would turn this refusal into a plain failure.
        if (type == MSG_JOIN && slot == kJoinRefusedData) return fail(1);
        const TRecord& record = m_Found[m_JoinIndex].record;
        // Slot 0 is the host's own, so a guest can never be given it.
        if (type != MSG_JOIN || length != 0 || slot == 0 || slot >= record.maxPlayers) {
            LogMessage("Join answer refused: type %u slot %u\n", type, slot);
            return fail(0);
        }
        CNetGate* datagram = NewGate(NETGATE_DATAGRAM);
        if (datagram) {
            CNetAddr* a = NewAddress();
            CTCPAddr* t = ZrCast<CTCPAddr>(a);
            if (t) {
                t->SetAddress(m_Options.bindAddress);
                t->SetPort(m_Options.datagramPort);
            }
            if (a) {
                // A failed bind is only logged; the shell is still created with this gate.
                if (ErrName err = datagram->Bind(*a)) LogMessage("Session datagram port not bound (%s)\n", err);
            }
            delete a;
        }
        CNetGate* stream = m_JoinGate;
        // The connection now belongs to the shell. Clearing the member keeps CancelJoin from
        // closing it.
        m_JoinGate = nullptr;
        CNGameShell* shell = new CNGameShell(m_ShellCallback, datagram, stream, *m_Found[m_JoinIndex].address, slot,
                                             record, m_Options);
        m_State = kIdle;
        m_JoinIndex = -1;
        if (m_Callback) m_Callback(this, kLocJoined, reinterpret_cast<intptr_t>(shell), 0);
        return;
    }
    case NETEV_CLOSE: return fail(0);
    default: return;
    }
}

intptr_t CNGameLocator::OnNetEvent(TNetEvent* event) {
    if (!event) return 0;
    // The source is tested for null because the gate members are null too while unused.
    if (event->source && event->source == m_JoinGate) {
        if (m_State == kJoining) OnJoinEvent(event);
        return 0;
    }
    if (event->source && event->source == m_SearchGate && m_State == kSearching) {
        if (event->code == NETEV_READABLE) {
            OnSearchReadable();
        } else if (event->code == NETEV_WRITABLE) {
            if (m_QueriesLeft) {
                SendQuery();
                // Ask for the next writable event: one query per pass until all are out.
                if (m_QueriesLeft) m_SearchGate->SetEventMask(NETMASK_READ | NETMASK_WRITE | NETMASK_CLOSE);
            }
        }
    }
    return 0;
}

// The timer reports the number of games found but leaves the state at searching; StopSearch ends
// it.
intptr_t CNGameLocator::OnEvent(TEvent* event) {
    if (!event || event->p1 != kSearchTimerId || m_State != kSearching) return 0;
    if (m_Callback) m_Callback(this, kLocSearchOver, static_cast<intptr_t>(m_Found.size()), 0);
    return 0;
}

// ---- CTCPGameLocator

CTCPGameLocator::CTCPGameLocator(TNGameLocatorCallback callback, TNGameShellCallback shellCallback,
                                 const TOptions& options)
    : CNGameLocator(std::move(callback), std::move(shellCallback), options) {
    // Called here because virtual calls made in the base constructor would not reach this class's
    // NewGate and NewAddress.
    Init();
}

CTCPGameLocator::~CTCPGameLocator() = default;

CNetGate* CTCPGameLocator::NewGate(uint8_t kind) { return new CTCPGate(kind); }
CNetAddr* CTCPGameLocator::NewAddress() { return new CTCPAddr(); }

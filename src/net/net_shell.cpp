/*
 * Keeps a fixed table of callbacks through which network events are dispatched, and drives the
 * gates and name look-ups that raise them. PollNetwork runs one pass: finished transfers report
 * first, then sockets that became ready are serviced, then gates closed before the pass are
 * deleted, and finished look-ups are delivered last. Asynchronous look-ups run on one worker
 * thread that trades records with the shell under one lock; their results reach the listener from
 * a poll or from an event dispatch, not from the worker. NetStartup comes first, as it creates the
 * shell that PollNetwork works on.
 */
#include "net/net_shell.h"

#include "net/net_addr.h"
#include "net/net_gate.h"
#include "platform/net_socket.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

ZR_IMPLEMENT_CLASS(CNetCallback, CObject, "CNetCallback")
ZR_IMPLEMENT_CLASS(CNetShell, CObject, "CNetShell")
ZR_IMPLEMENT_CLASS(CSockShell, CNetShell, "CSockShell")

namespace {
CSockShell* g_Shell = nullptr;
}  // namespace

// ---- CNetShell

CNetShell::CNetShell(uint32_t capacity)
    : m_Table(new TEntry[capacity]), m_Capacity(capacity), m_LastIndex(capacity ? capacity - 1 : 0) {}

CNetShell::~CNetShell() = default;

// Kind 0 marks a free entry, 1 an object and 2 a function. The constructor points m_LastIndex at
// the last entry, so the first search begins at 0.
int32_t CNetShell::Allocate(uint8_t kind, CNetCallback* object, TNetFunction function, int fd) {
    if (m_Capacity == 0) return -1;
    // Round-robin from the entry after the last one handed out, so a freed entry is not
    // reused at once.
    uint32_t i = m_LastIndex;
    // The entry at m_LastIndex is tested last, so a full table gives -1 after each entry was
    // looked at once.
    do {
        i = (i + 1) % m_Capacity;
        if (m_Table[i].kind == 0) {
            m_Table[i].kind = kind;
            m_Table[i].object = object;
            m_Table[i].function = function;
            m_Table[i].fd = fd;
            m_LastIndex = i;
            return static_cast<int32_t>(i);
        }
    } while (i != m_LastIndex);
    return -1;
}

int32_t CNetShell::AddFunction(TNetFunction function, int fd) { return Allocate(2, nullptr, function, fd); }
int32_t CNetShell::AddObject(CNetCallback* callback, int fd) { return Allocate(1, callback, nullptr, fd); }

void CNetShell::Remove(int32_t index) {
    if (index < 0 || static_cast<uint32_t>(index) >= m_Capacity) return;
    m_Table[index] = TEntry{};
    // Otherwise NotifyListener would reach whatever callback takes over this entry later.
    if (index == m_Listener) m_Listener = -1;
}

// Gives -1 for a bad index, a free entry or an empty callback, and else the callback's own result.
intptr_t CNetShell::Dispatch(int32_t index, TNetEvent* event) {
    if (index < 0 || static_cast<uint32_t>(index) >= m_Capacity) return -1;
    const TEntry& e = m_Table[index];
    if (e.kind == 1 && e.object) return e.object->OnNetEvent(event);
    if (e.kind == 2 && e.function) return e.function(event);
    return -1;
}

CNetCallback* CNetShell::ObjectAt(int32_t index) const {
    if (index < 0 || static_cast<uint32_t>(index) >= m_Capacity) return nullptr;
    return m_Table[index].kind == 1 ? m_Table[index].object : nullptr;
}

// The old entry is freed first, so a listener can be replaced even in a full table.
void CNetShell::SetListenerFunction(TNetFunction function) {
    if (m_Listener >= 0) Remove(m_Listener);
    m_Listener = AddFunction(function, -1);
}

void CNetShell::SetListenerObject(CNetCallback* callback) {
    if (m_Listener >= 0) Remove(m_Listener);
    m_Listener = AddObject(callback, -1);
}

intptr_t CNetShell::NotifyListener(TNetEvent* event) { return Dispatch(m_Listener, event); }

// ---- look-ups

// Shared by the shell and its worker; the worker keeps it alive while it finishes a look-up
// that the shell no longer waits for.
struct CSockShell::TLookupState {
    struct TRecord {
        uint8_t kind;          // 1 address to name, 0 name to address
        void* first;           // the caller's arguments, handed back untouched
        // Comes back as `transferred`: the buffer length for an address look-up, the name pointer
        // for a name look-up.
        uintptr_t second;
        uint32_t length;
        TNetHostAddr address;  // the address to look up, or the address found
        std::string name;      // the name to look up, or the name found
        ErrName error;
    };
    std::mutex lock;
    std::condition_variable wake;
    std::deque<TRecord> requests;
    std::deque<TRecord> results;
    bool stop = false;
    bool busy = false;
    CEventQueue* queue = nullptr;
    IEventTarget* target = nullptr;
    std::thread worker;
};

namespace {

ErrName LookUpName(const char* name, TNetHostAddr* out) {
    uint32_t addr = 0;
    int rc = PlatformResolveName(name, &addr);
    if (rc != 0) return NetErrorFromLookup(rc);
    out->family = kNetFamilyIPv4;
    out->address = addr;
    return nullptr;
}

}  // namespace

void CSockShell::Worker(std::shared_ptr<TLookupState> state) {
    for (;;) {
        TLookupState::TRecord r;
        {
            std::unique_lock<std::mutex> hold(state->lock);
            state->wake.wait(hold, [&] { return state->stop || !state->requests.empty(); });
            if (state->stop) return;
            r = std::move(state->requests.front());
            state->requests.pop_front();
            // Set under the same lock that took the request, so the destructor cannot mistake a
            // working thread for an idle one.
            state->busy = true;
        }
        // The resolver runs without the lock, so a slow look-up does not hold up the main thread
        // when it adds requests or collects results.
        if (r.kind == 1) {
            char buffer[1025] = {};
            if (r.address.family != kNetFamilyIPv4) {
                r.error = GetNetErrorText(10047, 0);
            } else {
                int rc = PlatformResolveAddress(r.address.address, buffer, sizeof buffer);
                r.error = rc ? NetErrorFromLookup(rc) : nullptr;
            }
            r.name = buffer;
        } else {
            r.error = LookUpName(r.name.c_str(), &r.address);
        }
        std::lock_guard<std::mutex> hold(state->lock);
        state->busy = false;
        if (state->stop) return;  // the shell is gone; nobody waits for this result
        uint32_t code = r.kind == 1 ? NETEV_ADDRESSRESOLVED : NETEV_NAMERESOLVED;
        state->results.push_back(std::move(r));
        // Posting under the lock keeps the destructor from clearing `queue` between this test and
        // the Post.
        if (state->queue) {
            TEvent ev;
            ev.targetKind = EVT_OBJECT;
            ev.target = state->target;
            ev.code = code;
            ev.serial = NextSystemSerial();
            state->queue->Post(ev);
        }
    }
}

// ---- CSockShell

CSockShell::CSockShell(uint32_t capacity) : CNetShell(capacity), m_Lookup(std::make_shared<TLookupState>()) {
    g_Shell = this;
    m_Lookup->target = this;
    m_Lookup->worker = std::thread(Worker, m_Lookup);
    if (PlatformHostName(m_HostName, sizeof m_HostName)) m_LocalAddresses = PlatformLocalIPv4Addresses();
}

CSockShell::~CSockShell() {
    bool idle;
    {
        // `busy` is read in the same locked step that sets `stop`. A worker found idle sees `stop`
        // before it can take another request, so the join is short.
        std::lock_guard<std::mutex> hold(m_Lookup->lock);
        m_Lookup->stop = true;
        m_Lookup->queue = nullptr;
        idle = !m_Lookup->busy;
        m_Lookup->requests.clear();
        m_Lookup->results.clear();
    }
    m_Lookup->wake.notify_all();
    // An idle worker leaves at once; a busy one may sit in the system's resolver for long, so
    // it is left to finish alone (it holds its own share of the state and posts nothing more).
    if (idle) m_Lookup->worker.join();
    else m_Lookup->worker.detach();
    // Follows the clearing of the worker's `queue`, so no new record for this shell can be posted
    // after this call.
    if (m_EventQueue) m_EventQueue->ClearTarget(static_cast<IEventTarget*>(this));
    std::vector<CSockGate*> closing;
    closing.swap(m_Closing);
    for (CSockGate* g : closing) delete g;
    if (g_Shell == this) g_Shell = nullptr;
}

void CSockShell::SetEventQueue(CEventQueue* queue) {
    if (m_EventQueue && m_EventQueue != queue) m_EventQueue->ClearTarget(static_cast<IEventTarget*>(this));
    m_EventQueue = queue;
    std::lock_guard<std::mutex> hold(m_Lookup->lock);
    m_Lookup->queue = queue;
}

// The event is only a wake-up. One dispatch takes all waiting results, so a later one may find
// none.
intptr_t CSockShell::OnEvent(TEvent*) {
    DeliverResults();
    return 0;
}

bool CSockShell::IsLocalAddress(uint32_t addressNet) const {
    return std::find(m_LocalAddresses.begin(), m_LocalAddresses.end(), addressNet) != m_LocalAddresses.end();
}

void CSockShell::SetLocalAddresses(const char* hostName, std::vector<uint32_t> addresses) {
    std::snprintf(m_HostName, sizeof m_HostName, "%s", hostName ? hostName : "");
    m_LocalAddresses = std::move(addresses);
}

void CSockShell::AddClosing(CSockGate* gate) { m_Closing.push_back(gate); }

void CSockShell::ForgetClosing(CSockGate* gate) {
    m_Closing.erase(std::remove(m_Closing.begin(), m_Closing.end(), gate), m_Closing.end());
}

ErrName CSockShell::ResolveAddress(const TNetHostAddr* address, char* buffer, uint32_t length) {
    if (!address || !buffer || length == 0) return GetNetErrorText(10014, 0);
    if (address->family != kNetFamilyIPv4) return GetNetErrorText(10047, 0);
    int rc = PlatformResolveAddress(address->address, buffer, length);
    return rc ? NetErrorFromLookup(rc) : nullptr;
}

ErrName CSockShell::ResolveName(TNetHostAddr* result, const char* name) {
    if (!result || !name) return GetNetErrorText(10014, 0);
    return LookUpName(name, result);
}

// Null means only that the request is queued; look-up errors, including an unsupported family,
// arrive with the event. `*address` is copied, but `buffer` has to stay valid until the event
// because DeliverResults writes to it.
ErrName CSockShell::ResolveAddressAsync(const TNetHostAddr* address, char* buffer, uint32_t length) {
    if (!address || !buffer || length == 0) return GetNetErrorText(10014, 0);
    TLookupState::TRecord r{1, buffer, length, length, *address, std::string(), nullptr};
    {
        std::lock_guard<std::mutex> hold(m_Lookup->lock);
        m_Lookup->requests.push_back(std::move(r));
    }
    m_Lookup->wake.notify_one();
    return nullptr;
}

ErrName CSockShell::ResolveNameAsync(TNetHostAddr* result, const char* name) {
    if (!result || !name) return GetNetErrorText(10014, 0);
    TLookupState::TRecord r{0, result, reinterpret_cast<uintptr_t>(name), 0, TNetHostAddr{}, name, nullptr};
    {
        std::lock_guard<std::mutex> hold(m_Lookup->lock);
        m_Lookup->requests.push_back(std::move(r));
    }
    m_Lookup->wake.notify_one();
    return nullptr;
}

void CSockShell::DeliverResults() {
    std::deque<TLookupState::TRecord> done;
    {
        std::lock_guard<std::mutex> hold(m_Lookup->lock);
        // Taken under the lock but delivered without it, so a listener may start another look-up
        // from its callback without a deadlock.
        done.swap(m_Lookup->results);
    }
    // The worker resolved into its own records; the caller's buffers are written here, on the
    // main thread, right before the caller hears of them.
    for (TLookupState::TRecord& r : done) {
        TNetEvent ev;
        ev.data = r.first;
        ev.transferred = r.second;
        ev.error = r.error;
        if (r.kind == 1) {
            ev.code = NETEV_ADDRESSRESOLVED;
            // A failed look-up leaves the caller's buffer untouched; a long name is cut to length
            // - 1 characters.
            if (!r.error) std::snprintf(static_cast<char*>(r.first), r.length, "%s", r.name.c_str());
        } else {
            ev.code = NETEV_NAMERESOLVED;
            if (!r.error) *static_cast<TNetHostAddr*>(r.first) = r.address;
        }
        NotifyListener(&ev);
    }
}

void CSockShell::Poll() {
    // A gate closed during this pass lacks the mark and lasts until the next one, so it is not
    // deleted while its own event is still being handled.
    for (CSockGate* g : m_Closing) g->m_ToDelete = true;

    // The gates as they stand now, with their entries. A gate that an earlier event of this
    // pass closed, removed or deleted no longer holds its entry and is passed over without
    // being touched.
    struct TPolled {
        uint32_t index;
        CSockGate* gate;
    };
    std::vector<TPolled> gates;
    for (uint32_t i = 0; i < m_Capacity; ++i) {
        if (m_Table[i].kind != 1) continue;
        // Entries that hold another kind of callback, such as a listener object, are skipped.
        CSockGate* g = ZrCast<CSockGate>(m_Table[i].object);
        if (g) gates.push_back(TPolled{i, g});
    }
    auto stillHere = [this](const TPolled& p) {
        const TEntry& e = m_Table[p.index];
        // The entry is compared before the gate is touched, because p.gate may already be deleted.
        return e.kind == 1 && e.object == p.gate && !p.gate->IsClosed();
    };
    // Transfers that finished since the last pass report first.
    for (const TPolled& p : gates)
        if (stillHere(p)) p.gate->DeliverCompletions();

    std::vector<TPlatformPollEntry> entries;
    std::vector<TPolled> polled;
    for (const TPolled& p : gates) {
        // Checked again, since the completions just delivered ran callbacks that may have closed
        // gates.
        if (!stillHere(p)) continue;
        uint32_t want = p.gate->PollInterest();
        if (!want) continue;
        entries.push_back(TPlatformPollEntry{p.gate->Socket(), want, 0});
        polled.push_back(p);
    }
    int err = 0;
    if (!entries.empty() && PlatformSocketPoll(entries.data(), entries.size(), 0, &err) > 0) {
        for (size_t i = 0; i < entries.size(); ++i) {
            if (!entries[i].got || !stillHere(polled[i])) continue;
            polled[i].gate->ServicePoll(entries[i].got);
        }
    }

    std::vector<CSockGate*> keep;
    std::vector<CSockGate*> doomed;
    for (CSockGate* g : m_Closing) (g->m_ToDelete ? doomed : keep).push_back(g);
    // The list is settled before the deletions, so a ForgetClosing call during one cannot disturb
    // the loop.
    m_Closing.swap(keep);
    for (CSockGate* g : doomed) delete g;

    DeliverResults();
}

// ---- global functions

ErrName NetStartup(uint32_t capacity) {
    // A second start keeps the running shell and ignores the new capacity.
    if (g_Shell) return nullptr;
    new CSockShell(capacity);
    return nullptr;
}

void NetShutdown() { delete g_Shell; }

void PollNetwork() {
    if (g_Shell) g_Shell->Poll();
}

CSockShell* GetNetShell() { return g_Shell; }

ErrName StringToSockAddr(uint8_t addr[16], const char* text) {
    if (!addr || !text) return GetNetErrorText(10014, 0);
    if ((addr[0] | addr[1] << 8) != kNetFamilyIPv4) return GetNetErrorText(10047, 0);
    unsigned a, b, c, d, port = 0;
    char tail = 0;
    int n = std::sscanf(text, "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail);
    if (n == 5 && tail == ':') {
        char end = 0;
        // A missing port gives 4 and text after the port gives 6; both are refused.
        if (std::sscanf(text, "%u.%u.%u.%u:%u%c", &a, &b, &c, &d, &port, &end) != 5) n = 0;
        else n = 4;
    }
    if (n != 4 || a > 255 || b > 255 || c > 255 || d > 255 || port > 65535) return GetNetErrorText(10022, 0);
    CTCPAddr t(a << 24 | b << 16 | c << 8 | d, static_cast<uint16_t>(port));
    t.GetSockAddr(addr);
    return nullptr;
}

ErrName SockAddrToString(const uint8_t addr[16], char* buffer, uint32_t length) {
    if (!addr || !buffer) return GetNetErrorText(10014, 0);
    if ((addr[0] | addr[1] << 8) != kNetFamilyIPv4) return GetNetErrorText(10047, 0);
    CTCPAddr t;
    t.SetSockAddr(addr);
    uint32_t a = t.GetAddress();
    char text[32];
    if (t.GetPort())
        std::snprintf(text, sizeof text, "%u.%u.%u.%u:%u", a >> 24, a >> 16 & 255, a >> 8 & 255, a & 255, t.GetPort());
    else
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", a >> 24, a >> 16 & 255, a >> 8 & 255, a & 255);
    if (std::strlen(text) + 1 > length) return GetNetErrorText(10014, 0);
    std::snprintf(buffer, length, "%s", text);
    return nullptr;
}

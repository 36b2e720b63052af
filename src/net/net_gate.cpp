/*
 * Wraps sockets as objects whose operations return an error name and whose events reach an owner.
 * The shell asks PollInterest what to wait for, then drives ServicePoll and DeliverCompletions;
 * these turn readiness into events that Deliver sends through the shell and Notify passes to the
 * owner. Transfers in overlapped mode sit in m_Pending until they finish or Close aborts them. An
 * owner may call back into the gate during an event, so the code updates its state and list before
 * delivering and tests m_Closed afterwards.
 */
#include "net/net_gate.h"

#include "net/net_addr.h"
#include "platform/net_socket.h"

#include <cerrno>

ZR_IMPLEMENT_CLASS(CNetGate, CNetCallback, "CNetGate")
ZR_IMPLEMENT_CLASS(CSockGate, CNetGate, "CSockGate")
ZR_IMPLEMENT_CLASS(CTCPGate, CSockGate, "CTCPGate")

namespace {
// A blocking connect (no connect event selected) waits this long at most.
constexpr int kBlockingConnectMs = 10000;
}  // namespace

CNetGate::CNetGate(uint8_t kind) : m_Kind(kind) {}
CNetGate::~CNetGate() = default;

intptr_t CNetGate::OnNetEvent(TNetEvent* event) { return Notify(event); }

void CNetGate::SetEventMask(uint32_t mask) { m_EventMask = mask; }

// Replaces any callback owner: the kind and both pointers change together, so Notify finds one
// target at most. The gate does not own its target, which must outlive it or be replaced.
void CNetGate::SetOwnerFunction(TNetFunction function, uint32_t value) {
    m_OwnerKind = 2;
    m_OwnerFunction = function;
    m_Owner = nullptr;
    m_OwnerValue = value;
}

void CNetGate::SetOwner(CNetCallback* owner, uint32_t value) {
    m_OwnerKind = 1;
    m_Owner = owner;
    m_OwnerFunction = nullptr;
    m_OwnerValue = value;
}

// A null callback or function counts as no owner and gives -1, the same answer Deliver gives for
// an unregistered gate.
intptr_t CNetGate::Notify(TNetEvent* event) {
    if (m_OwnerKind == 1 && m_Owner) return m_Owner->OnNetEvent(event);
    if (m_OwnerKind == 2 && m_OwnerFunction) return m_OwnerFunction(event);
    return -1;
}

// The gate must have been created with new and must not be touched after this call.
void CNetGate::Close() { delete this; }

// ---- CSockGate

CSockGate::CSockGate(uint8_t kind, uint16_t family) : CNetGate(kind) {
    // Leaves m_Fd and m_ShellIndex at -1, so the gate asks for no polling and delivers no events;
    // CreateError holds the reason.
    if (family != kNetFamilyIPv4) {
        // IPX and SPX sockets do not exist on this system.
        m_CreateError = EAFNOSUPPORT;
        return;
    }
    m_Fd = PlatformSocketOpen(kind == NETGATE_STREAM, &m_CreateError);
    if (m_Fd < 0) return;
    PlatformSocketSetDefaultOptions(m_Fd);
    Register();
}

// m_Connected is set before SetEventMask runs. With it false, a stream accepted with NETMASK_WRITE
// would not be armed and its owner would miss the first "writable".
CSockGate::CSockGate(uint8_t kind, int fd, uint32_t mask) : CNetGate(kind), m_Fd(fd), m_Connected(true) {
    Register();
    SetEventMask(mask);
}

CSockGate::~CSockGate() {
    CSockShell* shell = GetNetShell();
    if (shell) shell->ForgetClosing(this);
    if (!m_Closed) {
        // Deleted without Close: nothing more is delivered for it.
        if (shell && m_ShellIndex >= 0 && shell->ObjectAt(m_ShellIndex) == this) shell->Remove(m_ShellIndex);
        PlatformSocketClose(m_Fd);
    }
}

void CSockGate::Register() {
    CSockShell* shell = GetNetShell();
    m_ShellIndex = shell ? shell->AddObject(this, m_Fd) : -1;
    m_ToDelete = false;
}

// Goes through the shell by index rather than calling Notify directly. Without a shell or a
// registration the event is dropped and -1 returned.
intptr_t CSockGate::Deliver(TNetEvent* event) {
    CSockShell* shell = GetNetShell();
    if (!shell || m_ShellIndex < 0) return -1;
    return shell->Dispatch(m_ShellIndex, event);
}

ErrName CSockGate::Bind(const CNetAddr& address) {
    int err = 0;
    if (!PlatformSocketBind(m_Fd, address.Raw(), &err)) return NetErrorFromSystem(err);
    return nullptr;
}

ErrName CSockGate::Listen() {
    int err = 0;
    if (!PlatformSocketListen(m_Fd, &err)) return NetErrorFromSystem(err);
    // From here on ServicePoll treats input as incoming connections and does not go on to its
    // read, write and close steps.
    m_Listening = true;
    return nullptr;
}

CSockGate* CSockGate::NewAccepted(int fd) { return new CSockGate(m_Kind, fd, m_EventMask); }

ErrName CSockGate::Accept(CNetGate** gate) {
    *gate = nullptr;
    int err = 0;
    int fd = PlatformSocketAccept(m_Fd, nullptr, &err);
    if (fd < 0) return NetErrorFromSystem(err);
    // NewAccepted is virtual so that a derived listener yields gates of its own class. The new
    // gate takes over the listener's whole event mask, mode bits included.
    CSockGate* g = NewAccepted(fd);
    // The owner is copied before the gate is handed out, so its first event already has somewhere
    // to go.
    g->m_OwnerKind = m_OwnerKind;
    g->m_Owner = m_Owner;
    g->m_OwnerFunction = m_OwnerFunction;
    g->m_OwnerValue = m_OwnerValue;
    *gate = g;
    return nullptr;
}

// Has three outcomes: connected at once, under way with a connect event to follow, or, without
// NETMASK_CONNECT, a wait inside this call. With the event selected, a null result means only that
// the attempt has started.
ErrName CSockGate::Connect(const CNetAddr& address) {
    int err = 0;
    // Cleared so that "writable" is not reported for a socket that is still connecting; success
    // arms it again.
    m_WriteArmed = false;
    if (PlatformSocketConnect(m_Fd, address.Raw(), &err)) {
        if (m_EventMask & NETMASK_CONNECT) {
            // Connected at once: the outcome still arrives as a connect event.
            m_Connecting = true;
        } else {
            m_Connected = true;
            m_WriteArmed = (m_EventMask & NETMASK_WRITE) != 0;
        }
        return nullptr;
    }
    if (err != EINPROGRESS) return NetErrorFromSystem(err);
    if (m_EventMask & NETMASK_CONNECT) {
        m_Connecting = true;
        return nullptr;
    }
    // No connect event wanted: the caller expects the connection made when this returns.
    TPlatformPollEntry e{m_Fd, PLATFORM_POLL_OUT, 0};
    int perr = 0;
    // A poll result of 0 leaves perr at 0 and is reported as ETIMEDOUT; a failed poll reports its
    // own error.
    if (PlatformSocketPoll(&e, 1, kBlockingConnectMs, &perr) <= 0) return NetErrorFromSystem(perr ? perr : ETIMEDOUT);
    // Readiness alone does not mean success, since a refused connection also ends the wait. The
    // socket's pending error tells them apart.
    int soerr = PlatformSocketPendingError(m_Fd);
    if (soerr) return NetErrorFromSystem(soerr);
    m_Connected = true;
    m_WriteArmed = (m_EventMask & NETMASK_WRITE) != 0;
    return nullptr;
}

// In overlapped mode the result comes by event, so *sent stays 0 even when the system took the
// data at once. An immediate error other than EAGAIN is returned here and queues nothing, so no
// event follows it.
ErrName CSockGate::Send(void* buffer, uint32_t length, uint32_t* sent, CNetAddr* to, uintptr_t handle) {
    if (sent) *sent = 0;
    if (m_Closed) return NetErrorFromSystem(EBADF);
    if (m_EventMask & NETMASK_OVERLAPPED_SEND) {
        TPending p{true, static_cast<uint8_t*>(buffer), length, 0, to, handle, false, nullptr};
        int err = 0;
        long n = PlatformSocketSendTo(m_Fd, buffer, length, to ? to->Raw() : nullptr, &err);
        if (n < 0 && err != EAGAIN) return NetErrorFromSystem(err);
        // If a stream takes 600 of 1000 bytes, done becomes 600 and the entry stays incomplete;
        // ProgressSends later offers the remaining 400. EAGAIN leaves done at 0.
        if (n > 0) p.done = static_cast<uint32_t>(n);
        // A datagram goes whole or not at all; a stream may take part of it.
        if (n >= 0 && (p.done == length || m_Kind != NETGATE_STREAM)) p.complete = true;
        m_Pending.push_back(p);
        return nullptr;
    }
    int err = 0;
    long n = PlatformSocketSendTo(m_Fd, buffer, length, to ? to->Raw() : nullptr, &err);
    if (n < 0) {
        if (err == EAGAIN) m_WriteArmed = true;  // "writable" follows when there is room again
        return NetErrorFromSystem(err);
    }
    if (sent) *sent = static_cast<uint32_t>(n);
    return nullptr;
}

// The overlapped form only queues the request, even if data is already waiting; ServiceReceives
// does the reading during a later poll.
ErrName CSockGate::Receive(void* buffer, uint32_t length, uint32_t* received, CNetAddr* from,
                           uintptr_t handle) {
    if (received) *received = 0;
    if (m_Closed) return NetErrorFromSystem(EBADF);
    if (m_EventMask & NETMASK_OVERLAPPED_RECV) {
        m_Pending.push_back(TPending{false, static_cast<uint8_t*>(buffer), length, 0, from, handle, false, nullptr});
        return nullptr;
    }
    int err = 0;
    uint8_t raw[16];
    long n = PlatformSocketRecvFrom(m_Fd, buffer, length, raw, &err);
    if (n < 0) return NetErrorFromSystem(err);
    if (n == 0) return NETERR_NOTCONNECTED;
    if (received) *received = static_cast<uint32_t>(n);
    if (from) from->SetSockAddr(raw);
    return nullptr;
}

ErrName CSockGate::Available(uint32_t* count) {
    int err = 0;
    if (!PlatformSocketAvailable(m_Fd, count, &err)) return NetErrorFromSystem(err);
    return nullptr;
}

// The output is nulled first, so a failed call leaves no stale pointer for the caller to delete.
ErrName CSockGate::GetPeerAddress(CNetAddr** address) {
    *address = nullptr;
    uint8_t raw[16];
    int err = 0;
    if (!PlatformSocketPeerAddress(m_Fd, raw, &err)) return NetErrorFromSystem(err);
    *address = NewAddrFromSockAddr(raw);
    return nullptr;
}

ErrName CSockGate::GetLocalAddress(CNetAddr** address) {
    *address = nullptr;
    uint8_t raw[16];
    int err = 0;
    if (!PlatformSocketLocalAddress(m_Fd, raw, &err)) return NetErrorFromSystem(err);
    *address = NewAddrFromSockAddr(raw);
    return nullptr;
}

// Calling this again with NETMASK_WRITE arms another "writable" report. While a connect is under
// way nothing is armed here; ServicePoll does it on success.
void CSockGate::SetEventMask(uint32_t mask) {
    CNetGate::SetEventMask(mask);
    // Selecting "write" reports once that the socket can take data, as soon as it can.
    // A stream socket can take data only once it is connected.
    if ((mask & NETMASK_WRITE) && !m_Connecting && (m_Kind != NETGATE_STREAM || m_Connected)) m_WriteArmed = true;
}

TNetEvent CSockGate::MakeEvent(uint32_t code, const TPending& p) const {
    TNetEvent ev;
    ev.source = const_cast<CSockGate*>(this);
    ev.code = code;
    ev.data = p.data;
    ev.requested = p.length;
    ev.address = p.address;
    ev.error = p.error;
    ev.transferred = p.done;
    ev.handle = p.handle;
    return ev;
}

// A second call does nothing, including one made by the owner from inside an "aborted" event.
// Events go out before the gate leaves the shell, because Deliver needs its index.
void CSockGate::Close() {
    if (m_Closed) return;
    m_Closed = true;
    CSockShell* shell = GetNetShell();
    // Pending transfers end as "aborted", in the order they were made. The owner may act on
    // each, but the gate already refuses new transfers.
    while (!m_Pending.empty()) {
        TPending p = m_Pending.front();
        m_Pending.pop_front();
        p.error = NETERR_ABORTED;
        // A partly done transfer reports 0 bytes: a receive that had 300 of 1000 is aborted with
        // transferred 0.
        p.done = 0;
        TNetEvent ev = MakeEvent(NETEV_ABORTED, p);
        Deliver(&ev);
    }
    if (shell && m_ShellIndex >= 0 && shell->ObjectAt(m_ShellIndex) == this) shell->Remove(m_ShellIndex);
    PlatformSocketClose(m_Fd);
    m_Fd = -1;
    if (!shell) {
        delete this;
        return;
    }
    // Deletion is deferred because Close may be called from an event, with ServicePoll or
    // DeliverCompletions still on the stack and about to read m_Closed.
    shell->AddClosing(this);
    m_ToDelete = false;
}

// During a connect only writability matters, as it signals the outcome. Otherwise output is
// requested just while a report is armed or a send is unfinished; an idle socket is nearly always
// writable and would wake every poll.
uint32_t CSockGate::PollInterest() const {
    if (m_Closed || m_Fd < 0) return 0;
    if (m_Connecting) return PLATFORM_POLL_OUT;
    uint32_t want = 0;
    bool recvPending = false, sendPending = false;
    for (const TPending& p : m_Pending) {
        if (!p.send) recvPending = true;
        else if (!p.complete) sendPending = true;
    }
    if ((m_EventMask & (NETMASK_READ | NETMASK_ACCEPT)) || recvPending) want |= PLATFORM_POLL_IN;
    if (((m_EventMask & NETMASK_WRITE) && m_WriteArmed) || sendPending) want |= PLATFORM_POLL_OUT;
    if (m_Kind == NETGATE_STREAM && (m_EventMask & NETMASK_CLOSE) && !m_CloseReported && !m_Listening)
        want |= PLATFORM_POLL_HUP;
    return want;
}

void CSockGate::DeliverCompletions() {
    // Finished sends report in the order they were made; a send still in progress holds back
    // those behind it.
    while (!m_Closed && !m_Pending.empty()) {
        // The search restarts from the front each round because the owner may add or abort
        // transfers during Deliver, which could invalidate a saved iterator.
        auto it = m_Pending.begin();
        while (it != m_Pending.end() && !it->send) ++it;
        if (it == m_Pending.end() || !it->complete) return;
        TPending p = *it;
        // Copied and removed before delivery, so a Close inside the event cannot report this send
        // a second time as aborted.
        m_Pending.erase(it);
        TNetEvent ev = MakeEvent(NETEV_SENT, p);
        Deliver(&ev);
    }
}

// Delivers nothing itself, so the list cannot change under the loop. Results wait in the entries
// for DeliverCompletions.
void CSockGate::ProgressSends() {
    for (TPending& p : m_Pending) {
        if (!p.send || p.complete) continue;
        int err = 0;
        long n = PlatformSocketSendTo(m_Fd, p.data + p.done, p.length - p.done,
                                      p.address ? p.address->Raw() : nullptr, &err);
        if (n < 0) {
            if (err == EAGAIN) return;
            p.error = NetErrorFromSystem(err);
            // A failed send counts as complete: it is reported as "sent" with its error and does
            // not block those behind it.
            p.complete = true;
            continue;
        }
        p.done += static_cast<uint32_t>(n);
        if (p.done == p.length || m_Kind != NETGATE_STREAM) p.complete = true;
        else return;
    }
}

// Fills queued receives in order. A stream request for 1000 bytes that gets 600 loops to read 400
// more; on EAGAIN it stays queued with done at 600 and resumes there in a later poll.
void CSockGate::ServiceReceives() {
    while (!m_Closed) {
        auto it = m_Pending.begin();
        while (it != m_Pending.end() && it->send) ++it;
        if (it == m_Pending.end()) return;
        TPending& p = *it;
        int err = 0;
        uint8_t raw[16];
        long n = PlatformSocketRecvFrom(m_Fd, p.data + p.done, p.length - p.done, raw, &err);
        if (n < 0 && err == EAGAIN) return;
        if (n < 0) p.error = NetErrorFromSystem(err);
        else p.done += static_cast<uint32_t>(n);
        bool finished = n <= 0 || m_Kind != NETGATE_STREAM || p.done == p.length;
        if (!finished) continue;
        if (n == 0 && m_Kind == NETGATE_STREAM) p.error = NETERR_NOTCONNECTED;  // the peer closed
        if (n >= 0 && p.address) p.address->SetSockAddr(raw);
        // p refers to the list element, so it is copied before the erase destroys it.
        TPending done = p;
        m_Pending.erase(it);
        TNetEvent ev = MakeEvent(NETEV_RECEIVED, done);
        Deliver(&ev);
        if (n <= 0) return;
    }
}

// Works in a fixed order: connect result, accept, input, output, close. After a successful connect
// the same call carries on, so "connect" comes before the first "writable".
void CSockGate::ServicePoll(uint32_t got) {
    if (m_Closed) return;
    m_ToDelete = false;
    TNetEvent ev;
    ev.source = this;
    if (m_Connecting) {
        if (!(got & (PLATFORM_POLL_OUT | PLATFORM_POLL_ERR | PLATFORM_POLL_HUP))) return;
        // Cleared before delivery, so an owner that changes the mask in its connect event can arm
        // "writable".
        m_Connecting = false;
        int soerr = PlatformSocketPendingError(m_Fd);
        if (soerr == 0) {
            m_Connected = true;
            m_WriteArmed = (m_EventMask & NETMASK_WRITE) != 0;
        }
        if (m_EventMask & NETMASK_CONNECT) {
            ev.code = NETEV_CONNECT;
            ev.error = NetErrorFromSystem(soerr);
            Deliver(&ev);
            if (m_Closed) return;
        }
        if (soerr) return;
    }
    if (m_Listening) {
        if ((got & PLATFORM_POLL_IN) && (m_EventMask & NETMASK_ACCEPT)) {
            ev.code = NETEV_ACCEPT;
            ev.error = nullptr;
            Deliver(&ev);
        }
        return;
    }
    // Error and hang-up also enter here, so a waiting receive ends with the failure or the peer's
    // close. Queued receives take the data themselves and suppress "readable".
    if (got & (PLATFORM_POLL_IN | PLATFORM_POLL_ERR | PLATFORM_POLL_HUP)) {
        bool recvPending = false;
        for (const TPending& p : m_Pending) recvPending = recvPending || !p.send;
        if (recvPending) {
            ServiceReceives();
        } else if ((got & PLATFORM_POLL_IN) && (m_EventMask & NETMASK_READ)) {
            ev.code = NETEV_READABLE;
            ev.error = nullptr;
            Deliver(&ev);
        }
        if (m_Closed) return;
    }
    if (got & PLATFORM_POLL_OUT) {
        ProgressSends();
        if (m_WriteArmed && (m_EventMask & NETMASK_WRITE)) {
            // Disarmed before delivery: if the owner's Send meets EAGAIN, it arms the flag again,
            // and clearing it afterwards would lose that.
            m_WriteArmed = false;
            ev.code = NETEV_WRITABLE;
            ev.error = nullptr;
            Deliver(&ev);
            if (m_Closed) return;
        }
    }
    // Comes last so that input from the same poll is reported first, and the flag limits it to one
    // report.
    if ((got & PLATFORM_POLL_HUP) && m_Kind == NETGATE_STREAM && (m_EventMask & NETMASK_CLOSE) && !m_CloseReported) {
        m_CloseReported = true;
        ev.code = NETEV_CLOSE;
        ev.error = (got & PLATFORM_POLL_ERR) ? NetErrorFromSystem(PlatformSocketPendingError(m_Fd)) : nullptr;
        Deliver(&ev);
    }
}

// ---- CTCPGate

CTCPGate::CTCPGate(uint8_t kind) : CSockGate(kind, kNetFamilyIPv4) {}
CTCPGate::CTCPGate(uint8_t kind, int fd, uint32_t mask) : CSockGate(kind, fd, mask) {}
// Without this override, connections accepted by a CTCPGate would be plain CSockGate objects.
CSockGate* CTCPGate::NewAccepted(int fd) { return new CTCPGate(m_Kind, fd, m_EventMask); }

/*
 * Sends a small datagram to a fixed list of addresses, again and again on a timer. Start opens the
 * gate, sends the first round and posts a timer event; OnEvent sends the next round and posts the
 * event after it. The destructor breaks this chain by closing the gate and clearing the probe as a
 * target in the queue.
 */
#include "net/peer_probe.h"

#include "platform/clock.h"

#include <cstring>

namespace {
constexpr uint32_t kProbeTimerCode = 2;
const uint8_t kProbeBytes[4] = {'D', 'L', 'Q', 'T'};
}  // namespace

CZRPeerProbe::CZRPeerProbe(const uint32_t* addresses, uint32_t count, uint16_t port, CEventQueue* queue,
                           std::function<uint32_t()> clock)
    : m_Count(count > kMaxAddresses - 1 ? kMaxAddresses : count), m_Queue(queue), m_Clock(std::move(clock)) {
    if (!addresses) m_Count = 0;
    for (uint32_t i = 0; i < m_Count; ++i) {
        m_Addresses[i].SetAddress(addresses[i]);
        m_Addresses[i].SetPort(port);
    }
}

CZRPeerProbe::~CZRPeerProbe() {
    if (m_Gate) {
        // m_Gate is cleared first, so OnEvent does nothing from here on. The poll then lets the
        // shell delete the closed gate while its owner still exists.
        CNetGate* g = m_Gate;
        m_Gate = nullptr;
        g->Close();
        PollNetwork();
    }
    if (m_Queue) m_Queue->ClearTarget(static_cast<IEventTarget*>(this));
}

void CZRPeerProbe::Start() {
    if (!m_Gate) {
        m_Gate = new CTCPGate(NETGATE_DATAGRAM);
        m_Gate->SetOwner(this, 0);
        m_Gate->SetEventMask(NETMASK_WRITE);
    }
    SendAll();
    PostTimer();
}

void CZRPeerProbe::SendAll() {
    CSockShell* shell = GetNetShell();
    for (uint32_t i = 0; i < m_Count; ++i) {
        uint32_t network = 0;  // the address as the socket address holds it
        // Bytes 4 to 7 hold the IPv4 address in network byte order, the form IsLocalAddress takes.
        std::memcpy(&network, m_Addresses[i].Raw() + 4, 4);
        if (shell && shell->IsLocalAddress(network)) continue;
        ++m_Sent;
        // Errors do not matter: the next round tries again.
        m_Gate->Send(const_cast<uint8_t*>(kProbeBytes), sizeof kProbeBytes, nullptr, &m_Addresses[i], 0);
    }
}

void CZRPeerProbe::PostTimer() {
    // Without a queue nothing repeats: Start sends its one round and no timer follows.
    if (!m_Queue) return;
    TEvent ev;
    ev.targetKind = EVT_OBJECT;
    ev.target = static_cast<IEventTarget*>(this);
    ev.code = kProbeTimerCode;
    ev.p1 = kTimerId;
    ev.time = m_Clock ? m_Clock() : static_cast<uint32_t>(PlatformMonotonicMs());
    // A time of 1000 gives a due time of 16000.
    ev.due = ev.time + kPeriodMs;
    ev.serial = NextSystemSerial();
    m_Queue->Post(ev);
}

intptr_t CZRPeerProbe::OnNetEvent(TNetEvent*) { return 0; }

intptr_t CZRPeerProbe::OnEvent(TEvent* event) {
    if (!event || event->p1 != kTimerId || !m_Gate) return 0;
    SendAll();
    PostTimer();
    return 0;
}

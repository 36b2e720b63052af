// peer_probe.h -- the probe of a command-line join: a 4-byte "DLQT" datagram to every listed
// computer (never to an address of this one), repeated every 15 seconds until the probe is
// deleted. It reads nothing; it only makes the listed computers' datagram ports see traffic
// from this computer.
#pragma once

#include "engine/graphics/event_queue.h"
#include "net/net_addr.h"
#include "net/net_gate.h"

#include <cstdint>
#include <functional>

// It keeps the class name of its base ("CNetCallback"): nothing tells probes apart by class.
class CZRPeerProbe : public CNetCallback, public IEventTarget {
public:
    static constexpr uint32_t kMaxAddresses = 16;
    static constexpr uint32_t kPeriodMs = 15000;
    static constexpr intptr_t kTimerId = 0x1700FEE1;

    // Addresses in host byte order; a count above 15 is taken as 16. The clock (ms) may be null.
    CZRPeerProbe(const uint32_t* addresses, uint32_t count, uint16_t port, CEventQueue* queue = nullptr,
                 std::function<uint32_t()> clock = {});
    ~CZRPeerProbe() override;

    void Start();
    intptr_t OnNetEvent(TNetEvent* event) override;
    intptr_t OnEvent(TEvent* event) override;

    uint32_t Count() const { return m_Count; }
    const CTCPAddr& Address(uint32_t i) const { return m_Addresses[i]; }
    // Datagrams handed to the system so far.
    uint32_t SentCount() const { return m_Sent; }

private:
    void SendAll();
    void PostTimer();

    uint32_t m_Count = 0;
    CTCPAddr m_Addresses[kMaxAddresses];
    CNetGate* m_Gate = nullptr;
    CEventQueue* m_Queue = nullptr;
    std::function<uint32_t()> m_Clock;
    uint32_t m_Sent = 0;
};

// mem_gate.h -- a gate without a socket, for driving the session shells from tests and fuzz
// targets: sends are recorded, pending receives wait until the driver feeds bytes, datagrams
// wait in an inbox. Closed gates stay alive (marked closed) until the arena that made them is
// destroyed, so a driver may keep pointers to them.
#pragma once

#include "net/net_addr.h"
#include "net/net_gate.h"

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

class CMemGate;

// Owns every gate it makes, including those accepted from its listeners.
struct TMemGateArena {
    std::vector<std::unique_ptr<CMemGate>> gates;
    CMemGate* Make(uint8_t kind, uint32_t localIp, uint32_t peerIp);
};

class CMemGate : public CNetGate {
public:
    CMemGate(TMemGateArena* arena, uint8_t kind, uint32_t localIp, uint32_t peerIp)
        : CNetGate(kind), m_Arena(arena), m_Local(localIp, 0), m_Peer(peerIp, 0) {}

    ErrName Bind(const CNetAddr&) override { return nullptr; }
    ErrName Listen() override { return nullptr; }
    ErrName Accept(CNetGate** gate) override {
        *gate = nullptr;
        if (m_Incoming.empty()) return NETERR_WOULDBLOCK;
        CMemGate* g = m_Incoming.front();
        m_Incoming.pop_front();
        g->m_OwnerKind = m_OwnerKind;
        g->m_Owner = m_Owner;
        g->m_OwnerFunction = m_OwnerFunction;
        g->m_OwnerValue = m_OwnerValue;
        *gate = g;
        return nullptr;
    }
    ErrName Connect(const CNetAddr&) override { return nullptr; }
    ErrName Send(void* buffer, uint32_t length, uint32_t* sent, CNetAddr*, uintptr_t handle) override {
        if (sent) *sent = 0;
        if (closed) return NETERR_NOTCONNECTED;
        const uint8_t* p = static_cast<const uint8_t*>(buffer);
        sentBytes.insert(sentBytes.end(), p, p + length);
        ++sends;
        if (sent) *sent = length;
        if (handle && (m_EventMask & NETMASK_OVERLAPPED_SEND)) m_SentHandles.push_back(handle);
        return nullptr;
    }
    ErrName Receive(void* buffer, uint32_t length, uint32_t* received, CNetAddr* from, uintptr_t handle) override {
        if (received) *received = 0;
        if (closed) return NETERR_NOTCONNECTED;
        if (m_EventMask & NETMASK_OVERLAPPED_RECV) {
            m_Wanted.push_back({static_cast<uint8_t*>(buffer), length, handle});
            return nullptr;
        }
        if (inbox.empty()) return NETERR_WOULDBLOCK;
        std::vector<uint8_t> d = std::move(inbox.front());
        inbox.pop_front();
        const uint32_t n = d.size() < length ? static_cast<uint32_t>(d.size()) : length;
        if (n) std::memcpy(buffer, d.data(), n);
        if (received) *received = n;
        if (from) from->Assign(m_Peer);
        return nullptr;
    }
    ErrName Available(uint32_t* count) override {
        *count = inbox.empty() ? 0 : static_cast<uint32_t>(inbox.front().size());
        return nullptr;
    }
    ErrName GetPeerAddress(CNetAddr** address) override {
        *address = CloneAddr(&m_Peer);
        return nullptr;
    }
    ErrName GetLocalAddress(CNetAddr** address) override {
        *address = CloneAddr(&m_Local);
        return nullptr;
    }
    void Close() override { closed = true; }

    // A new connection waiting on this listener, coming from peerIp.
    CMemGate* Incoming(uint32_t peerIp) {
        CMemGate* g = m_Arena->Make(NETGATE_STREAM, m_Local.GetAddress(), peerIp);
        m_Incoming.push_back(g);
        return g;
    }
    // Hands stream bytes to the pending receives, each completing when its length is full.
    void Feed(const uint8_t* data, size_t size) {
        m_Stream.insert(m_Stream.end(), data, data + size);
        while (!closed && !m_Wanted.empty() && m_Stream.size() >= m_Wanted.front().length) {
            TWanted w = m_Wanted.front();
            m_Wanted.pop_front();
            if (w.length) std::memcpy(w.buffer, m_Stream.data(), w.length);
            m_Stream.erase(m_Stream.begin(), m_Stream.begin() + w.length);
            TNetEvent ev;
            ev.source = this;
            ev.code = NETEV_RECEIVED;
            ev.data = w.buffer;
            ev.requested = w.length;
            ev.transferred = w.length;
            ev.handle = w.handle;
            Notify(&ev);
        }
    }
    // Reports the finished sends, then (optionally) the other side's close.
    void Flush() {
        std::deque<uintptr_t> handles;
        handles.swap(m_SentHandles);
        for (uintptr_t h : handles) {
            TNetEvent ev;
            ev.source = this;
            ev.code = NETEV_SENT;
            ev.handle = h;
            Notify(&ev);
        }
    }
    void HangUp() {
        if (closed) return;
        TNetEvent ev;
        ev.source = this;
        ev.code = NETEV_CLOSE;
        Notify(&ev);
    }
    // Announces a readable datagram.
    void Readable() {
        TNetEvent ev;
        ev.source = this;
        ev.code = NETEV_READABLE;
        Notify(&ev);
    }

    bool closed = false;
    std::vector<uint8_t> sentBytes;
    uint32_t sends = 0;
    std::deque<std::vector<uint8_t>> inbox;

private:
    struct TWanted {
        uint8_t* buffer;
        uint32_t length;
        uintptr_t handle;
    };
    TMemGateArena* m_Arena;
    CTCPAddr m_Local, m_Peer;
    std::deque<CMemGate*> m_Incoming;
    std::deque<TWanted> m_Wanted;
    std::deque<uintptr_t> m_SentHandles;
    std::vector<uint8_t> m_Stream;
};

inline CMemGate* TMemGateArena::Make(uint8_t kind, uint32_t localIp, uint32_t peerIp) {
    gates.push_back(std::make_unique<CMemGate>(this, kind, localIp, peerIp));
    return gates.back().get();
}

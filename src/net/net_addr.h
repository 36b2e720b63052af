// net_addr.h -- network addresses: small value objects around a 16-byte socket address.
//
// The 16 bytes are laid out as the system's socket address (family first, u16 host order);
// an IPv4 address keeps port and address in network byte order after it, an IPX address its
// network (4 bytes), node (6 bytes) and socket number (stored as given). IPX cannot be used on
// this system; its address class stays as a value class so that the layer answers for it.
#pragma once

#include "engine/core/object.h"

#include <cstdint>

constexpr uint16_t kNetFamilyIPv4 = 2;
constexpr uint16_t kNetFamilyIPX = 6;

class CNetAddr : public virtual CObject {
    ZR_DECLARE_CLASS()
public:
    CNetAddr();
    virtual void SetPort(uint16_t port) = 0;
    virtual void SetBroadcast() = 0;
    virtual void SetAny() = 0;
    virtual void SetLoopback() = 0;
    virtual void SetSockAddr(const uint8_t addr[16]);
    virtual void GetSockAddr(uint8_t out[16]) const;
    // All 16 bytes equal.
    virtual bool Equals(const CNetAddr& other) const;
    virtual void Assign(const CNetAddr& other);
    uint16_t Family() const;
    const uint8_t* Raw() const { return m_Addr; }

protected:
    uint8_t m_Addr[16];
};

class CTCPAddr : public CNetAddr {
    ZR_DECLARE_CLASS()
public:
    CTCPAddr();
    // Address and port in host byte order.
    CTCPAddr(uint32_t address, uint16_t port);
    void SetPort(uint16_t port) override;  // from host byte order
    void SetBroadcast() override;          // 255.255.255.255
    void SetAny() override;                // 0.0.0.0
    void SetLoopback() override;           // 127.0.0.1
    // Same address and same port; the padding does not count.
    bool Equals(const CNetAddr& other) const override;
    virtual void SetAddress(uint32_t address);  // from host byte order
    uint32_t GetAddress() const;                // host byte order
    uint16_t GetPort() const;                   // host byte order
};

class CIPXAddr : public CNetAddr {
    ZR_DECLARE_CLASS()
public:
    CIPXAddr();
    void SetPort(uint16_t socket) override;  // the socket number, stored unchanged
    void SetBroadcast() override;            // network 0, node FF FF FF FF FF FF
    void SetAny() override;                  // network 0, node 0
    void SetLoopback() override {}           // IPX has no loopback address
    virtual void SetNetwork(const uint8_t network[4]);
    virtual void SetNode(const uint8_t node[6]);
};

// A new address of the class that the raw address's family names; null for other families.
CNetAddr* NewAddrFromSockAddr(const uint8_t addr[16]);
// A copy of the same class; null for null.
CNetAddr* CloneAddr(const CNetAddr* addr);

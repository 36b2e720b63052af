/*
 * Implements the address classes as views on one 16-byte socket address held in m_Addr. The base
 * class copies and compares the raw bytes, while the IPv4 and IPX classes write their own fields
 * at fixed offsets. The family in the first two bytes ties bytes and class together: the
 * constructors set it, and NewAddrFromSockAddr reads it to choose a class.
 */
#include "net/net_addr.h"

#include <cstring>

ZR_IMPLEMENT_CLASS(CNetAddr, CObject, "CNetAddr")
ZR_IMPLEMENT_CLASS(CTCPAddr, CNetAddr, "CTCPAddr")
ZR_IMPLEMENT_CLASS(CIPXAddr, CNetAddr, "CIPXAddr")

namespace {
// The family is a host-order u16 in the system's socket address (little-endian here).
void PutFamily(uint8_t* a, uint16_t family) {
    a[0] = static_cast<uint8_t>(family);
    a[1] = static_cast<uint8_t>(family >> 8);
}
void PutBE16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
void PutBE32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}
}  // namespace

// Clears the padding too, since the base Equals compares all 16 bytes.
CNetAddr::CNetAddr() { std::memset(m_Addr, 0, sizeof m_Addr); }

void CNetAddr::SetSockAddr(const uint8_t addr[16]) { std::memcpy(m_Addr, addr, 16); }
void CNetAddr::GetSockAddr(uint8_t out[16]) const { std::memcpy(out, m_Addr, 16); }
bool CNetAddr::Equals(const CNetAddr& other) const { return std::memcmp(m_Addr, other.m_Addr, 16) == 0; }
void CNetAddr::Assign(const CNetAddr& other) { std::memcpy(m_Addr, other.m_Addr, 16); }
uint16_t CNetAddr::Family() const { return static_cast<uint16_t>(m_Addr[0] | m_Addr[1] << 8); }

CTCPAddr::CTCPAddr() { PutFamily(m_Addr, kNetFamilyIPv4); }
CTCPAddr::CTCPAddr(uint32_t address, uint16_t port) : CTCPAddr() {
    SetAddress(address);
    SetPort(port);
}
void CTCPAddr::SetPort(uint16_t port) { PutBE16(m_Addr + 2, port); }
void CTCPAddr::SetBroadcast() { SetAddress(0xFFFFFFFFu); }
void CTCPAddr::SetAny() { SetAddress(0); }
void CTCPAddr::SetLoopback() { SetAddress(0x7F000001u); }
void CTCPAddr::SetAddress(uint32_t address) { PutBE32(m_Addr + 4, address); }
uint32_t CTCPAddr::GetAddress() const {
    return uint32_t{m_Addr[4]} << 24 | uint32_t{m_Addr[5]} << 16 | uint32_t{m_Addr[6]} << 8 | m_Addr[7];
}
uint16_t CTCPAddr::GetPort() const { return static_cast<uint16_t>(m_Addr[2] << 8 | m_Addr[3]); }
bool CTCPAddr::Equals(const CNetAddr& other) const {
    const uint8_t* o = other.Raw();
    // The first 8 bytes are family, port and address, so an address of another family does not
    // compare equal.
    return std::memcmp(m_Addr, o, 8) == 0;
}

CIPXAddr::CIPXAddr() { PutFamily(m_Addr, kNetFamilyIPX); }
void CIPXAddr::SetPort(uint16_t socket) { std::memcpy(m_Addr + 12, &socket, 2); }
void CIPXAddr::SetBroadcast() {
    std::memset(m_Addr + 2, 0, 4);
    std::memset(m_Addr + 6, 0xFF, 6);
}
// Clears network and node in one go, bytes 2 to 11; the socket number at 12 stays.
void CIPXAddr::SetAny() { std::memset(m_Addr + 2, 0, 10); }
void CIPXAddr::SetNetwork(const uint8_t network[4]) { std::memcpy(m_Addr + 2, network, 4); }
void CIPXAddr::SetNode(const uint8_t node[6]) { std::memcpy(m_Addr + 6, node, 6); }

// The caller owns the result. SetSockAddr copies all 16 bytes, including the family and any
// padding.
CNetAddr* NewAddrFromSockAddr(const uint8_t addr[16]) {
    uint16_t family = static_cast<uint16_t>(addr[0] | addr[1] << 8);
    CNetAddr* a = nullptr;
    if (family == kNetFamilyIPv4) a = new CTCPAddr();
    else if (family == kNetFamilyIPX) a = new CIPXAddr();
    if (a) a->SetSockAddr(addr);
    return a;
}

// The class of the copy follows from the family bytes, not from the object's own type. If
// SetSockAddr has put an unknown family into the object, the answer is null.
CNetAddr* CloneAddr(const CNetAddr* addr) {
    if (!addr) return nullptr;
    return NewAddrFromSockAddr(addr->Raw());
}

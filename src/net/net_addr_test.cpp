/*
 * Tests the byte layout of the address classes, their comparison and copying, and the conversion
 * between socket addresses and text. Expected layouts are checked on the raw bytes, so a mistake
 * made equally in a setter and its getter still shows up.
 */
#include "net/net_addr.h"

#include "net/net_shell.h"

#include <gtest/gtest.h>
#include <memory>

TEST(CTCPAddr, LayoutAndByteOrder) {
    CTCPAddr a(0x7F000002, 40445);
    // Port 40445 is 0x9DFD and is stored high byte first, while the family 2 is stored low byte
    // first.
    const uint8_t want[16] = {2, 0, 0x9D, 0xFD, 127, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0};
    uint8_t raw[16];
    a.GetSockAddr(raw);
    EXPECT_EQ(0, memcmp(raw, want, 16));
    EXPECT_EQ(a.GetAddress(), 0x7F000002u);
    EXPECT_EQ(a.GetPort(), 40445);
    a.SetLoopback();
    EXPECT_EQ(a.GetAddress(), 0x7F000001u);
    a.SetBroadcast();
    EXPECT_EQ(a.GetAddress(), 0xFFFFFFFFu);
    a.SetAny();
    EXPECT_EQ(a.GetAddress(), 0u);
    // Changing the address must leave the port alone.
    EXPECT_EQ(a.GetPort(), 40445);
}

TEST(CTCPAddr, EqualsNeedsAddressAndPort) {
    CTCPAddr a(0x7F000001, 1000), b(0x7F000001, 1001), c(0x7F000001, 1000);
    EXPECT_FALSE(a.Equals(b));
    EXPECT_TRUE(a.Equals(c));
    b.Assign(a);
    EXPECT_TRUE(b.Equals(a));
}

TEST(CIPXAddr, BroadcastAnyAndSocketNumber) {
    CIPXAddr x;
    x.SetBroadcast();
    // Points into `x` itself, so the later checks see what SetPort and SetAny change.
    const uint8_t* r = x.Raw();
    EXPECT_EQ(r[0], 6);
    for (int i = 2; i < 6; ++i) EXPECT_EQ(r[i], 0) << i;
    for (int i = 6; i < 12; ++i) EXPECT_EQ(r[i], 0xFF) << i;
    x.SetPort(0x1234);  // stored as given, no byte-order change
    uint16_t s;
    memcpy(&s, r + 12, 2);
    EXPECT_EQ(s, 0x1234);
    x.SetAny();
    for (int i = 2; i < 12; ++i) EXPECT_EQ(r[i], 0) << i;
}

TEST(NewAddrFromSockAddr, ChoosesTheClassByFamily) {
    CTCPAddr t(0x7F000003, 7);
    std::unique_ptr<CNetAddr> a(NewAddrFromSockAddr(t.Raw()));
    ASSERT_TRUE(a);
    EXPECT_NE(ZrCast<CTCPAddr>(a.get()), nullptr);
    EXPECT_TRUE(a->Equals(t));
    CIPXAddr x;
    std::unique_ptr<CNetAddr> b(CloneAddr(&x));
    EXPECT_NE(ZrCast<CIPXAddr>(b.get()), nullptr);
    // Family 10 belongs to neither class, so no object is made.
    uint8_t other[16] = {10};
    EXPECT_EQ(NewAddrFromSockAddr(other), nullptr);
    EXPECT_EQ(CloneAddr(nullptr), nullptr);
}

TEST(SockAddrText, RoundTripAndBadText) {
    CTCPAddr t;
    uint8_t raw[16];
    // Puts the IPv4 family into the buffer before parsing; the last check of this test shows that
    // a buffer with the IPX family is refused.
    t.GetSockAddr(raw);
    ASSERT_EQ(StringToSockAddr(raw, "127.0.0.9:40444"), nullptr);
    char text[32];
    ASSERT_EQ(SockAddrToString(raw, text, sizeof text), nullptr);
    EXPECT_STREQ(text, "127.0.0.9:40444");
    // The buffer still holds port 40444 from before; the text expected below has no port, so
    // parsing must have cleared it.
    ASSERT_EQ(StringToSockAddr(raw, "127.1.2.3"), nullptr);
    ASSERT_EQ(SockAddrToString(raw, text, sizeof text), nullptr);
    EXPECT_STREQ(text, "127.1.2.3");
    // Four bytes cannot hold the text, which must give an error instead of a cut-off address.
    EXPECT_EQ(SockAddrToString(raw, text, 4), GetNetErrorText(10014, 0));
    // Covers empty text, a missing part, a part above 255, a port above 65535, and stray
    // characters after the address and after the port.
    for (const char* bad : {"", "1.2.3", "256.0.0.1", "1.2.3.4:70000", "1.2.3.4x", "1.2.3.4:5x"})
        EXPECT_EQ(StringToSockAddr(raw, bad), GetNetErrorText(10022, 0)) << bad;
    uint8_t ipx[16] = {6};
    EXPECT_EQ(StringToSockAddr(ipx, "1.2.3.4"), GetNetErrorText(10047, 0));
}

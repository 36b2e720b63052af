// net_socket.h -- IPv4 sockets of the operating system, non-blocking, behind plain functions.
//
// Every socket made here is non-blocking and closed on exec. Failures answer -1 (or false)
// and leave the system's error number in `*err` when err is given; the network layer turns
// that number into its own error names. Addresses are 16-byte IPv4 socket addresses as the
// system lays them out (family first, then port and address in network byte order).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int kPlatformInvalidSocket = -1;

// Poll readiness bits, as the network layer asks for and reads them.
enum : uint32_t {
    PLATFORM_POLL_IN = 1,
    PLATFORM_POLL_OUT = 2,
    PLATFORM_POLL_HUP = 4,    // the peer closed its side (or the connection is gone)
    PLATFORM_POLL_ERR = 8,
};

// A stream (TCP) or datagram (UDP) IPv4 socket; -1 on failure.
int PlatformSocketOpen(bool stream, int* err);
void PlatformSocketClose(int fd);
// Sets SO_BROADCAST, SO_REUSEADDR and SO_KEEPALIVE; failures are ignored (keep-alive has no
// meaning for datagrams and fails there).
void PlatformSocketSetDefaultOptions(int fd);
// Clears SO_REUSEADDR: no other socket may then bind the address and port this one binds.
void PlatformSocketSetExclusive(int fd);
bool PlatformSocketBind(int fd, const uint8_t addr[16], int* err);
bool PlatformSocketListen(int fd, int* err);
// The accepted socket (non-blocking) or -1; the peer's address goes to peer when given.
int PlatformSocketAccept(int fd, uint8_t peer[16], int* err);
// Non-blocking: a connection still being made fails with EINPROGRESS.
bool PlatformSocketConnect(int fd, const uint8_t addr[16], int* err);
// The pending error of the socket (SO_ERROR), 0 when there is none.
int PlatformSocketPendingError(int fd);
// Bytes moved or -1. to may be null (connected socket); from may be null.
long PlatformSocketSendTo(int fd, const void* data, size_t length, const uint8_t to[16], int* err);
long PlatformSocketRecvFrom(int fd, void* data, size_t length, uint8_t from[16], int* err);
bool PlatformSocketAvailable(int fd, uint32_t* count, int* err);
bool PlatformSocketLocalAddress(int fd, uint8_t addr[16], int* err);
bool PlatformSocketPeerAddress(int fd, uint8_t addr[16], int* err);

// One socket to wait on: `want` is asked for, `got` answers (PLATFORM_POLL_* bits).
struct TPlatformPollEntry {
    int fd;
    uint32_t want;
    uint32_t got;
};
// Waits at most timeoutMs (0: does not wait); answers the number of entries with readiness,
// or -1 on failure.
int PlatformSocketPoll(TPlatformPollEntry* entries, size_t count, int timeoutMs, int* err);

// The host's name; empty when it cannot be read.
bool PlatformHostName(char* buffer, size_t length);
// The IPv4 addresses (network byte order) of the host's interfaces that are up.
std::vector<uint32_t> PlatformLocalIPv4Addresses();

// Name look-ups (these may block). Answer 0 or a getaddrinfo error code (EAI_*).
int PlatformResolveName(const char* name, uint32_t* addressNet);
int PlatformResolveAddress(uint32_t addressNet, char* buffer, size_t length);

// The network layer keys its error texts on the classic socket error numbers (10035 for
// "would block" and so on). These turn a system error number and a look-up error code into
// that numbering; 0 stays 0 and a number with no counterpart answers -1.
int PlatformNetErrorCode(int sysErr);
int PlatformLookupErrorCode(int eaiErr);

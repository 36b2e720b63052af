/*
 * Wraps the Linux socket and name look-up calls and keeps no state of its own: the caller holds
 * the descriptor and hands it to each socket call. A server goes through open, options, bind,
 * listen and accept. A client opens and connects, waits in PlatformSocketPoll until the socket is
 * writable, then asks PlatformSocketPendingError how the attempt ended. Addresses cross the
 * boundary as 16 raw bytes, converted by ToSockAddr and FromSockAddr. Errors leave as errno or
 * EAI_* values, which the two functions at the end translate on request.
 */
#include "platform/net_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/if.h>  // IFF_UP
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Must run straight after the failed call, before anything else can overwrite errno. The constant
// false lets a caller store the error and leave in one return statement.
bool Fail(int* err) {
    if (err) *err = errno;
    return false;
}

// Copies instead of casting, so the byte array needs no particular alignment. sockaddr_in is 16
// bytes long, so the copy takes the whole array, family included.
sockaddr_in ToSockAddr(const uint8_t addr[16]) {
    sockaddr_in sa;
    std::memcpy(&sa, addr, sizeof sa);
    return sa;
}

// len is the size the kernel reported, and it can be below 16: recvfrom on a connected TCP socket
// fills in no address and sets it to 0. Clearing first gives the caller 16 zero bytes then, not
// leftovers.
void FromSockAddr(const sockaddr_storage& ss, socklen_t len, uint8_t out[16]) {
    std::memset(out, 0, 16);
    std::memcpy(out, &ss, len < 16 ? len : 16);
}

}  // namespace

int PlatformSocketOpen(bool stream, int* err) {
    // Passing both flags with the type leaves no moment in which another thread's fork and exec
    // could inherit the descriptor.
    int type = (stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_NONBLOCK | SOCK_CLOEXEC;
    int fd = ::socket(AF_INET, type, 0);
    if (fd < 0 && err) *err = errno;
    return fd;
}

void PlatformSocketClose(int fd) {
    if (fd >= 0) ::close(fd);
}

void PlatformSocketSetDefaultOptions(int fd) {
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
}

// Undoes what PlatformSocketSetDefaultOptions switched on, so it belongs after that call and
// before PlatformSocketBind.
void PlatformSocketSetExclusive(int fd) {
    int zero = 0;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &zero, sizeof zero);
}

bool PlatformSocketBind(int fd, const uint8_t addr[16], int* err) {
    sockaddr_in sa = ToSockAddr(addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return Fail(err);
    return true;
}

bool PlatformSocketListen(int fd, int* err) {
    if (::listen(fd, SOMAXCONN) != 0) return Fail(err);
    return true;
}

int PlatformSocketAccept(int fd, uint8_t peer[16], int* err) {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    // On Linux an accepted socket does not inherit the listener's non-blocking flag, so both flags
    // are given again here.
    int s = ::accept4(fd, reinterpret_cast<sockaddr*>(&ss), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (s < 0) {
        Fail(err);
        return -1;
    }
    if (peer) FromSockAddr(ss, len, peer);
    return s;
}

// For a datagram socket, connect only records the peer; PlatformSocketSendTo can then be given a
// null address.
bool PlatformSocketConnect(int fd, const uint8_t addr[16], int* err) {
    sockaddr_in sa = ToSockAddr(addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return Fail(err);
    return true;
}

// Reading SO_ERROR also clears it, so a second call answers 0 and the first result must be kept.
// When getsockopt itself fails, its own errno is the answer, for example EBADF for a closed
// descriptor.
int PlatformSocketPendingError(int fd) {
    int e = 0;
    socklen_t len = sizeof e;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &e, &len) != 0) return errno;
    return e;
}

long PlatformSocketSendTo(int fd, const void* data, size_t length, const uint8_t to[16], int* err) {
    ssize_t n;
    // No MSG_DONTROUTE: Linux honours it and would refuse every peer beyond the local network.
    if (to) {
        sockaddr_in sa = ToSockAddr(to);
        // MSG_NOSIGNAL makes a send on a broken stream fail with EPIPE; without it SIGPIPE would
        // by default end the process.
        n = ::sendto(fd, data, length, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    } else {
        n = ::send(fd, data, length, MSG_NOSIGNAL);
    }
    if (n < 0 && err) *err = errno;
    return n;
}

// On a stream, 0 means the peer has finished sending; on a datagram socket it can be an empty
// message. A datagram longer than length is cut to fit and its rest is lost without an error.
long PlatformSocketRecvFrom(int fd, void* data, size_t length, uint8_t from[16], int* err) {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    ssize_t n = ::recvfrom(fd, data, length, 0, reinterpret_cast<sockaddr*>(&ss), &len);
    if (n < 0) {
        if (err) *err = errno;
        return -1;
    }
    if (from) FromSockAddr(ss, len, from);
    return n;
}

// On a stream this is the number of bytes waiting to be read; on a UDP socket Linux gives the size
// of the next datagram only.
bool PlatformSocketAvailable(int fd, uint32_t* count, int* err) {
    int n = 0;
    if (::ioctl(fd, FIONREAD, &n) != 0) {
        *count = 0;
        return Fail(err);
    }
    *count = static_cast<uint32_t>(n);
    return true;
}

bool PlatformSocketLocalAddress(int fd, uint8_t addr[16], int* err) {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return Fail(err);
    FromSockAddr(ss, len, addr);
    return true;
}

bool PlatformSocketPeerAddress(int fd, uint8_t addr[16], int* err) {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return Fail(err);
    FromSockAddr(ss, len, addr);
    return true;
}

// Translates the entries to pollfd, waits, and translates the answers back by index. On failure
// the got fields keep their old values.
int PlatformSocketPoll(TPlatformPollEntry* entries, size_t count, int timeoutMs, int* err) {
    std::vector<pollfd> fds(count);
    for (size_t i = 0; i < count; ++i) {
        fds[i].fd = entries[i].fd;
        fds[i].events = 0;
        if (entries[i].want & PLATFORM_POLL_IN) fds[i].events |= POLLIN;
        if (entries[i].want & PLATFORM_POLL_OUT) fds[i].events |= POLLOUT;
        if (entries[i].want & PLATFORM_POLL_HUP) fds[i].events |= POLLRDHUP;
        fds[i].revents = 0;
    }
    int n;
    // An interrupted call is repeated only when it does not wait. With a real timeout a repeat
    // would start the full wait again, so EINTR goes back to the caller.
    do {
        n = ::poll(fds.data(), fds.size(), timeoutMs);
    } while (n < 0 && errno == EINTR && timeoutMs == 0);
    if (n < 0) {
        if (err) *err = errno;
        return -1;
    }
    // The system reports POLLHUP, POLLERR and POLLNVAL unasked, so got can hold bits that want
    // lacks. Example: want is 5 (in and hup) and the peer sends data, then closes; POLLIN and
    // POLLRDHUP are both set, got is 5, and there is still data to read.
    for (size_t i = 0; i < count; ++i) {
        uint32_t got = 0;
        short r = fds[i].revents;
        if (r & POLLIN) got |= PLATFORM_POLL_IN;
        if (r & POLLOUT) got |= PLATFORM_POLL_OUT;
        if (r & (POLLRDHUP | POLLHUP)) got |= PLATFORM_POLL_HUP;
        if (r & (POLLERR | POLLNVAL)) got |= PLATFORM_POLL_ERR;
        entries[i].got = got;
    }
    return n;
}

bool PlatformHostName(char* buffer, size_t length) {
    if (length == 0) return false;
    if (::gethostname(buffer, length) != 0) {
        buffer[0] = 0;
        return false;
    }
    // A name that fills the buffer may arrive without its terminator, so the last byte is always
    // set.
    buffer[length - 1] = 0;
    return true;
}

std::vector<uint32_t> PlatformLocalIPv4Addresses() {
    std::vector<uint32_t> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return out;
    for (ifaddrs* p = list; p; p = p->ifa_next) {
        // An interface may have no address, hence the null test. One with several IPv4 addresses
        // appears once for each, and loopback is not filtered out.
        if (!p->ifa_addr || p->ifa_addr->sa_family != AF_INET) continue;
        if (!(p->ifa_flags & IFF_UP)) continue;
        out.push_back(reinterpret_cast<sockaddr_in*>(p->ifa_addr)->sin_addr.s_addr);
    }
    ::freeifaddrs(list);
    return out;
}

int PlatformResolveName(const char* name, uint32_t* addressNet) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* res = nullptr;
    int rc = ::getaddrinfo(name, nullptr, &hints, &res);
    if (rc != 0) return rc;
    // Stands if the list holds no IPv4 entry. Otherwise the first one wins, and *addressNet is
    // written only in that case.
    rc = EAI_NODATA;
    for (addrinfo* p = res; p; p = p->ai_next) {
        if (p->ai_family == AF_INET) {
            *addressNet = reinterpret_cast<sockaddr_in*>(p->ai_addr)->sin_addr.s_addr;
            rc = 0;
            break;
        }
    }
    ::freeaddrinfo(res);
    return rc;
}

// NI_NAMEREQD makes an address without a name fail; otherwise getnameinfo would write the dotted
// number as if it were the name.
int PlatformResolveAddress(uint32_t addressNet, char* buffer, size_t length) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = addressNet;
    return ::getnameinfo(reinterpret_cast<sockaddr*>(&sa), sizeof sa, buffer,
                         static_cast<socklen_t>(length), nullptr, 0, NI_NAMEREQD);
}

// Several system errors can share one result: EBADF and ENOTSOCK both give 10038, ECONNRESET and
// EPIPE both 10054.
int PlatformNetErrorCode(int sysErr) {
    switch (sysErr) {
    case 0: return 0;
    case EINTR: return 10004;
    case EBADF: return 10038;
    case EACCES: case EPERM: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE: case ENFILE: return 10024;
    case EAGAIN: return 10035;  // EWOULDBLOCK is the same number here
    case EINPROGRESS: return 10036;
    case EALREADY: return 10037;
    case ENOTSOCK: return 10038;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case ESOCKTNOSUPPORT: return 10044;
    case EOPNOTSUPP: return 10045;
    case EPFNOSUPPORT: return 10046;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    case ECONNRESET: case EPIPE: return 10054;
    case ENOBUFS: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case ESHUTDOWN: return 10058;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    case ENOMEM: return 8;
    default: return -1;
    }
}

// Takes getaddrinfo and getnameinfo results, which are numbered apart from errno and must not go
// through PlatformNetErrorCode. An unlisted code is answered like EAI_FAIL, with 11003.
int PlatformLookupErrorCode(int eaiErr) {
    switch (eaiErr) {
    case 0: return 0;
    case EAI_NONAME: return 11001;
    case EAI_AGAIN: return 11002;
    case EAI_FAIL: return 11003;
    case EAI_NODATA: case EAI_ADDRFAMILY: return 11004;
    case EAI_MEMORY: return 8;
    case EAI_FAMILY: return 10047;
    case EAI_SYSTEM: return 10107;
    default: return 11003;
    }
}

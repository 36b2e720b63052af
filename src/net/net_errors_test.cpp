/*
 * Checks the error tables from the outside: numbers to texts, texts to categories, and system
 * errors to the same texts. Wording is compared as characters after the stored quotes are
 * stripped, while categories and shared texts are compared as pointers, because identity by
 * address is what callers depend on. The cases share no state and can run in any order.
 */
#include "net/net_errors.h"

#include "platform/net_socket.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

// Checks that both quotes are present and returns what lies between them: a stored text of 14
// characters yields substr(1, 12). The EXPECT checks do not stop the test, so a missing quote is
// reported and the comparison still runs. The argument must not be null.
std::string Unquoted(const char* text) {
    std::string s = text;
    EXPECT_GE(s.size(), 2u);
    EXPECT_EQ(s.front(), '"');
    EXPECT_EQ(s.back(), '"');
    return s.substr(1, s.size() - 2);
}

}  // namespace

// Walks the full list of known codes and checks three routes for each: the plain text, the
// category asked for directly, and the category found from the returned text. A code added to the
// table needs a row here too.
TEST(GetNetErrorText, CodesTextsAndCategories) {
    struct Case {
        int code;
        // Expected wording without quotes, compared by characters; the category below is compared
        // by address.
        const char* text;
        const char* category;
    };
    const Case cases[] = {
        {6, "Specified event object handle is invalid", NETCAT_BADARGS},
        {8, "Insufficient memory available", NETERR_NETDOWN},
        {87, "One or more parameters are invalid", NETCAT_BADARGS},
        {995, "Overlapped operation aborted", NETCAT_FAILED},
        {996, "Overlapped I/O event object not in signaled state", NETCAT_RETRY},
        {997, "Overlapped operations will complete later", NETCAT_RETRY},
        {10004, "Interrupted function call", NETCAT_FAILED},
        {10013, "Permission denied", NETCAT_FAILED},
        {10014, "Bad pointer address", NETCAT_BADARGS},
        {10022, "Invalid argument", NETCAT_BADARGS},
        {10024, "Too many open files", NETCAT_FAILED},
        {10035, "Resource temporarily unavailable", NETCAT_RETRY},
        {10036, "Operation now in progress", NETCAT_FAILED},
        {10037, "Operation already in progress", NETCAT_FAILED},
        {10038, "Socket operation on nonsocket", NETCAT_BADARGS},
        {10039, "Destination address required", NETCAT_BADARGS},
        {10040, "Message too long", NETCAT_BADARGS},
        {10041, "Protocol wrong type for socket", NETCAT_BADARGS},
        {10042, "Bad protocol option", NETCAT_BADARGS},
        {10043, "Protocol not supported", NETCAT_BADARGS},
        {10044, "Socket type not supported", NETCAT_BADARGS},
        {10045, "Operation not supported", NETCAT_BADARGS},
        {10046, "Protocol family not supported", NETCAT_BADARGS},
        {10047, "Address family not supported by protocol family", NETCAT_BADARGS},
        {10048, "Address already in use", NETCAT_BADARGS},
        {10049, "Cannot assign requested address", NETCAT_BADARGS},
        {10050, "Network is down", NETERR_NETDOWN},
        {10051, "Network is unreachable", NETERR_NETDOWN},
        {10052, "Network dropped connection on reset", NETERR_NETDOWN},
        {10053, "Software caused connection abort", NETCAT_FAILED},
        {10054, "Connection reset by peer", NETCAT_FAILED},
        {10055, "No buffer space available", NETCAT_FAILED},
        {10056, "Socket is already connected", NETCAT_FAILED},
        {10057, "Socket is not connected", NETCAT_BADARGS},
        {10058, "Cannot send after socket shutdown", NETERR_NETDOWN},
        {10060, "Connection timed out", NETCAT_FAILED},
        {10061, "Connection refused", NETCAT_FAILED},
        {10064, "Host is down", NETERR_NETDOWN},
        {10065, "No route to host", NETERR_NETDOWN},
        {10067, "Too many processes", NETCAT_FAILED},
        {10091, "Network subsystem is unavailable", NETERR_NETDOWN},
        {10092, "Successful WSAStartup not yet performed", NETERR_NETDOWN},
        {10093, "Successful WSAStartup not yet performed", NETERR_NETDOWN},
        {10101, "Graceful shutdown in progress", NETCAT_FAILED},
        {10107, "System call failure", NETERR_NETDOWN},
        {10109, "Class type not found", NETCAT_BADARGS},
        {11001, "Host not found", NETCAT_BADARGS},
        {11002, "Nonauthoritative host not found", NETCAT_RETRY},
        {11003, "This is a nonrecoverable error", NETERR_NETDOWN},
        {11004, "Valid name, no data record of requested type", NETCAT_BADARGS},
    };
    for (const Case& c : cases) {
        // Adds the code to any failure message, since every row fails at the same source lines.
        SCOPED_TRACE(c.code);
        const char* text = GetNetErrorText(c.code, 0);
        // Fatal on purpose: Unquoted would otherwise build a string from a null pointer.
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(Unquoted(text), c.text);
        // EXPECT_EQ on two char pointers compares addresses, so an equal string stored elsewhere
        // would fail here.
        EXPECT_EQ(GetNetErrorText(c.code, 1), c.category);
        EXPECT_EQ(ClassifyNetError(text), c.category);
    }
}

// Covers the edges of the look-up: code 0 means no error in both modes, and an unlisted code stays
// non-null. Codes 10092 and 10093 must give one pointer, not merely equal wording.
TEST(GetNetErrorText, ZeroUnknownAndSharedTexts) {
    EXPECT_EQ(GetNetErrorText(0, 0), nullptr);
    EXPECT_EQ(GetNetErrorText(0, 1), nullptr);
    EXPECT_EQ(GetNetErrorText(12345, 0), ERR_UNKNOWN);
    EXPECT_EQ(GetNetErrorText(12345, 1), ERR_UNKNOWN);  // unchanged by the categories
    EXPECT_EQ(GetNetErrorText(10092, 0), GetNetErrorText(10093, 0));
    EXPECT_EQ(GetNetErrorText(10035, 1), NETCAT_RETRY);
    EXPECT_EQ(GetNetErrorText(10054, 1), NETCAT_FAILED);
}

// Pins down the pointer rule from both sides: the right characters at the wrong address are not
// recognised.
TEST(ClassifyNetError, ComparesAddressesNotCharacters) {
    EXPECT_EQ(ClassifyNetError(nullptr), nullptr);
    char copy[64];
    // The text is 34 characters with its quotes, plus the terminator, so it fits the 64 bytes.
    std::strcpy(copy, GetNetErrorText(10035, 0));
    EXPECT_EQ(ClassifyNetError(copy), copy);
    // No code leads to these two texts, so the table test above cannot reach their category rows.
    EXPECT_EQ(ClassifyNetError(NETERR_INVALIDPROCTABLE), NETCAT_BADARGS);
    EXPECT_EQ(ClassifyNetError(NETERR_INVALIDPROVIDER), NETCAT_BADARGS);
    // The category texts are themselves quoted error names.
    EXPECT_EQ(Unquoted(NETCAT_BADARGS), "Bad network operation arguments");
    EXPECT_EQ(Unquoted(NETCAT_RETRY), "Retry the network operation");
    EXPECT_EQ(Unquoted(NETCAT_FAILED), "Network operation failed");
    // A category passed in again comes back unchanged, so classifying twice does no harm.
    EXPECT_EQ(ClassifyNetError(NETCAT_RETRY), NETCAT_RETRY);
}

// Uses errno names rather than numbers because their values differ between systems. The expected
// side is a constant or a look-up by classic number, so both routes must end at one address.
TEST(NetErrorFromSystem, SystemNumbersReachTheSameTexts) {
    EXPECT_EQ(NetErrorFromSystem(0), nullptr);
    EXPECT_EQ(NetErrorFromSystem(EAGAIN), NETERR_WOULDBLOCK);
    EXPECT_EQ(NetErrorFromSystem(EINPROGRESS), GetNetErrorText(10036, 0));
    EXPECT_EQ(NetErrorFromSystem(ECONNRESET), GetNetErrorText(10054, 0));
    EXPECT_EQ(NetErrorFromSystem(ECONNREFUSED), GetNetErrorText(10061, 0));
    EXPECT_EQ(NetErrorFromSystem(EADDRINUSE), GetNetErrorText(10048, 0));
    // A bad descriptor is reported as "not a socket". The gates rely on this mapping when they
    // answer EBADF after Close.
    EXPECT_EQ(NetErrorFromSystem(EBADF), GetNetErrorText(10038, 0));
    EXPECT_EQ(NetErrorFromSystem(ENOTCONN), NETERR_NOTCONNECTED);
    // EDOM is a maths error with no socket counterpart, so it exercises the unknown path.
    EXPECT_EQ(NetErrorFromSystem(EDOM), ERR_UNKNOWN);
    EXPECT_EQ(NetErrorFromLookup(0), nullptr);
}

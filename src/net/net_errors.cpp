/*
 * Turns numeric socket and look-up errors into shared text constants and sorts those texts into
 * coarse categories. Two constant tables do the work: kCodeTexts leads from a number to a text,
 * and kCategories from that text's address to a category. A system or look-up error first gets its
 * number from the platform layer, then goes through GetNetErrorText, which can finish with
 * ClassifyNetError. Since categories are found by address, both tables must name the same arrays:
 * a new error needs one array and, to be categorised, a row in each table.
 */
#include "net/net_errors.h"

#include "platform/net_socket.h"

// Joins three adjacent literals at compile time, so the quotes are part of the stored characters:
// Q("Host is down") holds 14 characters before the terminator, not 12.
#define Q(text) "\"" text "\""

// A const array at namespace scope is private to its source file by default. The extern
// declarations in the included header give these external linkage, so other files compare against
// the same addresses.
const char NETCAT_BADARGS[] = Q("Bad network operation arguments");
const char NETERR_NETDOWN[] = Q("Network is down");
const char NETCAT_RETRY[] = Q("Retry the network operation");
const char NETCAT_FAILED[] = Q("Network operation failed");

namespace {
// These texts have internal linkage: other files cannot name them and meet them only as pointers
// returned by the functions below.
const char kInvalidHandle[] = Q("Specified event object handle is invalid");
const char kNoMemory[] = Q("Insufficient memory available");
const char kInvalidParams[] = Q("One or more parameters are invalid");
const char kNotSignalled[] = Q("Overlapped I/O event object not in signaled state");
const char kCompleteLater[] = Q("Overlapped operations will complete later");
const char kInterrupted[] = Q("Interrupted function call");
const char kPermission[] = Q("Permission denied");
const char kBadPointer[] = Q("Bad pointer address");
const char kTooManyFiles[] = Q("Too many open files");
const char kInProgress[] = Q("Operation now in progress");
const char kAlready[] = Q("Operation already in progress");
const char kNotSocket[] = Q("Socket operation on nonsocket");
const char kDestRequired[] = Q("Destination address required");
const char kMsgSize[] = Q("Message too long");
const char kWrongType[] = Q("Protocol wrong type for socket");
const char kBadOption[] = Q("Bad protocol option");
const char kProtoNoSupport[] = Q("Protocol not supported");
const char kTypeNoSupport[] = Q("Socket type not supported");
const char kPfNoSupport[] = Q("Protocol family not supported");
const char kAfNoSupport[] = Q("Address family not supported by protocol family");
const char kAddrInUse[] = Q("Address already in use");
const char kAddrNotAvail[] = Q("Cannot assign requested address");
const char kNetUnreach[] = Q("Network is unreachable");
const char kNetReset[] = Q("Network dropped connection on reset");
const char kConnAborted[] = Q("Software caused connection abort");
const char kConnReset[] = Q("Connection reset by peer");
const char kNoBufs[] = Q("No buffer space available");
const char kIsConn[] = Q("Socket is already connected");
const char kShutdown[] = Q("Cannot send after socket shutdown");
const char kTimedOut[] = Q("Connection timed out");
const char kRefused[] = Q("Connection refused");
const char kHostDown[] = Q("Host is down");
const char kHostUnreach[] = Q("No route to host");
const char kProcLimit[] = Q("Too many processes");
const char kSysNotReady[] = Q("Network subsystem is unavailable");
const char kNotInitialised[] = Q("Successful WSAStartup not yet performed");
const char kDisconnecting[] = Q("Graceful shutdown in progress");
const char kSysCallFailure[] = Q("System call failure");
const char kClassType[] = Q("Class type not found");
const char kTryAgain[] = Q("Nonauthoritative host not found");
const char kNoRecovery[] = Q("This is a nonrecoverable error");
const char kNoData[] = Q("Valid name, no data record of requested type");
}  // namespace

// Kept outside the unnamed namespace because other files test for these by name, as the gates do
// with NETERR_NOTCONNECTED and NETERR_ABORTED.
const char NETERR_ABORTED[] = Q("Overlapped operation aborted");
const char NETERR_NOTCONNECTED[] = Q("Socket is not connected");
const char NETERR_WOULDBLOCK[] = Q("Resource temporarily unavailable");
const char NETERR_HOSTNOTFOUND[] = Q("Host not found");
const char NETERR_OPNOTSUPP[] = Q("Operation not supported");
const char NETERR_INVALIDARG[] = Q("Invalid argument");
const char NETERR_INVALIDPROCTABLE[] = Q("Invalid procedure table from service provider");
const char NETERR_INVALIDPROVIDER[] = Q("Invalid service provider");

#undef Q

namespace {

// Holds a pointer to the text, not a copy, so a look-up returns the very address that kCategories
// is keyed on.
struct TCodeText {
    int code;
    const char* text;
};

// Searched from the front, first match wins. Codes may share a text: 10092 and 10093 both lead to
// kNotInitialised and therefore to one category. Code 0 has no row because GetNetErrorText answers
// it before searching.
constexpr TCodeText kCodeTexts[] = {
    {6, kInvalidHandle},        {8, kNoMemory},           {87, kInvalidParams},
    {995, NETERR_ABORTED},      {996, kNotSignalled},     {997, kCompleteLater},
    {10004, kInterrupted},      {10013, kPermission},     {10014, kBadPointer},
    {10022, NETERR_INVALIDARG}, {10024, kTooManyFiles},   {10035, NETERR_WOULDBLOCK},
    {10036, kInProgress},       {10037, kAlready},        {10038, kNotSocket},
    {10039, kDestRequired},     {10040, kMsgSize},        {10041, kWrongType},
    {10042, kBadOption},        {10043, kProtoNoSupport}, {10044, kTypeNoSupport},
    {10045, NETERR_OPNOTSUPP},  {10046, kPfNoSupport},    {10047, kAfNoSupport},
    {10048, kAddrInUse},        {10049, kAddrNotAvail},   {10050, NETERR_NETDOWN},
    {10051, kNetUnreach},       {10052, kNetReset},       {10053, kConnAborted},
    {10054, kConnReset},        {10055, kNoBufs},         {10056, kIsConn},
    {10057, NETERR_NOTCONNECTED}, {10058, kShutdown},     {10060, kTimedOut},
    {10061, kRefused},          {10064, kHostDown},       {10065, kHostUnreach},
    {10067, kProcLimit},        {10091, kSysNotReady},    {10092, kNotInitialised},
    {10093, kNotInitialised},   {10101, kDisconnecting},  {10107, kSysCallFailure},
    {10109, kClassType},        {11001, NETERR_HOSTNOTFOUND}, {11002, kTryAgain},
    {11003, kNoRecovery},       {11004, kNoData},
};

struct TTextCategory {
    const char* text;
    const char* category;
};

// A text without a row here is its own category, so forgetting one for a new error makes a
// categorised look-up return the detailed text. NETERR_NETDOWN is listed as its own category; the
// other three category texts have no row and come back unchanged through the fallback.
const TTextCategory kCategories[] = {
    {kAddrInUse, NETCAT_BADARGS},        {kAddrNotAvail, NETCAT_BADARGS},
    {kAfNoSupport, NETCAT_BADARGS},      {kDestRequired, NETCAT_BADARGS},
    {kBadPointer, NETCAT_BADARGS},       {NETERR_INVALIDARG, NETCAT_BADARGS},
    {kBadOption, NETCAT_BADARGS},        {NETERR_NOTCONNECTED, NETCAT_BADARGS},
    {kNotSocket, NETCAT_BADARGS},        {NETERR_OPNOTSUPP, NETCAT_BADARGS},
    {kPfNoSupport, NETCAT_BADARGS},      {kProtoNoSupport, NETCAT_BADARGS},
    {kWrongType, NETCAT_BADARGS},        {kMsgSize, NETCAT_BADARGS},
    {kTypeNoSupport, NETCAT_BADARGS},    {kClassType, NETCAT_BADARGS},
    {NETERR_HOSTNOTFOUND, NETCAT_BADARGS}, {kInvalidHandle, NETCAT_BADARGS},
    {kInvalidParams, NETCAT_BADARGS},    {NETERR_INVALIDPROCTABLE, NETCAT_BADARGS},
    {NETERR_INVALIDPROVIDER, NETCAT_BADARGS}, {kNoData, NETCAT_BADARGS},

    {NETERR_NETDOWN, NETERR_NETDOWN},    {kNetReset, NETERR_NETDOWN},
    {kNetUnreach, NETERR_NETDOWN},       {kHostDown, NETERR_NETDOWN},
    {kHostUnreach, NETERR_NETDOWN},      {kShutdown, NETERR_NETDOWN},
    {kNoMemory, NETERR_NETDOWN},         {kNotInitialised, NETERR_NETDOWN},
    {kNoRecovery, NETERR_NETDOWN},       {kSysCallFailure, NETERR_NETDOWN},
    {kSysNotReady, NETERR_NETDOWN},

    {NETERR_WOULDBLOCK, NETCAT_RETRY},   {kNotSignalled, NETCAT_RETRY},
    {kCompleteLater, NETCAT_RETRY},      {kTryAgain, NETCAT_RETRY},

    {kPermission, NETCAT_FAILED},        {kAlready, NETCAT_FAILED},
    {kConnAborted, NETCAT_FAILED},       {kRefused, NETCAT_FAILED},
    {kConnReset, NETCAT_FAILED},         {kInProgress, NETCAT_FAILED},
    {kInterrupted, NETCAT_FAILED},       {kIsConn, NETCAT_FAILED},
    {kTooManyFiles, NETCAT_FAILED},      {kNoBufs, NETCAT_FAILED},
    {kProcLimit, NETCAT_FAILED},         {kTimedOut, NETCAT_FAILED},
    {kDisconnecting, NETCAT_FAILED},     {NETERR_ABORTED, NETCAT_FAILED},
};

}  // namespace

// Linear search by pointer. For example, kNetReset matches its row and gives NETERR_NETDOWN, while
// a buffer holding the same characters matches nothing and is returned as it came.
ErrName ClassifyNetError(ErrName text) {
    if (!text) return nullptr;
    for (const TTextCategory& c : kCategories)
        if (c.text == text) return c.category;
    // The fallback also makes the function safe to apply twice: NETCAT_RETRY classifies to
    // NETCAT_RETRY.
    return text;
}

// Finds the text first and the category from it, so the two answers for a code cannot disagree.
// Code 10054 gives kConnReset, or NETCAT_FAILED when categorise is nonzero.
ErrName GetNetErrorText(int code, int categorise) {
    if (code == 0) return nullptr;
    // Starting from ERR_UNKNOWN keeps null reserved for code 0: an unlisted number such as 12345
    // still reads as a failure to callers that test for null.
    ErrName text = ERR_UNKNOWN;
    for (const TCodeText& c : kCodeTexts) {
        if (c.code == code) {
            text = c.text;
            break;
        }
    }
    return categorise ? ClassifyNetError(text) : text;
}

// Two steps: errno to a classic socket number, then number to text. The detailed text is returned;
// a caller that wants the category passes it to ClassifyNetError.
ErrName NetErrorFromSystem(int sysErr) {
    int code = PlatformNetErrorCode(sysErr);
    // A negative result means the platform layer has no number for this error. It must not become
    // null, which callers take as success.
    if (code < 0) return ERR_UNKNOWN;
    return GetNetErrorText(code, 0);
}

// Same path as NetErrorFromSystem but with its own platform mapping, because look-up codes and
// errno values are separate number ranges that can overlap.
ErrName NetErrorFromLookup(int eaiErr) {
    int code = PlatformLookupErrorCode(eaiErr);
    if (code < 0) return ERR_UNKNOWN;
    return GetNetErrorText(code, 0);
}

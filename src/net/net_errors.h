// net_errors.h -- the network layer's error texts and their four categories.
//
// Every socket failure is reported as one of these texts, keyed on the classic socket error
// numbers (see PlatformNetErrorCode). Like all error names they are compared by address; each
// is stored with a double-quote character at either end. Callers that only need to know
// whether a failure is worth reporting ask for its category: one of the four NETCAT_ texts,
// or the text itself when it belongs to none ("Unknown error").
#pragma once

#include "engine/core/errors.h"

// Categories.
extern const char NETCAT_BADARGS[];  // "Bad network operation arguments"
extern const char NETERR_NETDOWN[];  // "Network is down": a text and its own category
extern const char NETCAT_RETRY[];    // "Retry the network operation"
extern const char NETCAT_FAILED[];   // "Network operation failed"

// Texts the layer itself reports.
extern const char NETERR_ABORTED[];       // "Overlapped operation aborted"
extern const char NETERR_NOTCONNECTED[];  // "Socket is not connected"
extern const char NETERR_WOULDBLOCK[];    // "Resource temporarily unavailable"
extern const char NETERR_HOSTNOTFOUND[];  // "Host not found"
extern const char NETERR_OPNOTSUPP[];     // "Operation not supported"
extern const char NETERR_INVALIDARG[];    // "Invalid argument"
extern const char NETERR_INVALIDPROCTABLE[];  // known to the categories only
extern const char NETERR_INVALIDPROVIDER[];   // known to the categories only

// Null for code 0; otherwise the code's text, "Unknown error" (the engine's ERR_UNKNOWN) for a
// code with none. With categorise set, the text's category instead.
ErrName GetNetErrorText(int code, int categorise);
// The category of an error text by its address: null for null, the text itself when it has
// none.
ErrName ClassifyNetError(ErrName text);
// The text of a system error number (errno) or of a look-up error code.
ErrName NetErrorFromSystem(int sysErr);
ErrName NetErrorFromLookup(int eaiErr);

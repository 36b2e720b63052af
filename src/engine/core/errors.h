// errors.h -- error names.
//
// A failing operation answers a pointer to one of these static upper-case texts; success is
// null. Callers compare the pointer with the named constant, never the text, and log or show
// the text as it stands. Each module keeps its own group; the core names serve every module.
#pragma once

using ErrName = const char*;

// Core names.
extern const char ERR_ALLOCFAIL[];
extern const char ERR_LOCKFAIL[];
extern const char ERR_REALLOCFAIL[];
extern const char ERR_NOTLOCKED[];
extern const char ERR_INDEXOUTOFRANGE[];
extern const char ERR_BUFFERTOOSMALL[];
extern const char ERR_BADPARAMS[];
extern const char ERR_OUTOFRANGE[];
extern const char ERR_NOTFOUND[];
extern const char ERR_INVALIDFORMAT[];
extern const char ERR_WHATAMESS[];
extern const char ERR_UNKNOWN[];  // the generic failure: "Unknown error" in double quotes
extern const char ERR_NOTIMPL[];  // optional operations a class lacks: "Not implemented yet" in quotes

// File module ("FILE" heads the group and is also its generic failure).
extern const char ERR_FILE[];
extern const char ERR_NOTENOUGHMEM[];
extern const char ERR_READFAIL[];
extern const char ERR_WRITEFAIL[];
extern const char ERR_EOF[];
extern const char ERR_BADOPENMODE[];
extern const char ERR_SEEKFAIL[];
extern const char ERR_FILENOTFOUND[];
extern const char ERR_BADFILEFORMAT[];
extern const char ERR_OPENFAIL[];
extern const char ERR_TRUNCFAIL[];
extern const char ERR_FLUSHFAIL[];
extern const char ERR_PATHNOTFOUND[];
extern const char ERR_ACCESSDENIED[];
extern const char ERR_FILEEXIST[];
extern const char ERR_NOMOREFILES[];
extern const char ERR_NOTREADY[];
extern const char ERR_VOLUMENOTFOUND[];
extern const char ERR_TOOMANYOPENFILES[];
extern const char ERR_WRITEPROTECTED[];
extern const char ERR_BADVOLUME[];
extern const char ERR_DISKFULL[];
extern const char ERR_SHARING[];
extern const char ERR_ALREADYEXISTS[];
extern const char ERR_UNKNOWNPID[];

// INI module: "HASHINI" heads the group; none of them is returned (the INI code answers core names).
extern const char ERR_HASHINI[];
extern const char ERR_BADFILE[];
extern const char ERR_NOTINLIST[];

// Pool module ("POOL" heads the group and is never returned).
extern const char ERR_POOL[];
extern const char ERR_COMPACTED[];
extern const char ERR_OVERMAXSIZE[];
extern const char ERR_NOTCREATED[];
extern const char ERR_NOTPOOLFILE[];
extern const char ERR_ZEROSIZE[];
extern const char ERR_NOTENOUGHMEMORY[];
extern const char ERR_NULLPOINTER[];
extern const char ERR_SIZEOUTOFRANGE[];  // reserved

// Each group as a table in its documented order; for tools and tests that print or look up names.
struct ErrGroup {
    const char* module;  // the group's heading name, or "core"
    const char* const* names;
    int count;
};
const ErrGroup* GetErrGroups(int* count);
// The error name whose text equals `text` (any group), or null. For tools that read names back.
ErrName FindErrName(const char* text);

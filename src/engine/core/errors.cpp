/*
 * Defines the error names declared in the header and the tables that list them by module. The
 * header must be included first: its extern declarations give these const arrays external linkage,
 * which a const at namespace scope would otherwise lack. The group tables hold the addresses of
 * the same arrays, not copies of their text, and one master table gathers the groups. GetErrGroups
 * hands out that master table, and FindErrName searches it to turn a text back into the pointer
 * that callers compare.
 */
#include "engine/core/errors.h"

#include <cstring>

// Every name is its own array object so that its address is its identity.
const char ERR_ALLOCFAIL[] = "ALLOCFAIL";
const char ERR_LOCKFAIL[] = "LOCKFAIL";
const char ERR_REALLOCFAIL[] = "REALLOCFAIL";
const char ERR_NOTLOCKED[] = "NOTLOCKED";
const char ERR_INDEXOUTOFRANGE[] = "INDEXOUTOFRANGE";
const char ERR_BUFFERTOOSMALL[] = "BUFFERTOOSMALL";
const char ERR_BADPARAMS[] = "BADPARAMS";
const char ERR_OUTOFRANGE[] = "OUTOFRANGE";
const char ERR_NOTFOUND[] = "NOTFOUND";
const char ERR_INVALIDFORMAT[] = "INVALIDFORMAT";
const char ERR_WHATAMESS[] = "WHATAMESS";
// The quotes are part of the text, so FindErrName matches this name only when they are passed too.
const char ERR_UNKNOWN[] = "\"Unknown error\"";
const char ERR_NOTIMPL[] = "\"Not implemented yet\"";

// Doubles as the heading of its group in kGroups and stands first in kFile, so looking up FILE
// succeeds.
const char ERR_FILE[] = "FILE";
const char ERR_NOTENOUGHMEM[] = "NOTENOUGHMEM";
const char ERR_READFAIL[] = "READFAIL";
const char ERR_WRITEFAIL[] = "WRITEFAIL";
const char ERR_EOF[] = "EOF";
const char ERR_BADOPENMODE[] = "BADOPENMODE";
const char ERR_SEEKFAIL[] = "SEEKFAIL";
const char ERR_FILENOTFOUND[] = "FILENOTFOUND";
const char ERR_BADFILEFORMAT[] = "BADFILEFORMAT";
const char ERR_OPENFAIL[] = "OPENFAIL";
const char ERR_TRUNCFAIL[] = "TRUNCFAIL";
const char ERR_FLUSHFAIL[] = "FLUSHFAIL";
const char ERR_PATHNOTFOUND[] = "PATHNOTFOUND";
const char ERR_ACCESSDENIED[] = "ACCESSDENIED";
const char ERR_FILEEXIST[] = "FILEEXIST";
const char ERR_NOMOREFILES[] = "NOMOREFILES";
const char ERR_NOTREADY[] = "NOTREADY";
const char ERR_VOLUMENOTFOUND[] = "VOLUMENOTFOUND";
const char ERR_TOOMANYOPENFILES[] = "TOOMANYOPENFILES";
const char ERR_WRITEPROTECTED[] = "WRITEPROTECTED";
const char ERR_BADVOLUME[] = "BADVOLUME";
const char ERR_DISKFULL[] = "DISKFULL";
const char ERR_SHARING[] = "SHARING";
const char ERR_ALREADYEXISTS[] = "ALREADYEXISTS";
const char ERR_UNKNOWNPID[] = "UNKNOWNPID";

const char ERR_HASHINI[] = "HASHINI";
const char ERR_BADFILE[] = "BADFILE";
const char ERR_NOTINLIST[] = "NOTINLIST";

const char ERR_POOL[] = "POOL";
const char ERR_COMPACTED[] = "COMPACTED";
const char ERR_OVERMAXSIZE[] = "OVERMAXSIZE";
const char ERR_NOTCREATED[] = "NOTCREATED";
const char ERR_NOTPOOLFILE[] = "NOTPOOLFILE";
const char ERR_ZEROSIZE[] = "ZEROSIZE";
// Distinct from ERR_NOTENOUGHMEM of the file group in both text and address, so a test for one
// does not match the other.
const char ERR_NOTENOUGHMEMORY[] = "NOTENOUGHMEMORY";
const char ERR_NULLPOINTER[] = "NULLPOINTER";
const char ERR_SIZEOUTOFRANGE[] = "SIZEOUTOFRANGE";

namespace {
const char* const kCore[] = {ERR_ALLOCFAIL,   ERR_LOCKFAIL,      ERR_REALLOCFAIL,     ERR_NOTLOCKED,
                             ERR_INDEXOUTOFRANGE, ERR_BUFFERTOOSMALL, ERR_BADPARAMS,   ERR_OUTOFRANGE,
                             ERR_NOTFOUND,    ERR_INVALIDFORMAT, ERR_WHATAMESS,       ERR_UNKNOWN,
                             ERR_NOTIMPL};
const char* const kFile[] = {ERR_FILE,          ERR_NOTENOUGHMEM,   ERR_READFAIL,       ERR_WRITEFAIL,
                             ERR_EOF,           ERR_BADOPENMODE,    ERR_SEEKFAIL,       ERR_FILENOTFOUND,
                             ERR_BADFILEFORMAT, ERR_OPENFAIL,       ERR_TRUNCFAIL,      ERR_FLUSHFAIL,
                             ERR_PATHNOTFOUND,  ERR_ACCESSDENIED,   ERR_FILEEXIST,      ERR_NOMOREFILES,
                             ERR_NOTREADY,      ERR_VOLUMENOTFOUND, ERR_TOOMANYOPENFILES, ERR_WRITEPROTECTED,
                             ERR_BADVOLUME,     ERR_DISKFULL,       ERR_SHARING,        ERR_ALREADYEXISTS,
                             ERR_UNKNOWNPID};
const char* const kIni[] = {ERR_HASHINI, ERR_BADFILE, ERR_NOTINLIST};
const char* const kPool[] = {ERR_POOL,          ERR_COMPACTED,     ERR_OVERMAXSIZE,
                             ERR_NOTCREATED,    ERR_NOTPOOLFILE,   ERR_ZEROSIZE,
                             ERR_NOTENOUGHMEMORY, ERR_NULLPOINTER, ERR_SIZEOUTOFRANGE};

// Takes the table by reference so that N is deduced from its declaration: a name added to a group
// is counted without another edit, and a plain pointer does not compile.
template <size_t N> constexpr int Count(const char* const (&)[N]) { return static_cast<int>(N); }

// The label "core" is not an error name, so FindErrName answers null for it, while the other three
// headings are found.
const ErrGroup kGroups[] = {
    {"core", kCore, Count(kCore)},
    {ERR_FILE, kFile, Count(kFile)},
    {ERR_HASHINI, kIni, Count(kIni)},
    {ERR_POOL, kPool, Count(kPool)},
};
} // namespace

// Writes through count unchecked, so it must not be null. The table is static and stays owned
// here.
const ErrGroup* GetErrGroups(int* count) {
    *count = static_cast<int>(sizeof(kGroups) / sizeof(kGroups[0]));
    return kGroups;
}

// Compares whole texts, case included, and answers the table's own pointer, not the one passed in:
// a buffer holding EOF gives ERR_EOF, which then compares equal to the constant.
ErrName FindErrName(const char* text) {
    if (!text) return nullptr;
    for (const ErrGroup& g : kGroups)
        for (int i = 0; i < g.count; ++i)
            if (std::strcmp(g.names[i], text) == 0) return g.names[i];
    return nullptr;
}

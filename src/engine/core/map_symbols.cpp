/*
 * Loads a text symbol map into a linked list of records and turns run-time code addresses into
 * readable "name+offset" strings. LoadMapFile drops the old map, then pulls lines through one
 * static reader and parses each into a record. The first FindMapSymbol after a load sorts pointers
 * to the records by address, and later lookups reuse that array. The two format functions take the
 * record found and write the text. Records hold file addresses, so the load bias must be set
 * before lookups of a relocated program.
 */
#include "engine/core/map_symbols.h"

#include "engine/core/crash_report.h"
#include "engine/core/sort.h"
#include "engine/core/text.h"
#include "platform/system_info.h"

char g_pMapFileLocation[4096] = "";

namespace {

constexpr uint32_t kSymbolsPerChunk = 1000;
// Lines are taken up to this many characters; the rest of a longer line is skipped.
constexpr size_t kLineSize = 10240;
constexpr size_t kReadBlock = 64 * 1024;

// Records come in chunks of pages from the system, never from the memory manager: a crash
// report loads the map inside a signal handler, where the manager's lock may be held.
struct TSymbolChunk {
    // The newest chunk is at the front and is the only one with room. Records never move once
    // handed out, so the list and the sorted array can point straight into chunks.
    TSymbolChunk* next;
    uint32_t used;
    TMapSymbol symbols[kSymbolsPerChunk];
};

TSymbolChunk* g_Chunks = nullptr;
TMapSymbol* g_Head = nullptr;
int g_Count = 0;
TMapSymbol** g_Sorted = nullptr;  // by address, built on the first lookup
size_t g_SortedBytes = 0;
uintptr_t g_LoadBias = 0;

struct TLineReader {
    int fd = -1;
    uint64_t fileOffset = 0;
    size_t have = 0;
    size_t pos = 0;
    bool failed = false;
    char block[kReadBlock];
    char line[kLineSize];
};
// Static rather than on the stack: the signal handler's stack is not large enough to spare it.
TLineReader g_Reader;

constexpr int kEnd = -1;
constexpr int kFail = -2;

int Peek(TLineReader& r) {
    if (r.pos == r.have) {
        int64_t n = PlatformRawReadAt(r.fd, r.block, sizeof r.block, r.fileOffset);
        if (n < 0) {
            r.failed = true;
            return kFail;
        }
        if (n == 0) return kEnd;
        r.fileOffset += static_cast<uint64_t>(n);
        r.have = static_cast<size_t>(n);
        r.pos = 0;
    }
    // The cast keeps bytes from 0x80 up positive; as a signed char, 0xFF would read as -1 and pass
    // for kEnd.
    return static_cast<unsigned char>(r.block[r.pos]);
}

int Get(TLineReader& r) {
    int c = Peek(r);
    // End and failure codes do not advance the position, so a later call asks the platform again.
    if (c >= 0) ++r.pos;
    return c;
}

// 1: a line in r.line (its length in *len), 0: end of file, -1: read error. CR, LF and the
// pair CR LF each end a line.
int NextLine(TLineReader& r, size_t* len) {
    *len = 0;
    int c = Get(r);
    // End of file counts only before the first character. A last line without a line end leaves
    // the loop below with kEnd and is still returned as a line.
    if (c == kEnd) return 0;
    while (c >= 0 && c != '\r' && c != '\n') {
        if (*len < kLineSize - 1) r.line[(*len)++] = static_cast<char>(c);
        c = Get(r);
    }
    if (c == kFail) return -1;
    if (c == '\r' && Peek(r) == '\n') Get(r);
    // The look past a CR may need a new block, and its failure shows only in this flag, since the
    // comparison with LF discards the code.
    if (r.failed) return -1;
    r.line[*len] = 0;
    return 1;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsCodeType(char type) { return type == 'T' || type == 't' || type == 'W' || type == 'w' || type == 'i'; }

TMapSymbol* NewSymbol() {
    if (!g_Chunks || g_Chunks->used == kSymbolsPerChunk) {
        auto* chunk = static_cast<TSymbolChunk*>(PlatformPageAlloc(sizeof(TSymbolChunk)));
        if (!chunk) return nullptr;
        chunk->next = g_Chunks;
        chunk->used = 0;
        g_Chunks = chunk;
    }
    return &g_Chunks->symbols[g_Chunks->used++];
}

void CopyCut(char* dest, size_t size, const char* src, size_t n) {
    // Needs a size of at least 1, because size - 1 would wrap at zero. The result is always
    // terminated.
    if (n >= size) n = size - 1;
    MemCopy(dest, src, n);
    dest[n] = 0;
}

// "<hex address> <type> <name>"; false when the line does not fit.
bool ParseSymbolLine(const char* line, size_t len, const char* object) {
    size_t i = 0;
    uint64_t address = 0;
    while (i < len && HexValue(line[i]) >= 0) {
        // Sixteen hex digits fill the 64-bit address; a seventeenth would shift the top digit out,
        // so the line is rejected.
        if (i == 16) return false;
        address = address * 16 + static_cast<uint64_t>(HexValue(line[i]));
        ++i;
    }
    // For "401000 T main", i stops at 6, the type is at 7 and the name starts at 9. At least one
    // name character must follow the second blank.
    if (i == 0 || i + 3 >= len || line[i] != ' ' || line[i + 1] == ' ' || line[i + 2] != ' ') return false;
    char type = line[i + 1];
    const char* name = line + i + 3;
    size_t nameLen = len - (i + 3);
    if (nameLen == 0) return false;
    TMapSymbol* s = NewSymbol();
    if (!s) return false;
    // Other types are kept rather than skipped, so an address inside data finds its data record
    // and is refused by FormatSymbol instead of being credited to the function before it.
    s->section = IsCodeType(type) ? 1 : 2;
    s->offset = address;
    s->address = address;
    CopyCut(s->name, sizeof s->name, name, nameLen);
    CopyCut(s->object, sizeof s->object, object, StrLength(object));
    s->next = g_Head;
    g_Head = s;
    ++g_Count;
    return true;
}

int CompareSymbolAddress(const void* a, const void* b) {
    uint64_t x = (*static_cast<TMapSymbol* const*>(a))->address;
    uint64_t y = (*static_cast<TMapSymbol* const*>(b))->address;
    // Compared rather than subtracted: a 64-bit difference cut to int could have the wrong sign.
    return x < y ? -1 : x > y ? 1 : 0;
}

int CompareKeyAddress(const void* key, const void* element) {
    uint64_t x = *static_cast<const uint64_t*>(key);
    uint64_t y = (*static_cast<TMapSymbol* const*>(element))->address;
    return x < y ? -1 : x > y ? 1 : 0;
}

// Needs at least one record. If the pages cannot be had, g_Sorted stays null and the next lookup
// tries again.
bool BuildSorted() {
    if (g_Sorted) return true;
    size_t bytes = static_cast<size_t>(g_Count) * sizeof(TMapSymbol*);
    g_Sorted = static_cast<TMapSymbol**>(PlatformPageAlloc(bytes));
    if (!g_Sorted) return false;
    g_SortedBytes = bytes;
    size_t i = 0;
    for (TMapSymbol* s = g_Head; s; s = s->next) g_Sorted[i++] = s;
    QuickSort(g_Sorted, sizeof(TMapSymbol*), static_cast<size_t>(g_Count), CompareSymbolAddress);
    return true;
}

// The program's name for the object column: the map file's name without its extension.
void ObjectNameOf(const char* path, char* out, size_t outSize) {
    const char* base = StrFindLastChar(path, '/');
    base = base ? base + 1 : path;
    const char* dot = StrFindLastChar(base, '.');
    // "/opt/zr.map" gives "zr" and "a.b.map" gives "a.b"; a name whose only dot comes first, such
    // as ".map", is kept whole.
    size_t n = dot && dot != base ? static_cast<size_t>(dot - base) : StrLength(base);
    CopyCut(out, outSize, base, n);
}

} // namespace

void SetMapFileLocation(const char* path) {
    if (!path || StrLength(path) >= sizeof g_pMapFileLocation) {
        g_pMapFileLocation[0] = 0;
        return;
    }
    StrCopy(g_pMapFileLocation, path);
}

ErrName LoadMapFile(const char* path) {
    // Also discards the sorted array, which BuildSorted would otherwise reuse with pointers into
    // freed chunks. A failed open therefore leaves no map loaded.
    FreeMapSymbols();
    TLineReader& r = g_Reader;
    r.fd = PlatformRawOpenRead(path);
    if (r.fd < 0) return ERR_FILENOTFOUND;
    // The reader is static, so the offset and buffer positions of the previous load must be
    // cleared.
    r.fileOffset = 0;
    r.have = r.pos = 0;
    r.failed = false;
    char object[64];
    ObjectNameOf(path, object, sizeof object);

    ErrName result = nullptr;
    for (;;) {
        size_t len = 0;
        int got = NextLine(r, &len);
        if (got == 0) break;
        if (got < 0) {
            result = ERR_READFAIL;
            break;
        }
        if (len == 0) continue;
        if (!ParseSymbolLine(r.line, len, object)) {
            result = ERR_UNKNOWN;
            break;
        }
    }
    PlatformRawClose(r.fd);
    r.fd = -1;
    if (result) FreeMapSymbols();
    return result;
}

const TMapSymbol* FindMapSymbol(uintptr_t address) {
    // The count is checked first so BuildSorted never asks for zero bytes, and the bias check
    // keeps the subtraction below from wrapping.
    if (g_Count == 0 || address < g_LoadBias || !BuildSorted()) return nullptr;
    uint64_t key = address - g_LoadBias;
    size_t count = static_cast<size_t>(g_Count);
    size_t at = BinarySearch(g_Sorted, sizeof(TMapSymbol*), count, &key, CompareKeyAddress);
    if (at < count && g_Sorted[at]->address == key) return g_Sorted[at];
    if (at == 0 || at == count) return nullptr;
    // The search gives the insertion point on a miss. With records at 0x1000 and 0x1200, key
    // 0x1100 gives 1 and so the record at 0x1000; key 0x1300 gives 2, the count, and is refused
    // above.
    return g_Sorted[at - 1];
}

namespace {

ErrName FormatSymbol(uintptr_t address, const TMapSymbol* record, char* out, size_t outSize, bool allowStart) {
    if (outSize > 0) out[0] = 0;
    if (!record || record->section != 1 || address < g_LoadBias) return ERR_UNKNOWN;
    uint64_t fileAddress = address - g_LoadBias;
    // On the stack, a function's own address is a function pointer, not a return address.
    if (fileAddress < record->address || (fileAddress == record->address && !allowStart)) return ERR_UNKNOWN;

    // Shorten "?function@class@..." to "class::function"; a name without "@" stays as it is.
    const char* name = record->name;
    if (*name == '?') ++name;
    const char* at = StrFindChar(name, '@');
    size_t funcLen = at ? static_cast<size_t>(at - name) : StrLength(name);
    char shortName[128];
    size_t n = 0;
    // "?Run@CGame@@" becomes "CGame::Run", while "?Run@@" has no class part and becomes "Run".
    if (at && at[1] != '@') {
        const char* cls = at + 1;
        const char* clsEnd = StrFindChar(cls, '@');
        size_t clsLen = clsEnd ? static_cast<size_t>(clsEnd - cls) : StrLength(cls);
        // The longest class part, 117 characters plus "::", leaves 8 for the function name before
        // the terminator. A longer class is left out altogether.
        if (clsLen < 118) {
            MemCopy(shortName, cls, clsLen);
            shortName[clsLen] = ':';
            shortName[clsLen + 1] = ':';
            n = clsLen + 2;
        }
    }
    if (funcLen > sizeof shortName - 1 - n) funcLen = sizeof shortName - 1 - n;
    MemCopy(shortName + n, name, funcLen);
    shortName[n + funcLen] = 0;

    // The run-time address is printed, but the distance uses file addresses: with bias 0x5000,
    // address 0x6140 and a record at 0x1100 give +0x0040.
    CrashFormat(out, outSize, "%016lx %s+0x%04lx (%s)", static_cast<unsigned long>(address), shortName,
                static_cast<unsigned long>(fileAddress - record->address), record->object);
    return nullptr;
}

} // namespace

ErrName FormatMapSymbol(uintptr_t address, const TMapSymbol* record, char* out, size_t outSize) {
    return FormatSymbol(address, record, out, outSize, false);
}

ErrName FormatMapSymbolAtFault(uintptr_t address, const TMapSymbol* record, char* out, size_t outSize) {
    return FormatSymbol(address, record, out, outSize, true);
}

// Pointers obtained from FindMapSymbol are invalid after this.
void FreeMapSymbols() {
    while (g_Chunks) {
        TSymbolChunk* next = g_Chunks->next;
        PlatformPageFree(g_Chunks, sizeof(TSymbolChunk));
        g_Chunks = next;
    }
    PlatformPageFree(g_Sorted, g_SortedBytes);
    g_Sorted = nullptr;
    g_SortedBytes = 0;
    g_Head = nullptr;
    g_Count = 0;
}

int MapSymbolCount() { return g_Count; }

// May change without reloading or sorting again, since the bias is applied only at lookup and
// formatting.
void SetMapLoadBias(uintptr_t bias) { g_LoadBias = bias; }
uintptr_t GetMapLoadBias() { return g_LoadBias; }

#include "script/script_string.h"

#include "engine/core/memory.h"

#include <cstring>
#include <vector>

namespace {

// Index = generation << kSlotBits | slot; slot 0 is never used, so index 0 stays null.
constexpr uint32_t kSlotBits = 22;
constexpr uint32_t kSlotMask = (1u << kSlotBits) - 1;
constexpr uint32_t kGenMask = (1u << (32 - kSlotBits)) - 1;

struct StringSlot {
    ScriptStringBlock* block = nullptr;
    uint32_t generation = 0;
};

// Freed blocks of up to kCachedClasses * 16 bytes are kept for reuse, per 16-byte size class:
// string-building scripts free and allocate blocks at every step, and the memory manager's
// lock and the heap cost more than the text work.
constexpr size_t kCachedClasses = 32;
constexpr size_t kCachedPerClass = 64;

struct StringTable {
    std::vector<StringSlot> slots{1};  // slot 0 unused
    std::vector<uint32_t> free;
    uint32_t live = 0;
    std::vector<void*> cached[kCachedClasses + 1];
};

// At namespace scope rather than inside a function: every str access looks here, and a
// function-local static costs a guard check each time. Never destroyed, so that blocks still
// held at exit stay reachable and no destructor runs after the memory manager's.
StringTable& g_Table = *new StringTable;

inline StringTable& Table() { return g_Table; }

inline size_t SizeClass(size_t bytes) { return (bytes + 15) / 16; }

// Storage of at least `bytes`; *got is what it holds (the whole size class when cached).
void* AllocStorage(size_t bytes, size_t* got) {
    size_t c = SizeClass(bytes);
    if (c <= kCachedClasses) {
        *got = c * 16;
        std::vector<void*>& list = Table().cached[c];
        if (!list.empty()) {
            void* p = list.back();
            list.pop_back();
            return p;
        }
        return GetMemoryManager()->Alloc(c * 16);
    }
    *got = bytes;
    return GetMemoryManager()->Alloc(bytes);
}

void FreeStorage(void* p, size_t bytes) {
    size_t c = SizeClass(bytes);
    if (c <= kCachedClasses && Table().cached[c].size() < kCachedPerClass) {
        Table().cached[c].push_back(p);
        return;
    }
    GetMemoryManager()->Free(p);
}

size_t StorageBytes(uint32_t totalSize) { return sizeof(ScriptStringBlock) + (totalSize - 4); }
size_t StorageOf(const ScriptStringBlock* b) { return sizeof(ScriptStringBlock) + b->room; }

// Gives the block a slot; false when the table is full or cannot grow.
bool EnterBlock(ScriptStringBlock* block) {
    StringTable& t = Table();
    uint32_t slot;
    if (!t.free.empty()) {
        slot = t.free.back();
        t.free.pop_back();
    } else {
        if (t.slots.size() > kSlotMask) return false;
        t.slots.emplace_back();
        slot = static_cast<uint32_t>(t.slots.size() - 1);
    }
    StringSlot& s = t.slots[slot];
    s.block = block;
    s.generation = (s.generation + 1) & kGenMask;
    block->index = (s.generation << kSlotBits) | slot;
    ++t.live;
    return true;
}

void LeaveBlock(ScriptStringBlock* block) {
    StringTable& t = Table();
    uint32_t slot = block->index & kSlotMask;
    if (slot < t.slots.size() && t.slots[slot].block == block) {
        t.slots[slot].block = nullptr;
        t.free.push_back(slot);
        --t.live;
    }
}

// A block of `totalSize` bytes (at least 6) with reference count 1 whose text is `a` followed by
// `b` (la + lb must fit); every byte after the text is zero, as in a cleared block.
ScriptStringBlock* AllocBlock(uint32_t totalSize);
// `extra` more bytes of room are asked for (a text that is being built grows again soon).
ScriptStringBlock* AllocBlockWith(uint32_t totalSize, const char* textA, size_t la, const char* textB, size_t lb,
                                  size_t extra = 0);

// A block of `totalSize` bytes (at least 6) with reference count 1 and an empty text.
ScriptStringBlock* AllocBlock(uint32_t totalSize) { return AllocBlockWith(totalSize, nullptr, 0, nullptr, 0); }

ScriptStringBlock* AllocBlockWith(uint32_t totalSize, const char* textA, size_t la, const char* textB, size_t lb,
                                  size_t extra) {
    if (totalSize < 6) totalSize = 6;
    if (totalSize > 0xFFFF) return nullptr;
    // The header carries the index in front of the characters; totalSize - 4 leaves the text
    // length + 2 bytes, one for the NUL and one spare as the total-size rule has it.
    size_t want = StorageBytes(totalSize);
    if (extra && want + extra <= kCachedClasses * 16) want += extra;
    size_t got = 0;
    auto* b = static_cast<ScriptStringBlock*>(AllocStorage(want, &got));
    if (!b) return nullptr;
    b->totalSize = static_cast<uint16_t>(totalSize);
    b->refCount = 1;
    b->index = 0;
    size_t room = got - sizeof(ScriptStringBlock);
    b->room = static_cast<uint16_t>(room < 0xFFFF ? room : 0xFFFF);
    // Only the bytes after the text are cleared: the text is copied over the rest.
    if (la) std::memcpy(b->Text(), textA, la);
    if (lb) std::memcpy(b->Text() + la, textB, lb);
    std::memset(b->Text() + la + lb, 0, totalSize - 4 - la - lb);
    b->length = static_cast<uint16_t>(la + lb);
    if (!EnterBlock(b)) {
        FreeStorage(b, got);
        return nullptr;
    }
    return b;
}

void FreeBlock(ScriptStringBlock* b) {
    LeaveBlock(b);
    FreeStorage(b, StorageOf(b));
}

}  // namespace

ScriptStringBlock* NewScriptStringN(const char* text, size_t length) {
    if (length > kMaxScriptStringLength) return nullptr;
    ScriptStringBlock* b = AllocBlockWith(static_cast<uint32_t>(length) + 6, text, length, nullptr, 0);
    // The caller's bytes may hold a NUL: the text ends there.
    if (b && length && std::memchr(text, 0, length)) RecountScriptString(b);
    return b;
}

ScriptStringBlock* NewScriptStringConcat(const char* a, size_t la, const char* b, size_t lb) {
    if (la > kMaxScriptStringLength || lb > kMaxScriptStringLength - la) return nullptr;
    ScriptStringBlock* r = AllocBlockWith(static_cast<uint32_t>(la + lb) + 6, a, la, b, lb);
    if (r && ((la && std::memchr(a, 0, la)) || (lb && std::memchr(b, 0, lb)))) RecountScriptString(r);
    return r;
}

namespace {

// `a` followed by `lb` characters of `text` (no NUL among them), taking over one reference of
// `a`; `releaseB` runs where the second text's holder lets it go.
template <class ReleaseB>
ScriptStringBlock* Join(ScriptStringBlock* a, const char* text, uint32_t lb, ReleaseB releaseB) {
    const uint32_t la = ScriptStringLength(a);
    ScriptStringBlock* r = nullptr;
    if (la + lb <= kMaxScriptStringLength) {
        if (a && a->refCount == 1 && la + lb + 2 <= a->room) {
            // Held once: appended in place. The second text is another block's (a block held
            // twice is not here). The block then reads as a new one would: total size text + 6,
            // zeros after the text.
            if (lb) std::memcpy(a->Text() + la, text, lb);
            a->Text()[la + lb] = 0;
            a->Text()[la + lb + 1] = 0;
            a->length = static_cast<uint16_t>(la + lb);
            a->totalSize = static_cast<uint16_t>(la + lb + 6);
            releaseB();
            return a;
        }
        // Texts of blocks hold no NUL before their length. Room for more is asked for: a text
        // built by concatenation is usually appended to next.
        r = AllocBlockWith(la + lb + 6, ScriptStringText(a), la, text, lb, la + lb + 16);
    }
    ReleaseScriptString(a);
    releaseB();
    return r;
}

}  // namespace

ScriptStringBlock* ConcatScriptStrings(ScriptStringBlock* a, ScriptStringBlock* b) {
    return Join(a, ScriptStringText(b), ScriptStringLength(b), [b] { ReleaseScriptString(b); });
}

ScriptStringBlock* ConcatScriptText(ScriptStringBlock* a, const char* text, uint32_t lb) {
    // Stands in the table for the block of `text` from its making to its release.
    static ScriptStringBlock transient;
    EnterBlock(&transient);
    return Join(a, text, lb, [] { LeaveBlock(&transient); });
}

bool ScriptStringSlotAvailable() {
    const StringTable& t = Table();
    return !t.free.empty() || t.slots.size() <= kSlotMask;
}

void RecountScriptString(ScriptStringBlock* block) {
    if (!block) return;
    block->length = static_cast<uint16_t>(strnlen(block->Text(), block->Capacity() + 1));
}

ScriptStringBlock* NewScriptString(const char* text) {
    if (!text) text = "";
    return NewScriptStringN(text, std::strlen(text));
}

ScriptStringBlock* ReallocScriptString(ScriptStringBlock* block, uint32_t size) {
    if (!block) return AllocBlock(size < 6 ? 6 : size);
    if (block->refCount == 1 && (size == 0 || size < block->totalSize)) return block;
    if (size == 0) size = block->totalSize;
    ScriptStringBlock* b = AllocBlock(size);
    if (!b) return nullptr;
    uint32_t keep = ScriptStringLength(block);
    uint32_t room = b->totalSize - 6u;
    const char* src = block->Text();
    uint32_t n = 0;
    while (n < keep && n < room && src[n]) ++n;
    std::memcpy(b->Text(), src, n);
    b->Text()[n] = 0;
    b->length = static_cast<uint16_t>(n);
    ReleaseScriptString(block);
    return b;
}

int ReleaseScriptString(ScriptStringBlock* block) {
    if (!block) return 0;
    if (block->refCount > 1) {
        --block->refCount;
        return 1;
    }
    FreeBlock(block);
    return 0;
}

ScriptStringBlock* AddScriptStringRef(ScriptStringBlock* block) {
    if (!block) return nullptr;
    if (block->refCount < 0xFFFF) {
        ++block->refCount;
        return block;
    }
    return NewScriptStringN(block->Text(), ScriptStringLength(block));
}

ScriptStringBlock* ScriptStringFromIndex(uint32_t index) {
    uint32_t slot = index & kSlotMask;
    if (slot == 0) return nullptr;
    StringTable& t = Table();
    if (slot >= t.slots.size()) return nullptr;
    ScriptStringBlock* b = t.slots[slot].block;
    return (b && b->index == index) ? b : nullptr;
}

uint32_t ScriptStringLiveCount() { return Table().live; }

void ResetScriptStrings() {
    StringTable& t = Table();
    for (StringSlot& s : t.slots) {
        if (s.block) GetMemoryManager()->Free(s.block);
        s.block = nullptr;
    }
    for (std::vector<void*>& list : t.cached) {
        for (void* p : list) GetMemoryManager()->Free(p);
        list.clear();
    }
    t.slots.assign(1, StringSlot{});
    t.free.clear();
    t.live = 0;
}

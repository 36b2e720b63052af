// script_string.h -- the shared, reference-counted texts behind str values.
//
// A ScriptStringBlock is {u16 total size (text length + 6), u16 reference count, characters,
// NUL}; every holder owns one reference. In memory the block also keeps its text's length (so
// nothing scans for the NUL) and the room its storage has (so a text held once grows in place);
// neither is saved: the saved form is the total size and the characters. A str value on a script stack is 8 bytes: a u32 string
// index, the u16 chain link and the u16 type tag. The index is not an address: it names a slot
// of the table of live blocks together with the slot's generation, so a stale or forged index
// (a saved stack, a value whose block was released) finds no block and reads as the empty text,
// never as freed memory. Index 0 is the null value, the empty text.
//
// Blocks come from the memory manager. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct ScriptStringBlock {
    uint16_t totalSize;  // text length + 6
    uint16_t refCount;
    uint32_t index;      // this block's string index
    uint16_t length;     // of the text: the position of its first NUL
    uint16_t room;       // bytes the storage has for characters (at least totalSize - 4)

    char* Text() { return reinterpret_cast<char*>(this + 1); }
    const char* Text() const { return reinterpret_cast<const char*>(this + 1); }
    // Characters the block can hold (a text may be shorter: StrCat grows blocks ahead).
    uint32_t Capacity() const { return totalSize >= 6 ? totalSize - 6u : 0u; }
};

// The longest text a block can hold.
constexpr uint32_t kMaxScriptStringLength = 0xFFFF - 6;

// A new block holding a copy of the text with reference count 1; null when memory is short or
// the text is longer than kMaxScriptStringLength.
ScriptStringBlock* NewScriptString(const char* text);
// The same for `length` bytes of `text` (which need no NUL).
ScriptStringBlock* NewScriptStringN(const char* text, size_t length);
// A new block holding `a` followed by `b`; null when the sum is too long or memory is short.
ScriptStringBlock* NewScriptStringConcat(const char* a, size_t la, const char* b, size_t lb);
// `a` followed by `b`, taking over one reference of each: when the caller's reference is the only
// one of `a` and its storage has room, `b` is appended in place and `a` comes back; otherwise a
// new block. The result is the block NewScriptStringConcat would give, byte for byte (total size
// and text). Null when the sum is too long or memory is short (both references dropped).
ScriptStringBlock* ConcatScriptStrings(ScriptStringBlock* a, ScriptStringBlock* b);
// A block the caller owns alone: with no block, a new empty block of max(size, 6) bytes; a block
// with reference count 1 comes back as it is when size is 0 or smaller than its total size;
// otherwise a new block of `size` bytes (the old total size when 0) gets a copy of the text (at
// most size - 6 characters) and the old block loses one reference. Null when memory is short (the
// old block keeps its reference then).
ScriptStringBlock* ReallocScriptString(ScriptStringBlock* block, uint32_t size);
// ConcatScriptStrings(a, NewScriptStringN(text, length)) for a text without NUL, as the string
// table sees it (the same result, string indices, generations and free slots), without making
// the second block: its slot is taken and given back where the block would have been made and
// released. Only when ScriptStringSlotAvailable (else the block could not have been made).
ScriptStringBlock* ConcatScriptText(ScriptStringBlock* a, const char* text, uint32_t length);
// A new block would get a slot in the table.
bool ScriptStringSlotAvailable();
// Drops one reference and frees the block at zero; answers 1 while the block lives on, 0 when it
// was freed or null.
int ReleaseScriptString(ScriptStringBlock* block);
// Adds one reference for a new holder and answers the block the holder must keep: the same
// block, or a fresh copy when the count is saturated (the 16-bit count never wraps). Null when
// memory for that copy is short.
ScriptStringBlock* AddScriptStringRef(ScriptStringBlock* block);

// The live block with this index, or null (index 0, stale and forged indices).
ScriptStringBlock* ScriptStringFromIndex(uint32_t index);
inline uint32_t ScriptStringIndex(const ScriptStringBlock* block) { return block ? block->index : 0; }
// The text of a block; "" for null.
inline const char* ScriptStringText(const ScriptStringBlock* block) { return block ? block->Text() : ""; }
// Length of the text; 0 for null. Bounded by the capacity, so a block loaded without its NUL
// cannot lead a reader past its end.
inline uint32_t ScriptStringLength(const ScriptStringBlock* block) { return block ? block->length : 0; }
// Takes the length again from the text, after a writer changed the characters directly.
void RecountScriptString(ScriptStringBlock* block);

// Number of live blocks (for leak checks in tests).
uint32_t ScriptStringLiveCount();
// Frees every live block. For tests.
void ResetScriptStrings();

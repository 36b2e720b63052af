// script_value.h -- values on a script stack and the calling convention of natives.
//
// A script's frame is one block of bytes: the return slot, the parameters, the locals, then the
// evaluation stack. Values keep the sizes the language fixes (int 4, float 8, bool 1, point 8,
// rect 16, pstr 256, str 8, reference 6), packed without alignment, little-endian, so frame
// offsets in compiled code and saved stacks mean the same everywhere. Every access goes through
// CScriptStack, which checks it against the frame: a push beyond the frame's end or a pop below
// its start does not happen; it sets the stack's fault flag, and the interpreter stops the
// script with ERR_STACK_BOUNDS after the native returns. Natives therefore need no checks of
// their own: a faulting pop reads zeros, a faulting push writes nowhere.
//
// Chained values (values that own memory outside the frame: str, ObjList) end with
// {u16 link, u16 type id}. The chain head is the frame offset of the newest such value's link
// field (0: no chained value; a link field can never sit at offset 0). A link holds the distance
// from the previous head to this link field, or 0 for the first value. Pushing a chained value
// makes it the head; popping one must pop the head, through its own type's handler. No other
// pop (nor a fused step of the fast interpreter that pops or rewrites the top) may reach into the
// head's bytes (`Floor`), and unlinking checks the head's type tag: byte code that would pop a
// chained value through another type's destructor faults instead, the value stays in the chain,
// and the interpreter releases it with the rest of the chain when the script stops. (Otherwise
// the value left the chain unreleased, or the next push overwrote its link, and its memory was
// never released again.)
//
// References are 6 bytes {u16 handle, i32 offset}: a block registered in the handle table and a
// byte offset into it. Script frames register themselves with their size
// (RegisterScriptBlock), so a reference into a frame is checked against that size; a reference
// to any other handle goes to the resolver that the object layer installs, and yields no address
// without one.
#pragma once

#include "engine/core/le.h"

#include <cstdint>
#include <cstring>

// Type words: bits 0..7 the type id (0 = no value), 0x100 by reference, 0x200 OUT.
constexpr uint16_t kTypeIdMask = 0x00FF;
constexpr uint16_t kTypeRef = 0x0100;
constexpr uint16_t kTypeOut = 0x0200;
constexpr uint32_t kScriptRefSize = 6;
constexpr uint16_t kNullScriptHandle = 0xFFFF;

// What a native answers.
enum : int {
    kNativeDone = 0,     // go on with the next instruction
    kNativeAgain = 1,    // call again (plain call: next step; latent call: next slice)
    kNativeAbort = 2,    // the script ends with status 3
    kNativeSuspend = 3,  // latent calls only: done, and suspend the thread
};

struct ScriptRef {
    uint16_t handle = kNullScriptHandle;
    int32_t offset = 0;
};

class CScriptStack {
public:
    uint8_t* base = nullptr;  // frame start
    uint32_t size = 0;        // usable bytes of the frame
    uint32_t sp = 0;          // first free byte, as an offset from base
    uint32_t chain = 0;       // offset of the newest chained value's link field, 0 for none
    bool fault = false;

    // The `n` bytes just pushed (uninitialised), or null and a fault when they do not fit.
    uint8_t* Reserve(uint32_t n) {
        if (fault || n > size - sp) {
            fault = true;
            return nullptr;
        }
        uint8_t* p = base + sp;
        sp += n;
        return p;
    }
    // The lowest offset that pops and steps on the top may reach: the end of the chain head.
    uint32_t Floor() const { return chain ? chain + 4 : 0; }
    // The `n` bytes just popped (still readable until the next push), or null and a fault.
    const uint8_t* Drop(uint32_t n) {
        if (fault || uint64_t{n} + Floor() > sp) {
            fault = true;
            return nullptr;
        }
        sp -= n;
        return base + sp;
    }
    // The `n` bytes on top without popping them, or null and a fault.
    // (Peeks may look past the chain head: they read, they do not take the value.)
    uint8_t* Top(uint32_t n) {
        if (fault || n > sp) {
            fault = true;
            return nullptr;
        }
        return base + sp - n;
    }

    void PushBytes(const void* data, uint32_t n) {
        if (uint8_t* p = Reserve(n)) std::memmove(p, data, n);
    }
    void PushZeros(uint32_t n) {
        if (uint8_t* p = Reserve(n)) std::memset(p, 0, n);
    }
    void PopBytes(void* out, uint32_t n) {
        const uint8_t* p = Drop(n);
        if (p) std::memmove(out, p, n);
        else std::memset(out, 0, n);
    }

    void PushI32(int32_t v) {
        if (uint8_t* p = Reserve(4)) StoreLE32(p, static_cast<uint32_t>(v));
    }
    int32_t PopI32() {
        const uint8_t* p = Drop(4);
        return p ? static_cast<int32_t>(LoadLE32(p)) : 0;
    }
    void PushU32(uint32_t v) {
        if (uint8_t* p = Reserve(4)) StoreLE32(p, v);
    }
    uint32_t PopU32() {
        const uint8_t* p = Drop(4);
        return p ? LoadLE32(p) : 0;
    }
    void PushU8(uint8_t v) {
        if (uint8_t* p = Reserve(1)) *p = v;
    }
    uint8_t PopU8() {
        const uint8_t* p = Drop(1);
        return p ? *p : 0;
    }
    void PushF64(double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        if (uint8_t* p = Reserve(8)) StoreLE64(p, bits);
    }
    double PopF64() {
        const uint8_t* p = Drop(8);
        uint64_t bits = p ? LoadLE64(p) : 0;
        double v;
        std::memcpy(&v, &bits, 8);
        return v;
    }
    void PushRef(ScriptRef r) {
        if (uint8_t* p = Reserve(kScriptRefSize)) {
            StoreLE16(p, r.handle);
            StoreLE32(p + 2, static_cast<uint32_t>(r.offset));
        }
    }
    ScriptRef PopRef() {
        ScriptRef r;
        if (const uint8_t* p = Drop(kScriptRefSize)) {
            r.handle = LoadLE16(p);
            r.offset = static_cast<int32_t>(LoadLE32(p + 2));
        }
        return r;
    }

    // Links the chained value of `valueSize` bytes that was just pushed (its last four bytes are
    // the link field and the type tag) and makes it the head.
    void LinkTop(uint32_t valueSize, uint16_t typeId);
    // Unlinks the chained value on top before it is popped; faults when it is not the head or
    // its type tag is not `typeId` (another chained type's destructor would drop it unreleased).
    void UnlinkTop(uint32_t valueSize, uint16_t typeId);
};

inline void CScriptStack::LinkTop(uint32_t valueSize, uint16_t typeId) {
    if (fault || valueSize < 4 || sp < valueSize) {
        fault = true;
        return;
    }
    uint32_t linkOff = sp - 4;
    uint32_t link = 0;
    if (chain != 0) {
        // The previous head must lie below this value, within reach of a 16-bit link.
        if (chain + 4 > sp - valueSize || linkOff - chain > 0xFFFF) {
            fault = true;
            return;
        }
        link = linkOff - chain;
    }
    StoreLE16(base + linkOff, static_cast<uint16_t>(link));
    StoreLE16(base + linkOff + 2, typeId);
    chain = linkOff;
}

inline void CScriptStack::UnlinkTop(uint32_t valueSize, uint16_t typeId) {
    if (fault || valueSize < 4 || sp < valueSize || chain != sp - 4 || LoadLE16(base + chain + 2) != typeId) {
        fault = true;
        return;
    }
    uint32_t link = LoadLE16(base + chain);
    if (link > chain) {
        fault = true;
        return;
    }
    chain = link ? chain - link : 0;
}

// The operand of an instruction that a native receives besides the stack: the constant of the
// constant constructors, or the address that copy constructors copy from with the number of
// bytes readable there.
struct ScriptOperand {
    int32_t i = 0;
    double f = 0.0;
    const char* s = nullptr;
    uint8_t b = 0;
    const uint8_t* addr = nullptr;
    uint32_t avail = 0;
};

using ScriptNative = int (*)(CScriptStack& stack, const ScriptOperand& op);

// Copy constructors: the `n` bytes at the operand's address, or null when fewer are readable.
inline const uint8_t* OperandBytes(const ScriptOperand& op, uint32_t n) {
    return (op.addr && op.avail >= n) ? op.addr : nullptr;
}

// The registered blocks are kept per handle table (object/handle_table.h): the process's table
// is current from the start; a game with a handle table of its own makes a table of blocks of its
// own current with it (null: the process's). DeleteScriptBlockTable makes the process's current
// again when it deletes the current one.
struct TScriptBlockTable;
TScriptBlockTable* NewScriptBlockTable();
void DeleteScriptBlockTable(TScriptBlockTable* table);
void SetCurrentScriptBlockTable(TScriptBlockTable* table);

// Registers a block that script references may point into (a frame) under a new local handle;
// answers the handle, or kNullScriptHandle when the table is full.
uint16_t RegisterScriptBlock(uint8_t* block, uint32_t size);
// Registers the block under a given handle (loading); false when the handle is taken.
bool RegisterScriptBlockAt(uint8_t* block, uint32_t size, uint16_t handle);
// Frees the handle of a registered block.
void UnregisterScriptBlock(uint16_t handle);
// Whether the handle's slot holds a registered script block (a frame, not an object).
bool IsScriptBlockHandle(uint16_t handle);

// Object blocks (subsystem 4): answers the address at `offset` in the block under `handle` and
// the number of bytes readable from there, or null.
using ScriptRefResolver = uint8_t* (*)(uint16_t handle, int32_t offset, uint32_t* avail);
ScriptRefResolver SetScriptRefResolver(ScriptRefResolver resolver);

// The address of `need` bytes that the reference designates, or null when the handle has no
// block or the bytes lie outside it.
uint8_t* ResolveScriptRef(ScriptRef ref, uint32_t need);
// Like ResolveScriptRef, also answering how many bytes are readable from the address.
uint8_t* ResolveScriptRefAvail(ScriptRef ref, uint32_t* avail);

// Forgets every registered block (the handle table is reset separately). For tests.
void ResetScriptBlocks();

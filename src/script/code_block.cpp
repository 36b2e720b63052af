/*
 * Reads, writes, disassembles, verifies and builds code blocks, each a fixed header followed by
 * byte code. One opcode table drives it: an instruction's layout gives its length, and its role
 * and flags say how the verifier treats its operands. Verification goes from cheap to costly:
 * header fields, then one linear pass that finds instruction starts and jump targets, then a walk
 * along the paths that tracks the type of every frame slot. The walk relies on the earlier steps,
 * so their order matters. CCodeEmitter works the other way: it collects instruction bytes, patches
 * jumps and copies the result behind a header in Finish.
 */
#include "script/code_block.h"

#include "engine/core/le.h"
#include "engine/core/memory.h"
#include "script/builtin_types.h"
#include "script/code_block_slots.h"
#include "script/interpreter_fast.h"
#include "script/script_engine.h"

#include <cstdio>
#include <cstring>
#include <map>

namespace {

// One row for each entry of the opcode list, with the entry's name turned into text. A new opcode
// goes into the list, not here.
constexpr OpcodeInfo kOpcodeTable[] = {
#define ZR_OPCODE_INFO(name, code, layout, role, flags, format) {#name, code, layout, role, flags, format},
    ZR_SCRIPT_OPCODES(ZR_OPCODE_INFO)
#undef ZR_OPCODE_INFO
};

// Lookup by the low seven bits of an opcode byte. Codes without an entry stay null, which callers
// take as an invalid instruction.
struct OpcodeIndex {
    const OpcodeInfo* byCode[128] = {};
    constexpr OpcodeIndex() {
        for (const OpcodeInfo& info : kOpcodeTable) byCode[info.code] = &info;
    }
};
// Being constexpr, the index is filled while compiling, so an opcode with a code above 127 would
// stop the build instead of writing past the array.
constexpr OpcodeIndex kOpcodeIndex;

// The operand follows the opcode byte directly in the I32 layout, at 1, and follows the 2-byte
// native index in NativeI32, at 3. The caller must have checked that the whole instruction is
// there.
int32_t OperandI32(const uint8_t* instr, OpLayout layout) {
    return static_cast<int32_t>(LoadLE32(instr + (layout == OpLayout::I32 ? 1 : 3)));
}

}  // namespace

// The typed walk of the verifier. Every value on a frame (the return slot, the parameters, the
// variables, the evaluation stack) is one typed slot; the walk follows every path through the
// code with the frame's slots as a list, each instruction popping and pushing the types its
// native's registration fixes. The rule it keeps: a value is popped, copied, tested or written
// through a reference only as a value of its own type (or of a base type with the same size and
// the same handlers), so every value that owns memory outside the frame is released by its own
// destructor. Without it, byte code could take the address of an int slot and store a text there
// through the text's "=": the text would never be released, and the int's destructor would drop
// it. Paths that meet must bring the same slots; unreachable code is not walked (it never runs).
namespace code_block_types {

using FrameSlot = ScriptFrameSlot;
using FrameSlots = std::vector<FrameSlot>;

// What a native does to the frame's slots, and so which instruction may name it. A native left at
// None is refused wherever a role is needed.
enum class NativeRole : uint8_t {
    None,
    DefaultCons,
    CopyCons,
    Destroy,
    Truth,
    IntConst,
    FloatConst,
    StrConst,
    BoolConst,
    PtrCopy,
    PtrDestroy,
    Conversion,
    Function
};

struct NativeUse {
    NativeRole role = NativeRole::None;
    uint16_t type = 0;  // handlers: the type id; conversions: the source type id
    uint16_t to = 0;    // conversions: the target type word
    // Set for the Function role alone; it points into the engine's own records, so the
    // registrations must not change while a walk is running.
    const ScriptFunctionRecord* fn = nullptr;
};

// Must be run only on code that passed the linear pass of VerifyBlock: WalkFrom uses the opcode
// info and instruction lengths without checking them again.
class CFrameTypeWalk {
public:
    // Fills the role table from the engine's registrations. Later steps overwrite earlier ones for
    // the same index: type handlers, conversions, the constant and pointer natives, then
    // functions.
    CFrameTypeWalk(const CScriptEngine& engine, const CodeBlockHeader& h, const uint8_t* code,
                   const std::vector<uint8_t>& isTarget)
        : m_Engine(engine), m_H(h), m_Code(code), m_IsTarget(isTarget) {
        m_Natives.resize(engine.NativeCount());
        for (uint32_t id = 1; id <= kMaxScriptTypeId; ++id) {
            const ScriptTypeRecord* t = engine.Type(id);
            if (!t) continue;
            const NativeRole roles[4] = {NativeRole::DefaultCons, NativeRole::CopyCons, NativeRole::Destroy,
                                         NativeRole::Truth};
            // A slot of 0 means that the type has no such handler, so index 0 never gets a handler
            // role.
            const uint16_t slots[4] = {t->defaultCons, t->copyCons, t->destructor, t->truthTest};
            for (int k = 0; k < 4; ++k)
                if (slots[k] && slots[k] < m_Natives.size()) m_Natives[slots[k]] = {roles[k], static_cast<uint16_t>(id), 0, nullptr};
            for (uint32_t c = 0; c < t->conversionCount && c < kMaxTypeConversions; ++c) {
                const ScriptConversion& conv = t->conversions[c];
                if (conv.native < m_Natives.size())
                    m_Natives[conv.native] = {NativeRole::Conversion, static_cast<uint16_t>(id), conv.target, nullptr};
            }
        }
        const std::pair<uint16_t, NativeRole> fixed[] = {
            {engine.intConstNative, NativeRole::IntConst},   {engine.floatConstNative, NativeRole::FloatConst},
            {engine.strConstNative, NativeRole::StrConst},   {engine.boolConstNative, NativeRole::BoolConst},
            {engine.ptrCopyNative, NativeRole::PtrCopy},     {engine.ptrDestroyNative, NativeRole::PtrDestroy}};
        // Indices below the first regular native are skipped, so a constant native that has not
        // been set does not overwrite the role of a type's handler.
        for (const auto& [index, role] : fixed)
            if (index >= kFirstRegularNative && index < m_Natives.size()) m_Natives[index] = {role, 0, 0, nullptr};
        for (const ScriptFunctionRecord& f : engine.Functions())
            if (f.nativeIndex < m_Natives.size()) m_Natives[f.nativeIndex] = {NativeRole::Function, 0, 0, &f};
    }

    // Walks every reachable instruction; false when one breaks the rule. With `slots`, also keeps
    // the slots where the instruction at `want` starts (and sets `reached`).
    bool Run(uint32_t want = 0xFFFFFFFF, FrameSlots* slots = nullptr, bool* reached = nullptr) {
        m_Want = want;
        m_WantSlots = slots;
        m_Reached = reached;
        FrameSlots entry;
        // Slot 0 is the return value and the parameters follow. Without a return type no slot is
        // made for it, and the first parameter starts at offset 0.
        for (int slot = 0; slot <= m_H.paramCount; ++slot) {
            uint16_t w = slot == 0 ? m_H.returnType : m_H.paramTypes[slot - 1];
            if ((w & kTypeIdMask) == 0) continue;
            if (!PushSlot(entry, w)) return false;
        }
        // A loop may jump back to the first instruction. It must then bring the same slots as the
        // entry does, so the entry counts as the first path to reach it.
        if (m_IsTarget[0]) m_AtTarget[0] = entry;
        std::vector<std::pair<uint32_t, FrameSlots>> work;
        work.emplace_back(0, std::move(entry));
        // Takes the newest pending path first. Meet schedules a target only when it is first
        // reached, so the walk ends even when the code loops.
        while (!work.empty()) {
            uint32_t off = work.back().first;
            // Moved out before the pop destroys the element; WalkFrom then adds to the same list.
            FrameSlots slots = std::move(work.back().second);
            work.pop_back();
            if (!WalkFrom(off, slots, work)) return false;
        }
        return true;
    }

private:
    // Keeps the type id and the reference flag. Other flags, such as the one for out parameters,
    // do not change what lies in the slot.
    static uint16_t Plain(uint16_t w) { return static_cast<uint16_t>(w & (kTypeIdMask | kTypeRef)); }
    // Slots lie on the frame without gaps, so the end of the last one is the current stack height.
    static uint32_t Top(const FrameSlots& s) { return s.empty() ? 0 : s.back().at + s.back().size; }

    bool PushSlot(FrameSlots& s, uint16_t w) {
        w = Plain(w);
        const uint32_t id = w & kTypeIdMask;
        if (id == 0 || !m_Engine.Type(id)) return false;
        const uint32_t size = m_Engine.TypeWordSize(w);
        const uint32_t at = Top(s);
        // Added in 64 bits so that the sum cannot wrap. Ending exactly at the stack size is
        // allowed: a size of 16 takes four ints, and a fifth is refused.
        if (uint64_t{at} + size > m_H.stackSize) return false;
        s.push_back({w, at, size});
        return true;
    }

    // Whether a value of type word `have` may be taken as one of `want`: the same type, or a
    // type whose base chain reaches `want` with the same size and the same handlers (a value
    // that owns memory outside the frame only when both save and restore it alike).
    bool Fits(uint16_t have, uint16_t want) const {
        have = Plain(have);
        want = Plain(want);
        if (have == want) return true;
        // A reference never stands for a value or the other way round, even when the type ids
        // agree.
        if ((have & kTypeRef) != (want & kTypeRef)) return false;
        const uint32_t from = have & kTypeIdMask, to = want & kTypeIdMask;
        const ScriptTypeRecord* a = m_Engine.Type(from);
        const ScriptTypeRecord* b = m_Engine.Type(to);
        if (!a || !b || a->size != b->size) return false;
        if (m_Engine.PersistHandler(from) != m_Engine.PersistHandler(to)) return false;
        // Compares the functions behind the first four handler slots (constructors, destructor,
        // truth test), not the indices, which differ for each type: type 11 has its handlers at 55
        // to 58.
        for (uint32_t k = 0; k < 4; ++k)
            if (m_Engine.Native(5 * from + k) != m_Engine.Native(5 * to + k)) return false;
        const ScriptTypeRecord* t = a;
        // The relation goes one way: a derived type passes as its base, not the reverse. The limit
        // of 64 steps ends the search even if base types form a ring.
        for (int guard = 0; t && t->baseType && guard < 64; ++guard) {
            if (t->baseType == to) return true;
            t = m_Engine.Type(t->baseType);
        }
        return false;
    }

    // Checks before it pops, so a refused value stays on the list.
    static bool PopSlot(FrameSlots& s, uint16_t want, const CFrameTypeWalk& w) {
        if (s.empty() || !w.Fits(s.back().type, want)) return false;
        s.pop_back();
        return true;
    }

    // The slot that starts at frame offset `at`, or null.
    static const FrameSlot* SlotAt(const FrameSlots& s, int32_t at) {
        // Matches only the start of a slot. With slots at 0 and 8, offset 4 finds nothing, so code
        // cannot address the middle of a value. The 64-bit comparison keeps a negative offset from
        // matching.
        for (const FrameSlot& slot : s)
            if (static_cast<int64_t>(slot.at) == at) return &slot;
        return nullptr;
    }

    // The last parameter is on top, so the types are popped from last to first. The result is
    // pushed after that and takes the place the arguments left.
    bool CallFunction(FrameSlots& s, const ScriptFunctionRecord& f) {
        for (uint32_t i = f.paramCount; i-- > 0;)
            if (!PopSlot(s, f.paramTypes[i], *this)) return false;
        return (f.returnType & kTypeIdMask) == 0 || PushSlot(s, f.returnType);
    }

    // A jump to `t` with these slots: the first path to reach it sets what the others must bring.
    bool Meet(uint32_t t, const FrameSlots& s, std::vector<std::pair<uint32_t, FrameSlots>>& work, bool schedule) {
        auto it = m_AtTarget.find(t);
        // A later path must agree with the first one slot for slot; otherwise the code behind the
        // target would treat one path's values as other types.
        if (it != m_AtTarget.end()) return it->second == s;
        m_AtTarget.emplace(t, s);
        if (schedule) work.emplace_back(t, s);
        return true;
    }

    // Follows one path, changing `s` in place, until it ends, jumps or runs into a jump target.
    // True means that this path kept the rule; paths that branch off are put into `work`.
    bool WalkFrom(uint32_t off, FrameSlots& s, std::vector<std::pair<uint32_t, FrameSlots>>& work) {
        while (off < m_H.codeSize) {
            // Taken before the instruction changes the slots. The default of `want` matches no
            // instruction, as offsets stay below the code size.
            if (off == m_Want && m_WantSlots) {
                *m_WantSlots = s;
                *m_Reached = true;
            }
            const uint8_t* in = m_Code + off;
            const OpcodeInfo* info = GetOpcodeInfo(in[0]);
            const uint32_t len = InstructionLength(m_Code, m_H.codeSize, off);
            const uint16_t n = (info->flags & kOpNative) ? LoadLE16(in + 1) : 0;
            // An index past the table gets the role None, which the cases that need a role refuse.
            const NativeUse use = n < m_Natives.size() ? m_Natives[n] : NativeUse{};
            const int32_t i32 = (info->layout == OpLayout::I32 || info->layout == OpLayout::NativeI32)
                                    ? OperandI32(in, info->layout)
                                    : 0;
            // The height before the instruction, needed for the debug call's stated effect and for
            // the room a latent call needs.
            const uint32_t before = Top(s);
            switch (info->code) {
                case OP_CALL:
                case OP_DBG_CALL:
                    // Destroying a value takes its slot away, and the slot must fit the type whose
                    // destructor is named. This ties each value to its own destructor.
                    if (use.role == NativeRole::Destroy) {
                        if (!PopSlot(s, use.type, *this)) return false;
                    } else if (use.role == NativeRole::PtrDestroy) {
                        // One native destroys references to any type, so only the reference flag
                        // is checked.
                        if (s.empty() || !(s.back().type & kTypeRef)) return false;
                        s.pop_back();
                    } else if (use.role == NativeRole::Conversion) {
                        if (!PopSlot(s, use.type, *this) || !PushSlot(s, use.to)) return false;
                    } else if (use.role == NativeRole::Function && !use.fn->latent) {
                        if (!CallFunction(s, *use.fn)) return false;
                    } else {
                        // Constructors, truth tests and constant natives cannot be plainly called;
                        // they belong to the instructions that supply their operand.
                        return false;
                    }
                    // The debug call's operand states the stack effect; it must be the true one.
                    if (info->code == OP_DBG_CALL && int64_t{Top(s)} - before != i32) return false;
                    break;
                case OP_LCALL:
                    if (use.role != NativeRole::Function || !use.fn->latent) return false;
                    // The operand must be exactly the size the function was registered with, not
                    // just large enough.
                    if (LoadLE16(in + 3) != use.fn->latentStateSize) return false;
                    // The state needs room on top of the arguments, so this is checked before
                    // CallFunction pops them.
                    if (uint64_t{before} + use.fn->latentStateSize > m_H.stackSize) return false;
                    if (!CallFunction(s, *use.fn)) return false;
                    break;
                case OP_PUSH_A: {
                    const FrameSlot* slot = SlotAt(s, i32);
                    // The type word has a single reference flag, so a reference to a slot that
                    // itself holds a reference cannot be described and is refused.
                    if (!slot || (slot->type & kTypeRef)) return false;
                    if (!PushSlot(s, static_cast<uint16_t>(slot->type | kTypeRef))) return false;
                    break;
                }
                case OP_CONS_A:
                case OP_PUSH_INT_VAR:
                case OP_PUSH_REF_VAR: {
                    // These three instructions copy an existing slot to the top of the stack; they
                    // differ in which types they accept.
                    const FrameSlot* slot = SlotAt(s, i32);
                    if (!slot) return false;
                    uint16_t pushed;
                    if (info->code == OP_PUSH_REF_VAR || (info->code == OP_CONS_A && use.role == NativeRole::PtrCopy)) {
                        if (!(slot->type & kTypeRef)) return false;
                        // The copy keeps the type it refers to, so later loads and stores through
                        // it are still checked against that type.
                        pushed = slot->type;
                    } else {
                        pushed = info->code == OP_PUSH_INT_VAR ? static_cast<uint16_t>(kTypeInt) : use.type;
                        if (info->code == OP_CONS_A && use.role != NativeRole::CopyCons) return false;
                        // The new slot gets the constructor's type, not the source's, so a derived
                        // value copied by its base's constructor counts as the base from here on.
                        if (!Fits(slot->type, pushed)) return false;
                    }
                    // `pushed` was worked out before this call, because adding a slot may move the
                    // list and leave `slot` pointing at old memory.
                    if (!PushSlot(s, pushed)) return false;
                    break;
                }
                case OP_DEREF:
                    if (use.role != NativeRole::CopyCons || s.empty() || !(s.back().type & kTypeRef)) return false;
                    // The copy constructor must fit the type the reference points at, otherwise
                    // the bytes there would be copied as something else.
                    if (!Fits(static_cast<uint16_t>(s.back().type & kTypeIdMask), use.type)) return false;
                    // The value replaces the reference: with a reference at offset 8 on top, the
                    // loaded int also starts at offset 8.
                    s.pop_back();
                    if (!PushSlot(s, use.type)) return false;
                    break;
                case OP_CONS_V:
                    if (use.role != NativeRole::DefaultCons || !PushSlot(s, use.type)) return false;
                    break;
                case OP_PUSH_INT0:
                    if (!PushSlot(s, kTypeInt)) return false;
                    break;
                case OP_CONS_I:
                case OP_CONS_F:
                case OP_CONS_S:
                case OP_CONS_B: {
                    // The opcode fixes both the role of the native and the type that is pushed, so
                    // a text constant cannot name the native for int constants.
                    const NativeRole want = info->code == OP_CONS_I   ? NativeRole::IntConst
                                            : info->code == OP_CONS_F ? NativeRole::FloatConst
                                            : info->code == OP_CONS_S ? NativeRole::StrConst
                                                                      : NativeRole::BoolConst;
                    const uint16_t type = info->code == OP_CONS_I   ? kTypeInt
                                          : info->code == OP_CONS_F ? kTypeFloat
                                          : info->code == OP_CONS_S ? kTypeStr
                                                                    : kTypeBool;
                    if (use.role != want || !PushSlot(s, type)) return false;
                    break;
                }
                case OP_JFALSE:
                case OP_JFALSE_BOOL:
                case OP_JFALSE_INT: {
                    // The bool and int forms fix the tested type themselves; the general form
                    // takes it from the truth test it names.
                    uint16_t tested = info->code == OP_JFALSE_BOOL  ? static_cast<uint16_t>(kTypeBool)
                                      : info->code == OP_JFALSE_INT ? static_cast<uint16_t>(kTypeInt)
                                                                    : use.type;
                    if (info->code == OP_JFALSE && use.role != NativeRole::Truth) return false;
                    if (!PopSlot(s, tested, *this)) return false;
                    // Jump distances count from the end of the instruction: at offset 10 with
                    // length 7 and operand 5 the target is 22. The target gets the slots without
                    // the tested value, just like the path that goes on.
                    if (!Meet(static_cast<uint32_t>(int64_t{off} + len + i32), s, work, true)) return false;
                    break;
                }
                // Nothing falls through a jump, so this path stops; the code behind it is walked
                // only if another path leads there.
                case OP_JUMP: return Meet(static_cast<uint32_t>(int64_t{off} + len + i32), s, work, true);
                case OP_END: return true;
                case OP_SRC_LINE:
                case OP_NULL_INSTR:
                case OP_ENTERAS:
                case OP_LEAVEAS: break;
                // An opcode without a case here fails verification even if the table marks it
                // executable, so a new opcode needs its stack effect written above.
                default: return false;
            }
            off += len;
            // Falling into a jump target counts as a jump to it. The slots are compared with those
            // of the other paths, and the code from there on is walked only once.
            if (off < m_H.codeSize && m_IsTarget[off]) return Meet(off, s, work, true);
        }
        // Reaching the end of the code without an end instruction is accepted, as is a jump to
        // exactly that offset.
        return true;
    }

    const CScriptEngine& m_Engine;
    const CodeBlockHeader& m_H;
    const uint8_t* m_Code;
    // Belongs to the caller, like the engine, header and code above, so the walk must not outlive
    // them. It has one entry for each code offset and one for the end.
    const std::vector<uint8_t>& m_IsTarget;
    std::vector<NativeUse> m_Natives;
    // The slots that the first path brought to each jump target; later paths are compared with
    // them.
    std::map<uint32_t, FrameSlots> m_AtTarget;
    uint32_t m_Want = 0xFFFFFFFF;
    FrameSlots* m_WantSlots = nullptr;
    bool* m_Reached = nullptr;
};

}  // namespace code_block_types

const OpcodeInfo* GetOpcodeInfo(uint8_t byte) {
    // The high bit marks an instruction as executed, and only opcodes from OP_CALL to OP_LCALL may
    // carry it. On other codes the byte is invalid, though the low bits may name an opcode.
    if (byte & kOpExecutedMark) {
        uint8_t op = byte & 0x7F;
        if (op < OP_CALL || op > OP_LCALL) return nullptr;
        byte = op;
    }
    return kOpcodeIndex.byCode[byte];
}

// Length including the opcode byte: NativeF64 is 1 + 2 + 8 = 11. For NativeStr, 4 is the least
// possible, an empty text with its closing zero; InstructionLength finds the real length.
uint32_t OpLayoutLength(OpLayout layout) {
    switch (layout) {
        case OpLayout::None: return 1;
        case OpLayout::Native: return 3;
        case OpLayout::U16: return 3;
        case OpLayout::I32: return 5;
        case OpLayout::NativeU8: return 4;
        case OpLayout::NativeU16: return 5;
        case OpLayout::NativeI32: return 7;
        case OpLayout::NativeF64: return 11;
        case OpLayout::NativeStr: return 4;
    }
    return 0;
}

// Reads fields without judging them; the caller must supply at least kCodeHeaderSize bytes. The
// offsets must stay the same as in WriteCodeBlockHeader.
CodeBlockHeader ReadCodeBlockHeader(const uint8_t* b) {
    CodeBlockHeader h;
    h.mark = b[0];
    h.debug = b[1];
    h.paramBlockSize = LoadLE32(b + 2);
    h.stackSize = LoadLE32(b + 6);
    h.codeSize = LoadLE32(b + 10);
    h.callsLatent = LoadLE32(b + 14);
    h.returnType = LoadLE16(b + 18);
    // The sixteen type words are always stored, from byte 20 to 51, which keeps the count at 52
    // whatever its value.
    for (int i = 0; i < 16; ++i) h.paramTypes[i] = LoadLE16(b + 20 + 2 * i);
    h.paramCount = LoadLE16(b + 52);
    return h;
}

void WriteCodeBlockHeader(uint8_t* b, const CodeBlockHeader& h) {
    b[0] = h.mark;
    b[1] = h.debug;
    StoreLE32(b + 2, h.paramBlockSize);
    StoreLE32(b + 6, h.stackSize);
    StoreLE32(b + 10, h.codeSize);
    StoreLE32(b + 14, h.callsLatent);
    StoreLE16(b + 18, h.returnType);
    for (int i = 0; i < 16; ++i) StoreLE16(b + 20 + 2 * i, h.paramTypes[i]);
    StoreLE16(b + 52, h.paramCount);
}

uint8_t* AllocCodeBlock(uint64_t codeSize) {
    // Keeps header and code together within 32 bits. The limit is lowered instead of the size
    // raised, so the comparison cannot overflow.
    if (codeSize > 0xFFFFFFFFull - kCodeHeaderSize) return nullptr;
    return static_cast<uint8_t*>(GetMemoryManager()->Alloc(static_cast<size_t>(codeSize + kCodeHeaderSize)));
}

void FreeCodeBlock(uint8_t* block) {
    if (!block) return;
    // Must come before the memory is freed: afterwards the same address can be handed out for
    // another block, and what is kept for this one must not be found under it.
    ForgetScriptFastCode(block);
    GetMemoryManager()->Free(block);
}

// Gives 0 when the offset is past the end, the opcode is unknown or the instruction does not fit
// whole. A nonzero result therefore means that its operands can be read.
uint32_t InstructionLength(const uint8_t* code, uint32_t codeSize, uint32_t offset) {
    if (offset >= codeSize) return 0;
    const OpcodeInfo* info = GetOpcodeInfo(code[offset]);
    if (!info) return 0;
    uint64_t len = OpLayoutLength(info->layout);
    if (info->layout == OpLayout::NativeStr) {
        // Makes sure at least one text byte exists; without this the subtraction in the search
        // below could wrap to a huge count.
        if (uint64_t{offset} + 3 >= codeSize) return 0;
        const void* nul = std::memchr(code + offset + 3, 0, codeSize - offset - 3);
        if (!nul) return 0;
        // From the opcode to the closing zero inclusive: the text "ab" gives 3 + 2 + 1 = 6.
        len = static_cast<uint64_t>(static_cast<const uint8_t*>(nul) - (code + offset)) + 1;
    }
    if (uint64_t{offset} + len > codeSize) return 0;
    return static_cast<uint32_t>(len);
}

// Answers the length so that a caller can step to the next instruction. On 0 `out` is left as it
// was.
uint32_t DisassembleInstruction(const uint8_t* instr, uint32_t avail, std::string& out) {
    if (avail == 0) return 0;
    const OpcodeInfo* info = GetOpcodeInfo(instr[0]);
    if (!info || !(info->flags & kOpDisasm)) return 0;
    uint32_t len = InstructionLength(instr, avail, 0);
    if (len == 0) return 0;
    // Longer texts are cut to the buffer by snprintf, while the returned length still covers the
    // whole instruction.
    char line[512];
    int native = len >= 3 ? LoadLE16(instr + 1) : 0;
    // The format text comes from the opcode table and must take exactly the arguments its layout
    // passes here.
    switch (info->layout) {
        case OpLayout::None: std::snprintf(line, sizeof line, "%s", info->format); break;
        case OpLayout::Native:
        case OpLayout::U16: std::snprintf(line, sizeof line, info->format, native); break;
        case OpLayout::I32: std::snprintf(line, sizeof line, info->format, OperandI32(instr, info->layout)); break;
        case OpLayout::NativeI32:
            std::snprintf(line, sizeof line, info->format, native, OperandI32(instr, info->layout));
            break;
        case OpLayout::NativeU16: std::snprintf(line, sizeof line, info->format, native, LoadLE16(instr + 3)); break;
        case OpLayout::NativeU8:
            // The operand byte is printed as a word, so formats of this layout need a text
            // placeholder for it.
            std::snprintf(line, sizeof line, info->format, native, instr[3] ? "true" : "false");
            break;
        case OpLayout::NativeF64: {
            uint64_t bits = LoadLE64(instr + 3);
            double v;
            std::memcpy(&v, &bits, 8);
            std::snprintf(line, sizeof line, info->format, native, v);
            break;
        }
        case OpLayout::NativeStr:
            std::snprintf(line, sizeof line, info->format, native, reinterpret_cast<const char*>(instr + 3));
            break;
    }
    out = line;
    return len;
}

namespace code_block_types {

// Answers null for a valid block. `startsOut` is written only then, while `slots` and `reached`
// may already be set when a later check in the walk fails.
ErrName VerifyBlock(const uint8_t* block, uint64_t blockSize, const CScriptEngine& engine,
                    std::vector<uint8_t>* startsOut, uint32_t want, FrameSlots* slots, bool* reached) {
    if (!block || blockSize < kCodeHeaderSize) return ERR_INVALIDFORMAT;
    CodeBlockHeader h = ReadCodeBlockHeader(block);
    if (h.mark != kCodeBlockMark || h.debug != 0) return ERR_INVALIDFORMAT;
    // The size must match exactly, so neither a cut block nor one with extra bytes passes.
    if (h.codeSize > kMaxScriptCodeSize || uint64_t{h.codeSize} + kCodeHeaderSize != blockSize) return ERR_INVALIDFORMAT;
    if (h.stackSize > kMaxScriptStackSize || h.paramBlockSize > h.stackSize) return ERR_INVALIDFORMAT;
    if (h.paramCount > 16 || h.callsLatent > 1) return ERR_INVALIDFORMAT;

    // The parameter block must be exactly the return slot and the parameters, every type known.
    uint64_t params = 0;
    for (int slot = 0; slot <= h.paramCount; ++slot) {
        uint16_t w = slot == 0 ? h.returnType : h.paramTypes[slot - 1];
        // Refuses flag bits with no meaning here, so later steps need to know only the reference
        // and out flags.
        if (w & ~(kTypeIdMask | kTypeRef | kTypeOut)) return ERR_INVALIDFORMAT;
        uint32_t id = w & kTypeIdMask;
        if (id == 0) {
            // Only the return type may be empty; a parameter without a type is an error.
            if (slot != 0) return ERR_INVALIDFORMAT;
            continue;
        }
        if (!engine.Type(id)) return ERR_INVALIDFORMAT;
        // For a function that returns an int and takes a str the sum is 4 + 8 = 12, and the header
        // must state just that.
        params += engine.TypeWordSize(w);
    }
    for (int i = h.paramCount; i < 16; ++i)
        if (h.paramTypes[i] != 0) return ERR_INVALIDFORMAT;
    if (params != h.paramBlockSize) return ERR_INVALIDFORMAT;

    const uint8_t* code = block + kCodeHeaderSize;
    // One entry for each offset and one for the end of the code, which is also a permitted jump
    // target.
    std::vector<uint8_t> starts(static_cast<size_t>(h.codeSize) + 1, 0);
    std::vector<uint32_t> targets;
    bool hasLatent = false;
    uint32_t off = 0;
    while (off < h.codeSize) {
        uint32_t len = InstructionLength(code, h.codeSize, off);
        if (len == 0) return ERR_INVALIDFORMAT;
        // The checks below compare the table's code, not the raw byte, because that byte may carry
        // the executed mark.
        const OpcodeInfo* info = GetOpcodeInfo(code[off]);
        if (!(info->flags & kOpExec)) return ERR_INVALIDFORMAT;
        starts[off] = 1;
        if (info->flags & kOpNative) {
            uint16_t n = LoadLE16(code + off + 1);
            // Every native operand must name a registered native, so the walk and the interpreter
            // can look it up.
            if (n >= engine.NativeCount() || !engine.Native(n)) return ERR_INVALIDFORMAT;
        }
        if (info->code == OP_LCALL) {
            hasLatent = true;
            if (LoadLE16(code + off + 3) == 0) return ERR_INVALIDFORMAT;
        }
        if (info->layout == OpLayout::I32 || info->layout == OpLayout::NativeI32) {
            int64_t v = OperandI32(code + off, info->layout);
            if (info->role == OpRole::Frame) {
                // Loads of an int or a reference read 4 or 6 bytes from the frame, so the whole
                // value must lie inside. For the others the walk demands a slot that starts at the
                // offset.
                uint32_t need = info->code == OP_PUSH_INT_VAR ? 4 : info->code == OP_PUSH_REF_VAR ? 6 : 0;
                if (v < 0 || v + need > h.stackSize) return ERR_INVALIDFORMAT;
            } else if (info->role == OpRole::Jump) {
                // Worked out in 64 bits, since a 32-bit distance added to an offset could
                // otherwise wrap back into the code.
                int64_t t = int64_t{off} + len + v;
                if (t < 0 || t > h.codeSize) return ERR_INVALIDFORMAT;
                targets.push_back(static_cast<uint32_t>(t));
            }
        }
        off += len;
    }
    starts[h.codeSize] = 1;
    std::vector<uint8_t> isTarget(static_cast<size_t>(h.codeSize) + 1, 0);
    for (uint32_t t : targets) {
        // Checked after the pass because a forward jump's target has not been seen yet when the
        // jump is read. A target inside an instruction would make operand bytes run as code.
        if (!starts[t]) return ERR_INVALIDFORMAT;
        isTarget[t] = 1;
    }
    // Only one direction is an error: a block may carry the flag without making a latent call.
    if (hasLatent && !h.callsLatent) return ERR_INVALIDFORMAT;
    // Comes last because it relies on valid lengths, native indices and jump targets.
    if (!CFrameTypeWalk(engine, h, code, isTarget).Run(want, slots, reached)) return ERR_INVALIDFORMAT;
    if (startsOut) *startsOut = std::move(starts);
    return nullptr;
}

}  // namespace code_block_types

ErrName VerifyCodeBlock(const uint8_t* block, uint64_t blockSize, const CScriptEngine& engine,
                        std::vector<uint8_t>* startsOut) {
    return code_block_types::VerifyBlock(block, blockSize, engine, startsOut, 0xFFFFFFFF, nullptr, nullptr);
}

ErrName VerifyCodeBlockAt(const uint8_t* block, uint64_t blockSize, const CScriptEngine& engine,
                          uint32_t instrOffset, std::vector<ScriptFrameSlot>* slots, bool* reached) {
    std::vector<ScriptFrameSlot> found;
    bool hit = false;
    ErrName err = code_block_types::VerifyBlock(block, blockSize, engine, nullptr, instrOffset, &found, &hit);
    // The walk may pass the wanted instruction and fail later, so what it noted counts only if the
    // whole block is valid.
    if (err) hit = false;
    if (!hit) found.clear();
    if (slots) *slots = std::move(found);
    // False with no error means that no path reaches an instruction starting at this offset.
    if (reached) *reached = hit;
    return err;
}

void CCodeEmitter::U16(uint16_t v) {
    uint8_t b[2];
    StoreLE16(b, v);
    m_Code.insert(m_Code.end(), b, b + 2);
}

void CCodeEmitter::I32(int32_t v) {
    uint8_t b[4];
    StoreLE32(b, static_cast<uint32_t>(v));
    m_Code.insert(m_Code.end(), b, b + 4);
}

void CCodeEmitter::F64(double v) {
    uint64_t bits;
    // Copies the bits unchanged, so infinities, NaN and negative zero come back exactly as they
    // went in.
    std::memcpy(&bits, &v, 8);
    uint8_t b[8];
    StoreLE64(b, bits);
    m_Code.insert(m_Code.end(), b, b + 8);
}

void CCodeEmitter::Call(uint16_t native) {
    Op(OP_CALL);
    U16(native);
}
// The effect is the bytes pushed minus the bytes popped: adding two ints to one int is 4 - 8 = -4.
// The verifier refuses other values.
void CCodeEmitter::DbgCall(uint16_t native, int32_t stackEffect) {
    Op(OP_DBG_CALL);
    U16(native);
    I32(stackEffect);
}
void CCodeEmitter::PushA(int32_t frameOffset) {
    Op(OP_PUSH_A);
    I32(frameOffset);
}
void CCodeEmitter::ConsV(uint16_t native) {
    Op(OP_CONS_V);
    U16(native);
}
void CCodeEmitter::ConsI(uint16_t native, int32_t value) {
    Op(OP_CONS_I);
    U16(native);
    I32(value);
}
void CCodeEmitter::ConsF(uint16_t native, double value) {
    Op(OP_CONS_F);
    U16(native);
    F64(value);
}
void CCodeEmitter::ConsS(uint16_t native, const char* text) {
    Op(OP_CONS_S);
    U16(native);
    size_t n = std::strlen(text);
    // Includes the closing zero, by which InstructionLength finds the end of the instruction.
    m_Code.insert(m_Code.end(), text, text + n + 1);
}
void CCodeEmitter::ConsA(uint16_t native, int32_t frameOffset) {
    Op(OP_CONS_A);
    U16(native);
    I32(frameOffset);
}
void CCodeEmitter::ConsB(uint16_t native, bool value) {
    Op(OP_CONS_B);
    U16(native);
    U8(value ? 1 : 0);
}
void CCodeEmitter::Deref(uint16_t native) {
    Op(OP_DEREF);
    U16(native);
}
void CCodeEmitter::SrcLine(int32_t line) {
    Op(OP_SRC_LINE);
    I32(line);
}
void CCodeEmitter::LCall(uint16_t native, uint16_t stateSize) {
    Op(OP_LCALL);
    U16(native);
    // Writes one more than it is given. As the verifier wants the registered state size here,
    // callers pass that size less one: 8 for a function registered with 9.
    U16(static_cast<uint16_t>(stateSize + 1));
    // The verifier refuses a latent call in a block whose header lacks this flag.
    header.callsLatent = 1;
}

CCodeEmitter::Label CCodeEmitter::Jump() {
    Op(OP_JUMP);
    // Remembers where the operand lies and where the instruction ends: a jump at offset 10 has its
    // operand at 11 and ends at 15. Until Patch is called the distance is 0, which leads to the
    // next instruction.
    Label l{Here(), Here() + 4};
    I32(0);
    return l;
}

CCodeEmitter::Label CCodeEmitter::JFalse(uint16_t truthTest) {
    Op(OP_JFALSE);
    U16(truthTest);
    Label l{Here(), Here() + 4};
    I32(0);
    return l;
}

// For targets already known, such as the start of a loop; it emits a placeholder and patches it at
// once.
void CCodeEmitter::JumpTo(ScriptOpcode op, uint16_t native, uint32_t target) {
    Op(op);
    // Any opcode but the plain jump gets a native index, so `op` must be OP_JUMP or a jump whose
    // layout has one.
    if (op != OP_JUMP) U16(native);
    Label l{Here(), Here() + 4};
    I32(0);
    Patch(l, target);
}

void CCodeEmitter::Patch(const Label& label, uint32_t target) {
    // Measured from the end of the instruction, as the verifier reads it: a jump ending at 15 that
    // goes to offset 0 stores -15.
    int64_t rel = int64_t{target} - int64_t{label.end};
    StoreLE32(m_Code.data() + label.operandAt, static_cast<uint32_t>(static_cast<int32_t>(rel)));
}

// Answers a new block that the caller must free with FreeCodeBlock, or null if none could be
// allocated. It does not verify the code, and the stack and parameter sizes are taken from
// `header` as the caller set them.
uint8_t* CCodeEmitter::Finish() {
    uint8_t* block = AllocCodeBlock(m_Code.size());
    if (!block) return nullptr;
    // Works on a copy, so the emitter's own header keeps its values.
    CodeBlockHeader h = header;
    h.codeSize = static_cast<uint32_t>(m_Code.size());
    WriteCodeBlockHeader(block, h);
    // An empty vector may give a null pointer, which memcpy must not receive even for zero bytes.
    if (!m_Code.empty()) std::memcpy(block + kCodeHeaderSize, m_Code.data(), m_Code.size());
    return block;
}

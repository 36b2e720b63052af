#include "script/code_block.h"

#include "engine/core/le.h"
#include "engine/core/memory.h"
#include "script/interpreter_fast.h"
#include "script/script_engine.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr OpcodeInfo kOpcodeTable[] = {
#define ZR_OPCODE_INFO(name, code, layout, role, flags, format) {#name, code, layout, role, flags, format},
    ZR_SCRIPT_OPCODES(ZR_OPCODE_INFO)
#undef ZR_OPCODE_INFO
};

struct OpcodeIndex {
    const OpcodeInfo* byCode[128] = {};
    constexpr OpcodeIndex() {
        for (const OpcodeInfo& info : kOpcodeTable) byCode[info.code] = &info;
    }
};
constexpr OpcodeIndex kOpcodeIndex;

int32_t OperandI32(const uint8_t* instr, OpLayout layout) {
    return static_cast<int32_t>(LoadLE32(instr + (layout == OpLayout::I32 ? 1 : 3)));
}

}  // namespace

const OpcodeInfo* GetOpcodeInfo(uint8_t byte) {
    if (byte & kOpExecutedMark) {
        uint8_t op = byte & 0x7F;
        if (op < OP_CALL || op > OP_LCALL) return nullptr;
        byte = op;
    }
    return kOpcodeIndex.byCode[byte];
}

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

CodeBlockHeader ReadCodeBlockHeader(const uint8_t* b) {
    CodeBlockHeader h;
    h.mark = b[0];
    h.debug = b[1];
    h.paramBlockSize = LoadLE32(b + 2);
    h.stackSize = LoadLE32(b + 6);
    h.codeSize = LoadLE32(b + 10);
    h.callsLatent = LoadLE32(b + 14);
    h.returnType = LoadLE16(b + 18);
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
    if (codeSize > 0xFFFFFFFFull - kCodeHeaderSize) return nullptr;
    return static_cast<uint8_t*>(GetMemoryManager()->Alloc(static_cast<size_t>(codeSize + kCodeHeaderSize)));
}

void FreeCodeBlock(uint8_t* block) {
    if (!block) return;
    ForgetScriptFastCode(block);
    GetMemoryManager()->Free(block);
}

uint32_t InstructionLength(const uint8_t* code, uint32_t codeSize, uint32_t offset) {
    if (offset >= codeSize) return 0;
    const OpcodeInfo* info = GetOpcodeInfo(code[offset]);
    if (!info) return 0;
    uint64_t len = OpLayoutLength(info->layout);
    if (info->layout == OpLayout::NativeStr) {
        if (uint64_t{offset} + 3 >= codeSize) return 0;
        const void* nul = std::memchr(code + offset + 3, 0, codeSize - offset - 3);
        if (!nul) return 0;
        len = static_cast<uint64_t>(static_cast<const uint8_t*>(nul) - (code + offset)) + 1;
    }
    if (uint64_t{offset} + len > codeSize) return 0;
    return static_cast<uint32_t>(len);
}

uint32_t DisassembleInstruction(const uint8_t* instr, uint32_t avail, std::string& out) {
    if (avail == 0) return 0;
    const OpcodeInfo* info = GetOpcodeInfo(instr[0]);
    if (!info || !(info->flags & kOpDisasm)) return 0;
    uint32_t len = InstructionLength(instr, avail, 0);
    if (len == 0) return 0;
    char line[512];
    int native = len >= 3 ? LoadLE16(instr + 1) : 0;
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

ErrName VerifyCodeBlock(const uint8_t* block, uint64_t blockSize, const CScriptEngine& engine,
                        std::vector<uint8_t>* startsOut) {
    if (!block || blockSize < kCodeHeaderSize) return ERR_INVALIDFORMAT;
    CodeBlockHeader h = ReadCodeBlockHeader(block);
    if (h.mark != kCodeBlockMark || h.debug != 0) return ERR_INVALIDFORMAT;
    if (h.codeSize > kMaxScriptCodeSize || uint64_t{h.codeSize} + kCodeHeaderSize != blockSize) return ERR_INVALIDFORMAT;
    if (h.stackSize > kMaxScriptStackSize || h.paramBlockSize > h.stackSize) return ERR_INVALIDFORMAT;
    if (h.paramCount > 16 || h.callsLatent > 1) return ERR_INVALIDFORMAT;

    // The parameter block must be exactly the return slot and the parameters, every type known.
    uint64_t params = 0;
    for (int slot = 0; slot <= h.paramCount; ++slot) {
        uint16_t w = slot == 0 ? h.returnType : h.paramTypes[slot - 1];
        if (w & ~(kTypeIdMask | kTypeRef | kTypeOut)) return ERR_INVALIDFORMAT;
        uint32_t id = w & kTypeIdMask;
        if (id == 0) {
            if (slot != 0) return ERR_INVALIDFORMAT;
            continue;
        }
        if (!engine.Type(id)) return ERR_INVALIDFORMAT;
        params += engine.TypeWordSize(w);
    }
    for (int i = h.paramCount; i < 16; ++i)
        if (h.paramTypes[i] != 0) return ERR_INVALIDFORMAT;
    if (params != h.paramBlockSize) return ERR_INVALIDFORMAT;

    const uint8_t* code = block + kCodeHeaderSize;
    std::vector<uint8_t> starts(static_cast<size_t>(h.codeSize) + 1, 0);
    std::vector<uint32_t> targets;
    bool hasLatent = false;
    uint32_t off = 0;
    while (off < h.codeSize) {
        uint32_t len = InstructionLength(code, h.codeSize, off);
        if (len == 0) return ERR_INVALIDFORMAT;
        const OpcodeInfo* info = GetOpcodeInfo(code[off]);
        if (!(info->flags & kOpExec)) return ERR_INVALIDFORMAT;
        starts[off] = 1;
        if (info->flags & kOpNative) {
            uint16_t n = LoadLE16(code + off + 1);
            if (n >= engine.NativeCount() || !engine.Native(n)) return ERR_INVALIDFORMAT;
        }
        if (info->code == OP_LCALL) {
            hasLatent = true;
            if (LoadLE16(code + off + 3) == 0) return ERR_INVALIDFORMAT;
        }
        if (info->layout == OpLayout::I32 || info->layout == OpLayout::NativeI32) {
            int64_t v = OperandI32(code + off, info->layout);
            if (info->role == OpRole::Frame) {
                uint32_t need = info->code == OP_PUSH_INT_VAR ? 4 : info->code == OP_PUSH_REF_VAR ? 6 : 0;
                if (v < 0 || v + need > h.stackSize) return ERR_INVALIDFORMAT;
            } else if (info->role == OpRole::Jump) {
                int64_t t = int64_t{off} + len + v;
                if (t < 0 || t > h.codeSize) return ERR_INVALIDFORMAT;
                targets.push_back(static_cast<uint32_t>(t));
            }
        }
        off += len;
    }
    starts[h.codeSize] = 1;
    for (uint32_t t : targets)
        if (!starts[t]) return ERR_INVALIDFORMAT;
    if (hasLatent && !h.callsLatent) return ERR_INVALIDFORMAT;
    if (startsOut) *startsOut = std::move(starts);
    return nullptr;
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
    std::memcpy(&bits, &v, 8);
    uint8_t b[8];
    StoreLE64(b, bits);
    m_Code.insert(m_Code.end(), b, b + 8);
}

void CCodeEmitter::Call(uint16_t native) {
    Op(OP_CALL);
    U16(native);
}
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
    U16(static_cast<uint16_t>(stateSize + 1));
    header.callsLatent = 1;
}

CCodeEmitter::Label CCodeEmitter::Jump() {
    Op(OP_JUMP);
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

void CCodeEmitter::JumpTo(ScriptOpcode op, uint16_t native, uint32_t target) {
    Op(op);
    if (op != OP_JUMP) U16(native);
    Label l{Here(), Here() + 4};
    I32(0);
    Patch(l, target);
}

void CCodeEmitter::Patch(const Label& label, uint32_t target) {
    int64_t rel = int64_t{target} - int64_t{label.end};
    StoreLE32(m_Code.data() + label.operandAt, static_cast<uint32_t>(static_cast<int32_t>(rel)));
}

uint8_t* CCodeEmitter::Finish() {
    uint8_t* block = AllocCodeBlock(m_Code.size());
    if (!block) return nullptr;
    CodeBlockHeader h = header;
    h.codeSize = static_cast<uint32_t>(m_Code.size());
    WriteCodeBlockHeader(block, h);
    if (!m_Code.empty()) std::memcpy(block + kCodeHeaderSize, m_Code.data(), m_Code.size());
    return block;
}

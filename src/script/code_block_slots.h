// code_block_slots.h -- the frame as the byte-code verifier types it at one instruction.
//
// VerifyCodeBlock walks every path through a block with the frame's values as typed slots (see
// code_block.cpp). A thread saved in mid-run must have its frame where the code leaves it at
// the saved instruction: the stack pointer at the end of the last slot (plus a pending latent
// call's state), and the chain linking exactly the slots whose types own memory outside the
// frame. The loader of saved threads can check that against these slots.
#pragma once

#include "engine/core/errors.h"

#include <cstdint>
#include <vector>

class CScriptEngine;

struct ScriptFrameSlot {
    uint16_t type;  // type id, with kTypeRef for a reference
    uint32_t at;    // frame offset of the slot's first byte
    uint32_t size;
    bool operator==(const ScriptFrameSlot& o) const { return type == o.type && at == o.at && size == o.size; }
};

// VerifyCodeBlock, also answering the frame's slots where the instruction at `instrOffset`
// starts. `reached` is false (and the slots empty) when no path through the code reaches it:
// such an instruction never runs from the block's start, so no saved thread can stand there.
ErrName VerifyCodeBlockAt(const uint8_t* block, uint64_t blockSize, const CScriptEngine& engine,
                          uint32_t instrOffset, std::vector<ScriptFrameSlot>* slots, bool* reached);

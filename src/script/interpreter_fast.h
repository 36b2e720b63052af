// interpreter_fast.h -- the predecoded form of code blocks that the interpreter runs.
//
// Each block is decoded once into an array of entries, one per instruction, with operands
// checked against the block and the frame and natives resolved; the built-in int and bool
// operators become inline steps, and a few frequent instruction sequences (compare and branch,
// op= on a variable, ...) become one step that still counts every instruction it covers. The
// decoded form is shared by every interpreter on the block and kept until the block is freed.
// Anything unusual (a latent call, atomic sections, a stack that would overflow, a slice that
// ends inside a fused sequence) is run by the interpreter's one-instruction reference step, so
// slices end at the same instruction and with the same frame bytes as the plain loop.
#pragma once

#include <cstdint>

// Drops the decoded form of a block that is being freed.
void ForgetScriptFastCode(const uint8_t* block);

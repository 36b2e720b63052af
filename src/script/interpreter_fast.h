// interpreter_fast.h -- the predecoded form of code blocks that the interpreter runs.
//
// Each block is decoded once into an array of entries, one per instruction, with operands
// checked against the block and the frame and natives resolved; the built-in int and bool
// operators become inline steps. A whole int statement (x = e, x += e, x -= e) or loop or
// branch test (e1 cmp e2) becomes one register-style step that still counts every instruction it
// covers, specialised by operator and operand kind, with the SRC_LINE before it folded in. Steps
// met in code order fall through to the next one, and a run of statement steps takes its
// budget at once; a statement that ends a loop's body (its back edge taken in) is followed by a
// copy of the loop's test, so that it falls through into the test as well, or, for a step of the
// tested variable by a constant (i += k), joined with the test into one step whose true branch
// goes back into the body. A general statement's last micro-step assigns the value itself. The decoded form is shared by every interpreter on the block and kept until
// the block is freed.
// Anything unusual (a latent call, atomic sections, a stack that would overflow, a division by
// zero, a slice that ends inside a fused sequence) is run by the interpreter's one-instruction
// reference step, so slices end at the same instruction and with the same frame bytes (below the
// stack pointer) as the plain loop. A slice with a line hook (a debugging aid) runs on the
// reference step alone.
#pragma once

#include <cstdint>

// Drops the decoded form of a block that is being freed.
void ForgetScriptFastCode(const uint8_t* block);

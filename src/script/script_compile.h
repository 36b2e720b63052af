// script_compile.h -- compiling script texts.
//
// The compiler is single-pass: a recursive-descent parser that emits byte code while it reads
// and patches it in place (jump offsets, address conversions, conversions inserted behind an
// argument, the push of the return slot put in front of a return expression). Every operator,
// member and function call is a call of a registered native, chosen by the least total cost of
// the implicit conversions its arguments need; two candidates of equal least cost make the call
// ambiguous.
//
// Messages go to the engine's compile log as "source(line, column): text" with the position of
// the current token. The first error stops the compilation (callers may add their own line
// after a failed part, so one error can give several lines); the warning
// "Code after return operator - skipped." does not.
#pragma once

#include <cstdint>
#include <string>

// Compiles `text` against `signature` with the engine's compiler context and log; answers a new
// code block (FreeCodeBlock) and its total size, or null after an error.
uint8_t* CompileScript(const char* text, const char* signature, uint32_t* blockSize);

// Every message of the latest compilation, one per line ("\n"-terminated), as written to the log.
const std::string& GetLastCompileMessages();

// Tests: the code buffer refuses to grow beyond `bytes` as if memory were short (0: no limit).
void SetScriptCodeBufferLimit(uint32_t bytes);

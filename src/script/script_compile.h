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
#include <memory>
#include <string>

class CScriptEngine;
struct ScriptFunctionRecord;

// Compiles `text` against `signature` with the engine's compiler context and log; answers a new
// code block (FreeCodeBlock) and its total size, or null after an error.
uint8_t* CompileScript(const char* text, const char* signature, uint32_t* blockSize);

// The compiled beginning that many texts share (a map's sequences all start with the same
// declarations of its named objects): compiled once, each text then goes on from its state. The
// blocks and messages are those of compiling each text whole. Valid while the engine's set-up
// stays as it was.
class CScriptPrelude {
public:
    ~CScriptPrelude();
    CScriptPrelude(const CScriptPrelude&) = delete;
    CScriptPrelude& operator=(const CScriptPrelude&) = delete;
    const std::string& Text() const;

    struct TData;

private:
    CScriptPrelude();
    std::unique_ptr<TData> m_Data;
    friend std::unique_ptr<CScriptPrelude> CompileScriptPrelude(const char* prelude, const char* signature);
    friend uint8_t* CompileScriptAfter(const CScriptPrelude* prelude, const char* text, const char* signature,
                                       uint32_t* blockSize);
};

// Compiles a prelude: statements of an unbraced script that end with the "{" opening the block
// that the texts go on with. Null when the prelude cannot be shared that way (it starts with "{",
// is empty, or gives any message); its texts then compile whole, as CompileScriptAfter does.
std::unique_ptr<CScriptPrelude> CompileScriptPrelude(const char* prelude, const char* signature);
// CompileScript for a text that starts with the prelude's text: the same block or the same
// failure, without compiling the prelude again. Any other text (or a null prelude, or another
// signature) is compiled whole.
uint8_t* CompileScriptAfter(const CScriptPrelude* prelude, const char* text, const char* signature,
                            uint32_t* blockSize);

// A function of the compiler's table as scripts call it: "[RET ]NAME(TYPE, TYPE*)" (a "*" marks
// a parameter passed by reference), for messages and the documentation.
std::string ScriptTypeWordName(const CScriptEngine& engine, uint16_t typeWord);
std::string ScriptFunctionSignature(const CScriptEngine& engine, const ScriptFunctionRecord& f, bool withReturn);

// Every message of the latest compilation, one per line ("\n"-terminated), as written to the log.
const std::string& GetLastCompileMessages();

// Tests: the code buffer refuses to grow beyond `bytes` as if memory were short (0: no limit).
void SetScriptCodeBufferLimit(uint32_t bytes);

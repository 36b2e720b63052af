// The script compiler over arbitrary text (a "//" first line gives the signature, else
// "int OUT"). Whatever compiles must pass the code verifier, and running it for a bounded number
// of instructions must never leave the frame the compiler sized: a stack-bounds fault means the
// compiler's stack accounting is wrong.
#include "object/handle_table.h"
#include "script/code_block.h"
#include "script/interpreter.h"
#include "script/script_compile.h"
#include "script/script_errors.h"
#include "script/script_library.h"
#include "script/game/script_modules.h"
#include "script/script_string.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        ResetHandleTable();
        return SetupScriptEngine(nullptr) == nullptr;
    }();
    if (!ready) std::abort();
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string signature = ScriptSignatureLine(text.c_str());
    if (signature.empty()) signature = "int OUT";
    uint32_t blockSize = 0;
    uint8_t* block = CompileScript(text.c_str(), signature.c_str(), &blockSize);
    if (!block) return 0;
    if (VerifyCodeBlock(block, blockSize, GetScriptEngine())) std::abort();
    CodeBlockHeader h = ReadCodeBlockHeader(block);
    if (h.paramCount == 0 && (!(h.returnType & 0xFF) || (h.returnType & 0x200))) {
        uint8_t zeros[256] = {};
        ScriptArg arg = ScriptArg::Value(zeros, sizeof zeros);
        uint16_t id = h.returnType & 0xFF;
        if (id == 10 || id == 11) arg = ScriptArg::Text("");
        {
            CInterpreter interp(block, &arg, id ? 1 : 0);
            if (!interp.GetError()) {
                int32_t interval = 0;
                for (int slice = 0; slice < 4 && interp.GetStatus() == CInterpreter::kRunning; ++slice)
                    interp.Run(20000, &interval);
                if (interp.GetError() == ERR_STACK_BOUNDS) std::abort();
            }
        }
    }
    FreeCodeBlock(block);
    return 0;
}

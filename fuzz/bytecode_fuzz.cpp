// Byte code from outside: a first byte of 0xFF makes the input a code block, which the verifier
// checks and, when it accepts it, the interpreter runs for a few bounded slices; any other input
// is a saved interpreter (with its own code) for the load path, which verifies the code and the
// saved positions before anything runs.
#include "game/objects/obj_list.h"
#include "object/handle_table.h"
#include "object/persist_stream_bin.h"
#include "script/code_block.h"
#include "script/interpreter.h"
#include "script/script_engine.h"
#include "script/game/script_modules.h"
#include "script/script_string.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

void RunSlices(CInterpreter& in) {
    int32_t delay = 0;
    for (int slice = 0; slice < 4 && in.GetStatus() == CInterpreter::kRunning; ++slice) in.Run(2000, &delay);
}

void RunBlock(const uint8_t* data, size_t size) {
    const CScriptEngine& engine = GetScriptEngine();
    std::vector<uint8_t> starts;
    if (VerifyCodeBlock(data, size, engine, &starts) != nullptr) return;
    uint8_t* block = AllocCodeBlock(size - kCodeHeaderSize);
    if (!block) return;
    std::memcpy(block, data, size);
    // One argument per slot: zero values, empty texts, null references.
    CodeBlockHeader h = ReadCodeBlockHeader(block);
    static const uint8_t zeros[256] = {};
    std::vector<ScriptArg> args;
    for (uint32_t slot = 0; slot <= h.paramCount; ++slot) {
        uint16_t w = slot == 0 ? h.returnType : h.paramTypes[slot - 1];
        if ((w & kTypeIdMask) == 0) continue;
        ScriptArg a = ScriptArg::Value(zeros, sizeof zeros);
        a.text = "";
        args.push_back(a);
    }
    {
        CInterpreter in(block, args.data(), static_cast<uint32_t>(args.size()));
        in.SetOwnsCode(true);
        if (!in.GetError()) RunSlices(in);
    }
}

void LoadAndRun(const uint8_t* data, size_t size) {
    CInterpreter in;
    CZRPersistStreamLoad load;
    load.AttachPort(std::make_unique<CZRMemPersistPort>(std::string(reinterpret_cast<const char*>(data), size)));
    if (PersistCatch([&] { in.Persist(load); }) == nullptr) RunSlices(in);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] { return SetupScriptEngine(nullptr) == nullptr; }();
    if (!ready || size == 0) return 0;
    if (data[0] == 0xFF) RunBlock(data, size);
    else LoadAndRun(data + 1, size - 1);
    // Whatever the code popped, stored through references or tested, and through whichever
    // native, a finished interpreter holds no text and no list: a value still alive here is one
    // nothing can release any more (the verifier types every frame slot). Saved interpreters are
    // left out: their frames come from the input, not from running the code.
    if (data[0] == 0xFF && (ScriptStringLiveCount() != 0 || ObjListLiveCount() != 0)) std::abort();
    // Every input starts from empty live tables (texts, lists, blocks, handles).
    ResetScriptStrings();
    ResetObjLists();
    ResetHandleTable();
    ResetScriptBlocks();
    return 0;
}

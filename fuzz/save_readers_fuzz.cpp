// The saved-game readers that have no target of their own; the first byte chooses one:
//   0  the scheduler's section (CZRThreadManager::Persist)
//   1  the handle table's counters (PersistHandleManager)
//   2  the compiled-code store with two interpreters queued on it, which then run a few slices
//   3  a file carried in the stream (PersistFileBlob), written into the scratch folder
//   4  a load stream opened on a real file (a compressed container or plain bytes) and read
//   5  "CurrentGame/env.42" through its real path (LoadEnvironmentFile)
// Every failure must be an error name; nothing may crash, over-read, leak or loop.
#include "engine/files/compressed_file.h"
#include "fuzz_files.h"
#include "object/handle_table.h"
#include "object/persist_file_blob.h"
#include "object/persist_stream_bin.h"
#include "object/thread_manager.h"
#include "script/code_store.h"
#include "script/environment.h"
#include "script/interpreter.h"
#include "script/script_engine.h"
#include "script/game/script_modules.h"
#include "script/script_string.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

void Attach(CZRPersistStreamLoad& load, const uint8_t* data, size_t size) {
    load.AttachPort(std::make_unique<CZRMemPersistPort>(std::string(reinterpret_cast<const char*>(data), size)));
}

void RunSlices(CInterpreter& in) {
    int32_t delay = 0;
    for (int slice = 0; slice < 4 && in.GetStatus() == CInterpreter::kRunning; ++slice) in.Run(2000, &delay);
}

void CodeStore(const uint8_t* data, size_t size) {
    CZRPersistStreamLoad load;
    Attach(load, data, size);
    CCompiledCodeStore store;
    {
        CInterpreter a, b;
        // The ids and order of the seeds' threads (fuzz/seeds/write_object_seeds.cpp).
        store.Queue("fuzz/idle.zs", &a);
        store.Queue("fuzz/life.zs", &b);
        if (PersistCatch([&] { store.Persist(load); }) == nullptr) {
            RunSlices(a);
            RunSlices(b);
        }
    }
}

void StreamOnFile(const uint8_t* data, size_t size) {
    WriteFuzzFile("save.sav", data, size);
    CZRPersistStreamLoad load;
    PersistCatch([&] {
        load.Open("save.sav");
        for (int i = 0; i < 64; ++i) {
            uint32_t n = 0;
            std::string text;
            uint8_t mem[40];
            load.PersistDword(n, "n");
            load.PersistString(text, "text");
            load.PersistMemory(mem, n % sizeof mem, "mem");
        }
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        MountFuzzScratch();
        InstallCompressedOpener();
        return SetupScriptEngine(nullptr) == nullptr;
    }();
    if (!ready || size == 0) return 0;
    const uint8_t* rest = data + 1;
    const size_t restSize = size - 1;
    switch (data[0] % 6) {
    case 0: {
        CZRThreadManager scheduler(64, 8);
        CZRPersistStreamLoad load;
        Attach(load, rest, restSize);
        PersistCatch([&] { scheduler.Persist(load); });
        break;
    }
    case 1: {
        CZRPersistStreamLoad load;
        Attach(load, rest, restSize);
        PersistCatch([&] { PersistHandleManager(load); });
        break;
    }
    case 2:
        CodeStore(rest, restSize);
        break;
    case 3: {
        CZRPersistStreamLoad load;
        Attach(load, rest, restSize);
        PersistCatch([&] { PersistFileBlob(load, "blob.bin"); });
        RemoveFuzzPath("blob.bin");
        break;
    }
    case 4:
        StreamOnFile(rest, restSize);
        break;
    default: {
        WriteFuzzFile("CurrentGame/env.42", rest, restSize);
        CZREnvironment env;
        LoadEnvironmentFile(env, kMapEnvironmentFile);
        break;
    }
    }
    // Interpreters that ran are gone: they hold no text any more.
    if (ScriptStringLiveCount() != 0) std::abort();
    ResetScriptStrings();
    ResetScriptBlocks();
    ResetHandleTable();
    return 0;
}

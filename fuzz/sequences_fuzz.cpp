// A map's "sequences.xml" read from a real file through the file layer into a sequence manager:
// names, script paths, automatic start and prerequisites. The manager is then saved and loaded
// again, so what a file puts in reaches the saved form too.
#include "fuzz_files.h"
#include "object/class_registry.h"
#include "session/persistent_classes.h"
#include "object/handle_table.h"
#include "object/persist_stream.h"
#include "object/persist_stream_bin.h"
#include "object/thread_manager.h"
#include "game/map/sequence_manager.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        MountFuzzScratch();
        return RegisterPersistentClasses() == nullptr;  // the manager saves its sequences as objects
    }();
    if (!ready) std::abort();
    WriteFuzzFile("sequences.xml", data, size);
    CZRThreadManager scheduler(64, 16);
    SetGameSchedulers(&scheduler, nullptr, nullptr);  // the manager saves which scheduler it runs on
    std::string saved;
    {
        CZRSequenceManager manager(&scheduler);
        manager.LoadFile("sequences.xml", true);
        CZRPersistStreamSave save;
        save.AttachPort(std::make_unique<CZRMemPersistPort>());
        if (PersistCatch([&] { manager.Persist(save); }) != nullptr) std::abort();  // saving never fails
        saved = static_cast<CZRMemPersistPort*>(save.GetPort())->Bytes();
    }
    {
        CZRSequenceManager back(&scheduler);
        CZRPersistStreamLoad load;
        load.AttachPort(std::make_unique<CZRMemPersistPort>(saved));
        if (PersistCatch([&] { back.Persist(load); }) != nullptr) std::abort();  // what we wrote reads back
    }
    SetGameSchedulers(nullptr, nullptr, nullptr);
    ResetHandleTable();
    return 0;
}

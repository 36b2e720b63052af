// The environment store's binary form (the map file "env.42" once decompressed, and the store's
// part of a saved game): loading must end in an error name or a complete store, never a crash,
// an over-read or a leak. A loaded store is saved again and must read back the same.
#include "object/persist_stream_bin.h"
#include "script/environment.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CZREnvironment env;
    CZRPersistStreamLoad load;
    load.AttachPort(std::make_unique<CZRMemPersistPort>(std::string(reinterpret_cast<const char*>(data), size)));
    if (PersistCatch([&] { env.Persist(load); })) return 0;

    std::string bytes;
    {
        CZRPersistStreamSave save;
        auto port = std::make_unique<CZRMemPersistPort>();
        CZRMemPersistPort* p = port.get();
        save.AttachPort(std::move(port));
        if (PersistCatch([&] { env.Persist(save); })) std::abort();
        bytes = p->Bytes();
    }
    CZREnvironment again;
    CZRPersistStreamLoad reload;
    reload.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
    if (PersistCatch([&] { again.Persist(reload); }) || again.Entries() != env.Entries()) std::abort();
    return 0;
}

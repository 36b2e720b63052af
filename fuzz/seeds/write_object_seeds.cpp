// Writes seeds for object_load_fuzz from the world the target itself sets up (fuzz_world.h):
// script objects carrying items, their idle and behaviour scripts saved while they sleep
// mid-run, and a destination lock. Usage: write_object_seeds <corpus folder>.
#include "../fuzz_world.h"
#include "game/movement/dest_lock.h"
#include "game/objects/script_obj.h"
#include "object/handle_table.h"
#include "object/persist_stream_bin.h"
#include "object/thread_manager.h"
#include "scenario/item_factory.h"
#include "session/game_state.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2 || !SetupFuzzWorld()) {
        std::fprintf(stderr, "usage: write_object_seeds <corpus folder>\n");
        return 1;
    }
    SetCurrentMap(&FuzzWorldMap());
    CZRThreadManager scheduler(64, 8);
    SetGameSchedulers(&scheduler, nullptr, nullptr);
    CZRScriptClass* carrier = GetSCRegistry()->FindClass("Carrier");

    auto* a = new CZRScriptObj(carrier, 1, &scheduler);
    auto* b = new CZRScriptObj(carrier, 1, &scheduler);
    a->SetPos(TPoint{1000, 1000}, true, true);
    b->SetPos(TPoint{1200, 1000}, true, true);
    a->AddItem(CreateItemByType("gem"));
    a->AddItem(CreateItemByType("axe"));
    b->AddItem(CreateItemByType("cup"));
    a->StartScripts();
    b->StartScripts();
    scheduler.RunUntil(175);  // the behaviour scripts sleep in their fourth round
    CZRDestLock* lock = CZRDestLock::Create(nullptr, TPoint{1100, 1000}, 40);

    std::string bytes;
    {
        CZRPersistStreamSave s;
        auto port = std::make_unique<CZRMemPersistPort>();
        CZRMemPersistPort* p = port.get();
        s.AttachPort(std::move(port));
        if (ErrName err = PersistCatch([&] {
                s.PersistObject(a, "obj", 0);
                s.PersistObject(b, "obj", 0);
                s.PersistObject(lock, "obj", 0);
            })) {
            std::fprintf(stderr, "save: %s\n", err);
            return 1;
        }
        bytes = p->Bytes();
    }
    std::ofstream(std::string(argv[1]) + "/items_lock_thread_mid_run.bin", std::ios::binary) << bytes;
    delete lock;
    delete a;
    delete b;
    SetGameSchedulers(nullptr, nullptr, nullptr);
    SetCurrentMap(nullptr);
    std::printf("%zu bytes\n", bytes.size());
    return 0;
}

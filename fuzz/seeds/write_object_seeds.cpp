// Writes seeds from the world the object targets set up (fuzz_world.h): for object_load_fuzz,
// script objects carrying items, their idle and behaviour scripts saved while they sleep
// mid-run, and a destination lock; for save_readers_fuzz, the compiled-code store that a save of
// the same objects writes (their two blocks, then the two threads' states); for object_load_fuzz
// and building_load_fuzz, a settlement with a loaded wagon in its holder and supply links in its
// store, saved while its threads run; one object of every other class of the world, its scripts
// running (buildings also for building_load_fuzz); a catapult ball with its shadow, and the same
// ball naming itself or a unit as its shadow (regressions: the ball deletes its shadow).
// Usage: write_object_seeds <corpus root> (fuzz/corpus).
#include "../fuzz_world.h"
#include "game/buildings/building.h"
#include "game/buildings/holder.h"
#include "game/buildings/settlement.h"
#include "game/movement/dest_lock.h"
#include "game/objects/script_obj.h"
#include "game/units/projectile.h"
#include "game/units/wagon.h"
#include "game/units/warehouse.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "object/persist_stream_bin.h"
#include "object/thread_manager.h"
#include "game/objects/item_factory.h"
#include "script/code_store.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2 || !SetupFuzzWorld()) {
        std::fprintf(stderr, "usage: write_object_seeds <corpus root>\n");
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

    auto save = [](const std::function<void(CZRPersistStreamSave&)>& what, std::string* out) {
        CZRPersistStreamSave s;
        auto port = std::make_unique<CZRMemPersistPort>();
        CZRMemPersistPort* p = port.get();
        s.AttachPort(std::move(port));
        if (ErrName err = PersistCatch([&] { what(s); })) {
            std::fprintf(stderr, "save: %s\n", err);
            return false;
        }
        *out = p->Bytes();
        return true;
    };
    std::string objects, store;
    if (!save(
            [&](CZRPersistStreamSave& s) {
                s.PersistObject(a, "obj", 0);
                s.PersistObject(b, "obj", 0);
                s.PersistObject(lock, "obj", 0);
            },
            &objects))
        return 1;
    {
        CCompiledCodeStore codes;
        SetCurrentCodeStore(&codes);
        std::string ignored;
        bool ok = save([&](CZRPersistStreamSave& s) { s.PersistObject(a, "obj", 0); }, &ignored) &&
                  save([&](CZRPersistStreamSave& s) { codes.Persist(s); }, &store);
        SetCurrentCodeStore(nullptr);
        if (!ok) return 1;
    }
    std::string settlement;
    {
        auto* town = new CZRSettlement(0, 2, 1, 60, 3, 1000, 500, 40, 120, 90, "");
        town->name = "Seed";
        town->Start();
        town->GetWarehouse()->SupplyTarget() = CZRSupplyLink(0x4000, kResourceFood);
        town->GetWarehouse()->AddSupplied(CZRSupplyLink(0x4001, kResourceGold));
        town->GetWarehouse()->AddSupplied(CZRSupplyLink(0x4002, kResourceFood));
        CZRMapObj* obj = nullptr;
        GetSCRegistry()->CreateInstance("Porter", &obj);
        auto* wagon = ZrCast<CZRWagon>(obj);
        if (!wagon) return 1;
        wagon->SetType(kResourceFood);
        wagon->SetAmount(25);
        PutUnitInHolder(wagon, town->GetHolderHandle(), false);
        scheduler.RunUntil(400);
        if (!save([&](CZRPersistStreamSave& s) { s.PersistObject(town, "obj", 0); }, &settlement)) return 1;
        delete town;
    }
    const std::string root = argv[1];
    // One object of each class of the world.
    for (const TFuzzWorldClass& c : kFuzzWorldClasses) {
        if (std::strcmp(c.name, "Gule") == 0 || std::strcmp(c.name, "Gule_shadow") == 0) continue;
        CZRMapObj* obj = nullptr;
        if (GetSCRegistry()->CreateInstance(c.name, &obj) || !obj) {
            std::fprintf(stderr, "no object of class %s\n", c.name);
            return 1;
        }
        obj->SetPos(TPoint{1500, 1500}, true, true);
        obj->StartScripts();
        scheduler.RunUntil(scheduler.GetTime() + 120);
        std::string bytes;
        if (!save([&](CZRPersistStreamSave& s) { s.PersistObject(obj, "obj", 0); }, &bytes)) return 1;
        std::string file(c.name);
        for (char& ch : file) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        std::ofstream(root + "/object_load_fuzz/class_" + file, std::ios::binary) << bytes;
        if (ZrCast<CZRBuilding>(obj)) std::ofstream(root + "/building_load_fuzz/class_" + file, std::ios::binary) << bytes;
        obj->KillAllThreads();
        delete obj;
    }
    // A ball in flight with its shadow; then the ball naming itself, and a unit, as its shadow.
    {
        auto* ball = new CZRCatapultShot(1000, 1000, 30, 1400, 1200, GetSCRegistry()->FindClass("Catapult"));
        CZRMapObj* shadow = ball->OwnedShadow();
        CZRMapObj* unit = nullptr;
        GetSCRegistry()->CreateInstance("Walker", &unit);
        if (!shadow || !unit) {
            std::fprintf(stderr, "no ball shadow or unit\n");
            return 1;
        }
        ball->StartScripts();
        scheduler.RunUntil(scheduler.GetTime() + 350);
        std::string flight, alone, withUnit;
        if (!save(
                [&](CZRPersistStreamSave& s) {
                    s.PersistObject(ball, "obj", 0);
                    s.PersistObject(shadow, "obj", 0);
                },
                &flight) ||
            !save([&](CZRPersistStreamSave& s) { s.PersistObject(ball, "obj", 0); }, &alone) ||
            !save(
                [&](CZRPersistStreamSave& s) {
                    s.PersistObject(ball, "obj", 0);
                    s.PersistObject(unit, "obj", 0);
                },
                &withUnit))
            return 1;
        // The shadow handle stands just before the curve's first float.
        auto renamed = [&](std::string bytes, uint16_t to) {
            const float a = ball->GetA();
            std::string word(2, '\0'), next(4, '\0');
            word[0] = static_cast<char>(ball->GetShadow() & 0xFF);
            word[1] = static_cast<char>(ball->GetShadow() >> 8);
            std::memcpy(next.data(), &a, 4);
            const size_t at = bytes.find(word + next);
            if (at == std::string::npos) return std::string();
            bytes[at] = static_cast<char>(to & 0xFF);
            bytes[at + 1] = static_cast<char>(to >> 8);
            return bytes;
        };
        const std::string self = renamed(alone, static_cast<uint16_t>(ball->GetHandle()));
        const std::string other = renamed(withUnit, static_cast<uint16_t>(unit->GetHandle()));
        if (self.empty() || other.empty()) {
            std::fprintf(stderr, "no shadow handle in the ball's bytes\n");
            return 1;
        }
        for (const char* target : {"object_load_fuzz", "building_load_fuzz"}) {
            std::ofstream(root + "/" + target + "/catapult_ball_and_shadow", std::ios::binary) << flight;
            std::ofstream(root + "/" + target + "/regression-ball-names-itself-as-shadow", std::ios::binary) << self;
            std::ofstream(root + "/" + target + "/regression-ball-names-a-unit-as-shadow", std::ios::binary) << other;
        }
        delete ball;
        unit->KillAllThreads();
        delete unit;
    }
    std::ofstream(root + "/object_load_fuzz/settlement_holder_wagon_store.bin", std::ios::binary) << settlement;
    std::ofstream(root + "/building_load_fuzz/settlement_holder_wagon_store", std::ios::binary) << settlement;
    std::ofstream(root + "/object_load_fuzz/items_lock_thread_mid_run.bin", std::ios::binary) << objects;
    std::ofstream(root + "/save_readers_fuzz/code_store_two_threads", std::ios::binary) << '\x02' << store;
    delete lock;
    delete a;
    delete b;
    SetGameSchedulers(nullptr, nullptr, nullptr);
    SetCurrentMap(nullptr);
    std::printf("objects %zu bytes, code store %zu bytes\n", objects.size(), store.size());
    return 0;
}

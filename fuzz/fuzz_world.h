// fuzz_world.h -- the world that object-loading fuzz targets share between inputs.
//
// A new map allocates and clears its 16,384 grid cells, which cost more than the load itself
// (23-140 inputs per second). Every input deletes everything it loaded, and a deleted object
// unlinks itself from its cell, so the one map built at the first input is as empty at the start
// of each input as a new one. The handle table is reset per input too (ResetHandleTable clears
// only the slots used since the last reset).
//
// SetupFuzzWorld also makes what saved objects refer to by name: the script engine and a script
// class "Carrier" (a script object that carries up to three items, with an idle method and a
// behaviour script in the library: a saved thread must find its script, with the same checksum,
// there), and a wagon class "Porter" (a unit, so that a saved holder has something to carry). It
// has a class for every other kind of map object a saved game holds, each with the idle method:
// kFuzzWorldClasses (units, ships, flying units, druids, ghosts, heroes, buildings, barracks,
// town halls, outposts, gates, taverns, teleports, sacrifice sites, catapults, the catapult's
// ball "Gule" and its shadow "Gule_shadow"). The settlements' lookups are installed, so loaded
// settlements, holders and units find each other.
// fuzz/seeds/write_object_seeds.cpp writes seeds from the same set-up.
#pragma once

#include "fuzz_files.h"
#include "game/buildings/settlement.h"
#include "game/map/map.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/objects/script_class_compiler.h"
#include "object/class_registry.h"
#include "session/persistent_classes.h"
#include "script/script_engine.h"
#include "script/script_library.h"
#include "script/game/script_modules.h"

#include <cstdio>
#include <string>

// The world's classes beside "Carrier", "Porter" and "Exit": script class name, C++ class.
struct TFuzzWorldClass {
    const char* name;
    const char* cppClass;
};
inline constexpr TFuzzWorldClass kFuzzWorldClasses[] = {
    {"Walker", "CZRUnit"},        {"Ship", "CZRShip"},         {"Flyer", "CZRFlyingUnit"},
    {"Druid", "CZRDruid"},        {"Ghost", "CZRGhost"},       {"Hero", "CZRHero"},
    {"House", "CZRBuilding"},     {"Barracks", "CZRBarrack"},  {"Hall", "CZRTownHall"},
    {"Outpost", "CZROutpost"},    {"Gate", "CZRGate"},         {"Tavern", "CZRTavern"},
    {"Teleport", "CZRTeleport"},  {"Altar", "CZRSacrifice"},   {"Catapult", "CZRCatapult"},
    {"Gule", "CZRMapObj"},        {"Gule_shadow", "CZRMapObj"}, {"Chest", "CZRItemHolder"},
};

inline CZRMap& FuzzWorldMap() {
    static CZRMap* map = new CZRMap(TRect{0, 0, 4095, 4095});
    return *map;
}

// False (and a line on standard error) when any part fails.
inline bool SetupFuzzWorld() {
    static const bool ready = [] {
        auto failed = [](const char* what, ErrName err) {
            std::fprintf(stderr, "fuzz world: %s: %s\n", what, err ? err : "failed");
            return false;
        };
        MountFuzzScratch();
        if (ErrName err = SetupScriptEngine(nullptr)) return failed("script engine", err);
        if (!GetClassRegistry())
            if (ErrName err = RegisterPersistentClasses()) return failed("classes", err);
        InstallLibraryClassCompiler();
        WriteFuzzFile("fuzz/idle.zs", "// void, Obj this\nSleep(1000);\n");
        // A behaviour that is mid-run for a long time, with a text and an integer in its frame.
        WriteFuzzFile("fuzz/life.zs",
                      "// void, Obj This\nstr s = \"mid-run\";\nint n = 0;\nwhile (n < 100) { n = n + 1; Sleep(50); }\n");
        WriteFuzzFile("fuzz/carrier.sc.xml",
                      "<class id='Carrier' cpp_class='CZRScriptObj'><method sig='idle' zs='fuzz/idle.zs'/>"
                      "<behavior script='fuzz/life.zs'/>"
                      "<properties maxhealth='100' inventory_size='3' sight='6'/></class>");
        WriteFuzzFile("fuzz/porter.sc.xml",
                      "<class id='Porter' cpp_class='CZRWagon'><method sig='idle' zs='fuzz/idle.zs'/>"
                      "<properties maxhealth='40' sight='6' max_load='30'/></class>");
        // An adventure exit: a map area with its check thread.
        WriteFuzzFile("fuzz/exit.sc.xml",
                      "<class id='Exit' cpp_class='CZRAdvArea'><method sig='idle' zs='fuzz/idle.zs'/>"
                      "<properties maxhealth='1'/></class>");
        for (const TFuzzWorldClass& c : kFuzzWorldClasses)
            WriteFuzzFile(std::string("fuzz/") + c.name + ".sc.xml",
                          std::string("<class id='") + c.name + "' cpp_class='" + c.cppClass +
                              "'><method sig='idle' zs='fuzz/idle.zs'/><properties maxhealth='200' sight='6' "
                              "radius='40' max_units='4' population='10' max_population='20' settlement_gold='100' "
                              "settlement_food='100' settlement_maxgold='500' settlement_maxfood='500' "
                              "inventory_size='2'/></class>");
        if (ErrName err = CreateSCRegistry()->LoadAll("fuzz")) return failed("script classes", err);
        InstallSettlementResolvers();
        return true;
    }();
    return ready;
}

// squad_fake_world_test_util.h -- the squads' fake world for tests: a table of units (position,
// stats, class, owner, flags) over an empty 2048 x 1024 map. Test code only.
#pragma once

#include "ai/global_ai_game.h"
#include "ai/squads.h"

#include <map>
#include <string>
#include <vector>

namespace squadtest {

// Lets squad code run without game objects: a test fills the public tables and the overrides
// answer from them. Unit is the shared lookup behind the position queries, and CellFlags is
// derived from CellObjects, so both describe the same objects. The area queries also need a global
// AI to be installed and answer 0 without one. Point commands are recorded, not carried out, so
// units stay where the test put them.
struct TFakeUnit {
    TZRSquadUnit u;
    uint16_t squad = 0;
    std::vector<uint16_t> army;        // a hero's attached units
    std::vector<uint16_t> passengers;  // a ship's
};

class CFakeWorld : public IZRSquadWorld {
public:
    std::map<uint16_t, TFakeUnit> units;
    std::vector<TZRLookObject> extra;  // buildings and others the looks may meet
    uint32_t relations[16][16] = {};
    uint32_t see[16] = {}, enemy[16] = {};
    uint32_t time = 0;
    std::vector<uint16_t> commanded;
    int32_t settlementOwner = -1;

    // Returns a copy, so changing it does not alter the table. Erasing an entry is how a test
    // makes a unit disappear.
    TZRSquadUnit Unit(uint16_t h) override {
        auto it = units.find(h);
        return it == units.end() ? TZRSquadUnit{} : it->second.u;
    }
    uint16_t GetSquadField(uint16_t h) override { return units.count(h) ? units[h].squad : 0; }
    void SetSquadField(uint16_t h, uint16_t id) override {
        // The count check matters because indexing the map with an unknown handle would create a
        // unit.
        if (units.count(h)) units[h].squad = id;
    }
    std::vector<uint16_t> HeroArmy(uint16_t h) override { return units.count(h) ? units[h].army : std::vector<uint16_t>{}; }
    uint16_t ObjGAIKA(uint16_t h) override {
        CZRGlobalAI* ga = GetGlobalAI();
        const TZRSquadUnit u = Unit(h);
        return ga && u.exists ? ga->GetGAIKAAt(u.pos.x, u.pos.y) : 0;
    }
    std::vector<uint16_t> Passengers(uint16_t h) override {
        return units.count(h) ? units[h].passengers : std::vector<uint16_t>{};
    }
    uint16_t ShipLSA(uint16_t h) override {
        const TZRSquadUnit u = Unit(h);
        return GetGlobalAI() ? GetGlobalAI()->GetLSAAt(u.pos.x, u.pos.y) : 0;
    }
    uint32_t SeeFlags(int32_t p) override { return see[p]; }
    uint32_t EnemyFlags(int32_t p) override { return enemy[p]; }
    uint32_t Relation(int32_t p, int32_t q) override { return relations[p][q]; }
    TRect Bounds() override { return TRect{0, 0, 2047, 1023}; }
    // Combines the flags of all objects in the cell, dead ones included; an empty cell gives 0.
    uint32_t CellFlags(int32_t cx, int32_t cy) override {
        uint32_t f = 0;
        std::vector<TZRLookObject> objs;
        CellObjects(cx, cy, &objs);
        for (const TZRLookObject& o : objs) f |= o.flags;
        return f;
    }
    void CellObjects(int32_t cx, int32_t cy, std::vector<TZRLookObject>* out) override {
        // Cells are 256 units wide. Negative positions are refused first because integer division
        // rounds towards zero and would put -1 into cell 0.
        auto inCell = [&](TPoint p) { return p.x >= 0 && p.y >= 0 && p.x / 256 == cx && p.y / 256 == cy; };
        // Units with a negative owner are left out, which also keeps the shift valid. An owner of
        // 2 gives the flags 0x400004.
        for (auto& [h, f] : units)
            if (inCell(f.u.pos) && f.u.owner >= 0)
                out->push_back(TZRLookObject{h, f.u.pos, (1u << f.u.owner) | 0x400000u, f.u.dead});
        for (const TZRLookObject& o : extra)
            if (inCell(o.pos)) out->push_back(o);
    }
    uint32_t GameTime() override { return time; }
    // Accepts any handle, known or not; tests read the order of calls from commanded.
    bool CommandPoint(uint16_t h, const std::string&, TPoint) override {
        commanded.push_back(h);
        return true;
    }
    int32_t SettlementOwner(int32_t) override { return settlementOwner; }
    // Handles from 50000 up count as something other than a unit, so a test's buildings need
    // handles in that range to be told apart.
    bool IsUnitOrNothing(uint16_t h) override { return h < 50000; }
    std::map<uint16_t, std::string> commands;
    std::string CurrentCommand(uint16_t h) override { return commands.count(h) ? commands[h] : std::string(); }
};

// The example soldier: minattack 10, maxattack 20, defences 5 and 5, level 2, health 200 of 200.
inline TZRSquadUnit Soldier(TPoint p, int32_t owner = 0) {
    TZRSquadUnit u;
    u.exists = true;
    u.pos = p;
    u.owner = owner;
    u.className = "Soldier";
    u.sight = 300;
    u.minattack = 10;
    u.maxattack = 20;
    u.defensemelee = 5;
    u.defenserange = 5;
    u.level = 2;
    u.health = 200;
    u.maxhealth = 200;
    return u;
}

}  // namespace squadtest

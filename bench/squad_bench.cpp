// The computer players' squads on a 32768 x 32768-unit map (2048 x 2048 pass cells):
//
// - SquadLook: 16 players x 60 squads x 10 units, every squad looking once (TZRSquad::Look: the
//   lookers reduced to the circles not inside the best one, 256-unit cells pruned by their flag
//   words). Its outside reference, BruteForceLook: the same sight test for every squad member
//   against every object of the map, all pairs. Goal: at least 10x faster, and one tick's share
//   of the looks (each squad looks once a second, 20 ticks a second) under 1 ms.
// - HooksCrossingSlots: 1000 units of one player walking through the hooks, each crossing into
//   the next 128-unit slot once per tick (assignment, GAIKA squad lists, the players' views).
//   Goal: a tick under 1 ms.
#include "ai/ai_game.h"
#include "ai/ai_hooks.h"
#include "ai/global_ai_game.h"
#include "ai/squads.h"
#include "game/map/map.h"
#include "game/world/world.h"
#include "object/thread_manager.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace squad_bench {

constexpr int32_t kSide = 32768;
constexpr int32_t kCells = kSide / 256;

class CBenchWorld : public IZRSquadWorld {
public:
    struct TObj {
        uint16_t handle;
        TPoint pos;
        uint32_t flags;
    };
    std::vector<TZRSquadUnit> units;  // by handle
    std::vector<uint16_t> squad;
    std::vector<std::vector<TObj>> cells = std::vector<std::vector<TObj>>(kCells * kCells);
    std::vector<uint32_t> cellFlags = std::vector<uint32_t>(kCells * kCells);

    void Place(uint16_t h, const TZRSquadUnit& u) {
        if (units.size() <= h) {
            units.resize(h + 1u);
            squad.resize(h + 1u);
        }
        units[h] = u;
        const size_t c = static_cast<size_t>(u.pos.y / 256) * kCells + u.pos.x / 256;
        const uint32_t f = (1u << u.owner) | 0x400000u;
        cells[c].push_back(TObj{h, u.pos, f});
        cellFlags[c] |= f;
    }
    TZRSquadUnit Unit(uint16_t h) override { return h < units.size() ? units[h] : TZRSquadUnit{}; }
    uint16_t GetSquadField(uint16_t h) override { return h < squad.size() ? squad[h] : 0; }
    void SetSquadField(uint16_t h, uint16_t id) override {
        if (h < squad.size()) squad[h] = id;
    }
    std::vector<uint16_t> HeroArmy(uint16_t) override { return {}; }
    uint16_t ObjGAIKA(uint16_t h) override {
        CZRGlobalAI* ga = GetGlobalAI();
        return ga && h < units.size() ? ga->GetGAIKAAt(units[h].pos.x, units[h].pos.y) : 0;
    }
    std::vector<uint16_t> Passengers(uint16_t) override { return {}; }
    uint16_t ShipLSA(uint16_t) override { return 0; }
    uint32_t SeeFlags(int32_t p) override { return 1u << p; }
    uint32_t EnemyFlags(int32_t p) override { return 0xFFFFu & ~(1u << p); }
    uint32_t Relation(int32_t, int32_t) override { return 0; }
    TRect Bounds() override { return TRect{0, 0, kSide - 1, kSide - 1}; }
    uint32_t CellFlags(int32_t cx, int32_t cy) override { return cellFlags[static_cast<size_t>(cy) * kCells + cx]; }
    void CellObjects(int32_t cx, int32_t cy, std::vector<TZRLookObject>* out) override {
        for (const TObj& o : cells[static_cast<size_t>(cy) * kCells + cx])
            out->push_back(TZRLookObject{o.handle, o.pos, o.flags, false});
    }
    uint32_t GameTime() override { return 0; }
    bool CommandPoint(uint16_t, const std::string&, TPoint) override { return false; }
    int32_t SettlementOwner(int32_t) override { return -1; }
    bool IsUnitOrNothing(uint16_t) override { return true; }
};

uint32_t g_Seed = 777;
int32_t Next(int32_t n) {
    g_Seed = g_Seed * 1103515245u + 12345u;
    return static_cast<int32_t>((g_Seed >> 8) % static_cast<uint32_t>(n));
}

struct TLookSetup {
    TLookSetup() : scheduler(1000, 32) {
        SetGameSchedulers(&scheduler, nullptr, nullptr);
        SetSquadWorld(&world);
        uint16_t h = 1;
        for (int32_t p = 0; p < 16; ++p)
            for (int32_t s = 0; s < 60; ++s) {
                auto sq = std::make_unique<TZRSquad>(&scheduler, static_cast<uint16_t>(((s + 1) << 4) | p));
                const TPoint c{512 + Next(kSide - 1024), 512 + Next(kSide - 1024)};
                for (int32_t m = 0; m < 10; ++m) {
                    TZRSquadUnit u;
                    u.exists = true;
                    u.owner = p;
                    u.sight = 250 + Next(150);
                    u.pos = TPoint{c.x + Next(200) - 100, c.y + Next(200) - 100};
                    world.Place(h, u);
                    sq->Units.push_back(h++);
                }
                squads.push_back(std::move(sq));
            }
    }
    ~TLookSetup() {
        squads.clear();
        SetSquadWorld(nullptr);
        SetGameSchedulers(nullptr, nullptr, nullptr);
    }
    CZRThreadManager scheduler;
    CBenchWorld world;
    std::vector<std::unique_ptr<TZRSquad>> squads;
};

// The objects of the map, all pairs: how many enemies some member of the squad sees.
size_t BruteEnemies(TLookSetup& setup, const std::vector<CBenchWorld::TObj>& all, const TZRSquad& sq) {
    const uint32_t enemy = setup.world.EnemyFlags(sq.Player());
    size_t enemies = 0;
    for (const CBenchWorld::TObj& o : all) {
        if (!(o.flags & enemy)) continue;
        for (uint16_t m : sq.Units) {
            const TZRSquadUnit& u = setup.world.units[m];
            const int64_t dx = int64_t{o.pos.x} - u.pos.x, dy = int64_t{o.pos.y} - u.pos.y;
            if (dx * dx + dy * dy <= int64_t{u.sight} * u.sight) {
                ++enemies;
                break;
            }
        }
    }
    return enemies;
}

std::vector<CBenchWorld::TObj> AllObjects(const TLookSetup& setup) {
    std::vector<CBenchWorld::TObj> all;
    for (const auto& cell : setup.world.cells) all.insert(all.end(), cell.begin(), cell.end());
    return all;
}

void SquadLook(benchmark::State& state) {
    TLookSetup setup;
    // Both sides find the same enemies for every squad before either is timed.
    const std::vector<CBenchWorld::TObj> all = AllObjects(setup);
    size_t seen = 0;
    for (auto& sq : setup.squads) {
        sq->Look();
        const size_t brute = BruteEnemies(setup, all, *sq);
        if (sq->Enemies.size() != brute) {
            state.SkipWithError("the squad look and the all-pairs scan found different enemies");
            return;
        }
        seen += brute;
    }
    state.counters["enemies_seen"] = static_cast<double>(seen);
    size_t enemies = 0;
    for (auto _ : state)
        for (auto& sq : setup.squads) {
            sq->Look();
            enemies += sq->Enemies.size();
        }
    benchmark::DoNotOptimize(enemies);
}
BENCHMARK(SquadLook)->Unit(benchmark::kMillisecond);

void BruteForceLook(benchmark::State& state) {
    TLookSetup setup;
    const std::vector<CBenchWorld::TObj> all = AllObjects(setup);
    size_t enemies = 0;
    for (auto _ : state)
        for (auto& sq : setup.squads) enemies += BruteEnemies(setup, all, *sq);
    benchmark::DoNotOptimize(enemies);
}
BENCHMARK(BruteForceLook)->Unit(benchmark::kMillisecond);

// 1000 units of player 1 on a 4096 x 4096 map, in columns 32 units apart; every tick each steps
// 128 units to the right (into the next slot, wrapping at the edge) through the move hook.
void HooksCrossingSlots(benchmark::State& state) {
    CZRThreadManager scheduler(1000, 32);
    SetGameSchedulers(&scheduler, nullptr, nullptr);
    CBenchWorld world;
    SetSquadWorld(&world);
    GetWorld().SetMap(std::make_unique<CZRMap>(4096u, 4096u));
    SetAIEnabled(true);
    AIInitGame(TZRAIGameStart{}, false);
    std::vector<uint16_t> units;
    for (uint16_t i = 0; i < 1000; ++i) {
        TZRSquadUnit u;
        u.exists = true;
        u.owner = 1;
        u.sight = 300;
        u.minattack = u.maxattack = 10;
        u.health = u.maxhealth = 100;
        u.pos = TPoint{64 + (i % 100) * 32, 64 + (i / 100) * 300};
        world.Place(static_cast<uint16_t>(i + 1), u);
        units.push_back(static_cast<uint16_t>(i + 1));
        AIOnObjectAdded(static_cast<uint16_t>(i + 1));
    }
    for (auto _ : state)
        for (uint16_t h : units) {
            TZRSquadUnit& u = world.units[h];
            const TPoint from = u.pos;
            u.pos.x = (u.pos.x + 128) % 4000;
            AIOnObjectMoved(h, from.x, from.y, u.pos.x, u.pos.y);
        }
    AIDoneGame();
    SetAIEnabled(false);
    GetWorld().SetMap(nullptr);
    SetSquadWorld(nullptr);
    SetGameSchedulers(nullptr, nullptr, nullptr);
}
BENCHMARK(HooksCrossingSlots)->Unit(benchmark::kMillisecond);

}  // namespace squad_bench

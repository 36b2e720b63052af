// ObjList::FilterClosest: the 10 objects of a 5000-entry list closest to a point, through the
// native itself (value popping, handle resolution, the bounded heap, the result list), set
// beside std::partial_sort of the same positions. Figures are filters per second.
#include "game/map/map.h"
#include "game/objects/obj_list.h"
#include "game/objects/obj_natives_impl.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/script_obj.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "object/thread_manager.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

// Scatters script objects over a map and times two ways of picking the few nearest to one point.
// Each benchmark builds its own scene before its timing loop, so the setup is not counted, and the
// fixed seed gives both the same positions. The scene installs itself in global state (current
// map, schedulers, handle table), so only one can be alive at a time.
constexpr int kObjects = 5000;
constexpr int kClosest = 10;
constexpr TPoint kCentre{16000, 16000};

struct TListScene {
    TListScene() : map(TRect{0, 0, 32767, 32767}), scheduler(1000, 32) {
        ResetHandleTable();
        GetWorld().ResetState();
        SetCurrentMap(&map);
        SetGameSchedulers(&scheduler, nullptr, nullptr);
        list = NewObjList();
        list->AddRef();
        uint32_t seed = 777;
        // A linear congruential step: the low 8 bits are dropped and the rest reduced to 0..32767,
        // the extent of the map. Braced initialisation evaluates left to right, so x always takes
        // the first draw and y the second.
        auto next = [&seed] {
            seed = seed * 1103515245u + 12345u;
            return static_cast<int32_t>((seed >> 8) % 32768);
        };
        for (int i = 0; i < kObjects; ++i) {
            auto* o = new CZRScriptObj(nullptr, 1);
            o->SetPos(TPoint{next(), next()}, true, true);
            // The list holds only 16-bit handles; ownership stays with the objects vector.
            list->Handles().push_back(static_cast<uint16_t>(o->GetHandle()));
            objects.emplace_back(o);
        }
    }
    ~TListScene() {
        list->Release();
        // The objects go while the map, scheduler and handle table they were created under are
        // still in place; the global pointers are cleared before the members they point to are
        // destroyed.
        objects.clear();
        SetGameSchedulers(nullptr, nullptr, nullptr);
        SetCurrentMap(nullptr);
        ResetObjLists();
        GetWorld().ResetState();
        ResetHandleTable();
    }
    CZRMap map;
    CZRThreadManager scheduler;
    ObjList* list = nullptr;
    std::vector<std::unique_ptr<CZRScriptObj>> objects;
};

void BM_FilterClosestNative(benchmark::State& state) {
    TListScene scene;
    uint8_t frame[64];
    for (auto _ : state) {
        // A new stack over the same buffer gives every round the whole frame. The arguments go on
        // in the order list, x, y, count, and the native leaves its result list on the same stack.
        CScriptStack st;
        st.base = frame;
        st.size = sizeof frame;
        PushObjListValue(st, scene.list);
        st.PushI32(kCentre.x);
        st.PushI32(kCentre.y);
        st.PushI32(kClosest);
        ListFilterClosest(st, ScriptOperand());
        ScriptListArg result(st);
        benchmark::DoNotOptimize(result.list->Handles().front());
    }
}
BENCHMARK(BM_FilterClosestNative);

// The reference: the same positions read through the handles, then std::partial_sort.
void BM_FilterClosestPartialSort(benchmark::State& state) {
    TListScene scene;
    std::vector<std::pair<uint32_t, uint16_t>> d;
    d.reserve(kObjects);
    for (auto _ : state) {
        d.clear();
        for (uint16_t h : scene.list->Handles()) {
            TPoint p = ResolveObjRef({h, 0})->GetPos();
            // Unsigned wraparound keeps the squares right for negative differences: x = 15997
            // gives 2^32 - 3, whose square is 9 modulo 2^32. With offsets of at most 16767 an
            // axis, the sum stays near 562 million and fits 32 bits.
            uint32_t dx = static_cast<uint32_t>(p.x - kCentre.x), dy = static_cast<uint32_t>(p.y - kCentre.y);
            d.emplace_back(dx * dx + dy * dy, h);
        }
        // Sorting reorders d, so it is refilled each round. Equal distances fall back to the lower
        // handle through the pair's ordering.
        std::partial_sort(d.begin(), d.begin() + kClosest, d.end());
        benchmark::DoNotOptimize(d.front());
    }
}
BENCHMARK(BM_FilterClosestPartialSort);

}  // namespace

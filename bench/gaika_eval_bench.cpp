// The strength of a GAIKA asked from a script: a loop of 10^6 calls of GAIKA::Eval (g, mask) on a
// GAIKA holding ten squads, compiled by our compiler and run by our interpreter, beside Lua 5.4
// running the same loop and calling a C function that sums the same squads through the same
// code (SumGAIKAEval). Each side is compiled once outside the timing; the sides alternate run by
// run after one untimed run each; thread CPU time. The benchmark fails when the results differ.
// Counters: script_ms and lua_ms (medians), script/lua (their ratio), result. Goal: within 3x.
#include "ai/ai_types.h"
#include "ai/global_ai.h"
#include "ai/global_ai_game.h"
#include "ai/squad_natives.h"
#include "ai/squads.h"
#include "game/entity/zr_grid.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "object/thread_manager.h"
#include "script/code_block.h"
#include "script/game/script_modules.h"
#include "script/interpreter.h"
#include "script/script_compile.h"
#include "script/script_engine.h"
#include "script/script_string.h"
#include "script/script_value.h"

#include "bench_timing.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <memory>
#include <string>
#include <vector>

namespace gaika_eval_bench {

const char* const kScript =
    "int i; int s; GAIKA g;\n"
    "g = GetGAIKA(1);\n"
    "for (i = 0; i < 1000000; i += 1) s = (s + GAIKA::Eval(g, 7) + i % 7) % 1000003;\n"
    "return s;";
const char* const kLua =
    "local eval = gaika_eval\n"
    "local s = 0\n"
    "for i = 0, 999999 do s = (s + eval(1, 7) + i % 7) % 1000003 end\n"
    "return s";

int LuaGaikaEval(lua_State* L) {
    const lua_Integer g = luaL_checkinteger(L, 1);
    const lua_Integer mask = luaL_checkinteger(L, 2);
    lua_pushinteger(L, SumGAIKAEval(static_cast<uint16_t>(g), static_cast<int32_t>(mask), -1, 1));
    return 1;
}

// A global AI of an empty 1024 x 1024 map with one settlement, and ten squads of player 1 in
// GAIKA 1.
struct TGaikaSetup {
    TGaikaSetup() : scheduler(1000, 32), pass(1024, 1024), terrain(1024, 1024) {
        ResetHandleTable();
        ResetScriptBlocks();
        ResetScriptStrings();
        ResetScriptEngine();
        FillAIScriptModuleSlot();
        SetupScriptEngine(nullptr);
        SetGameSchedulers(&scheduler, nullptr, nullptr);
        TZRAIMapInput input;
        input.grids.width = input.grids.height = 1024;
        input.grids.pass = &pass;
        input.grids.terrain = &terrain;
        TZRAISettlementSeeds s;
        s.seeded = true;
        s.centre = TPoint{320, 320};
        s.buildings.push_back(TZRAIBuildingSeed{s.centre, true, false});
        input.settlements.push_back(s);
        auto ga = std::make_unique<CZRGlobalAI>();
        ga->BuildMap(input);
        SetGlobalAI(std::move(ga));
        GetWorld().State().players[0].army = std::make_unique<CZRArmy>(&scheduler, 0);
        CZRArmy* army = GetArmy(0);
        for (int32_t i = 0; i < 10; ++i) {
            TZRSquad* sq = army->NewSquad();
            sq->eval = 100 + i;
            sq->GAIKAIn = sq->DestGAIKA = 1;
            GetGlobalAI()->GetGAIKA(1).squads.push_back(sq->id);
        }
    }
    ~TGaikaSetup() {
        GetWorld().State().players[0].army.reset();
        SetGlobalAI(nullptr);
        SetGameSchedulers(nullptr, nullptr, nullptr);
        ResetScriptEngine();
        ResetScriptStrings();
        ResetScriptBlocks();
        ResetHandleTable();
    }
    CZRThreadManager scheduler;
    ZRGridPass pass;
    ZRGridNibble terrain;
};

bool RunCompiled(uint8_t* block, long long* result) {
    int32_t zero = 0;
    ScriptArg arg = ScriptArg::Value(&zero, 4);
    CInterpreter interp(block, &arg, 1);
    int32_t interval = 0;
    interp.Run(0xFFFFFFFFu, &interval);
    if (interp.GetStatus() != CInterpreter::kEnded) return false;
    int32_t r = 0;
    interp.GetReturnValue(&r, 4);
    *result = r;
    return true;
}

bool RunLua(lua_State* L, int ref, long long* result) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    if (lua_pcall(L, 0, 1, 0) != LUA_OK) {
        lua_pop(L, 1);
        return false;
    }
    *result = static_cast<long long>(lua_tointeger(L, -1));
    lua_pop(L, 1);
    return true;
}

void BM_GaikaEval_ScriptAndLua(benchmark::State& state) {
    TGaikaSetup setup;
    uint32_t size = 0;
    uint8_t* block = CompileScript(kScript, "int OUT", &size);
    if (!block) {
        state.SkipWithError(GetLastCompileMessages().c_str());
        return;
    }
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    lua_register(L, "gaika_eval", LuaGaikaEval);
    if (luaL_loadstring(L, kLua) != LUA_OK) {
        FreeCodeBlock(block);
        lua_close(L);
        state.SkipWithError("the Lua program does not load");
        return;
    }
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    long long mine = 0, theirs = 0;
    const char* error = nullptr;
    if (!RunCompiled(block, &mine)) error = "the script did not end";
    else if (!RunLua(L, ref, &theirs)) error = "the Lua program failed";
    else if (mine != theirs) error = "the script and Lua computed different results";
    std::vector<double> scriptTimes, luaTimes;
    bool scriptFirst = true;
    for (auto _ : state) {
        if (error) break;
        double scriptSeconds = 0, luaSeconds = 0;
        for (int side = 0; side < 2 && !error; ++side) {
            if ((side == 0) == scriptFirst) {
                const double t0 = ThreadCpuSeconds();
                if (!RunCompiled(block, &mine)) error = "the script did not end";
                scriptSeconds = ThreadCpuSeconds() - t0;
            } else {
                lua_gc(L, LUA_GCCOLLECT);
                const double t0 = ThreadCpuSeconds();
                if (!RunLua(L, ref, &theirs)) error = "the Lua program failed";
                luaSeconds = ThreadCpuSeconds() - t0;
            }
        }
        if (!error && mine != theirs) error = "the script and Lua computed different results";
        scriptFirst = !scriptFirst;
        scriptTimes.push_back(scriptSeconds);
        luaTimes.push_back(luaSeconds);
        state.SetIterationTime(scriptSeconds + luaSeconds);
    }
    FreeCodeBlock(block);
    lua_close(L);
    if (error) {
        state.SkipWithError(error);
        return;
    }
    const double s = Median(scriptTimes), l = Median(luaTimes);
    state.counters["script_ms"] = s * 1e3;
    state.counters["lua_ms"] = l * 1e3;
    state.counters["script/lua"] = l > 0 ? s / l : 0;
    state.counters["result"] = static_cast<double>(mine);
}

// Each iteration is one run of each side; the time column is their sum.
BENCHMARK(BM_GaikaEval_ScriptAndLua)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);

}  // namespace gaika_eval_bench

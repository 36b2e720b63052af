// Compiling a map's sequences: 100 sequence scripts, each behind the prelude that declares and
// fills a variable for each of 2000 named objects, compiled as a map's loading compiles them
// (CZRSequenceCompiler: the prelude built and compiled once per file, each script going on from
// its compiled state, which makes the same code as compiling each text whole), beside Lua 5.4 compiling (luaL_loadbuffer, no run) 100
// sources of the same size that do the same: one global per name, filled by a call, then the
// body. Counters: script_ms and lua_ms (medians of processor time for the 100 compilations) and
// script/lua.
#include "bench_timing.h"

#include "game/queries/name_registry.h"
#include "object/handle_table.h"
#include "object/thread_manager.h"
#include "game/map/sequence_manager.h"
#include "script/game/script_modules.h"
#include "script/script_value.h"
#include "script/script_engine.h"
#include "script/script_library.h"
#include "script/script_string.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kSequences = 100;
constexpr int kNamedObjects = 2000;

// A sequence body of a dozen lines, the kind a scenario writes.
std::string Body(int i) {
    const std::string n = std::to_string(i);
    return "int waited;\nwaited = 0;\nwhile (waited < " + n + ") {\n  Sleep(1000);\n  waited = waited + 1;\n"
           "  if (IsFinished(\"S" + n + "\")) return;\n}\nEnvWriteInt(\"/bench/" + n + "\", waited);\n";
}
std::string LuaBody(int i) {
    const std::string n = std::to_string(i);
    return "local waited = 0\nwhile waited < " + n + " do\n  Sleep(1000)\n  waited = waited + 1\n"
           "  if IsFinished(\"S" + n + "\") then return end\nend\nEnvWriteInt(\"/bench/" + n + "\", waited)\n";
}

void BM_SequencesCompile(benchmark::State& state) {
    ResetHandleTable();
    ResetScriptBlocks();
    ResetScriptStrings();
    ResetScriptEngine();
    ResetScriptLibrary();
    if (SetupScriptEngine(nullptr)) {
        state.SkipWithError("the script engine did not start");
        return;
    }
    auto scheduler = std::make_unique<CZRThreadManager>(1000, 32);
    SetGameSchedulers(scheduler.get(), nullptr, nullptr);
    char name[32];
    for (int i = 0; i < kNamedObjects; ++i) {
        std::snprintf(name, sizeof name, "Unit%04d", i);
        FindOrCreateNamedObj(GetNamedObjRegistry(), name);
    }
    const std::string prelude = BuildSequencePrelude();
    std::string luaPrelude;
    for (int i = 0; i < kNamedObjects; ++i) {
        std::snprintf(name, sizeof name, "Unit%04d", i);
        luaPrelude += std::string(name) + "=GetNamedObj(\"" + name + "\");";
    }
    std::vector<std::string> bodies, luaTexts;
    for (int i = 0; i < kSequences; ++i) {
        bodies.push_back(Body(i));
        luaTexts.push_back(luaPrelude + LuaBody(i));
    }
    std::string text;
    lua_State* L = luaL_newstate();
    const char* error = nullptr;
    std::vector<double> mine, theirs;
    bool mineFirst = true;
    for (auto _ : state) {
        double m = 0, t = 0;
        for (int side = 0; side < 2 && !error; ++side) {
            const double t0 = ThreadCpuSeconds();
            if ((side == 0) == mineFirst) {
                CZRSequenceCompiler compiler;
                for (int i = 0; i < kSequences && !error; ++i)
                    if (!compiler.Compile("S" + std::to_string(i), bodies[i], &text)) error = "a sequence did not compile";
                m = ThreadCpuSeconds() - t0;
            } else {
                for (int i = 0; i < kSequences && !error; ++i) {
                    if (luaL_loadbuffer(L, luaTexts[i].data(), luaTexts[i].size(), "sequence") != LUA_OK)
                        error = "a Lua source did not compile";
                    lua_settop(L, 0);
                }
                t = ThreadCpuSeconds() - t0;
            }
        }
        mineFirst = !mineFirst;
        mine.push_back(m);
        theirs.push_back(t);
        state.SetIterationTime(m + t);
    }
    lua_close(L);
    ReleaseNameRegistries();
    SetGameSchedulers(nullptr, nullptr, nullptr);
    scheduler.reset();
    ResetScriptLibrary();
    ResetScriptEngine();
    ResetScriptStrings();
    ResetScriptBlocks();
    ResetHandleTable();
    if (error) {
        state.SkipWithError(error);
        return;
    }
    const double s = Median(mine), l = Median(theirs);
    state.counters["script_ms"] = s * 1e3;
    state.counters["lua_ms"] = l * 1e3;
    state.counters["script/lua"] = l > 0 ? s / l : 0;
    state.counters["text_bytes"] = static_cast<double>(prelude.size() + bodies[0].size() + 2);
    state.counters["lua_bytes"] = static_cast<double>(luaTexts[0].size());
}

// Each iteration compiles the 100 texts on each side; the time column is their sum.
BENCHMARK(BM_SequencesCompile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);

}  // namespace

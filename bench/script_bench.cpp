// Scripts compiled by our compiler and run by our interpreter, beside Lua 5.4 running the same
// programs (bench/lua/*.lua) as a child process: a 10^8-iteration integer loop, primes below
// 200,000 by trial division, a string-building loop and a loop of native point arithmetic.
// Each figure is the time of one whole run; Lua's is its processor time, start-up included (about
// a millisecond). Both sides must compute the same result. Each Lua benchmark also times one run
// of the script in processor time and prints the ratio of the two as "script/lua".
#include "object/handle_table.h"
#include "script/code_block.h"
#include "script/interpreter.h"
#include "script/script_compile.h"
#include "script/script_engine.h"
#include "script/game/script_modules.h"
#include "script/script_string.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#ifndef ZR_SOURCE_DIR
#define ZR_SOURCE_DIR "."
#endif

namespace {

const char kIntLoop[] = "int i; int s; for (i = 0; i < 100000000; i += 1) s += i; return s;";

const char kPrimes[] =
    "int n; int d; int count; bool prime;\n"
    "for (n = 2; n < 200000; n += 1) {\n"
    "  prime = true;\n"
    "  for (d = 2; d * d <= n; d += 1) { if (n % d == 0) { prime = false; break; } }\n"
    "  if (prime) count += 1;\n"
    "}\n"
    "return count;";

const char kStrings[] =
    "str s; int i; int total;\n"
    "for (i = 0; i < 1000000; i += 1) {\n"
    "  s = s + \"x\" + i % 10;\n"
    "  if (StrLen(s) > 200) { total += StrLen(s); s = \"\"; }\n"
    "}\n"
    "return total;";

const char kPoints[] =
    "point p; point q; int i; int total;\n"
    "q = Point(3, 4);\n"
    "for (i = 0; i < 1000000; i += 1) {\n"
    "  p = p + q;\n"
    "  if (p.x > 10000) p = p / 2;\n"
    "  total += p.Len();\n"
    "}\n"
    "return total;";

struct ScriptWorld {
    ScriptWorld() {
        ResetHandleTable();
        ResetScriptBlocks();
        ResetScriptStrings();
        ResetScriptEngine();
        SetupScriptEngine(nullptr);
    }
    ~ScriptWorld() {
        ResetScriptEngine();
        ResetScriptStrings();
        ResetScriptBlocks();
        ResetHandleTable();
    }
};

// Runs the script once to its end; false (and the reason in `error`) when it cannot.
bool RunScriptOnce(uint8_t* block, int32_t* result, uint64_t* executed, const char** error) {
    int32_t zero = 0;
    ScriptArg arg = ScriptArg::Value(&zero, 4);
    CInterpreter interp(block, &arg, 1);
    int32_t interval = 0;
    *executed += interp.Run(0xFFFFFFFFu, &interval);
    if (interp.GetStatus() != CInterpreter::kEnded) {
        *error = "the script did not end";
        return false;
    }
    interp.GetReturnValue(result, 4);
    return true;
}

void RunScript(benchmark::State& state, const char* text) {
    ScriptWorld world;
    uint32_t size = 0;
    uint8_t* block = CompileScript(text, "int OUT", &size);
    if (!block) {
        state.SkipWithError(GetLastCompileMessages().c_str());
        return;
    }
    int32_t result = 0;
    uint64_t executed = 0;
    for (auto _ : state) {
        const char* error = nullptr;
        if (!RunScriptOnce(block, &result, &executed, &error)) {
            state.SkipWithError(error);
            break;
        }
    }
    state.counters["result"] = result;
    // Byte-code instructions per second of the run, and per run.
    state.counters["instr/s"] = benchmark::Counter(static_cast<double>(executed), benchmark::Counter::kIsRate);
    state.counters["instr"] = static_cast<double>(executed) / static_cast<double>(state.iterations());
    FreeCodeBlock(block);
}

bool HaveLua() { return std::system("command -v lua5.4 > /dev/null 2>&1") == 0; }

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double ChildCpuSeconds() {
    struct rusage u;
    getrusage(RUSAGE_CHILDREN, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Lua 5.4 running the same program as a child process. Its figure is the child's processor time
// (user and system, start-up included), comparable with the script's CPU column on a machine
// that other work shares. Lua computes in 64 bits and scripts in 32: its printed result must
// equal the script's result taken to 32 bits, else the benchmark fails.
void RunLua(benchmark::State& state, const char* file, const char* text) {
    if (!HaveLua()) {
        state.SkipWithError("lua5.4 not installed");
        return;
    }
    int32_t expected = 0;
    double scriptSeconds = 0;
    {
        ScriptWorld world;
        uint32_t size = 0;
        uint8_t* block = CompileScript(text, "int OUT", &size);
        if (!block) {
            state.SkipWithError(GetLastCompileMessages().c_str());
            return;
        }
        uint64_t executed = 0;
        const char* error = nullptr;
        double start = ThreadCpuSeconds();
        bool ok = RunScriptOnce(block, &expected, &executed, &error);
        scriptSeconds = ThreadCpuSeconds() - start;
        FreeCodeBlock(block);
        if (!ok) {
            state.SkipWithError(error);
            return;
        }
    }
    std::string cmd = std::string("lua5.4 ") + ZR_SOURCE_DIR + "/bench/lua/" + file;
    long long printed = 0;
    double luaSeconds = 0;
    for (auto _ : state) {
        double before = ChildCpuSeconds();
        FILE* out = popen(cmd.c_str(), "r");
        if (!out) {
            state.SkipWithError("lua5.4 did not start");
            break;
        }
        char line[64] = {};
        bool read = std::fgets(line, sizeof line, out) != nullptr;
        int rc = pclose(out);
        double after = ChildCpuSeconds();
        if (rc != 0 || !read) {
            state.SkipWithError("lua5.4 failed");
            break;
        }
        printed = std::strtoll(line, nullptr, 10);
        if (static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long long>(printed))) != expected) {
            state.SkipWithError("Lua and the script computed different results");
            break;
        }
        state.SetIterationTime(after - before);
        luaSeconds += after - before;
    }
    state.counters["result"] = static_cast<double>(expected);
    // The goal's figure: one run of the script against Lua's mean, both in processor time.
    if (luaSeconds > 0) state.counters["script/lua"] = scriptSeconds * static_cast<double>(state.iterations()) / luaSeconds;
}

void BM_Script_IntLoop(benchmark::State& s) { RunScript(s, kIntLoop); }
void BM_Script_IntLoop_Lua54(benchmark::State& s) { RunLua(s, "int_loop.lua", kIntLoop); }
void BM_Script_Primes(benchmark::State& s) { RunScript(s, kPrimes); }
void BM_Script_Primes_Lua54(benchmark::State& s) { RunLua(s, "primes.lua", kPrimes); }
void BM_Script_Strings(benchmark::State& s) { RunScript(s, kStrings); }
void BM_Script_Strings_Lua54(benchmark::State& s) { RunLua(s, "strings.lua", kStrings); }
void BM_Script_Points(benchmark::State& s) { RunScript(s, kPoints); }
void BM_Script_Points_Lua54(benchmark::State& s) { RunLua(s, "points.lua", kPoints); }

BENCHMARK(BM_Script_IntLoop)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Script_IntLoop_Lua54)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_Script_Primes)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Script_Primes_Lua54)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_Script_Strings)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Script_Strings_Lua54)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_Script_Points)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Script_Points_Lua54)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace

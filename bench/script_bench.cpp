// Scripts compiled by our compiler and run by our interpreter, beside Lua 5.4 (embedded through
// its library) running the same programs in the same process, timed the same way: each side's
// program is compiled once, outside the timing; a run is one call of the compiled program to its
// end (the interpreter's frame set-up, or Lua's call, included), timed in thread CPU time. The
// two sides alternate run by run (the first one of each pair alternates too), after one untimed
// warm-up run each. A benchmark fails when the two sides compute different results.
//
// The programs, each in two forms: its loops written as `for` (the script's counting `for`
// beside Lua's numeric `for`) and as `while` (beside Lua's `while`); the rows without a suffix
// are the first form named:
//   ModLoop   (while, For)   10^7 iterations of s = (s + i) % 1000003
//   Primes    (while, For)   primes below 300,000 by trial division
//   Calls     (for, While)   10^6 iterations calling two built-in functions (abs; Lua's
//                            math.abs, as a local)
//   Strings   (for, While)   a text built a little at a time and cut back when it grows long
//   TextWalk  (for, While)   an index walk over the 1000 characters of a text, 1000 times (the
//                            script's GetChr; Lua's string.byte, as a local): the script
//                            language's indexed sequence outside a running game
// Counters: script_ms and lua_ms (medians), script/lua (their ratio), result.
#include "object/handle_table.h"
#include "script/code_block.h"
#include "script/interpreter.h"
#include "script/script_compile.h"
#include "script/script_engine.h"
#include "script/game/script_modules.h"
#include "script/script_string.h"

#include "bench_timing.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

namespace {

struct Program {
    const char* script;
    const char* lua;
};

const Program kModLoop = {
    "int i; int s;\n"
    "while (i < 10000000) { s = (s + i) % 1000003; i += 1; }\n"
    "return s;",
    "local i, s = 0, 0\n"
    "while i < 10000000 do s = (s + i) % 1000003; i = i + 1 end\n"
    "return s"};

const Program kPrimes = {
    "int n; int d; int count; bool prime;\n"
    "n = 2;\n"
    "while (n < 300000) {\n"
    "  prime = true;\n"
    "  d = 2;\n"
    "  while (d * d <= n) { if (n % d == 0) { prime = false; break; } d += 1; }\n"
    "  if (prime) count += 1;\n"
    "  n += 1;\n"
    "}\n"
    "return count;",
    "local n, count = 2, 0\n"
    "while n < 300000 do\n"
    "  local prime = true\n"
    "  local d = 2\n"
    "  while d * d <= n do if n % d == 0 then prime = false; break end d = d + 1 end\n"
    "  if prime then count = count + 1 end\n"
    "  n = n + 1\n"
    "end\n"
    "return count"};

const Program kCalls = {
    "int i; int s;\n"
    "for (i = 0; i < 1000000; i += 1) s = (s + abs(i - 500000) + abs(7 - s % 13)) % 1000003;\n"
    "return s;",
    "local abs = math.abs\n"
    "local s = 0\n"
    "for i = 0, 999999 do s = (s + abs(i - 500000) + abs(7 - s % 13)) % 1000003 end\n"
    "return s"};

const Program kStrings = {
    "str s; int i; int total;\n"
    "for (i = 0; i < 1000000; i += 1) {\n"
    "  s = s + \"x\" + i % 10;\n"
    "  if (StrLen(s) > 200) { total += StrLen(s); s = \"\"; }\n"
    "}\n"
    "return total;",
    "local s, total = \"\", 0\n"
    "for i = 0, 999999 do\n"
    "  s = s .. \"x\" .. (i % 10)\n"
    "  if #s > 200 then total = total + #s; s = \"\" end\n"
    "end\n"
    "return total"};

const Program kTextWalk = {
    "str t; int i; int k; int s;\n"
    "for (i = 0; i < 1000; i += 1) t = t + i % 10;\n"
    "for (k = 0; k < 1000; k += 1) {\n"
    "  for (i = 0; i < 1000; i += 1) s += GetChr(t, i);\n"
    "}\n"
    "return s;",
    "local byte = string.byte\n"
    "local t, s = \"\", 0\n"
    "for i = 0, 999 do t = t .. (i % 10) end\n"
    "for k = 0, 999 do\n"
    "  for i = 1, 1000 do s = s + byte(t, i) end\n"
    "end\n"
    "return s"};

const Program kModLoopFor = {
    "int i; int s;\n"
    "for (i = 0; i < 10000000; i += 1) s = (s + i) % 1000003;\n"
    "return s;",
    "local s = 0\n"
    "for i = 0, 9999999 do s = (s + i) % 1000003 end\n"
    "return s"};

const Program kPrimesFor = {
    "int n; int d; int count; bool prime;\n"
    "for (n = 2; n < 300000; n += 1) {\n"
    "  prime = true;\n"
    "  for (d = 2; d * d <= n; d += 1) { if (n % d == 0) { prime = false; break; } }\n"
    "  if (prime) count += 1;\n"
    "}\n"
    "return count;",
    "local count = 0\n"
    "for n = 2, 299999 do\n"
    "  local prime = true\n"
    "  for d = 2, n do\n"
    "    if d * d > n then break end\n"
    "    if n % d == 0 then prime = false; break end\n"
    "  end\n"
    "  if prime then count = count + 1 end\n"
    "end\n"
    "return count"};

const Program kCallsWhile = {
    "int i; int s;\n"
    "while (i < 1000000) { s = (s + abs(i - 500000) + abs(7 - s % 13)) % 1000003; i += 1; }\n"
    "return s;",
    "local abs = math.abs\n"
    "local i, s = 0, 0\n"
    "while i < 1000000 do s = (s + abs(i - 500000) + abs(7 - s % 13)) % 1000003; i = i + 1 end\n"
    "return s"};

const Program kStringsWhile = {
    "str s; int i; int total;\n"
    "while (i < 1000000) {\n"
    "  s = s + \"x\" + i % 10;\n"
    "  if (StrLen(s) > 200) { total += StrLen(s); s = \"\"; }\n"
    "  i += 1;\n"
    "}\n"
    "return total;",
    "local s, total, i = \"\", 0, 0\n"
    "while i < 1000000 do\n"
    "  s = s .. \"x\" .. (i % 10)\n"
    "  if #s > 200 then total = total + #s; s = \"\" end\n"
    "  i = i + 1\n"
    "end\n"
    "return total"};

const Program kTextWalkWhile = {
    "str t; int i; int k; int s;\n"
    "while (i < 1000) { t = t + i % 10; i += 1; }\n"
    "while (k < 1000) {\n"
    "  i = 0;\n"
    "  while (i < 1000) { s += GetChr(t, i); i += 1; }\n"
    "  k += 1;\n"
    "}\n"
    "return s;",
    "local byte = string.byte\n"
    "local t, s, i, k = \"\", 0, 0, 0\n"
    "while i < 1000 do t = t .. (i % 10); i = i + 1 end\n"
    "while k < 1000 do\n"
    "  i = 1\n"
    "  while i <= 1000 do s = s + byte(t, i); i = i + 1 end\n"
    "  k = k + 1\n"
    "end\n"
    "return s"};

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

// One run of the compiled script to its end; false when it does not end.
bool RunScriptOnce(uint8_t* block, long long* result) {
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

// The Lua program compiled once into a state of its own.
class LuaProgram {
public:
    explicit LuaProgram(const char* text) : m_L(luaL_newstate()) {
        if (!m_L) return;
        luaL_openlibs(m_L);
        if (luaL_loadstring(m_L, text) != LUA_OK) {
            m_Error = lua_tostring(m_L, -1);
            return;
        }
        m_Ref = luaL_ref(m_L, LUA_REGISTRYINDEX);
    }
    ~LuaProgram() {
        if (m_L) lua_close(m_L);
    }
    LuaProgram(const LuaProgram&) = delete;
    LuaProgram& operator=(const LuaProgram&) = delete;

    bool Ok() const { return m_L && m_Ref != LUA_NOREF; }
    const std::string& Error() const { return m_Error; }

    // One call of the program; false when it fails or does not answer an integer.
    bool Run(long long* result) {
        lua_rawgeti(m_L, LUA_REGISTRYINDEX, m_Ref);
        if (lua_pcall(m_L, 0, 1, 0) != LUA_OK) {
            m_Error = lua_tostring(m_L, -1);
            lua_pop(m_L, 1);
            return false;
        }
        int isInt = 0;
        lua_Integer v = lua_tointegerx(m_L, -1, &isInt);
        lua_pop(m_L, 1);
        *result = static_cast<long long>(v);
        return isInt != 0;
    }
    // Between runs, outside the timing: each run starts from a collected heap.
    void Collect() { lua_gc(m_L, LUA_GCCOLLECT); }

private:
    lua_State* m_L;
    int m_Ref = LUA_NOREF;
    std::string m_Error = "Lua could not start";
};

void RunBeside(benchmark::State& state, const Program& program) {
    ScriptWorld world;
    uint32_t size = 0;
    uint8_t* block = CompileScript(program.script, "int OUT", &size);
    if (!block) {
        state.SkipWithError(GetLastCompileMessages().c_str());
        return;
    }
    LuaProgram lua(program.lua);
    if (!lua.Ok()) {
        FreeCodeBlock(block);
        state.SkipWithError(lua.Error().c_str());
        return;
    }
    long long mine = 0, theirs = 0;
    const char* error = nullptr;
    if (!RunScriptOnce(block, &mine)) error = "the script did not end";
    else if (!lua.Run(&theirs)) error = "the Lua program failed";
    else if (mine != theirs) error = "the script and Lua computed different results";
    std::vector<double> scriptTimes, luaTimes;
    bool scriptFirst = true;
    for (auto _ : state) {
        if (error) break;
        double scriptSeconds = 0, luaSeconds = 0;
        for (int side = 0; side < 2 && !error; ++side) {
            if ((side == 0) == scriptFirst) {
                double t0 = ThreadCpuSeconds();
                bool ok = RunScriptOnce(block, &mine);
                scriptSeconds = ThreadCpuSeconds() - t0;
                if (!ok) error = "the script did not end";
            } else {
                lua.Collect();
                double t0 = ThreadCpuSeconds();
                bool ok = lua.Run(&theirs);
                luaSeconds = ThreadCpuSeconds() - t0;
                if (!ok) error = "the Lua program failed";
            }
        }
        if (!error && mine != theirs) error = "the script and Lua computed different results";
        scriptFirst = !scriptFirst;
        scriptTimes.push_back(scriptSeconds);
        luaTimes.push_back(luaSeconds);
        state.SetIterationTime(scriptSeconds + luaSeconds);
    }
    FreeCodeBlock(block);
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

void BM_Script_ModLoop(benchmark::State& s) { RunBeside(s, kModLoop); }
void BM_Script_ModLoopFor(benchmark::State& s) { RunBeside(s, kModLoopFor); }
void BM_Script_Primes(benchmark::State& s) { RunBeside(s, kPrimes); }
void BM_Script_PrimesFor(benchmark::State& s) { RunBeside(s, kPrimesFor); }
void BM_Script_Calls(benchmark::State& s) { RunBeside(s, kCalls); }
void BM_Script_CallsWhile(benchmark::State& s) { RunBeside(s, kCallsWhile); }
void BM_Script_Strings(benchmark::State& s) { RunBeside(s, kStrings); }
void BM_Script_StringsWhile(benchmark::State& s) { RunBeside(s, kStringsWhile); }
void BM_Script_TextWalk(benchmark::State& s) { RunBeside(s, kTextWalk); }
void BM_Script_TextWalkWhile(benchmark::State& s) { RunBeside(s, kTextWalkWhile); }

// Each iteration is one run of each side; the time column is their sum.
#define ZR_SCRIPT_ROW(fn) BENCHMARK(fn)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(11)
ZR_SCRIPT_ROW(BM_Script_ModLoop);
ZR_SCRIPT_ROW(BM_Script_ModLoopFor);
ZR_SCRIPT_ROW(BM_Script_Primes);
ZR_SCRIPT_ROW(BM_Script_PrimesFor);
ZR_SCRIPT_ROW(BM_Script_Calls);
ZR_SCRIPT_ROW(BM_Script_CallsWhile);
ZR_SCRIPT_ROW(BM_Script_Strings);
ZR_SCRIPT_ROW(BM_Script_StringsWhile);
ZR_SCRIPT_ROW(BM_Script_TextWalk);
ZR_SCRIPT_ROW(BM_Script_TextWalkWhile);
#undef ZR_SCRIPT_ROW

}  // namespace

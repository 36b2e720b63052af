// wait_natives.h -- the latent wait functions of scenario scripts and the go-talk functions.
//
// Each wait checks its condition at every call and, while it does not hold, asks to be called
// again after an interval, until it holds (true) or the time-out runs out (false). The time-out
// (the last int argument, ms of game time; negative: never) is counted down in its argument
// slot by the intervals asked for, so it measures requested intervals and a saved game keeps
// the rest. Query waits are checked right after the query's next refresh, but at least 100 ms
// apart. Invalid arguments (a query or name that resolves to nothing, a missing key) answer
// true at once, quietly; every query argument's reference is given back when the call ends.
//
// Registered in this frozen order (type ids: 1 int, 7 bool, 11 str, 20 Obj, 32 Query; 0x100 by
// reference), all latent, only WaitSettlementCapture with 4 bytes of state:
//   bool WaitIdle (Query, int)                          refresh
//   bool WaitObjInQuery (Obj, Query, int)               refresh
//   bool WaitQueryCountBetween (Query, int, int, int)   refresh; high < 0: no upper bound
//   bool WaitCommonObjects (Query, Query, int)          the sooner refresh of the two
//   bool WaitHealthBetween (Query, int, int, int)       refresh; percent of summed health
//   bool WaitSettlementCapture (str, int player, int)   1000 ms
//   bool WaitEnvStringEqual (str key, str value, int)   2000 ms
//   bool WaitEnvIntBetween (str key, int, int, int)     2000 ms
//   bool WaitAddNote (str, int)                         2000 ms
//   bool WaitRemoveNote (str, int)                      2000 ms
//   bool WaitConvRequest (Query, Query, int, Obj&, Obj&) 1000 ms
//   bool WaitUnitsInArea (Query, str area, int)         1000 ms
//   bool WaitIdleUnitsInArea (Query, str area, int)     1000 ms
//   bool WaitEmptyQuery (Query, int)                    refresh
//   bool WaitNonEmptyQuery (Query, int)                 refresh
//   bool WaitConvRequest (Obj, Obj, int)                1000 ms
//   EndConvSetup (Obj unit, Obj target)                 300 ms; ends the calling thread
#pragma once

#include <cstdint>
#include <vector>

class CScriptEngine;

uint32_t RegisterWaitFunctions(CScriptEngine& engine);
// The natives' names in registration order (the golden test compares them).
std::vector<const char*> WaitNativeNames();

// The shortest interval between two checks of a query wait.
constexpr int32_t kWaitMinRefresh = 100;
// 100 * health / maximum health over the existing objects of the list, truncated (sums in 64
// bits); 100 when the two sums are equal or the maximum is 0.
int32_t WaitHealthPercent(const std::vector<uint16_t>& handles);

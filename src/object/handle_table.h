// handle_table.h -- the table of 16-bit handles.
//
// Slot h holds the object or memory block whose handle is h, or null; the table owns nothing.
// Handles below kSyncHandleLimit are synchronised: the game state takes them in the order it
// makes its objects, so the same object has the same handle on every peer. Handles from
// kSyncHandleLimit to 65534 are local (script frames, interface objects) and may differ between
// peers. kNoHandle (0xFFFF) means no handle and is never handed out.
//
// Allocation probes linearly from the one after the last handle handed out, so a freed handle is
// the last one to be given again. Every handle argument is masked to 16 bits.
//
// Every function below works on the current table. The process has one of its own, current from
// the start; a game that runs beside another keeps a table of its own (NewHandleTable) and the
// layer that switches between games makes it current while that game runs, so each game hands
// out and resolves its own handles.
// Game thread only: the table has no lock.
#pragma once

#include "engine/core/errors.h"

#include <cstdint>

class CZRPersistStream;
struct THandleTable;

constexpr uint32_t kNoHandle = 0xFFFF;
constexpr uint32_t kSyncHandleLimit = 50000;
constexpr uint32_t kHandleSlots = 65536;

// A new empty table (counters at their start), owned by the caller: DeleteHandleTable, which
// makes the process's table current again when it deletes the current one (the process's own
// table is never deleted).
THandleTable* NewHandleTable();
void DeleteHandleTable(THandleTable* table);
// The current table; null makes the process's own table current.
THandleTable* GetCurrentHandleTable();
void SetCurrentHandleTable(THandleTable* table);

// The pointer in the slot, or null.
void* GetHandleObject(uint32_t handle);
// Clears the slot; answers the handle.
uint32_t FreeHandle(uint32_t handle);
// Stores the pointer in an empty slot (null answer); an occupied slot, even by the same pointer,
// is left alone and answers ERR_HANDLENOTFREE.
ErrName SetHandleObject(void* object, uint32_t handle);
// A free synchronised handle now holding the pointer, or kNoHandle when all are taken.
uint32_t AllocSyncHandle(void* object);
// A free local handle (50000..65534) now holding the pointer, or kNoHandle when all are taken.
uint32_t AllocAsyncHandle(void* object);
void SwapHandleObjects(uint32_t a, uint32_t b);
// Logs every occupied slot as a leak, empties the table and resets both counters. The game calls
// it at the start of every game so that all peers begin alike.
void ReportHandleLeaks();
// Persists the two counters, so that a loaded game goes on handing out handles where it stopped.
void PersistHandleManager(CZRPersistStream& stream);

// The first occupied handle h with from <= h < limit, or limit itself when there is none (slots
// end at 65,536 whatever the limit): the walks over every object use it to skip the empty slots.
uint32_t NextUsedHandle(uint32_t from, uint32_t limit);

// The counters, for tests and the game's checks.
uint32_t GetLastSyncHandle();
uint32_t GetLastAsyncHandle();
// Empties the table and resets the counters without logging. For tests.
void ResetHandleTable();

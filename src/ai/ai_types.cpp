// ai_types.cpp -- see ai_types.h.
#include "ai/ai_types.h"

#include "ai/ai_control_natives.h"
#include "ai/ai_debug_natives.h"
#include "ai/ai_player_natives.h"
#include "ai/ai_settlement_natives.h"
#include "ai/gaika_natives.h"
#include "ai/squad_natives.h"
#include "ai/siege_plan.h"
#include "ai/squad_tactics.h"
#include "ai/warfare_natives.h"
#include "ai/ai_scripts.h"
#include "ai/ai_world.h"
#include "ai/computer_player.h"
#include "ai/execution_ai.h"
#include "script/builtin_types.h"
#include "script/game/script_modules.h"
#include "script/module_natives.h"
#include "script/script_engine.h"
#include "script/script_string.h"
#include "engine/core/errors.h"
#include "object/persist_stream.h"

#include <array>

namespace ai_types_detail {

using TSquadListSlot = TZRSquadListSlotImage;

// The game's pool, kept with its computer players.
std::array<TSquadListSlot, kSquadListPoolSize>& Pool() { return AIWorld().squadLists; }

// Generations wrap below 2^21 so that a value stays a positive 32-bit number.
constexpr uint32_t kGenerationMask = (1u << 21) - 1;

// The value packs both parts as index + pool size * generation, so slot 3 in generation 2 becomes
// 3 + 2 * kSquadListPoolSize. SlotOf takes it apart again with % and /, so the two must change
// together. Script variables hold this number, and it can outlive the list it names.
int32_t MakeValue(int32_t index, uint32_t generation) {
    return static_cast<int32_t>(static_cast<uint32_t>(index) + static_cast<uint32_t>(kSquadListPoolSize) * generation);
}

// Turns a script's value into its slot, or null when the value is negative, the slot is free, or
// the slot has moved on to another generation. The lookups, FreeSquadList and SquadListAdd all
// pass through here, so a stale value cannot reach the list that now occupies its slot.
TSquadListSlot* SlotOf(int32_t value) {
    if (value < 0) return nullptr;
    TSquadListSlot& slot = Pool()[static_cast<size_t>(value % kSquadListPoolSize)];
    if (!slot.used || slot.generation != static_cast<uint32_t>(value / kSquadListPoolSize)) return nullptr;
    return &slot;
}

// ---- type handlers ----

int CopyFour(CScriptStack& st, const ScriptOperand& op) {
    // Only the four-byte number is copied, not the squads: both values name the same slot, and
    // changes made through one are seen through the other. An operand without four readable bytes
    // faults the script.
    if (const uint8_t* p = OperandBytes(op, 4)) st.PushBytes(p, 4);
    else st.fault = true;
    return kNativeDone;
}

int SquadListCons(CScriptStack& st, const ScriptOperand&) {
    // A fresh variable owns no slot. SlotOf rejects negative values, so reading, adding to or
    // destroying -1 has no effect on the pool.
    st.PushI32(-1);
    return kNativeDone;
}
int SquadListDestroy(CScriptStack& st, const ScriptOperand&) {
    // Frees the slot whichever copy of the value is destroyed. Remaining copies then carry an old
    // generation, and freeing them later does nothing.
    FreeSquadList(st.PopI32());
    return kNativeDone;
}

// ---- natives ----

// GetGAIKA (int) and GAIKA::ID share one body: the value stays on the stack as it is.
int IdentityN(CScriptStack&, const ScriptOperand&) { return kNativeDone; }

int AIGetPlayerN(CScriptStack& st, const ScriptOperand&) {
    // The engine side counts players from 0, scripts from 1: player index 0 reads as 1.
    st.PushI32(GetAIScriptPlayer() + 1);
    return kNativeDone;
}

int AIOTrainN(CScriptStack& st, const ScriptOperand&) {
    // Arguments come off the stack last first, the reverse of the signature in kAINativeTable;
    // changing one means changing the other.
    const int32_t weight = st.PopI32();
    const int32_t count = st.PopI32();
    ScriptStringBlock* type = PopScriptStr(st);
    const int32_t settlement = st.PopI32();
    // The text is copied out before the block is released, because the order below still needs it.
    const std::string unitClass = ScriptStringText(type);
    ReleaseScriptString(type);
    // By now the arguments are popped and the string released, so the stack is balanced even when
    // the script's player has no computer player and the order is dropped.
    if (CZRAI* ai = GetComputerPlayer(GetAIScriptPlayer()))
        ai->GetExecutionAI().AddOrder(static_cast<int16_t>(weight), kOrderTrain, settlement, 0, unitClass, count);
    return kNativeDone;
}

int AIOSendSquadN(CScriptStack& st, const ScriptOperand&) {
    const int32_t weight = st.PopI32();
    const int32_t gaika = st.PopI32();
    const int32_t squad = st.PopI32();
    if (CZRAI* ai = GetComputerPlayer(GetAIScriptPlayer()))
        ai->GetExecutionAI().AddOrder(static_cast<int16_t>(weight), kOrderSendSquad, squad, gaika);
    return kNativeDone;
}

// A row with a signature is registered from that text and its result and param go unread; a row
// with a null signature is registered from those two type ids instead.
struct TAINative {
    const char* name;
    const char* signature;
    ScriptNative native;
    uint16_t result;
    uint16_t param;  // one parameter when not 0
};

// Frozen: a native's place here is its index in compiled code. Append only.
const TAINative kAINativeTable[] = {
    {"GetGAIKA", nullptr, IdentityN, kTypeGAIKA, kTypeInt},
    {"GAIKA::ID", nullptr, IdentityN, kTypeInt, kTypeGAIKA},
    {"AIGetPlayer", "int", AIGetPlayerN, 0, 0},
    {"AIO_SendSquad", "void, int nSquad, int nGAIKA, int nWeight", AIOSendSquadN, 0, 0},
    {"AIO_Train", "void, int nSetIdx, str UnitType, int nCount, int nWeight", AIOTrainN, 0, 0},
};

}  // namespace ai_types_detail

using namespace ai_types_detail;

// Takes the lowest free slot and keeps the generation FreeSquadList left there, which sets the new
// value apart from earlier ones for the same slot. Returns -1 when the pool is full, which the
// other functions treat as no list.
int32_t AllocSquadList() {
    auto& pool = Pool();
    for (int32_t i = 0; i < kSquadListPoolSize; ++i) {
        TSquadListSlot& slot = pool[static_cast<size_t>(i)];
        if (slot.used) continue;
        slot.used = true;
        slot.squads.clear();
        slot.cursor = 0;
        return MakeValue(i, slot.generation);
    }
    return -1;
}

// The pointer leads into the pool itself, so it should not be kept across a free, reset or commit,
// which empty or replace the list behind it.
std::vector<uint32_t>* GetSquadList(int32_t value) {
    TSquadListSlot* slot = SlotOf(value);
    return slot ? &slot->squads : nullptr;
}

void FreeSquadList(int32_t value) {
    TSquadListSlot* slot = SlotOf(value);
    if (!slot) return;
    slot->used = false;
    slot->squads.clear();
    slot->cursor = 0;
    // Advancing the generation makes outstanding copies of the value stale, even after the slot is
    // taken again. The mask wraps 2097151 to 0, which keeps MakeValue's result in range.
    slot->generation = (slot->generation + 1) & kGenerationMask;
}

uint32_t* GetSquadListCursor(int32_t value) {
    TSquadListSlot* slot = SlotOf(value);
    return slot ? &slot->cursor : nullptr;
}

// Appends without looking for duplicates: adding an id twice stores it twice. False means the
// value names no live list.
bool SquadListAdd(int32_t value, uint32_t squadId) {
    std::vector<uint32_t>* list = GetSquadList(value);
    if (!list) return false;
    list->push_back(squadId);
    return true;
}

int32_t CountSquadLists() {
    int32_t n = 0;
    for (const TSquadListSlot& s : Pool()) n += s.used ? 1 : 0;
    return n;
}

// Unlike FreeSquadList, this also puts the generations back to their default, so values handed out
// earlier are not reliably stale afterwards.
void ResetSquadLists() {
    for (TSquadListSlot& s : Pool()) s = TSquadListSlot{};
}

// Saves from the live pool but loads into a separate image, which reaches the pool only through
// CommitSquadLists. A load that throws halfway therefore leaves the current lists as they were.
void PersistSquadLists(CZRPersistStream& s, TZRSquadListPoolImage* staged) {
    TZRSquadListPoolImage loaded;
    if (s.IsLoading) loaded.slots.resize(kSquadListPoolSize);
    CZRPersistSection lists(s, "squadlists");
    // Free slots are stored too, since a list's value depends on its slot's position and
    // generation; skipping any would shift the values held in saved script variables.
    for (int32_t i = 0; i < kSquadListPoolSize; ++i) {
        TSquadListSlot& slot = s.IsLoading ? loaded.slots[static_cast<size_t>(i)] : Pool()[static_cast<size_t>(i)];
        CZRPersistSection one(s, "squadlist");
        uint32_t valid = slot.used ? 1 : 0;
        s.PersistDword(valid, "valid");
        s.PersistDword(slot.generation, "generation");
        uint32_t count = static_cast<uint32_t>(slot.squads.size());
        s.PersistDword(count, "count");
        if (s.IsLoading) {
            if (valid > 1 || slot.generation > kGenerationMask) throw CZRPersistException(ERR_INVALIDFORMAT);
            CZRPersistPort* port = s.GetPort();
            // Checked before the list is sized, so a damaged count cannot cause a huge allocation.
            // Each squad takes two bytes: a count of 1000 needs 2000 bytes left in the port. The
            // product is taken in 64 bits so that it cannot wrap.
            if (count > 0xFFFF || (port && uint64_t{count} * 2 > port->Remaining()))
                throw CZRPersistException(ERR_INVALIDFORMAT);
            slot.used = valid != 0;
            // Sizes the list so that the loop below, shared by saving and loading, has elements to
            // read into.
            slot.squads.assign(count, 0);
        }
        for (uint32_t& id : slot.squads) {
            uint16_t word = static_cast<uint16_t>(id);
            s.PersistWord(word, "squad");
            id = word;
        }
        // Loading decides from the flag and count just read whether this section follows, so the
        // condition must match the one used when saving.
        if (slot.used && !slot.squads.empty()) {
            CZRPersistXMLSection iter(s, "iter");
            s.PersistDword(slot.cursor, "index");
            // A cursor equal to the size is valid and stands past the last squad: with 3 squads, 3
            // is accepted and 4 is refused.
            if (s.IsLoading && slot.cursor > slot.squads.size()) throw CZRPersistException(ERR_INVALIDFORMAT);
        }
    }
    // Without a staging image the data is still read and checked, then dropped.
    if (s.IsLoading && staged) *staged = std::move(loaded);
}

void CommitSquadLists(TZRSquadListPoolImage& image) {
    auto& pool = Pool();
    // Slots the image does not cover become default ones, so no list from before the commit
    // survives.
    for (size_t i = 0; i < pool.size(); ++i) pool[i] = i < image.slots.size() ? std::move(image.slots[i]) : TSquadListSlot{};
    image.slots.clear();
}

// Copies the pool and leaves it untouched; the result has the form CommitSquadLists accepts, so it
// can be put back later.
TZRSquadListPoolImage SnapshotSquadLists() {
    TZRSquadListPoolImage image;
    image.slots.assign(Pool().begin(), Pool().end());
    return image;
}

// Types come first because the natives' signatures refer to them, then the native tables in fixed
// order, since a native's position is its index in compiled code. Returns 1 before registering
// anything if the int type is absent, otherwise 0.
uint32_t RegisterAIScriptFunctions(CScriptEngine& e) {
    // A squad and a GAIKA are numbers based on int, with the int's own handlers: code that stores
    // one through the int's "=" is then a value of its own type to the check that a saved game's
    // code passes at load (other handlers, even alike, would fail it).
    const ScriptTypeRecord* num = e.Type(kTypeInt);
    if (!num) return 1;
    const ScriptNative numHandlers[4] = {e.Native(num->defaultCons), e.Native(num->copyCons), e.Native(num->destructor),
                                         e.Native(num->truthTest)};
    for (const auto& [name, id] : {std::pair<const char*, uint32_t>{"Squad", kTypeSquad}, {"GAIKA", kTypeGAIKA}}) {
        e.RegisterType(name, id, 4, numHandlers[0], numHandlers[1], numHandlers[2], numHandlers[3], nullptr);
        e.SetBaseType(id, kTypeInt);
    }
    // SquadList has no int base and needs its own handlers, because destroying one must give its
    // slot back. It has no truth test.
    e.RegisterType("SquadList", kTypeSquadList, 4, SquadListCons, CopyFour, SquadListDestroy, nullptr, nullptr);
    for (const TAINative& n : kAINativeTable) {
        if (n.signature) {
            e.RegisterFunctionSig(n.native, n.name, n.signature);
        } else {
            const uint16_t params[1] = {n.param};
            e.RegisterFunction(n.native, n.name, n.result, 1, params);
        }
    }
    // Then the player-wide counts, LSAs, ships and unit types, in their own frozen order.
    for (const TZRAIPlayerNative& n : GetAIPlayerNatives()) e.RegisterFunctionSig(n.native, n.name, n.signature);
    // Then the settlements, research and budgets, and the control of computer players.
    for (const TZRAIPlayerNative& n : GetAISettlementNatives()) e.RegisterFunctionSig(n.native, n.name, n.signature);
    // These keep their place between the settlement and squad natives; GetAINativeRows lists them
    // at the same point.
    RegisterAIControlNatives(e);
    // The squads and the squad lists, then the debugging aids, each in its own frozen order.
    for (const auto* rows : {&GetSquadNatives(), &GetSquadListNatives(), &GetAIDebugNatives()})
        for (const TZRAIFlaggedNative& n : *rows) e.RegisterFunctionSig(n.native, n.name, n.signature, n.flags);
    // Then the GAIKA lookups, views, strengths and recruiting, in their own frozen order.
    for (const TZRAIPlayerNative& n : GetGAIKANatives()) e.RegisterFunctionSig(n.native, n.name, n.signature);
    // The unit tactics, in their own frozen order.
    for (const TZRAIFlaggedNative& n : GetWarfareNatives()) e.RegisterFunctionSig(n.native, n.name, n.signature, n.flags);
    for (const TZRAIFlaggedNative& n : GetSiegeNatives()) e.RegisterFunctionSig(n.native, n.name, n.signature, n.flags);
    for (const TZRAIFlaggedNative& n : GetSquadTacticsNatives()) e.RegisterFunctionSig(n.native, n.name, n.signature, n.flags);
    AIScriptSetup(e);
    return 0;
}

// Registers nothing yet: it only places the function in the module slot, so it has to run before
// the engine that needs these natives is set up.
void FillAIScriptModuleSlot() { FillScriptModuleSlot(kAIModuleIndex, RegisterAIScriptFunctions); }

// Lists the natives in the order RegisterAIScriptFunctions registers them, so a table added there
// must be added here at the same place. The rows are built on the first call and kept; a native
// without a signature text gets an empty one.
const std::vector<TZRAINativeRow>& GetAINativeRows() {
    static const std::vector<TZRAINativeRow> rows = [] {
        std::vector<TZRAINativeRow> r;
        for (const TAINative& n : kAINativeTable) r.push_back({n.name, n.signature ? n.signature : ""});
        for (const TZRAIPlayerNative& n : GetAIPlayerNatives()) r.push_back({n.name, n.signature});
        for (const TZRAIPlayerNative& n : GetAISettlementNatives()) r.push_back({n.name, n.signature});
        for (const TZRAIControlNative& n : GetAIControlNatives()) r.push_back({n.name, n.signature});
        for (const auto* rows : {&GetSquadNatives(), &GetSquadListNatives(), &GetAIDebugNatives()})
            for (const TZRAIFlaggedNative& n : *rows) r.push_back({n.name, n.signature});
        for (const TZRAIPlayerNative& n : GetGAIKANatives()) r.push_back({n.name, n.signature});
        for (const TZRAIFlaggedNative& n : GetWarfareNatives()) r.push_back({n.name, n.signature});
        for (const TZRAIFlaggedNative& n : GetSiegeNatives()) r.push_back({n.name, n.signature});
        for (const TZRAIFlaggedNative& n : GetSquadTacticsNatives()) r.push_back({n.name, n.signature});
        return r;
    }();
    return rows;
}

/*
 * Gives a script object's inventory a respawn clock, an end when it runs empty and a hand-over to
 * another object, and offers the inventory to scripts. StartScripts schedules one respawn thread;
 * OnThread recognises it by its id, and OnRespawnThread puts it back on the clock before trying to
 * add an item. Adding and removing pass through overrides that end in DieWhenEmpty, so either call
 * can end the holder. GiveItemsTo goes round these overrides and checks once, after its last move.
 * The script functions resolve the holder from a handle and report an invalid one.
 */
#include "game/buildings/item_holder.h"

#include "game/objects/obj_native_helpers.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/report_script_error.h"
#include "game/objects/script_class.h"
#include "game/world/ports/interface.h"
#include "game/world/world.h"
#include "object/class_registry.h"
#include "game/objects/item.h"
#include "game/objects/item_factory.h"
#include "script/builtin_types.h"
#include "script/script_engine.h"

#include <cstdio>
#include <iterator>
#include <new>
#include <string>

ZR_IMPLEMENT_CLASS(CZRItemHolder, CZRScriptObj, "CZRItemHolder")

namespace item_holder_detail {

// As a class's respawn item, this text means that nothing regrows.
constexpr const char* kNoItem = "**Invalid**";

bool IsSet(int32_t v) { return v != kUnsetInt; }

}  // namespace item_holder_detail

// While the base constructor runs, virtual calls reach the base's GetMaxThreads, not the override
// that adds one.
CZRItemHolder::CZRItemHolder(CZRScriptClass* scriptClass, int mostDerived, CZRThreadManager* scheduler)
    : CZRScriptObj(scriptClass, mostDerived, scheduler) {
    // The script object sized the thread array for its own threads; the holder has one more.
    AllocThreadSlots();
}

void CZRItemHolder::StartScripts() {
    CZRScriptObj::StartScripts();
    const TGameState& g = GetWorld().State();
    // A loaded holder gets its respawn thread back with its saved due time, so starting another
    // here would double it.
    if (g.editor || g.loading || !ScriptClass) return;
    const int32_t period = ScriptClass->m_respawn_time;
    if (!item_holder_detail::IsSet(period) || ScriptClass->m_respawn_item == item_holder_detail::kNoItem) return;
    // A period below 1 ms would deliver the thread again at the same time for ever.
    Schedule(kThreadItemRespawn, static_cast<uint32_t>(period < 1 ? 1 : period));
}

void CZRItemHolder::OnThread(ThreadEntry* entry) {
    if (entry->id == kThreadItemRespawn) OnRespawnThread(entry);
    else CZRScriptObj::OnThread(entry);
}

void CZRItemHolder::OnRespawnThread(ThreadEntry* entry) {
    const int32_t period = ScriptClass ? ScriptClass->m_respawn_time : 1;
    // Done before the early returns, or a full holder would lose its thread for good. A full chest
    // with period 1000 is tried at 1000, again at 2000, and so on.
    Reschedule(entry, static_cast<uint32_t>(period < 1 ? 1 : period));
    if (!ScriptClass || GetItemCount() >= GetMaxItems()) return;
    const std::string& type = ScriptClass->m_respawn_item;
    // An index of 0 or more means one is still here. The holder regrows a single item of the type,
    // and the next only after that one is taken.
    if (FindItemByName(type.c_str()) >= 0) return;
    // An unknown type may give no item. A refused one has no owner yet and is deleted here.
    if (CZRItem* item = CreateItemByType(type.c_str()))
        if (!AddItem(item)) delete item;
}

CZRMapObj* CZRItemHolder::Clone() {
    auto* o = new CZRItemHolder(ScriptClass, 1, GetScheduler());
    o->StartScripts();
    CopyTo(o);
    return o;
}

// On false the item still belongs to the caller. The check follows a refusal too, so an already
// empty `delete_empty` holder can die here.
bool CZRItemHolder::AddItem(CZRItem* item) {
    const bool added = CZRScriptObj::AddItem(item);
    DieWhenEmpty();
    return added;
}

// The result is taken before the check, which may end the holder. Callers must not rely on the
// holder being alive afterwards.
int32_t CZRItemHolder::RemoveItemAt(int32_t index, bool deleteItem) {
    const int32_t left = CZRScriptObj::RemoveItemAt(index, deleteItem);
    DieWhenEmpty();
    return left;
}

void CZRItemHolder::DieWhenEmpty() {
    if (!ScriptClass || ScriptClass->m_delete_empty != 1 || GetItemCount() != 0 || GetWorld().State().editor) return;
    Die();
}

int32_t CZRItemHolder::GiveItemsTo(CZRScriptObj* taker) {
    if (!taker || GetItemCount() == 0) return 0;
    int32_t moved = 0;
    // Going from the end keeps the remaining indices valid. With a, b, c, d, e and room for two, e
    // (4) and d (3) move and a, b, c stay. The room is asked anew each round because every move
    // uses some.
    for (int32_t i = GetItemCount() - 1; i >= 0 && taker->GetItemCount() < taker->GetMaxItems(); --i) {
        CZRItem* item = GetItem(i);
        // Taken out directly: the holder must not die halfway through the hand-over.
        CZRScriptObj::RemoveItemAt(i, false);
        if (!taker->AddItem(item)) {
            // The item was the last one, so appending it restores the old order. The base call is
            // used to leave out the death check.
            CZRScriptObj::AddItem(item);
            break;
        }
        // The interface hears of a move only once the taker has accepted the item, so a refusal
        // sends no notice.
        IZRInterface& ui = GetWorld().Ports().ui.Get();
        ui.NotifyItemRemoved(this, item);
        ui.NotifyItemAdded(taker, item);
        ++moved;
    }
    if (moved > 0) DieWhenEmpty();
    return moved;
}

namespace item_holder_detail {

// Takes the reference from the top of the stack, so a function with a text argument must pop the
// text first.
CZRItemHolder* PopHolder(CScriptStack& st, const char* fn) {
    auto* h = ZrCast<CZRItemHolder>(ResolveObjRef(st.PopRef()));
    if (!h) ReportInvalidObject(fn);
    return h;
}

// A refused item is deleted: nothing else would ever own it.
int AddItemNative(CScriptStack& st, const ScriptOperand&) {
    const ScriptStrArg type(st);
    CZRItemHolder* h = PopHolder(st, "ItemHolder::AddItem");
    // Stays false for an invalid holder, an unknown type or a refusal; every path pushes exactly
    // one result.
    bool added = false;
    if (h)
        if (CZRItem* item = CreateItemByType(type.Text())) {
            added = h->AddItem(item);
            if (!added) delete item;
        }
    PushScriptBool(st, added);
    return kNativeDone;
}

int Count(CScriptStack& st, const ScriptOperand&) {
    CZRItemHolder* h = PopHolder(st, "ItemHolder::count");
    st.PushI32(h ? h->GetItemCount() : 0);
    return kNativeDone;
}

int HasItem(CScriptStack& st, const ScriptOperand&) {
    const ScriptStrArg type(st);
    CZRItemHolder* h = PopHolder(st, "ItemHolder::HasItem");
    PushScriptBool(st, h && h->FindItemByName(type.Text()) >= 0);
    return kNativeDone;
}

// Removed items are deleted: once out of the holder nothing refers to them.
int RemoveItem(CScriptStack& st, const ScriptOperand&) {
    const ScriptStrArg type(st);
    CZRItemHolder* h = PopHolder(st, "ItemHolder::RemoveItem");
    if (!h) return kNativeDone;
    const int32_t i = h->FindItemByName(type.Text());
    if (i < 0) {
        // The type is cut at 200 characters: with 44 of fixed text and the final zero that makes
        // at most 245 of the 256 bytes.
        char line[256];
        std::snprintf(line, sizeof line, "ItemHolder::RemoveItem: Item %.200s was not found!", type.Text());
        ReportScriptError(line);
        return kNativeDone;
    }
    h->RemoveItemAt(i, true);
    return kNativeDone;
}

int RemoveAll(CScriptStack& st, const ScriptOperand&) {
    const ScriptStrArg type(st);
    CZRItemHolder* h = PopHolder(st, "ItemHolder::RemoveAll");
    if (!h) return kNativeDone;
    // Hold the holder by handle: removing its last item can end it.
    const uint32_t handle = h->GetHandle();
    // Each removal shifts the indices, so the search starts afresh. For A, B, A and type A it
    // removes index 0, then index 1 of B, A, and stops with B left.
    for (;;) {
        auto* live = ZrCast<CZRItemHolder>(ResolveObjRef(ScriptRef{static_cast<uint16_t>(handle), 0}));
        const int32_t i = live ? live->FindItemByName(type.Text()) : -1;
        if (i < 0) break;
        live->RemoveItemAt(i, true);
    }
    return kNativeDone;
}

// Argument types in the order they are pushed, the holder first; the functions pop them in
// reverse.
const uint16_t kH[] = {kTypeItemHolder};
const uint16_t kHStr[] = {kTypeItemHolder, kTypeStr};

// Registration order, frozen. RemoveAll takes the type text it removes.
const TModuleNative kNatives[] = {
    {AddItemNative, "ItemHolder::AddItem", kTypeBool, 2, kHStr},
    {Count, "ItemHolder::count", kTypeInt, 1, kH},
    {HasItem, "ItemHolder::HasItem", kTypeBool, 2, kHStr},
    {RemoveItem, "ItemHolder::RemoveItem", 0, 2, kHStr},
    {RemoveAll, "ItemHolder::RemoveAll", 0, 2, kHStr},
};

}  // namespace item_holder_detail

const TModuleNative* GetItemHolderNatives(size_t* count) {
    *count = std::size(item_holder_detail::kNatives);
    return item_holder_detail::kNatives;
}

uint32_t RegisterItemHolderScriptFunctions(CScriptEngine& engine) {
    RegisterModuleNatives(engine, "RegisterItemHolderScriptFunctions", item_holder_detail::kNatives);
    return 0;
}

void RegisterItemHolderClass(CZRClassRegistry& registry) {
    // The id is written into saved games, so changing it would break them. When memory runs out,
    // the nothrow form gives null instead of throwing.
    registry.Register(23, CZRItemHolder::s_ClassName,
                      [] { return static_cast<CZRPersistent*>(new (std::nothrow) CZRItemHolder); });
}

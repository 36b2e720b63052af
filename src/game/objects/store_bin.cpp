/*
 * Keeps a list of map objects put into store, one list per world, and finds, deletes, saves and
 * dumps them. Entries are handles and not pointers, so an object may vanish while its entry stays;
 * users of the list look the object up again before touching it. Dead entries are swept out when
 * the list grows long and before it is saved. The order of the entries matters, because searches
 * depend on it.
 */
#include "game/objects/store_bin.h"

#include "engine/core/debug_trace.h"
#include "game/objects/map_obj.h"
#include "game/objects/obj_list.h"
#include "game/objects/obj_native_helpers.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/script_class.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "object/persist_stream.h"

#include <cinttypes>
#include <cstdio>
#include <vector>

namespace {

// The add that brings the list to 33 entries triggers a sweep. This is no upper limit: with 33
// living objects the list goes on growing and later adds sweep again.
constexpr size_t kPurgeAt = 33;

// The game's bin, kept in the world.
struct TStoreBin {
    TStoreBin() { list.SetOwned(true); }
    ObjList list;
};

// Makes the list on first use, so callers need no set-up step.
ObjList& Bin() {
    std::unique_ptr<TStoreBin>& bin = GetWorld().Part<TStoreBin>();
    if (!bin) bin = std::make_unique<TStoreBin>();
    return bin->list;
}

CZRMapObj* EntryObject(uint16_t handle) { return ResolveObjRef({handle, 0}); }

// Counts as dead both a handle that no longer leads to an object and a script object that is dead
// but still exists.
bool EntryDead(uint16_t handle) {
    CZRMapObj* o = EntryObject(handle);
    return !o || IsScriptObjDead(o);
}

// Copies the survivors in their old order, which the class search in StoreBinFind relies on.
void RemoveDead() {
    auto& h = Bin().Handles();
    std::deque<uint16_t> kept;
    for (uint16_t e : h)
        if (!EntryDead(e)) kept.push_back(e);
    h.swap(kept);
}

}  // namespace

ObjList& GetStoreBin() { return Bin(); }
// Forgets the entries without deleting the objects, unlike StoreBinDeleteAll.
void ResetStoreBin() { Bin().Handles().clear(); }

void StoreBinAdd(CZRMapObj* object) {
    if (!object) return;
    Bin().AddUnique(static_cast<uint16_t>(object->GetHandle()));
    if (Bin().Handles().size() >= kPurgeAt) RemoveDead();
}

void StoreBinRemove(CZRMapObj* object) {
    if (object) Bin().RemoveFirst(static_cast<uint16_t>(object->GetHandle()));
}

// Tries the name first, from the oldest entry on, then falls back to the class of `object`, from
// the newest back. With two entries of that class and no name match, the one added later is
// returned.
CZRMapObj* StoreBinFind(CZRMapObj* object, const char* name) {
    const auto& h = Bin().Handles();
    const TZRPort<IZRObjectNames>& names = GetWorld().Hooks().objectNames;
    // Without an installed name hook or without a name the search goes straight to the class.
    if (names.IsInstalled() && name)
        for (uint16_t e : h)
            if (CZRMapObj* o = EntryObject(e); o && names->HasName(o, name)) return o;
    CZRScriptClass* cls = object ? object->GetScriptClass() : nullptr;
    if (!cls) return nullptr;
    for (auto it = h.rbegin(); it != h.rend(); ++it) {
        CZRMapObj* o = EntryObject(*it);
        if (o && o->GetScriptClass() && o->GetScriptClass()->GetName() == cls->GetName()) return o;
    }
    return nullptr;
}

void StoreBinDeleteAll() {
    // Works on a copy with the bin already emptied, so a removal from the bin during a deletion
    // cannot upset the loop.
    std::vector<uint16_t> handles(Bin().Handles().begin(), Bin().Handles().end());
    Bin().Handles().clear();
    for (uint16_t e : handles)
        // Looked up again each time: deleting one object may delete another listed one.
        if (CZRMapObj* o = EntryObject(e)) delete o;
}

void StoreBinPersist(CZRPersistStream& s) {
    RemoveDead();
    auto& h = Bin().Handles();
    CZRPersistSection section(s, "ScriptObjStoreBin");
    PersistHandleList(s, h, "list");
    // Taken after the handle list has gone through the stream: when loading, this is the number of
    // saved entries, and so of objects to read.
    const uint32_t count = static_cast<uint32_t>(h.size());
    std::deque<uint16_t> loaded;
    for (uint32_t i = 0; i < count; ++i) {
        // When loading, the handles just read are the saved ones and are not looked up; the list
        // is rebuilt from the handles of the loaded objects.
        CZRPersistent* p = s.IsLoading ? nullptr : EntryObject(h[i]);
        // Runs for each entry in both directions, so reading stays in step with writing even when
        // an object is then left out of the list.
        p = s.PersistObject(p, "store_bin_obj", 0);
        if (!s.IsLoading) continue;
        // Only map objects can be stored; anything else a save names is not listed.
        CZRMapObj* o = p ? ZrCast<CZRMapObj>(p) : nullptr;
        if (o) loaded.push_back(static_cast<uint16_t>(o->GetHandle()));
    }
    if (s.IsLoading) h.swap(loaded);
}

// Shows the raw entries without sweeping first, so stale ones appear as well. The text goes to the
// trace and is also returned.
std::string StoreBinDump() {
    std::string out = "\nStore bin contents:\n";
    char line[96];
    int i = 0;
    for (uint16_t e : Bin().Handles()) {
        if (e == kNoHandle) {
            std::snprintf(line, sizeof line, "[%d] : INVALID_HANDLE\n", i);
        } else {
            // The address is for a person reading the trace only.
            std::snprintf(line, sizeof line, "[%d] : this=0x%08" PRIxPTR " handle=%d\n", i,
                          reinterpret_cast<uintptr_t>(GetHandleObject(e)), e);
        }
        out += line;
        ++i;
    }
    DebugTrace("%s", out.c_str());
    return out;
}

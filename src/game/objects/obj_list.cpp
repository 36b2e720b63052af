/*
 * Keeps the table that turns a list's 32-bit index into a live ObjList, together with the list's
 * own operations. The constructor enters the object and the destructor takes it out, so an index
 * resolves only while its list exists. A freed slot is reused under a new generation, which makes
 * the previous index to it miss. Lifetime runs through Release, which deletes a list that has
 * neither owner nor references.
 */
#include "game/objects/obj_list.h"

#include "game/world/world.h"
#include "object/persist_stream.h"

#include <algorithm>
#include <vector>

ZR_IMPLEMENT_CLASS(ObjList, CZRPersistent, "ObjList")

namespace {

constexpr uint32_t kSlotBits = 20;
// The remaining 12 bits hold the generation; the mask, 1048575, is also the highest slot that can
// be named.
constexpr uint32_t kSlotMask = (1u << kSlotBits) - 1;

struct ListSlot {
    ObjList* list = nullptr;
    uint32_t generation = 1;
};

struct ListTable {
    std::vector<ListSlot> slots;  // slot 0 unused: index 0 is no list
    std::vector<uint32_t> free;
    uint32_t live = 0;
};

// The game's lists, kept in the world.
ListTable& Table() {
    std::unique_ptr<ListTable>& table = GetWorld().Part<ListTable>();
    if (!table) table = std::make_unique<ListTable>();
    return *table;
}

uint32_t EnterList(ObjList* list) {
    ListTable& t = Table();
    if (t.slots.empty()) t.slots.resize(1);
    uint32_t slot;
    if (!t.free.empty()) {
        slot = t.free.back();
        t.free.pop_back();
    } else {
        slot = static_cast<uint32_t>(t.slots.size());
        // More than a million lists at once is a runaway script; keep going without an index,
        // such a list can only be reached through its owner.
        if (slot > kSlotMask) return 0;
        t.slots.emplace_back();
    }
    t.slots[slot].list = list;
    ++t.live;
    // Generation 1 in slot 3 gives 0x100003; ObjListFromIndex takes it apart with the same shift
    // and mask.
    return (t.slots[slot].generation << kSlotBits) | slot;
}

void LeaveList(uint32_t index, const ObjList* list) {
    if (index == 0) return;
    ListTable& t = Table();
    uint32_t slot = index & kSlotMask;
    if (slot >= t.slots.size()) return;
    ListSlot& s = t.slots[slot];
    // A list that outlived a table reset has no slot of its own any more.
    if (s.list != list || s.generation != (index >> kSlotBits)) return;
    s.list = nullptr;
    // The generation stays within 12 bits: 4095 + 1 wraps to 0 and becomes 1. Skipping 0 means a
    // bare slot number such as 3 never resolves.
    s.generation = (s.generation + 1) & ((1u << (32 - kSlotBits)) - 1);
    if (s.generation == 0) s.generation = 1;
    t.free.push_back(slot);
    --t.live;
}

}  // namespace

ObjList::ObjList() { m_Index = EnterList(this); }

ObjList::~ObjList() { LeaveList(m_Index, this); }

// Leaves m_Index alone, since it names this object's own table slot and the destructor needs it.
void ObjList::CopyFrom(const ObjList& other) {
    m_Handles = other.m_Handles;
    m_Owned = other.m_Owned;
    m_RefCount = other.m_RefCount;
}

void ObjList::Release() {
    --m_RefCount;
    // The object may be gone after this, so a caller must not touch it again.
    if (m_RefCount <= 0 && m_Owned == 0) delete this;
}

bool ObjList::Contains(uint16_t handle) const {
    return std::find(m_Handles.begin(), m_Handles.end(), handle) != m_Handles.end();
}

bool ObjList::AddUnique(uint16_t handle) {
    if (Contains(handle)) return false;
    m_Handles.push_back(handle);
    return true;
}

bool ObjList::RemoveFirst(uint16_t handle) {
    auto it = std::find(m_Handles.begin(), m_Handles.end(), handle);
    if (it == m_Handles.end()) return false;
    m_Handles.erase(it);
    return true;
}

void ObjList::Persist(CZRPersistStream& s) {
    {
        CZRPersistSection section(s, "objlist");
        PersistHandleList(s, m_Handles, "obj_handle");
    }
    s.PersistInt(m_Owned, "owned");
    // A loaded count is read into this copy to move the stream past it, then dropped.
    int32_t refs = m_RefCount;
    s.PersistInt(refs, "refcount");
    if (s.IsLoading) m_RefCount = 0;
}

ObjList* ObjListFromIndex(uint32_t index) {
    if (index == 0) return nullptr;
    ListTable& t = Table();
    uint32_t slot = index & kSlotMask;
    if (slot == 0 || slot >= t.slots.size()) return nullptr;
    const ListSlot& s = t.slots[slot];
    if (!s.list || s.generation != (index >> kSlotBits)) return nullptr;
    return s.list;
}

ObjList* NewObjList() { return new ObjList(); }

uint32_t ObjListLiveCount() { return Table().live; }

void ResetObjLists() {
    ListTable& t = Table();
    // Deleting a list runs LeaveList, which changes the slots and the free stack, so the lists are
    // gathered before any is deleted.
    std::vector<ObjList*> doomed;
    for (const ListSlot& s : t.slots)
        if (s.list && !s.list->IsOwned()) doomed.push_back(s.list);
    for (ObjList* l : doomed) delete l;
    // Owned lists belong to their owners; forget them without deleting.
    t.slots.clear();
    t.free.clear();
    t.live = 0;
}

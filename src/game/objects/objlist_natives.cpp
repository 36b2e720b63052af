// The ObjList natives that work on the list itself: assignment, indexing, membership, adding and
// removing, and the closest-objects filter.
#include "game/objects/map_obj.h"
#include "game/objects/obj_list.h"
#include "game/objects/obj_native_helpers.h"
#include "game/objects/obj_natives_impl.h"
#include "script/script_value.h"

#include <vector>

namespace {

const std::deque<uint16_t> kNoHandles;
const std::deque<uint16_t>& HandlesOf(const ScriptListArg& a) { return a.list ? a.list->Handles() : kNoHandles; }

void ReportInvalidList(const ScriptListArg& a, const char* fn) {
    if (!a.list) ReportInvalidObject(fn);
}

}  // namespace

// The old value is read before StoreObjListValue overwrites it, and its reference is dropped last,
// once the variable names the new list.
int ListAssign(CScriptStack& st, const ScriptOperand&) {
    ScriptListArg right(st);
    uint8_t* var = ResolveScriptRef(st.PopRef(), kObjListDataSize);
    if (!var) return kNativeDone;
    // The copy comes first: a = a must not lose the handles with the variable's reference.
    ObjList* fresh = NewObjList();
    fresh->Handles() = HandlesOf(right);
    fresh->AddRef();
    ObjListValue old = LoadObjListValue(var);
    ObjListValue v;
    v.list = fresh->GetIndex();
    StoreObjListValue(var, v);
    if (ObjList* l = ResolveObjListRef(old)) l->Release();
    return kNativeDone;
}

int ListCount(CScriptStack& st, const ScriptOperand&) {
    ScriptListArg l(st);
    ReportInvalidList(l, "ObjList::count");
    st.PushI32(static_cast<int32_t>(HandlesOf(l).size()));
    return kNativeDone;
}

// The index is popped before the list. With two handles, 0 and 1 are valid; -1 and 2 report an
// error and push the null handle, so the script still gets a value. A null list counts as empty
// and gives the same range error.
int ListIndex(CScriptStack& st, const ScriptOperand&) {
    int32_t index = st.PopI32();
    ScriptListArg l(st);
    const auto& h = HandlesOf(l);
    if (index < 0 || static_cast<size_t>(index) >= h.size()) {
        ReportScriptErrorf("ObjList::[] : index [%d] out of range", index);
        PushObjValue(st, kNullScriptHandle);
    } else {
        PushObjValue(st, h[static_cast<size_t>(index)]);
    }
    return kNativeDone;
}

int ListContains(CScriptStack& st, const ScriptOperand&) {
    ScriptRef o = st.PopRef();
    ScriptListArg l(st);
    ReportInvalidList(l, "ObjList::Contains");
    PushScriptBool(st, l.list && l.list->Contains(o.handle));
    return kNativeDone;
}

int ListAdd(CScriptStack& st, const ScriptOperand&) {
    ScriptRef o = st.PopRef();
    ScriptListArg l(st);
    ReportInvalidList(l, "ObjList::Add");
    if (l.list) l.list->AddUnique(o.handle);
    return kNativeDone;
}

int ListRemove(CScriptStack& st, const ScriptOperand&) {
    ScriptRef o = st.PopRef();
    ScriptListArg l(st);
    ReportInvalidList(l, "ObjList::Remove");
    if (l.list && !l.list->RemoveFirst(o.handle))
        ReportScriptErrorf("ObjList::Remove: this element does not exist in the list!");
    return kNativeDone;
}

int ListAddList(CScriptStack& st, const ScriptOperand&) {
    ScriptListArg other(st);
    ScriptListArg l(st);
    ReportInvalidList(l, "ObjList::AddList");
    if (!l.list) return kNativeDone;
    // A private copy: the two may be one list.
    std::vector<uint16_t> add(HandlesOf(other).begin(), HandlesOf(other).end());
    for (uint16_t h : add) l.list->AddUnique(h);
    return kNativeDone;
}

// Each handle of the other list removes one occurrence: {a, b, a} less {a} leaves {b, a}. A handle
// that is not found passes without a report, unlike in ListRemove. The copy keeps the loop valid
// when both arguments are one list.
int ListRemoveList(CScriptStack& st, const ScriptOperand&) {
    ScriptListArg other(st);
    ScriptListArg l(st);
    ReportInvalidList(l, "ObjList::RemoveList");
    if (!l.list) return kNativeDone;
    std::vector<uint16_t> remove(HandlesOf(other).begin(), HandlesOf(other).end());
    for (uint16_t h : remove) l.list->RemoveFirst(h);
    return kNativeDone;
}

int ListClear(CScriptStack& st, const ScriptOperand&) {
    ScriptListArg l(st);
    ReportInvalidList(l, "ObjList::Clear");
    if (l.list) l.list->Handles().clear();
    return kNativeDone;
}

namespace {

struct ClosestEntry {
    uint16_t handle;
    bool exists;
    uint32_t dist2;
};

// Strictly closer; a missing object is farther than every existing one and never closer.
bool Closer(const ClosestEntry& a, const ClosestEntry& b) {
    if (!a.exists) return false;
    if (!b.exists) return true;
    return a.dist2 < b.dist2;
}

// Swaps entry i with its parent (i - 1) / 2 until the parent is at least as close. Equal distances
// do not swap, so the earlier entry stays above.
void SiftUp(std::vector<ClosestEntry>& heap, size_t i) {
    while (i > 0 && Closer(heap[i], heap[(i - 1) / 2])) {
        std::swap(heap[i], heap[(i - 1) / 2]);
        i = (i - 1) / 2;
    }
}

}  // namespace

// A bounded heap of the n closest, the closest at the root. When it is full the farthest of the
// scanned leaves makes room; the result keeps heap order after its first entry.
int ListFilterClosest(CScriptStack& st, const ScriptOperand&) {
    int32_t n = st.PopI32();
    TPoint pt = PopScriptPoint(st);
    ScriptListArg l(st);
    ReportInvalidList(l, "ObjList::FilterClosest");
    ObjList* result = NewObjList();
    if (n >= 1) {
        const auto& handles = HandlesOf(l);
        // cap becomes the size of the smallest full binary tree that holds n entries: 3 for n = 3,
        // 7 for n = 4 to 7.
        size_t cap = 1;
        while (cap <= static_cast<size_t>(n)) cap <<= 1;
        cap -= 1;
        std::vector<ClosestEntry> heap;
        heap.reserve(std::min(handles.size(), static_cast<size_t>(n)));
        for (uint16_t h : handles) {
            ClosestEntry e{h, false, 0};
            if (CZRMapObj* o = ResolveObjRef({h, 0})) {
                TPoint p = o->GetPos();
                // Unsigned arithmetic wraps instead of overflowing: a difference of -100 becomes
                // 4294967196, whose square modulo 2^32 is still 10000.
                uint32_t dx = static_cast<uint32_t>(p.x) - static_cast<uint32_t>(pt.x);
                uint32_t dy = static_cast<uint32_t>(p.y) - static_cast<uint32_t>(pt.y);
                e = {h, true, dx * dx + dy * dy};
            }
            if (heap.size() < static_cast<size_t>(n)) {
                heap.push_back(e);
                SiftUp(heap, heap.size() - 1);
                continue;
            }
            ClosestEntry ref = e;
            size_t remembered = SIZE_MAX;
            // Walks the bottom level of the full tree from the right to visit the heap's leaves. A
            // slot at or past n is empty: an odd one stands for its parent, which is then a leaf,
            // and an even one is skipped. For n = 5, cap is 7 and slots 6, 5, 4, 3 give skip, 2,
            // 4, 3.
            for (size_t i = cap - 1;; --i) {
                size_t idx = i;
                bool skip = false;
                if (i >= static_cast<size_t>(n)) {
                    if (i & 1) idx = i / 2;
                    else skip = true;
                }
                // ref starts as the new entry and moves to each farther leaf it meets, so it ends
                // at the farthest. If no leaf is farther than e, nothing is remembered and e is
                // dropped.
                if (!skip && Closer(ref, heap[idx])) {
                    ref = heap[idx];
                    remembered = idx;
                }
                // Tested at the end because i is unsigned: for n = 1 the only slot is 0, and one
                // more --i would wrap.
                if (i == cap / 2) break;
            }
            if (remembered != SIZE_MAX) {
                // The replaced slot is a leaf, so only the path to the root can be out of order
                // and a sift up is enough.
                heap[remembered] = e;
                SiftUp(heap, remembered);
            }
        }
        for (const ClosestEntry& e : heap) result->Handles().push_back(e.handle);
    }
    PushObjListValue(st, result);
    return kNativeDone;
}

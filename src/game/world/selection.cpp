/*
 * Keeps a list of distinct object handles in the order they were added, looking each object up
 * when its handle is added or filtered.
 */
#include "game/world/selection.h"

#include "game/objects/map_obj.h"
#include "game/objects/obj_native_helpers.h"
#include "game/objects/obj_script_types.h"

#include <algorithm>

CZRMapObj* LookupLiveObject(uint16_t handle) {
    CZRMapObj* o = ResolveObjRef(ScriptRef{handle, 0});
    if (!o || IsScriptObjDead(o)) return nullptr;
    return o;
}

void CZRSelection::Add(uint16_t handle) {
    CZRMapObj* o = LookupLiveObject(handle);
    // Template objects are kept out of play.
    if (!o || (o->dwFlags & kMapObjTemplate)) return;
    if (std::find(m_Handles.begin(), m_Handles.end(), handle) == m_Handles.end()) m_Handles.push_back(handle);
}

void CZRSelection::Remove(uint16_t handle) {
    m_Handles.erase(std::remove(m_Handles.begin(), m_Handles.end(), handle), m_Handles.end());
}

void CZRSelection::Refilter() {
    // The swap empties the list first, so Add does not reject the old handles as duplicates;
    // survivors keep their order.
    std::vector<uint16_t> old;
    old.swap(m_Handles);
    for (uint16_t h : old) Add(h);
}

void CZRSelection::AddGroup(const CZRSelection& group) {
    for (uint16_t h : group.m_Handles) Add(h);
}

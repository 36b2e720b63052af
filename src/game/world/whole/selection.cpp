/*
 * Decides which objects may be selected together and keeps a summary of them: type, kind, control
 * and class list. Add holds the rules; it ranks an object by its type, and a higher rank replaces
 * what is held while a lower one is ignored. Refresh replays the held handles through Add, which
 * is how a change of player or a vanished object is worked into the summary. Persist stores the
 * summary beside the handles, so loading does not need to resolve the objects.
 */
#include "game/world/selection.h"

#include "engine/core/errors.h"
#include "game/buildings/item_holder.h"
#include "game/objects/map_obj.h"
#include "game/objects/obj_native_helpers.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/objects/script_obj.h"
#include "game/units/unit.h"
#include "game/world/player.h"
#include "game/world/world.h"
#include "object/persist_stream.h"

#include <algorithm>
#include <string>

namespace {

// A saved list longer than the handle space is damaged.
constexpr uint32_t kMaxSavedHandles = 0x10000;
constexpr uint32_t kMaxSavedClasses = 0x10000;

// Stricter than LookupLiveObject: a live map object that is not a script object gives null too.
CZRScriptObj* ScriptObjOf(uint16_t handle) {
    CZRMapObj* o = ResolveObjRef(ScriptRef{handle, 0});
    if (!o || IsScriptObjDead(o)) return nullptr;
    return ZrCast<CZRScriptObj>(static_cast<CObject*>(o));
}

}  // namespace

CZRMapObj* LookupLiveObject(uint16_t handle) {
    CZRMapObj* o = ResolveObjRef(ScriptRef{handle, 0});
    if (!o || IsScriptObjDead(o)) return nullptr;
    return o;
}

bool CZRSelection::Controls(CZRScriptObj* object) const {
    if (m_Player < 0) return true;
    CZRPlayer* owner = GetWorld().State().GetPlayer(object->GetPlayer());
    // The relation is read from the owner toward the selection's player, not the other way round;
    // an object without an owner record counts as not controlled.
    return owner && (owner->GetRelation(m_Player) & kRelationSharedControl);
}

void CZRSelection::AddClass(CZRScriptClass* cls) {
    if (std::find(m_Classes.begin(), m_Classes.end(), cls) == m_Classes.end()) m_Classes.push_back(cls);
}

// Works in two steps: the object's flags give its category and kind, then control and the
// category's rank decide whether it replaces the selection, joins it or is ignored.
void CZRSelection::Add(uint16_t handle) {
    if (Contains(handle)) return;
    CZRScriptObj* o = ScriptObjOf(handle);
    // Template objects are kept out of play.
    if (!o || !o->GetScriptClass() || (o->dwFlags & kMapObjTemplate)) return;
    int32_t category, kind;
    if (o->dwFlags & kMapObjUnit) {
        auto* unit = ZrCast<CZRUnit>(static_cast<CObject*>(o));
        // A unit inside a holder is ranked below a free one, and a hero there counts as a plain
        // unit.
        if (unit && unit->InHolder()) {
            category = kSelTypeHeldUnit;
            kind = kSelKindUnit;
        } else {
            category = kSelTypeFreeUnit;
            kind = (o->dwFlags & kMapObjHero) ? kSelKindHero : kSelKindUnit;
        }
    } else if (o->dwFlags & kMapObjBuilding) {
        category = kSelTypeBuilding;
        kind = kSelKindBuilding;
    } else if (ZrCast<CZRItemHolder>(static_cast<CObject*>(o))) {
        category = kSelTypeBuilding;
        kind = kSelKindItemHolder;
    } else {
        return;
    }
    const bool controlled = Controls(o);
    // Makes the object the whole selection, replacing handles, classes and summary together so
    // that they cannot disagree.
    auto restart = [&](int32_t control) {
        m_Handles.assign(1, handle);
        m_Classes.assign(1, o->GetScriptClass());
        m_Type = category;
        m_Kind = kind;
        m_Control = control;
    };
    if (!controlled) {
        // An object that is not controlled never joins others, so a selection with control 0 holds
        // a single handle.
        if (m_Type == kSelTypeEmpty) restart(0);
        return;
    }
    // The type values serve as ranks. With a held unit (2) selected, a free unit (3) restarts the
    // selection; a building (1) added after that passes neither test and is dropped.
    if (m_Control == 0 || m_Type < category) {
        restart(1);
        return;
    }
    // Buildings and item holders share one category that does not grow, so a second one is ignored
    // and the first stays.
    if (m_Type == category && category != kSelTypeBuilding) {
        m_Handles.push_back(handle);
        AddClass(o->GetScriptClass());
        m_Kind = kSelKindUnits;
    }
}

void CZRSelection::Remove(uint16_t handle) {
    const auto before = m_Handles.size();
    m_Handles.erase(std::remove(m_Handles.begin(), m_Handles.end(), handle), m_Handles.end());
    if (m_Handles.empty()) {
        Clear();
        return;
    }
    // The handle was not held, so the summary still fits.
    if (m_Handles.size() == before) return;
    CZRScriptObj* o = ScriptObjOf(handle);
    // The class of a vanished object can no longer be asked for, so the class list is rebuilt from
    // the remaining handles.
    if (!o) {
        Refresh();
        return;
    }
    CZRScriptClass* cls = o->GetScriptClass();
    // The handle is already erased here, so the search sees only the other objects; the class
    // stays listed while one of them has it.
    if (FindByClass(cls) == 0xFFFF) m_Classes.erase(std::remove(m_Classes.begin(), m_Classes.end(), cls), m_Classes.end());
}

// The player is kept, so a later Add still judges control for the same one.
void CZRSelection::Clear() {
    m_Handles.clear();
    m_Classes.clear();
    m_Type = kSelTypeEmpty;
    m_Kind = kSelKindEmpty;
    m_Control = 1;
}

void CZRSelection::Refresh() {
    // A copy is needed because Clear empties the list and Add refills it during the loop.
    const std::vector<uint16_t> old = m_Handles;
    Clear();
    for (uint16_t h : old) Add(h);
}

void CZRSelection::SetPlayer(int32_t player) {
    m_Player = player;
    // Control was judged for the previous player, so the held objects have to pass Add again.
    Refresh();
}

void CZRSelection::AddAll(const CZRSelection& other) {
    if (&other == this) return;
    for (uint16_t h : other.m_Handles) Add(h);
}

bool CZRSelection::Contains(uint16_t handle) const {
    return std::find(m_Handles.begin(), m_Handles.end(), handle) != m_Handles.end();
}

CZRMapObj* CZRSelection::First() const {
    // Only resolves the handle; unlike LookupLiveObject it does not test whether the object is
    // dead.
    return m_Handles.empty() ? nullptr : ResolveObjRef(ScriptRef{m_Handles.front(), 0});
}

uint16_t CZRSelection::FindByClass(const CZRScriptClass* cls) const {
    if (!cls) return 0xFFFF;
    for (uint16_t h : m_Handles) {
        CZRScriptObj* o = ScriptObjOf(h);
        if (o && o->GetScriptClass() == cls) return h;
    }
    return 0xFFFF;
}

CZRScriptClass* CZRSelection::CommonClass() const {
    if (m_Classes.empty()) return nullptr;
    CZRScriptClass* common = m_Classes.front();
    // Stops as soon as two classes share no ancestor, and the answer is then null.
    for (size_t i = 1; i < m_Classes.size() && common; ++i) common = CZRScriptClass::CommonAncestor(common, m_Classes[i]);
    return common;
}

bool CZRSelection::IsCommandable() const {
    if (m_Control) return true;
    // Without control the selection holds one object, so First is the building that is tested.
    if (m_Kind != kSelKindBuilding) return false;
    CZRMapObj* first = First();
    CZRScriptClass* cls = first ? first->GetScriptClass() : nullptr;
    return cls && cls->IsHeirOf("Stonehenge");
}

void CZRSelection::Persist(CZRPersistStream& s) {
    CZRPersistSection selection(s, "selection");
    {
        CZRPersistSection list(s, "sel_list");
        // The count goes ahead of the handles, because loading must size the list before the
        // shared loop can fill it.
        uint32_t count = static_cast<uint32_t>(m_Handles.size());
        {
            CZRPersistXMLSection props(s, "properties");
            s.PersistDword(count, "count");
        }
        if (s.IsLoading) {
            // Tested before the list is sized, so a damaged count cannot cause a huge allocation.
            if (count > kMaxSavedHandles) throw CZRPersistException(ERR_INVALIDFORMAT);
            m_Handles.assign(count, 0xFFFF);
        }
        for (uint16_t& h : m_Handles) {
            CZRPersistXMLSection object(s, "object");
            s.PersistWord(h, "sel_item");
        }
    }
    s.PersistInt(m_Type, "type");
    s.PersistInt(m_Kind, "kind");
    s.PersistInt(m_Control, "control");
    s.PersistInt(m_Player, "id");
    uint32_t classes = static_cast<uint32_t>(m_Classes.size());
    s.PersistDword(classes, "classes");
    if (s.IsLoading) {
        if (classes > kMaxSavedClasses) throw CZRPersistException(ERR_INVALIDFORMAT);
        m_Classes.assign(classes, nullptr);
    }
    for (CZRScriptClass*& cls : m_Classes) {
        // Classes are stored by name and looked up again on loading; one that is not found keeps
        // its place in the list as null.
        std::string name = cls ? cls->GetName() : std::string();
        s.PersistString(name, "classid");
        if (s.IsLoading) {
            CZRSCRegistry* registry = GetSCRegistry();
            cls = registry ? registry->FindClass(name.c_str()) : nullptr;
        }
    }
}

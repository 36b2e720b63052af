/*
 * Carries go-talk requests through their stages. Add appends an entry, StartGoTalk writes the sent
 * unit and its target into it, MarkMet turns its cango to 1, GetState reports that, and Remove
 * erases the entry. Sides are kept as bare handles and resolved again whenever an entry is
 * matched, so a query whose contents change can match differently from one call to the next. The
 * list is owned by the world as one of its parts. Creating it also hands PartnersOf to the
 * feedback code, and deleting it withdraws that function first.
 */
#include "scenario/wait_list.h"

#include "engine/core/errors.h"
#include "game/objects/cmd.h"
#include "game/objects/combat_rules.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/script_obj.h"
#include "game/queries/query.h"
#include "game/queries/query_script_values.h"
#include "game/units/feedback.h"
#include "game/world/world.h"
#include "object/persist_stream.h"

#include <algorithm>
#include <memory>

namespace wait_list_detail {


// Gives null both for a handle that resolves to nothing and for a map object that is not a script
// object, so callers need only one test.
CZRScriptObj* ScriptObjOf(uint16_t handle) {
    CZRMapObj* o = ResolveObjRef(ScriptRef{handle, 0});
    return o ? ZrCast<CZRScriptObj>(static_cast<CObject*>(o)) : nullptr;
}

// The objects a side stands for: a query's contents, or the object itself.
void AppendSide(uint16_t side, std::vector<uint16_t>* out) {
    // The query test comes first, so an empty query adds nothing and does not fall through to the
    // object test.
    if (CZRAQuery* q = ResolveQueryHandle(side)) {
        for (uint16_t h : q->GetList()) out->push_back(h);
    } else if (ScriptObjOf(side)) {
        out->push_back(side);
    }
}

// std::unique drops only equal neighbours, so the sort has to come first: {7, 3, 7} becomes {3, 7,
// 7} and then {3, 7}.
void SortUnique(std::vector<uint16_t>* out) {
    std::sort(out->begin(), out->end());
    out->erase(std::unique(out->begin(), out->end()), out->end());
}

// Clears the output before looking for the list, so a caller gets an empty vector and false when
// no list exists.
bool PartnersOf(uint16_t waiting, std::vector<uint16_t>* partners) {
    partners->clear();
    CZRWaitList* list = GetWaitList();
    if (!list) return false;
    list->GetTargetsOf(waiting, partners);
    return !partners->empty();
}

}  // namespace wait_list_detail

using namespace wait_list_detail;

// A plain object handle must still resolve to a script object; a stale handle does not match even
// itself.
bool WaitSideMatches(uint16_t side, uint16_t object) {
    if (CZRAQuery* q = ResolveQueryHandle(side)) return q->Contains(object);
    return side == object && ScriptObjOf(side) != nullptr;
}

size_t CZRWaitList::FindMatch(size_t from, uint16_t object, const std::vector<uint16_t>& candidates, uint16_t* candidate) {
    for (size_t i = from; i < m_Entries.size(); ++i) {
        const TWaitInfo& e = m_Entries[i];
        if (!WaitSideMatches(e.querytarget, object)) continue;
        // For a source query the order of the candidates decides: with a query holding 5 and 9 and
        // candidates {9, 5}, the answer is 9. A single source object only has to be somewhere
        // among them. The candidate output is written only on a match.
        if (CZRAQuery* q = ResolveQueryHandle(e.querysrc)) {
            for (uint16_t c : candidates)
                if (q->Contains(c)) {
                    *candidate = c;
                    return i;
                }
        } else if (ScriptObjOf(e.querysrc) &&
                   std::find(candidates.begin(), candidates.end(), e.querysrc) != candidates.end()) {
            *candidate = e.querysrc;
            return i;
        }
    }
    return m_Entries.size();
}

// Looks at the sides alone, not at cango, sight or the unit's current command, so it can be true
// where StartGoTalk then sends nobody.
bool CZRWaitList::CanTalk(uint16_t object, const std::vector<uint16_t>& candidates) {
    if (!ScriptObjOf(object)) return false;
    uint16_t candidate = kWaitNoObject;
    return FindMatch(0, object, candidates, &candidate) < m_Entries.size();
}

bool CZRWaitList::StartGoTalk(uint16_t object, const std::vector<uint16_t>& candidates) {
    CZRScriptObj* x = ScriptObjOf(object);
    if (!x) return false;
    // FindMatch moves i to the matching entry and the loop's ++i steps past it, so a rejected
    // match at entry 1 resumes the search at entry 2.
    for (size_t i = 0;; ++i) {
        uint16_t candidate = kWaitNoObject;
        i = FindMatch(i, object, candidates, &candidate);
        if (i >= m_Entries.size()) return false;
        CZRScriptObj* u = ScriptObjOf(candidate);
        // The null test on u must stay ahead of the sight and method tests, which dereference it.
        if (m_Entries[i].cango != 0 || !u || !IsInSight(u->GetCombatant(), x->GetCombatant()) || u->GetMethod() == "go_talk")
            continue;
        TCmdArgs args;
        args.target = object;
        CZRCmd* cmd = CZRCmd::Create(u, "go_talk", 2, args);
        // A unit whose class has no "go_talk" cannot be sent.
        if (!cmd) continue;
        // MarkMet later compares exactly this pair. While cango is 0 another unit can be sent for
        // the same entry, and its handle then replaces the earlier one.
        m_Entries[i].objsource = candidate;
        m_Entries[i].objtarget = object;
        u->AddCommand(cmd, true);
        return true;
    }
}

// There is no check for duplicates: the same sides added twice make two entries, and Remove takes
// out one per call.
void CZRWaitList::Add(uint16_t source, uint16_t target) {
    TWaitInfo e;
    e.querysrc = source;
    e.querytarget = target;
    m_Entries.push_back(e);
}

bool CZRWaitList::Remove(uint16_t source, uint16_t target) {
    for (auto it = m_Entries.begin(); it != m_Entries.end(); ++it)
        if (it->querysrc == source && it->querytarget == target) {
            m_Entries.erase(it);
            return true;
        }
    return false;
}

// The outputs may be null and are written only when the state is 1, so callers preset them.
int32_t CZRWaitList::GetState(uint16_t source, uint16_t target, uint16_t* objsource, uint16_t* objtarget) {
    for (const TWaitInfo& e : m_Entries)
        if (e.querysrc == source && e.querytarget == target) {
            if (e.cango == 1) {
                if (objsource) *objsource = e.objsource;
                if (objtarget) *objtarget = e.objtarget;
            }
            return e.cango;
        }
    return 2;
}

int32_t CZRWaitList::HasNoMetEntry(uint16_t objsource, uint16_t objtarget) {
    for (const TWaitInfo& e : m_Entries)
        if (e.cango == 1 && e.objsource == objsource && e.objtarget == objtarget) return 0;
    return 1;
}

bool CZRWaitList::MarkMet(uint16_t objsource, uint16_t objtarget) {
    CZRScriptObj* u = ScriptObjOf(objsource);
    CZRScriptObj* t = ScriptObjOf(objtarget);
    if (!u || !t || u->IsDead() || t->IsDead()) return false;
    // Entries already met are passed over, so a repeated call for the same pair cannot mark one
    // entry twice.
    for (TWaitInfo& e : m_Entries)
        if (e.cango == 0 && e.objsource == objsource && e.objtarget == objtarget) {
            e.cango = 1;
            return true;
        }
    return false;
}

void CZRWaitList::GetAllSources(std::vector<uint16_t>* out) {
    out->clear();
    for (const TWaitInfo& e : m_Entries) AppendSide(e.querysrc, out);
    SortUnique(out);
}

void CZRWaitList::GetAllTargets(std::vector<uint16_t>* out) {
    out->clear();
    for (const TWaitInfo& e : m_Entries) AppendSide(e.querytarget, out);
    SortUnique(out);
}

void CZRWaitList::GetTargetsOf(uint16_t object, std::vector<uint16_t>* out) {
    out->clear();
    if (object == kWaitNoObject || !ScriptObjOf(object)) return;
    for (const TWaitInfo& e : m_Entries)
        if (WaitSideMatches(e.querysrc, object)) AppendSide(e.querytarget, out);
    SortUnique(out);
}

// One routine both saves and loads: when loading, the vector is resized first so that the loop
// below has entries to fill.
void CZRWaitList::Persist(CZRPersistStream& stream) {
    CZRPersistSection section(stream, "WaitList");
    int32_t length = static_cast<int32_t>(m_Entries.size());
    stream.PersistInt(length, "Length");
    if (stream.IsLoading) {
        // Every entry takes at least nine bytes.
        if (length < 0 || length > (1 << 20)) throw CZRPersistException(ERR_INVALIDFORMAT);
        // The product is taken in 64 bits, and the check precedes the allocation, so a length the
        // remaining data cannot hold is refused early.
        if (CZRPersistPort* port = stream.GetPort(); port && static_cast<uint64_t>(length) * 9 > port->Remaining())
            throw CZRPersistException(ERR_INVALIDFORMAT);
        m_Entries.assign(static_cast<size_t>(length), TWaitInfo());
    }
    for (TWaitInfo& e : m_Entries) {
        CZRPersistSection info(stream, "WaitInfo");
        uint8_t cango = e.cango ? 1 : 0;
        stream.PersistByte(cango, "cango");
        e.cango = cango ? 1 : 0;
        stream.PersistHandle(e.querysrc, "querysrc");
        stream.PersistHandle(e.querytarget, "querytarget");
        stream.PersistHandle(e.objsource, "objsource");
        stream.PersistHandle(e.objtarget, "objtarget");
    }
}

CZRWaitList* GetWaitList() { return GetWorld().Part<CZRWaitList>().get(); }

CZRWaitList* CreateWaitList() {
    // This is a reference to the world's own pointer, so assigning to it hands the list to the
    // world.
    std::unique_ptr<CZRWaitList>& list = GetWorld().Part<CZRWaitList>();
    if (!list) {
        list = std::make_unique<CZRWaitList>();
        SetFeedbackWaitPartners(PartnersOf);
    }
    return list.get();
}

void DeleteWaitList() {
    std::unique_ptr<CZRWaitList>& list = GetWorld().Part<CZRWaitList>();
    if (!list) return;
    SetFeedbackWaitPartners(nullptr);
    list.reset();
}

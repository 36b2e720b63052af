#include "game/queries/group_query.h"

#include "game/objects/map_obj.h"
#include "game/objects/obj_native_helpers.h"
#include "game/objects/script_obj.h"
#include "game/queries/name_registry.h"
#include "game/queries/party_query.h"
#include "game/units/experience.h"
#include "game/units/hero.h"
#include "game/units/unit.h"
#include "game/world/ports/computer_player.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "object/persist_stream.h"
#include "object/thread_manager.h"
#include "game/objects/item.h"
#include "game/objects/item_factory.h"

#include <algorithm>
#include <vector>

ZR_IMPLEMENT_CLASS(CZRGroupQuery, CZRAQuery, "CZRGroupQuery")
ZR_IMPLEMENT_CLASS(CZRNamedObjQuery, CZRGroupQuery, "CZRNamedObjQuery")

namespace group_query_detail {

CZRMapObj* MapObjOf(uint16_t handle) {
    void* entry = GetHandleObject(handle);
    return entry ? ZrCast<CZRMapObj>(static_cast<CHandleObject*>(entry)) : nullptr;
}

bool Listed(const TQueryList& list, uint16_t handle) { return std::find(list.begin(), list.end(), handle) != list.end(); }

// The AI switch off while a copy is built, back to its state afterwards.
class CSpawnNotifyOff {
public:
    CSpawnNotifyOff() : m_Old(GetWorld().SetAINotify(false)) {}
    ~CSpawnNotifyOff() { GetWorld().SetAINotify(m_Old); }
    CSpawnNotifyOff(const CSpawnNotifyOff&) = delete;
    CSpawnNotifyOff& operator=(const CSpawnNotifyOff&) = delete;

private:
    bool m_Old;
};

// One copy of a template unit (see the header comment); null when the template is no unit or
// the clone fails. holder: the copy enters it instead of standing at the template's place.
CZRMapObj* SpawnCopy(CZRMapObj* templ, CZRMapObj* holder) {
    auto* source = ZrCast<CZRUnit>(templ);
    if (!source) {
        // A map may list a building or a plain script object as a template; it has no copy.
        ReportScriptErrorf("Template object %d is not a unit and cannot be spawned", static_cast<int>(templ->GetHandle()));
        return nullptr;
    }
    CZRUnit* copy = nullptr;
    {
        CSpawnNotifyOff off;
        CZRMapObj* made = source->Clone();
        copy = made ? ZrCast<CZRUnit>(made) : nullptr;
        if (!copy) {
            delete made;
            return nullptr;
        }
        copy->dwFlags &= ~kMapObjTemplate;
        if (copy->Cell) CZRMapObj::RecalcCellFlags(copy->Cell);
        uint32_t add = kMapObjUnit;
        if (ZrCast<CZRHero>(copy)) add |= kMapObjHero;
        copy->dwFlags |= add;
        if (copy->Cell) copy->Cell->flags |= add;
        if (copy->dwFlags & kMapObjPartyMember) AddToParty(copy);

        if (holder) {
            copy->EnterHolder(static_cast<uint16_t>(holder->GetHandle()), true);
        } else {
            copy->SetPos(templ->GetPos(), true, true);
            const TPoint dir = templ->GetDir();
            copy->SetDir(dir.x, dir.y);
        }

        // Names and groups are collected first: naming the copy changes the named-objects
        // registry, and joining a group must not happen while a registry is walked.
        const auto th = static_cast<uint16_t>(templ->GetHandle());
        std::vector<std::string> names;
        GetTemplateNamedObjRegistry().ForEachEntry([&](const std::string& name, CZRAQuery* q) {
            if (q->Contains(th)) names.push_back(name);
        });
        for (const std::string& name : names) copy->SetName(name);
        std::vector<CZRGroupQuery*> groups;
        GetGroupRegistry().ForEachEntry([&](const std::string&, CZRAQuery* q) {
            auto* g = ZrCast<CZRGroupQuery>(q);
            if (g && Listed(g->Templates(), th) && std::find(groups.begin(), groups.end(), g) == groups.end())
                groups.push_back(g);
        });
        for (CZRGroupQuery* g : groups) g->AddObj(copy);

        // The copy carries exactly the template's item types, as new items.
        while (copy->GetItemCount() > 0) copy->RemoveItemAt(copy->GetItemCount() - 1, true);
        for (int32_t i = 0; i < source->GetItemCount(); ++i) {
            CZRItem* item = source->GetItem(i);
            CZRItem* made = item ? CreateItemByType(item->GetTypeName().c_str()) : nullptr;
            if (made && !copy->AddItem(made)) delete made;
        }
    }
    AIOnObjectAdded(copy);
    return copy;
}

}  // namespace group_query_detail

using group_query_detail::Listed;
using group_query_detail::MapObjOf;

// CZRGroupQuery.

CZRGroupQuery::CZRGroupQuery(CZRThreadManager* scheduler, bool synchronised) : CZRAQuery(scheduler, synchronised) {
    m_RefCount = 1;
}

CZRGroupQuery* CZRGroupQuery::Create() { return new CZRGroupQuery(GetGameScheduler(0), true); }

CZRGroupQuery::~CZRGroupQuery() { RemoveQueryFromNameRegistries(this); }

void CZRGroupQuery::PersistQueryBase(CZRPersistStream& stream) { CZRAQuery::Persist(stream); }

void CZRGroupQuery::Persist(CZRPersistStream& stream) {
    CZRPersistSection section(stream, "CZRGroupQuery");
    PersistQueryBase(stream);
    CZRNameRegistry& reg = GetGroupRegistry();
    std::string name;
    if (!stream.IsLoading && reg.FindNameOf(this, &name)) throw CZRPersistException(ERR_NOTFOUND);
    stream.PersistString(name, "name");
    if (stream.IsLoading) {
        if (reg.ContainsQuery(this)) reg.RenameGroup(name, this);
        else reg.AddGroup(name, this);
    }
    PersistHandleList(stream, m_List, "QueryList", "data");
    PersistHandleList(stream, m_Templates, "TemplatesList", "template_object");
    PersistHandleList(stream, m_JustSpawned, "JustSpawnedList", "template_object");
}

bool CZRGroupQuery::IsValid() { return GetGroupRegistry().ContainsQuery(this); }

bool CZRGroupQuery::ContainsObj(const CZRMapObj* obj) {
    if (!obj) return false;
    return std::any_of(m_List.begin(), m_List.end(), [obj](uint16_t h) { return MapObjOf(h) == obj; });
}

void CZRGroupQuery::AddObj(CZRMapObj* obj) {
    if (!obj) return;
    const auto h = static_cast<uint16_t>(obj->GetHandle());
    TQueryList& list = !GetWorld().State().editor && (obj->dwFlags & kMapObjTemplate) ? m_Templates : m_List;
    if (!Listed(list, h)) list.push_back(h);
}

void CZRGroupQuery::AddHandle(uint16_t handle) {
    if (CZRMapObj* o = MapObjOf(handle)) AddObj(o);
}

void CZRGroupQuery::RemoveObj(uint16_t handle) {
    auto it = std::find(m_List.begin(), m_List.end(), handle);
    if (it != m_List.end()) m_List.erase(it);
}

void CZRGroupQuery::RemoveObj(const CZRMapObj* obj) {
    if (obj) RemoveObj(static_cast<uint16_t>(obj->GetHandle()));
}

void CZRGroupQuery::ModLevel(int32_t delta) {
    auto raise = [delta](CZRUnit* u) {
        const int32_t level = LevelFromExperience(u->GetExperience()) + delta;
        u->SetExperience(ExperienceForLevel(level), true);
    };
    // Copies: raising experience runs no script, but the lists belong to this query.
    const TQueryList members = m_List, templates = m_Templates;
    for (uint16_t h : members) {
        CZRMapObj* o = MapObjOf(h);
        if (o && (o->dwFlags & kMapObjUnit))
            if (auto* u = ZrCast<CZRUnit>(o)) raise(u);
    }
    for (uint16_t h : templates)
        if (auto* u = ZrCast<CZRUnit>(MapObjOf(h))) raise(u);
}

const TQueryList& CZRGroupQuery::SpawnGroup() { return SpawnGroupInHolder(nullptr); }

const TQueryList& CZRGroupQuery::SpawnGroupInHolder(CZRMapObj* holder) {
    m_JustSpawned.clear();
    const TQueryList templates = m_Templates;
    for (uint16_t h : templates) {
        CZRMapObj* templ = MapObjOf(h);
        if (!templ) continue;
        if (CZRMapObj* copy = group_query_detail::SpawnCopy(templ, holder))
            m_JustSpawned.push_back(static_cast<uint16_t>(copy->GetHandle()));
    }
    return m_JustSpawned;
}

// CZRNamedObjQuery.

CZRNamedObjQuery* CZRNamedObjQuery::Create() { return new CZRNamedObjQuery(GetGameScheduler(0), true); }

void CZRNamedObjQuery::Persist(CZRPersistStream& stream) {
    CZRPersistSection section(stream, "CZRNamedObjQuery");
    PersistQueryBase(stream);
    uint8_t which = 0;
    std::string name;
    if (!stream.IsLoading) {
        if (!GetNamedObjRegistry().FindNameOf(this, &name)) which = 0;
        else if (!GetTemplateNamedObjRegistry().FindNameOf(this, &name)) which = 1;
        else throw CZRPersistException(ERR_NOTFOUND);
    }
    stream.PersistByte(which, "whichregistry");
    stream.PersistString(name, "name");
    if (stream.IsLoading) {
        CZRNameRegistry& reg = which == 0 ? GetNamedObjRegistry() : GetTemplateNamedObjRegistry();
        if (reg.ContainsQuery(this)) reg.RenameNamedObj(name, this);
        else reg.AddNamedObj(name, this);
    }
    PersistHandleList(stream, m_List, "QueryList", "data");
}

bool CZRNamedObjQuery::IsValid() { return GetNamedObjRegistry().ContainsQuery(this); }

CZRNameRegistry* CZRNamedObjQuery::FindOwnRegistry() const {
    if (GetNamedObjRegistry().ContainsQuery(this)) return &GetNamedObjRegistry();
    if (GetTemplateNamedObjRegistry().ContainsQuery(this)) return &GetTemplateNamedObjRegistry();
    return nullptr;
}

void CZRNamedObjQuery::SetObject(CZRMapObj* obj) {
    if (!obj) return;
    RemoveDead();
    const auto h = static_cast<uint16_t>(obj->GetHandle());
    if (Listed(m_List, h)) return;
    if (m_List.empty()) {
        m_List.push_back(h);
        if (auto* so = ZrCast<CZRScriptObj>(obj)) so->SetNameHandle(static_cast<uint16_t>(GetHandle()));
        return;
    }
    // The name is taken by a living object: the new object gets a query of its own under the
    // same name, in the registry that holds this one. A query in no registry has no name to
    // give, so the object is not taken.
    CZRNameRegistry* reg = FindOwnRegistry();
    std::string name;
    if (!reg || reg->FindNameOf(this, &name)) return;
    CZRNamedObjQuery* second = Create();
    second->Start();
    reg->AddNamedObj(name, second);
    second->SetObject(obj);
}

CZRMapObj* CZRNamedObjQuery::GetObject() { return m_List.empty() ? nullptr : MapObjOf(m_List.front()); }

CZRMapObj* CZRNamedObjQuery::SpawnNamed() {
    CZRMapObj* templ = GetObject();
    if (!templ || !(templ->dwFlags & kMapObjTemplate)) return nullptr;
    return group_query_detail::SpawnCopy(templ, nullptr);
}

std::vector<CZRGroupQuery*> GetAllGroups() {
    std::vector<CZRGroupQuery*> out;
    GetGroupRegistry().ForEachEntry([&](const std::string&, CZRAQuery* q) {
        auto* g = ZrCast<CZRGroupQuery>(q);
        if (g && std::find(out.begin(), out.end(), g) == out.end()) out.push_back(g);
    });
    return out;
}

void RemoveObjectFromGroups(uint16_t handle) {
    std::vector<CZRGroupQuery*> groups;
    for (CZRNameRegistry* reg : {&GetGroupRegistry(), &GetNamedObjRegistry(), &GetTemplateNamedObjRegistry()})
        reg->ForEachEntry([&](const std::string&, CZRAQuery* q) {
            if (auto* g = ZrCast<CZRGroupQuery>(q)) groups.push_back(g);
        });
    for (CZRGroupQuery* g : groups) g->RemoveObj(handle);
}

// The names of script objects.

namespace group_query_detail {

// The object's own named query: the one its name handle names, when it holds the object.
CZRNamedObjQuery* OwnNamedQuery(CZRScriptObj* obj) {
    if (obj->GetNameHandle() == 0xFFFF) return nullptr;
    void* entry = GetHandleObject(obj->GetNameHandle());
    auto* q = entry ? ZrCast<CZRNamedObjQuery>(static_cast<CHandleObject*>(entry)) : nullptr;
    return q && q->ContainsObj(obj) ? q : nullptr;
}

}  // namespace group_query_detail

std::string CZRScriptObj::GetName() {
    CZRNamedObjQuery* q = group_query_detail::OwnNamedQuery(this);
    return q ? GetNamedObjName(q) : std::string();
}

void CZRScriptObj::SetName(const std::string& name) {
    CZRNamedObjQuery* q = group_query_detail::OwnNamedQuery(this);
    if (name.empty()) {
        if (!q) return;
        // The query leaves every registry and lets the object go. Script values may still hold
        // it, so only the registry's own reference is given back: the query ends with the last
        // holder, empty, instead of under a holder's feet.
        RemoveQueryFromNameRegistries(q);
        q->RemoveObj(this);
        SetNameHandle(0xFFFF);
        q->Release();
        return;
    }
    if (q) {
        if (CZRNameRegistry* reg = q->FindOwnRegistry()) {
            std::string current;
            reg->FindNameOf(q, &current);
            if (current != name) reg->RenameNamedObj(name, q);
            return;
        }
    }
    CZRNamedObjQuery* target = GetNamedObjRegistry().FindNamedObj(name);
    if (!target) {
        target = CZRNamedObjQuery::Create();
        target->Start();
        GetNamedObjRegistry().AddNamedObj(name, target);
    }
    target->SetObject(this);
}

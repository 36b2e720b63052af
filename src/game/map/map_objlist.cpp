// The object list "map.obj.xml": CZRMapFiles' writer and reader, and Map.Import.
#include "game/map/map_files.h"

#include "engine/files/content_report.h"

#include "engine/core/scope_trace.h"
#include "engine/core/text.h"
#include "engine/files/file.h"
#include "engine/files/mounts.h"
#include "game/buildings/building.h"
#include "game/buildings/settlement.h"
#include "game/map/map.h"
#include "game/objects/map_obj.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/objects/script_obj.h"
#include "game/queries/group_query.h"
#include "game/queries/name_registry.h"
#include "game/queries/party_query.h"
#include "game/units/warehouse.h"
#include "game/world/ports/computer_player.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "object/object_log.h"

#include <string>
#include <vector>

namespace map_objlist_detail {

// Written in front of each element and attribute rather than after it, so every piece begins its
// own line whatever came before.
constexpr const char* kEol = "\r\n";

// The depth must not be negative, as the cast would turn it into a huge length.
std::string Tabs(int depth) { return std::string(static_cast<size_t>(depth), '\t'); }

// Writes exactly the characters of the text, without a terminating zero.
ErrName Put(CFile* file, const std::string& text) {
    return file->Write(text.data(), static_cast<uint32_t>(text.size()));
}

// One attribute on its own line, one tab deeper than its element.
std::string Attr(int depth, const char* name, const std::string& value) {
    // The value is escaped here and unescaped again by TextAttr. Attr(2, "num", "7") gives a line
    // end, three tabs and num="7".
    return std::string(kEol) + Tabs(depth + 1) + name + "=\"" + EscapeXMLText(value.c_str()) + "\"";
}

// Finds the first attribute of that name, ignoring case. The answer points into the element and is
// still escaped; null means absent, which differs from an empty value.
const char* AttrValue(const TXMLElement* e, const char* name) {
    for (uint32_t i = 0; i < e->attributeCount; ++i)
        if (!StrCompareNoCase(e->attributes[i].name, name)) return e->attributes[i].value;
    return nullptr;
}

// A missing attribute and an empty one both come back as an empty string; callers that must tell
// them apart use AttrValue.
std::string TextAttr(const TXMLElement* e, const char* name) {
    const char* v = AttrValue(e, name);
    return v ? UnescapeXMLText(v) : std::string();
}

// An integer attribute; `fallback` when it is missing or no number.
int32_t IntAttr(const TXMLElement* e, const char* name, int32_t fallback) {
    const char* v = AttrValue(e, name);
    int32_t out = 0;
    // XMLAttrToInt answers an error, so non-null means no number. Callers choose a fallback that
    // their own check refuses, such as -1 for an id.
    if (!v || XMLAttrToInt(v, &out)) return fallback;
    return out;
}

}  // namespace map_objlist_detail

void ReportUnmadeObject(const std::string& file, uint32_t line, const std::string& className, const char* consequence) {
    CZRSCRegistry* reg = GetSCRegistry();
    // Without a registry neither case can be told from the other, so nothing is reported.
    if (!reg) return;
    // The class is known, so the trouble lies in its built-in class, which the message names.
    if (CZRScriptClass* cls = reg->FindClass(className.c_str())) {
        ContentWarning(file, line, "objects of class %s cannot be made (cpp_class \"%s\"); %s", className.c_str(),
                       cls->GetCppClass().c_str(), consequence);
        return;
    }
    // All known names are gathered so that DidYouMean can offer one close to the unknown name.
    std::vector<std::string> known;
    for (const auto& entry : reg->GetClassMap()) known.push_back(entry.first);
    ContentWarning(file, line, "unknown class %s%s; %s", QuoteValue(className).c_str(), DidYouMean(className, known).c_str(),
                   consequence);
}

bool IsObjectPlayer(const char* value) {
    int32_t player = 0;
    // A null value is refused before parsing. The range is the one used in files, 1 to 16, not the
    // index from 0.
    return value && ParseContentInt(value, &player) && player >= 1 && player <= kPlayerCount;
}

// Only reports: the object itself is not touched here, and a value that is taken leaves no
// message.
bool CheckObjectPlayer(const std::string& file, uint32_t line, const std::string& value, const std::string& className) {
    if (IsObjectPlayer(value.c_str())) return true;
    ContentError(file, line, "player %s of an object of class %s is not 1 to %d; refused, the object goes to player 15",
                 QuoteValue(value).c_str(), className.c_str(), static_cast<int>(kPlayerCount));
    return false;
}

namespace map_objlist_detail {

// A null element or an element without a name matches nothing; case is ignored.
bool IsName(const TXMLElement* e, const char* name) { return e && e->name && !StrCompareNoCase(e->name, name); }

// Every map object in slot order (rows, then the 128 columns of a row, then each slot's list).
template <class F> ErrName WalkMapObjects(CZRMap& map, F f) {
    // The callback answers null to go on, also for objects it skips; its first error stops the
    // walk and is returned. The link to the next object is read after the callback, so the
    // callback must not remove the object it was given.
    CZRObjGrid& grid = map.GetObjGrid();
    for (int32_t row = 0; row < grid.GetRows(); ++row)
        for (int32_t col = 0; col < CZRMap::kSlotsPerRow; ++col)
            for (CZRGridObj* g = grid.GetCell(col, row)->first; g; g = g->NextInCell)
                if (ErrName err = f(CZRMapObj::FromGrid(g))) return err;
    return nullptr;
}

// Null for a handle that leads nowhere, for an object of another kind and for one already dead, so
// callers need only one check.
CZRScriptObj* LiveScriptObj(uint16_t handle) {
    auto* h = static_cast<CHandleObject*>(GetHandleObject(handle));
    CZRScriptObj* o = h ? ZrCast<CZRScriptObj>(h) : nullptr;
    return o && !o->IsDead() ? o : nullptr;
}

}  // namespace map_objlist_detail

// Writing.

int32_t CZRMapFiles::GetExportNumber(const CZRMapObj* obj) const {
    // Looks up with find, because indexing the map would add an entry for each object asked about.
    auto it = m_Numbers.find(obj);
    return it == m_Numbers.end() ? -1 : it->second;
}

ErrName CZRMapFiles::WriteObject(CFile* file, CZRMapObj* obj, int depth) {
    using namespace map_objlist_detail;
    // The number is taken and recorded before anything is written: the first object gets 0, the
    // next 1. Groups and the party look it up later in the same save.
    const int32_t num = m_Count++;
    m_Numbers[obj] = num;
    std::string text = kEol + Tabs(depth) + "<scriptobj";
    // The script class is used unchecked, so callers must pass only objects that have one; both
    // walks in WriteMapObjXML filter for that.
    text += Attr(depth, "class", obj->GetScriptClass()->GetName());
    text += Attr(depth, "num", std::to_string(num));
    if (ErrName err = Put(file, text)) return err;
    // The element is still open at this point: the object adds its own attributes, and only then
    // does the line below close it.
    if (ErrName err = obj->WriteMapProps(file)) return err;
    return Put(file, "/>");
}

ErrName CZRMapFiles::WriteObjectRefs(CFile* file, const std::vector<uint16_t>& handles, int depth, const char* tag) {
    using namespace map_objlist_detail;
    for (uint16_t h : handles) {
        CZRScriptObj* o = LiveScriptObj(h);
        // Members that are gone are left out silently; only a live object without a number is
        // logged.
        if (!o) continue;
        // The numbers exist only once the objects are written, so this must come after them. A
        // building whose settlement was not written, for example, has none.
        const int32_t num = GetExportNumber(o);
        if (num < 0) {
            ObjectLog("Map Object was not exported,but is in a group!");
            continue;
        }
        if (ErrName err = Put(file, kEol + Tabs(depth) + "<" + tag + Attr(depth, "num", std::to_string(num)) + "/>"))
            return err;
    }
    return nullptr;
}

ErrName CZRMapFiles::WriteMapObjXML(CFile* file) {
    using namespace map_objlist_detail;
    // Starting over lets one instance write more than once without numbers from an earlier save
    // turning up in the groups.
    m_Numbers.clear();
    m_Count = 0;
    if (ErrName err = Put(file, "\t<mapobject>")) return err;

    // Free objects: everything with a script class that is not a building.
    ErrName err = WalkMapObjects(m_Map, [&](CZRMapObj* o) -> ErrName {
        // Buildings wait for the settlement pass: the reader drops a building whose settlement it
        // cannot find, so the settlement has to come first in the file.
        if (!o->GetScriptClass() || (o->dwFlags & kMapObjBuilding)) return nullptr;
        return WriteObject(file, o, 2);
    });
    if (err) return err;

    // Settlements with their buildings, in index order.
    std::vector<uint16_t> handles;
    // The index becomes the id in the file, and the reader asks for the settlement under that same
    // id.
    for (int32_t i = 0; i < m_Map.GetSettlementCount(); ++i) {
        auto* s = ZrCast<CZRSettlement>(m_Map.GetSettlement(i));
        if (!s) continue;
        s->GetBuildingHandles(&handles);
        // A settlement without buildings gets no record, so it does not return from the list.
        if (handles.empty()) continue;
        // May be null; the four resource values below are then written as 0. Resource 0 is gold
        // and 1 is food.
        CZRWarehouse* store = s->GetWarehouse();
        std::string text = kEol + Tabs(2) + "<settlement";
        text += Attr(2, "id", std::to_string(i));
        // Players count from 0 in memory and from 1 in the file: index 14 is written as 15, and
        // ReadSettlement subtracts the one again.
        text += Attr(2, "player", std::to_string(s->player + 1));
        text += Attr(2, "classoffirstbuilding", s->classoffirstbuilding);
        text += Attr(2, "maxpopulation", std::to_string(s->maxpop));
        text += Attr(2, "maxgold", std::to_string(store ? store->GetMaxResource(0) : 0));
        text += Attr(2, "maxfood", std::to_string(store ? store->GetMaxResource(1) : 0));
        text += Attr(2, "population", std::to_string(s->population));
        text += Attr(2, "gold", std::to_string(store ? store->GetResource(0) : 0));
        text += Attr(2, "food", std::to_string(store ? store->GetResource(1) : 0));
        text += Attr(2, "icon", s->iconname);
        text += Attr(2, "name", s->name);
        text += ">";
        if ((err = Put(file, text))) return err;
        const uint16_t own = static_cast<uint16_t>(s->GetHandle());
        // Walks the whole map again for each settlement and picks buildings by the settlement's
        // handle, so they come out in slot order, like the free objects.
        err = WalkMapObjects(m_Map, [&](CZRMapObj* o) -> ErrName {
            auto* b = (o->dwFlags & kMapObjBuilding) ? ZrCast<CZRBuilding>(o) : nullptr;
            if (!b || !b->GetScriptClass() || b->GetSettlementHandle() != own) return nullptr;
            return WriteObject(file, b, 3);
        });
        if (err) {
            ObjectLog("ExportObj failed!");
            return err;
        }
        if ((err = Put(file, kEol + Tabs(2) + "</settlement>"))) return err;
    }

    // Groups (type 1), then named objects (type 0), each in its registry's order; empty ones
    // and members that are gone are left out.
    const std::pair<CZRNameRegistry*, const char*> registries[] = {{&GetGroupRegistry(), "1"},
                                                                    {&GetNamedObjRegistry(), "0"}};
    for (const auto& entry : registries) {
        const char* type = entry.second;
        // The callback answers nothing and cannot end the walk, so the first error is kept in the
        // captured err and every later entry returns at once.
        entry.first->ForEachEntry([&](const std::string& name, CZRAQuery* query) {
            auto* group = ZrCast<CZRGroupQuery>(query);
            if (err || !group) return;
            CZRGroupQuery& g = *group;
            // Dead members are collected first and removed afterwards, because removing them
            // inside the loop would change the list being walked. This prunes the live group
            // itself, not a copy.
            std::vector<uint16_t> dead;
            for (uint16_t h : g.Handles())
                if (!LiveScriptObj(h)) dead.push_back(h);
            for (uint16_t h : dead) g.RemoveObj(h);
            if (g.Handles().empty()) return;
            std::string text = kEol + Tabs(2) + "<group" + Attr(2, "name", name) + Attr(2, "type", type) + ">";
            if ((err = Put(file, text))) return;
            // WriteObjectRefs takes a vector, so the handles are copied into one.
            const std::vector<uint16_t> members(g.Handles().begin(), g.Handles().end());
            if ((err = WriteObjectRefs(file, members, 3, "obj"))) return;
            err = Put(file, kEol + Tabs(2) + "</group>");
        });
        if (err) return err;
    }

    // The adventure's party, in the order its units joined.
    if ((err = WriteObjectRefs(file, GetWorld().State().partyList, 2, "partyunit"))) return err;
    // The last line end of the file; all others stand in front of the text they belong to.
    return Put(file, std::string(kEol) + "\t</mapobject>" + kEol);
}

ErrName WriteMapObjXML(CFile* file) {
    CZRMap* map = GetCurrentMap();
    // Needs both a current map and an open file; the caller keeps the file.
    if (!map || !file) return ERR_BADPARAMS;
    CZRMapFiles files(*map);
    return files.WriteMapObjXML(file);
}

ErrName WriteMapObjXMLFile(const char* fileName) {
    ErrName err = nullptr;
    std::unique_ptr<CFile> file = FileOpen(fileName, FILE_WRITE | FILE_CREATE | FILE_REPLACE, &err);
    // The open call may fail without setting an error; ERR_OPENFAIL then makes sure that the
    // failure is not answered as null, which means success.
    if (!file) return err ? err : ERR_OPENFAIL;
    return WriteMapObjXML(file.get());
}

// Reading.

void CZRMapFiles::ClearNumbers() {
    // Called before and after each parse, since the numbers mean something only within one list.
    m_Objects.clear();
    m_Numbers.clear();
    // A parse that stops inside a group never reaches EndElement, so the pointer is dropped here
    // too.
    m_Group = nullptr;
    m_GroupName.clear();
}

void CZRMapFiles::BeginElement(CXMLReader*, TXMLElement* e) {
    using namespace map_objlist_detail;
    // Goes by the name alone and ignores nesting, so the order in the file matters: settlements
    // before their buildings, and objects before the groups and the party that name them by
    // number.
    if (IsName(e, "settlement")) ReadSettlement(e);
    else if (IsName(e, "scriptobj")) ReadScriptObj(e);
    else if (IsName(e, "group")) ReadGroup(e);
    else if (IsName(e, "obj")) ReadGroupMember(e);
    else if (IsName(e, "grids")) ReadGrids(e);
    else if (IsName(e, "partyunit")) ReadPartyUnit(e);
    // "mapobjects" is accepted and the rest (the written root "mapobject" among them) ignored.
}

void CZRMapFiles::EndElement(CXMLReader*, TXMLElement* e) {
    if (map_objlist_detail::IsName(e, "group")) {
        // Until the next group begins, member elements are ignored.
        m_Group = nullptr;
        m_GroupName.clear();
    }
}

void CZRMapFiles::ReadSettlement(const TXMLElement* e) {
    using namespace map_objlist_detail;
    // The fallbacks lie outside the accepted ranges, so a record that lacks its id or player is
    // refused by the check below.
    const int32_t id = IntAttr(e, "id", -1);
    const int32_t player = IntAttr(e, "player", 0);
    // An owner outside players 1..16 or an index the table must not grow to refuses the record;
    // the buildings inside it then find no settlement and are not kept.
    if (id < 0 || id > CZRMap::kMaxSettlementIndex || player < 1 || player > kPlayerCount) {
        ObjectLog("Settlement record refused: id %d, player %d", id, player);
        if (!m_SourceName.empty())
            ContentError(m_SourceName, e->line, "settlement id %d of player %d refused (ids 0 to %d, players 1 to %d); its buildings are dropped",
                         id, player, static_cast<int>(CZRMap::kMaxSettlementIndex), static_cast<int>(kPlayerCount));
        return;
    }
    TSettlementInit init;
    init.player = player - 1;
    // WriteMapObjXML puts out no type, so lists written by it give -1 here.
    init.type = IntAttr(e, "type", -1);
    const std::string className = TextAttr(e, "classoffirstbuilding");
    CZRSCRegistry* reg = GetSCRegistry();
    // An unknown or empty class does not refuse the settlement: it is made with no class and a
    // holder capacity of 0.
    CZRScriptClass* cls = reg && !className.empty() ? reg->FindClass(className.c_str()) : nullptr;
    init.scriptClass = cls;
    init.maxPopulation = IntAttr(e, "maxpopulation", 0);
    init.holderCapacity = cls && cls->m_max_units > 0 ? cls->m_max_units : 0;
    init.maxGold = IntAttr(e, "maxgold", 0);
    init.maxFood = IntAttr(e, "maxfood", 0);
    init.population = IntAttr(e, "population", 0);
    init.food = IntAttr(e, "food", 0);
    init.gold = IntAttr(e, "gold", 0);
    init.iconName = TextAttr(e, "icon");
    init.name = TextAttr(e, "name");
    CZRSettlementBase* base = m_Map.GetOrCreateSettlement(id, init);
    // The name is set on whatever settlement came back, provided it is of the class that carries
    // one.
    if (auto* s = ZrCast<CZRSettlement>(base)) s->name = init.name;
}

void CZRMapFiles::ReadScriptObj(const TXMLElement* e) {
    using namespace map_objlist_detail;
    const std::string className = TextAttr(e, "class");
    CZRSCRegistry* reg = GetSCRegistry();
    CZRMapObj* obj = nullptr;
    // CreateInstance answers an error, so non-null means failure; a missing object is treated the
    // same way.
    if (!reg || reg->CreateInstance(className.c_str(), &obj) || !obj) {
        ObjectLog("Can't create object");
        if (!m_SourceName.empty() && reg)
            ReportUnmadeObject(m_SourceName, FindAttributeLine(m_SourceName.c_str(), e->line, e->column, "class"), className);
        return;
    }
    // Comes before the building check, which looks at the object's settlement as it stands once
    // the properties are read.
    obj->ReadMapProps(e);
    // The attribute's line is looked up in the source (read again) only for a value to report.
    if (!m_SourceName.empty())
        if (const char* player = AttrValue(e, "player"); player && !IsObjectPlayer(player))
            CheckObjectPlayer(m_SourceName, FindAttributeLine(m_SourceName.c_str(), e->line, e->column, "player"), player,
                              className);
    // A building is kept only if its settlement exists. One dropped here returns before it is
    // numbered, so no group or party entry can reach it.
    if (obj->dwFlags & kMapObjBuilding) {
        auto* b = ZrCast<CZRBuilding>(obj);
        if (!b || !FindBuildingSettlement(b->GetSettlementHandle())) {
            // The object's threads are stopped before it is deleted.
            obj->KillAllThreads();
            delete obj;
            return;
        }
    }
    const int32_t num = IntAttr(e, "num", -1);
    // Without a valid number the object stays on the map, but groups and the party cannot name it.
    // If a number occurs twice, the later object takes it.
    if (num >= 0) m_Objects[num] = static_cast<uint16_t>(obj->GetHandle());
    // Only units are announced to the computer player, and only after they have passed the checks
    // above.
    if (obj->dwFlags & kMapObjUnit) AIOnObjectAdded(obj);
}

void CZRMapFiles::ReadGroup(const TXMLElement* e) {
    using namespace map_objlist_detail;
    m_GroupName = TextAttr(e, "name");
    // Type 1 is a group; every other value, a missing one included, means a named object. The
    // writer uses the same 1 and 0.
    m_GroupIsNamed = IntAttr(e, "type", 0) != 1;
    // An entry that already has this name is used again, so members are added to it rather than to
    // a second one.
    m_Group = m_GroupIsNamed ? FindOrCreateNamedObj(GetNamedObjRegistry(), m_GroupName)
                             : FindOrCreateGroup(m_GroupName);
}

void CZRMapFiles::ReadGroupMember(const TXMLElement* e) {
    using namespace map_objlist_detail;
    // A member outside any group has nowhere to go and is ignored.
    if (!m_Group) return;
    // A missing number becomes -1, which is never stored, so the lookup finds nothing. The handle
    // is then checked again, as the object may have died since it was read.
    auto it = m_Objects.find(IntAttr(e, "num", -1));
    CZRScriptObj* o = it == m_Objects.end() ? nullptr : LiveScriptObj(it->second);
    if (!o) return;
    // Template objects are kept apart, under the same name, for the spawning functions.
    if (m_GroupIsNamed && !GetWorld().State().editor && (o->dwFlags & kMapObjTemplate)) {
        // Applies in a running game only. In the editor, templates stay in the ordinary registry,
        // which is one of the two that WriteMapObjXML walks.
        FindOrCreateNamedObj(GetTemplateNamedObjRegistry(), m_GroupName)->AddObj(o);
        return;
    }
    m_Group->AddObj(o);
}

// A member of the adventure's party (outside an adventure the party stays empty).
void CZRMapFiles::ReadPartyUnit(const TXMLElement* e) {
    using namespace map_objlist_detail;
    // Units join in file order, which is the order the writer took from the party list.
    auto it = m_Objects.find(IntAttr(e, "num", -1));
    if (CZRScriptObj* o = it == m_Objects.end() ? nullptr : LiveScriptObj(it->second)) AddToParty(o);
}

void CZRMapFiles::ReadGrids(const TXMLElement* e) {
    // The file names a base inside the current map's folder; any other path is refused.
    const std::string base = map_objlist_detail::TextAttr(e, "file");
    // A missing attribute gives an empty base, which is refused like any path that leaves the
    // folder.
    if (!IsConfinedDataPath(base.c_str())) {
        ObjectLog("Grid file name refused: %s", base.c_str());
        return;
    }
    // A second instance loads into the same map, so the state of this reader, its numbers and its
    // light flag, stays untouched.
    CZRMapFiles grids(m_Map);
    // An error is only logged and the object list is read on. It may be just the light file's
    // error, with the other grids loaded. The base "sub/terrain" is read from
    // "CurrentMap/sub/terrain".
    if (ErrName err = grids.Load((std::string("CurrentMap/") + base).c_str())) ObjectLog("Grids %s: %s", base.c_str(), err);
}

ErrName CZRMapFiles::ReadMapObjXML(const char* fileName) {
    ClearNumbers();
    // Kept during the parse so that reports can name the file; a null name becomes an empty one.
    m_SourceName = fileName ? fileName : "";
    CXMLReader reader(this);
    ErrName err = reader.ParseFile(fileName);
    ClearNumbers();
    m_SourceName.clear();
    return err;
}

// Sets no source name, so wrong records in a list from memory reach only the object log, without a
// file and line.
ErrName CZRMapFiles::ReadMapObjXMLBuffer(const char* data, size_t size) {
    ClearNumbers();
    CXMLReader reader(this);
    ErrName err = reader.ParseBuffer(data, size);
    ClearNumbers();
    return err;
}

ErrName MapImport(const char* fileName) {
    CScopeEntry scope("Map.Import");
    CZRMap* map = GetCurrentMap();
    if (!map) return ERR_NOTFOUND;
    // The old objects go before the list is opened. If the parse fails, the map holds only what
    // was read up to that point.
    map->ClearObjects();
    CZRMapFiles files(*map);
    return files.ReadMapObjXML(fileName);
}

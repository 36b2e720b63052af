// The adventure's party and its travel from map to map (CZRGameAdv, adventure_game.h).

#include "engine/core/debug_trace.h"
#include "engine/core/log.h"
#include "engine/core/isqrt.h"
#include "engine/files/mounts.h"
#include "game/buildings/town_hall.h"
#include "game/map/map.h"
#include "game/movement/formation.h"
#include "game/objects/cmd.h"
#include "game/objects/obj_script_types.h"
#include "game/movement/path_goals.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/objects/store_bin.h"
#include "game/queries/group_query.h"
#include "game/queries/map_area.h"
#include "game/queries/name_registry.h"
#include "game/queries/party_query.h"
#include "game/units/hero.h"
#include "game/units/unit.h"
#include "game/world/ports/computer_player.h"
#include "game/world/ports/interface.h"
#include "game/world/ports/ports.h"
#include "game/world/ports/view.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "object/persist_stream.h"
#include "object/persist_stream_bin.h"
#include "scenario/note_log.h"
#include "session/adventure_game.h"
#include "session/game_settings.h"
#include "session/saved_game_file.h"

#include <algorithm>
#include <string>

namespace adventure_party_detail {

// Takes a fresh synchronised handle so that an object without one can swap it in.
class CFreshHandle : public CHandleObject {
public:
    CFreshHandle() { m_Handle = static_cast<uint16_t>(AllocSyncHandle(static_cast<CHandleObject*>(this))); }
    void Persist(CZRPersistStream&) override {}
};

// An unset class value counts as 0, so PlaceAtEntry can use it as a plain radius or distance.
int32_t ClassInt(int32_t v) { return v == kUnsetInt ? 0 : v; }

CZRMapObj* ObjectOf(uint16_t handle) { return ResolveObjRef({handle, 0}); }
// Null when the handle resolves to nothing or to an object that is no unit; the party loops skip
// such handles.
CZRUnit* UnitOf(uint16_t handle) { return ZrCast<CZRUnit>(ObjectOf(handle)); }

const char* ClassNameOf(CZRMapObj* object) {
    CZRScriptClass* cls = object ? object->GetScriptClass() : nullptr;
    return cls ? cls->GetName().c_str() : "";
}

// Whole-number distance between two points: (0, 0) to (30, 40) gives 50. Both differences are
// widened to 64 bits before subtracting, since the squares of map coordinates can outgrow 32 bits.
int64_t Distance(TPoint a, TPoint b) {
    const int64_t dx = int64_t{a.x} - b.x, dy = int64_t{a.y} - b.y;
    return static_cast<int64_t>(ISqrt64(static_cast<uint64_t>(dx * dx + dy * dy)));
}

// SaveMapState writes and LoadVisitedMap reads through this one path, so a map's kept state is
// found again by its key alone.
std::string SvgPath(const std::string& key) { return std::string(kAdventureStoreMount) + key + ".svg"; }

// The object of the entry name: the first object of its named query.
CZRMapObj* EntryObject(const std::string& entry) {
    if (entry.empty()) return nullptr;
    CZRNamedObjQuery* q = GetNamedObjRegistry().FindNamedObj(entry);
    return q ? q->GetObject() : nullptr;
}

// A temporary circular area of the script class "Area"; null when the class is missing.
CZRArea* MakeCircleArea(TPoint centre, int32_t radius) {
    CZRSCRegistry* registry = GetSCRegistry();
    CZRScriptClass* cls = registry ? registry->FindClass("Area") : nullptr;
    CZRMapObj* made = nullptr;
    // A non-zero result from CreateCppObject is an error. The area that comes back otherwise
    // belongs to the caller, who ends it with DeleteTemporary.
    if (!cls || registry->CreateCppObject(cls, &made) || !made) return nullptr;
    auto* area = ZrCast<CZRArea>(made);
    if (!area) {
        made->RemoveFromMap();
        delete made;
        return nullptr;
    }
    area->SetCircle(centre.x, centre.y, radius);
    return area;
}

// Takes the object off the map before freeing it, so the map is not left holding a dead object.
// Null is accepted, which lets callers pass a failed MakeCircleArea straight in.
void DeleteTemporary(CZRMapObj* object) {
    if (!object) return;
    object->RemoveFromMap();
    delete object;
}

}  // namespace adventure_party_detail

using namespace adventure_party_detail;

CZRPartyList::~CZRPartyList() {
    // Units never placed go with the list.
    for (TStored& s : stored) delete s.unit;
}

void CZRGameAdv::StoreParty(CZRPartyList& party) {
    TGameState& state = GetWorld().State();
    party.names.clear();
    party.objectNames.clear();
    if (CZRPlayer* player = GetCurrentPlayer()) {
        for (int32_t g = 0; g < kSelectionGroupCount; ++g) {
            party.groups[g].clear();
            // Only living party members keep their place in a selection group; anything else in
            // the group stays behind with the map.
            for (uint16_t h : player->groups[g].GetHandles())
                if (CZRUnit* u = UnitOf(h); u && !u->IsDead() && (u->dwFlags & kMapObjPartyMember)) party.groups[g].push_back(u);
        }
    }
    DebugTrace("\nStoring party before moving to another map:\n");
    // Works on a copy, so that both passes walk the same members whatever the calls below do to
    // the party list.
    const std::vector<uint16_t> members = state.partyList;
    for (uint16_t h : members) {
        CZRUnit* unit = UnitOf(h);
        if (!unit) continue;
        DebugTrace("Party unit of class %s, this ptr is %p, handle is %d\n", ClassNameOf(unit), static_cast<void*>(unit), h);
        CZRUnit* hero = unit->GetHero();
        // The link is noted before DetachHero ends it, and only when the hero travels too.
        // PlaceParty turns each pair back into an "attach" command. This pass finishes for all
        // members before the next one starts removing units from the map.
        if (hero && (hero->dwFlags & kMapObjPartyMember)) {
            DebugTrace("-- AIP unit %d -> hero %d\n", h, static_cast<int>(hero->GetHandle()));
            const bool known = std::any_of(party.attachments.begin(), party.attachments.end(),
                                           [&](const auto& a) { return a.first == unit; });
            if (!known) party.attachments.emplace_back(unit, hero);
        }
        unit->DetachHero();
        unit->SetPath(nullptr);
    }
    CZRSCRegistry* registry = GetSCRegistry();
    for (uint16_t h : members) {
        CZRUnit* unit = UnitOf(h);
        if (!unit) continue;
        TPoint point = unit->GetPos();
        // A unit inside a holder is recorded at the holder's position instead of its own.
        if (unit->InHolder())
            if (CZRMapObj* holder = ObjectOf(unit->GetHolderHandle())) point = holder->GetPos();
        const std::string objectName = unit->GetName();
        // The stand-in keeps the handle scripts know, and stays in the map's store bin. The
        // computer players never hear of it: it is no new unit of its player.
        CZRScriptObj* copy = nullptr;
        {
            // The earlier setting is kept and put back below, so a caller that had already
            // silenced the computer players finds them still silent.
            const bool notify = GetWorld().SetAINotify(false);
            CZRMapObj* made = nullptr;
            if (registry && unit->GetScriptClass()) registry->CreateCppObject(unit->GetScriptClass(), &made);
            copy = ZrCast<CZRScriptObj>(made);
            if (made && !copy) DeleteTemporary(made);
            if (copy) {
                unit->CopyTo(copy);
                copy->ClearObjFlags(kMapObjPartyMember | kMapObjSelected);
                if (!objectName.empty()) {
                    unit->SetName("");
                    copy->SetName(objectName);
                }
            }
            GetWorld().SetAINotify(notify);
        }
        GetWorld().Ports().ai->OnObjectRemoved(unit);
        if (copy) {
            GetWorld().Ports().ai->OnObjectRemoved(copy);
            // The followers left behind follow the travelling hero until it leaves the map,
            // which lets them go; by the old handle they would follow its stand-in.
            if (auto* hero = ZrCast<CZRHero>(unit); hero && (hero->dwFlags & kMapObjHero))
                if (CZRFormObj* formation = hero->GetFormation()) {
                    const auto handle = static_cast<uint16_t>(copy->GetHandle());
                    for (TFormPlace* place : formation->PlaceList())
                        if (place->unit) place->unit->SetHeroHandle(handle);
                    for (CZRUnit* waiting : formation->GetCache())
                        if (waiting) waiting->SetHeroHandle(handle);
                }
            unit->SwapHandle(*copy);
            copy->ClearCommands(false);
            copy->KillCommand(0);
        }
        std::vector<CZRPartyList::TName> names;
        const uint16_t known = copy ? static_cast<uint16_t>(copy->GetHandle()) : h;
        GetGroupRegistry().ForEachEntry([&](const std::string& name, CZRAQuery* q) {
            auto* group = ZrCast<CZRGroupQuery>(q);
            // Named-object queries are passed over because the unit's own name is added separately
            // below. A unit "Rex" in the group "guards" yields {"guards", 1} and {"Rex", 0}.
            if (group && !ZrCast<CZRNamedObjQuery>(q) && group->ContainsObj(ObjectOf(known))) names.push_back({name, 1});
        });
        if (!objectName.empty()) names.push_back({objectName, 0});
        // stored, names and objectNames run in parallel: PlaceParty reads all three with one
        // index, so each unit must add exactly one entry to each, even an empty one.
        party.stored.push_back({point, unit});
        party.names.push_back(std::move(names));
        party.objectNames.push_back(objectName);
        if (copy) {
            copy->SetPos(kOffMapPoint, true, true);
            StoreBinAdd(copy);
        }
        // Off the map but not deleted: the list owns the unit from here until PlaceParty hands it
        // over.
        unit->RemoveFromMap();
    }
}

// Picks the place for the stored party from m_EntryName and then drops the list. An area takes the
// party directly, a town hall through a temporary circle around it, and everything else falls
// through to the map's start point.
void CZRGameAdv::PlaceAtEntry() {
    if (!m_PartyList) return;
    CZRMapObj* entry = EntryObject(m_EntryName);
    if (auto* area = ZrCast<CZRArea>(entry)) {
        PlaceParty(area, 0);
    } else if (auto* hall = ZrCast<CZRTownHall>(entry)) {
        CZRScriptClass* cls = hall->GetScriptClass();
        // The circle reaches as far as the hall's sight and the hall's radius is the least
        // distance. With sight 600 and radius 150, points are sought between 150 and 600 from the
        // hall, so units do not stand inside it.
        const int32_t sight = cls ? ClassInt(cls->m_sight) : 0;
        const int32_t radius = cls ? ClassInt(cls->m_radius) : 0;
        CZRArea* around = MakeCircleArea(hall->GetPos(), sight);
        if (around) PlaceParty(around, radius);
        else LogMessage("ChangeMap: the class \"Area\" is missing; the inn %s cannot take the party", m_EntryName.c_str());
        DeleteTemporary(around);
    }
    // PlaceParty empties stored, so units left here mean that no branch above placed them: the
    // entry is missing, is another kind of object, or its circle could not be made.
    if (!m_PartyList->stored.empty()) {
        // Nobody is lost for an entry that names nothing: the party stands around the start point.
        if (!entry) LogMessage("ChangeMap: no entry named \"%s\" on map %s; the party enters at the start point",
                               m_EntryName.c_str(), mapName.c_str());
        CZRArea* start = MakeCircleArea(TPoint{mapDesc.startx, mapDesc.starty}, kPartySpread);
        // A null circle is fine here: PlaceParty then puts every unit exactly on the start point.
        PlaceParty(start, 0);
        DeleteTemporary(start);
    }
    m_PartyList.reset();
}

// Puts each stored unit on the map near a common anchor, gives it back its handle, names and
// groups, then rebuilds hero links and selection groups. minDistance keeps points away from the
// area's centre. The list is empty afterwards.
void CZRGameAdv::PlaceParty(CZRArea* area, int32_t minDistance) {
    if (!m_PartyList) return;
    CZRPartyList& party = *m_PartyList;
    CLcgRandom& random = GetWorld().State().syncRandom;
    DebugTrace("Entering new map...");
    DebugTrace("%s", StoreBinDump().c_str());
    DebugTrace("\nPlacing party on new map:\n");
    const TPoint centre = area ? area->GetCenter() : TPoint{mapDesc.startx, mapDesc.starty};
    bool anchored = false;
    TPoint anchor{0, 0};
    for (size_t i = 0; i < party.stored.size(); ++i) {
        CZRUnit* unit = party.stored[i].unit;
        TPoint p = centre;
        if (area) {
            // Seeks a passable anchor for the whole party; once found, later units skip this loop.
            // The draws come from the synchronised generator, y before x, so changing their number
            // or order changes the positions that follow.
            for (int32_t t = 0; !anchored && t < 30; ++t) {
                const int32_t y = centre.y + random.Random(0, 100) + 250;
                const int32_t x = centre.x + random.Random(0, 100) - 50;
                if (!IsPassBlocked(x, y) && Distance({x, y}, centre) >= minDistance) {
                    anchored = true;
                    anchor = {x, y};
                }
            }
            bool taken = false;
            // The first point far enough from the centre becomes the anchor if there is none yet;
            // later units must land within kPartySpread of it.
            for (int32_t t = 0; !taken && t < 1000; ++t) {
                p = PickRandomPointInArea(area, 20);
                if (Distance(p, centre) < minDistance) continue;
                if (!anchored) {
                    anchored = true;
                    anchor = p;
                    taken = true;
                } else {
                    taken = Distance(p, anchor) <= kPartySpread;
                }
            }
            // Second round for a unit that found no room near the anchor: the spread no longer
            // counts, only the distance from the centre. If this runs out too, p keeps the last
            // point drawn and the unit is placed there.
            for (int32_t t = 0; !taken && t < 1000; ++t) {
                p = PickRandomPointInArea(area, 20);
                if (Distance(p, centre) < minDistance) continue;
                taken = true;
                if (!anchored) {
                    anchored = true;
                    anchor = p;
                }
            }
        }
        DebugTrace("Party unit of class %s, this ptr is %p, old handle is %d\n", ClassNameOf(unit),
                   static_cast<void*>(unit), static_cast<int>(unit->GetHandle()));
        CZRMapObj* standIn = StoreBinFind(unit, party.objectNames[i].c_str());
        if (auto* stored = ZrCast<CZRUnit>(standIn)) {
            StoreBinRemove(stored);
            GetWorld().Ports().ai->OnObjectRemoved(stored);
            // Scripts know the unit by the handle it had here; the stand-in's name goes with it.
            if (!party.objectNames[i].empty()) stored->SetName("");
            unit->SwapHandle(*stored);
            DebugTrace("--- unit found in storebin, object is %p, stored handle is %d\n", static_cast<void*>(stored),
                       static_cast<int>(unit->GetHandle()));
            delete stored;
        } else {
            CFreshHandle fresh;
            unit->SwapHandle(fresh);
        }
        // Scripts restart only once the handle is final, so they do not begin under the travelling
        // one.
        unit->RestartScripts();
        unit->SetPos(p, true, true);
        for (const CZRPartyList::TName& n : party.names[i]) {
            if (n.group) {
                if (CZRGroupQuery* g = FindOrCreateGroup(n.name)) g->AddObj(unit);
            } else {
                unit->SetName(n.name);
            }
        }
        AddToParty(unit);
        // The map has the unit now. Clearing the pointer keeps the list's destructor from deleting
        // it.
        party.stored[i].unit = nullptr;
    }
    // Runs after the loop because a hero may be placed later than its follower, and a handle read
    // earlier could still change by a swap.
    for (const auto& [unit, hero] : party.attachments) {
        DebugTrace("attaching unit %d to hero %d\n", static_cast<int>(unit->GetHandle()), static_cast<int>(hero->GetHandle()));
        TCmdArgs args;
        args.target = static_cast<uint16_t>(hero->GetHandle());
        if (CZRCmd* cmd = CZRCmd::Create(unit, "attach", 2, args)) unit->AddCommand(cmd, false);
    }
    if (CZRPlayer* player = GetCurrentPlayer())
        for (int32_t g = 0; g < kSelectionGroupCount; ++g) {
            // Groups hold handles, so they are emptied and refilled with the ones the units have
            // now.
            player->groups[g].Clear();
            for (CZRUnit* u : party.groups[g]) player->groups[g].Add(static_cast<uint16_t>(u->GetHandle()));
        }
    for (auto& g : party.groups) g.clear();
    party.attachments.clear();
    party.stored.clear();
    party.names.clear();
    party.objectNames.clear();
}

// Selects the whole party and, if asked, centres the view on the average position of its members.
// Handles that resolve to nothing count neither in the sum nor in the divisor.
void CZRGameAdv::SelectParty(bool centre) {
    IZRInterface& ui = GetWorld().Ports().ui.Get();
    ui.ClearSelection();
    uint64_t sx = 0, sy = 0;
    uint32_t counted = 0;
    for (uint16_t h : GetWorld().State().partyList) {
        CZRMapObj* o = ObjectOf(h);
        if (!o) continue;
        ui.AddToSelection(o);
        sx += static_cast<uint32_t>(o->GetPos().x);
        sy += static_cast<uint32_t>(o->GetPos().y);
        ++counted;
    }
    if (!centre) return;
    // With no member found the view goes to (0, 0) instead of dividing by zero.
    const int32_t x = counted ? static_cast<int32_t>(sx / counted) : 0;
    const int32_t y = counted ? static_cast<int32_t>(sy / counted) : 0;
    const int32_t height = GetCurrentMap() ? GetCurrentMap()->GetHeight(x, y) : 0;
    // The view's y is the map's y scaled by 181/256, less the ground height: y 1000 at height 20
    // gives 707 - 20 = 687.
    GetWorld().Ports().view->CentreOn(TPoint{x, ((y * 181) >> 8) - height});
}

// Moves the party within the current map by the same store and place steps as ChangeMap, without
// saving or loading. partyList is cleared in between because PlaceParty adds each unit again.
void CZRGameAdv::MovePartyToEntry(const char* entry) {
    m_PartyList = std::make_unique<CZRPartyList>();
    StoreParty(*m_PartyList);
    GetWorld().State().partyList.clear();
    m_EntryName = entry ? entry : "";
    PlaceAtEntry();
    SelectParty(true);
}

// Writes the current map under its key; null means success, and a thrown persist error comes back
// as its name. ChangeMap calls it after StoreParty, so the travelling units are no longer on the
// map.
ErrName CZRGameAdv::SaveMapState() {
    CZRPersistStreamSave s;
    return PersistCatch([&] {
        s.Open(SvgPath(mapName).c_str());
        uint32_t version = kSavedGameVersion;
        int32_t sizex = mapDesc.sizex, sizey = mapDesc.sizey;
        // LoadVisitedMap reads version, sizex, sizey and the map in this same order; a change here
        // needs the same change there.
        s.PersistDword(version, "version");
        s.PersistInt(sizex, "sizex");
        s.PersistInt(sizey, "sizey");
        PersistMap(s);
        s.Close();
    });
}

// Brings back a map left earlier: its description from map.xml, then an empty map from LoadMap,
// then the kept objects over it. Errors arrive in two ways, thrown by the stream or returned by a
// call, and both end in the result.
ErrName CZRGameAdv::LoadVisitedMap(const char* mapKey, int32_t season) {
    TZRBasicGameSettings* settings = GetSettings();
    if (!settings) return ERR_WHATAMESS;
    const std::string key = mapKey;
    // Parsed into a local first, so a description that cannot be read leaves mapDesc as it was.
    CZRMapDesc desc;
    if (ErrName err = ParseXMLFileWithHandler(&desc, ("CurrentGame/Maps/" + key + "/map.xml").c_str())) return err;
    mapDesc = desc;
    TGameState& state = GetWorld().State();
    const uint32_t previousVersion = state.loadedVersion;
    CZRPersistStreamLoad s;
    ErrName loadError = nullptr;
    const ErrName err = PersistCatch([&] {
        s.Open(SvgPath(key).c_str());
        uint32_t version = 0;
        s.PersistDword(version, "version");
        // A state written by a newer format is refused before anything of the map is built.
        if (version > kSavedGameVersion) throw CZRPersistException(ERR_INVALIDFORMAT);
        state.loadedVersion = version;
        // The sizes must be in the settings before LoadMap runs, as it builds the map while
        // restoring is set.
        s.PersistInt(settings->sizex, "sizex");
        s.PersistInt(settings->sizey, "sizey");
        // A restoring load builds an empty map: the map's folder is mounted here.
        MountMap(key.c_str());
        settings->restoring = 1;
        if ((loadError = LoadMap(key.c_str(), 1, false, season, nullptr))) return;
        const bool wasLoading = state.loading;
        // Set only while the objects are read, and put back on both ways out, so a failed read
        // does not leave the world in its loading state.
        state.loading = true;
        try {
            PersistMap(s);
        } catch (...) {
            state.loading = wasLoading;
            throw;
        }
        state.loading = wasLoading;
        if ((loadError = CreateInterface())) return;
        s.Close();
    });
    // Reached after success and failure alike, so neither the restoring mark nor this file's
    // version leaks into later loads.
    settings->restoring = 0;
    state.loadedVersion = previousVersion;
    return loadError ? loadError : err;
}

// Takes the party to another map: store it, save the map being left, unload, load the target,
// place the party. m_EntryName must already name the entry, since it is only read here. An unknown
// key returns null like a success.
ErrName CZRGameAdv::ChangeMap(const char* mapKey) {
    const std::string key = mapKey ? mapKey : "";
    // A key the game does not know changes nothing: the party stays where it is.
    if (!mapTable.count(key)) {
        LogMessage("ChangeMap: the game has no map %s; the party stays on %s", key.c_str(), mapName.c_str());
        return nullptr;
    }
    m_PartyList = std::make_unique<CZRPartyList>();
    StoreParty(*m_PartyList);
    GetWorld().State().partyList.clear();
    if (ErrName err = SaveMapState()) {
        LogMessage("ChangeMap: the state of map %s cannot be kept (%s)", mapName.c_str(), err);
        return err;
    }
    // Each map is listed once. It is added before the lookup below, so travelling to the map the
    // party is already on reloads the state just saved.
    if (std::find(m_Visited.begin(), m_Visited.end(), mapName) == m_Visited.end()) m_Visited.push_back(mapName);
    // Read before the map is unloaded and set again after loading, so the player's game speed
    // survives the journey.
    const int32_t speed = Clock().GetSpeed();
    UnloadMap();
    // A nextSeason of 0 keeps the season; any other value applies from this load on.
    if (nextSeason) gameDesc.season = nextSeason;
    ErrName result = nullptr;
    if (std::find(m_Visited.begin(), m_Visited.end(), key) != m_Visited.end()) {
        result = LoadVisitedMap(key.c_str(), gameDesc.season);
    } else {
        result = LoadMap(key.c_str(), 1, true, gameDesc.season, nullptr);
    }
    // Nothing more runs on a map that did not load; the game ends with the error.
    if (result) {
        LogMessage("ChangeMap: map %s cannot be loaded (%s)", key.c_str(), result);
        return result;
    }
    Clock().SetSpeed(std::clamp(speed, kMinGameSpeed, kMaxGameSpeed));
    GetWorld().Ports().ui->ClearSelection();
    // Placing needs the new map's objects and named entries, so it follows the load; SelectParty
    // then reads the party list that placing has refilled.
    PlaceAtEntry();
    SelectParty(true);
    if (CZRNoteLog* notes = GetNoteLog()) notes->RestoreNoteMarkers();
    mapLoaded = 1;
    return nullptr;
}

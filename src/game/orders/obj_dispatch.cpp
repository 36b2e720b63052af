/*
 * Turns an order for a list of object handles into script commands on those objects. A default
 * order is split into groups of nearby units and then by script class, and the registry picks the
 * command for each class from its first object. A given command is grouped too when it comes
 * through DispatchCmdToGroupList, unless it has a group dispatch script. The group's centre must
 * be set before its commands are made, because SpreadDestination measures from that shared point.
 * Random draws use the synchronised generator, so their number and order must be the same on each
 * peer.
 */
#include "game/orders/obj_dispatch.h"

#include "engine/core/hash_ini.h"
#include "engine/core/isqrt.h"
#include "engine/core/log.h"
#include "game/map/map.h"
#include "game/map/terrain.h"
#include "game/objects/cmd.h"
#include "game/objects/cmd_dispatch.h"
#include "game/objects/cmd_registry.h"
#include "game/objects/obj_list.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/script_class.h"
#include "game/objects/script_obj.h"
#include "game/units/hero.h"
#include "game/units/unit.h"
#include "game/world/world.h"
#include "script/interpreter.h"

#include <algorithm>
#include <map>
#include <string>

namespace obj_dispatch_detail {

// Terrain type 13 is deep water: units aboard a ship cannot be put ashore there.
constexpr uint32_t kWaterTerrain = 13;
// Destinations spread by 45 x the square root of (objects - 1): about the room one unit takes.
constexpr int32_t kSpreadStep = 45;

CZRMapObj* ObjAt(uint16_t handle) { return ResolveObjRef(ScriptRef{handle, 0}); }

// Null both when the handle gives no object and when the object is not a script object; callers
// skip the handle in either case.
CZRScriptObj* ScriptObjAtHandle(uint16_t handle) {
    CZRMapObj* o = ObjAt(handle);
    return o ? ZrCast<CZRScriptObj>(static_cast<CObject*>(o)) : nullptr;
}

// The object as a unit: a map object with the unit flag that is a CZRUnit.
CZRUnit* AsUnit(CZRMapObj* o) {
    if (!o || !(o->dwFlags & kMapObjUnit)) return nullptr;
    return ZrCast<CZRUnit>(static_cast<CObject*>(o));
}

// The holder a unit sits in, 0xFFFF for anything else.
uint16_t HolderOf(CZRMapObj* o) {
    CZRUnit* u = AsUnit(o);
    return u ? u->GetHolderHandle() : uint16_t{0xFFFF};
}

uint32_t Distance(TPoint a, TPoint b) {
    // The differences are taken in 64 bits, so subtracting far-apart 32-bit coordinates cannot
    // overflow.
    const int64_t dx = static_cast<int64_t>(a.x) - b.x, dy = static_cast<int64_t>(a.y) - b.y;
    const uint64_t d2 = static_cast<uint64_t>(dx * dx + dy * dy);
    // The root takes 32 bits, so a larger squared distance is capped first. Offsets of 3 and 4
    // give 25 and so 5.
    return ISqrt(d2 > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(d2));
}

// 45 x ISqrt(n - 1); 0 for a list of one or none.
int32_t SpreadRadius(size_t n) {
    if (n < 2) return 0;
    const uint64_t m = n - 1;
    // Ten objects give 45 x 3 = 135.
    return kSpreadStep * static_cast<int32_t>(ISqrt(m > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(m)));
}

// The terrain type under a point: the 64 x 64 cell holding ((x + 32) / 64, (y + 32) / 64),
// the point kept on the grid; 0 without a terrain.
uint32_t TerrainTypeAt(TPoint p) {
    CZRMap* map = GetCurrentMap();
    CZRTerrain* terrain = map ? map->GetTerrain() : nullptr;
    if (!terrain) return 0;
    ZRGridNibble& g = terrain->GetTerrainGrid();
    // A grid without cells or with a zero side has no last cell to clamp to, so it must be ruled
    // out before the lookup. The 0 answered here is not the water type, so a landing is then
    // allowed.
    if (!g.HasCells() || g.GetWidth() == 0 || g.GetHeight() == 0) return 0;
    const int64_t x = std::clamp<int64_t>(static_cast<int64_t>(p.x) + 32, 0, g.GetWidth() - 1);
    const int64_t y = std::clamp<int64_t>(static_cast<int64_t>(p.y) + 32, 0, g.GetHeight() - 1);
    return g.GetCell(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
}

// An unset value counts as not water, just like 0.
bool IsWaterClass(const CZRScriptClass* c) { return c && c->m_water_unit != kUnsetInt && c->m_water_unit != 0; }

// A lone "idle" command counts as doing nothing, so a research order need not interrupt it.
bool IsIdleQueue(CZRScriptObj* o) {
    const int32_t n = o->GetCmdCount();
    return n == 0 || (n == 1 && o->GetCommand(0)->GetMethod() == "idle");
}

// Makes the script command for one object: an object-target command when there is a target,
// else a point command (spread when the description asks), else one without target. `kind`
// receives the shape made.
CZRCmd* MakeCommand(CZRScriptObj* o, const CCmdDesc& desc, TPoint pt, uint16_t target, int32_t radius, int32_t& kind) {
    // Create answers null when it cannot make the shape asked for, so the shapes are tried from
    // the most specific down: 2 with an object, 1 with a point, 0 with neither. An order on an
    // object therefore becomes a point order if the method takes no object.
    const char* method = desc.GetMethod().c_str();
    TCmdArgs args;
    if (target != kNoDispatchTarget) {
        args.target = target;
        if (CZRCmd* c = CZRCmd::Create(o, method, 2, args)) {
            kind = 2;
            return c;
        }
    }
    // pt is this call's own copy, so spreading it for one object leaves the next object's starting
    // point alone.
    args.pt = pt;
    // This runs before it is known whether the point shape can be made, so a unit aboard uses up
    // its random draws either way. Moving it after Create would change the sequence of draws.
    if (desc.offset) SpreadDestination(o, args.pt, radius);
    if (CZRCmd* c = CZRCmd::Create(o, method, 1, args)) {
        kind = 1;
        return c;
    }
    if (CZRCmd* c = CZRCmd::Create(o, method, 0, args)) {
        kind = 0;
        return c;
    }
    return nullptr;
}

// Interrupts what the object does with the research command.
void InsertInFront(CZRScriptObj* o, CZRCmd* cmd) {
    TZRGameValues& values = GetWorld().Values();
    // The flag is up only during the insertion; code called from there can ask for it through
    // IsCmdInsertionActive.
    values.cmdInsertion = true;
    o->PutCommandInFront(cmd);
    values.cmdInsertion = false;
}

// Runs the description's group dispatch script over the enabled objects of the list.
void RunGroupDispatch(const TDispatchList& objects, const CCmdDesc& desc, TPoint pt, uint16_t target, bool replace,
                      bool modifier, int32_t player) {
    ObjList* list = NewObjList();
    for (uint16_t h : objects) {
        CZRScriptObj* o = ScriptObjAtHandle(h);
        // The script sees only live script objects that may use this command, so its list can be
        // shorter than the player's selection, or empty.
        if (!o || !o->IsCmdEnabled(static_cast<uint32_t>(desc.GetIndex()))) continue;
        if (CZRUnit* u = AsUnit(o)) u->DetachHero();
        list->Handles().push_back(h);
    }
    SetCurrentCmdTexts(desc);
    // The list goes to the script as its value; the value's last reference ends it.
    list->HandToValues();
    // The index is kept because the script may drop the last reference and end the list. The check
    // after the run looks the list up by index instead of trusting the old pointer.
    const uint32_t listIndex = list->GetIndex();
    TArgBytes bytes;
    // The script's arguments in order: the list (its index as text), the point, the target,
    // replace, modifier and the player number. This order must match what the group dispatch
    // scripts expect.
    bytes.AddText(std::to_string(listIndex).c_str());
    bytes.AddPoint(pt);
    bytes.AddObj(target);
    const uint8_t flags[2] = {static_cast<uint8_t>(replace ? 1 : 0), static_cast<uint8_t>(modifier ? 1 : 0)};
    bytes.Add(&flags[0], 1);
    bytes.Add(&flags[1], 1);
    // Scripts count players from 1, so index 0 becomes 1.
    const int32_t number = player + 1;
    bytes.Add(&number, sizeof number);
    std::vector<ScriptArg> args;
    // The arguments point into the byte buffer, so they are built only after the last Add; a
    // buffer that grew later could move and leave them dangling.
    for (const auto& part : bytes.parts) {
        const uint8_t* p = bytes.bytes.data() + part.first;
        if (part.second == TArgBytes::kTextPart) args.push_back(ScriptArg::Text(reinterpret_cast<const char*>(p)));
        else args.push_back(ScriptArg::Value(p, part.second));
    }
    if (ErrName err = RunScriptCodeArgs(desc.groupDispatchScript, args.data(), static_cast<uint32_t>(args.size())))
        LogMessage("Group dispatch of %s failed: %s", desc.GetName().c_str(), static_cast<const char*>(err));
    // A script that could not start never took the list: nothing else refers to it then.
    if (ObjList* left = ObjListFromIndex(listIndex); left && left->GetRefCount() == 0 && !left->IsOwned()) delete left;
}

// The hooks of cmd_dispatch.h.
void HookDefault(const std::vector<uint16_t>& objects, TPoint pt, uint16_t target, bool replace, bool modifier,
                 int32_t player) {
    DispatchDefaultCmdToObjects(objects, pt, target, replace, modifier, player);
}

void HookCmd(const std::vector<uint16_t>& objects, CCmdDesc* desc, TPoint pt, ScriptRef target, bool replace,
             bool modifier, int32_t player) {
    // Only a reference with offset 0 names an object here; with another offset the order goes on
    // without a target and uses the point.
    DispatchCmdToObjectList(objects, desc, pt, target.offset == 0 ? target.handle : kNoDispatchTarget, replace,
                            modifier, player);
}

}  // namespace obj_dispatch_detail

// Overwrites whatever dispatchers the world's hooks held before.
void InstallObjDispatchers() {
    using namespace obj_dispatch_detail;
    TCmdDispatchers& d = GetWorld().Hooks().dispatchers;
    d.defaultCmd = HookDefault;
    d.cmd = HookCmd;
    d.groups = DispatchCmdToGroupList;
}

void RemoveObjDispatchers() {
    using namespace obj_dispatch_detail;
    TCmdDispatchers& d = GetWorld().Hooks().dispatchers;
    // The first two are cleared together and only if both are still the ones installed here, so
    // dispatchers put in by someone else survive. The group hook is judged on its own.
    if (d.defaultCmd == HookDefault && d.cmd == HookCmd) d.defaultCmd = nullptr, d.cmd = nullptr;
    if (d.groups == DispatchCmdToGroupList) d.groups = nullptr;
}

// Reads the setting on first use and keeps it in the world's values. If the file or the key cannot
// be read, the default stays, and the file is not tried again until a reset.
int32_t GetSubdivDelta() {
    TZRGameValues& values = GetWorld().Values();
    if (!values.subdivDeltaRead) {
        values.subdivDelta = kDefaultSubdivDelta;
        CHashIni ini(32, 128);
        int32_t v = 0;
        if (ini.Load("data/zrConst.ini") == nullptr && ini.GetInt("GamePlay", "SubdivDelta", &v) == nullptr)
            values.subdivDelta = v;
        values.subdivDeltaRead = true;
    }
    return values.subdivDelta;
}

void SetSubdivDelta(int32_t delta) {
    GetWorld().Values().subdivDelta = delta;
    // Marking the value as read keeps the next GetSubdivDelta from replacing it with the one in
    // the file.
    GetWorld().Values().subdivDeltaRead = true;
}

// The 0 is never handed out by GetSubdivDelta: with the flag down, the next call reads the file or
// takes the default.
void ResetSubdivDelta() {
    GetWorld().Values().subdivDelta = 0;
    GetWorld().Values().subdivDeltaRead = false;
}

bool IsCmdInsertionActive() { return GetWorld().Values().cmdInsertion; }

// Takes the first remaining object as leader, gathers the units near it, and repeats until none
// remain. Nearness is measured from the leader, not from member to member: with radius 300 and
// units at x = 0, 200 and 400, the groups are {0, 200} and {400}.
void SplitIntoGroups(const TDispatchList& objects, TDispatchGroups& groups) {
    using namespace obj_dispatch_detail;
    groups.clear();
    const size_t n = objects.size();
    if (n == 0) return;
    // A large selection widens the radius beyond the setting: 101 objects give 45 x 10 = 450,
    // which counts if the setting is smaller.
    const int64_t radius = std::max<int64_t>(GetSubdivDelta(), static_cast<int64_t>(SpreadRadius(n)));
    // Handles whose object is gone neither lead nor join a group.
    std::vector<std::pair<uint16_t, CZRMapObj*>> rest;
    rest.reserve(n);
    for (uint16_t h : objects)
        if (CZRMapObj* o = ObjAt(h)) rest.emplace_back(h, o);
    CRandom& random = GetWorld().State().syncRandom;
    while (!rest.empty()) {
        TDispatchList& group = groups.emplace_back();
        // Every peer draws here whatever the result: the leader is the first remaining object.
        (void)random.Random(0, static_cast<int32_t>(rest.size()) - 1);
        CZRMapObj* leader = rest.front().second;
        group.push_back(rest.front().first);
        rest.erase(rest.begin());
        // Passengers group only with units of the same holder. A leader that is no unit has 0xFFFF
        // here.
        const uint16_t holder = HolderOf(leader);
        const TPoint at = leader->GetPos();
        // The objects that do not join are moved to the front in their old order, which decides
        // the next leader and so must be kept.
        auto keep = rest.begin();
        for (auto it = rest.begin(); it != rest.end(); ++it) {
            // An object that is not a unit never joins another's group; it can only lead one.
            const bool joins = AsUnit(it->second) && HolderOf(it->second) == holder &&
                               static_cast<int64_t>(Distance(it->second->GetPos(), at)) <= radius;
            if (joins) group.push_back(it->first);
            else *keep++ = *it;
        }
        rest.erase(keep, rest.end());
    }
}

void SetDispatchCentre(const TDispatchList& group) {
    using namespace obj_dispatch_detail;
    // Summed in 32 bits and divided unsigned, as every peer does.
    uint32_t sx = 0, sy = 0, count = 0;
    for (uint16_t h : group)
        if (CZRMapObj* o = ObjAt(h)) {
            sx += static_cast<uint32_t>(o->GetPos().x);
            sy += static_cast<uint32_t>(o->GetPos().y);
            ++count;
        }
    TPoint& centre = DispatchCentre();
    // With no live object there is nothing to divide by, so the centre falls back to 0,0.
    if (count == 0) centre = TPoint{0, 0};
    else centre = TPoint{static_cast<int32_t>(sx / count), static_cast<int32_t>(sy / count)};
}

// Moves the destination so that a group keeps its formation. With the centre at 200,300, a unit at
// 230,280 sent to 1000,1000 gets 1030,980. A unit alone in its group is its own centre and goes to
// the exact point.
void SpreadDestination(CZRMapObj* object, TPoint& pt, int32_t radius) {
    using namespace obj_dispatch_detail;
    if (!object) return;
    CZRUnit* unit = AsUnit(object);
    if (unit && unit->InHolder()) {
        // A unit aboard has no place of its own in the group: scatter it around the point.
        CRandom& random = GetWorld().State().syncRandom;
        // x is drawn before y; swapping the two lines would give different points from the same
        // random sequence.
        pt.x += random.Random(-radius, radius);
        pt.y += random.Random(-radius, radius);
    } else {
        const TPoint centre = DispatchCentre();
        pt.x += object->GetPos().x - centre.x;
        pt.y += object->GetPos().y - centre.y;
    }
    // The whole map's rectangle: the same on every computer, whatever each one's window shows.
    if (CZRMap* map = GetCurrentMap()) {
        const TRect& r = map->GetBounds();
        // std::clamp needs its low bound not above its high one, so an inverted side of the
        // rectangle is left out.
        if (r.left <= r.right) pt.x = std::clamp(pt.x, r.left, r.right);
        if (r.top <= r.bottom) pt.y = std::clamp(pt.y, r.top, r.bottom);
    }
}

// Answers whether an order to units aboard a ship may go on, and sets unboard when they must first
// be put ashore. kind is the command shape made by MakeCommand.
bool CheckShipTarget(CZRMapObj* ship, int32_t kind, uint16_t target, TPoint pt, bool& unboard) {
    using namespace obj_dispatch_detail;
    unboard = true;
    switch (kind) {
    case 0:
        // An order with neither point nor object gives no place to land, so it is refused.
        return false;
    case 1:
        return TerrainTypeAt(pt) != kWaterTerrain;
    case 2: {
        CZRMapObj* t = ObjAt(target);
        // A target of a water class cannot be reached by going ashore.
        if (t && IsWaterClass(t->GetScriptClass())) return false;
        CZRUnit* u = AsUnit(t);
        if (!u) return true;
        if (!u->InHolder()) return true;
        const uint16_t hisShip = u->GetHolderShip();
        // A target inside a holder is accepted only if it is aboard the same ship. The order then
        // goes on with no landing, which is why unboard is lowered below.
        if (!ship || hisShip != ship->GetHandle()) return false;
        unboard = false;
        return true;
    }
    default:
        return true;
    }
}

// Gives the ship an "unboard" command for the listed units. The ship is that of the first unit
// alone; nothing happens if that unit is not aboard or its ship is no script object.
void UnboardGroup(const TDispatchList& objects, TPoint pt, bool replace) {
    using namespace obj_dispatch_detail;
    if (objects.empty()) return;
    CZRUnit* first = AsUnit(ObjAt(objects.front()));
    if (!first || !first->InHolder()) return;
    const uint16_t shipHandle = first->GetHolderShip();
    CZRScriptObj* ship = shipHandle == 0xFFFF ? nullptr : ScriptObjAtHandle(shipHandle);
    if (!ship) return;
    ObjList list;
    list.Handles().assign(objects.begin(), objects.end());
    for (uint16_t h : objects) {
        auto* hero = ZrCast<CZRHero>(static_cast<CObject*>(ObjAt(h)));
        if (!hero || !hero->GetArmy()) continue;
        // A hero's army goes ashore with him even if it was not selected. A member may also be in
        // the order itself, so it must not be listed twice.
        for (uint16_t a : hero->GetArmy()->Handles()) list.AddUnique(a);
    }
    TCmdArgs args;
    args.pt = pt;
    args.list = &list;
    CZRCmd* cmd = CZRCmd::Create(ship, "unboard", 5, args);
    if (!cmd) return;
    const int accepted = replace ? ship->AddCommand(cmd, true) : ship->PushCommand(cmd, false);
    // A command that is refused was not taken over by the ship and must be deleted here.
    if (!accepted) delete cmd;
}

// Makes one command for each object that may use the description and runs it, queues it or deletes
// it. The cases are tested in order: group script, immediate, research on a busy object, then the
// ordinary queue.
void DispatchCmdToObjectList(const TDispatchList& objects, CCmdDesc* desc, TPoint pt, uint16_t target, bool replace,
                             bool modifier, int32_t player) {
    using namespace obj_dispatch_detail;
    if (objects.empty() || !desc) return;
    // Units are marked as commanded before anything is filtered, so the mark is set even on those
    // that cannot use this command.
    for (uint16_t h : objects)
        if (CZRUnit* u = AsUnit(ObjAt(h))) u->SetUnitFlags(kUnitCommanded, true);

    // The script takes over the whole order; nothing below runs, neither the ship check nor the
    // queueing.
    if (desc->groupDispatchScript) {
        RunGroupDispatch(objects, *desc, pt, target, replace, modifier, player);
        return;
    }

    const int32_t radius = SpreadRadius(objects.size());
    CZRMapObj* ship = nullptr;
    // The first object speaks for the list: if it is not a unit aboard a ship, no landing is
    // considered for the others.
    if (CZRUnit* first = AsUnit(ObjAt(objects.front())); first && first->InHolder()) {
        const uint16_t s = first->GetHolderShip();
        if (s != 0xFFFF) ship = ObjAt(s);
    }
    const uint32_t index = static_cast<uint32_t>(desc->GetIndex());
    // The ship question is settled once, by the first command that gets as far as the queue, and
    // the answer holds for the rest of the list. Asking for each object would order the landing
    // again and again.
    bool decided = false, goOn = true;
    for (uint16_t h : objects) {
        CZRScriptObj* o = ScriptObjAtHandle(h);
        if (!o || !o->IsCmdEnabled(index)) continue;
        int32_t kind = 0;
        CZRCmd* cmd = MakeCommand(o, *desc, pt, target, radius, kind);
        if (!cmd) {
            LogMessage("Cmd Not resolved to method");
            continue;
        }
        cmd->SetDesc(desc);

        // Immediate commands run on the spot and never enter a queue, so they are deleted here
        // whether or not they could run. The texts are set only around the run.
        if (desc->immediate) {
            if (o->CanExecCommand(cmd)) {
                SetCurrentCmdTexts(*desc);
                cmd->Run();
                CmdParamText().clear();
                CmdRolloverText().clear();
            }
            delete cmd;
            continue;
        }

        // Research on a busy object goes in front of the current command, but only if that command
        // has a description that is not research itself. Otherwise the new command is dropped. An
        // idle object takes the ordinary path below.
        if (desc->researchcommand && !IsIdleQueue(o)) {
            CCmdDesc* busy = o->GetCmdCount() > 0 ? o->GetCommand(0)->GetDesc() : nullptr;
            if (busy && !busy->researchcommand && o->CanExecCommand(cmd)) InsertInFront(o, cmd);
            else delete cmd;
            continue;
        }

        if (!decided) {
            decided = true;
            bool unboard = false;
            if (!desc->researchcommand && ship) {
                goOn = CheckShipTarget(ship, kind, target, pt, unboard);
                if (goOn && unboard) {
                    if (kind == 2) {
                        // The landing point is the target's present position; if the target is
                        // gone, nobody is put ashore.
                        if (CZRMapObj* t = ObjAt(target)) UnboardGroup(objects, t->GetPos(), replace);
                    } else if (kind == 1) {
                        UnboardGroup(objects, pt, replace);
                    }
                }
            }
        }
        if (!goOn) {
            delete cmd;
            continue;
        }
        // A train command is added with replace off, whatever the player asked for. AddCommand
        // answers false when it does not take the command, which then has to be deleted here.
        if (!o->AddCommand(cmd, desc->traincommand ? false : replace)) delete cmd;
    }
}

// Goes straight to the list version, without grouping or setting a centre. The spread radius of a
// single handle is 0.
void DispatchCmdToObject(uint16_t handle, CCmdDesc* desc, TPoint pt, uint16_t target, bool replace, bool modifier,
                         int32_t player) {
    DispatchCmdToObjectList(TDispatchList{handle}, desc, pt, target, replace, modifier, player);
}

// Needs the world's command registry, since the command is chosen there; without one the order is
// dropped.
void DispatchDefaultCmdToObjects(const TDispatchList& objects, TPoint pt, uint16_t target, bool replace, bool modifier,
                                 int32_t player) {
    using namespace obj_dispatch_detail;
    if (objects.empty()) return;
    CCmdRegistry* registry = GetWorld().GetCmdRegistry();
    if (!registry) return;
    TDispatchGroups groups;
    SplitIntoGroups(objects, groups);
    for (const TDispatchList& group : groups) {
        SetDispatchCentre(group);
        // One sub-list per script class, keeping the order within a class; std::string orders
        // its characters as unsigned bytes, so the classes come in byte order of their names.
        std::map<std::string, TDispatchList> byClass;
        for (uint16_t h : group) {
            CZRMapObj* o = ObjAt(h);
            // Objects without a script class have no default commands to look up and are left out.
            if (o && o->GetScriptClass()) byClass[o->GetScriptClass()->GetName()].push_back(h);
        }
        for (const auto& [name, sub] : byClass) {
            CZRMapObj* first = ObjAt(sub.front());
            // The object of the first handle may be gone by now: a script of an earlier class can
            // end it.
            if (!first) continue;
            // The first object's answer is used for its whole class in this group. The target is
            // looked up afresh each time, because a script run for an earlier class may have ended
            // it.
            const TResolvedCmd resolved = registry->ResolveDefault(first, ObjAt(target), pt, modifier);
            if (resolved.desc) DispatchCmdToObjectList(sub, resolved.desc, pt, target, replace, modifier, player);
        }
    }
}

void DispatchCmdToGroupList(const TDispatchList& objects, CCmdDesc* desc, TPoint pt, uint16_t target, bool replace,
                            bool modifier, int32_t player) {
    if (objects.empty() || !desc) return;
    TDispatchGroups groups;
    // A group dispatch script must get the selection whole, so it is kept as a single group and no
    // grouping draws are made.
    if (desc->groupDispatchScript) groups.push_back(objects);
    else SplitIntoGroups(objects, groups);
    for (const TDispatchList& group : groups) {
        // Each group gets its own centre just before its commands are made; setting the centres
        // ahead of the loop would leave only the last one in force.
        SetDispatchCentre(group);
        DispatchCmdToObjectList(group, desc, pt, target, replace, modifier, player);
    }
}

/*
 * Implements script-callable developer commands that inspect or alter the running world: objects
 * and the selection, players, terrain, decorations and the computer players' analysis. A command
 * takes its arguments off the script stack, asks RefusedInNetworkGame where a change made on one
 * machine alone would not do, then works on state reached through GetWorld, GetCurrentGame or the
 * user input controller. Answers go back on the stack or out as console lines, and many commands
 * that alter the picture finish with a redraw. The functions after the namespace do the map and
 * relation work itself, with no stack and no network check, so their callers must make that check.
 */
#include "app/dev_commands_world.h"

#include "ai/computer_player.h"
#include "ai/gaika_natives.h"
#include "ai/global_ai_game.h"
#include "ai/squads.h"
#include "app/dev_commands.h"
#include "app/game_presentation.h"
#include "engine/core/debug_trace.h"
#include "engine/graphics/desktop.h"
#include "game/buildings/building.h"
#include "game/buildings/settlement.h"
#include "game/map/exploration.h"
#include "game/map/footprints.h"
#include "game/map/heights.h"
#include "game/map/map.h"
#include "game/map/map_files.h"
#include "game/map/terrain.h"
#include "game/movement/formation.h"
#include "game/objects/cmd.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/objects/seasons.h"
#include "game/units/experience.h"
#include "game/units/hero.h"
#include "game/units/unit.h"
#include "game/world/player.h"
#include "game/world/ports/computer_player.h"
#include "game/world/ports/interface.h"
#include "game/world/ports/view.h"
#include "game/world/world.h"
#include "ingame/user_input.h"
#include "net/cmd_classes.h"
#include "randommap/height_smoothing.h"
#include "game/objects/item.h"
#include "game/objects/item_factory.h"
#include "script/builtin_types.h"
#include "script/script_string.h"
#include "session/basic_game.h"
#include "session/game_loop.h"
#include "session/presentation.h"
#include "view/map_overlays.h"
#include "view/map_view.h"
#include "view/visible.h"

#include <cstdio>
#include <string>

namespace dev_world_commands {
namespace {

// Pushed by the selection queries in place of an object, so a script gets a value even when
// nothing suitable is selected.
constexpr uint16_t kNoHandle = 0xFFFF;

CZRConsoleLines& Console() { return GetWorld().Console(); }

// The text is copied into a std::string because the argument holder ends with this function. A
// null text becomes "", since building a std::string from a null pointer is undefined.
std::string PopText(CScriptStack& st) {
    const ScriptStrArg arg(st);
    return arg.Text() ? arg.Text() : "";
}

// Null when the current presentation is of another type. View, RedrawView and RedrawDesktop pass
// that on by doing nothing, so commands may call them without a check of their own.
CZRGamePresentation* Presentation() { return dynamic_cast<CZRGamePresentation*>(&GetPresentation()); }

CZRView* View() {
    CZRGamePresentation* p = Presentation();
    return p ? p->GetView() : nullptr;
}

// Repaints the whole view through the concrete game presentation, unlike MarkViewDirty, which goes
// through the world's view port and invalidates just the visible rectangle.
void RedrawView() {
    if (CZRView* v = View()) v->RedrawAll();
}

void RedrawDesktop() {
    CZRGamePresentation* p = Presentation();
    if (CDesktop* d = p ? p->GetDesktop() : nullptr) d->Invalidate(nullptr, 1);
}

void MarkViewDirty() {
    IZRMapView& view = GetWorld().Ports().view.Get();
    TRect r;
    if (view.GetVisibleRect(&r)) view.InvalidateRect(r);
}

CZRMap* Map() { return GetWorld().GetMap(); }

// The map, or null with a console line naming the command.
CZRMap* MapFor(const char* command) {
    CZRMap* map = Map();
    // A map without terrain counts as no map here, so a caller that gets a non-null result may use
    // GetTerrain without testing it. Commands that need only the decoration grid or the
    // settlements call Map instead.
    if (!map || !map->GetTerrain()) Console().Print("%s: no map", command);
    return map && map->GetTerrain() ? map : nullptr;
}

CZRMapObj* FirstSelected() {
    CZRUserInput* input = GetUserInputController();
    return input ? input->GetFirstSelected() : nullptr;
}

// The flag is tested before the cast, and null passes through as null, so the result of
// FirstSelected or ResolveObjRef can be handed in directly.
CZRUnit* AsUnit(CZRMapObj* o) { return o && (o->dwFlags & kMapObjUnit) ? ZrCast<CZRUnit>(o) : nullptr; }
CZRScriptObj* AsScriptObj(CZRMapObj* o) { return ZrCast<CZRScriptObj>(o); }

// A script object of the class for player record `player` at (x, y); a unit placed on the map is
// told to the computer players. Null (with the console line) when the class makes no object.
CZRScriptObj* PlaceForPlayer(const std::string& cls, int32_t player, TPoint at) {
    CZRSCRegistry* registry = GetSCRegistry();
    CZRMapObj* made = nullptr;
    // made stays null if there is no registry or the class creates nothing; both end in the same
    // console line.
    if (registry) registry->CreateInstance(cls.c_str(), &made);
    if (!made) {
        Console().Print("Could not create object!");
        return nullptr;
    }
    CZRScriptObj* so = AsScriptObj(made);
    if (!so || !made->GetEntity()) {
        // Nothing to stand on the map: not a script object with an entity.
        delete made;
        Console().Print("Could not create object!");
        return nullptr;
    }
    // The player number here is a record index from 0, not the number from 1 that a user types.
    // The computer players are told last, when the object already has its owner and its position.
    so->SetPlayer(player);
    so->SetPos(at, true, true);
    if ((so->dwFlags & kMapObjUnit) && at.x >= 0) AIOnObjectAdded(so);
    return so;
}

// Also false when there is no map, which makes SpawnN refuse a non-empty square instead of placing
// units nowhere.
bool OnMap(TPoint p) {
    CZRMap* map = Map();
    return map && map->GetObjGrid().IsOnMap(p.x, p.y);
}

// Every command here returns this code, refusals and failures included. A script cannot tell from
// it whether the command worked; what went wrong, where it is told at all, is on the console.
int Done() { return kNativeDone; }

}  // namespace

// ---- Objects and the selection ----

int PlaceN(CScriptStack& st, const ScriptOperand&) {
    // Arguments come off the stack last first, so y is popped before x and the class name after
    // both. The pops stand before the network check so that a refused command still leaves the
    // stack balanced; the other commands here keep the same order.
    const int32_t y = st.PopI32();
    const int32_t x = st.PopI32();
    const std::string cls = PopText(st);
    if (RefusedInNetworkGame("_Place")) return Done();
    PlaceForPlayer(cls, 0, TPoint{x, y});
    return Done();
}

int SpawnN(CScriptStack& st, const ScriptOperand&) {
    // The last argument is the side of the square for player record 0, the one before it the side
    // for record 1.
    const int32_t enemy = st.PopI32();
    const int32_t our = st.PopI32();
    if (RefusedInNetworkGame("Spawn")) return Done();
    // Player record 0 gets `enemy` x `enemy` units from (2500, 1700), record 1 `our` x `our`
    // from (3500, 1700), a row every 55 units in x and a column every 55 in y.
    struct TSquare {
        // player is a record index from 0, n the number of units along one side of the square, and
        // x0 the x of its first row.
        int32_t player, n, x0;
    };
    const TSquare squares[2] = {{0, enemy, 2500}, {1, our, 3500}};
    // Both squares are checked before the first unit is made, so a square that does not fit leaves
    // the map untouched.
    for (const TSquare& s : squares) {
        // Units off the map would stand nowhere: the squares must fit the map.
        const int64_t reach = int64_t{kSpawnStep} * (s.n - 1);
        // Opposite corners are enough to test a square. With n = 3 and a step of 55 the reach is
        // 110, so record 0 is tested at (2500, 1700) and (2610, 1810). The product is taken in 64
        // bits and compared with the largest map side first, so a huge n can neither overflow it
        // nor be cut short by the casts. A count of zero or less skips the test and places
        // nothing.
        if (s.n > 0 && (reach > CZRMap::kMaxSide || !OnMap({s.x0, 1700}) ||
                        !OnMap({s.x0 + static_cast<int32_t>(reach), 1700 + static_cast<int32_t>(reach)}))) {
            Console().Print("Spawn: the squares do not fit on this map");
            return Done();
        }
    }
    // A square of n places n * n units, so 3 gives 9. If one cannot be created the command stops
    // there: units already placed stay, and the view is not moved.
    for (const TSquare& s : squares)
        for (int32_t r = 0; r < s.n; ++r)
            for (int32_t c = 0; c < s.n; ++c)
                if (!PlaceForPlayer(kSpawnClass, s.player, TPoint{s.x0 + kSpawnStep * r, 1700 + kSpawnStep * c}))
                    return Done();
    // Halfway between the two starting columns: (2500 + 3500) / 2 = 3000.
    GetWorld().Ports().view->CentreOnMapPoint(TPoint{3000, 1700});
    return Done();
}

int DebugSelectedN(CScriptStack&, const ScriptOperand&) {
    CZRUnit* u = AsUnit(FirstSelected());
    if (!u) {
        Console().Print("The first selected object is not an unit!!!");
        return Done();
    }
    const std::string cls = u->GetScriptClass() ? u->GetScriptClass()->GetName() : "";
    // Players are shown counted from 1, so a unit of record 0 reads "Plr:1".
    std::string line = "[Hnd:" + std::to_string(u->GetHandle()) + ", Pos:(" + std::to_string(u->x) + "," +
                       std::to_string(u->y) + "), Plr:" + std::to_string(u->GetPlayer() + 1) + ", Cls:" + cls;
    // Only script slot 0 is reported, and the slot count is tested first so that a unit with no
    // slots is not asked for one. The thread's ScriptID is preferred as the name, with the
    // interpreter's own name as the fallback.
    ScriptThread* thread = u->GetMaxScripts() > 0 ? u->GetScriptThread(0) : nullptr;
    if (thread && thread->interpreter) {
        const char* name = thread->ScriptID ? thread->ScriptID : thread->interpreter->GetName();
        line += ", Scr:" + std::string(name ? name : "") + ", Line:" + std::to_string(thread->interpreter->GetSourceLine()) +
                "]\n";
    } else {
        line += ", NO SCRIPT RUNNING!!!]\n";
    }
    // The line goes to the debug trace, not the console. It is passed as an argument to "%s" so
    // that a percent sign in a class or script name is not read as a format.
    DebugTrace("%s", line.c_str());
    return Done();
}

int DumpStatsN(CScriptStack& st, const ScriptOperand&) {
    // The reference may resolve to nothing or to an object that is not a unit; either way the
    // command ends without printing.
    CZRUnit* u = AsUnit(ResolveObjRef(st.PopRef()));
    if (!u) return Done();
    Console().Print("Max health = %d", u->maxhealth);
    Console().Print("Attack = (%d-%d)", u->minattack, u->maxattack);
    Console().Print("DefenseSlash %d", u->defensemelee);
    Console().Print("DefensePierce %d", u->defenserange);
    Console().Print("Experience = %d", u->GetExperience());
    Console().Print("Level = %d", LevelFromExperience(u->GetExperience()));
    Console().Print("%s", "");
    return Done();
}

int SelUnitN(CScriptStack& st, const ScriptOperand&) {
    CZRMapObj* o = FirstSelected();
    // Only the first selected object counts: if it is a building, the answer is kNoHandle even
    // when units are selected after it.
    PushObjValue(st, o && (o->dwFlags & kMapObjUnit) ? static_cast<uint16_t>(o->GetHandle()) : kNoHandle);
    return Done();
}

int SelBuildingN(CScriptStack& st, const ScriptOperand&) {
    CZRMapObj* o = FirstSelected();
    PushObjValue(st, o && (o->dwFlags & kMapObjBuilding) ? static_cast<uint16_t>(o->GetHandle()) : kNoHandle);
    return Done();
}

int SelSettlementN(CScriptStack& st, const ScriptOperand&) {
    CZRMapObj* o = FirstSelected();
    auto* b = o && (o->dwFlags & kMapObjBuilding) ? ZrCast<CZRBuilding>(o) : nullptr;
    // The answer is the handle of the settlement the building belongs to, not of the building
    // itself.
    PushObjValue(st, b ? b->GetSettlementHandle() : kNoHandle);
    return Done();
}

int SelSquadN(CScriptStack& st, const ScriptOperand&) {
    CZRUnit* u = AsUnit(FirstSelected());
    // 0 stands for no unit selected, so a script always finds a number on the stack.
    st.PushI32(u ? u->Squad : 0);
    return Done();
}

int UnitScriptsRunningN(CScriptStack&, const ScriptOperand&) {
    CZRUserInput* input = GetUserInputController();
    if (!input || input->GetSelection().Count() == 0) {
        Console().Print("UnitScriptRunning: no selection, man!");
        return Done();
    }
    for (uint16_t h : input->GetSelection().GetHandles()) {
        CZRScriptObj* so = AsScriptObj(ResolveObjRef({h, 0}));
        // A selected handle that does not resolve to a script object is passed over, and the rest
        // of the selection is still listed.
        if (!so) continue;
        const std::string cls = so->GetScriptClass() ? so->GetScriptClass()->GetName() : "";
        Console().Print("unit %u(%s) is running %s", so->GetHandle(), cls.c_str(), so->GetMethod().c_str());
    }
    return Done();
}

int GetAnimStateN(CScriptStack& st, const ScriptOperand&) {
    CZRMapObj* o = ResolveObjRef(st.PopRef());
    int32_t anim = -1;
    // An idle object reports its current animation, one that is not idle reports the TargetAnim of
    // its animation state. -1 is left when the reference resolves to no object.
    if (o) anim = o->IsAnimIdle() ? o->GetAnim() : o->GetAnimState().TargetAnim;
    st.PushI32(anim);
    return Done();
}

int ChangeFormationN(CScriptStack& st, const ScriptOperand&) {
    const std::string shape = PopText(st);
    if (RefusedInNetworkGame("ChangeFormation")) return Done();
    CZRMapObj* first = FirstSelected();
    CZRFormObj* formation = nullptr;
    // A hero gives its formation directly, while another unit is followed through its formation
    // link to the formation object. The hero test must come first, because the else branch is
    // reached only when the cast to CZRHero fails.
    if (auto* hero = ZrCast<CZRHero>(first)) formation = hero->GetFormation();
    else if (CZRUnit* u = AsUnit(first))
        if (auto* link = dynamic_cast<CZRFormMemberLink*>(u->GetFormationLink())) formation = link->GetFormObj();
    if (formation) formation->SetShapeClass(shape);
    else Console().Print("ChangeFormation: the first selected object stands in no formation");
    return Done();
}

int GetItemN(CScriptStack& st, const ScriptOperand&) {
    const std::string type = PopText(st);
    if (RefusedInNetworkGame("GetItem")) return Done();
    CZRUnit* u = AsUnit(FirstSelected());
    if (!u) return Done();
    CZRItem* item = CreateItemByType(type.c_str());
    if (!item) {
        Console().Print("GetItem: no item of type '%s'", type.c_str());
        return Done();
    }
    // A unit that refuses the item leaves it with this function, which must delete it. The
    // interface is told only after the unit has accepted it.
    if (!u->AddItem(item)) {
        delete item;
        Console().Print("GetItem: the unit cannot take the item");
        return Done();
    }
    GetWorld().Ports().ui->NotifyItemAdded(u, item);
    return Done();
}

int DbgSelN(CScriptStack&, const ScriptOperand&) {
    // Reading a unit's danger brings its decay up to date, which is game state.
    if (RefusedInNetworkGame("_DbgSel")) return Done();
    CZRUnit* u = AsUnit(FirstSelected());
    if (!u) return Done();
    CZRUnit* target = AsUnit(ResolveObjRef({u->Target, 0}));
    auto* drawable = target ? dynamic_cast<CZRVisibleEntity*>(target->GetDrawable()) : nullptr;
    if (drawable) {
        CZRPaletteShader& shading = drawable->shading;
        // The shading is reset before the operation is added, so repeated calls on the same target
        // do not pile operations up.
        shading = CZRPaletteShader{};
        shading.AddOp(1, 8);
        Console().Print("Danger %d, Foe danger %d", u->GetDanger(), target->GetDanger());
    } else {
        Console().Print("Danger %d", u->GetDanger());
    }
    // The marker at the queued point is the interface's ground marker: a drawable of this
    // computer's view, never a map object of the game.
    if (u->GetCmdCount() > 0)
        if (auto* point = ZrCast<CZRCmdPoint>(u->GetCommand(0)))
            if (CZRUserInput* input = GetUserInputController(); input && input->GetHost())
                input->GetHost()->ShowGroundMarker(point->pt);
    return Done();
}

// ---- Players ----

int SetPlayerN(CScriptStack& st, const ScriptOperand&) {
    // Users count players from 1 and the game from 0, so 1 selects record 0. The range test comes
    // before the subtraction's result is used as an index.
    const int32_t n = st.PopI32();
    if (RefusedInNetworkGame("SetPlayer")) return Done();
    if (n < 1 || n > kGamePlayerCount) {
        Console().Print("SetPlayer: %d is not a player number from 1 to 16", n);
        return Done();
    }
    if (CZRBasicGame* game = GetCurrentGame()) game->SetCurrentPlayer(n - 1);
    return Done();
}

int CurPlayerN(CScriptStack& st, const ScriptOperand&) {
    CZRBasicGame* game = GetCurrentGame();
    // Counted from 1 like the argument of SetPlayerN, which leaves 0 free to mean that no game is
    // running.
    st.PushI32(game ? game->GetLocalPlayerIndex() + 1 : 0);
    return Done();
}

int ToggleFogN(CScriptStack&, const ScriptOperand&) {
    CZRBasicGame* game = GetCurrentGame();
    if (!game) return Done();
    // The fog is not changed here: the toggle is sent as a command bound to the local player,
    // which is why there is no network refusal. It goes through the input host when there is one
    // and straight to the game otherwise.
    auto* cmd = new CZRCmdToggleFog();
    cmd->BindToPlayer(game->GetLocalPlayer());
    CZRUserInput* input = GetUserInputController();
    if (input && input->GetHost()) input->GetHost()->SendCmd(cmd);
    else game->SendCmd(cmd);
    return Done();
}

int ExploreAllN(CScriptStack&, const ScriptOperand&) {
    if (RefusedInNetworkGame("ExploreAll")) return Done();
    CZRMap* map = Map();
    if (CZRExploration* e = map ? map->GetExploration() : nullptr) e->ExploreAll();
    return Done();
}

namespace {

// Shared body of the five relation commands. bits picks the relation and add tells whether to set
// or clear it; command is only the name used in the refusal and in the console line.
int RelationCommand(CScriptStack& st, const char* command, uint32_t bits, bool add) {
    const int32_t p2 = st.PopI32();
    const int32_t p1 = st.PopI32();
    if (RefusedInNetworkGame(command)) return Done();
    if (!SetMutualRelation(p1, p2, bits, add))
        Console().Print("%s: players %d and %d are not two different numbers from 1 to 16", command, p1, p2);
    return Done();
}

}  // namespace

int PlayersAllyN(CScriptStack& st, const ScriptOperand&) {
    return RelationCommand(st, "_PlayersAlly", kRelationAllied, true);
}
int PlayersShareControlN(CScriptStack& st, const ScriptOperand&) {
    return RelationCommand(st, "_PlayersShareControl", kRelationSharedControl, true);
}
int PlayersShareViewN(CScriptStack& st, const ScriptOperand&) {
    return RelationCommand(st, "_PlayersShareView", kRelationSharedView, true);
}
int PlayersShareSupportN(CScriptStack& st, const ScriptOperand&) {
    return RelationCommand(st, "_PlayersShareSupport", kRelationSupport, true);
}
int PlayersMakeEnemiesN(CScriptStack& st, const ScriptOperand&) {
    // Making enemies clears just the allied bit. Shared control, view and support between the two
    // players stay as they were.
    return RelationCommand(st, "_PlayersMakeEnemies", kRelationAllied, false);
}

int ChangeSeasonN(CScriptStack& st, const ScriptOperand&) {
    const std::string text = PopText(st);
    CZRBasicGame* game = GetCurrentGame();
    // The editor test takes the place of the network check here. The text is already popped by
    // now, so the stack is balanced on this path too.
    if (!GetShell().editorMode || !game) {
        Console().Print("_chs: available only in the editor");
        return Done();
    }
    const int season = ParseSeasonName(text.c_str());
    if (season == kSeasonNone) return Done();
    // The season is written to the game description as well as made current, so the two agree. An
    // unrecognised name has returned before this and changes neither.
    game->gameDesc.season = season;
    SetGameSeason(season);
    return Done();
}

int SetNextSeasonN(CScriptStack& st, const ScriptOperand&) {
    const std::string text = PopText(st);
    if (RefusedInNetworkGame("_SetNextSeason")) return Done();
    if (CZRBasicGame* game = GetCurrentGame()) game->SetNextSeason(ParseSeasonName(text.c_str()));
    return Done();
}

// ---- Terrain, passability and decorations ----

int MakePassableN(CScriptStack&, const ScriptOperand&) {
    if (RefusedInNetworkGame("MakePassable")) return Done();
    if (CZRMap* map = MapFor("MakePassable")) MakeMapPassable(*map);
    return Done();
}

int RebuildPassN(CScriptStack&, const ScriptOperand&) {
    if (RefusedInNetworkGame("RebuildPass")) return Done();
    if (CZRMap* map = MapFor("RebuildPass")) {
        const TRect& b = map->GetBounds();
        ClearPassBitsInRect(*map, b.left, b.top, b.right, b.bottom);
    }
    return Done();
}

int AddFDN(CScriptStack&, const ScriptOperand&) {
    // Sets the overlay on outright, so calling it twice is harmless, and RemFDN switches the same
    // overlay off. The two commands after those flip their overlays at each call instead.
    SetMapOverlay(DrawPassGridOverlay, true);
    return Done();
}
int RemFDN(CScriptStack&, const ScriptOperand&) {
    SetMapOverlay(DrawPassGridOverlay, false);
    return Done();
}
int ToggleLDN(CScriptStack&, const ScriptOperand&) {
    ToggleMapOverlay(DrawDestLockOverlay);
    RedrawView();
    return Done();
}
int GAIKAFDN(CScriptStack&, const ScriptOperand&) {
    ToggleMapOverlay(DrawGAIKAOverlay);
    return Done();
}

int FlatTerrainN(CScriptStack&, const ScriptOperand&) {
    if (RefusedInNetworkGame("FlatTerrain")) return Done();
    if (CZRMap* map = MapFor("FlatTerrain")) {
        DebugFlatTerrain(*map);
        RedrawView();
    }
    return Done();
}

int BlurTerrainN(CScriptStack& st, const ScriptOperand&) {
    const int32_t strength = st.PopI32();
    if (RefusedInNetworkGame("BlurTerrain")) return Done();
    if (CZRMap* map = MapFor("BlurTerrain")) {
        // The order matters: the light grid is computed from the heights, so relighting has to
        // follow the blur, and the redraw has to follow both to show the result.
        BlurHeights(*map, strength);
        RelightMap(*map);
        RedrawView();
    }
    return Done();
}

int ShowFlatTerrainN(CScriptStack&, const ScriptOperand&) {
    if (RefusedInNetworkGame("ShowFlatTerrain")) return Done();
    if (CZRMap* map = MapFor("ShowFlatTerrain")) {
        ShowFlatTerrain(*map);
        RedrawView();
    }
    return Done();
}

int PreLitN(CScriptStack&, const ScriptOperand&) {
    if (RefusedInNetworkGame("PreLit")) return Done();
    if (CZRMap* map = MapFor("PreLit")) {
        PreLitTerrain(*map);
        Console().Print("BuildLight()");
    }
    return Done();
}

int RayOfLightN(CScriptStack& st, const ScriptOperand&) {
    // Four pops in reverse order: a script passes x, y, z and then ambient.
    const int32_t ambient = st.PopI32();
    const int32_t z = st.PopI32();
    const int32_t y = st.PopI32();
    const int32_t x = st.PopI32();
    if (RefusedInNetworkGame("RayOfLight")) return Done();
    if (x > 16) {
        Console().Print("Abe ti me buzikash s tezi parametri maj,a?");
        return Done();
    }
    CZRMap* map = MapFor("RayOfLight");
    if (!map) return Done();
    Console().Print("%s", DebugRayOfLight(*map, x, y, z, ambient));
    return Done();
}

// The three arguments are popped and dropped so that the stack stays balanced although nothing is
// computed.
int DeepWaterN(CScriptStack& st, const ScriptOperand&) {
    (void)st.PopI32();
    (void)st.PopI32();
    (void)st.PopI32();
    Console().Print("BuildDark() cannot be executed - the source has been commented. Ask Orlund!");
    return Done();
}

namespace {

// The decoration grid's cell (column x, row y), or false with the console line.
bool DecorCell(const char* command, CZRMap& map, int32_t x, int32_t y) {
    const ZRGridDecor& g = map.GetDecorGrid();
    // The grid's size is in map units, so dividing by the cell size gives the number of cells.
    // Valid columns run from 0 to columns - 1: with 64 columns, 63 is accepted and 64 is refused.
    // A grid without cells is refused with the same line.
    const int32_t columns = static_cast<int32_t>(g.GetWidth() / ZRGridDecor::kCellSize);
    const int32_t rows = static_cast<int32_t>(g.GetHeight() / ZRGridDecor::kCellSize);
    if (g.HasCells() && x >= 0 && y >= 0 && x < columns && y < rows) return true;
    Console().Print("%s: cell (%d,%d) is outside the decoration grid of %d x %d cells", command, x, y, columns, rows);
    return false;
}

}  // namespace

int InsDecorN(CScriptStack& st, const ScriptOperand&) {
    const int32_t decor = st.PopI32();
    const int32_t y = st.PopI32();
    const int32_t x = st.PopI32();
    if (RefusedInNetworkGame("InsDecor")) return Done();
    CZRMap* map = Map();
    if (!map || !DecorCell("InsDecor", *map, x, y)) return Done();
    // Set takes map units, so the cell numbers are multiplied back by the cell size. DecorCell has
    // already ruled out negative cells, which the unsigned casts would turn into huge ones. Only
    // the low 16 bits of the decoration are kept: 65541 is stored as 5, and -1 as 65535.
    map->GetDecorGrid().Set(static_cast<uint32_t>(x) * ZRGridDecor::kCellSize, static_cast<uint32_t>(y) * ZRGridDecor::kCellSize,
                            static_cast<uint32_t>(decor) & 0xFFFFu);
    RedrawDesktop();
    return Done();
}

int DelDecorN(CScriptStack& st, const ScriptOperand&) {
    const int32_t y = st.PopI32();
    const int32_t x = st.PopI32();
    if (RefusedInNetworkGame("DelDecor")) return Done();
    CZRMap* map = Map();
    if (!map || !DecorCell("DelDecor", *map, x, y)) return Done();
    // Deleting is writing 0 into the cell, so 0 is the value of an empty one.
    map->GetDecorGrid().Set(static_cast<uint32_t>(x) * ZRGridDecor::kCellSize, static_cast<uint32_t>(y) * ZRGridDecor::kCellSize, 0);
    RedrawDesktop();
    return Done();
}

int RemoveDecorsN(CScriptStack&, const ScriptOperand&) {
    if (RefusedInNetworkGame("RemoveDecors")) return Done();
    if (CZRMap* map = Map()) {
        map->GetDecorGrid().Clear();
        RedrawView();
    }
    return Done();
}

int ClearDecorsN(CScriptStack&, const ScriptOperand&) {
    if (RefusedInNetworkGame("ClearDecors")) return Done();
    if (CZRMap* map = Map()) map->GetDecorGrid().Clear();
    return Done();
}

int ExportObjsN(CScriptStack& st, const ScriptOperand&) {
    const std::string name = PopText(st);
    std::string path;
    // An empty argument selects the default file name. DevFilePath has the last word on the path,
    // and when it refuses nothing is written.
    if (!DevFilePath("ExportObjs", name.empty() ? "exported.map.obj.xml" : name, &path)) return Done();
    if (!Map()) {
        Console().Print("ExportObjs: no map");
        return Done();
    }
    // A non-null ErrName is the text of the error; null means the file was written.
    if (ErrName err = WriteMapObjXMLFile(path.c_str())) Console().Print("ExportObjs: %s", err);
    else Console().Print("ExportObjs: written to '%s'", path.c_str());
    return Done();
}

int ExportTerrainN(CScriptStack& st, const ScriptOperand&) {
    const std::string name = PopText(st);
    std::string path;
    if (!DevFilePath("ExportTerrain", name.empty() ? "exported.map.terrain.grid" : name, &path)) return Done();
    CZRMap* map = MapFor("ExportTerrain");
    if (!map) return Done();
    CZRMapFiles files(*map);
    if (ErrName err = files.ExportTerrainGrid(path.c_str())) Console().Print("ExportTerrain: %s", err);
    else Console().Print("ExportTerrain: written to '%s'", path.c_str());
    return Done();
}

int MapPointN(CScriptStack&, const ScriptOperand&) {
    CZRUserInput* input = GetUserInputController();
    CZRView* view = View();
    if (!input || !view) return Done();
    const TPoint mouse = input->GetMouseWindowPos();
    const TRect& visible = view->GetVisibleRect();
    // The mouse position is relative to the window, so it is compared with the width and height of
    // the visible rectangle, not with its edges. Outside the view nothing is printed.
    if (mouse.x < 0 || mouse.y < 0 || mouse.x > visible.right - visible.left || mouse.y > visible.bottom - visible.top)
        return Done();
    // Two conversions are needed: from window to view coordinates, which takes the scrolling into
    // account, and from there to map coordinates.
    const TPoint v = view->ClientToView(mouse.x, mouse.y);
    const TPoint m = CZRView::ScreenToMap(v.x, v.y);
    Console().Print("%d,%d", m.x, m.y);
    return Done();
}

int TogglePtDrawN(CScriptStack& st, const ScriptOperand&) {
    (void)st.PopI32();
    MarkViewDirty();
    return Done();
}

int ViewDirtyN(CScriptStack&, const ScriptOperand&) {
    MarkViewDirty();
    return Done();
}

// ---- Computer players ----

int SettlementCountN(CScriptStack&, const ScriptOperand&) {
    CZRMap* map = Map();
    const int32_t count = map ? map->GetSettlementCount() : 0;
    Console().Print("Settlement count: %d", count);
    for (int32_t i = 0; i < count; ++i) {
        if (auto* s = ZrCast<CZRSettlement>(map->GetSettlement(i)))
            Console().Print("  %d building(s)", static_cast<int32_t>(s->GetBuildings().size()));
        else
            Console().Print("  this settlement is NULL");
    }
    return Done();
}

int LSAN(CScriptStack&, const ScriptOperand&) {
    // A throwaway analysis: the game's own (and what it wrote back to the shipyards) stays.
    if (CZRMap* map = MapFor("LSA")) {
        // A local object, so the analysis is dropped at the end of the block and GetGlobalAI still
        // returns the game's own.
        CZRGlobalAI analysis;
        analysis.BuildMap(GatherAIMapInput(*map));
    }
    return Done();
}

namespace {

// The GAIKA under the centre of the view, or 0 (with the console line) without the analysis.
bool ViewCentreGAIKA(const char* command, uint16_t* gaika) {
    CZRGlobalAI* ai = GetGlobalAI();
    TRect r;
    if (!ai || !GetWorld().Ports().view->GetVisibleRect(&r)) {
        Console().Print("%s: no computer player analysis or no view", command);
        return false;
    }
    // The middle is taken in view coordinates and then converted to a map point: a visible
    // rectangle from 1000 to 1800 in x gives 1400 before the conversion.
    const TPoint centre = CZRView::ScreenToMap((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    *gaika = ai->GetGAIKAAt(centre.x, centre.y);
    return true;
}

}  // namespace

int EnemySquadsN(CScriptStack& st, const ScriptOperand&) {
    const int32_t viewer = st.PopI32();
    const int32_t player = st.PopI32();
    uint16_t g = 0;
    if (!ViewCentreGAIKA("ESG", &g)) return Done();
    // Not tested for null, because ViewCentreGAIKA returns true only when the analysis exists.
    CZRGlobalAI* ai = GetGlobalAI();
    CZRBasicGame* game = GetCurrentGame();
    // A player outside 1 to 16 leaves own null; then no squad is taken for an ally and all squads
    // found are counted.
    CZRPlayer* own = game && player >= 1 && player <= kGamePlayerCount ? game->GetPlayer(player - 1) : nullptr;
    int32_t count = 0;
    // The index is checked against the analysis before it is used. A viewer below 1 counts without
    // regard to what anyone knows; from 1 up, the count stays 0 unless AIViewKnown says this
    // viewer knows the place.
    if (g < ai->GetGAIKACount() && (viewer < 1 || AIViewKnown(g, viewer))) {
        for (uint16_t id : ai->GetGAIKA(g).squads) {
            const TZRSquad* squad = GetSquadById(id);
            // Squad ids that no longer resolve are skipped, not counted as enemies.
            if (!squad) continue;
            const bool allied = own && (own->GetRelation(squad->Player()) & kRelationAllied);
            if (!allied) ++count;
        }
    }
    Console().Print("Enemy squads in GAIKA %d = %d", g, count);
    return Done();
}

int GAIKAScriptN(CScriptStack& st, const ScriptOperand&) {
    const int32_t player = st.PopI32();
    uint16_t g = 0;
    if (!ViewCentreGAIKA("GS", &g)) return Done();
    CZRAI* ai = player >= 1 && player <= kGamePlayerCount ? GetComputerPlayer(player - 1) : nullptr;
    const char* script = "nothing";
    // Each index is bounded before use: the GAIKA against the computer player's count, then its
    // strategy slot against the number of script slots. If any step fails, the line says
    // "nothing".
    if (ai && g < ai->GaikaCount() && ai->StrategySlot(g) < ai->GetMaxScripts())
        if (ScriptThread* t = ai->GetScriptThread(ai->StrategySlot(g)); t && t->ScriptID) script = t->ScriptID;
    Console().Print("GAIKA %d is running %s", g, script);
    return Done();
}

}  // namespace dev_world_commands

// Changes the relation in both directions for two players counted from 1. Both records are looked
// up before either is written, so a false result, whether from equal or out-of-range numbers, no
// game or no such player, means that nothing was changed.
bool SetMutualRelation(int32_t p1, int32_t p2, uint32_t bits, bool add) {
    if (p1 == p2 || p1 < 1 || p2 < 1 || p1 > kGamePlayerCount || p2 > kGamePlayerCount) return false;
    CZRBasicGame* game = GetCurrentGame();
    CZRPlayer* a = game ? game->GetPlayer(p1 - 1) : nullptr;
    CZRPlayer* b = game ? game->GetPlayer(p2 - 1) : nullptr;
    if (!a || !b) return false;
    const auto apply = [&](CZRPlayer& from, CZRPlayer& to, int32_t toIndex) {
        const uint32_t word = from.GetRelation(toIndex);
        // Only the given bits change. With a word of 6 and bits of 2, adding leaves 6 and removing
        // leaves 4.
        from.SetRelation(to, add ? word | bits : word & ~bits);
    };
    apply(*b, *a, p1 - 1);
    apply(*a, *b, p2 - 1);
    return true;
}

void MakeMapPassable(CZRMap& map) {
    ZRGridPass& pass = map.GetPassGrid();
    if (!pass.HasCells()) return;
    const uint32_t w = pass.GetWidth(), h = pass.GetHeight();
    // The sizes are unsigned, so w - 16 on a grid narrower than 16 would wrap round to a huge
    // limit and the loops would run far outside the grid.
    if (w <= 32 || h <= 32) return;
    // A border 16 units wide keeps its passability on every side. With a width of 64 the columns
    // at 16 and 32 are cleared, while those at 0 and 48 are left alone.
    for (uint32_t y = 16; y < h - 16; y += 16)
        for (uint32_t x = 16; x < w - 16; x += 16) pass.Set(x, y, 0);
}

void RelightMap(CZRMap& map) {
    CZRTerrain* t = map.GetTerrain();
    if (!t) return;
    ZRGridHeight& h = t->GetHeightGrid();
    // The rectangle is given by its last coordinates, not by its size, hence the - 1: a grid 256
    // wide is lit from 0 to 255.
    ComputeLightGrid(h, t->GetLightGrid(), 0, 0, static_cast<int32_t>(h.GetWidth()) - 1, static_cast<int32_t>(h.GetHeight()) - 1);
}

void ShowFlatTerrain(CZRMap& map) {
    CZRTerrain* t = map.GetTerrain();
    if (!t || !t->GetHeightGrid().HasCells() || !t->GetTerrainGrid().HasCells()) return;
    // Grids under 96 units on either side are left as they are, neither marked nor relit.
    if (t->GetHeightGrid().GetWidth() < 96 || t->GetHeightGrid().GetHeight() < 96) return;
    MarkFlatGround(map);
    RelightMap(map);
}

// squad_list_natives.cpp -- see squad_natives.h. The squad lists.
#include "ai/ai_hooks.h"
#include "ai/ai_types.h"
#include "ai/global_ai_game.h"
#include "ai/squad_natives.h"
#include "ai/squads.h"
#include "engine/core/det_math.h"
#include "game/objects/map_obj.h"
#include "game/objects/obj_list.h"
#include "game/objects/obj_native_helpers.h"
#include "game/world/ports/interface.h"
#include "game/world/world.h"
#include "script/builtin_types.h"
#include "script/environment.h"
#include "script/game/env_natives.h"
#include "script/script_compiler.h"

#include <cstring>

namespace squad_list_natives_detail {

// Gives scripts lists of squads they can walk, and drives training from such lists. A script
// variable holds a number; GetSquadList turns it into a vector of squad ids and GetSquadListCursor
// into a read position, state that the natives and the exported functions share. The natives pop
// their arguments last one first, do the work or pass it to an exported function, and push a
// result if they have one. GAIKAGetSquads and Squadize free the list a variable held and store a
// new one, while SquadListTrain splits a list's units between training and entering an object.
IZRSquadWorld* SlW() { return GetSquadWorld(); }

// True for an invalid list as well as for a cursor past the last entry, so a false result lets the
// caller dereference list and cursor without another check. An empty list is at its end from the
// start.
bool SlAtEnd(int32_t value) {
    std::vector<uint32_t>* list = GetSquadList(value);
    return !list || *GetSquadListCursor(value) >= list->size();
}

// A reference argument to a SquadList variable.
struct TSlListRef {
    // May be null: Get then yields -1, the value this code keeps for no list, and Set does
    // nothing.
    uint8_t* var;
    int32_t Get() const {
        // Copied bytewise, so nothing is assumed about the alignment of the script's storage.
        int32_t v = -1;
        if (var) std::memcpy(&v, var, 4);
        return v;
    }
    void Set(int32_t v) const {
        if (var) std::memcpy(var, &v, 4);
    }
};
// Takes one reference off the stack, so it must be called when the list argument's turn comes in
// the reverse popping order.
TSlListRef SlPopListRef(CScriptStack& st) { return TSlListRef{ResolveScriptRef(st.PopRef(), 4)}; }

// Compares whole command names. The squad world must exist here; both callers check it first.
bool SlHasQueued(uint16_t h, std::initializer_list<const char*> names) {
    for (const std::string& c : SlW()->QueuedCommands(h))
        for (const char* n : names)
            if (c == n) return true;
    return false;
}

int SlIsValidN(CScriptStack& st, const ScriptOperand&) {
    PushScriptBool(st, GetSquadList(st.PopI32()) != nullptr);
    return kNativeDone;
}
int SlEOLN(CScriptStack& st, const ScriptOperand&) {
    PushScriptBool(st, SquadListEOL(st.PopI32()));
    return kNativeDone;
}
int SlRewindN(CScriptStack& st, const ScriptOperand&) {
    PushScriptBool(st, SquadListRewind(st.PopI32()));
    return kNativeDone;
}
int SlNextN(CScriptStack& st, const ScriptOperand&) {
    PushScriptBool(st, SquadListNext(st.PopI32()));
    return kNativeDone;
}
int SlCurN(CScriptStack& st, const ScriptOperand&) {
    st.PushI32(static_cast<int32_t>(SquadListCur(st.PopI32())));
    return kNativeDone;
}
int SlSizeN(CScriptStack& st, const ScriptOperand&) {
    st.PushI32(SquadListSize(st.PopI32()));
    return kNativeDone;
}
// Adds up the whole list wherever the cursor stands, but gives 0 once the cursor is at the end.
// Ids that no longer resolve to a squad add nothing.
int SlEvalN(CScriptStack& st, const ScriptOperand&) {
    const int32_t v = st.PopI32();
    int32_t sum = 0;
    if (!SlAtEnd(v))
        for (uint32_t id : *GetSquadList(v))
            if (TZRSquad* sq = SquadOfValue(static_cast<int32_t>(id & 0xFFFF))) sum += sq->eval;
    st.PushI32(sum);
    return kNativeDone;
}

// Does not consult the cursor, unlike Eval, so a list that was read to its end can still be locked
// or unlocked.
template <bool Lock> int SlLockN(CScriptStack& st, const ScriptOperand&) {
    if (std::vector<uint32_t>* list = GetSquadList(st.PopI32()))
        for (uint32_t id : *list)
            if (TZRSquad* sq = SquadOfValue(static_cast<int32_t>(id & 0xFFFF)))
                sq->flags = Lock ? (sq->flags | kSquadLocked) : (sq->flags & static_cast<uint16_t>(~kSquadLocked));
    return kNativeDone;
}

// A variable that names no valid list gets a new one, and its number is written back so that the
// script's next Add reaches the same list.
int SlAddN(CScriptStack& st, const ScriptOperand&) {
    const int32_t id = st.PopI32();
    const TSlListRef ref = SlPopListRef(st);
    int32_t v = ref.Get();
    if (!GetSquadList(v)) {
        v = AllocSquadList();
        ref.Set(v);
    }
    SquadListAdd(v, static_cast<uint32_t>(id));
    return kNativeDone;
}

int SlSelectN(CScriptStack& st, const ScriptOperand&) {
    const int32_t player = st.PopI32();
    const int32_t v = st.PopI32();
    // Script players count from 1 and localPlayer from 0, so player 3 matches localPlayer 2. Both
    // arguments are already popped, which keeps the stack balanced on this early return.
    if (player - 1 != GetWorld().State().localPlayer) return kNativeDone;
    IZRInterface* ui = &GetWorld().Ports().ui.Get();
    // Cleared before the list is examined, so an empty or finished list leaves nothing selected.
    ui->ClearSelection();
    if (SlAtEnd(v)) return kNativeDone;
    for (uint32_t id : *GetSquadList(v))
        if (TZRSquad* sq = SquadOfValue(static_cast<int32_t>(id & 0xFFFF)))
            for (uint16_t h : sq->Units)
                if (CZRMapObj* o = ResolveObjRef({h, 0})) ui->AddToSelection(o);
    return kNativeDone;
}

// With the filter off, the three trailing zeros are ignored and each squad id held for g is added.
int SlGetSquadsAllN(CScriptStack& st, const ScriptOperand&) {
    const TSlListRef ref = SlPopListRef(st);
    const int32_t g = st.PopI32();
    int32_t v = ref.Get();
    GAIKAGetSquads(static_cast<uint16_t>(g), &v, false, 0, 0, 0);
    ref.Set(v);
    return kNativeDone;
}
// Player 0 turns into -1 in GAIKAGetSquads, which then gives each squad relation 1. Mask 1 accepts
// that, so nMove alone decides.
int SlGetSquadsMoveN(CScriptStack& st, const ScriptOperand&) {
    const int32_t move = st.PopI32();
    const TSlListRef ref = SlPopListRef(st);
    const int32_t g = st.PopI32();
    int32_t v = ref.Get();
    GAIKAGetSquads(static_cast<uint16_t>(g), &v, true, move, 0, 1);
    ref.Set(v);
    return kNativeDone;
}
int SlGetSquadsPlayerN(CScriptStack& st, const ScriptOperand&) {
    const int32_t player = st.PopI32();
    const int32_t move = st.PopI32();
    const TSlListRef ref = SlPopListRef(st);
    const int32_t g = st.PopI32();
    int32_t v = ref.Get();
    GAIKAGetSquads(static_cast<uint16_t>(g), &v, true, move, player, 1);
    ref.Set(v);
    return kNativeDone;
}
// nRel is a bit mask: 5 accepts relations 1 and 4. The shorter overload with a player fixes it at
// 1.
int SlGetSquadsRelN(CScriptStack& st, const ScriptOperand&) {
    const int32_t rel = st.PopI32();
    const int32_t player = st.PopI32();
    const int32_t move = st.PopI32();
    const TSlListRef ref = SlPopListRef(st);
    const int32_t g = st.PopI32();
    int32_t v = ref.Get();
    GAIKAGetSquads(static_cast<uint16_t>(g), &v, true, move, player, rel);
    ref.Set(v);
    return kNativeDone;
}

int SlSquadizeN(CScriptStack& st, const ScriptOperand&) {
    const int32_t state = st.PopI32();
    const TSlListRef ref = SlPopListRef(st);
    ScriptListArg ol(st);
    // The old list goes before the new one is allocated, so copies of its number held elsewhere
    // must not be relied on afterwards.
    FreeSquadList(ref.Get());
    const int32_t v = AllocSquadList();
    ref.Set(v);
    if (std::vector<uint32_t>* list = GetSquadList(v)) {
        std::vector<uint16_t> units;
        if (ol.list) units.assign(ol.list->Handles().begin(), ol.list->Handles().end());
        SquadizeUnits(units, list, static_cast<uint16_t>(state));
    }
    return kNativeDone;
}

// A null objEnter is passed on as handle 0xFFFF, the marker for no object.
int SlTrainN(CScriptStack& st, const ScriptOperand&) {
    CZRMapObj* enter = PopMapObj(st);
    const int32_t startOn = st.PopI32();
    const int32_t stopOn = st.PopI32();
    const int32_t enterState = st.PopI32();
    const int32_t trainState = st.PopI32();
    const int32_t v = st.PopI32();
    st.PushI32(SquadListTrain(v, trainState, enterState, stopOn, startOn,
                              enter ? static_cast<uint16_t>(enter->GetHandle()) : 0xFFFF));
    return kNativeDone;
}

}  // namespace squad_list_natives_detail

using namespace squad_list_natives_detail;

// The result tells whether there is a first entry to read, so an empty list gives false although
// its cursor was reset.
bool SquadListRewind(int32_t value) {
    std::vector<uint32_t>* list = GetSquadList(value);
    if (!list) return false;
    *GetSquadListCursor(value) = 0;
    return !list->empty();
}

// Tells whether the new position holds an entry. With two entries the first call moves 0 to 1 and
// gives true, the second moves 1 to 2 and gives false; later calls leave the cursor at 2.
bool SquadListNext(int32_t value) {
    std::vector<uint32_t>* list = GetSquadList(value);
    if (!list) return false;
    uint32_t* cursor = GetSquadListCursor(value);
    if (*cursor >= list->size()) return false;
    ++*cursor;
    return *cursor < list->size();
}

bool SquadListEOL(int32_t value) { return SlAtEnd(value); }

// Gives 0 at the end, a value SquadOfValue resolves to no squad.
uint32_t SquadListCur(int32_t value) { return SlAtEnd(value) ? 0 : (*GetSquadList(value))[*GetSquadListCursor(value)]; }

// Subject to the cursor too: a list of three gives 3 while the cursor is on an entry and 0 after
// it has run off the end, until a rewind.
int32_t SquadListSize(int32_t value) {
    return SlAtEnd(value) ? 0 : static_cast<int32_t>(GetSquadList(value)->size());
}

// Any list in *value is freed first, and *value stays -1 unless at least one squad is accepted, so
// callers never receive an empty list from here.
void GAIKAGetSquads(uint16_t g, int32_t* value, bool filtered, int32_t moveMask, int32_t player, int32_t relMask) {
    FreeSquadList(*value);
    *value = -1;
    CZRGlobalAI* ga = GetGlobalAI();
    const bool have = ga && g != 0 && g < ga->GetGAIKACount();
    const std::vector<uint16_t> ids = have ? ga->GetGAIKA(g).squads : std::vector<uint16_t>{};
    if (!filtered && ids.empty()) return;
    const int32_t v = AllocSquadList();
    if (v < 0) return;
    const int32_t p = player - 1;
    for (uint16_t id : ids) {
        if (filtered) {
            const TZRSquad* sq = GetSquadById(id);
            if (!sq) continue;
            // Without a player (p is -1) each squad counts as relation 1.
            const int32_t rel = p < 0 ? 1 : PlayerRelation(p, sq->Player());
            if (!(rel & relMask)) continue;
            int32_t mv = SquadGAIKARelation(sq, g, false);
            // For relation 4 the movement bits pass through FilterEnemySquad before the mask is
            // applied, so moveMask tests the filtered bits. SumGAIKAEval repeats these tests and
            // must stay in step.
            if (rel == 4) mv = FilterEnemySquad(mv, sq, g, p);
            if (!(mv & moveMask)) continue;
        }
        SquadListAdd(v, id);
    }
    if (GetSquadList(v)->empty()) {
        FreeSquadList(v);
        return;
    }
    *GetSquadListCursor(v) = 0;
    *value = v;
}

// The owner's maxtrainlevel bounds the level: with 5, units of level 0 to 3 qualify and level 4
// does not. Below 2 nobody qualifies. Health must reach half the maximum, rounded down, so 50 of
// 101 is enough.
bool CanTrain(uint16_t unit) {
    IZRSquadWorld* w = SlW();
    const TZRSquadUnit u = w ? w->Unit(unit) : TZRSquadUnit{};
    if (!u.exists || u.owner < 0) return false;
    CZREnvironment* env = GetEnvironment();
    const int32_t L = env ? env->ReadInt(MakePlayerKey(u.owner + 1, "maxtrainlevel").c_str()) : 0;
    if (L < 2 || u.health < u.maxhealth / 2 || u.level >= L - 1 || w->IsHeirOf(unit, "BaseMage")) return false;
    return w->OffersCommand(unit, "train");
}

// Queues training unless the unit already has a training command. A unit for which HolderPlace
// finds a place first gets a move to a random point outside its radius, so the queue order
// matters.
void SendToTrain(uint16_t unit) {
    IZRSquadWorld* w = SlW();
    if (!w || !w->Unit(unit).exists) return;
    if (SlHasQueued(unit, {"train", "waitarmytrain", "unittrain"})) return;
    w->ClearCommands(unit, false);
    TPoint centre;
    int32_t radius = 0;
    if (w->HolderPlace(unit, &centre, &radius)) {
        // Whole degrees through the engine's own trigonometry, each product cut toward zero.
        CLcgRandom& rnd = GetWorld().State().syncRandom;
        // Distance is drawn before angle; swapping the draws would change the results taken from
        // the shared generator.
        const int32_t r = radius + rnd.Random(64, 128);
        const int32_t a = rnd.Random(0, 359);
        const TPoint to{static_cast<int32_t>(centre.x + ScaleCosDeg(r, a)),
                        static_cast<int32_t>(centre.y + ScaleSinDeg(r, a))};
        w->PushCommand(unit, "move", 0xFFFF, &to);
    }
    if (w->PushCommand(unit, "train", 0xFFFF, nullptr)) w->KillRunning(unit);
}

// Returns 0 for no change, 1 when training starts, 2 when more units join, 3 when it stops, and 4
// when nothing but sending other units inside took place.
int32_t SquadListTrain(int32_t value, int32_t trainState, int32_t enterState, int32_t stopOn, int32_t startOn,
                       uint16_t enter) {
    IZRSquadWorld* w = SlW();
    if (!w || SlAtEnd(value)) return 0;
    *GetSquadListCursor(value) = 0;
    std::vector<uint16_t> training, trainable, others;
    // A copy, because the regrouping below may alter squads and lists.
    const std::vector<uint32_t> ids = *GetSquadList(value);
    for (uint32_t id : ids) {
        TZRSquad* sq = SquadOfValue(static_cast<int32_t>(id & 0xFFFF));
        if (!sq || (sq->flags & kSquadNoOrders)) continue;
        for (uint16_t h : sq->Units) {
            if (!w->Unit(h).exists) continue;
            if (SlHasQueued(h, {"train", "waitarmytrain", "unittrain"})) training.push_back(h);
            else if (CanTrain(h)) trainable.push_back(h);
            else others.push_back(h);
        }
    }
    int32_t r = 0;
    std::vector<uint16_t> T, N;
    // With startOn 5 and nobody training, five trainable units start and four are left alone. With
    // three training and two trainable, stopOn 4 lets the two join (5 > 4), while stopOn 5 sends
    // all five to N.
    if (training.empty()) {
        if (static_cast<int32_t>(trainable.size()) >= startOn) r = 1, T = trainable;
    } else if (static_cast<int32_t>(trainable.size() + training.size()) > stopOn) {
        if (!trainable.empty()) r = 2, T = trainable;
    } else {
        r = 3;
        N = training;
        N.insert(N.end(), trainable.begin(), trainable.end());
    }
    N.insert(N.end(), others.begin(), others.end());
    for (uint16_t h : T) w->DetachHero(h);
    for (uint16_t h : N) {
        const TZRSquadUnit u = w->Unit(h);
        // Units already in a holder or on their way in keep their commands, but they are still
        // regrouped with N below.
        if (u.holder != 0xFFFF || w->CurrentCommand(h) == "enter") continue;
        if (r == 0) r = 4;
        w->ClearCommands(h, false);
        if (w->PushCommand(h, "enter", enter, nullptr)) w->KillRunning(h);
    }
    std::vector<uint32_t> formed;
    SquadizeUnits(N, &formed, static_cast<uint16_t>(enterState));
    // Existence is checked again because detaching, orders and regrouping have run since the units
    // were sorted.
    for (uint16_t h : T)
        if (w->Unit(h).exists) SendToTrain(h);
    SquadizeUnits(T, &formed, static_cast<uint16_t>(trainState));
    return r;
}

// Built on the first call and shared afterwards. The first item of each signature is the result
// type, and handlers pop the rest from right to left, so a changed signature needs a matching
// change in its handler.
const std::vector<TZRAIFlaggedNative>& GetSquadListNatives() {
    static const std::vector<TZRAIFlaggedNative> s_Natives = {
        {"SquadList::IsValid", "bool, SquadList sl", SlIsValidN},
        {"SquadList::EOL", "bool, SquadList sl", SlEOLN},
        {"SquadList::Rewind", "bool, SquadList sl", SlRewindN},
        {"SquadList::Next", "bool, SquadList sl", SlNextN},
        {"SquadList::Cur", "Squad, SquadList sl", SlCurN},
        {"SquadList::Size", "int, SquadList sl", SlSizeN},
        {"SquadList::Eval", "int, SquadList sl", SlEvalN},
        {"SquadList::Lock", "void, SquadList sl", SlLockN<true>},
        {"SquadList::Unlock", "void, SquadList sl", SlLockN<false>},
        {"SquadList::Add", "void, SquadList *sl, Squad sq", SlAddN},
        {"SquadList::Select", "void, SquadList sl, int idPlayer", SlSelectN, kNativeLocal},
        {"GAIKA::GetSquads", "void, GAIKA g, SquadList *sl", SlGetSquadsAllN},
        {"GAIKA::GetSquads", "void, GAIKA g, SquadList *sl, int nMove", SlGetSquadsMoveN},
        {"GAIKA::GetSquads", "void, GAIKA g, SquadList *sl, int nMove, int idPlayer", SlGetSquadsPlayerN},
        {"GAIKA::GetSquads", "void, GAIKA g, SquadList *sl, int nMove, int idPlayer, int nRel", SlGetSquadsRelN},
        {"Squadize", "void, ObjList ol, SquadList *sl, int nState", SlSquadizeN},
        {"SquadList::Train",
         "int, SquadList SL, int nTrainState, int nEnterState, int nStopOn, int nStartOn, Obj objEnter", SlTrainN},
    };
    return s_Natives;
}

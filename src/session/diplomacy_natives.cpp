// The diplomacy natives: the players' relations as scripts set and read them. Players count
// from 1 to 16 in scripts (records 0 to 15).
#include "session/game_natives.h"

#include "game/map/map.h"
#include "game/objects/obj_script_types.h"
#include "game/world/ports/view.h"
#include "game/world/player.h"
#include "game/world/world.h"
#include "script/builtin_types.h"
#include "script/script_engine.h"
#include "script/script_errors.h"
#include "session/player_explore.h"

#include <iterator>
#include <string>

namespace diplomacy_natives_detail {

// A pair of player numbers 1..16; otherwise the function's message goes to the script error
// report and the numbers to the console, and nothing changes.
bool CheckPlayers(const char* function, int32_t p1, int32_t p2) {
    // Both numbers must pass, since callers use them as array indexes right afterwards.
    if (p1 >= 1 && p1 <= kGamePlayerCount && p2 >= 1 && p2 <= kGamePlayerCount) return true;
    ReportScriptError((std::string("Function ") + function + ": Player number should be between 1 and 16").c_str());
    GetWorld().Console().Print("(called for players %d and %d)", p1, p2);
    return false;
}

// Turns a script's number into a record: 1 gives players[0], 16 gives players[15]. The range is
// not checked here, so CheckPlayers has to come first.
CZRPlayer& Player(int32_t number) { return GetWorld().State().players[number - 1]; }

// Shared body of the setters. The stack gives the arguments back in reverse (flag, p2, p1), and
// all three are popped before the check, so a refused call still leaves the stack balanced.
template <uint32_t Bit> void SetBit(const char* function, CScriptStack& st) {
    const bool on = st.PopU8() != 0;
    const int32_t p2 = st.PopI32();
    const int32_t p1 = st.PopI32();
    if (!CheckPlayers(function, p1, p2)) return;
    const uint32_t word = Player(p1).GetRelation(p2 - 1);
    // SetRelation takes the whole word, so the old one is read first and its other bits are
    // carried over. The call is made on p1's record only; sharing both ways takes a second script
    // call with the players swapped.
    Player(p1).SetRelation(Player(p2), on ? word | Bit : word & ~Bit);
    // Only switching the shared view on explores; switching it off just clears the bit. Player n
    // has mask bit n - 1: for p1 = 1 and p2 = 3 the masks passed are 5 (both players) and 4 (p2
    // alone). Without a map the relation is still set.
    if (Bit == kRelationSharedView && on) {
        CZRMap* map = GetWorld().GetMap();
        if (map)
            ExploreAroundObjects(map->GetBounds(), (1u << (p1 - 1)) | (1u << (p2 - 1)), 1u << (p2 - 1));
    }
}

template <uint32_t Bit> void GetBit(const char* function, CScriptStack& st) {
    const int32_t p2 = st.PopI32();
    const int32_t p1 = st.PopI32();
    // The check comes first in the && chain, so a bad number never reaches Player(). A result is
    // pushed either way, and the script then reads false.
    const bool set = CheckPlayers(function, p1, p2) && (Player(p1).GetRelation(p2 - 1) & Bit) != 0;
    PushScriptBool(st, set);
}

// Name serves twice: DiplCeaseFire becomes the function DiplCeaseFireN and, as text, the name
// shown in the error message.
#define ZR_DIPL_SETTER(Name, Bit)                             \
    int Name##N(CScriptStack& st, const ScriptOperand&) {     \
        SetBit<Bit>(#Name, st);                               \
        return kNativeDone;                                   \
    }
#define ZR_DIPL_GETTER(Name, Bit)                             \
    int Name##N(CScriptStack& st, const ScriptOperand&) {     \
        GetBit<Bit>(#Name, st);                               \
        return kNativeDone;                                   \
    }
ZR_DIPL_SETTER(DiplCeaseFire, kRelationAllied)
ZR_DIPL_SETTER(DiplShareView, kRelationSharedView)
ZR_DIPL_SETTER(DiplShareControl, kRelationSharedControl)
ZR_DIPL_SETTER(DiplShareSupport, kRelationSupport)
ZR_DIPL_GETTER(DiplGetCeaseFire, kRelationAllied)
ZR_DIPL_GETTER(DiplGetShareView, kRelationSharedView)
ZR_DIPL_GETTER(DiplGetShareControl, kRelationSharedControl)
ZR_DIPL_GETTER(DiplGetShareSupport, kRelationSupport)
#undef ZR_DIPL_SETTER
#undef ZR_DIPL_GETTER

int ClearDiplomacyN(CScriptStack&, const ScriptOperand&) {
    // Whole words are overwritten for every ordered pair, so all four shared bits between
    // different players go at once, while each player's entry for itself becomes kRelationSelf.
    auto& players = GetWorld().State().players;
    for (int32_t i = 0; i < kGamePlayerCount; ++i)
        for (int32_t j = 0; j < kGamePlayerCount; ++j) players[i].SetRelation(players[j], i == j ? static_cast<uint32_t>(kRelationSelf) : 0u);
    return kNativeDone;
}

int RecreateExplorationN(CScriptStack&, const ScriptOperand&) {
    CZRMap* map = GetWorld().GetMap();
    if (!map) return kNativeDone;
    map->RecreateExploration();
    const int32_t local = GetWorld().State().localPlayer;
    // Runs after the rebuild, which would otherwise discard its result, and before the redraw. A
    // local player index outside 0 to 15 skips it.
    if (local >= 0 && local < kGamePlayerCount) ExploreFromObjects(local, GetWorld().State().players[local].sightMask);
    GetWorld().Ports().view->RedrawZoomMap();
    return kNativeDone;
}

// Argument types in the script's order, the reverse of the pops in SetBit and GetBit; the counts 3
// and 2 in the table must match those pops.
const uint16_t kSetter[] = {kTypeInt, kTypeInt, kTypeBool};
const uint16_t kGetter[] = {kTypeInt, kTypeInt};

// Registration order, frozen.
const TModuleNative kNatives[] = {
    {DiplCeaseFireN, "DiplCeaseFire", 0, 3, kSetter},
    {DiplShareViewN, "DiplShareView", 0, 3, kSetter},
    {DiplShareControlN, "DiplShareControl", 0, 3, kSetter},
    {DiplShareSupportN, "DiplShareSupport", 0, 3, kSetter},
    {DiplGetCeaseFireN, "DiplGetCeaseFire", kTypeBool, 2, kGetter},
    {DiplGetShareViewN, "DiplGetShareView", kTypeBool, 2, kGetter},
    {DiplGetShareControlN, "DiplGetShareControl", kTypeBool, 2, kGetter},
    {DiplGetShareSupportN, "DiplGetShareSupport", kTypeBool, 2, kGetter},
    {ClearDiplomacyN, "ClearDiplomacy", 0, 0, nullptr},
    {RecreateExplorationN, "RecreateExploration", 0, 0, nullptr},
};

}  // namespace diplomacy_natives_detail

uint32_t RegisterDiplomacyScriptFunctions(CScriptEngine& engine) {
    RegisterModuleNatives(engine, "RegisterDiplomacyScriptFunctions", diplomacy_natives_detail::kNatives);
    return 0;
}

// The count pointer must not be null. The table is static, so the returned pointer stays valid.
const TModuleNative* GetDiplomacyNatives(size_t* count) {
    *count = std::size(diplomacy_natives_detail::kNatives);
    return diplomacy_natives_detail::kNatives;
}

// ai_debug_natives.cpp -- see ai_debug_natives.h.
#include "ai/ai_debug_natives.h"

#include "ai/ai_scripts.h"
#include "ai/ai_types.h"
#include "ai/computer_player.h"
#include "ai/global_ai_game.h"
#include "ai/squads.h"
#include "game/buildings/building.h"
#include "game/buildings/settlement.h"
#include "game/map/map.h"
#include "game/map/screen_to_map.h"
#include "game/objects/obj_native_helpers.h"
#include "game/objects/script_class.h"
#include "game/world/ports/console.h"
#include "game/world/ports/interface.h"
#include "game/world/ports/view.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "script/builtin_types.h"
#include "script/script_compiler.h"
#include "script/script_string.h"

#include <cstdarg>
#include <cstdio>

namespace ai_debug_natives_detail {

// Prints the state of the AI to the console and offers scripts small aids for selecting squads,
// moving the view and naming states. The work is split in two: functions such as DumpGAIKALines,
// DumpSquadLine, AIVarLines and DbgArmyLines build text and return it, and the script handlers pop
// their arguments and print those lines. GetAIDebugNatives lists the handlers with their
// signatures and flags. Scripts pass player numbers from 1 to 16, which are turned into indexes
// from 0 for lookups and back into numbers for display. Bad numbers mostly end in no output or a
// short message.
std::string DbgFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The text is cut to 1023 characters plus the terminator. The separate declaration above carries
// the format attribute, which lets the compiler check the arguments against the format.
std::string DbgFormat(const char* format, ...) {
    char buf[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    return buf;
}

// The line goes through "%s" because it may contain percent signs, which would otherwise be read
// as format directives.
void DbgPrint(const std::string& line) { GetWorld().Console().Print("%s", line.c_str()); }
void DbgPrintAll(const std::vector<std::string>& lines) {
    for (const std::string& l : lines) DbgPrint(l);
}

CZRSettlement* DbgSettlement(int32_t number) {
    CZRMap* map = GetWorld().GetMap();
    // Settlement numbers are indexes from 0 here. A missing map or a number out of range gives
    // null.
    if (!map || number < 0 || number >= map->GetSettlementCount()) return nullptr;
    return ZrCast<CZRSettlement>(map->GetSettlement(number));
}

CZRMapObj* DbgMapObj(uint16_t handle) {
    // 0xFFFF is treated as "no object" and is not looked up.
    if (handle == 0xFFFF) return nullptr;
    void* entry = GetHandleObject(handle);
    // The table returns an untyped pointer, so it is first given its base type. ZrCast then yields
    // null if the object is not a map object.
    return entry ? ZrCast<CZRMapObj>(static_cast<CHandleObject*>(entry)) : nullptr;
}

IZRInterface& DbgUi() { return GetWorld().Ports().ui.Get(); }

void DbgSelectMembers(const TZRSquad& sq, bool leaderOnly) {
    for (uint16_t h : sq.Units) {
        if (CZRMapObj* o = DbgMapObj(h)) DbgUi().AddToSelection(o);
        // The first entry counts as the leader. The loop stops after it even if its handle no
        // longer resolves, so another member is never selected in its place.
        if (leaderOnly) break;
    }
}

// SelSquad and SelSquadLeader without arguments.
void DbgSelectOfFirst(bool leaderOnly) {
    // The selection is copied before it is cleared below, because its first entry is still needed
    // afterwards. An empty selection ends here.
    const std::vector<uint16_t> sel = DbgUi().GetSelection();
    if (sel.empty()) return;
    CZRMapObj* first = DbgMapObj(sel.front());
    DbgUi().ClearSelection();
    // The selection has already been cleared at this point, so a first object that is not a unit
    // leaves nothing selected.
    if (!first || !(first->dwFlags & kMapObjUnit)) return;
    if (TZRSquad* sq = GetObjSquad(sel.front())) DbgSelectMembers(*sq, leaderOnly);
}

int SelSquadN(CScriptStack&, const ScriptOperand&) {
    DbgSelectOfFirst(false);
    return kNativeDone;
}
int SelSquadLeaderN(CScriptStack&, const ScriptOperand&) {
    DbgSelectOfFirst(true);
    return kNativeDone;
}
int SelSquadOfN(CScriptStack& st, const ScriptOperand&) {
    const int32_t n = st.PopI32();
    const int32_t p = st.PopI32();
    // The squad is looked up before the selection is cleared, so a bad player or squad number
    // leaves the current selection alone.
    TZRSquad* sq = p >= 1 && p <= 16 ? GetPlayerSquad(p - 1, n) : nullptr;
    if (!sq) return kNativeDone;
    DbgUi().ClearSelection();
    DbgSelectMembers(*sq, false);
    return kNativeDone;
}

int GaikaDumpN(CScriptStack& st, const ScriptOperand&) {
    DbgPrintAll(DumpGAIKALines(static_cast<uint16_t>(st.PopI32())));
    return kNativeDone;
}

int SquadDumpN(CScriptStack& st, const ScriptOperand&) {
    const int32_t v = st.PopI32();
    // The full value is checked before it is narrowed to 16 bits. The check also avoids an empty
    // line, which is what DumpSquadLine returns for an unknown squad.
    if (SquadOfValue(v)) DbgPrint(DumpSquadLine(static_cast<uint16_t>(v)));
    return kNativeDone;
}

int SquadListDumpN(CScriptStack& st, const ScriptOperand&) {
    const int32_t v = st.PopI32();
    std::vector<uint32_t>* list = GetSquadList(v);
    if (!list) return kNativeDone;
    // The list's own cursor is the loop variable, so the dump starts where the cursor stands and
    // leaves it at the end. With 5 entries and the cursor at 2, it visits entries 2, 3 and 4, and
    // a second dump prints nothing unless the cursor is moved back or the list grows.
    uint32_t* cursor = GetSquadListCursor(v);
    for (; *cursor < list->size(); ++*cursor) {
        // The squad's id is in the low 16 bits of an entry. Entries whose squad cannot be found
        // are passed over.
        const uint32_t id = (*list)[*cursor] & 0xFFFF;
        if (SquadOfValue(static_cast<int32_t>(id))) DbgPrint(DumpSquadLine(static_cast<uint16_t>(id)));
    }
    return kNativeDone;
}

// Has no effect on the script. Its use is as a fixed place where a native debugger can stop when a
// script calls it.
int BreakpointN(CScriptStack&, const ScriptOperand&) { return kNativeDone; }

int PrGAIKAStratN(CScriptStack& st, const ScriptOperand&) {
    const int32_t p = st.PopI32();
    const int32_t g = st.PopI32();
    // Both arguments are already off the stack when the player is checked, so the early return
    // leaves nothing behind.
    if (p < 1 || p > 16) return kNativeDone;
    const int32_t strat = RunGetGAIKAStrat(static_cast<uint16_t>(g), p - 1);
    DbgPrint(DbgFormat("GetGAIKAStrat for GAIKA %d is %s", g, GetAIStateName(strat).c_str()));
    return kNativeDone;
}

int ViewGAIKAN(CScriptStack& st, const ScriptOperand&) {
    CZRGlobalAI* ga = GetGlobalAI();
    TRect r;
    // Zero is the answer when there is no AI analysis or no view. The other functions here reject
    // 0 as a GAIKA number.
    uint16_t g = 0;
    if (ga && GetWorld().Ports().view->GetVisibleRect(&r)) {
        // The view's rectangle is in view coordinates, so its centre is converted to a map point
        // before the GAIKA is looked up.
        const TPoint m = ScreenToMap((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        g = ga->GetGAIKAAt(m.x, m.y);
    }
    st.PushI32(g);
    return kNativeDone;
}

int VgN(CScriptStack& st, const ScriptOperand&) {
    const int32_t g = st.PopI32();
    CZRGlobalAI* ga = GetGlobalAI();
    // The test for g <= 0 must come before the cast, since a negative number would turn into a
    // very large size_t. Nothing moves or prints for a number out of range.
    if (g <= 0 || !ga || static_cast<size_t>(g) >= ga->GetGAIKACount()) return kNativeDone;
    GetWorld().Ports().view->CentreOnMapPoint(ga->GetGAIKA(static_cast<uint16_t>(g)).centre);
    DbgPrintAll(DumpGAIKALines(static_cast<uint16_t>(g)));
    return kNativeDone;
}

template <bool Strat> int NameN(CScriptStack& st, const ScriptOperand&) {
    const int32_t v = st.PopI32();
    // Strategies and squad states share one name lookup for positive values. Zero and below are
    // named here, because 0 means GS_NONE for a strategy but SS_IDLE for a squad.
    const std::string name = v <= 0 ? (Strat ? "GS_NONE" : "SS_IDLE") : GetAIStateName(v);
    PushScriptStr(st, NewScriptString(name.c_str()));
    return kNativeDone;
}

int IsTeutonTentN(CScriptStack& st, const ScriptOperand&) {
    const ScriptRef r = st.PopRef();
    // Only a reference to the object itself, with offset 0, is accepted as a settlement.
    CZRSettlement* s = r.offset == 0 ? FindSettlement(r.handle) : nullptr;
    CZRBuilding* c = s ? s->GetCentralBuilding() : nullptr;
    const CZRScriptClass* cls = c ? c->GetScriptClass() : nullptr;
    // Either the class name or the alternative id may match. A missing settlement, central
    // building or class gives false.
    PushScriptBool(st, cls && (cls->GetName() == "TTent" || cls->GetAltId() == "TTent"));
    return kNativeDone;
}

int AIVN(CScriptStack& st, const ScriptOperand&) {
    // The empty prefix matches every name, so all variables are listed.
    DbgPrintAll(AIVarLines(st.PopI32(), ""));
    return kNativeDone;
}
int AIVPrefixN(CScriptStack& st, const ScriptOperand&) {
    ScriptStrArg prefix(st);
    // The signature puts the prefix last, so it comes off the stack before the player number.
    const std::string text = prefix.Text();
    DbgPrintAll(AIVarLines(st.PopI32(), text));
    return kNativeDone;
}

int DbgAIN(CScriptStack& st, const ScriptOperand&) {
    const int32_t p = st.PopI32();
    CZRAI* ai = p >= 1 && p <= 16 ? GetComputerPlayer(p - 1) : nullptr;
    if (ai) DbgPrint(DbgFormat("Player %d AI: \"%s\", difficulty: %d", p, ai->GetProfile().c_str(), ai->GetDifficulty()));
    else DbgPrint(DbgFormat("No AI for player %d", p));
    return kNativeDone;
}

int DbgArmyN(CScriptStack& st, const ScriptOperand&) {
    DbgPrintAll(DbgArmyLines(st.PopI32()));
    return kNativeDone;
}

int DpN(CScriptStack& st, const ScriptOperand&) {
    const int32_t n = st.PopI32();
    CZRGlobalAI* ga = GetGlobalAI();
    const int32_t local = GetWorld().State().localPlayer;
    // When the local player has index 15, the computer player at index 0 is used instead.
    CZRAI* ai = GetComputerPlayer(local == 15 ? 0 : local);
    if (!ai || !ga) return kNativeDone;
    // Entry 0 is skipped and the list's size limits n: dp(3) marks entries 1 to 3, or fewer if the
    // list is shorter. Each one is shown as a notification at its GAIKA's centre.
    for (int32_t i = 1; i <= n && static_cast<size_t>(i) < ai->LAIKAs().size(); ++i) {
        const uint16_t g = ai->LAIKAs()[static_cast<size_t>(i)].GAIKA;
        if (g >= ga->GetGAIKACount()) continue;
        const TPoint c = ga->GetGAIKA(g).centre;
        ShowNotification("building attacked", "GAIKA Priority", c.x, c.y);
    }
    return kNativeDone;
}

int LsaStrN(CScriptStack& st, const ScriptOperand&) {
    const int32_t lsa = st.PopI32();
    CZRGlobalAI* ga = GetGlobalAI();
    // Only a valid index whose type is water gives "water". A bad number or a missing analysis
    // also reads as "ground".
    const bool water = ga && lsa >= 0 && static_cast<size_t>(lsa) < ga->GetLSAs().size() &&
                       ga->GetLSAs()[static_cast<size_t>(lsa)].type == TZRLSA::kWater;
    PushScriptStr(st, NewScriptString(water ? "water" : "ground"));
    return kNativeDone;
}

}  // namespace ai_debug_natives_detail

std::vector<std::string> DumpGAIKALines(uint16_t g) {
    using namespace ai_debug_natives_detail;
    std::vector<std::string> out;
    CZRGlobalAI* ga = GetGlobalAI();
    // GAIKA 0 and numbers past the end give no lines at all, so callers may pass unchecked values.
    if (!ga || g == 0 || g >= ga->GetGAIKACount()) return out;
    const TZRGAIKA& rec = ga->GetGAIKA(g);
    std::string kind = "<empty>";
    if (rec.settlement >= 0) {
        // From here an empty string means that no class was found. The fallback text below covers
        // a missing settlement, one without buildings and a first building without a class.
        kind.clear();
        if (CZRSettlement* s = DbgSettlement(rec.settlement); s && !s->GetBuildings().empty()) {
            auto* b = ZrCast<CZRScriptObj>(DbgMapObj(s->GetBuildings().front()));
            if (b && b->GetScriptClass()) kind = b->GetScriptClass()->GetName();
        }
        if (kind.empty()) kind = "<unknown settlement type>";
    }
    out.push_back(DbgFormat("%s GAIKA %d at (%d,%d): squads: %d", kind.c_str(), g, rec.centre.x, rec.centre.y,
                         static_cast<int32_t>(rec.squads.size())));
    for (int32_t p = 0; p < 16; ++p) {
        CZRAI* ai = GetComputerPlayer(p);
        // The count is checked for each computer player, since it keeps its own strategies. A
        // strategy of 0 gets no line.
        const uint16_t strat = ai && g < ai->GaikaCount() ? ai->GetGAIKAStrat(g) : 0;
        if (strat) out.push_back(DbgFormat("  Player %d: %s", p + 1, GetAIStateName(strat).c_str()));
    }
    return out;
}

std::string DumpSquadLine(uint16_t squadId) {
    using namespace ai_debug_natives_detail;
    TZRSquad* sq = SquadOfValue(squadId);
    if (!sq) return {};
    std::string strat = "<none>";
    // The strategy shown is the one for the effective destination, which is not necessarily the
    // DestGAIKA or AIOrderDest printed in the same line.
    const uint16_t dest = sq->EffectiveDest();
    if (CZRAI* ai = GetSquadAI(*sq); ai && dest < ai->GaikaCount())
        if (const uint16_t s = ai->GetGAIKAStrat(dest)) strat = GetAIStateName(s);
    return DbgFormat("Squad %d(%d)[%d/%d], SrcGAIKA: %d, GAIKAIn %d, DestGAIKA %d, AIOrderDest %d, State %s, Flags: %04x, "
                  "Strat: %s",
                  sq->Index(), sq->Player() + 1, sq->eval, static_cast<int32_t>(sq->Size()), sq->SrcGAIKA, sq->GAIKAIn,
                  sq->DestGAIKA, sq->GetOrderGAIKA(), GetAIStateName(sq->state).c_str(), sq->flags, strat.c_str());
}

std::vector<std::string> AIVarLines(int32_t number, const std::string& prefix) {
    using namespace ai_debug_natives_detail;
    CZRAI* ai = number >= 1 && number <= 16 ? GetComputerPlayer(number - 1) : nullptr;
    // The message is returned as a line, so the caller prints it in the same way as a result.
    if (!ai) return {DbgFormat("No AI for player %d", number)};
    std::vector<std::string> out{DbgFormat("AIVars for player %d (%s*):", number, prefix.c_str())};
    const std::vector<int32_t>& vars = ai->Vars();
    for (size_t i = 0; i < vars.size(); ++i) {
        const std::string name = GetAIVarName(static_cast<int32_t>(i));
        // A name shorter than the prefix does not match, and comparing it this way needs no
        // separate length check.
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        const int32_t v = vars[i];
        // Nonzero variables whose names start with AIMV_ are shown as sets of bits. Zero has no
        // bits to list and takes the plain form.
        if (v == 0 || name.compare(0, 5, "AIMV_") != 0) {
            out.push_back(DbgFormat("  %s = %d", name.c_str(), v));
            continue;
        }
        std::string line = DbgFormat("  %s = %04X (", name.c_str(), static_cast<uint32_t>(v));
        bool first = true;
        for (int32_t b = 0; b < 32; ++b) {
            // The value is shifted as unsigned so that bit 31 of a negative number is handled like
            // the others. A value of 5 gives "0005 (0, 2)".
            if (!((static_cast<uint32_t>(v) >> b) & 1)) continue;
            line += DbgFormat(first ? "%d" : ", %d", b);
            first = false;
        }
        out.push_back(line + ")");
    }
    return out;
}

std::vector<std::string> DbgArmyLines(int32_t number) {
    using namespace ai_debug_natives_detail;
    static const char* const kClasses[] = {"RHastatus", "GSwordsman", "RArcher",   "GArcher",     "RGladiator",
                                           "GAxeman",   "RPrinciple", "GSpearman", "RScout",      "GHorseman",
                                           "RPraetorian", "GWFighter", "GVikingLord", "RLiberatus", "TeutonWolf"};
    std::vector<std::string> out{DbgFormat("Player %d Army: ", number)};
    // A bad number or a player without an army still gets the heading, with no class lines under
    // it.
    CZRArmy* army = number >= 1 && number <= 16 ? GetArmy(number - 1) : nullptr;
    // Only the classes in this fixed list are reported, in its order, and those with a count of
    // zero are left out. The lines therefore need not add up to the whole army.
    for (const char* c : kClasses)
        if (const int32_t n = army ? army->GetClassCount(c) : 0) out.push_back(DbgFormat("  %s: %d", c, n));
    return out;
}

const std::vector<TZRAIFlaggedNative>& GetAIDebugNatives() {
    using namespace ai_debug_natives_detail;
    // Entries with the same name, such as SelSquad and AIV, differ in their signatures, which must
    // match what each handler pops. The handlers that use the local selection, view or player
    // carry kNativeLocal.
    static const std::vector<TZRAIFlaggedNative> s_Natives = {
        {"SelSquad", "void", SelSquadN, kNativeLocal},
        {"SelSquad", "void, int nPlayerID, int nSquad", SelSquadOfN, kNativeLocal},
        {"SelSquadLeader", "void", SelSquadLeaderN, kNativeLocal},
        {"GAIKA::Dump", "void, GAIKA g", GaikaDumpN},
        {"Squad::Dump", "void, Squad sq", SquadDumpN},
        {"SquadList::Dump", "void, SquadList sl", SquadListDumpN},
        {"Breakpoint", "void", BreakpointN},
        {"PrGAIKAStrat", "void, GAIKA g, int idPlayer", PrGAIKAStratN},
        {"ViewGAIKA", "GAIKA", ViewGAIKAN, kNativeLocal},
        {"vg", "void, int gaika", VgN, kNativeLocal},
        {"SS_STR", "str, int state", NameN<false>},
        {"GS_STR", "str, int strat", NameN<true>},
        {"Settlement::IsTeutonTent", "bool, Settlement s", IsTeutonTentN},
        {"AIV", "void, int idPlayer", AIVN},
        {"AIV", "void, int idPlayer, str prefix", AIVPrefixN},
        {"DbgAI", "void, int idPlayer", DbgAIN},
        {"DbgArmy", "void, int idPlayer", DbgArmyN},
        {"dp", "void, int n", DpN, kNativeLocal},
        {"LsaStr", "str, int lsa", LsaStrN},
    };
    return s_Natives;
}

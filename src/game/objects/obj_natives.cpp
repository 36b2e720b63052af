#include "game/objects/obj_natives.h"

#include "game/map/map.h"
#include "game/objects/map_obj.h"
#include "game/objects/obj_list.h"
#include "game/objects/obj_natives_impl.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/report_script_error.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "script/builtin_types.h"
#include "script/module_natives.h"
#include "script/script_engine.h"
#include "script/script_string.h"

#include <array>
#include <cstdio>
#include <span>
#include <string>
#include <utility>

namespace {

// Marks a parameter as a reference to a script variable instead of a value. Obj::Clear and the
// list's = use it for their first argument; on the stack such an argument takes kScriptRefSize,
// whatever type it refers to.
constexpr uint16_t R(uint16_t t) { return static_cast<uint16_t>(t | kTypeRef); }

// kLatent rows are registered as latent and find one extra first-call byte above their arguments.
// kSig rows take their registered shape from the signature text, the other two kinds from the type
// fields.
enum : uint8_t { kPlain = 0, kLatent = 1, kSig = 2 };

struct ObjNativeRow {
    const char* name;
    ScriptNative native;  // null: the native answers its neutral result (its subsystem is missing)
    // 0 means the function returns nothing, so nothing is pushed for it.
    uint16_t ret;
    // Number of params entries in use, counting the object a method is called on: Obj::SetSight
    // has 2, the object and the int.
    uint8_t count;
    // In declaration order, so the last one is on top of the stack. The longest list here has 9
    // entries, from the second _PlaceBlockEx. Entries past count are zero and not read, which is
    // why P(0) will do for a function without parameters.
    uint16_t params[10];
    uint8_t kind;
    // Return type first, then the parameters. SigNative gets this text and not the type fields,
    // while NeutralNative reads only the type fields, so both must describe the same call.
    const char* sig;      // kSig rows
    uint8_t flags;        // kNativeLocal
    int32_t neutral;      // neutral int or bool; for points the y coordinate
};

// Fills a plain row: no signature text and no flags. Latent, signature and local rows need other
// values there and are written out in full.
#define ROW(name, fn, ret, n, params, neutral) {name, fn, ret, n, params, kPlain, nullptr, 0, neutral}
// Wraps the types in braces. The parentheses of P(...) keep the commas together, so ROW sees one
// argument; a bare brace list would be split at each comma.
#define P(...) {__VA_ARGS__}

// clang-format off
const ObjNativeRow kObjRows[] = {
    {"Obj::Clear", ObjClear, 0, 1, P(R(kTypeObj)), kPlain, nullptr, 0, 0},
    {"Obj::AsUnit", ObjAsUnit, kTypeUnit, 1, P(kTypeObj), kPlain, nullptr, 0, 0},
    {"Obj::AsBuilding", ObjAsBuilding, kTypeBuilding, 1, P(kTypeObj), kPlain, nullptr, 0, 0},
    {"Obj::AsHero", ObjAsHero, kTypeHero, 1, P(kTypeObj), kPlain, nullptr, 0, 0},
    {"Obj::AsDruid", ObjAsDruid, kTypeDruid, 1, P(kTypeObj), kPlain, nullptr, 0, 0},
    {"Obj::AsGhost", ObjAsGhost, kTypeGhost, 1, P(kTypeObj), kPlain, nullptr, 0, 0},
    {"Obj::AsTower", ObjAsTower, kTypeTower, 1, P(kTypeObj), kPlain, nullptr, 0, 0},
    {"Obj::AsWagon", ObjAsWagon, kTypeWagon, 1, P(kTypeObj), kPlain, nullptr, 0, 0},
    {"Obj::AsCatapult", ObjAsCatapult, kTypeCatapult, 1, P(kTypeObj), kPlain, nullptr, 0, 0},
    {"Obj::AsItemHolder", ObjAsItemHolder, kTypeItemHolder, 1, P(kTypeObj), kPlain, nullptr, 0, 0},
    {"Obj::AsBarrack", ObjAsBarrack, kTypeBarrack, 1, P(kTypeObj), kPlain, nullptr, 0, 0},
    {"Obj::AsSacrifice", ObjAsSacrifice, kTypeSacrifice, 1, P(kTypeObj), kPlain, nullptr, 0, 0},
    {"Obj::AsShip", ObjAsShip, kTypeShip, 1, P(kTypeObj), kPlain, nullptr, 0, 0},
    {"Obj::AsFlying", ObjAsFlying, kTypeFlying, 1, P(kTypeObj), kPlain, nullptr, 0, 0},
    ROW("Obj::defense_slash", ObjDefenseSlash, kTypeInt, 1, P(kTypeObj), 0),
    ROW("Obj::defense_pierce", ObjDefensePierce, kTypeInt, 1, P(kTypeObj), 0),
    ROW("Obj::health", ObjHealth, kTypeInt, 1, P(kTypeObj), 0),
    ROW("Obj::maxhealth", ObjMaxHealth, kTypeInt, 1, P(kTypeObj), 0),
    ROW("Obj::sight", ObjSight, kTypeInt, 1, P(kTypeObj), 0),
    ROW("Obj::pos", ObjPos, kTypePoint, 1, P(kTypeObj), 0),
    ROW("Obj::posRH", ObjPosRH, kTypePoint, 1, P(kTypeObj), 0),
    ROW("Obj::minattack", ObjMinAttack, kTypeInt, 1, P(kTypeObj), 0),
    ROW("Obj::maxattack", ObjMaxAttack, kTypeInt, 1, P(kTypeObj), 0),
    ROW("Obj::damage_type", ObjDamageType, kTypeInt, 1, P(kTypeObj), 3),
    ROW("Obj::range", ObjRange, kTypeInt, 1, P(kTypeObj), 0),
    ROW("Obj::min_range", ObjMinRange, kTypeInt, 1, P(kTypeObj), 0),
    ROW("Obj::radius", ObjRadius, kTypeInt, 1, P(kTypeObj), 0),
    ROW("Obj::name", ObjName, kTypeStr, 1, P(kTypeObj), 0),
    ROW("Obj::IsHeirOf", ObjIsHeirOf, kTypeBool, 2, P(kTypeObj, kTypeStr), 0),
    ROW("Obj::SetSight", ObjSetSight, 0, 2, P(kTypeObj, kTypeInt), 0),
    // The six command signatures are parsed here by the command layer; parsing takes no native
    // index, so nothing is registered between "Obj::SetSight" and "Obj::CmdCount".
    ROW("Obj::CmdCount", ObjCmdCount, kTypeInt, 1, P(kTypeObj), 0),
    ROW("Obj::ClearCommands", ObjClearCommands, 0, 1, P(kTypeObj), 0),
    ROW("Obj::KillCommand", ObjKillCommand, 0, 1, P(kTypeObj), 0),
    ROW("Obj::AddCommand", ObjAddCommandVoid, 0, 3, P(kTypeObj, kTypeBool, kTypeStr), 0),
    ROW("Obj::AddCommand", ObjAddCommandPoint, 0, 4, P(kTypeObj, kTypeBool, kTypeStr, kTypePoint), 0),
    ROW("Obj::AddCommand", ObjAddCommandObj, 0, 4, P(kTypeObj, kTypeBool, kTypeStr, kTypeObj), 0),
    ROW("Obj::SetCommand", ObjSetCommandVoid, 0, 2, P(kTypeObj, kTypeStr), 0),
    ROW("Obj::SetCommand", ObjSetCommandPoint, 0, 3, P(kTypeObj, kTypeStr, kTypePoint), 0),
    ROW("Obj::SetCommand", ObjSetCommandObj, 0, 3, P(kTypeObj, kTypeStr, kTypeObj), 0),
    ROW("Obj::ExecDefaultCmd", ObjExecDefaultCmd, 0, 5, P(kTypeObj, kTypePoint, kTypeObj, kTypeBool, kTypeBool), 0),
    ROW("Obj::ExecCmd", ObjExecCmd, 0, 5, P(kTypeObj, kTypeStr, kTypePoint, kTypeObj, kTypeBool), 0),
    ROW("Obj::CmdDisable", ObjCmdDisable, 0, 2, P(kTypeObj, kTypeStr), 0),
    ROW("Obj::CmdEnable", ObjCmdEnable, 0, 2, P(kTypeObj, kTypeStr), 0),
    ROW("Obj::IsValid", ObjIsValid, kTypeBool, 1, P(kTypeObj), 0),
    ROW("Item::IsValid", ItemIsValid, kTypeBool, 1, P(kTypeItem), 0),
    ROW("Obj::DistTo", ObjDistToPoint, kTypeInt, 2, P(kTypeObj, kTypePoint), -1),
    ROW("Obj::DistTo", ObjDistToObj, kTypeInt, 2, P(kTypeObj, kTypeObj), -1),
    ROW("Obj::IsEnemy", ObjIsEnemy, kTypeBool, 2, P(kTypeObj, kTypeObj), 0),
    ROW("Obj::IsAlive", ObjIsAlive, kTypeBool, 1, P(kTypeObj), 0),
    ROW("Obj::IsDead", ObjIsDead, kTypeBool, 1, P(kTypeObj), 1),
    ROW("Obj::IsValidTarget", ObjIsValidTarget, kTypeBool, 2, P(kTypeObj, kTypeObj), 0),
    ROW("Obj::IsValidCaptureTarget", ObjIsValidCaptureTarget, kTypeBool, 2, P(kTypeObj, kTypeObj), 0),
    ROW("Obj::SetVisible", ObjSetVisible, 0, 2, P(kTypeObj, kTypeBool), 0),
    ROW("Obj::IsVisible", ObjIsVisible, kTypeBool, 1, P(kTypeObj), 0),
    ROW("Obj::SetMessengerStatus", ObjSetMessengerStatus, 0, 2, P(kTypeObj, kTypeBool), 0),
    ROW("Obj::CanSee", ObjCanSee, kTypeBool, 2, P(kTypeObj, kTypeObj), 0),
    ROW("Obj::CanAttack", ObjCanAttack, kTypeBool, 2, P(kTypeObj, kTypeObj), 0),
    ROW("Obj::Erase", ObjErase, 0, 1, P(kTypeObj), 0),
    ROW("Obj::player", ObjPlayer, kTypeInt, 1, P(kTypeObj), -1),
    ROW("Obj::SetPlayer", ObjSetPlayer, 0, 2, P(kTypeObj, kTypeInt), 0),
    ROW("Obj::Damage", ObjDamage, kTypeBool, 2, P(kTypeObj, kTypeInt), 1),
    ROW("Obj::Heal", ObjHeal, 0, 2, P(kTypeObj, kTypeInt), 0),
    ROW("Obj::SetPos", ObjSetPos, 0, 2, P(kTypeObj, kTypePoint), 0),
    ROW("Obj::SetPosSimple", ObjSetPosSimple, 0, 2, P(kTypeObj, kTypePoint), 0),
    ROW("Obj::SetBlind", ObjSetBlind, 0, 2, P(kTypeObj, kTypeBool), 0),
    ROW("Obj::Face", ObjFace, 0, 2, P(kTypeObj, kTypePoint), 0),
    ROW("Obj::GetDir", ObjGetDir, kTypePoint, 1, P(kTypeObj), 1),
    {"Obj::Progress", ObjProgressFor, 0, 2, P(kTypeObj, kTypeInt), kLatent, nullptr, 0, 0},
    {"Obj::Progress", ObjProgressCmd, 0, 1, P(kTypeObj), kLatent, nullptr, 0, 0},
    ROW("Obj::cmddelay", ObjCmdDelay, kTypeInt, 1, P(kTypeObj), 0),
    ROW("Obj::IsInGroup", ObjIsInGroup, kTypeBool, 2, P(kTypeObj, kTypeStr), 0),
    ROW("Obj::AddToGroup", ObjAddToGroup, 0, 2, P(kTypeObj, kTypeStr), 0),
    ROW("Obj::RemoveFromGroup", ObjRemoveFromGroup, 0, 2, P(kTypeObj, kTypeStr), 0),
    ROW("Obj::RemoveFromAllGroups", ObjRemoveFromAllGroups, 0, 1, P(kTypeObj), 0),
    ROW("Obj::SetName", nullptr, 0, 2, P(kTypeObj, kTypeStr), 0),
    {"Obj::Select", ObjSelect, 0, 2, P(kTypeObj, kTypeInt), kPlain, nullptr, kNativeLocal, 0},
    {"Obj::Deselect", ObjDeselectFor, 0, 2, P(kTypeObj, kTypeInt), kPlain, nullptr, kNativeLocal, 0},
    {"Obj::Deselect", ObjDeselect, 0, 1, P(kTypeObj), kPlain, nullptr, kNativeLocal, 0},
    {"ClearSelection", ScriptClearSelection, 0, 1, P(kTypeInt), kPlain, nullptr, kNativeLocal, 0},
    {"Obj::PlayAnim", ObjPlayAnim, 0, 3, P(kTypeObj, kTypeInt, kTypePoint), kLatent, nullptr, 0, 0},
    ROW("Obj::GetAnimTime", ObjGetAnimTime, kTypeInt, 2, P(kTypeObj, kTypeInt), 0),
    ROW("Obj::StartAnim", ObjStartAnim, 0, 3, P(kTypeObj, kTypeInt, kTypePoint), 0),
    ROW("Obj::StartDelayedAnim", ObjStartDelayedAnim, 0, 4, P(kTypeObj, kTypeInt, kTypePoint, kTypeInt), 0),
    ROW("Obj::TimeToActionMoment", ObjTimeToActionMoment, kTypeInt, 1, P(kTypeObj), 0),
    ROW("Obj::TimeToAnimFinish", ObjTimeToAnimFinish, kTypeInt, 1, P(kTypeObj), 0),
    ROW("Obj::GetAnim", ObjGetAnim, kTypeInt, 1, P(kTypeObj), 0),
    ROW("Obj::AddItem", ObjAddItem, kTypeBool, 2, P(kTypeObj, kTypeStr), 0),
    ROW("Obj::GiveItem", ObjGiveItem, kTypeBool, 3, P(kTypeObj, kTypeItem, kTypeObj), 0),
    ROW("Obj::OpenItemHolder", nullptr, kTypeBool, 2, P(kTypeObj, kTypeItemHolder), 0),
    ROW("Obj::PutItem", nullptr, kTypeBool, 3, P(kTypeObj, kTypeItem, kTypeItemHolder), 0),
    ROW("Obj::DropItem", nullptr, kTypeBool, 3, P(kTypeObj, kTypeItem, kTypePoint), 0),
    ROW("Obj::FindItem", ObjFindItem, kTypeItem, 2, P(kTypeObj, kTypeStr), 0),
    ROW("Obj::RemoveItem", ObjRemoveItem, 0, 2, P(kTypeObj, kTypeStr), 0),
    ROW("Obj::ExchangeItem", ObjExchangeItem, kTypeBool, 3, P(kTypeObj, kTypeItem, kTypeStr), 0),
    ROW("Obj::item_count", ObjItemCount, kTypeInt, 1, P(kTypeObj), 0),
    ROW("Obj::max_items", ObjMaxItems, kTypeInt, 1, P(kTypeObj), 0),
    ROW("Obj::ClipDestToMap", ObjClipDestToMap, kTypePoint, 2, P(kTypeObj, kTypePoint), 0),
    ROW("Obj::pr", ObjPrStr, 0, 2, P(kTypeObj, kTypeStr), 0),
    ROW("Obj::pr", ObjPrInt, 0, 2, P(kTypeObj, kTypeInt), 0),
    ROW("Obj::pr", ObjPrObj, 0, 2, P(kTypeObj, kTypeObj), 0),
    ROW("Obj::GetDebug", ObjGetDebug, kTypeBool, 1, P(kTypeObj), 0),
    ROW("Obj::SetDebug", ObjSetDebug, 0, 2, P(kTypeObj, kTypeBool), 0),
    ROW("Obj::class", ObjClass, kTypeStr, 1, P(kTypeObj), 0),
    ROW("Obj::command", ObjCommand, kTypeStr, 1, P(kTypeObj), 0),
    {"cmdparam", ScriptCmdParam, kTypeStr, 0, P(0), kPlain, nullptr, kNativeLocal, 0},
    {"rollover", ScriptRollover, kTypeStr, 0, P(0), kPlain, nullptr, kNativeLocal, 0},
    {"_GetSelection", ScriptGetSelection, kTypeObjList, 0, P(0), kPlain, nullptr, kNativeLocal, 0},
    ROW("ClearDebug", ScriptClearDebug, 0, 0, P(0), 0),
    ROW("Place", ScriptPlace, kTypeObj, 3, P(kTypeStr, kTypePoint, kTypeInt), 0),
    ROW("PlaceInHolder", nullptr, kTypeObj, 3, P(kTypeStr, kTypeStr, kTypeInt), 0),
    {"_PlaceEx", ScriptPlaceEx, kTypeObj, 4, P(kTypeStr, kTypeInt, kTypeInt, kTypeInt), kSig,
     "Obj, str cls, int x, int y, int player", 0, 0},
    {"_PlaceBlockEx", ScriptPlaceBlockEx, 0, 8,
     P(kTypeStr, kTypeInt, kTypeInt, kTypeInt, kTypeInt, kTypeInt, kTypeInt, kTypeInt), kSig,
     "void, str cls, int player, int x, int y, int nx, int ny, int deltax, int deltay", 0, 0},
    {"_PlaceBlockEx", ScriptPlaceBlockExGroup, 0, 9,
     P(kTypeStr, kTypeInt, kTypeInt, kTypeInt, kTypeInt, kTypeInt, kTypeInt, kTypeInt, kTypeStr), kSig,
     "void, str cls, int player, int x, int y, int nx, int ny, int deltax, int deltay, str group", 0, 0},
    // Sends a player command: only the machine whose script runs it may send, so it is local.
    {"_Summon", ScriptSummon, 0, 4, P(kTypeStr, kTypeInt, kTypeInt, kTypeInt), kSig,
     "void, str cls, int x, int y, int player", kNativeLocal, 0},
    ROW("Obj::IsWaterUnit", ObjIsWaterUnit, kTypeBool, 1, P(kTypeObj), 0),
    ROW("Obj::SetCmdEnable", ObjSetCmdEnable, 0, 2, P(kTypeObj, kTypeBool), 0),
    ROW("Obj::GetCmdEnable", ObjGetCmdEnable, kTypeBool, 1, P(kTypeObj), 0),
    ROW("Obj::AddToStoreBin", ObjAddToStoreBin, 0, 1, P(kTypeObj), 0),
    ROW("Obj::RemoveFromStoreBin", ObjRemoveFromStoreBin, 0, 1, P(kTypeObj), 0),
    ROW("Obj::IsInState", ObjIsInState, kTypeBool, 1, P(kTypeObj), 0),
};

// The operators = and [ are natives like the others, named by their symbol; = takes its left side
// by reference and the right one as a value. Rows with a null native keep their place and types so
// that a script calling them still gets a balanced stack and a result: ObjList::InHolder pops the
// string and the list, then answers 0.
const ObjNativeRow kListRows[] = {
    ROW("=", ListAssign, 0, 2, P(R(kTypeObjList), kTypeObjList), 0),
    ROW("ObjList::count", ListCount, kTypeInt, 1, P(kTypeObjList), 0),
    ROW("[", ListIndex, kTypeObj, 2, P(kTypeObjList, kTypeInt), 0),
    ROW("ObjList::Contains", ListContains, kTypeBool, 2, P(kTypeObjList, kTypeObj), 0),
    ROW("ObjList::Add", ListAdd, 0, 2, P(kTypeObjList, kTypeObj), 0),
    ROW("ObjList::Remove", ListRemove, 0, 2, P(kTypeObjList, kTypeObj), 0),
    ROW("ObjList::ClearDead", ListClearDead, 0, 1, P(kTypeObjList), 0),
    ROW("ObjList::AddList", ListAddList, 0, 2, P(kTypeObjList, kTypeObjList), 0),
    ROW("ObjList::RemoveList", ListRemoveList, 0, 2, P(kTypeObjList, kTypeObjList), 0),
    ROW("ObjList::Clear", ListClear, 0, 1, P(kTypeObjList), 0),
    ROW("ObjList::AddToGroup", ListAddToGroup, 0, 2, P(kTypeObjList, kTypeStr), 0),
    ROW("ObjList::RemoveFromGroup", ListRemoveFromGroup, 0, 2, P(kTypeObjList, kTypeStr), 0),
    ROW("ObjList::RemoveFromAllGroups", ListRemoveFromAllGroups, 0, 1, P(kTypeObjList), 0),
    ROW("ObjList::KillCommand", ListKillCommand, 0, 1, P(kTypeObjList), 0),
    ROW("ObjList::ClearCommands", ListClearCommands, 0, 1, P(kTypeObjList), 0),
    ROW("ObjList::AddCommand", ListAddCommandVoid, 0, 3, P(kTypeObjList, kTypeBool, kTypeStr), 0),
    ROW("ObjList::AddCommand", ListAddCommandPoint, 0, 4, P(kTypeObjList, kTypeBool, kTypeStr, kTypePoint), 0),
    ROW("ObjList::AddCommand", ListAddCommandObj, 0, 4, P(kTypeObjList, kTypeBool, kTypeStr, kTypeObj), 0),
    ROW("ObjList::AddCommandOffset", ListAddCommandOffset, 0, 4, P(kTypeObjList, kTypeBool, kTypeStr, kTypePoint), 0),
    ROW("ObjList::ExecDefaultCmd", ListExecDefaultCmd, 0, 5, P(kTypeObjList, kTypePoint, kTypeObj, kTypeBool, kTypeBool), 0),
    ROW("ObjList::ExecCmd", ListExecCmd, 0, 5, P(kTypeObjList, kTypeStr, kTypePoint, kTypeObj, kTypeBool), 0),
    ROW("ObjList::SetCommand", ListSetCommandVoid, 0, 2, P(kTypeObjList, kTypeStr), 0),
    ROW("ObjList::SetCommand", ListSetCommandPoint, 0, 3, P(kTypeObjList, kTypeStr, kTypePoint), 0),
    ROW("ObjList::SetCommand", ListSetCommandObj, 0, 3, P(kTypeObjList, kTypeStr, kTypeObj), 0),
    ROW("ObjList::SetCommandOffset", ListSetCommandOffset, 0, 3, P(kTypeObjList, kTypeStr, kTypePoint), 0),
    ROW("ObjList::GetCanExecCmd", ListGetCanExecCmd, kTypeObjList, 2, P(kTypeObjList, kTypeStr), 0),
    ROW("ObjList::FilterClosest", ListFilterClosest, kTypeObjList, 3, P(kTypeObjList, kTypePoint, kTypeInt), 0),
    ROW("ObjList::Face", ListFace, 0, 2, P(kTypeObjList, kTypePoint), 0),
    ROW("ObjList::SetFood", nullptr, 0, 2, P(kTypeObjList, kTypeInt), 0),
    ROW("ObjList::SetPlayer", ListSetPlayer, 0, 2, P(kTypeObjList, kTypeInt), 0),
    ROW("ObjList::InHolder", nullptr, kTypeInt, 2, P(kTypeObjList, kTypeStr), 0),
    ROW("ObjList::AddToHolder", nullptr, 0, 2, P(kTypeObjList, kTypeStr), 0),
    ROW("ObjList::SetVisible", ListSetVisible, 0, 2, P(kTypeObjList, kTypeBool), 0),
};

#undef P
#undef ROW
// clang-format on

constexpr size_t kObjRowCount = sizeof kObjRows / sizeof kObjRows[0];
constexpr size_t kListRowCount = sizeof kListRows / sizeof kListRows[0];

// Pops the arguments of a row whose subsystem is not built and pushes its neutral result.
int NeutralNative(const ObjNativeRow& row, CScriptStack& st) {
    if (row.kind == kLatent) st.Drop(1);  // the first-call byte
    CScriptEngine& e = GetScriptEngine();
    // Arguments were pushed first to last and come off last to first. For Obj::PutItem that is the
    // holder, the item, then the object.
    for (int i = row.count - 1; i >= 0; --i) {
        uint16_t t = row.params[i];
        // Tested by bit and before the type comparisons: a reference such as R(kTypeObjList) has
        // no list value to release, only kScriptRefSize to drop. Strings and lists passed as
        // values go through their own pop, because a plain drop would leave their reference held;
        // what remains is dropped by its type's size.
        if (t & kTypeRef) st.Drop(kScriptRefSize);
        else if (t == kTypeStr) ReleaseScriptString(PopScriptStr(st));
        else if (t == kTypeObjList) ScriptListArg drop(st);
        else st.Drop(e.TypeWordSize(t));
    }
    char message[160];
    // snprintf cuts an overlong name to the buffer and still ends the text with a zero. The
    // arguments have been dropped unread, so the text depends on the row's name alone.
    std::snprintf(message, sizeof message, "The function '%s' called for an uninitialized or invalid object.", row.name);
    ReportScriptError(message);
    // The push must match the row's declared return type, since the calling script expects that
    // value on the stack. The default case serves the object types, such as the Obj of
    // PlaceInHolder, with a null handle.
    switch (row.ret) {
    case 0: break;
    case kTypeInt: st.PushI32(row.neutral); break;
    case kTypeBool: PushScriptBool(st, row.neutral != 0); break;
    case kTypePoint: PushScriptPoint(st, {0, row.neutral}); break;
    case kTypeStr: PushScriptStr(st, nullptr); break;
    case kTypeObjList: PushObjListValue(st, nullptr); break;
    default: PushObjValue(st, kNullScriptHandle); break;
    }
    return kNativeDone;
}

// A ScriptNative gets only the stack and the operand, nothing that tells this code which row was
// called. Table and row number are therefore template arguments, which yields a separate function
// for each row.
template <const ObjNativeRow* Rows, size_t I> int NeutralAt(CScriptStack& st, const ScriptOperand&) {
    return NeutralNative(Rows[I], st);
}
// Expands NeutralAt over 0, 1, 2 and on to the last row, so element 28 of the array belongs to row
// 28. RegisterRows relies on this match.
template <const ObjNativeRow* Rows, size_t... I> constexpr auto NeutralTable(std::index_sequence<I...>) {
    return std::array<ScriptNative, sizeof...(I)>{NeutralAt<Rows, I>...};
}
const auto kObjNeutral = NeutralTable<kObjRows>(std::make_index_sequence<kObjRowCount>());
// Must be built from kListRows and its own count: a function from the other table would pop
// another row's arguments and report another name.
const auto kListNeutral = NeutralTable<kListRows>(std::make_index_sequence<kListRowCount>());

// A row without a native registers its neutral stand-in.
void RegisterRows(CScriptEngine& e, const char* module, std::span<const ObjNativeRow> rows,
                  const ScriptNative* neutral) {
    // The callback takes the row by reference, because the row's address is needed to find its
    // position; with a copy the subtraction below would be meaningless.
    RegisterModuleNatives(e, module, rows, [&](const ObjNativeRow& r) {
        // The address difference is the row's number. ObjList::SetFood is row 28 with a null
        // native, so it gets kListNeutral[28], which drops an int and a list and pushes nothing.
        const ScriptNative fn = r.native ? r.native : neutral[&r - rows.data()];
        if (r.kind == kSig) return SigNative(fn, r.name, r.sig, r.flags);
        return TModuleNative{fn, r.name, r.ret, r.count, r.params, r.kind == kLatent, 0, nullptr, r.flags};
    });
}

}  // namespace

void RegisterObjNatives(CScriptEngine& e) {
    RegisterRows(e, "RegisterObjNatives", {kObjRows, kObjRowCount}, kObjNeutral.data());
}
void RegisterObjListNatives(CScriptEngine& e) {
    RegisterRows(e, "RegisterObjListNatives", {kListRows, kListRowCount}, kListNeutral.data());
}
// Reads the table that registration uses, so a name is added or changed in one place for both;
// overloads have a row each.
std::vector<const char*> ObjNativeNames() {
    return ModuleNativeNames(std::span(kObjRows, kObjRowCount));
}
std::vector<const char*> ObjListNativeNames() {
    return ModuleNativeNames(std::span(kListRows, kListRowCount));
}

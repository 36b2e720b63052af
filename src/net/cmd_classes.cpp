#include "net/cmd_classes.h"

#include "app/console.h"
#include "engine/core/log.h"
#include "engine/files/language_list.h"
#include "engine/files/text_table.h"
#include "game/objects/cmd.h"
#include "game/objects/obj_native_helpers.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/script_obj.h"
#include "game/objects/summon.h"
#include "game/world/selection.h"
#include "net/cmd_dispatch.h"
#include "net/cmd_registry.h"
#include "object/persist_stream.h"
#include "scenario/item.h"
#include "scenario/item_use.h"
#include "session/basic_game.h"

#include <cstring>

ZR_IMPLEMENT_CLASS(CZRCmdBase, CObject, "CZRCmdBase")
ZR_IMPLEMENT_CLASS(CZRCmdUser, CZRCmdBase, "CZRCmdUser")
ZR_IMPLEMENT_CLASS(CZRCmdUI, CZRCmdUser, "CZRCmdUI")
ZR_IMPLEMENT_CLASS(CZRCmdDefault, CZRCmdUser, "CZRCmdDefault")
ZR_IMPLEMENT_CLASS(CZRCmdCancelCmd, CZRCmdBase, "CZRCmdCancelCmd")
ZR_IMPLEMENT_CLASS(CZRCmdSetSpeed, CZRCmdBase, "CZRCmdSetSpeed")
ZR_IMPLEMENT_CLASS(CZRCmdSelFilter, CZRCmdBase, "CZRCmdSelFilter")
ZR_IMPLEMENT_CLASS(CZRCmdSelAdd, CZRCmdBase, "CZRCmdSelAdd")
ZR_IMPLEMENT_CLASS(CZRCmdSelRemove, CZRCmdBase, "CZRCmdSelRemove")
ZR_IMPLEMENT_CLASS(CZRCmdSelShortcut, CZRCmdBase, "CZRCmdSelShortcut")
ZR_IMPLEMENT_CLASS(CZRCmdSelSetNum, CZRCmdBase, "CZRCmdSelSetNum")
ZR_IMPLEMENT_CLASS(CZRCmdUseItem, CZRCmdUser, "CZRCmdUseItem")
ZR_IMPLEMENT_CLASS(CZRCmdGiveItem, CZRCmdBase, "CZRCmdGiveItem")
ZR_IMPLEMENT_CLASS(CZRCmdToggleFog, CZRCmdBase, "CZRCmdToggleFog")
ZR_IMPLEMENT_CLASS(CZRCmdSummonObject, CZRCmdBase, "CZRCmdSummonObject")
ZR_IMPLEMENT_CLASS(CZRCmdMessage, CZRCmdBase, "CZRCmdMessage")
ZR_IMPLEMENT_CLASS(CZRCmdUIMultiple, CZRCmdUI, "CZRCmdUIMultiple")
ZR_IMPLEMENT_CLASS(CZRChatMessage, CZRCmdBase, "CZRChatMessage")
ZR_IMPLEMENT_CLASS(CZRDiplomacyChange, CZRCmdBase, "CZRDiplomacyChange")
ZR_IMPLEMENT_CLASS(CZRPlayerWantsToQuit, CZRCmdBase, "CZRPlayerWantsToQuit")
ZR_IMPLEMENT_CLASS(CZRCmdPlayerSurrender, CZRCmdBase, "CZRCmdPlayerSurrender")

namespace {

constexpr uint8_t kMaxGroupNumber = 9;

void Refuse() { throw CZRPersistException(ERR_BADPARAMS); }

// A player index field of a command from outside: 0..15, or -1 where "none" is allowed.
void CheckPlayerField(CZRPersistStream& s, int32_t value, bool noneAllowed) {
    if (!s.IsLoading) return;
    if (value >= 0 && value < kGamePlayerCount) return;
    if (noneAllowed && value == -1) return;
    Refuse();
}

CZRSelection* SelectionOf(CZRPlayer* player) { return player ? &player->selection : nullptr; }

CZRScriptObj* ScriptObjOf(uint16_t handle) {
    return ZrCast<CZRScriptObj>(static_cast<CObject*>(ResolveObjRef(ScriptRef{handle, 0})));
}

bool IsLive(CZRMapObj* o) { return o && !IsScriptObjDead(o); }

bool IsItemHolder(CZRMapObj* o) {
    if (!o) return false;
    if (GetBasicGame().hooks.isItemHolder) return GetBasicGame().hooks.isItemHolder(o);
    return std::strcmp(o->GetClassName(), "CZRItemHolder") == 0;
}

CTextTable& GameTexts() {
    static CTextTable empty;
    CTextTable* t = GetLanguageList()->GetMainTable();
    return t ? *t : empty;
}

void GiveToPlayer(CZRScriptObj* o, int32_t player, CZRMapObj* refreshed) {
    o->SetPlayer(player);
    refreshed->UpdateVisual();
    refreshed->RefreshVisible();
}

}  // namespace

// ---- bases ----

int32_t CZRCmdBase::GetPlayerIndex() const { return m_Player ? m_Player->id : -1; }

void CZRCmdBase::BindToPlayer(CZRPlayer* player) {
    m_Player = player;
    if (CCmdRegistry* r = GetCmdRegistry()) r->StampClassIndex(this);
}

void CZRCmdBase::Persist(CZRPersistStream& s) {
    CZRPersistXMLSection section(s, "CmdBase");
    int8_t id = static_cast<int8_t>(GetPlayerIndex());
    s.PersistChar(id, "playerid");
    if (s.IsLoading) m_Player = GetBasicGame().GetPlayer(id);  // outside 0..15: no player
}

void CZRCmdUser::Persist(CZRPersistStream& s) {
    CZRCmdBase::Persist(s);
    CZRPersistXMLSection section(s, "CmdUser");
    uint8_t modifiers = static_cast<uint8_t>((modifier ? 1 : 0) | (replace ? 2 : 0));
    s.PersistByte(modifiers, "modifiers");
    if (s.IsLoading) {
        modifier = modifiers & 1;
        replace = (modifiers >> 1) & 1;
    }
    s.PersistInt(x, "x");
    s.PersistInt(y, "y");
    s.PersistHandle(target, "handle");
}

// ---- command-bar and default orders ----

void CZRCmdUI::Persist(CZRPersistStream& s) {
    CZRCmdUser::Persist(s);
    CZRPersistXMLSection section(s, "CmdUI");
    // One byte names the description: an index that does not fit is refused, never cut, or
    // every peer and every replay would run another command than the one ordered.
    uint8_t idx = 0;
    if (!s.IsLoading) {
        if (!desc || desc->GetIndex() < 0 || desc->GetIndex() > kMaxCmdBarIndex) Refuse();
        idx = static_cast<uint8_t>(desc->GetIndex());
    }
    s.PersistByte(idx, "UIIdx");
    if (s.IsLoading) {
        CCmdRegistry* r = GetCmdRegistry();
        desc = r ? r->GetDesc(idx) : nullptr;
        if (!desc) Refuse();
    }
}

void CZRCmdUI::Execute() {
    CZRSelection* sel = SelectionOf(m_Player);
    if (!sel || !desc) return;
    // Objects that died or changed hands since the order was given take no part in it.
    sel->Refilter();
    DispatchCmdToGroups(sel->GetHandles(), desc, TPoint{x, y}, target, replace != 0, modifier != 0, GetPlayerIndex());
}

void CZRCmdUIMultiple::Persist(CZRPersistStream& s) {
    CZRCmdUI::Persist(s);
    s.PersistByte(count, "count");
}

void CZRCmdUIMultiple::Execute() {
    for (uint8_t i = 0; i < count; ++i) CZRCmdUI::Execute();
}

void CZRCmdDefault::Persist(CZRPersistStream& s) { CZRCmdUser::Persist(s); }

void CZRCmdDefault::Execute() {
    CZRSelection* sel = SelectionOf(m_Player);
    if (!sel) return;
    sel->Refilter();
    if (sel->GetHandles().empty()) return;
    DispatchDefaultCmd(sel->GetHandles(), TPoint{x, y}, target, replace != 0, modifier != 0, GetPlayerIndex());
}

// ---- object commands ----

void CZRCmdCancelCmd::Persist(CZRPersistStream& s) {
    CZRCmdBase::Persist(s);
    CZRPersistXMLSection section(s, s_ClassName);
    s.PersistHandle(target, "target");
    s.PersistInt(cmdId, "cmdid");
}

void CZRCmdCancelCmd::Execute() {
    if (!m_Player) return;
    CZRScriptObj* o = ScriptObjOf(target);
    if (!o) return;
    const int32_t index = o->FindCommandById(static_cast<uint32_t>(cmdId));
    if (index >= 0) o->KillCommand(index);
}

void CZRCmdSetSpeed::Persist(CZRPersistStream& s) {
    CZRCmdBase::Persist(s);
    CZRPersistXMLSection section(s, "CmdSetSpeed");
    s.PersistInt(speed, "speed");
}

void CZRCmdSetSpeed::Execute() {
    if (!m_Player) return;
    int32_t v = speed < kMinGameSpeed ? kMinGameSpeed : speed > kMaxGameSpeed ? kMaxGameSpeed : speed;
    GetBasicGame().SetSpeed(v);
}

// ---- selection ----

void CZRCmdSelFilter::Persist(CZRPersistStream& s) { CZRCmdBase::Persist(s); }

void CZRCmdSelFilter::Execute() {
    if (CZRSelection* sel = SelectionOf(m_Player)) sel->Refilter();
}

void CZRCmdSelAdd::Persist(CZRPersistStream& s) {
    CZRCmdBase::Persist(s);
    CZRPersistXMLSection section(s, "CmdSelAdd");
    s.PersistHandle(handle, "handle");
}

void CZRCmdSelAdd::Execute() {
    if (!m_Player) return;
    CZRMapObj* o = ResolveObjRef(ScriptRef{handle, 0});
    if (!o) return;
    m_Player->selection.Add(handle);
    CZRBasicGame& game = GetBasicGame();
    if (!game.sharedControl || !(o->dwFlags & kMapObjUnit)) return;
    CZRScriptObj* so = ZrCast<CZRScriptObj>(static_cast<CObject*>(o));
    if (!so) return;
    CZRPlayer* owner = game.GetPlayer(so->GetPlayer());
    if (!owner || owner == m_Player || !(owner->GetRelation(m_Player->id) & kRelationSharedControl)) return;
    GiveToPlayer(so, m_Player->id, so);
    if ((o->dwFlags & kMapObjHero) && game.hooks.heroArmy) {
        std::vector<uint16_t> army;
        game.hooks.heroArmy(o, &army);
        for (uint16_t h : army)
            if (CZRScriptObj* unit = ScriptObjOf(h)) GiveToPlayer(unit, m_Player->id, so);
    }
}

void CZRCmdSelRemove::Persist(CZRPersistStream& s) {
    CZRCmdBase::Persist(s);
    CZRPersistXMLSection section(s, "CmdSelRemove");
    s.PersistHandle(handle, "handle");
}

void CZRCmdSelRemove::Execute() {
    if (CZRSelection* sel = SelectionOf(m_Player)) sel->Remove(handle);
}

void CZRCmdSelShortcut::Persist(CZRPersistStream& s) {
    CZRCmdBase::Persist(s);
    CZRPersistXMLSection section(s, "CmdSelShortcut");
    s.PersistByte(number, "number");
    s.PersistByte(add, "add");
    if (s.IsLoading && number > kMaxGroupNumber) Refuse();
}

void CZRCmdSelShortcut::Execute() {
    if (!m_Player || number > kMaxGroupNumber) return;
    if (!add) m_Player->selection.Clear();
    const CZRSelection& group = m_Player->groups[number];
    if (group.IsValid()) m_Player->selection.AddGroup(group);
}

void CZRCmdSelSetNum::Persist(CZRPersistStream& s) {
    CZRCmdBase::Persist(s);
    CZRPersistXMLSection section(s, "CmdSelSetNum");
    s.PersistByte(number, "number");
    if (s.IsLoading && number > kMaxGroupNumber) Refuse();
}

void CZRCmdSelSetNum::Execute() {
    if (!m_Player || number > kMaxGroupNumber) return;
    m_Player->groups[number] = m_Player->selection;
}

// ---- items ----

void CZRCmdUseItem::Persist(CZRPersistStream& s) {
    CZRCmdUser::Persist(s);
    CZRPersistXMLSection section(s, "CmdUseItem");
    s.PersistHandle(item, "handle");
}

bool CZRCmdUseItem::IsTargetless() const {
    CZRItem* it = LookupItem(item);
    return it && GetItemTargetKind(it) == kItemTargetOwner;
}

void CZRCmdUseItem::Execute() {
    if (!m_Player) return;
    CZRItem* it = LookupItem(item);
    if (!it) {
        LogMessage("No such Item!!!!");
        return;
    }
    if (UseItem(it, target, TPoint{x, y})) return;
    CZRScriptObj* owner = it->GetOwner();
    if (owner && (owner->dwFlags & kMapObjHidden)) owner->SetVisible(true);
}

void CZRCmdGiveItem::Persist(CZRPersistStream& s) {
    CZRCmdBase::Persist(s);
    CZRPersistXMLSection section(s, "CmdGiveItem");
    s.PersistHandle(giver, "hGiver");
    s.PersistHandle(item, "hItem");
    s.PersistHandle(taker, "hTaker");
    s.PersistPoint(dest, "Dest");
}

void CZRCmdGiveItem::Execute() {
    if (!m_Player) return;
    CZRMapObj* giverObj = ResolveObjRef(ScriptRef{giver, 0});
    CZRScriptObj* giverSo = ScriptObjOf(giver);
    if (!giverSo) return;  // nothing can be given without a giver
    CZRMapObj* takerObj = ResolveObjRef(ScriptRef{taker, 0});
    CZRScriptObj* takerSo = ScriptObjOf(taker);
    CZRItem* it = LookupItem(item);
    const bool takerUnit = takerObj && (takerObj->dwFlags & kMapObjUnit);
    const bool ownedByGiver = it && it->GetOwner() == giverSo;

    TCmdArgs args;
    args.item = item;
    CZRScriptObj* receiver = giverSo;
    const char* method = nullptr;
    int shape = 3;
    if (IsLive(giverObj) && IsItemHolder(giverObj) && takerSo && IsLive(takerObj) && takerUnit) {
        receiver = takerSo;
        method = "getitem";
        args.target = giver;
    } else if (IsLive(takerObj) && IsLive(giverObj) && takerSo &&
               !IsEnemy(takerSo->GetCombatant(), giverSo->GetCombatant()) && ownedByGiver) {
        method = "giveitem";
        args.target = taker;
    } else if (IsItemHolder(takerObj) && IsLive(giverObj) && ownedByGiver) {
        method = "putitem";
        args.target = taker;
    } else {
        method = "dropitem";
        shape = 4;
        args.pt = dest;
    }
    if (CZRCmd* cmd = CZRCmd::Create(receiver, method, shape, args)) receiver->AddCommand(cmd, true);
    if (receiver == giverSo && (giverObj->dwFlags & kMapObjSelected) && GetBasicGame().hooks.selectionChanged)
        GetBasicGame().hooks.selectionChanged(1);
}

// ---- game-wide commands ----

void CZRCmdToggleFog::Persist(CZRPersistStream& s) { CZRCmdBase::Persist(s); }

void CZRCmdToggleFog::Execute() {
    if (!m_Player) return;
    char line[512];
    GameTexts().Translatef(line, sizeof line, "%s1 toggles the fog", {TTextParam(m_Player->name)});
    CZRConsole::Print("%s", line);
    CZRBasicGame& game = GetBasicGame();
    if (game.IsFogOff()) game.SetFogOn();
    else game.SetFogOff();
}

void CZRCmdSummonObject::Persist(CZRPersistStream& s) {
    CZRCmdBase::Persist(s);
    s.PersistInt(playerNumber, "player");
    CheckPlayerField(s, playerNumber, false);
    s.PersistPoint(point, "point");
    s.PersistString(className, "class");
}

void CZRCmdSummonObject::Execute() {
    if (!m_Player) return;
    SummonObjectAt(className.c_str(), playerNumber, point);
}

void CZRCmdMessage::Persist(CZRPersistStream& s) {
    CZRCmdBase::Persist(s);
    s.PersistString(message, "message");
}

void CZRCmdMessage::Execute() {}

void CZRChatMessage::Persist(CZRPersistStream& s) {
    CZRCmdBase::Persist(s);
    s.PersistString(message, "message");
    s.PersistPoint(location, "location");
    s.PersistWord(playersMask, "playersmask");
}

void CZRChatMessage::Execute() {
    CZRBasicGame& game = GetBasicGame();
    if (!m_Player || game.IsEditor()) return;
    const int32_t local = game.GetLocalPlayerIndex();
    if (local < 0 || local >= kGamePlayerCount || !(playersMask & (1u << local))) return;
    if (location.x != -1 && location.y != -1 && m_Player->id != local && game.hooks.showNotification) {
        TPoint at = game.hooks.screenToMap ? game.hooks.screenToMap(location) : location;
        game.hooks.showNotification(kNotifyLocationMessage, "", at);
    }
    CZRConsole::Print("%s: %s", m_Player->name.c_str(), message.c_str());
}

void CZRDiplomacyChange::Persist(CZRPersistStream& s) {
    CZRCmdBase::Persist(s);
    s.PersistInt(player1, "player1");
    s.PersistInt(player2, "player2");
    s.PersistDword(relations, "relations");
    s.PersistInt(allied, "allied");
    CheckPlayerField(s, player1, true);
    CheckPlayerField(s, player2, true);
}

void CZRDiplomacyChange::Execute() {
    // A player changes only its own relations: a command naming another player's record is
    // skipped, whoever sent it.
    if (!m_Player || player1 == -1 || player1 != m_Player->id) return;
    CZRBasicGame& game = GetBasicGame();
    CZRPlayer* p1 = game.GetPlayer(player1);
    if (!p1) return;
    if (player2 == -1) {
        p1->allied = allied;
    } else {
        CZRPlayer* p2 = game.GetPlayer(player2);
        if (!p2) return;
        p1->SetRelation(*p2, relations);
        if ((relations & kRelationSharedView) && game.hooks.shareView) game.hooks.shareView(player2, player1);
    }
    if (game.hooks.refreshDiplomacyWindow) game.hooks.refreshDiplomacyWindow();
}

void CZRPlayerWantsToQuit::Persist(CZRPersistStream& s) {
    CZRCmdBase::Persist(s);
    s.PersistInt(playerNumber, "player");
    CheckPlayerField(s, playerNumber, true);
    TZRSockAddr bytes;
    if (!s.IsLoading) {
        if (!address) Refuse();  // always made with its address
        bytes = *address;
    }
    s.PersistMemory(bytes.bytes, sizeof bytes.bytes, "address");
    if (s.IsLoading) {
        if (!bytes.IsIPv4()) Refuse();
        address = std::make_unique<TZRSockAddr>(bytes);
    }
}

void CZRPlayerWantsToQuit::Execute() {
    if (!m_Player || playerNumber == -1 || !address) return;
    CZRBasicGame& game = GetBasicGame();
    if (address->SameHost(game.localAddress)) {
        if (game.hooks.quit) game.hooks.quit();
    } else if (game.hooks.peerDropped) {
        game.hooks.peerDropped(*address);
    }
}

void CZRCmdPlayerSurrender::Persist(CZRPersistStream& s) { CZRCmdBase::Persist(s); }

void CZRCmdPlayerSurrender::Execute() {
    if (!m_Player) return;
    if (GetBasicGame().hooks.playerLeaves) GetBasicGame().hooks.playerLeaves(m_Player->id, true);
}

CZRCmdBase* NewCmdOfClass(int32_t classIndex) {
    switch (classIndex) {
#define ZR_CMD_CASE(index, Class, name, state) \
    case index:                                \
        return new Class();
        ZR_CMD_CLASS_TABLE(ZR_CMD_CASE)
#undef ZR_CMD_CASE
    default:
        return nullptr;
    }
}

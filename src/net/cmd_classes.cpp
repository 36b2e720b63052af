/*
 * Holds the two halves of the commands: Persist moves the fields between object and stream, and
 * Execute applies them to the game for m_Player. One Persist serves both directions, with
 * IsLoading telling them apart, and a derived class persists its base first, so the order of the
 * calls is the byte format. Bad values met while loading end in Refuse, which throws. Execute does
 * nothing without a player, and hooks called here are tested first because they may be unset. The
 * class list and NewCmdOfClass expand the same table, so their indices agree.
 */
#include "net/cmd_classes.h"

#include "engine/files/language_list.h"
#include "engine/files/text_table.h"
#include "game/objects/cmd_registry.h"
#include "game/objects/summon.h"
#include "game/orders/orders.h"
#include "game/world/ports/commands.h"
#include "game/world/ports/console.h"
#include "game/world/selection.h"
#include "game/world/world.h"
#include "object/persist_stream.h"
#include "scenario/conv_run.h"
#include "session/basic_game.h"

#include <vector>

// The second argument repeats the base class from the header and must change with it. CZRCmdUser
// is registered here but has no row in ZR_CMD_CLASS_TABLE, so it cannot be created by class index.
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
ZR_IMPLEMENT_CLASS(CZRCmdConversation, CZRCmdBase, "CZRCmdConversation")

namespace {

// The highest index used with the player's groups. The number is an unsigned byte, so this upper
// bound is the only test needed.
constexpr uint8_t kMaxGroupNumber = 9;

// Leaves by exception, so the code after a failed check can rely on the value being good.
void Refuse() { throw CZRPersistException(ERR_BADPARAMS); }

// A player index field of a command from outside: 0..15, or -1 where "none" is allowed.
void CheckPlayerField(CZRPersistStream& s, int32_t value, bool noneAllowed) {
    // Saving is not checked. On loading, 15 passes, 16 is refused, and -1 passes only with
    // noneAllowed.
    if (!s.IsLoading) return;
    if (value >= 0 && value < kGamePlayerCount) return;
    if (noneAllowed && value == -1) return;
    Refuse();
}

CZRSelection* SelectionOf(CZRPlayer* player) { return player ? &player->selection : nullptr; }

CTextTable& GameTexts() {
    // Static because the function returns a reference, which must stay valid after the call.
    static CTextTable empty;
    CTextTable* t = GetLanguageList()->GetMainTable();
    return t ? *t : empty;
}

class CNetCmdClasses : public IZRCmdClasses {
public:
    // Every entry carries its own index, which is not its position: the gap at 11 puts
    // CZRCmdToggleFog, index 12, at position 11. The lambda is the factory and makes a new object
    // on each call.
    std::vector<TZRCmdClass> GetClasses() const override {
        std::vector<TZRCmdClass> classes;
#define ZR_CMD_ENTRY(index, Class, name, state) \
    classes.push_back(TZRCmdClass{index, Class::s_ClassName, []() -> CZRCmdBase* { return new Class(); }, state});
        ZR_CMD_CLASS_TABLE(ZR_CMD_ENTRY)
#undef ZR_CMD_ENTRY
        return classes;
    }
    // Stores the speed as given; the limits are applied when the command executes.
    CZRCmdBase* MakeSetSpeed(int32_t speed) const override {
        auto* cmd = new CZRCmdSetSpeed();
        cmd->speed = speed;
        return cmd;
    }
};

}  // namespace

// ---- the pointer order ----

void CZRCmdUser::Persist(CZRPersistStream& s) {
    CZRCmdBase::Persist(s);
    CZRPersistXMLSection section(s, "CmdUser");
    // Packs both flags into one byte, modifier in bit 0 and replace in bit 1: both set give 3,
    // replace alone gives 2. Any nonzero flag comes back as 1, and higher bits are ignored on
    // loading.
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
        // Only the index travels, so the command registry must be filled before a command is
        // loaded. An index it does not know is refused, which leaves desc non-null after every
        // successful load.
        CCmdRegistry* r = GetWorld().GetCmdRegistry();
        desc = r ? r->GetDesc(idx) : nullptr;
        if (!desc) Refuse();
    }
}

void CZRCmdUI::Execute() {
    if (m_Player && desc) OrderCmdForSelection(*m_Player, *desc, TPoint{x, y}, target, replace != 0, modifier != 0);
}

void CZRCmdUIMultiple::Persist(CZRPersistStream& s) {
    CZRCmdUI::Persist(s);
    // Follows the complete CmdUI form, so the repeat count is the last byte of the command.
    s.PersistByte(count, "count");
}

void CZRCmdUIMultiple::Execute() {
    // The qualified call is needed: a plain Execute() would dispatch back to this method and
    // recurse. Each round gives the whole order again, and a count of 0 gives none.
    for (uint8_t i = 0; i < count; ++i) CZRCmdUI::Execute();
}

void CZRCmdDefault::Persist(CZRPersistStream& s) { CZRCmdUser::Persist(s); }

// Carries no description; OrderDefaultForSelection has only the point, the target and the two
// flags to go by.
void CZRCmdDefault::Execute() {
    if (m_Player) OrderDefaultForSelection(*m_Player, TPoint{x, y}, target, replace != 0, modifier != 0);
}

// ---- object commands ----

void CZRCmdCancelCmd::Persist(CZRPersistStream& s) {
    CZRCmdBase::Persist(s);
    CZRPersistXMLSection section(s, s_ClassName);
    // The target goes before the command id although the class declares them the other way round.
    // The order here is the stored format and must not be aligned with the declaration.
    s.PersistHandle(target, "target");
    s.PersistInt(cmdId, "cmdid");
}

void CZRCmdCancelCmd::Execute() {
    if (m_Player) CancelObjectCommand(*m_Player, target, static_cast<uint32_t>(cmdId));
}

void CZRCmdSetSpeed::Persist(CZRPersistStream& s) {
    CZRCmdBase::Persist(s);
    CZRPersistXMLSection section(s, "CmdSetSpeed");
    s.PersistInt(speed, "speed");
}

void CZRCmdSetSpeed::Execute() {
    if (!m_Player) return;
    // A speed outside the limits is clamped to the nearer one and not refused, so loading accepts
    // any value.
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

// Adding goes through SelectObject, which also gets the shared control setting and the hero army
// hook; removing needs only the player's own selection.
void CZRCmdSelAdd::Execute() {
    if (!m_Player) return;
    CZRBasicGame& game = GetBasicGame();
    SelectObject(*m_Player, handle, game.sharedControl, game.hooks.heroArmy);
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
    // Tested after both bytes have been read.
    if (s.IsLoading && number > kMaxGroupNumber) Refuse();
}

void CZRCmdSelShortcut::Execute() {
    // Checked again because a command made on this computer can be executed without having been
    // loaded.
    if (!m_Player || number > kMaxGroupNumber) return;
    m_Player->RecallGroup(number, add != 0);
}

void CZRCmdSelSetNum::Persist(CZRPersistStream& s) {
    CZRCmdBase::Persist(s);
    CZRPersistXMLSection section(s, "CmdSelSetNum");
    s.PersistByte(number, "number");
    if (s.IsLoading && number > kMaxGroupNumber) Refuse();
}

void CZRCmdSelSetNum::Execute() {
    if (!m_Player || number > kMaxGroupNumber) return;
    // Replaces the group and does not merge: storing an empty selection empties the group.
    m_Player->groups[number] = m_Player->selection;
}

// ---- items ----

void CZRCmdUseItem::Persist(CZRPersistStream& s) {
    CZRCmdUser::Persist(s);
    CZRPersistXMLSection section(s, "CmdUseItem");
    // The second handle in the stream. The base has already written the target, also under the
    // name "handle" but in the CmdUser section.
    s.PersistHandle(item, "handle");
}

bool CZRCmdUseItem::IsTargetless() const { return IsTargetlessItem(item); }

// The replace and modifier flags of the base are persisted but not passed on here.
void CZRCmdUseItem::Execute() {
    if (m_Player) UseItemOrder(*m_Player, item, target, TPoint{x, y});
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
    CZRBasicGame& game = GetBasicGame();
    // The selection hook is called only when GiveItemOrder reports success; the order itself runs
    // whether or not the hook is set.
    if (GiveItemOrder(*m_Player, giver, item, taker, dest, game.hooks.isItemHolder) && game.hooks.selectionChanged)
        game.hooks.selectionChanged(1);
}

// ---- game-wide commands ----

void CZRCmdToggleFog::Persist(CZRPersistStream& s) { CZRCmdBase::Persist(s); }

void CZRCmdToggleFog::Execute() {
    if (!m_Player) return;
    char line[512];
    GameTexts().Translatef(line, sizeof line, "%s1 toggles the fog", {TTextParam(m_Player->name)});
    // The text contains a player's name, so it is printed through "%s"; used as the format itself,
    // a percent sign in the name would be read as a conversion.
    GetWorld().Ports().console->Printf("%s", line);
    CZRBasicGame& game = GetBasicGame();
    if (game.IsFogOff()) game.SetFogOn();
    else game.SetFogOff();
}

void CZRCmdSummonObject::Persist(CZRPersistStream& s) {
    CZRCmdBase::Persist(s);
    s.PersistInt(playerNumber, "player");
    // A summoned object needs a real player, so -1 is refused here, before the point and the class
    // name are read.
    CheckPlayerField(s, playerNumber, false);
    s.PersistPoint(point, "point");
    s.PersistString(className, "class");
}

void CZRCmdSummonObject::Execute() {
    if (!m_Player) return;
    // The object is summoned for playerNumber, which may differ from the player who gave the
    // command.
    SummonObjectAt(className.c_str(), playerNumber, point);
}

void CZRCmdMessage::Persist(CZRPersistStream& s) {
    CZRCmdBase::Persist(s);
    s.PersistString(message, "message");
}

// The message is carried and stored, but executing it changes nothing.
void CZRCmdMessage::Execute() {}

void CZRChatMessage::Persist(CZRPersistStream& s) {
    CZRCmdBase::Persist(s);
    s.PersistString(message, "message");
    s.PersistPoint(location, "location");
    s.PersistWord(playersMask, "playersmask");
}

// Only produces output, and that depends on the local player, so its effect differs between
// computers.
void CZRChatMessage::Execute() {
    CZRBasicGame& game = GetBasicGame();
    const TGameState& state = GetWorld().State();
    if (!m_Player || state.editor) return;
    const int32_t local = state.localPlayer;
    // The range test comes first because shifting by a negative count is undefined. With a mask of
    // 9, bits 0 and 3, the message shows for local players 0 and 3 only.
    if (local < 0 || local >= kGamePlayerCount || !(playersMask & (1u << local))) return;
    // A -1 in either coordinate means no location. The default of 0, 0 counts as one, so a sender
    // without a location has to set -1. The sender's own computer gets the console line but no
    // notification.
    if (location.x != -1 && location.y != -1 && m_Player->id != local && game.hooks.showNotification) {
        TPoint at = game.hooks.screenToMap ? game.hooks.screenToMap(location) : location;
        game.hooks.showNotification(kNotifyLocationMessage, "", at);
    }
    GetWorld().Ports().console->Printf("%s: %s", m_Player->name.c_str(), message.c_str());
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
    CZRPlayer* p1 = GetWorld().State().GetPlayer(player1);
    // Without the player's record, or when ChangeDiplomacy returns false, neither hook below is
    // called.
    if (!p1 || !ChangeDiplomacy(*p1, player2, relations, allied)) return;
    // Sharing the view needs one definite partner, so it is skipped when player2 is -1.
    if (player2 != -1 && (relations & kRelationSharedView) && game.hooks.shareView) game.hooks.shareView(player2, player1);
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
    // Writes the copy made above when saving and fills it when loading. The address object is
    // created only after the IPv4 check has passed.
    s.PersistMemory(bytes.bytes, sizeof bytes.bytes, "address");
    if (s.IsLoading) {
        if (!bytes.IsIPv4()) Refuse();
        address = std::make_unique<TZRSockAddr>(bytes);
    }
}

void CZRPlayerWantsToQuit::Execute() {
    if (!m_Player || playerNumber == -1 || !address) return;
    CZRBasicGame& game = GetBasicGame();
    // The address alone decides the outcome: on the computer it belongs to the game quits, on the
    // others that peer is dropped. playerNumber only has to differ from -1.
    if (address->SameHost(game.localAddress)) {
        if (game.hooks.quit) game.hooks.quit();
    } else if (game.hooks.peerDropped) {
        game.hooks.peerDropped(*address);
    }
}

void CZRCmdPlayerSurrender::Persist(CZRPersistStream& s) { CZRCmdBase::Persist(s); }

void CZRCmdPlayerSurrender::Execute() {
    if (!m_Player) return;
    // The command has no player field, so it can only surrender the player who gave it.
    if (GetBasicGame().hooks.playerLeaves) GetBasicGame().hooks.playerLeaves(m_Player->id, true);
}

void CZRCmdConversation::Persist(CZRPersistStream& s) {
    CZRCmdBase::Persist(s);
    s.PersistDword(conversation, "conversation");
    s.PersistByte(move, "move");
    s.PersistInt(choice, "choice");
    // The move is unsigned, so one upper bound covers it; it is tested once the whole command has
    // been read.
    if (s.IsLoading && move >= kConvMoveCount) Refuse();
}

void CZRCmdConversation::Execute() {
    if (!m_Player) return;
    // The choice is handed over for every move, though it has a meaning only for choosing.
    ApplyConvMove(conversation, move, choice);
}

// The unused 11, negative numbers and anything above 20 give null. Two table rows with the same
// index would not compile, since they would repeat a case label.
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

IZRCmdClasses& NetCmdClasses() {
    // Created on the first call and shared by all later ones, so the returned reference stays
    // valid while the program runs.
    static CNetCmdClasses s_Classes;
    return s_Classes;
}

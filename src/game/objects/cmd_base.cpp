/*
 * Ties a command base to a player and saves that link as the player's id, not as a pointer, so
 * loading looks the player up again.
 */
#include "game/objects/cmd_base.h"

#include "game/objects/cmd_registry.h"
#include "game/world/world.h"
#include "object/persist_stream.h"

ZR_IMPLEMENT_CLASS(CZRCmdBase, CObject, "CZRCmdBase")

int32_t CZRCmdBase::GetPlayerIndex() const { return m_Player ? m_Player->id : -1; }

void CZRCmdBase::BindToPlayer(CZRPlayer* player) {
    m_Player = player;
    if (CCmdRegistry* r = GetWorld().GetCmdRegistry()) r->StampClassIndex(this);
}

void CZRCmdBase::Persist(CZRPersistStream& s) {
    CZRPersistXMLSection section(s, "CmdBase");
    // No player travels as -1, which the signed byte can hold.
    int8_t id = static_cast<int8_t>(GetPlayerIndex());
    s.PersistChar(id, "playerid");
    if (s.IsLoading) m_Player = GetWorld().State().GetPlayer(id);  // outside 0..15: no player
}

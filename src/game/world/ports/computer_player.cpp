/*
 * Supplies the computer players' default save record and the free functions that forward to
 * whatever the world's ai port currently holds.
 */
#include "game/world/ports/computer_player.h"

#include "game/world/ports/spells_view.h"
#include "game/world/world.h"
#include "object/persist_stream.h"

void IZRComputerPlayer::Persist(CZRPersistStream& stream) {
    int32_t initted = 0, enabled = 0;
    stream.PersistInt(initted, "AIInitted");
    stream.PersistInt(enabled, "AIEnabled");
    // Saving writes 0 for both flags; a loaded nonzero AIEnabled means computer player data
    // follows, which this default cannot read.
    if (stream.IsLoading && enabled) throw CZRPersistException(ERR_INVALIDFORMAT);
}

void AIOnObjectAdded(CZRMapObj* unit) {
    CZRWorld& w = GetWorld();
    if (w.GetAINotify()) w.Ports().ai->OnObjectAdded(unit);
}

bool IZRGlobalSpellsView::IsComputerPlayerRunning(int32_t player) { return GetWorld().Ports().ai->HasPlayerAI(player); }
void IZRGlobalSpellsView::StartComputerPlayer(int32_t player, const char* script, int32_t level) {
    GetWorld().Ports().ai->StartPlayerAI(player, script, level);
}

#include "game/world/ports/ports.h"

#include "game/world/ports/computer_player.h"
#include "game/world/ports/decor_view.h"
#include "game/world/ports/editor.h"
#include "game/world/ports/interface.h"
#include "game/world/ports/random_map.h"
#include "game/world/ports/sound.h"
#include "game/world/ports/spells_view.h"
#include "game/world/ports/view.h"

namespace {
// The null implementations hold no state: one of each serves every world. Made on first use, so
// that a world made during static initialisation finds them.
template <class Null> Null& NullOf() {
    static Null s_Null;
    return s_Null;
}
}  // namespace

CZRPorts::CZRPorts()
    : view(NullOf<CZRNullMapView>()), decorView(NullOf<CZRNullDecorView>()),
      spellsView(NullOf<CZRNullGlobalSpellsView>()), ui(NullOf<CZRNullInterface>()), ai(NullOf<CZRNullComputerPlayer>()),
      sound(NullOf<CZRNullSound>()), editor(NullOf<CZRNullEditor>()), randomMap(NullOf<CZRNullRandomMap>()) {}

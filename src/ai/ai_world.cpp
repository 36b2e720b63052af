// ai_world.cpp -- see ai_world.h.
#include "ai/ai_world.h"

#include "ai/computer_player.h"
#include "ai/global_ai.h"
#include "ai/squads.h"
#include "game/world/world.h"

// Makes a world's computer player part on the first request and answers that same object
// afterwards; the constructor and destructor stand here, where the types it owns are complete.
TZRAIWorld::TZRAIWorld() : squadLookIvl(kDefaultSquadLookIvl) {}
TZRAIWorld::~TZRAIWorld() = default;

TZRAIWorld& AIWorldOf(CZRWorld& world) {
    std::unique_ptr<TZRAIWorld>& part = world.Part<TZRAIWorld>();
    if (!part) part = std::make_unique<TZRAIWorld>();
    return *part;
}

TZRAIWorld& AIWorld() { return AIWorldOf(GetWorld()); }

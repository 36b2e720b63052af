#include "editor/tools/edit_game.h"

#include "script/environment.h"

ErrName CZREditGame::SaveGameFiles() {
    const CZREnvironment* env = GetEnvironment();
    CZREnvironment empty;
    return SaveEnvironmentFile(env ? *env : empty, kMapEnvironmentFile);
}

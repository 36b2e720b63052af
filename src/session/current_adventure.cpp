/*
 * Keeps the name in one string; the hook passes a function, so later name changes are seen.
 */
#include "session/current_adventure.h"

#include "engine/files/language_list.h"

#include <string>

namespace {
std::string g_Name;
}

void SetCurrentAdventureName(const char* name) { g_Name = name ? name : ""; }

const char* GetCurrentAdventureName() { return g_Name.c_str(); }

void InstallAdventureNameHook() { SetAdventureNameHook(&GetCurrentAdventureName); }

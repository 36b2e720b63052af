/*
 * Keeps the map name in one process-wide string; null clears it.
 */
#include "app/current_map.h"

#include <string>

namespace {
std::string g_MapName;
}

void SetCurrentMapName(const char* name) { g_MapName = name ? name : ""; }

const char* GetCurrentMapName() { return g_MapName.c_str(); }

// map_tool_makers.cpp -- the registered tool makers and the panels' kept settings.
#include "editor/tools/map_tool_makers.h"

TMapToolMakers& MapToolMakers() {
    static TMapToolMakers makers;
    return makers;
}

TMapToolSettings& MapToolSettings() {
    static TMapToolSettings settings;
    return settings;
}

void ResetMapToolSettings() { MapToolSettings() = TMapToolSettings{}; }

#include "ai/ai_services.h"

namespace {
AIObjectAddedListener g_Listener = nullptr;
}

void AIOnObjectAdded(CZRMapObj* unit) {
    if (g_Listener) g_Listener(unit);
}

AIObjectAddedListener SetAIObjectAddedListener(AIObjectAddedListener listener) {
    AIObjectAddedListener old = g_Listener;
    g_Listener = listener;
    return old;
}

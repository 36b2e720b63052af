/*
 * Passes notices about new units and changed settlement counts to two function pointers, null
 * until a listener is installed; the setters answer the previous value, so a caller can put it
 * back.
 */
#include "ai/ai_services.h"

namespace {
AIObjectAddedListener g_Listener = nullptr;
AICatapultSpotsListener g_CatapultListener = nullptr;
bool g_Notify = true;
}

void AIOnObjectAdded(CZRMapObj* unit) {
    if (g_Notify && g_Listener) g_Listener(unit);
}

bool SetAINotify(bool on) {
    const bool old = g_Notify;
    g_Notify = on;
    return old;
}

bool GetAINotify() { return g_Notify; }

AIObjectAddedListener SetAIObjectAddedListener(AIObjectAddedListener listener) {
    AIObjectAddedListener old = g_Listener;
    g_Listener = listener;
    return old;
}

void AIResetCatapultSpots(int32_t settlementCount) {
    // Not subject to the notification switch, which holds back unit notices only.
    if (g_CatapultListener) g_CatapultListener(settlementCount);
}

AICatapultSpotsListener SetAICatapultSpotsListener(AICatapultSpotsListener listener) {
    AICatapultSpotsListener old = g_CatapultListener;
    g_CatapultListener = listener;
    return old;
}

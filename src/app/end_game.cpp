/*
 * Pops EndGame's arguments last one first and releases the string after the handler returns, so a
 * handler must copy any text it wants to keep.
 */
#include "app/end_game.h"

#include "script/builtin_types.h"
#include "script/script_string.h"

namespace {
EndGameHandler g_Handler = nullptr;
}

void SetEndGameHandler(EndGameHandler handler) { g_Handler = handler; }

int EndGameNative(CScriptStack& st, const ScriptOperand&) {
    ScriptStringBlock* text = PopScriptStr(st);
    const bool flag = st.PopU8() != 0;
    const int32_t player = st.PopI32();
    if (g_Handler) g_Handler(player, flag, ScriptStringText(text));
    ReleaseScriptString(text);
    return kNativeDone;
}

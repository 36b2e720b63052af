/*
 * Maps a table row onto one of four engine registration calls, picked by whether it has signature
 * text and whether it is latent. The logging wrapper turns the engine's error into 1 or 0, so a
 * table loop can sum the results.
 */
#include "script/module_natives.h"

#include "engine/core/log.h"
#include "script/script_engine.h"

ErrName RegisterModuleNative(CScriptEngine& engine, const TModuleNative& row) {
    // Tested first because each later check looks at one property alone: a latent signature row
    // would lose its state size.
    if (row.sig && row.latent)
        return engine.RegisterLatentFunctionSig(row.fn, row.name, row.stateSize, row.sig, row.flags);
    if (row.sig) return engine.RegisterFunctionSig(row.fn, row.name, row.sig, row.flags);
    if (row.latent)
        return engine.RegisterLatentFunction(row.fn, row.name, row.stateSize, row.result, row.count,
                                             row.params, row.flags);
    return engine.RegisterFunction(row.fn, row.name, row.result, row.count, row.params, row.flags);
}

uint32_t RegisterModuleNativeLogged(CScriptEngine& engine, const char* module, const TModuleNative& row) {
    ErrName err = RegisterModuleNative(engine, row);
    if (!err) return 1;
    // Names are overloaded: a row with a signature names it too.
    if (row.sig)
        LogMessage("%s: %s (%s) not registered: %s\n", module, row.name, row.sig, err);
    else
        LogMessage("%s: %s not registered: %s\n", module, row.name, err);
    return 0;
}

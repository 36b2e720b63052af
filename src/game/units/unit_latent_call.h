// unit_latent_call.h -- the frame of a latent unit native, read where it lies on the script stack.
//
// A latent native's arguments, its state word and the interpreter's call byte (non-zero on the
// first call) stay on the stack while the native waits; they are read and written in place,
// little-endian, and dropped as a whole when the native finishes. Natives whose result comes
// from the unit's own cycle (fighting, idling) keep a call token in the state word, or in the
// last argument of a call that has none.
#pragma once

#include "engine/core/geometry.h"
#include "engine/core/le.h"
#include "game/objects/obj_script_types.h"
#include "script/interpreter.h"
#include "script/script_value.h"

#include <algorithm>
#include <cstdint>

class CUnitLatentCall {
public:
    CUnitLatentCall(CScriptStack& st, uint32_t argBytes, uint32_t stateBytes)
        : m_St(st), m_ArgBytes(argBytes), m_StateBytes(stateBytes), m_Total(argBytes + stateBytes + 1),
          m_Base(st.Top(m_Total)) {}
    bool Ok() const { return m_Base != nullptr; }
    bool First() const { return m_Base[m_Total - 1] != 0; }
    ScriptRef Ref(uint32_t off) const { return ScriptRef{LoadLE16(m_Base + off), static_cast<int32_t>(LoadLE32(m_Base + off + 2))}; }
    TPoint Point(uint32_t off) const {
        return TPoint{static_cast<int32_t>(LoadLE32(m_Base + off)), static_cast<int32_t>(LoadLE32(m_Base + off + 4))};
    }
    int32_t Int(uint32_t off) const { return static_cast<int32_t>(LoadLE32(m_Base + off)); }
    bool Bool(uint32_t off) const { return m_Base[off] != 0; }
    uint32_t Word(uint32_t off) const { return LoadLE32(m_Base + off); }
    void SetWord(uint32_t off, uint32_t v) { StoreLE32(m_Base + off, v); }
    // The 4-byte state word behind the arguments (0 for a call without one).
    uint32_t State() const { return m_StateBytes >= 4 ? LoadLE32(m_Base + m_ArgBytes) : 0; }
    void SetState(uint32_t v) {
        if (m_StateBytes >= 4) StoreLE32(m_Base + m_ArgBytes, v);
    }
    // Where the token lies: the state word, or the last argument of a call without one.
    uint32_t TokenOffset() const { return m_StateBytes >= 4 ? m_ArgBytes : m_ArgBytes - 4; }
    uint32_t Token() const { return Word(TokenOffset()); }
    void SetToken(uint32_t t) { SetWord(TokenOffset(), t); }
    // Calls again after ms milliseconds of game time.
    static int Again(uint32_t ms) {
        if (int32_t* target = GetCallIntervalTarget()) *target = static_cast<int32_t>(std::min<uint32_t>(ms, INT32_MAX));
        return kNativeAgain;
    }
    // Waits, suspended, until the unit's cycle resumes the thread.
    static int Suspend() {
        if (int32_t* target = GetCallIntervalTarget()) *target = -1;
        return kNativeAgain;
    }
    int Done() {
        m_St.Drop(m_Total);
        return kNativeDone;
    }
    int Done(bool result) {
        m_St.Drop(m_Total);
        PushScriptBool(m_St, result);
        return kNativeDone;
    }

private:
    CScriptStack& m_St;
    uint32_t m_ArgBytes, m_StateBytes, m_Total;
    uint8_t* m_Base;
};

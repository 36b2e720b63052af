// map_obj.h -- the base of every object placed on the map.
//
// For now only what object creation needs: the script class the object belongs to (kept for the
// object's whole life; the registry owns the class) and StartScripts, which creation calls once
// the object is fully constructed. Position, flags, animation and the scheduler come with the
// map objects themselves.
#pragma once

#include "engine/core/object.h"

class CZRScriptClass;

class CZRMapObj : public virtual CObject {
    ZR_DECLARE_CLASS()
public:
    // mostDerived: 1 when this constructor builds the most derived object.
    CZRMapObj(CZRScriptClass* scriptClass, int mostDerived);
    ~CZRMapObj() override = default;
    CZRMapObj(const CZRMapObj&) = delete;
    CZRMapObj& operator=(const CZRMapObj&) = delete;

    CZRScriptClass* GetScriptClass() const { return m_ScriptClass; }
    // Starts what runs on the object; a plain map object runs nothing.
    virtual void StartScripts() {}

private:
    CZRScriptClass* m_ScriptClass;
};

// A map object that only decorates the map (cpp_class "CZRDecor").
class CZRDecorObj : public CZRMapObj {
    ZR_DECLARE_CLASS()
public:
    CZRDecorObj(CZRScriptClass* scriptClass, int mostDerived) : CZRMapObj(scriptClass, mostDerived) {}
};

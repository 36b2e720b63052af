#include "game/objects/map_obj.h"

ZR_IMPLEMENT_CLASS(CZRMapObj, CObject, "CZRMapObj")
ZR_IMPLEMENT_CLASS(CZRDecorObj, CZRMapObj, "CZRDecorObj")

CZRMapObj::CZRMapObj(CZRScriptClass* scriptClass, int) : m_ScriptClass(scriptClass) {}

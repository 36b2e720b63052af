#include "game/movement/dest_lock.h"

#include "object/persist_stream.h"

ZR_IMPLEMENT_CLASS(CZRDestLock, CZRMapObj, "CZRDestLock")

void CZRDestLock::Persist(CZRPersistStream& stream) {
    CZRPersistSection section(stream, "DestLock");
    CZRMapObj::Persist(stream);
    stream.PersistInt(m_Radius, "radius");
}

CZRDestLock* CZRDestLock::Create(CZRScriptClass* scriptClass, TPoint p, int32_t radius) {
    auto* lock = new CZRDestLock(scriptClass, 1);
    lock->SetPos(p, true, true);
    lock->StartScripts();
    lock->SetRadius(radius);
    return lock;
}

#include "game/movement/dest_lock.h"

#include "object/class_registry.h"
#include "object/persist_stream.h"

#include <new>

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

void RegisterMovementClasses(CZRClassRegistry& registry) {
    registry.Register(12, CZRDestLock::s_ClassName, [] { return static_cast<CZRPersistent*>(new (std::nothrow) CZRDestLock); });
}

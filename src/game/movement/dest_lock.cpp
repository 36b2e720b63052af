/*
 * Implements a map object that holds a place for a unit, or for nobody. The owner is kept as a
 * 16-bit handle and resolved at each use, with 0xFFFF for no owner. A new lock gets its flags,
 * then its position, then its scripts; a destroyed one tells the owner's path first, unless
 * DetachOwner has cut the tie. Loading needs extra state, since reading the owner can bring in a
 * path that asks about this lock before its owner is known.
 */
#include "game/movement/dest_lock.h"

#include "engine/files/file.h"
#include "game/movement/formation.h"
#include "game/movement/path.h"
#include "game/movement/smart_pathfinder.h"
#include "game/movement/step_path.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/objects/script_class_services.h"
#include "game/units/unit.h"
#include "object/class_registry.h"
#include "object/persist_stream.h"

#include <cstdio>
#include <new>

ZR_IMPLEMENT_CLASS(CZRDestLock, CZRMapObj, "CZRDestLock")

int32_t MovementRadius(const CZRMapObj* obj) {
    if (!obj) return 0;
    // A lock with neither its own radius nor an owner ends at 0: GetRadius calls back here with
    // the owner, and a null object gives 0.
    if (auto* lock = ZrCast<CZRDestLock>(const_cast<CZRMapObj*>(obj))) return lock->GetRadius();
    const CZRScriptClass* c = obj->GetScriptClass();
    if (!c || c->m_radius == kUnsetInt) return 0;
    return c->m_radius;
}

CZRDestLock::CZRDestLock(CZRScriptClass* scriptClass, CZRUnit* owner)
    : CZRMapObj(scriptClass, 1), m_Owner(owner ? static_cast<uint16_t>(owner->GetHandle()) : 0xFFFF) {
    dwFlags = (dwFlags | kMapObjDestLock) & ~0x80000000u;
}

CZRDestLock::~CZRDestLock() {
    if (CZRUnit* owner = GetOwner())
        if (CZRPath* path = owner->GetPath()) path->ForgetDestLock(this);
    if (GetVisibleDestLocks()) RefreshVisible();
}

CZRUnit* CZRDestLock::GetOwner() const { return m_Owner == 0xFFFF ? nullptr : ZrCast<CZRUnit>(ResolveObjRef({m_Owner, 0})); }

void CZRDestLock::Discard(CZRDestLock* lock) {
    if (!lock) return;
    lock->DetachOwner();
    lock->KillAllThreads();
    delete lock;
}

// Outside loading, both the handle and the resolved unit must match. During loading the first
// caller's handle is noted and later callers must name the same one: after unit 12 has asked, unit
// 15 gets false.
bool CZRDestLock::LoadedOwnerIs(const CZRUnit* unit) {
    if (!unit) return false;
    const auto handle = static_cast<uint16_t>(unit->GetHandle());
    if (!m_LoadingOwner) return m_Owner == handle && GetOwner() == unit;
    if (m_ExpectedOwner == 0xFFFF) m_ExpectedOwner = handle;
    return m_ExpectedOwner == handle;
}

int32_t CZRDestLock::GetRadius() const {
    if (m_Radius != 0) return m_Radius;
    return MovementRadius(GetOwner());
}

void CZRDestLock::Persist(CZRPersistStream& stream) {
    CZRPersistSection section(stream, "DestLock");
    CZRMapObj::Persist(stream);
    CZRUnit* owner = stream.IsLoading ? nullptr : GetOwner();
    // Set before the owner is read, because that read may load the owner's path, which calls
    // LoadedOwnerIs while m_Owner is not yet filled in.
    m_LoadingOwner = stream.IsLoading;
    PersistObjPtr(owner, stream, "owner");
    if (stream.IsLoading) {
        m_LoadingOwner = false;
        m_Owner = owner ? static_cast<uint16_t>(owner->GetHandle()) : 0xFFFF;
        if (m_ExpectedOwner != 0xFFFF && m_ExpectedOwner != m_Owner) throw CZRPersistException(ERR_INVALIDFORMAT);
    }
    stream.PersistInt(m_Radius, "radius");
}

void CZRDestLock::DebugPrint(CFile* file) {
    CZRMapObj::DebugPrint(file);
    if (!file) return;
    char line[64];
    const int n = std::snprintf(line, sizeof line, "Owner unit = %d\n", GetOwner() ? static_cast<int>(GetOwner()->GetHandle()) : 0);
    file->Write(line, static_cast<uint32_t>(n));
}

CZRDestLock* CZRDestLock::Create(CZRScriptClass* scriptClass, TPoint p, int32_t radius) {
    auto* lock = new CZRDestLock(scriptClass, nullptr);
    lock->SetPos(p, true, true);
    lock->StartScripts();
    // Set after the scripts start, so this radius replaces one that they may have set.
    lock->SetRadius(radius);
    return lock;
}

CZRDestLock* CZRDestLock::CreateFor(CZRUnit* owner, TPoint p) {
    CZRSCRegistry* reg = GetSCRegistry();
    auto* lock = new CZRDestLock(reg ? reg->FindClass("DestLock") : nullptr, owner);
    lock->SetPos(p, true, true);
    lock->StartScripts();
    return lock;
}

void RegisterMovementClasses(CZRClassRegistry& registry) {
    registry.Register(12, CZRDestLock::s_ClassName, [] { return static_cast<CZRPersistent*>(new (std::nothrow) CZRDestLock); });
    RegisterPathClasses(registry);
    RegisterSmartPathfinderClass(registry);
    RegisterFormationClasses(registry);
}

// dest_lock.h -- destination locks: map objects that claim a place so that other units choose
// another one.
//
// A lock is an ordinary map object with its own radius (0: its owner's class radius) and the
// lock bit 0x40000 in its flags. Two kinds exist: the locks of entity points (doors, wells),
// made by their map object without owner, and the lock that a walking unit's retrying path puts
// at the end of its step path, owned by that unit and deleted by that path. Goal sets and free
// place tests drop places under another unit's lock (path_goals.h); the cooperative step treats
// an owner-less lock as a standing blocker (step_path.h).
//
// Saved form: section "DestLock": the map-object part, "owner" (object reference), "radius".
#pragma once

#include "game/objects/map_obj.h"

class CZRUnit;

constexpr uint32_t kMapObjDestLock = 0x40000u;

class CZRDestLock : public CZRMapObj {
    ZR_DECLARE_CLASS()
public:
    CZRDestLock() = default;
    // A lock of that class (may be null) for that owner (may be null): the lock bit set, bit 31
    // cleared; not placed yet.
    CZRDestLock(CZRScriptClass* scriptClass, CZRUnit* owner);
    // Clears the owner's path's link to this lock, then leaves the map.
    ~CZRDestLock() override;

    void Persist(CZRPersistStream& stream) override;
    void DebugPrint(CFile* file) override;
    // Decorations, markers and locks answer 0 here.
    virtual int32_t DecorQuery() { return 0; }

    // A started lock without owner of that class at the point with that radius. The lock lives
    // on the map like any other object until it is erased.
    static CZRDestLock* Create(CZRScriptClass* scriptClass, TPoint p, int32_t radius);
    // A started lock of the class "DestLock" (null class when there is none) at the point, owned
    // by the unit.
    static CZRDestLock* CreateFor(CZRUnit* owner, TPoint p);

    // Own radius when non-zero, else the owner's class radius.
    int32_t GetRadius() const;
    int32_t GetOwnRadius() const { return m_Radius; }
    void SetRadius(int32_t r) { m_Radius = r; }
    // The owner, looked up by handle at every use: a lock never reaches a unit that is gone.
    CZRUnit* GetOwner() const;
    // The owner's path deletes its own lock: it forgets the lock itself, so the lock's
    // destruction must not call back into it.
    void DetachOwner() { m_Owner = 0xFFFF; }
    // Deletes a lock that its owner's path held (threads stopped, no call back).
    static void Discard(CZRDestLock* lock);
    // The loading path's check that this lock is owned by that unit (null: never). A lock saved
    // before its owner loads the owner, and so the owner's path, before it knows the owner: that
    // path's unit is then noted, and the lock's load refuses an owner that differs from it.
    bool LoadedOwnerIs(const CZRUnit* unit);

private:
    uint16_t m_Owner = 0xFFFF;  // the owner's handle
    bool m_LoadingOwner = false;
    uint16_t m_ExpectedOwner = 0xFFFF;  // the handle that a path named while the owner loaded
    int32_t m_Radius = 0;
};

// The radius of a map object for the goal set and the free-place tests: a lock's GetRadius, else
// its script class's radius (0 when unset or without class).
int32_t MovementRadius(const CZRMapObj* obj);

class CZRClassRegistry;
// The persistent classes of movement: the destination lock, the paths, the smart
// path finder and the formations.
void RegisterMovementClasses(CZRClassRegistry& registry);

// dest_lock.h -- destination locks: map objects that keep other objects from choosing a point
// near an entity point (a door, a gate, a well) as their destination. Path finding reads them.
#pragma once

#include "game/objects/map_obj.h"

class CZRDestLock : public CZRMapObj {
    ZR_DECLARE_CLASS()
public:
    CZRDestLock() = default;
    CZRDestLock(CZRScriptClass* scriptClass, int mostDerived) : CZRMapObj(scriptClass, mostDerived) {}

    void Persist(CZRPersistStream& stream) override;

    // A started lock of that class at the point with that radius. The lock lives on the map
    // like any other object until it is erased.
    static CZRDestLock* Create(CZRScriptClass* scriptClass, TPoint p, int32_t radius);

    int32_t GetRadius() const { return m_Radius; }
    void SetRadius(int32_t r) { m_Radius = r; }

private:
    int32_t m_Radius = 0;
};

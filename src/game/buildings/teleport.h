// teleport.h -- CZRTeleport, a building linked to a destination teleport.
//
// Two teleports are linked both ways. The map file names the link through the attribute
// "destination_set": the id of the settlement whose first building is the destination. Reading
// either teleport of a pair links both (the one read first may not find its partner yet); a
// teleport without the attribute is logged as "Incorrect teleport dest"; an id that names no
// settlement, a settlement without buildings or one whose first building is no teleport links
// nothing. The exit vector is the class's (exit_vector_x, exit_vector_y), taken at construction
// and after loading. How units travel through a teleport is up to the behaviour scripts; the
// script module gives them Obj::AsTeleport, Teleport::destination and Teleport::exit_vector.
//
// A teleport is never cloned. Saved form: section "Teleport": the building's, then
// "destination" (class id 59).
#pragma once

#include "game/buildings/building.h"

class CScriptEngine;

class CZRTeleport : public CZRBuilding {
    ZR_DECLARE_CLASS()
public:
    CZRTeleport() = default;
    CZRTeleport(CZRScriptClass* scriptClass, int mostDerived, CZRThreadManager* scheduler = nullptr);

    void Persist(CZRPersistStream& stream) override;
    CZRMapObj* Clone() override { return nullptr; }
    void CopyTo(CZRMapObj*) override {}
    void ReadMapProps(const TXMLElement* element) override;
    ErrName WriteMapProps(CFile* writer) override;

    // Links this teleport and the other both ways.
    void LinkTo(CZRTeleport* other);
    uint16_t GetDestination() const { return destination; }
    TPoint GetExitVector() const { return ExitVector; }

private:
    void TakeExitVector();

    uint16_t destination = 0xFFFF;
    TPoint ExitVector{0, 0};
};

// The teleport module of the script engine's fixed module list.
uint32_t RegisterTeleportScriptFunctions(CScriptEngine& engine);

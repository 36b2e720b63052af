/*
 * Supplies the class definition behind the ZR_DECLARE_CLASS line of the settlement base.
 */
#include "game/map/settlement_base.h"

ZR_IMPLEMENT_CLASS(CZRSettlementBase, CZRThreadable, "CZRSettlementBase")

#include "game/queries/query.h"

ZR_IMPLEMENT_CLASS(CZRAQuery, CZRThreadable, "CZRAQuery")
ZR_IMPLEMENT_CLASS(CZRComplexQuery, CZRAQuery, "CZRComplexQuery")

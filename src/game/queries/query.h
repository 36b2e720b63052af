// query.h -- the bases of the object queries.
// A query is a threadable that keeps a selection of objects up to date on its refresh thread;
// CZRComplexQuery adds the handles of the objects it holds. The concrete query classes, their
// refresh and their registries come with the query subsystem.
#pragma once

#include "object/threadable.h"

class CZRAQuery : public CZRThreadable {
    ZR_DECLARE_CLASS()
public:
    CZRAQuery() = default;
    CZRAQuery(CZRThreadManager* scheduler, bool synchronised) : CZRThreadable(scheduler, true, synchronised) {}
};

class CZRComplexQuery : public CZRAQuery {
    ZR_DECLARE_CLASS()
public:
    using CZRAQuery::CZRAQuery;
};

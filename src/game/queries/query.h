// query.h -- the bases of the object queries that scripts hold.
//
// A query is a reference-counted, persistent object with an ordered list of 16-bit object
// handles (duplicates allowed unless a kind removes them). It is a threadable on the game's
// synchronised scheduler with a synchronised handle, so queries are part of the lockstep game
// state. Its one thread, kQueryPurgeThread, is due at Start and then every kQueryPurgeInterval
// ms of game time and drops the handles of vanished or dead objects from the list.
//
// Ownership: a kind's FindOrCreate makes (or shares) a query without taking a reference; every
// holder (a script value, another query, the party query itself) takes one with AddRef and gives
// it back with Release, which deletes the query at 0. ReleaseAllQueries (query_teardown.h)
// deletes whatever is left when the map goes, whatever the counts.
//
// CZRAQuery itself keeps a stored list (what groups and named objects are). CZRComplexQuery
// computes its list from the game state: at most once per refresh interval, and only when the
// list is read at or after its next refresh time (lazy refresh). Its Contains and IsEmpty answer
// from the stored list before that time and through the kind's direct tests after it, so a test
// never recomputes the list on its own.
//
// Game thread only.
#pragma once

#include "object/threadable.h"

#include <cstdint>
#include <deque>
#include <vector>

class CFile;

constexpr uint32_t kQueryPurgeThread = 62;
constexpr uint32_t kQueryPurgeInterval = 7000;

// Handle lists of queries.
using TQueryList = std::deque<uint16_t>;

// True when no object has the handle, or it is a script object that is dead.
bool IsQueryHandleDead(uint16_t handle);

class CZRAQuery : public CZRThreadable {
    ZR_DECLARE_CLASS()
public:
    // What the class registry's factories make before Persist fills the object.
    CZRAQuery() = default;
    // Bound to the scheduler with a handle (synchronised when asked: every game query is).
    CZRAQuery(CZRThreadManager* scheduler, bool synchronised) : CZRThreadable(scheduler, true, synchronised) {}

    // The threadable part, then "refcount". The list is not written: groups save theirs
    // themselves and complex queries recompute theirs.
    void Persist(CZRPersistStream& stream) override;
    // Thread kQueryPurgeThread runs OnRefreshThread; other ids do nothing.
    void OnThread(ThreadEntry* entry) override;
    uint32_t GetMaxThreads() override { return 1; }

    void AddRef() { ++m_RefCount; }
    // Drops one reference; at 0 the query is deleted and null is answered, else the query.
    CZRAQuery* Release();
    int32_t GetRefCount() const { return m_RefCount; }

    // One thread slot, and the purge thread due now. Called once for a new query; a loaded
    // query gets its thread back from the saved threadable part.
    void Start();
    // Drops the dead handles, then runs again kQueryPurgeInterval ms later.
    void OnRefreshThread(ThreadEntry* entry);

    // Removes every handle whose object is gone or dead, keeping the order of the rest.
    virtual void RemoveDead();
    // The current list (a complex query refreshes it first when due).
    virtual const TQueryList& GetList() { return m_List; }
    virtual bool Contains(uint16_t handle);
    virtual bool IsEmpty();
    virtual bool IsValid() { return true; }
    // 0 for stored lists; complex queries answer their interval.
    virtual uint32_t GetRefreshInterval() { return 0; }
    // The current game time for stored lists; complex queries answer their next refresh.
    virtual uint32_t GetNextRefresh();
    // Forgets, without releasing, the references this query holds to other queries. The
    // teardown calls it on every query before deleting any, so that no destructor releases
    // into a query that is already gone. Nothing to forget here.
    virtual void DropQueryReferences() {}

protected:
    TQueryList m_List;
    int32_t m_RefCount = 0;
};

class CZRComplexQuery : public CZRAQuery {
    ZR_DECLARE_CLASS()
public:
    // What factories make: interval 0 until Persist fills the object.
    CZRComplexQuery();
    // A kind's query on the synchronised scheduler: the first read refreshes at once.
    explicit CZRComplexQuery(uint32_t refreshInterval);
    ~CZRComplexQuery() override;

    // XML-only section "CZRComplexQuery": the query base, "next_refresh", "refresh_interval".
    void Persist(CZRPersistStream& stream) override;

    // Refreshes first when the game time is at or past the next refresh; dead members of a new
    // list are traced, not removed.
    const TQueryList& GetList() override;
    bool Contains(uint16_t handle) override;
    bool IsEmpty() override;
    uint32_t GetRefreshInterval() override { return m_RefreshInterval; }
    uint32_t GetNextRefresh() override { return m_NextRefresh; }

    // Next refresh = now + interval and an empty list; kinds then append their members.
    virtual void Refresh();
    // The tests used once the list is due. Base: refresh, then search or test the list.
    virtual bool ContainsDirect(uint16_t handle) { return CZRAQuery::Contains(handle); }
    virtual bool IsEmptyDirect() { return CZRAQuery::IsEmpty(); }

    // Whether the stored list is out of date at the current game time.
    bool IsDue() const;

    // Every complex query alive, oldest first (the teardown's safety net; never used to choose
    // game results).
    static const std::vector<CZRComplexQuery*>& LiveQueries();

protected:
    uint32_t m_NextRefresh = 0;
    uint32_t m_RefreshInterval = 0;
};

// crit_sect.h -- the engine's one locking primitive: a recursive critical section.
// The owning thread may enter it again; each Enter needs its Leave.
#pragma once

#include <mutex>

class CCritSect {
public:
    CCritSect() = default;
    CCritSect(const CCritSect&) = delete;
    CCritSect& operator=(const CCritSect&) = delete;

    // Kept for callers written against explicit set-up and tear-down; the lock lives with the object.
    void Init() {}
    void Delete() {}
    void Enter() { m_Mutex.lock(); }
    void Leave() { m_Mutex.unlock(); }

private:
    std::recursive_mutex m_Mutex;
};

// Holds a critical section for one scope, so every exit path leaves it.
class CCritSectLock {
public:
    explicit CCritSectLock(CCritSect& cs) : m_Cs(cs) { m_Cs.Enter(); }
    ~CCritSectLock() { m_Cs.Leave(); }
    CCritSectLock(const CCritSectLock&) = delete;
    CCritSectLock& operator=(const CCritSectLock&) = delete;

private:
    CCritSect& m_Cs;
};

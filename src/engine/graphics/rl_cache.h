// rl_cache.h -- the resource cache: the loader in front of the resource loader chain.
//
// The cache keeps what the chain loaded by (type, name), the name compared ignoring ASCII case,
// and counts locks: Load hands out the cached object locked once more (asking the chain only
// for names it does not hold), Free (the chain's release) unlocks it. An object whose last lock
// goes is kept in the released list, oldest release first, while the released objects' total
// cost stays within the budget; the oldest are freed through the chain to make room, and an
// object that costs the whole budget or more is freed at once. A type whose cost the cost
// function does not know is handed out uncached; its holders free it through the chain.
// Transient entries (cheap, rebuilt at will) start in the released list without a lock and
// stay there while in use.
//
// Save also discards the cached copy of the name: a locked entry is marked discarded and leaves
// the name table (later loads read the saved file; the last unlock frees it), an unlocked one is
// freed at once. The save itself goes on down the chain.
//
// The application builds the chain at start-up: each new loader takes the previously installed
// one as its next (TakeLoader, then SetLoader). The cache owns the chain below it.
// Main thread only.
#pragma once

#include "engine/core/resource_loader.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Answers whether resources of the type are cached; then *outCost and *outTransient say what
// the object costs against the budget and whether it is transient.
using TResourceCostFn = bool (*)(uint32_t type, void* object, uint32_t* outCost, bool* outTransient);

// The engine's costs: types 1 and 6 cost 1 and are transient; 7 (INI) 4096; 9 (bitmap) its pixel
// block + 26; 10 (bitmap font) box width x cells x height + 566; 13 (glyph font) 65536.
bool DefaultResourceCost(uint32_t type, void* object, uint32_t* outCost, bool* outTransient);

constexpr uint32_t kRLCacheBuckets = 100;
constexpr uint32_t kRLCacheBudget = 524288;

class CRLCache : public CRL {
    ZR_DECLARE_CLASS()
public:
    CRLCache(std::unique_ptr<CRL> parent, uint32_t bucketCount, uint32_t budget, TResourceCostFn cost);
    // Frees the released objects; locked ones are reported to the debug trace and left to
    // their holders.
    ~CRLCache() override;

    ErrName Load(uint32_t type, const char* name, void** outObject, void* param) override;
    ErrName Save(uint32_t type, const char* locator, void* object, void* param) override;
    // Unlocks a cached object (the holder's pointer becomes null); an object the cache does not
    // hold goes to the chain.
    ErrName Free(uint32_t type, void** object) override;

    void SetLoader(std::unique_ptr<CRL> loader) { m_Next = std::move(loader); }
    std::unique_ptr<CRL> TakeLoader() { return std::move(m_Next); }
    CRL* GetLoader() const { return m_Next.get(); }

    // For tests and diagnostics.
    uint32_t ReleasedCost() const { return m_ReleasedCost; }
    uint32_t Budget() const { return m_Budget; }
    size_t EntryCount() const { return m_EntryCount; }
    // Lock count of the cached (type, name), -1 when not cached by name.
    int32_t LockCount(uint32_t type, const char* name) const;
    // Names in the released list, oldest first.
    std::vector<std::string> ReleasedNames() const;

private:
    struct TEntry {
        uint32_t type = 0;
        uint32_t cost = 1;
        bool transient = false;
        bool discarded = false;
        uint32_t locks = 0;
        std::string name;
        void* object = nullptr;
        TEntry* nextByName = nullptr;
        TEntry* nextByObject = nullptr;
        TEntry* prevReleased = nullptr;
        TEntry* nextReleased = nullptr;
        bool released = false;
    };

    uint32_t NameBucket(uint32_t type, const char* name) const;
    uint32_t ObjectBucket(uint32_t type, const void* object) const;
    TEntry* FindByName(uint32_t type, const char* name) const;
    TEntry* FindByObject(uint32_t type, const void* object) const;
    void LinkByName(TEntry* e);
    void UnlinkByName(TEntry* e);
    void LinkByObject(TEntry* e);
    void UnlinkByObject(TEntry* e);
    void AppendReleased(TEntry* e);
    void UnlinkReleased(TEntry* e);
    // Takes the entry out of every table and the released list, frees its object through the
    // chain and deletes it; answers the chain's answer.
    ErrName Drop(TEntry* e);
    void TrimTo(int64_t limit);

    uint32_t m_BucketCount;
    uint32_t m_Budget;
    TResourceCostFn m_Cost;
    uint32_t m_ReleasedCost = 0;
    size_t m_EntryCount = 0;
    std::vector<TEntry*> m_ByName;
    std::vector<TEntry*> m_ByObject;
    TEntry* m_ReleasedHead = nullptr;
    TEntry* m_ReleasedTail = nullptr;
};

// The global cache (100 buckets, budget 524288 bytes, the engine's costs), made on first use.
CRLCache* GetRLCache();
// Drops the cache and its chain; for shut-down and tests.
void DeleteRLCache();

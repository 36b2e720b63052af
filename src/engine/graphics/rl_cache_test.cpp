/*
 * Checks the cache by what it asks of the loader below it. Most tests put a fake chain under the
 * cache that writes its loads, saves and frees to g_Log; comparing the log shows which requests
 * the cache answered alone and in what order objects were freed. Costs come from the resource
 * names, so a test can pick its numbers by naming. The log is shared by the tests, so each one
 * that reads it clears it first, through NewCache or by hand.
 */
#include "engine/graphics/rl_cache.h"

#include "engine/core/debug_trace.h"
#include "engine/graphics/bitmap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace rl_cache_test_detail {

std::vector<std::string> g_Log;

// Derives virtually from CObject like the engine's resources, so getting back from a CObject
// pointer takes a dynamic_cast.
class CFakeResource : public virtual CObject {
public:
    CFakeResource(std::string n, uint32_t c) : name(std::move(n)), cost(c) {}
    std::string name;
    uint32_t cost;
};

// The type decides the path through the cache: FakeCost refuses 99, marks 6 as transient and
// treats others as ordinary. 13 is also a type whose holders lose their pointer at every release.
constexpr uint32_t kCachedType = 13;
constexpr uint32_t kTransientType = 6;
constexpr uint32_t kUncachedType = 99;

// Loads make a resource whose cost is the number after the last "-" in the name (1 without);
// a name starting with "bad" fails. Every call is logged.
class CFakeChain : public CRL {
public:
    ErrName Load(uint32_t type, const char* name, void** out, void*) override {
        g_Log.push_back("load " + std::string(name));
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        if (std::string(name).rfind("bad", 0) == 0) return ERR_NOTFOUND;
        // "a-60" costs 60, "t1" has no dash and costs 1, and "z-0" gives 0, which the cache itself
        // raises to 1.
        const char* dash = std::strrchr(name, '-');
        *out = static_cast<CObject*>(new CFakeResource(name, dash ? static_cast<uint32_t>(std::atoi(dash + 1)) : 1));
        (void)type;
        return nullptr;
    }
    ErrName Save(uint32_t, const char* locator, void*, void*) override {
        g_Log.push_back("save " + std::string(locator));
        return nullptr;
    }
    ErrName Free(uint32_t, void** object) override {
        // The void pointer was made from a CObject pointer, so it must go back to exactly that
        // type before the cast down.
        auto* r = dynamic_cast<CFakeResource*>(static_cast<CObject*>(*object));
        g_Log.push_back("free " + r->name);
        delete r;
        *object = nullptr;
        return nullptr;
    }
};

bool FakeCost(uint32_t type, void* object, uint32_t* cost, bool* transient) {
    if (type == kUncachedType) return false;
    *cost = dynamic_cast<CFakeResource*>(static_cast<CObject*>(object))->cost;
    *transient = type == kTransientType;
    return true;
}

// Seven buckets keep the tables small. The log is emptied here, so it holds only what happens
// after the cache is made.
std::unique_ptr<CRLCache> NewCache(uint32_t budget) {
    g_Log.clear();
    return std::make_unique<CRLCache>(std::make_unique<CFakeChain>(), 7, budget, FakeCost);
}

// Uses EXPECT because ASSERT needs a function returning void; a failed load is reported with its
// name and null is returned. The caller owes one Free for each lock taken on an ordinary entry.
void* LoadOk(CRLCache* cache, const char* name, uint32_t type = kCachedType) {
    void* obj = nullptr;
    EXPECT_EQ(cache->Load(type, name, &obj, nullptr), nullptr) << name;
    EXPECT_NE(obj, nullptr) << name;
    return obj;
}


TEST(CRLCache, SameNameTwiceGivesOneObjectWithTwoLocks) {
    auto cache = NewCache(1000);
    void* a = LoadOk(cache.get(), "fonts/Main.apf-10");
    void* b = LoadOk(cache.get(), "FONTS/main.APF-10");  // letter case does not matter
    EXPECT_EQ(a, b);
    EXPECT_EQ(cache->LockCount(kCachedType, "fonts/main.apf-10"), 2);
    EXPECT_EQ(cache->LockCount(kTransientType, "fonts/main.apf-10"), -1);  // another type, another entry
    EXPECT_EQ(cache->Free(kCachedType, &a), nullptr);
    EXPECT_EQ(a, nullptr);  // type 13 holders always lose their pointer
    EXPECT_EQ(cache->Free(kCachedType, &b), nullptr);
    EXPECT_EQ(b, nullptr);
    // The entry keeps the spelling of the first load, whatever case later callers use.
    EXPECT_EQ(cache->ReleasedNames(), (std::vector<std::string>{"fonts/Main.apf-10"}));
    EXPECT_EQ(cache->ReleasedCost(), 10u);
    void* c = LoadOk(cache.get(), "Fonts/Main.apf-10");
    // Loading a released object takes it out of the list and its 10 off the total, without asking
    // the chain.
    EXPECT_TRUE(cache->ReleasedNames().empty());
    EXPECT_EQ(cache->ReleasedCost(), 0u);
    EXPECT_EQ(g_Log, (std::vector<std::string>{"load fonts/Main.apf-10"}));  // the parent was asked once
    // Gives the lock back, so the cache's destructor frees the object instead of reporting it as
    // locked.
    cache->Free(kCachedType, &c);
}

TEST(CRLCache, ReleasedEntriesStayWithinTheBudgetOldestFirst) {
    // The budget is 100 for each row. In the second row 60 + 30 = 90 fits; releasing 50 lowers the
    // limit to 100 - 50 = 50, so the 60 goes, and the remaining 30 fits. In the fourth row e-100
    // reaches the budget and is dropped without any trimming, which is why a-60 survives.
    const struct {
        const char* what;
        std::vector<const char*> releases;  // loaded in this order, then released in this order
        std::vector<std::string> freed;
        std::vector<std::string> released;
    } cases[] = {
        {"60 then 50: the 60 makes room", {"a-60", "b-50"}, {"free a-60"}, {"b-50"}},
        {"60 and 30 fit, 50 frees the oldest only", {"a-60", "c-30", "b-50"}, {"free a-60"}, {"c-30", "b-50"}},
        {"50 and 30 fit, then 30 more frees 50", {"b-50", "c-30", "d-30"}, {"free b-50"}, {"c-30", "d-30"}},
        {"the whole budget frees at once", {"a-60", "e-100"}, {"free e-100"}, {"a-60"}},
        {"cost 0 counts 1", {"z-0", "a-60"}, {}, {"z-0", "a-60"}},
    };
    for (const auto& c : cases) {
        auto cache = NewCache(100);
        std::vector<void*> objects;
        // Everything is loaded before the first release; locked objects do not count against the
        // budget, so loading frees nothing.
        for (const char* n : c.releases) objects.push_back(LoadOk(cache.get(), n));
        g_Log.clear();
        for (void*& o : objects) EXPECT_EQ(cache->Free(kCachedType, &o), nullptr);
        EXPECT_EQ(g_Log, c.freed) << c.what;
        EXPECT_EQ(cache->ReleasedNames(), c.released) << c.what;
        uint32_t total = 0;
        // Skips the letter and the dash to read the cost, and counts 0 as 1 as the cache does.
        for (const std::string& n : c.released) total += std::max(1, std::atoi(n.c_str() + 2));
        EXPECT_EQ(cache->ReleasedCost(), total) << c.what;
    }
}

TEST(CRLCache, ABitmapAboveTheBudgetIsFreedAtOnce) {
    // The engine's costs: a 1000 x 600 8-bit bitmap is 600000 bytes.
    class CBitmapChain : public CRL {
    public:
        ErrName Load(uint32_t, const char*, void** out, void*) override {
            auto* b = new CBitmap;
            EXPECT_EQ(b->Create(1000, 600, PIXEL_INDEX8, nullptr, 1), nullptr);
            *out = static_cast<CObject*>(b);
            return nullptr;
        }
        ErrName Free(uint32_t, void** object) override {
            ++frees;
            delete static_cast<CObject*>(*object);
            *object = nullptr;
            return nullptr;
        }
        int frees = 0;
    };
    auto chain = std::make_unique<CBitmapChain>();
    // The cache takes ownership of the chain, so a plain pointer is kept to read the counter; it
    // is valid as long as the cache lives.
    CBitmapChain* parent = chain.get();
    CRLCache cache(std::move(chain), kRLCacheBuckets, kRLCacheBudget, DefaultResourceCost);
    void* obj = nullptr;
    ASSERT_EQ(cache.Load(RES_BITMAP, "big.bmp", &obj, nullptr), nullptr);
    uint32_t cost = 0;
    // Starts as true so that the check below proves the cost function wrote false.
    bool transient = true;
    ASSERT_TRUE(DefaultResourceCost(RES_BITMAP, obj, &cost, &transient));
    // 600000 pixel bytes plus the fixed 26. This is above the budget of 524288, so the only Free
    // goes straight to the chain.
    EXPECT_EQ(cost, 600026u);
    EXPECT_FALSE(transient);
    EXPECT_EQ(cache.Free(RES_BITMAP, &obj), nullptr);
    EXPECT_EQ(parent->frees, 1);
    EXPECT_EQ(cache.EntryCount(), 0u);
    EXPECT_EQ(cache.ReleasedCost(), 0u);
    // An unknown type answers false, and types 1 and 6 never look at the object, so null will do
    // in both calls.
    EXPECT_FALSE(DefaultResourceCost(25, nullptr, &cost, &transient));
    EXPECT_TRUE(DefaultResourceCost(1, nullptr, &cost, &transient));
    EXPECT_TRUE(transient);
}

TEST(CRLCache, UncachedObjectsAndFailuresPassThrough) {
    auto cache = NewCache(1000);
    void* a = LoadOk(cache.get(), "u-5", kUncachedType);
    void* b = LoadOk(cache.get(), "u-5", kUncachedType);
    EXPECT_NE(a, b);  // not cached: the chain is asked each time
    EXPECT_EQ(cache->EntryCount(), 0u);
    // Releasing an object the cache does not hold goes to the chain.
    EXPECT_EQ(cache->Free(kUncachedType, &a), nullptr);
    // Freed under a type other than the one it was loaded with: the cache holds no entry for
    // either, so the chain gets it all the same.
    EXPECT_EQ(cache->Free(kCachedType, &b), nullptr);
    void* obj = nullptr;
    // The chain's error comes back unchanged and leaves no entry behind, so a later load would ask
    // again.
    EXPECT_EQ(cache->Load(kCachedType, "bad-5", &obj, nullptr), ERR_NOTFOUND);
    EXPECT_EQ(cache->EntryCount(), 0u);
    EXPECT_EQ(g_Log, (std::vector<std::string>{"load u-5", "load u-5", "free u-5", "free u-5", "load bad-5"}));
    EXPECT_EQ(cache->Load(kCachedType, nullptr, &obj, nullptr), ERR_BADPARAMS);
    EXPECT_EQ(cache->Free(kCachedType, nullptr), nullptr);
}

TEST(CRLCache, SavingDiscardsTheCachedCopy) {
    auto cache = NewCache(1000);
    void* held = LoadOk(cache.get(), "m-5");
    void* idle = LoadOk(cache.get(), "n-5");
    cache->Free(kCachedType, &idle);
    g_Log.clear();
    // Locked: the name leaves the cache, the holder keeps the object until it releases it.
    EXPECT_EQ(cache->Save(kCachedType, "M-5", held, nullptr), nullptr);
    EXPECT_EQ(cache->LockCount(kCachedType, "m-5"), -1);
    void* fresh = LoadOk(cache.get(), "m-5");
    // The old object is still alive here, so the new one must have another address.
    EXPECT_NE(fresh, held);
    void* heldCopy = held;
    // The discarded entry is found by its object, and losing its only lock drops it rather than
    // releasing it.
    EXPECT_EQ(cache->Free(kCachedType, &held), nullptr);
    EXPECT_EQ(cache->ReleasedNames(), (std::vector<std::string>{"n-5"}));  // the discarded one is freed
    // Unlocked: freed at once.
    EXPECT_EQ(cache->Save(kCachedType, "n-5", nullptr, nullptr), nullptr);
    EXPECT_TRUE(cache->ReleasedNames().empty());
    EXPECT_EQ(cache->ReleasedCost(), 0u);
    // An unlocked copy is freed before the save goes down the chain, hence "free n-5" ahead of
    // "save n-5".
    EXPECT_EQ(g_Log, (std::vector<std::string>{"save M-5", "load m-5", "free m-5", "free n-5", "save n-5"}));
    (void)heldCopy;
    cache->Free(kCachedType, &fresh);
}

TEST(CRLCache, TransientEntriesStartReleased) {
    auto cache = NewCache(3);
    void* a = LoadOk(cache.get(), "t1", kTransientType);
    EXPECT_EQ(cache->ReleasedNames(), (std::vector<std::string>{"t1"}));
    EXPECT_EQ(LoadOk(cache.get(), "T1", kTransientType), a);  // found by name, stays released
    LoadOk(cache.get(), "t2", kTransientType);
    LoadOk(cache.get(), "t3", kTransientType);
    LoadOk(cache.get(), "t4", kTransientType);
    // Each entry costs 1 against a budget of 3. Adding t4 trims the list to 3 - 1 = 2 first, so
    // the oldest, t1, goes.
    EXPECT_EQ(cache->ReleasedNames(), (std::vector<std::string>{"t2", "t3", "t4"}));
    // The load of t4 comes before the free of t1 because the cost is known only once the object
    // exists.
    EXPECT_EQ(g_Log, (std::vector<std::string>{"load t1", "load t2", "load t3", "load t4", "free t1"}));
}

TEST(CRLCache, ShutDownFreesReleasedAndReportsLocked) {
    // Static, so that the sink lambda can use it without a capture; it outlives the test and is
    // therefore cleared first.
    static std::vector<std::string> s_Trace;
    s_Trace.clear();
    DebugTraceSink old = SetDebugTraceSink([](const char* text) { s_Trace.push_back(text); });
    {
        auto cache = NewCache(1000);
        void* idle = LoadOk(cache.get(), "idle-7");
        cache->Free(kCachedType, &idle);
        void* held = LoadOk(cache.get(), "Held-9");
        g_Log.clear();
        cache.reset();
        EXPECT_EQ(g_Log, (std::vector<std::string>{"free idle-7"}));
        delete dynamic_cast<CFakeResource*>(static_cast<CObject*>(held));  // the holder's to free now
    }
    // Puts the earlier sink back so that later tests do not write into this list.
    SetDebugTraceSink(old);
    // Type 13 prints as 0000000d, and 9 is the cost taken from the name.
    EXPECT_EQ(s_Trace, (std::vector<std::string>{"Locked resource (0x0000000d, 9 bytes): Held-9\n", "RLCache "}));
}

TEST(CRLCache, TheGlobalCacheHoldsTheChain) {
    CRLCache* cache = GetRLCache();
    EXPECT_EQ(cache->Budget(), kRLCacheBudget);
    EXPECT_STREQ(cache->GetClassName(), "CRLCache");
    cache->SetLoader(std::make_unique<CFakeChain>());
    g_Log.clear();
    void* a = LoadOk(cache, "g-1");
    cache->Free(kCachedType, &a);
    // The released object is kept, so no free is logged until the cache goes.
    EXPECT_EQ(g_Log, (std::vector<std::string>{"load g-1"}));
    // The destructor drops the released object while the chain still exists. The local cache
    // pointer must not be used after this.
    DeleteRLCache();
    EXPECT_EQ(g_Log, (std::vector<std::string>{"load g-1", "free g-1"}));
}

}  // namespace rl_cache_test_detail

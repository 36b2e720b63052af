/*
 * Keeps loaded resources in entries that are found through two hash tables: Load and Save look up
 * by type and name, Free by type and object address. An ordinary entry is either locked and
 * outside the released list, or unlocked and in it, where its cost counts towards m_ReleasedCost.
 * Load takes it out of the list, the last Free trims the list and puts it back at the tail. Drop
 * is where a cached object is handed to the chain to be freed.
 */
#include "engine/graphics/rl_cache.h"

#include "engine/core/debug_trace.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/font_bitmap.h"

#include <cstring>

ZR_IMPLEMENT_CLASS(CRLCache, CRL, "CRLCache")

namespace rl_cache_detail {

std::unique_ptr<CRLCache> g_Cache;

constexpr uint32_t kBitmapOverhead = 26;
constexpr uint32_t kBitmapFontOverhead = 566;
constexpr uint32_t kIniCost = 4096;
constexpr uint32_t kGlyphFontCost = 65536;

// Folds ASCII letters only and answers an unsigned byte, so bytes from 0x80 up add a positive
// value to the name hash.
uint8_t Upper(char c) { return static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c - 32 : c); }

bool SameName(const std::string& a, const char* b) {
    const size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (Upper(a[i]) != Upper(b[i])) return false;
    return true;
}

// Types whose holders always lose their pointer on release.
bool ClearsHolder(uint32_t type) {
    return type == RES_INI || type == RES_BITMAP || type == RES_FONT || type == RES_ABCF_FONT;
}

}  // namespace rl_cache_detail

bool DefaultResourceCost(uint32_t type, void* object, uint32_t* outCost, bool* outTransient) {
    using namespace rl_cache_detail;
    *outTransient = false;
    switch (type) {
    case 1:
    case 6:
        *outCost = 1;
        *outTransient = true;
        return true;
    case RES_INI: *outCost = kIniCost; return true;
    case RES_BITMAP: {
        // The pointer must have been stored as a CObject pointer, since it is turned back into one
        // before the cast to the real class.
        const CBitmap* b = ZrCast<CBitmap>(static_cast<CObject*>(object));
        *outCost = (b ? b->Size() : 0) + kBitmapOverhead;
        return true;
    }
    case RES_FONT: {
        const CFont* f = ZrCast<CFont>(static_cast<CObject*>(object));
        // The product is formed in 64 bits and then held at UINT32_MAX, so a huge font cannot wrap
        // round to a small cost. A 16 wide, 16 high font of 256 cells costs 65536 + 566 = 66102.
        const uint64_t cost = f ? uint64_t(f->BoxWidth()) * f->CellCount() * f->GetHeight() + kBitmapFontOverhead : kBitmapFontOverhead;
        *outCost = cost > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(cost);
        return true;
    }
    case RES_ABCF_FONT: *outCost = kGlyphFontCost; return true;
    default: return false;
    }
}

// The bucket count divides in both hash functions, so 0 is raised to 1.
CRLCache::CRLCache(std::unique_ptr<CRL> parent, uint32_t bucketCount, uint32_t budget, TResourceCostFn cost)
    : CRL(std::move(parent)), m_BucketCount(bucketCount ? bucketCount : 1), m_Budget(budget), m_Cost(cost) {
    m_ByName.assign(m_BucketCount, nullptr);
    m_ByObject.assign(m_BucketCount, nullptr);
}

CRLCache::~CRLCache() {
    // Entries cost at least 1, so a limit of 0 empties the released list. The chain belongs to the
    // base class and is still alive while this body runs.
    TrimTo(0);
    // The entries are collected first because deleting one while walking its bucket would destroy
    // the link to the next.
    std::vector<TEntry*> left;
    for (TEntry* head : m_ByObject)
        for (TEntry* e = head; e; e = e->nextByObject) left.push_back(e);
    for (TEntry* head : m_ByName)
        for (TEntry* e = head; e; e = e->nextByName)
            if (e->transient) left.push_back(e);  // transient entries are not in the object table
    for (TEntry* e : left) {
        if (e->locks) {
            DebugTrace("Locked resource (0x%08lx, %d bytes): %s\n", static_cast<unsigned long>(e->type),
                       static_cast<int>(e->cost), e->name.c_str());
            DebugTrace("RLCache ");
        }
        delete e;
    }
}

// Folds case just as SameName does, so names that compare equal share a bucket. With 7 buckets,
// "t1" of type 6 sums to 84 + 49 = 133, and (133 % 7 + 6) % 7 gives bucket 6.
uint32_t CRLCache::NameBucket(uint32_t type, const char* name) const {
    uint32_t sum = 0;
    for (const char* p = name; *p; ++p) sum += rl_cache_detail::Upper(*p);
    return static_cast<uint32_t>((uint64_t{sum % m_BucketCount} + type) % m_BucketCount);
}

uint32_t CRLCache::ObjectBucket(uint32_t type, const void* object) const {
    return static_cast<uint32_t>((uint64_t{type} + reinterpret_cast<uintptr_t>(object)) % m_BucketCount);
}

CRLCache::TEntry* CRLCache::FindByName(uint32_t type, const char* name) const {
    for (TEntry* e = m_ByName[NameBucket(type, name)]; e; e = e->nextByName)
        if (e->type == type && rl_cache_detail::SameName(e->name, name)) return e;
    return nullptr;
}

CRLCache::TEntry* CRLCache::FindByObject(uint32_t type, const void* object) const {
    for (TEntry* e = m_ByObject[ObjectBucket(type, object)]; e; e = e->nextByObject)
        if (e->type == type && e->object == object) return e;
    return nullptr;
}

void CRLCache::LinkByName(TEntry* e) {
    TEntry*& head = m_ByName[NameBucket(e->type, e->name.c_str())];
    e->nextByName = head;
    head = e;
}

// Walks the links themselves, so removing the head needs no special case. The bucket is worked out
// again from type and name, which therefore must not change while the entry is linked.
void CRLCache::UnlinkByName(TEntry* e) {
    for (TEntry** p = &m_ByName[NameBucket(e->type, e->name.c_str())]; *p; p = &(*p)->nextByName)
        if (*p == e) {
            *p = e->nextByName;
            e->nextByName = nullptr;
            return;
        }
}

void CRLCache::LinkByObject(TEntry* e) {
    TEntry*& head = m_ByObject[ObjectBucket(e->type, e->object)];
    e->nextByObject = head;
    head = e;
}

void CRLCache::UnlinkByObject(TEntry* e) {
    for (TEntry** p = &m_ByObject[ObjectBucket(e->type, e->object)]; *p; p = &(*p)->nextByObject)
        if (*p == e) {
            *p = e->nextByObject;
            e->nextByObject = nullptr;
            return;
        }
}

void CRLCache::AppendReleased(TEntry* e) {
    e->prevReleased = m_ReleasedTail;
    e->nextReleased = nullptr;
    (m_ReleasedTail ? m_ReleasedTail->nextReleased : m_ReleasedHead) = e;
    m_ReleasedTail = e;
    e->released = true;
    m_ReleasedCost += e->cost;
}

// Does nothing for an entry outside the list, which lets Drop call it for one whose last lock has
// just gone.
void CRLCache::UnlinkReleased(TEntry* e) {
    if (!e->released) return;
    (e->prevReleased ? e->prevReleased->nextReleased : m_ReleasedHead) = e->nextReleased;
    (e->nextReleased ? e->nextReleased->prevReleased : m_ReleasedTail) = e->prevReleased;
    e->prevReleased = e->nextReleased = nullptr;
    e->released = false;
    m_ReleasedCost -= e->cost;
}

ErrName CRLCache::Drop(TEntry* e) {
    UnlinkReleased(e);
    if (!e->discarded) UnlinkByName(e);
    if (!e->transient) UnlinkByObject(e);
    // Type and object are copied out because the entry is deleted before the chain is called. The
    // chain clears this local pointer, not the holder's.
    void* object = e->object;
    const uint32_t type = e->type;
    delete e;
    --m_EntryCount;
    return m_Next ? m_Next->Free(type, &object) : nullptr;
}

// Frees from the head, the oldest release, until the total is within the limit. The limit is
// signed because budget minus cost can be negative; the loop then ends when the list is empty.
void CRLCache::TrimTo(int64_t limit) {
    while (m_ReleasedHead && int64_t{m_ReleasedCost} > limit) Drop(m_ReleasedHead);
}

ErrName CRLCache::Load(uint32_t type, const char* name, void** outObject, void* param) {
    if (!outObject || !name) return ERR_BADPARAMS;
    if (TEntry* e = FindByName(type, name)) {
        // An unlocked ordinary entry sits in the released list; it must leave it before being
        // handed out, or a later trim would free an object in use.
        if (!e->locks && !e->transient) UnlinkReleased(e);
        ++e->locks;
        *outObject = e->object;
        return nullptr;
    }
    *outObject = nullptr;
    // Without a chain a miss is not an error: the answer is success with a null object.
    if (!m_Next) return nullptr;
    if (ErrName err = m_Next->Load(type, name, outObject, param)) return err;
    uint32_t cost = 0;
    bool transient = false;
    if (!*outObject || !m_Cost || !m_Cost(type, *outObject, &cost, &transient)) return nullptr;

    auto* e = new TEntry;
    e->type = type;
    // A cost of 0 would let entries pile up without ever moving the released total.
    e->cost = cost ? cost : 1;
    e->transient = transient;
    e->name = name;
    e->object = *outObject;
    ++m_EntryCount;
    if (transient) {
        TrimTo(int64_t{m_Budget} - e->cost);
        AppendReleased(e);
    } else {
        e->locks = 1;
        LinkByObject(e);
    }
    LinkByName(e);
    return nullptr;
}

ErrName CRLCache::Free(uint32_t type, void** object) {
    if (!object || !*object) return nullptr;
    TEntry* e = FindByObject(type, *object);
    if (!e) return m_Next ? m_Next->Free(type, object) : nullptr;
    if (e->locks) --e->locks;
    ErrName answer = nullptr;
    if (!e->locks) {
        // A discarded entry can no longer be found by name: nothing would ever use it again.
        if (e->cost >= m_Budget || e->discarded) {
            answer = Drop(e);
        } else {
            // Room is made before the entry joins the list, so the total stays within the budget.
            // With budget 100 and 60 released, a release of 50 trims to 50, which frees the 60.
            TrimTo(int64_t{m_Budget} - e->cost);
            AppendReleased(e);
        }
        *object = nullptr;
    }
    // These types lose the pointer even while other locks remain; for other types it is cleared
    // only with the last lock.
    if (rl_cache_detail::ClearsHolder(type)) *object = nullptr;
    return answer;
}

ErrName CRLCache::Save(uint32_t type, const char* locator, void* object, void* param) {
    if (locator)
        if (TEntry* e = FindByName(type, locator)) {
            if (e->locks && !e->transient) {
                // The entry stays in the object table, so the holder's Free still finds it and can
                // drop it.
                UnlinkByName(e);
                e->discarded = true;
            } else {
                Drop(e);
            }
        }
    return m_Next ? m_Next->Save(type, locator, object, param) : nullptr;
}

int32_t CRLCache::LockCount(uint32_t type, const char* name) const {
    const TEntry* e = FindByName(type, name);
    return e ? static_cast<int32_t>(e->locks) : -1;
}

std::vector<std::string> CRLCache::ReleasedNames() const {
    std::vector<std::string> names;
    for (const TEntry* e = m_ReleasedHead; e; e = e->nextReleased) names.push_back(e->name);
    return names;
}

// The new cache has no chain yet; SetLoader must install one before a load can find anything.
CRLCache* GetRLCache() {
    if (!rl_cache_detail::g_Cache)
        rl_cache_detail::g_Cache = std::make_unique<CRLCache>(nullptr, kRLCacheBuckets, kRLCacheBudget, DefaultResourceCost);
    return rl_cache_detail::g_Cache.get();
}

// Pointers from earlier GetRLCache calls are dead after this; the next call makes a new, empty
// cache.
void DeleteRLCache() { rl_cache_detail::g_Cache.reset(); }

/*
 * Holds the one class registry and the table of frozen ids that registrations are checked against.
 * Saving goes from a name's address to its id and loading from an id to its factory, so Register
 * fills one map for each direction. The registry must be created before classes can be entered.
 */
#include "object/class_registry.h"

#include "object/object_log.h"

#include "engine/core/text.h"

#include <memory>
#include <new>

namespace {

struct TClassIdRow {
    uint16_t id;
    const char* name;
};

constexpr TClassIdRow kClassIds[] = {
#define ZR_CLASS_ROW(id, name) {id, name},
    ZR_CLASS_ID_TABLE(ZR_CLASS_ROW)
#undef ZR_CLASS_ROW
};

// ClassIdName indexes the rows with id - kFirstClassId, so a gap or a swapped row would make it
// answer another class's name.
constexpr bool IdsAreContiguous() {
    for (size_t i = 0; i < sizeof kClassIds / sizeof kClassIds[0]; ++i)
        if (kClassIds[i].id != kFirstClassId + i) return false;
    return sizeof kClassIds / sizeof kClassIds[0] == kLastClassId - kFirstClassId + 1;
}
static_assert(IdsAreContiguous(), "class ids run from kFirstClassId to kLastClassId without gaps");

std::unique_ptr<CZRClassRegistry>& Registry() {
    static std::unique_ptr<CZRClassRegistry> registry;
    return registry;
}

} // namespace

const char* ClassIdName(uint16_t id) {
    if (id < kFirstClassId || id > kLastClassId) return nullptr;
    return kClassIds[id - kFirstClassId].name;
}

CZRClassRegistry::~CZRClassRegistry() = default;

ErrName CZRClassRegistry::Register(uint16_t id, const char* className, PersistentFactory factory) {
    if (!className) return ERR_BADPARAMS;
    // Ids 0x8000 to 0xFFFD skip this check. 0xFFFE and 0xFFFF do not, and fail it because
    // ClassIdName answers null for them.
    if (id < kFirstTestClassId || id >= 0xFFFE) {
        const char* frozen = ClassIdName(id);
        if (!frozen || StrCompare(frozen, className) != 0) return ERR_BADPARAMS;
    }
    auto old = m_Classes.find(id);
    // The new name may be the same text at another address; without the erase the old address
    // would still find this id.
    if (old != m_Classes.end()) m_Names.erase(old->second.name);
    m_Names[className] = id;
    m_Classes[id] = Entry{className, factory};
    return nullptr;
}

uint16_t CZRClassRegistry::FindClassId(const char* className) const {
    auto it = m_Names.find(className);
    return it == m_Names.end() ? kNoClassId : it->second;
}

PersistentFactory CZRClassRegistry::FindFactory(uint16_t id) const {
    auto it = m_Classes.find(id);
    return it == m_Classes.end() ? nullptr : it->second.factory;
}

std::vector<uint16_t> CZRClassRegistry::MissingClassIds() const {
    std::vector<uint16_t> missing;
    for (const TClassIdRow& row : kClassIds)
        if (!FindFactory(row.id)) missing.push_back(row.id);
    return missing;
}

CZRClassRegistry* GetClassRegistry() { return Registry().get(); }

CZRClassRegistry* CreateEmptyClassRegistry() {
    // This destroys an earlier registry, so pointers to it from GetClassRegistry dangle
    // afterwards.
    Registry().reset(new (std::nothrow) CZRClassRegistry);
    return Registry().get();
}

void DestroyPersistentClasses() { Registry().reset(); }

int ReportMissingClassIds() {
    const CZRClassRegistry* reg = GetClassRegistry();
    int count = 0;
    for (const TClassIdRow& row : kClassIds) {
        // Without a registry every frozen id counts as missing, 88 - 11 + 1 = 78 of them.
        if (reg && reg->FindFactory(row.id)) continue;
        ObjectLog("Class id %d (%s) has no factory", row.id, row.name);
        ++count;
    }
    return count;
}

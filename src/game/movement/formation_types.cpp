/*
 * Turns XML elements into formation types and keeps the registry installed for the world.
 * CXMLReader hands elements to CZRFCRegistry::BeginElement, which checks and stores a type and
 * then makes it the reader's handler, so that its Class children reach
 * CZRFormationClass::BeginElement. Types look up unit classes and report errors through their
 * owner, a plain pointer, so the registry has to outlive its use as a handler. Both handlers share
 * the registry's error state and stop working once it is set. Finish runs after the reader is gone
 * and decides what the load returns.
 */
#include "game/movement/formation_types.h"

#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/world/world.h"

#include <algorithm>
#include <cstring>

// The extern declarations in the header give these const arrays external linkage, so an error can
// be recognised by its address.
const char ERR_FORM_BADXML[] = "FORM_BADXML";
const char ERR_FORM_UNKNOWNUNITCLASS[] = "FORM_UNKNOWNUNITCLASS";
const char ERR_FORM_DUPLICATEFORMATIONCLASS[] = "FORM_DUPLICATEFORMATIONCLASS";

namespace formation_types_detail {

// The game's formation types (borrowed), kept in the world.
struct TRegistrySlot {
    CZRFCRegistry* registry = nullptr;
};

// Returns a reference so that the getter and the setter share one slot. The slot is made on first
// use, even by a read, and starts as null.
CZRFCRegistry*& Registry() {
    std::unique_ptr<TRegistrySlot>& slot = GetWorld().Part<TRegistrySlot>();
    if (!slot) slot = std::make_unique<TRegistrySlot>();
    return slot->registry;
}

// A decimal long: blanks, an optional sign, the digits up to the first other character (none:
// 0), kept inside 32 bits.
int32_t TextToInt(const char* s) {
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r') ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    int64_t v = 0;
    // Stopping at 2^31 after each digit keeps the 64-bit product from overflowing however long the
    // number is. "3000000000" becomes 2147483648 and is then clamped to 2147483647; with a minus
    // sign it gives exactly INT32_MIN.
    for (; *s >= '0' && *s <= '9'; ++s) v = std::min<int64_t>(v * 10 + (*s - '0'), int64_t{1} << 31);
    v = negative ? -v : v;
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

int32_t ClampBonus(int32_t v) { return std::clamp(v, 0, 1000); }

}  // namespace formation_types_detail

CZRFCRegistry* GetFormationRegistry() { return formation_types_detail::Registry(); }
void SetFormationRegistry(CZRFCRegistry* registry) { formation_types_detail::Registry() = registry; }

// ---- one type ----

void CZRFormationClass::InsertEntry(const TFormationEntry& entry) {
    // Descendants of the new class already stand before this ancestor by the same rule, so the
    // insertion keeps the list sorted. With no ancestor listed the search ends at end() and the
    // entry is appended.
    auto at = std::find_if(entries.begin(), entries.end(),
                           [&](const TFormationEntry& e) { return e.cls && e.cls->IsAncestorOf(entry.cls); });
    entries.insert(at, entry);
}

void CZRFormationClass::BeginElement(CXMLReader*, TXMLElement* element) {
    // A failed load moves this type to m_Dropped while the reader may still be calling it, so
    // further children have to be ignored.
    if (m_Owner->Failed()) return;
    if (std::strcmp(element->name, "Class") != 0) {
        m_Owner->Fail(ERR_FORM_BADXML);
        return;
    }
    TFormationEntry entry;
    const char* className = nullptr;
    bool negative = false;
    for (uint32_t i = 0; i < element->attributeCount; ++i) {
        const TXMLAttribute& a = element->attributes[i];
        int32_t* weight = nullptr;
        if (std::strcmp(a.name, "Name") == 0) className = a.value;
        else if (std::strcmp(a.name, "Wings") == 0) weight = &entry.wings;
        else if (std::strcmp(a.name, "FrontLine") == 0) weight = &entry.frontLine;
        else if (std::strcmp(a.name, "CentralBlock") == 0) weight = &entry.centralBlock;
        // Stays null for Name and for unknown attributes, which are therefore skipped.
        if (weight) {
            *weight = formation_types_detail::TextToInt(a.value);
            negative = negative || *weight < 0;
        }
    }
    // The class is checked before the weights, so an entry with both faults reports the unknown
    // class. A missing Name is passed as an empty string, not as null.
    entry.cls = m_Owner->FindUnitClass(className ? className : "");
    if (!entry.cls) {
        m_Owner->Fail(ERR_FORM_UNKNOWNUNITCLASS);
        return;
    }
    if (negative) {
        m_Owner->Fail(ERR_FORM_BADXML);
        return;
    }
    InsertEntry(entry);
}

// ---- the registry ----

CZRScriptClass* CZRFCRegistry::FindUnitClass(const char* name) const {
    // The fallback is looked up on each call, so a registry built without classes uses whatever
    // script-class registry exists at that time.
    const CZRSCRegistry* classes = m_Classes ? m_Classes : GetSCRegistry();
    return classes ? classes->FindClass(name) : nullptr;
}

void CZRFCRegistry::Fail(ErrName error) {
    // The first error wins; later calls still empty the map.
    if (!m_Error) m_Error = error;
    // The reader may still deliver to a type's handler until the parse ends: the types are kept
    // aside and deleted then.
    for (auto& [name, type] : m_Types) m_Dropped.push_back(std::move(type));
    // The moved-from entries would otherwise remain as names with null types and still be counted.
    m_Types.clear();
}

void CZRFCRegistry::BeginElement(CXMLReader* reader, TXMLElement* element) {
    if (m_Error) return;
    if (std::strcmp(element->name, "Default") == 0) {
        for (uint32_t i = 0; i < element->attributeCount; ++i)
            if (std::strcmp(element->attributes[i].name, "Name") == 0) m_DefaultName += element->attributes[i].value;
        return;
    }
    if (std::strcmp(element->name, "FormationClass") != 0) return;
    // Built outside the map, so a type that fails a check below is deleted on return and never
    // becomes visible.
    auto type = std::make_unique<CZRFormationClass>(this);
    CZRFormationClass& t = *type;
    int32_t defence = 0;
    for (uint32_t i = 0; i < element->attributeCount; ++i) {
        const char* n = element->attributes[i].name;
        const char* v = element->attributes[i].value;
        if (std::strcmp(n, "Name") == 0) t.name = v;
        else if (std::strcmp(n, "Description") == 0) t.description = v;
        else if (std::strcmp(n, "Width") == 0) t.width = formation_types_detail::TextToInt(v);
        else if (std::strcmp(n, "Height") == 0) t.height = formation_types_detail::TextToInt(v);
        else if (std::strcmp(n, "OffsetFrontLineByY") == 0) t.offsetFrontLineByY = formation_types_detail::TextToInt(v);
        else if (std::strcmp(n, "OffsetWingsByX") == 0) t.offsetWingsByX = formation_types_detail::TextToInt(v);
        else if (std::strcmp(n, "OffsetWingsByY") == 0) t.offsetWingsByY = formation_types_detail::TextToInt(v);
        else if (std::strcmp(n, "BonusAttack") == 0) t.bonusAttack = formation_types_detail::TextToInt(v);
        else if (std::strcmp(n, "BonusDefencePierce") == 0) t.bonusDefencePierce = formation_types_detail::TextToInt(v);
        else if (std::strcmp(n, "BonusDefenceSlash") == 0) t.bonusDefenceSlash = formation_types_detail::TextToInt(v);
        else if (std::strcmp(n, "BonusRange") == 0) t.bonusRange = formation_types_detail::TextToInt(v);
        else if (std::strcmp(n, "BonusDefence") == 0) {
            // Sets both halves; a later attribute for one half overrides it.
            defence = formation_types_detail::TextToInt(v);
            t.bonusDefencePierce = t.bonusDefenceSlash = defence;
        }
    }
    // Clamping waits until all attributes are read, so it covers the final values whichever of the
    // defence attributes came last.
    t.bonusAttack = formation_types_detail::ClampBonus(t.bonusAttack);
    t.bonusDefencePierce = formation_types_detail::ClampBonus(t.bonusDefencePierce);
    t.bonusDefenceSlash = formation_types_detail::ClampBonus(t.bonusDefenceSlash);
    t.bonusRange = formation_types_detail::ClampBonus(t.bonusRange);
    if (t.name.empty() || t.width < 1 || t.height < 1) {
        // A non-positive proportion would never let the front line grow to its places.
        Fail(ERR_FORM_BADXML);
        return;
    }
    // Checked before emplace, which keeps the existing entry for a taken name and could destroy
    // the new type while `kept` still pointed to it.
    if (m_Types.count(t.name)) {
        Fail(ERR_FORM_DUPLICATEFORMATIONCLASS);
        return;
    }
    if (Failed()) return;
    // Taken before the move empties `type`. The object stays at the same address in the map, so
    // the handler remains valid as more types are added.
    CZRFormationClass* kept = type.get();
    m_Types.emplace(t.name, std::move(type));
    reader->SetHandler(kept);
}

ErrName CZRFCRegistry::Finish(ErrName parseError) {
    m_Dropped.clear();
    // Comes before m_Error, so a document without a Default returns FORM_BADXML even if another
    // error was recorded first.
    if (m_DefaultName.empty()) {
        Fail(ERR_FORM_BADXML);
        return ERR_FORM_BADXML;
    }
    if (m_Error) return m_Error;
    // Types read before the document broke off are removed, so a partial set is not left behind.
    if (parseError) {
        m_Types.clear();
        return parseError;
    }
    if (m_Types.empty()) return ERR_FORM_BADXML;
    return nullptr;
}

ErrName CZRFCRegistry::Load(const char* path) {
    m_Error = nullptr;
    ErrName parsed = nullptr;
    {
        // The inner block destroys the reader before m_Dropped is cleared, since until then it may
        // hold a dropped type as its handler.
        CXMLReader reader(this);
        parsed = reader.ParseFile(path, 2048);
    }
    m_Dropped.clear();
    return Finish(parsed);
}

ErrName CZRFCRegistry::LoadBuffer(const char* data, size_t size) {
    m_Error = nullptr;
    ErrName parsed = nullptr;
    {
        // Scoped for the same reason as in Load.
        CXMLReader reader(this);
        parsed = reader.ParseBuffer(data, size, 2048);
    }
    m_Dropped.clear();
    return Finish(parsed);
}

// The pointer stays owned by the registry and is valid until a failed load empties the map or the
// registry is destroyed.
const CZRFormationClass* CZRFCRegistry::GetClass(const std::string& name) const {
    auto it = m_Types.find(name);
    return it == m_Types.end() ? nullptr : it->second.get();
}

bool CZRFCRegistry::AddType(std::unique_ptr<CZRFormationClass> type) {
    // The null test has to come first, as the others read through the pointer. The argument is
    // held by value, so a refused type is deleted here.
    if (!type || type->name.empty() || type->width < 1 || type->height < 1 || m_Types.count(type->name)) return false;
    const std::string name = type->name;
    m_Types.emplace(name, std::move(type));
    return true;
}

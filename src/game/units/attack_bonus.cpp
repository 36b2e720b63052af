// The attack bonus table (attack_bonus.h).
#include "game/units/attack_bonus.h"

#include "engine/files/xml_reader.h"
#include "game/objects/combat_rules.h"
#include "game/objects/map_obj.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/world/world.h"

#include <cstring>
#include <functional>
#include <memory>

namespace attack_bonus_detail {

// One accepted element with its names already resolved to classes. The entries stay in document
// order, which decides the winner when a pair is repeated.
struct TEntry {
    const CZRScriptClass* attacker;
    const CZRScriptClass* defender;
    int32_t percent;
};

// What the element callback collects; the reader ignores callback answers, so the first refused
// element is kept here and everything after it is skipped.
struct TLoadState {
    CZRSCRegistry* registry = nullptr;
    std::vector<TEntry> entries;
    ErrName error = nullptr;
};

// The callback has no parameter for user data, so it finds the running load here. It is null
// outside a load, and the callback then does nothing.
TLoadState* g_Loading = nullptr;

const char* Attr(const TXMLElement* e, const char* name) {
    for (uint32_t i = 0; i < e->attributeCount; ++i)
        if (!std::strcmp(e->attributes[i].name, name)) return e->attributes[i].value;
    return nullptr;
}

// Collects the entries without touching the table. Other elements are passed over, so they may
// carry any attributes.
ErrName OnElement(CXMLReader*, TXMLElement* e, int start) {
    TLoadState* s = g_Loading;
    if (!s || !start || s->error || std::strcmp(e->name, "bonus") != 0) return nullptr;
    const char* a = Attr(e, "attacker");
    const char* d = Attr(e, "defender");
    const char* b = Attr(e, "bonus");
    // A missing attribute or registry gives a null class and is refused just like an unknown name.
    const CZRScriptClass* ac = a && s->registry ? s->registry->FindClass(a) : nullptr;
    const CZRScriptClass* dc = d && s->registry ? s->registry->FindClass(d) : nullptr;
    // -1 stands for a missing or malformed number, so the single test for a negative percent
    // covers these cases too; 0 is accepted.
    int32_t percent = -1;
    if (b && XMLAttrToInt(b, &percent) != nullptr) percent = -1;
    if (!ac || !dc || percent < 0) {
        s->error = ERR_INVALIDFORMAT;
        return nullptr;
    }
    s->entries.push_back(TEntry{ac, dc, percent});
    return nullptr;
}

// The game's table, kept in the world.
std::unique_ptr<CZRAttackBonusTable>& Table() { return GetWorld().Part<CZRAttackBonusTable>(); }

// The hook passes untyped pointers, which must be script classes. Without a table the answer is
// 100.
int32_t TableBonus(const void* attackerClass, const void* defenderClass) {
    const std::unique_ptr<CZRAttackBonusTable>& table = Table();
    if (!table) return CZRAttackBonusTable::kNoBonus;
    return table->LookupClasses(static_cast<const CZRScriptClass*>(attackerClass),
                                  static_cast<const CZRScriptClass*>(defenderClass));
}

}  // namespace attack_bonus_detail

bool CZRAttackBonusTable::Insert(const CZRScriptClass* a, const CZRScriptClass* d, int32_t percent) {
    return m_Table.emplace(Key{a, d}, percent).second;
}

// The pair (a, d) itself must have been inserted before. With Footman under Military and Pup under
// Wolf, (Military, Wolf) at 150 gives (Footman, Wolf), then (Military, Pup), and from each of them
// tries (Footman, Pup), which is inserted once.
void CZRAttackBonusTable::Spread(const std::vector<const CZRScriptClass*>& classes, const CZRScriptClass* a,
                                 const CZRScriptClass* d, int32_t percent) {
    // Every newly inserted pair spreads on; a pair present already stops its line, so each pair
    // spreads at most once and the walk ends.
    for (const CZRScriptClass* c : classes)
        if (c->GetParent() == a && Insert(c, d, percent)) Spread(classes, c, d, percent);
    for (const CZRScriptClass* c : classes)
        if (c->GetParent() == d && Insert(a, c, percent)) Spread(classes, a, c, percent);
}

ErrName CZRAttackBonusTable::LoadWith(CZRSCRegistry* registry, const std::function<ErrName(CXMLReader&)>& parse) {
    using namespace attack_bonus_detail;
    // The old contents go first, so a failed load does not bring them back.
    Clear();
    TLoadState state;
    state.registry = registry;
    TLoadState* previous = g_Loading;
    g_Loading = &state;
    std::unique_ptr<CXMLReader> reader(CXMLReader::CreateWithCallback(OnElement));
    ErrName err = reader ? parse(*reader) : ERR_ALLOCFAIL;
    // The earlier value is put back instead of null, so a load started within another one leaves
    // the outer state in place.
    g_Loading = previous;
    // All named pairs go in before any spreading, so an inherited percentage cannot take the place
    // of a named one. This also keeps the entries read before an error.
    for (const TEntry& e : state.entries) Insert(e.attacker, e.defender, e.percent);
    // Tested before the parser's result, because the parser can succeed although an element was
    // refused.
    if (state.error) return state.error;
    if (err) return err;
    // The registry's classes in its name order (an alias names its class a second time, and the
    // second insert finds the pair present).
    std::vector<const CZRScriptClass*> classes;
    if (registry)
        for (const auto& [name, cls] : registry->GetClassMap())
            if (cls) classes.push_back(cls);
    // A repeated pair spreads nothing new here, as the first one has already filled in its direct
    // heirs.
    for (const TEntry& e : state.entries) Spread(classes, e.attacker, e.defender, e.percent);
    return nullptr;
}

ErrName CZRAttackBonusTable::LoadBuffer(const char* data, size_t size, CZRSCRegistry* registry) {
    return LoadWith(registry ? registry : GetSCRegistry(), [&](CXMLReader& r) { return r.ParseBuffer(data, size); });
}

ErrName CZRAttackBonusTable::Load(const char* fileName) {
    return LoadWith(GetSCRegistry(), [&](CXMLReader& r) { return r.ParseFile(fileName); });
}

int32_t CZRAttackBonusTable::LookupClasses(const CZRScriptClass* attacker, const CZRScriptClass* defender) const {
    auto it = m_Table.find(Key{attacker, defender});
    return it == m_Table.end() ? kNoBonus : it->second;
}

// A null object looks up a null class; no such pair is ever stored, so the answer is 100.
int32_t CZRAttackBonusTable::Lookup(const CZRMapObj* attacker, const CZRMapObj* defender) const {
    return LookupClasses(attacker ? attacker->GetScriptClass() : nullptr, defender ? defender->GetScriptClass() : nullptr);
}

// Replaces and frees an earlier table, so pointers to that one become invalid. The new table is
// empty and answers 100 until it is loaded.
CZRAttackBonusTable* CreateAttackBonusTable() {
    attack_bonus_detail::Table() = std::make_unique<CZRAttackBonusTable>();
    GetWorld().Hooks().combatBonus = attack_bonus_detail::TableBonus;
    return attack_bonus_detail::Table().get();
}

CZRAttackBonusTable* GetAttackBonusTable() { return attack_bonus_detail::Table().get(); }

void DeleteAttackBonusTable() {
    // The hook is taken out before the table is freed, so the combat rules no longer ask for it.
    GetWorld().Hooks().combatBonus = nullptr;
    attack_bonus_detail::Table().reset();
}

ErrName LoadGameAttackBonusTable() { return CreateAttackBonusTable()->Load("data/bonus.xml"); }

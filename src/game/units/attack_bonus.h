// attack_bonus.h -- the attack bonus table: by how many percent the attacks of one script class
// count against another ("data/bonus.xml").
//
// The file lists elements <bonus attacker="A" defender="D" bonus="P"/> with class names of the
// script-class registry and a percentage of at least 0. The first entry of a pair wins. After a
// good read every entry spreads to the derived classes: a class whose parent is A gets (class, D)
// and a class whose parent is D gets (A, class), each with P, and so on down the trees, unless the
// pair is already present (then that line stops). Entries named in the file therefore beat
// inherited ones, and a class inherits its parent's percentages. A pair not in the table has 100.
//
// An element naming an unknown class or giving no percentage (or a negative or malformed one)
// ends the load with "INVALIDFORMAT"; the entries read before it stay and are not spread.
// The combat rules reach the table through the world's hook table (GetWorld().Hooks().combatBonus,
// combat_rules.h) while a game's table is installed.
#pragma once

#include "engine/core/errors.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

class CZRScriptClass;
class CZRSCRegistry;
class CZRMapObj;
class CXMLReader;

class CZRAttackBonusTable {
public:
    static constexpr int32_t kNoBonus = 100;

    // Reads the file through the file layer; null on success.
    ErrName Load(const char* fileName);
    // The same from a document in memory, with the classes of the registry (null: the game's).
    ErrName LoadBuffer(const char* data, size_t size, CZRSCRegistry* registry = nullptr);
    void Clear() { m_Table.clear(); }

    int32_t Lookup(const CZRMapObj* attacker, const CZRMapObj* defender) const;
    int32_t LookupClasses(const CZRScriptClass* attacker, const CZRScriptClass* defender) const;
    size_t Size() const { return m_Table.size(); }

private:
    using Key = std::pair<const CZRScriptClass*, const CZRScriptClass*>;
    ErrName LoadWith(CZRSCRegistry* registry, const std::function<ErrName(CXMLReader&)>& parse);
    // False when the pair is present already.
    bool Insert(const CZRScriptClass* a, const CZRScriptClass* d, int32_t percent);
    void Spread(const std::vector<const CZRScriptClass*>& classes, const CZRScriptClass* a, const CZRScriptClass* d,
                int32_t percent);

    // Looked up only, never walked: the order of pointers does not matter.
    std::map<Key, int32_t> m_Table;
};

// The game's table: made and loaded from "data/bonus.xml" when a game starts, freed at its end.
// Creating installs its look-up into the combat rules; deleting takes it out again.
CZRAttackBonusTable* CreateAttackBonusTable();
CZRAttackBonusTable* GetAttackBonusTable();
void DeleteAttackBonusTable();
// CreateAttackBonusTable and its Load of "data/bonus.xml"; the load's error (the table stays).
ErrName LoadGameAttackBonusTable();

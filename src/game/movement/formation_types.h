// formation_types.h -- the formation types an army can march in, read from "data/formations.xml".
//
// A type gives the shape's proportions (Width across the march, Height along it), the offsets of
// the front line and of the wings, four combat bonuses (each 0 .. 1000) and, per unit script
// class, the weights with which units of that class (and of every class derived from it) are
// spread over the shape's four blocks: central block, front line and the two wings. The entries
// are kept most specific first: a new entry goes before the first entry whose class is one of its
// ancestors, so a unit is matched by the entry of its nearest listed class.
//
// The file: any root; Default (attribute Name) names the type every new formation starts with;
// FormationClass elements carry the type's attributes and only Class children (Name, CentralBlock,
// FrontLine, Wings). Other elements are ignored wherever they stand. Any failure empties the
// registry and answers one of the error names below: a type without name or with a Width or
// Height below 1 (a non-positive proportion would never let the shape grow to its places), a name
// seen twice, an unknown unit class, a negative weight, a child that is not Class, no Default, or
// no type at all.
#pragma once

#include "engine/core/errors.h"
#include "engine/files/xml_reader.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CZRScriptClass;
class CZRSCRegistry;

extern const char ERR_FORM_BADXML[];
extern const char ERR_FORM_UNKNOWNUNITCLASS[];
extern const char ERR_FORM_DUPLICATEFORMATIONCLASS[];

class CZRFCRegistry;

// One unit-class entry of a formation type: its class and the block weights (each >= 0; 0 keeps
// the class out of that block; the wings weight is split between the two wings).
struct TFormationEntry {
    CZRScriptClass* cls = nullptr;
    int32_t centralBlock = 0;
    int32_t frontLine = 0;
    int32_t wings = 0;
};

class CZRFormationClass : public CXMLElementHandler {
public:
    explicit CZRFormationClass(CZRFCRegistry* owner) : m_Owner(owner) {}

    void BeginElement(CXMLReader* reader, TXMLElement* element) override;
    void EndElement(CXMLReader*, TXMLElement*) override {}

    // Inserts the entry before the first entry whose class is an ancestor of its class.
    void InsertEntry(const TFormationEntry& entry);

    std::string name;
    std::string description;
    int32_t width = 1;
    int32_t height = 1;
    int32_t offsetFrontLineByY = 0;
    int32_t offsetWingsByX = 0;
    int32_t offsetWingsByY = 0;
    int32_t bonusAttack = 0;
    int32_t bonusDefencePierce = 0;
    int32_t bonusDefenceSlash = 0;
    int32_t bonusRange = 0;
    std::vector<TFormationEntry> entries;

private:
    CZRFCRegistry* m_Owner;
};

class CZRFCRegistry : public CXMLElementHandler {
public:
    static constexpr const char* kFileName = "data/formations.xml";

    // Unit classes are looked up in `classes` (null: the game's script-class registry).
    explicit CZRFCRegistry(const CZRSCRegistry* classes = nullptr) : m_Classes(classes) {}
    ~CZRFCRegistry() override = default;

    // Reads the file (through the file layer); null on success.
    ErrName Load(const char* path);
    // The same over a document in memory (tests, fuzzing).
    ErrName LoadBuffer(const char* data, size_t size);

    // The type with exactly that name, or null.
    const CZRFormationClass* GetClass(const std::string& name) const;
    const std::string& GetDefaultName() const { return m_DefaultName; }
    size_t GetCount() const { return m_Types.size(); }
    const std::map<std::string, std::unique_ptr<CZRFormationClass>>& GetTypes() const { return m_Types; }

    void BeginElement(CXMLReader* reader, TXMLElement* element) override;
    void EndElement(CXMLReader*, TXMLElement*) override {}

    // A type made in code (benchmarks, tools); false when its name is empty or taken.
    bool AddType(std::unique_ptr<CZRFormationClass> type);
    void SetDefaultName(const std::string& name) { m_DefaultName = name; }

    // The first failure of a load; later elements are ignored once one is set. Empties the map.
    void Fail(ErrName error);
    bool Failed() const { return m_Error != nullptr; }
    CZRScriptClass* FindUnitClass(const char* name) const;

private:
    ErrName Finish(ErrName parseError);

    const CZRSCRegistry* m_Classes;
    std::string m_DefaultName;
    std::map<std::string, std::unique_ptr<CZRFormationClass>> m_Types;
    std::vector<std::unique_ptr<CZRFormationClass>> m_Dropped;
    ErrName m_Error = nullptr;
};

// The game's registry (made by the game's set-up); null outside a game. The caller keeps
// ownership of what it installs.
CZRFCRegistry* GetFormationRegistry();
void SetFormationRegistry(CZRFCRegistry* registry);

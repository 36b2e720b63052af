// item_type.h -- item types and the items file.
//
// An item type says what the items of its name are: image, sound, description, level, the uses a
// new item starts with, the use script with the kind of target it needs, the bonuses a carrier
// gets and two flags. The world keeps two registries: the standard one, read from
// "data/items.xml" when a game is initialised, and the custom one, read from
// "CurrentGame/itemsCustom.xml" when a map starts. Lookups by name ask the custom registry first.
//
// Reading a type compiles its use script into the script library under the type's id, with the
// signature of its target kind; a type whose script does not compile stays in the registry but
// cannot be used. Reloading a registry renumbers its types from 1; the records it held before
// stay alive until the registry goes, because items made from them still point at them, and a
// type read again as it was keeps its record.
//
// `zs_file` names a file that holds the use script. It is read through the game's mounts only:
// an absolute path, a drive letter or a ".." component is refused (logged, the type keeps its
// inline script). The writer always writes the script inline.
#pragma once

#include "engine/core/errors.h"
#include "engine/files/xml_reader.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CTextTable;
struct TSharedBitmap;

// What a use script is aimed at.
enum : int32_t { kItemTargetNone = 0, kItemTargetLocation = 1, kItemTargetObject = 2, kItemTargetInvalid = 3 };

// The signature a use script of that target kind is compiled with ("!error!" for any other kind,
// which never compiles).
const char* GetItemScriptSignature(int32_t kind);
// "None", "Location", "Object" or "!error!".
const char* GetItemTargetText(int32_t kind);

struct TItemBonus {
    int32_t health = 0, maxattack = 0, attack = 0, defense_slash = 0, defense_pierce = 0, level = 0, experience = 0;
    bool operator==(const TItemBonus&) const = default;
};

class CZRItemType {
public:
    CZRItemType() = default;
    ~CZRItemType();
    CZRItemType(const CZRItemType&) = delete;
    CZRItemType& operator=(const CZRItemType&) = delete;

    std::string id;
    std::string image;
    std::string sound;
    TSharedBitmap* bitmap = nullptr;  // one reference, given back with the record
    std::string description;
    int32_t level = 0;
    TItemBonus bonus;
    int32_t usecount = 0;
    std::string usescript;
    int32_t scripttarget = kItemTargetNone;
    int32_t important = 0;
    int32_t cursed = 0;
    int32_t isNew = 1;    // editor: no standard type has this id
    int32_t number = -1;  // position in its file, from 1
    int32_t compiled = 0;
    // The registry's table when the type was read (shared: a reload drops the registry's own).
    std::shared_ptr<CTextTable> translation;
    // A stand-in for a type that no longer exists: never usable, no bonuses.
    bool placeholder = false;

    // The fields that the items file holds, compared (for round trips).
    bool SameDefinition(const CZRItemType& o) const;
};

class CZRItemRegistry : public CXMLElementHandler {
public:
    CZRItemRegistry();
    ~CZRItemRegistry() override;
    CZRItemRegistry(const CZRItemRegistry&) = delete;
    CZRItemRegistry& operator=(const CZRItemRegistry&) = delete;

    // Reads an items file: null, "NOTFOUND"/"FILENOTFOUND" or the parse error. The list is
    // emptied first even when the file cannot be read.
    ErrName Load(const char* path);
    // Writes the registry as an items file (CR LF, tabs); null or the first error.
    ErrName Save(const char* path) const;
    // A translation table file with the id and the description of every type, in order.
    ErrName ExportTranslations(const char* path) const;

    // Appends a new type of that id numbered one above the last type (no script, no bonuses), as
    // the editor adds one; the record is the registry's.
    CZRItemType* AddType(const std::string& id);
    // Takes the type at the index out of the list (false outside it). The record stays alive with
    // the registry, because items made from it may still point at it.
    bool RemoveType(int32_t index);
    // The index of the type with that number, or -1.
    int32_t FindTypeByNumber(int32_t number) const;

    // Index of the type with that id (exact), or -1.
    int32_t FindType(const char* name) const;
    CZRItemType* GetType(int32_t index) const;
    CZRItemType* FindTypeByName(const char* name) const;
    int32_t GetTypeCount() const { return static_cast<int32_t>(m_Types.size()); }
    // Number of the last type, 0 when empty.
    int32_t GetLastTypeNumber() const;
    // Every record the registry holds, listed or not.
    size_t GetRecordCount() const { return m_Records.size(); }

    void BeginElement(CXMLReader* reader, TXMLElement* element) override;
    void EndElement(CXMLReader* reader, TXMLElement* element) override;

private:
    void ReadItem(const TXMLElement* e);
    // The record to list for a type just read: a record of an earlier reading that is not listed
    // again yet and has the same definition, which takes the new reading's state (the new record
    // is deleted), else the new record itself. So reading the same file again, as every game's
    // start does, keeps the records it had instead of adding a copy of each.
    CZRItemType* Reuse(CZRItemType* read);

    std::vector<CZRItemType*> m_Types;                    // the list, in file order
    std::vector<std::unique_ptr<CZRItemType>> m_Records;  // every record read, owned
    bool m_InItem = false;
    bool m_InBonus = false;
    int32_t m_NextNumber = 1;
    CZRItemType* m_Current = nullptr;
    std::shared_ptr<CTextTable> m_Translation;
};

// The program's two registries (made on first use; the resets are for tests and shut-down).
CZRItemRegistry& GetStandardItemRegistry();
CZRItemRegistry& GetCustomItemRegistry();
void ResetItemRegistries();
// Drops the custom registry with every record it kept, once no item of a game is left (each game
// start reads the game's items file again, adding records).
void ResetCustomItemRegistry();

// The type of that id: the custom registry's, else the standard one's, else null.
CZRItemType* FindItemTypeByName(const char* name);
// Sets `isNew` on every custom type: 1 when no standard type has its id.
void MarkNewItemTypes(CZRItemRegistry& custom, const CZRItemRegistry& standard);
// The editor's item choosers: "<None>" (translated through the game's table) first, then the
// standard types in order without those that a custom type of the same id replaces (isNew 0),
// then every custom type in order.
std::vector<std::string> GetItemChooserList();
// The 1-based position of the item type's id in that list (0 when absent or null); the id at a
// 1-based position (empty outside the list; the "<None>" entry has none).
int32_t GetItemComboIndex(const CZRItemType* type);
std::string GetItemComboName(int32_t position);
// The placeholder type for an id that no registry knows (one per id, kept for the run).
CZRItemType* GetPlaceholderItemType(const std::string& id, bool important = false);

// The standard file and the custom file of the game.
extern const char kStandardItemsFile[];  // "data/items.xml"
extern const char kCustomItemsFile[];    // "CurrentGame/itemsCustom.xml"

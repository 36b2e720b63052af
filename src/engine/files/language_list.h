// language_list.h -- the language folders under "local/" and the game's text tables.
//
// Every folder under "local/" is a language; the list holds their names lower-cased (A-Z only) in
// the order the file system lists them, which the operating-system service sorts, so the indices
// are the same on every computer (a saved game stores the index). The list is read once, on first
// use, and kept.
//
// Choosing a language mounts "fonts/" onto "local/<language>/fonts/" (or "local/fonts/" when the
// language has none) and loads the main text table from "local/<language>/game.loc.xml"; the main
// table's missing keys are exported to "logs/game.loc.xml".
//
// A map may bring its own texts: "CurrentGame/local/<language>/" (a scenario's) or else
// "Local/<adventure>/<language>/" (the current adventure's), found by its "notes.xml". That folder
// is mounted as "LocalGameData/", its "maps/<map>/" as "LocalMapData/", and the adventure table
// is loaded from "LocalGameData/adventure.loc.xml". Adventure and map names come from data: they
// only ever reach files through the mounted services, whose operating-system end refuses
// absolute paths, drive letters and "..".
//
// The engine does not know the game: the game installs the hook that answers the current
// adventure's name. Main thread only.
#pragma once

#include "engine/core/errors.h"
#include "engine/files/text_table.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Answers the current adventure's folder name under "Local/"; null or empty when there is none.
using AdventureNameFn = const char* (*)();
// Installs the hook (null: no adventure); answers the previous one.
AdventureNameFn SetAdventureNameHook(AdventureNameFn hook);

// What a saved game's header keeps of the language choice: the game's persistence stores these
// as "Language_index" and "Language_found" (the latter as 1 or 0).
struct TLanguageState {
    int32_t index = -1;
    int32_t found = 0;
};

class CZRLanguageList {
public:
    CZRLanguageList() = default;
    // Deletes the text tables (their export lists write their files). Mounts stay as they are.
    ~CZRLanguageList();
    CZRLanguageList(const CZRLanguageList&) = delete;
    CZRLanguageList& operator=(const CZRLanguageList&) = delete;

    // The language folder names; listed on first use.
    const std::vector<std::string>& GetLanguages();
    // The current language's folder name; empty when none was chosen.
    const char* Current() const;
    int GetCurrentIndex() const { return m_Current; }

    // Chooses the language named (compared without case); false when it is not in the list or
    // no font folder could be mounted. A main table that cannot be read is logged and left
    // empty: the game then shows its keys.
    bool SetLanguage(const char* name);
    // Looks for the map's own local texts and mounts them; true when found and mounted.
    bool MountLocalData(const char* mapName);
    // Unmounts "LocalGameData/" and "LocalMapData/" and deletes the adventure table.
    void UnmountLocalData();
    bool HasLocalData() const { return m_LocalFound; }
    // When local texts were found: a new table (no export list) loaded from `file`; otherwise,
    // or when the load fails, null.
    std::unique_ptr<CTextTable> OpenTextTable(const char* file);

    // Null until the first successful SetLanguage.
    CTextTable* GetMainTable() const { return m_Main.get(); }
    // Null unless local texts are mounted.
    CTextTable* GetAdventureTable() const { return m_Adventure.get(); }

    // The state to save; the folder list is built first, so the index means the same on loading.
    TLanguageState GetPersistState();
    // Restores a saved state. An index outside the list (a damaged or foreign saved game) answers
    // "INVALIDFORMAT" and changes nothing.
    ErrName SetPersistState(const TLanguageState& state);

private:
    void ListLanguages();

    std::vector<std::string> m_Languages;
    int m_Current = -1;
    bool m_LocalFound = false;
    std::unique_ptr<CTextTable> m_Main;
    std::unique_ptr<CTextTable> m_Adventure;
};

// The program's one language list, made on first use.
CZRLanguageList* GetLanguageList();
// Deletes the list and its tables; the next GetLanguageList makes a new one. For shut-down and
// tests (run it while the mounts the tables export to still exist).
void ResetLanguageList();

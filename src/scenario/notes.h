// notes.h -- the notes of the player's quest log as a scenario defines them, and the notes file.
//
// A notes file ("Notes.xml": the game's "CurrentGame/Notes.xml", a map's "CurrentMap/Notes.xml")
// holds `note` elements with an id, a text, an icon, a map name and optionally a place. A
// registry reads it either by id (the game's way: translated through "LocalGameData/Notes.xml"
// or "LocalMapData/Notes.xml", a later note of an id replacing an earlier one) or as a list (the
// editor's way: untranslated, every note kept with its number in the file).
//
// A note read by id keeps its text as written beside the translation, and saving by id writes
// that text, so that a map's file saved back keeps its untranslated keys.
//
// Two registries exist during a game, the game's and the map's; a missing file leaves a registry
// empty and the game goes on.
#pragma once

#include "engine/core/errors.h"
#include "engine/core/geometry.h"
#include "engine/files/xml_reader.h"
#include "object/persistent.h"

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>

class CTextTable;

class CZRNote : public CZRPersistent {
public:
    void Persist(CZRPersistStream& stream) override;

    bool HasLocation() const { return location.x != -1 && location.y != -1; }

    std::string text;      // translated when read by id
    std::string icon;
    TPoint location{-1, -1};
    std::string map;
    int32_t number = 0;    // position in the file from 1 (read as a list)
    std::string original;  // the text as written in the file
};

class CZRNoteRegistry : public CXMLElementHandler {
public:
    CZRNoteRegistry();
    ~CZRNoteRegistry() override;
    CZRNoteRegistry(const CZRNoteRegistry&) = delete;
    CZRNoteRegistry& operator=(const CZRNoteRegistry&) = delete;

    // Reads a notes file as a list (`list`) or by id, with the game's (`game`) or the map's
    // translation table; the reader's answer (null, "NOTFOUND"/"FILENOTFOUND" or a parse error).
    ErrName Load(const char* path, bool list, bool game);
    // Replaces the kept translation table (for the notes window) by the one of that file.
    ErrName SetTranslationTable(const char* path);
    CTextTable* GetTranslationTable() const { return m_Translation.get(); }
    // Writes the list (`list`) or the by-id notes in id order; null or the first error.
    ErrName Save(const char* path, bool list) const;
    ErrName ExportTranslations(const char* path, bool list) const;

    bool Contains(const char* id) const;
    const CZRNote* Find(const std::string& id) const;
    const std::map<std::string, std::unique_ptr<CZRNote>>& ById() const { return m_ById; }
    const std::deque<std::pair<std::unique_ptr<CZRNote>, std::string>>& List() const { return m_List; }

    // The editor's changes of the list (the notes read as a list, each with its id).
    std::deque<std::pair<std::unique_ptr<CZRNote>, std::string>>& EditList() { return m_List; }
    // The number of the list's last note, 0 for an empty list.
    int32_t LastListNumber() const { return m_List.empty() ? 0 : m_List.back().first->number; }
    // The position of the first listed note of that number, or the list's length.
    size_t FindListNumber(int32_t number) const;
    // Forgets the notes read by id (the editor keeps the list alone).
    void ClearById() { m_ById.clear(); }

    void BeginElement(CXMLReader* reader, TXMLElement* element) override;
    void EndElement(CXMLReader* reader, TXMLElement* element) override;

private:
    std::map<std::string, std::unique_ptr<CZRNote>> m_ById;
    std::deque<std::pair<std::unique_ptr<CZRNote>, std::string>> m_List;
    std::unique_ptr<CTextTable> m_Translation;
    // While a load runs.
    bool m_LoadList = false;
    CTextTable* m_LoadTable = nullptr;
    int32_t m_NextNumber = 1;
};

extern const char kGameNotesFile[];  // "CurrentGame/Notes.xml"
extern const char kMapNotesFile[];   // "CurrentMap/Notes.xml"
extern const char kGameNotesTable[];  // "LocalGameData/Notes.xml"
extern const char kMapNotesTable[];   // "LocalMapData/Notes.xml"

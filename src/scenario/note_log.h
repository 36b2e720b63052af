// note_log.h -- the note log: the notes handed to the player so far (the quest log), the game's
// two notes registries and the note script functions.
//
// Scenario scripts give and remove notes by id from synchronised script threads, so the log
// changes alike on every computer. A given note is copied from the map's registry, else the
// game's; it is announced ("note added" notification, its text on the console) once, and when it
// has a place on the current map its marker is shown there and the circle of radius 300 around
// the place becomes explored for every human player -- the same bits on every computer, so that
// the exploration stays in step. Markers, notifications and console lines are local presentation
// (through the interface port); a marker goes by itself once its note is no longer active.
//
// Only the ids are saved. A load reloads both registries and gives each saved id again quietly:
// the markers come back, nothing is announced, and the exploration (saved with the map) is left
// as it was saved.
#pragma once

#include "scenario/notes.h"

#include <map>
#include <memory>
#include <string>

class CScriptEngine;

class CZRNoteLog : public CZRPersistent {
public:
    void Persist(CZRPersistStream& stream) override;

    // Gives the note of that id (nothing for an unknown id or an active one). `quiet`: no
    // notification and no console line; `explore` false: the place is not explored again.
    void GiveNote(const std::string& id, bool quiet, bool explore = true);
    void RemoveNote(const std::string& id);
    // Every active note goes, without notification or refresh of the notes window.
    void ClearNotes() { m_Active.clear(); }
    bool IsNoteActive(const std::string& id) const { return m_Active.count(id) != 0; }
    const std::map<std::string, CZRNote>& GetActiveNotes() const { return m_Active; }
    // The markers and exploration of the active notes on the current map, in id order, quietly.
    void RestoreNoteMarkers();

private:
    // Marker and exploration of a note when it lies on the current map.
    void ShowOnMap(const std::string& id, const CZRNote& note, bool explore);

    std::map<std::string, CZRNote> m_Active;
};

// The game's notes: made by the game's initialisation, deleted when it is done.
void CreateGameNotes();
void DeleteGameNotes();
// Null outside a game.
CZRNoteLog* GetNoteLog();
CZRNoteRegistry* GetGameNoteRegistry();
CZRNoteRegistry* GetMapNoteRegistry();
// The registries read their files by id and keep their translation tables.
void LoadGameNotes();
void LoadMapNotes();
// The note of an id in the map's registry, else the game's, else null.
const CZRNote* FindNoteDefinition(const std::string& id);
// While a map started from the editor is tested, unknown ids are reported on the console.
void SetNoteMapTest(bool on);

// GiveNote, RemoveNote, ShowNotes, ClearNotes, IsNoteActive, in this order.
uint32_t RegisterNoteFunctions(CScriptEngine& engine);

// notes_page.h -- the "Notes" branches of the explorer (one for the adventure, one for the
// current map) and the note page.
//
// The editor edits the notes files as lists (scenario/notes.h): every note in file order with
// its running number. A branch shows one item per note of its registry, named by the note's key
// ("g" for the adventure's, "l" for the map's, then "note" and the number) and showing the note's
// identifier, and a last item "New note". The page edits the identifier, the text, the icon and
// the map name, sets the location from the editor view, goes to it and clears it, and deletes
// the note. The first change on "New note" appends a note numbered after the registry's last one
// and adds a new "New note" in every explorer.
//
// Pages stay in step through the sections named by the note keys (the note changed),
// "reind_notes" (a note was removed: pages find theirs again) and "SortNotes" (an identifier
// changed: the branches are sorted again).
#pragma once

#include "editor/documents/adv_pages.h"
#include "engine/core/geometry.h"

#include <cstdint>
#include <string>

class CZRNote;
class CZRNoteRegistry;

extern const char kNotesLayout[];          // "EditorIni/AdvNotes.ini"
extern const char kSortNotesSection[];     // "SortNotes"
extern const char kReindexNotesSection[];  // "reind_notes"

// Controls of the note page.
enum : uint32_t {
    kIdNoteId = 0x6001,
    kIdNoteText = 0x6002,
    kIdNoteMap = 0x6003,
    kIdNoteLocation = 0x6004,
    kIdNoteIcon = 0x6005,
    kIdNoteSetLocation = 0x6006,
    kIdNoteGoTo = 0x6007,
    kIdNoteClearLocation = 0x6008,
    kIdNoteDelete = 0x6009,
};

// The map's registry for a non-zero map flag, else the adventure's (null outside a game).
CZRNoteRegistry* NoteRegistry(int32_t mapFlag);
// "lnote<number>" for the map's notes, "gnote<number>" for the adventure's.
std::string NoteKey(int32_t mapFlag, int32_t number);
// Branch paths: "CurMap/notes" for the map, "notes" for the adventure.
const char* NotesBranchPath(int32_t mapFlag);

// The view point a note's location is taken from: the centre of the visible rectangle, moved
// half-way towards each edge of it that lies on the scrolling limit (left, right, top, bottom
// in this order).
TPoint NoteViewPoint(const TRect& visible, const TRect& limits);

class CUIAdvNoteBrowseable : public CUIAdvBrowseable {
public:
    static const char s_ClassName[];
    void* IsKindOf(const char* className) override;

    // A note item (literal text, the key as name); number 0 makes the "New note" item.
    CUIAdvNoteBrowseable(const char* text, int32_t mapFlag, int32_t number);
    CUIAdvPropertyPage* CreatePage(CUIDialog* holder) override;

    int32_t MapFlag() const { return m_MapFlag; }
    int32_t Number() const { return m_Number; }
    // The item becomes the note's item.
    void BecomeNote(int32_t number, const char* text);

private:
    int32_t m_MapFlag;
    int32_t m_Number;
};

class CUIAdvNotePage : public CUIAdvPropertyPage {
public:
    static const char s_ClassName[];
    void* IsKindOf(const char* className) override;

    CUIAdvNotePage(CUIDialog* holder, CUIAdvBrowseable* item, int32_t mapFlag, int32_t number);

    ErrName OpenPanel() override;
    intptr_t OnEvent(TEvent* event) override;
    void OnSectionChanged(const std::string& section) override;
    void ReadDocument() override;
    void WriteDocument() override;

    // The first change on "New note": the note is made and the item becomes its item.
    void CreateNote();
    // The note goes from its registry and from every explorer.
    void DeleteNote();
    // The location from the editor view, the map name from the current map.
    void SetNoteLocationFromView();
    // Centres the view on the location (nothing without one).
    void GoToLocation();
    void ClearLocation();

    bool IsNewNote() const { return m_Number == 0; }
    int32_t Number() const { return m_Number; }
    int32_t MapFlag() const { return m_MapFlag; }
    size_t Index() const { return m_Index; }
    std::string Key() const { return NoteKey(m_MapFlag, m_Number); }
    // The page's note (found again when the list changed under it), or null.
    CZRNote* Note();

private:
    void FindIndex();
    void UpdateGoButton();
    void OnChange(bool fromMapCombo);

    int32_t m_Number;
    int32_t m_MapFlag;
    size_t m_Index = 0;
};

// The branch of a registry below `parent` (its last child).
void BuildNotesBranch(CUITreeBrowser* browser, CUIAdvBrowseable* parent, int32_t mapFlag);
// The branch's delete-all handler: every note of its registry goes, and every explorer keeps only
// "New note" in the branch.
void DeleteAllNotes(CUIAdvBrowseable* branch);
// Registers the adventure's and the map's branch builders and the delete-all key's handler.
void InstallNotesPages();

// notes_window.h -- the quest log window ("menuini/Notes.ini"): one row per map that has active
// notes, the chosen map's description and notes, and a button that centres the view on the
// place a note of the current map points to. It pauses a game without network peers while open.
//
// A row's map name is translated through the text table of whichever notes registry (the map's,
// then the game's) knows it; its flag (the list item's user1) is set when the map is not the
// current one. A map's record gathers its active notes in id order: their texts one after the
// other, and the first place among them.
#pragma once

#include "engine/core/geometry.h"
#include "engine/ui/ui_template_dialog.h"

#include <string>
#include <vector>

constexpr char kNotesLayout[] = "menuini/Notes.ini";
constexpr uint32_t kNotesGoTo = 0x1000;
constexpr uint32_t kNotesClose = 0x1001;
constexpr uint32_t kNotesList = 0x1002;
constexpr uint32_t kNotesText = 0x1003;
constexpr uint32_t kNotesEmpty = 0x1010;
constexpr uint32_t kNotesFitA = 30190;
constexpr uint32_t kNotesFitB = 30191;

// What the window shows of one map.
struct TZRMapNotes {
    std::string map;    // the map's name
    std::string title;  // translated
    std::string text;   // the notes, one after the other
    TPoint location{-1, -1};
    bool otherMap = false;
};

// The maps with active notes, in the order their first note (by id) names them.
std::vector<TZRMapNotes> CollectMapNotes();
// The text shown for a map: its description (translated, then a blank line) when the game's map
// table names it and its "map.xml" can be read and has one, then the notes.
std::string MapNotesText(const TZRMapNotes& notes);

// Set while a modal in-game window is open; the hotkeys ask it.
bool InGameDialogOpen();
void SetInGameDialogOpen(bool open);

class CZRNotesWnd : public CUITemplateDialog {
public:
    explicit CZRNotesWnd(CWindow* parent);
    ~CZRNotesWnd() override;

    intptr_t OnEvent(TEvent* event) override;

    void Start();
    void Fill();
    // Shows the row's map: its text and whether go-to is enabled.
    void ShowRow(int32_t row);
    int32_t FindRow(const std::string& map) const;
    const std::vector<TZRMapNotes>& Rows() const { return m_Rows; }

private:
    std::vector<TZRMapNotes> m_Rows;
    bool m_Paused = false;
};

// The window's desktop and the view window the focus returns to (the program installs them).
void SetNotesWindowHooks(CWindow* (*desktop)(), CWindow* (*viewWindow)());
CZRNotesWnd* GetNotesWindow();
// Opens the window when none is open; then, for a non-empty name, shows that map.
void ShowNotesWindow(const char* mapName);
// Fills the open window's list again.
void RefreshNotesWindow();
// Selects the map's row and, when its place lies on the current map, centres the view there; the
// zoom map takes the new centre (and is made again when it shows).
void ShowMapNotes(const char* mapName);
void CloseNotesWindow();

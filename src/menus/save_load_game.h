// save_load_game.h -- the save and load dialogs over the current player profile's folder, and
// the sentences in which file errors reach the player.
//
// Both dialogs list one kind of file at a time ("adv" adventure saves, "snr" scenario saves,
// "dmo" replays), newest first by the file's last write in local time, show the 200 x 150
// picture kept beside the selected file and delete a file after a confirmation. The save dialog
// writes the running game (or the finished game's replay) under a typed name together with a
// picture of the map view taken when the dialog opened; the load dialog asks the game loop to
// load the chosen file at its next pass, after checking that the file is a saved game it can
// read, so a damaged file is refused while the running game plays on.
//
// While one is open over a running game the game stays paused (the shared count of open in-game
// dialogs, ingame_dialogs.h). Closing it from the game menu or the end-of-game menu brings that
// menu back; closing it from the main menu lets the main menu take clicks again.
//
// A typed name is one file name inside the profile folder: an empty name, ".", "..", a name that
// starts with "-" or holds a path separator is refused with "BADPARAMS" and nothing is written.
#pragma once

#include "engine/core/errors.h"
#include "engine/ui/ui_template_dialog.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CBitmapImage;
class CUIImgButton;
class CUISList;
class CDC;

// Kinds of file.
enum : int32_t {
    kGameFileAdventure = 1,
    kGameFileScenario = 2,
    kGameFileReplay = 3,
};
// Who opened a dialog; kFileDlgDone once a save succeeded.
enum : int32_t {
    kFileDlgDone = 0,
    kFileDlgMainMenu = 1,
    kFileDlgGameMenu = 2,
    kFileDlgEndGameMenu = 3,
};
enum : uint32_t {
    kFileDlgAction = 4097,  // save or load
    kFileDlgDelete = 4098,
    kFileDlgCancel = 4099,
    kFileDlgName = 4100,    // the save dialog's name field
    kFileDlgPicture = 4103, // the frame the picture shows in, 2 pixels inside its corner
    kFileDlgKind = 4106,    // the load dialog's kind combo
    kFileDlgList = 4117,
    kFileErrorText = 666,   // the message's text control in the error template
};
// The confirmations' user values (the button that asked).
constexpr intptr_t kAskOverwrite = 4097;
constexpr intptr_t kAskDelete = 4098;

constexpr char kSaveGameLayout[] = "menuini/SaveGame.ini";
constexpr char kLoadGameLayout[] = "menuini/LoadGame.ini";
constexpr char kFileErrorLayout[] = "MenuIni/TransErr.ini";
constexpr int32_t kGamePictureWidth = 200;
constexpr int32_t kGamePictureHeight = 150;
// The characters a typed name may not hold, as the name field's filter takes them.
extern const char16_t kSaveNameFilter[];

// "adv", "snr", "dmo"; "xxx" for any other kind.
const char* GameFileExtension(int32_t kind);

// The sentence of a file error name, untranslated: the table's sentence, else "Error (NAME).".
std::string FileErrorSentence(const char* error);
// Nothing for null; otherwise the translated sentence in a message box of "MenuIni/TransErr.ini"
// (text control 666), modal until the player closes it.
void ShowFileError(const char* error);
// Replaces the message box (tests, tools): the function gets the translated sentence. Null: the
// message box again.
void SetFileErrorDisplay(void (*show)(const char* sentence));

// "BADPARAMS" for a typed name that is not one plain file name (see the header comment), else null.
ErrName CheckSaveName(const std::string& name);

// A file's last write in local time.
struct TGameFileTime {
    int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
// The list row: the name and "|month/day/year(hh:mm)", or the name alone without a time.
std::string SavedGameRowText(const std::string& name, const TGameFileTime* time);

struct TSavedGameFile {
    std::string name;  // without the extension
    bool hasTime = false;
    TGameFileTime time;
};
// The files of the folder (with its trailing "/") whose text after their last "." is the
// extension (ignoring case), newest first; files whose time cannot be read come last, by name.
std::vector<TSavedGameFile> ListSavedGames(const std::string& folder, const char* extension);
// The kind of the newest adventure or scenario save of the folder: adventure when it is one,
// scenario otherwise (also when there is none).
int32_t NewestSaveKind(const std::string& folder);

// Writes the running game (a replay for kind 3) to `path` (with its extension) and `picture`
// (when given) as the 200 x 150 picture beside it at path + ".bmp"; a picture that cannot be
// written is left out. The save's error name, or null.
class CBitmap;
ErrName SaveRunningGameAs(const std::string& path, int32_t kind, CBitmap* picture);
// Checks the saved game (kinds 1 and 2: its head and check word; kind 3: that it exists) and asks
// the game loop to load it at its next pass. The check's error name, or null.
ErrName RequestSavedGameLoad(const std::string& path, int32_t kind);
// The map view as the screen shows it, scaled to 200 x 150 (555); null without a map view.
std::unique_ptr<CBitmap> MakeGamePicture();

// The common part of both dialogs.
class CZRUIGameFileDlg : public CUITemplateDialog {
public:
    CZRUIGameFileDlg(CWindow* desktop, const std::string& folder, int32_t kind, int32_t mode);
    ~CZRUIGameFileDlg() override;

    virtual void FillList();
    virtual void LoadThumbnail();
    virtual void ShowThumbnail();
    // The deletion's error name, or null.
    virtual ErrName DeleteSelected();
    virtual void OnSelectionChanged();
    intptr_t OnEvent(TEvent* event) override;

    const std::string& Folder() const { return m_Folder; }
    int32_t Kind() const { return m_Kind; }
    int32_t Mode() const { return m_Mode; }
    CUISList* List();
    // The selected row's name; "" without one.
    std::string SelectedName();
    // The picture shown (null: none) and its display control.
    CBitmapImage* ShownPicture() const { return m_Shown; }
    CUIImgButton* PictureControl() const { return m_PictureControl; }

protected:
    // Loads the layout, places the title ornaments, opens modally and sets up the list.
    ErrName Start(const char* layout);
    void Ask(const char* question, intptr_t userValue);
    void Reappear();
    // The row's file path (without the picture's ".bmp").
    std::string PathOf(const std::string& name) const;

    std::string m_Folder;
    int32_t m_Kind = 0;
    int32_t m_Mode = 0;
    std::unique_ptr<CBitmapImage> m_Picture;  // the selected file's picture
    CBitmapImage* m_Shown = nullptr;
    CUIImgButton* m_PictureControl = nullptr;
    bool m_Paused = false;
};

class CZRUISaveGameMenu : public CZRUIGameFileDlg {
public:
    CZRUISaveGameMenu(CWindow* desktop, const std::string& folder, int32_t kind, int32_t mode);
    ~CZRUISaveGameMenu() override;

    // Loads the layout and sets the dialog up; the layout's error name.
    ErrName Begin(int32_t kind);
    void LoadThumbnail() override;
    void OnSelectionChanged() override;
    intptr_t OnEvent(TEvent* event) override;
    void MakeScreenThumbnail();
    // The save's error name, or null.
    ErrName Save();

    bool ScreenPictureShown() const { return m_ScreenShown; }
    std::string TypedName();

private:
    void SaveOrAsk();
    void AfterSave(ErrName err);

    std::unique_ptr<CBitmapImage> m_Screen;
    bool m_ScreenShown = false;
};

class CZRUILoadGameMenu : public CZRUIGameFileDlg {
public:
    CZRUILoadGameMenu(CWindow* desktop, const std::string& folder, int32_t kind, int32_t mode);
    ~CZRUILoadGameMenu() override;

    // Loads the layout and sets the dialog up on the kind (see ShowLoadGameDialog); the layout's error name.
    ErrName Begin(int32_t kind);
    void OnSelectionChanged() override;
    intptr_t OnEvent(TEvent* event) override;
    // The request's error name, or null.
    ErrName Load();

private:
    void TakeKind(int32_t kind);
    void LoadAndReport();
};

// Opens the dialog over the current profile's folder; "BADPARAMS" for kind 0, else null. The open
// dialog: GetSaveGameDialog, GetLoadGameDialog.
ErrName ShowSaveGameDialog(int32_t kind, int32_t mode);
ErrName ShowLoadGameDialog(int32_t kind, int32_t mode);
CZRUISaveGameMenu* GetSaveGameDialog();
CZRUILoadGameMenu* GetLoadGameDialog();
// Closes whichever is open (tests, and the end of the program).
void CloseGameFileDialogs();

// The list's row draw callback of both dialogs: the name left-aligned, the date after "|"
// right-aligned, the name cut 5 pixels before the date.
void DrawSavedGameRow(CUISList* list, int32_t index, CDC* dc, const TRect16& rect);

/*
 * Runs the dialogs that save, load and delete games and replays in the current profile's folder,
 * along with the file helpers behind them. The Show functions create a dialog, and its Begin loads
 * the layout and fills the list with rows of the form "name|date"; the name is later cut back out
 * of the row and turned into a path by PathOf. Saving writes the game from here, while loading
 * checks the file and leaves a request for the game loop. Questions are asked in a separate
 * confirm dialog whose answer comes back through OnEvent, with p2 telling which question it was.
 * One global pointer per dialog keeps a second one from opening, and the notify switch is raised
 * around changes made by code so that they are not handled as the player's.
 */
#include "menus/save_load_game.h"

#include "engine/core/log.h"
#include "engine/files/file.h"
#include "engine/files/language_list.h"
#include "engine/files/mounts.h"
#include "engine/files/text_table.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/bmp_file.h"
#include "engine/graphics/dc.h"
#include "engine/graphics/desktop.h"
#include "engine/graphics/drawable_image.h"
#include "engine/graphics/text_encoding.h"
#include "engine/graphics/wrapped_text.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_combo.h"
#include "engine/ui/ui_list.h"
#include "engine/ui/ui_template_loaders.h"
#include "engine/ui/ui_text.h"
#include "game/world/world.h"
#include "menus/confirm_dialog.h"
#include "menus/game_menu.h"
#include "menus/ingame_dialogs.h"
#include "menus/main_menu.h"
#include "menus/menu_frame.h"
#include "menus/player_profile.h"
#include "menus/title_ornaments.h"
#include "object/persist_stream.h"
#include "object/persist_stream_bin.h"
#include "platform/os_file.h"
#include "session/basic_game.h"
#include "session/game_loop.h"
#include "session/game_settings.h"
#include "session/presentation.h"
#include "session/replay_file.h"
#include "session/saved_game_file.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <tuple>
#include <vector>

// A minus sign, then the characters refused: < > : " / \ | ? *
const char16_t kSaveNameFilter[] = u"-<>:\"/\\|?*";

namespace save_load_game_detail {

// Set by the dialog's constructor and cleared by its destructor, so a non-null pointer means that
// the dialog is open.
CZRUISaveGameMenu* g_SaveDialog = nullptr;
CZRUILoadGameMenu* g_LoadDialog = nullptr;
// When set, it takes the place of the message box in ShowFileError; null means the box is used.
void (*g_FileErrorDisplay)(const char* sentence) = nullptr;

// The longest name the save dialog reads from its field.
constexpr uint32_t kNameBytes = 2048;
// The gap between a row's name and its date.
constexpr int32_t kRowDateGap = 5;
// Used when there is no current profile or its path is empty. It has no trailing slash, since
// SlProfileFolder adds one.
constexpr const char kDefaultProfileFolder[] = "profiles/default";

// Pairs an error name, matched exactly and with case, with its English sentence, which is also the
// key handed to the text table.
struct TFileErrorText {
    const char* name;
    const char* sentence;
};
// Errors not listed here are still reported, as "Error (NAME).", so a new error code works without
// a row.
const TFileErrorText kFileErrors[] = {
    {"NOTENOUGHMEM", "Not enough memory to complete the operation."},
    {"READFAIL", "Generic read failure."},
    {"WRITEFAIL", "Generic write failure."},
    {"EOF", "Operation passed the end of file."},
    {"BADOPENMODE", "Bad open mode."},
    {"TRUNCFAIL", "Cannot truncate file."},
    {"TOOMANYOPENFILES", "Too many open files."},
    {"BADVOLUME", "Bad volume."},
    {"UNKNOWNPID", "Unknown PID."},
    {"SHARING", "File sharing error."},
    {"FLUSHFAIL", "Cannot flush file."},
    {"NOMOREFILES", "No more files."},
    {"NOTREADY", "Not ready."},
    {"SEEKFAIL", "Seek fail. This may be caused by a corrupt savegame file."},
    {"FILENOTFOUND", "The specified file cannot be found. Check the spelling."},
    {"BADFILEFORMAT", "Bad file format. This may be caused by a corrupt savegame file."},
    {"OPENFAIL", "Cannot open file. This may be caused by a corrupt savegame file."},
    {"PATHNOTFOUND", "The specified path cannot be found. Check the spelling."},
    {"ACCESSDENIED", "Access to this file was denied."},
    {"FILEEXIST", "A file with the same name already exists and cannot be overwritten."},
    {"VOLUMENOTFOUND", "The specified disk volume cannot be found."},
    {"WRITEPROTECTED", "The file is write protected and cannot be overwritten."},
    {"DISKFULL", "The specified disk is full. Free more space and try again."},
    {"ALREADYEXISTS", "A file with the specified name already exists."},
    {"BADPARAMS", "The specified file name and/or path is invalid."},
};

// Without a language list or main table the key itself is returned, so the English text is shown.
// The result may therefore be the caller's own pointer and must not outlive it.
const char* SlTr(const char* key) {
    CZRLanguageList* languages = GetLanguageList();
    CTextTable* table = languages ? languages->GetMainTable() : nullptr;
    return table ? table->Translate(key) : key;
}

// Touches A to Z and nothing else, so the result does not depend on the locale and bytes of
// multibyte characters pass unchanged.
char SlLowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The lengths are compared first, which keeps b[i] in the loop from running past the end of b.
bool SlSameAscii(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (SlLowerAscii(a[i]) != SlLowerAscii(b[i])) return false;
    return true;
}

// The file's last write in local time; false when the file service or the system cannot say.
bool FileLocalTime(const std::string& path, TGameFileTime* out) {
    char full[4096];
    // A non-null ErrName means failure. The path has to be resolved to a full one first because
    // the write time is asked from the system, not from the file service.
    if (FileQuery(path.c_str(), QUERY_FULLPATH, full, sizeof full)) return false;
    int64_t seconds = 0;
    uint32_t nanoseconds = 0;
    if (os::FileWriteTime(full, &seconds, &nanoseconds)) return false;
    os::TLocalTime t;
    if (!os::ToLocalTime(seconds, &t)) return false;
    *out = TGameFileTime{t.year, t.month, t.day, t.hour, t.minute, t.second};
    return true;
}

// Ordered from year down to second, so comparing two tuples compares the times: 2004-3-5 9:07 is
// greater than 2004-2-28 23:59 because the month decides before the day.
auto SlTimeKey(const TGameFileTime& t) { return std::make_tuple(t.year, t.month, t.day, t.hour, t.minute, t.second); }

// The message box of the running program: its desktop's window system pumps until it closes.
void SlShowErrorBox(const char* sentence) {
    // A running game's desktop comes first, then the front end's. With neither, or without a
    // window system, no box appears and the log line of ShowFileError is what remains.
    CWindow* desktop = InGameDesktop();
    if (!desktop && GetMenuFrame()) desktop = GetMenuFrame()->Desktop();
    CDesktop* d = desktop ? desktop->Desktop() : nullptr;
    if (!d || !d->WindowSystem()) return;
    RunMessageDialog(d->WindowSystem(), kFileErrorLayout, sentence, kFileErrorText,
                     [] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }, kUITypeTable, nullptr);
}

// The result ends in a slash, which ListSavedGames and PathOf rely on: they append file names
// directly.
std::string SlProfileFolder() {
    const CZRPlayerProfile* profile = GetCurrentPlayerProfile();
    return (profile && !profile->path.empty() ? profile->path : std::string(kDefaultProfileFolder)) + "/";
}

// The desktop a dialog opens on: the game's, else the front end's.
CWindow* SlDialogDesktop(int32_t mode) {
    CWindow* frameDesktop = GetMenuFrame() ? GetMenuFrame()->Desktop() : nullptr;
    // From the main menu the order is turned round, so the front end's desktop wins even if a game
    // desktop exists.
    if (mode == kFileDlgMainMenu && frameDesktop) return frameDesktop;
    if (CWindow* desktop = InGameDesktop()) return desktop;
    return frameDesktop;
}

// The first style argument is added and the second removed. A control the layout does not have is
// skipped.
void SlEnable(CUITemplateDialog* dialog, uint32_t id, bool enabled) {
    if (CWindow* w = dialog->FindChild(id)) w->ModifyStyle(enabled ? 0u : uint32_t{WS_DISABLED}, enabled ? uint32_t{WS_DISABLED} : 0u, 1);
}

// Null in gives null out, so the result of a failed capture or read can be passed straight in.
std::unique_ptr<CBitmapImage> SlImageOf(std::unique_ptr<CBitmap> bitmap) {
    if (!bitmap) return nullptr;
    auto image = std::make_unique<CBitmapImage>();
    if (image->SetBitmap(bitmap.release(), 1, 1, true)) return nullptr;
    return image;
}

}  // namespace save_load_game_detail

using namespace save_load_game_detail;

// Decides both which files a dialog lists and which path a name gets. An unknown kind, such as the
// 0 a load dialog starts with, gives "xxx".
const char* GameFileExtension(int32_t kind) {
    switch (kind) {
    case kGameFileAdventure: return "adv";
    case kGameFileScenario: return "snr";
    case kGameFileReplay: return "dmo";
    default: return "xxx";
    }
}

// Null, meaning success, gives an empty string. "DISKFULL" gives its sentence from the table,
// while an unlisted "FOO" gives "Error (FOO).".
std::string FileErrorSentence(const char* error) {
    if (!error) return {};
    for (const TFileErrorText& e : kFileErrors)
        if (!std::strcmp(e.name, error)) return e.sentence;
    return std::string("Error (") + error + ").";
}

// Null does nothing, so callers can pass the result of an operation without testing it first.
void ShowFileError(const char* error) {
    if (!error) return;
    const std::string sentence = FileErrorSentence(error);
    // Without a translation table this points into the sentence above, which therefore has to stay
    // alive until the display returns.
    const char* shown = SlTr(sentence.c_str());
    LogMessage("File error %s: %s", error, shown);
    if (g_FileErrorDisplay) g_FileErrorDisplay(shown);
    else SlShowErrorBox(shown);
}

// Passing null brings the message box back.
void SetFileErrorDisplay(void (*show)(const char* sentence)) { g_FileErrorDisplay = show; }

ErrName CheckSaveName(const std::string& name) {
    // A minus is refused at the front but allowed inside: "-a" fails and "a-b" passes. That is why
    // the loop below starts one past the filter's first character.
    if (name.empty() || name == "." || name == ".." || name[0] == '-') return ERR_BADPARAMS;
    // Any of the characters the field refuses, which a paste or a layout without the filter
    // could still bring in: the separators would leave the folder.
    for (const char16_t* c = kSaveNameFilter + 1; *c; ++c)
        if (name.find(static_cast<char>(*c)) != std::string::npos) return ERR_BADPARAMS;
    return nullptr;
}

// For a game "Camp" written on 5 March 2004 at 9:07 the row is "Camp|3/5/2004(09:07)".
// CheckSaveName refuses a bar in typed names, so the first bar can mark where the name ends.
// Without a time the row is the bare name.
std::string SavedGameRowText(const std::string& name, const TGameFileTime* time) {
    if (!time) return name;
    char date[64];
    std::snprintf(date, sizeof date, "|%d/%d/%d(%02d:%02d)", time->month, time->day, time->year, time->hour, time->minute);
    return name + date;
}

// Returns the files of one extension, newest first, with undated ones at the end in name order.
// The callers depend on this order: row 0 is the newest save.
std::vector<TSavedGameFile> ListSavedGames(const std::string& folder, const char* extension) {
    std::vector<TSavedGameFile> files;
    TFindData fd;
    ErrName err = FileFindFirst(&fd, folder.c_str());
    // Without a service the search was never opened, so there is nothing to close. Otherwise the
    // code runs on to FileFindClose, even when the first find reported an error.
    if (!fd.service) return files;
    for (; !err; err = FileFindNext(&fd)) {
        if (!fd.name || (fd.attributes & FILE_ATTR_DIRECTORY)) continue;
        const std::string name = fd.name;
        const size_t dot = name.rfind('.');
        // The last dot counts and case does not: "a.b.ADV" is listed as "a.b". A picture such as
        // "Camp.adv.bmp" ends in "bmp" and so stays out of the list.
        if (dot == std::string::npos || !SlSameAscii(name.substr(dot + 1), extension)) continue;
        TSavedGameFile f;
        f.name = name.substr(0, dot);
        f.hasTime = FileLocalTime(folder + name, &f.time);
        files.push_back(f);
    }
    FileFindClose(&fd);
    // Dated files go before undated ones, later times before earlier ones. The stable sort leaves
    // files with the same second in the order the search found them.
    std::stable_sort(files.begin(), files.end(), [](const TSavedGameFile& a, const TSavedGameFile& b) {
        if (a.hasTime != b.hasTime) return a.hasTime;
        if (!a.hasTime) return a.name < b.name;
        return SlTimeKey(a.time) > SlTimeKey(b.time);
    });
    return files;
}

// Compares the newest adventure with the newest scenario. On equal times the adventure stays,
// being looked at first and replaced only by a later time; with no dated file in either list the
// answer is scenario.
int32_t NewestSaveKind(const std::string& folder) {
    int32_t kind = kGameFileScenario;
    bool found = false;
    TGameFileTime newest;
    for (int32_t k : {kGameFileAdventure, kGameFileScenario}) {
        const std::vector<TSavedGameFile> files = ListSavedGames(folder, GameFileExtension(k));
        // Dated files are sorted to the front, so an undated first entry means that the whole list
        // is undated.
        if (files.empty() || !files.front().hasTime) continue;
        if (!found || SlTimeKey(files.front().time) > SlTimeKey(newest)) {
            found = true;
            newest = files.front().time;
            kind = k;
        }
    }
    return kind;
}

// Shrinks the current view to thumbnail size by taking one source pixel for each target pixel. On
// a screen eight times as wide as the picture, column 10 reads column 80. The integer division
// keeps the source position below the screen's width and height. Returns null when there is no
// view or a bitmap fails.
std::unique_ptr<CBitmap> MakeGamePicture() {
    CBitmap screen;
    if (!GetPresentation().DrawViewPicture(screen) || screen.Width() <= 0 || screen.Height() <= 0) return nullptr;
    auto picture = std::make_unique<CBitmap>();
    if (picture->Create(kGamePictureWidth, kGamePictureHeight, PIXEL_555, nullptr, 1)) return nullptr;
    if (!picture->Lock()) return nullptr;
    if (!screen.Lock()) {
        // The picture is already locked at this point and has to be unlocked before it is dropped.
        picture->Unlock();
        return nullptr;
    }
    for (int32_t y = 0; y < kGamePictureHeight; ++y)
        for (int32_t x = 0; x < kGamePictureWidth; ++x)
            picture->SetPixel(x, y,
                              screen.GetPixel(x * screen.Width() / kGamePictureWidth, y * screen.Height() / kGamePictureHeight));
    screen.Unlock();
    picture->Unlock();
    return picture;
}

// The picture goes beside the game under the full name plus ".bmp", as in "Camp.adv.bmp", so an
// adventure and a scenario of the same name keep separate pictures.
ErrName SaveRunningGameAs(const std::string& path, int32_t kind, CBitmap* picture) {
    if (path.empty()) return ERR_BADPARAMS;
    if (picture) {
        // A picture that cannot be written is logged, and the game is saved all the same; the
        // returned error speaks for the game file alone.
        if (ErrName err = WriteBitmapPath((path + ".bmp").c_str(), picture, 1)) LogMessage("%s.bmp: %s", path.c_str(), err);
    }
    return kind == kGameFileReplay ? SaveReplay(path.c_str()) : SaveGame(path.c_str());
}

// Queues the load rather than performing it: null means the request was accepted. For a replay the
// check goes no further than the file's existence, while a saved game also has its head read.
ErrName RequestSavedGameLoad(const std::string& path, int32_t kind) {
    if (kind == kGameFileReplay) {
        if (!FileExists(path.c_str())) return ERR_FILENOTFOUND;
        RequestLoadReplay(path.c_str());
        return nullptr;
    }
    if (kind != kGameFileAdventure && kind != kGameFileScenario) return ERR_UNKNOWN;
    if (!FileExists(path.c_str())) return ERR_FILENOTFOUND;
    // The head and the check word are read before the game loop gives up the running game, so
    // a damaged or foreign file is told here and the game plays on. Reading the head sets the
    // loaded version, which belongs to the running game until the load.
    uint32_t& loadedVersion = GetWorld().State().loadedVersion;
    const uint32_t keptVersion = loadedVersion;
    CZRPersistStreamLoad stream;
    TSavedGameHead head;
    const ErrName err = PersistCatch([&] {
        stream.Open(path.c_str());
        ReadSavedGameHead(stream, &head, false);
    });
    // Restored before the error is looked at, so the running game keeps its version whether the
    // file was good or bad.
    loadedVersion = keptVersion;
    if (err) return err;
    RequestLoadGame(path.c_str());
    return nullptr;
}

// The list's renderer for rows made by SavedGameRowText: the name is drawn at the left and the
// date at the right. A row without a bar is drawn whole as a name.
void DrawSavedGameRow(CUISList* list, int32_t index, CDC* dc, const TRect16& rect) {
    const TListItem* item = list ? list->Item(index) : nullptr;
    if (!item || !item->text || !dc) return;
    const int combination = list->Combination(index);
    // kNoPixel stands for no background, and whatever is already under the row is then left.
    if (list->BackPixel(combination) != kNoPixel) dc->FillRect(rect, list->BackPixel(combination));
    const uint32_t pixel = list->TextPixel(combination);
    auto draw = [&](const char* text, TRect16 area, bool right) {
        char16_t wide[512];
        Utf8ToWide(wide, 512, text, -1);
        TSize16 size;
        DrawTextWrapped(area, &size, list->Font(), wide, -1, dc, pixel, kNoPixel, false, right, false, false);
    };
    const char* text = item->text;
    const char* bar = std::strchr(text, '|');
    if (!bar) {
        draw(text, rect, false);
        return;
    }
    const std::string name(text, static_cast<size_t>(bar - text));
    const char* date = bar + 1;
    // The date ends at the row's right edge (the layout keeps 4 pixels of its width).
    const int32_t dateWidth = GetTextWidth(list->Font(), date, -1);
    draw(date, rect, true);
    TRect16 nameArea = rect;
    // In a row from 0 to 300 with a date 90 pixels wide, the name ends at 300 - 4 - 90 - 5 = 201.
    // The max keeps the area from turning inside out when the date is wider than the row.
    nameArea.right = static_cast<int16_t>(std::max<int32_t>(rect.left, rect.right - 4 - dateWidth - kRowDateGap));
    draw(name.c_str(), nameArea, false);
}

// ---- the common dialog ----

CZRUIGameFileDlg::CZRUIGameFileDlg(CWindow* desktop, const std::string& folder, int32_t kind, int32_t mode)
    : CUITemplateDialog(desktop, kEmptyRect16, 0), m_Folder(folder), m_Kind(kind), m_Mode(mode) {}

CZRUIGameFileDlg::~CZRUIGameFileDlg() {
    m_Shown = nullptr;
    m_Picture.reset();
    // The display control goes with the other children.
    if (m_Paused) PopInGameDialog();
    // Cancelling from the game menu takes up the menu that was waiting. A successful save has
    // changed the mode to kFileDlgDone by now, so its pending menu is forgotten instead.
    if (m_Mode == kFileDlgGameMenu || m_Mode == kFileDlgEndGameMenu) TakePendingMenu();
    else ForgetPendingMenu();
    FocusMapView();
    if (m_Mode == kFileDlgMainMenu) {
        CZRUIMenuFrame* frame = GetMenuFrame();
        // Clears the main menu's busy mark once the dialog is gone. The cast gives null when
        // another menu is current, and nothing is touched then.
        if (auto* main = frame ? ZrCast<CZRUIMainMenu>(static_cast<CWindow*>(frame->CurrentMenu())) : nullptr) main->busy = 0;
    }
}

// The common first half of both Begin methods. A layout error does not stop it: the dialog is
// still set up and opened, and the error is returned for the log.
ErrName CZRUIGameFileDlg::Start(const char* layout) {
    // Pauses only when a game is running and the dialog was not opened from the main menu.
    // m_Paused records this so that the destructor pops exactly what was pushed.
    if (GetCurrentGame() && m_Mode != kFileDlgMainMenu) {
        PushInGameDialog();
        m_Paused = true;
    }
    const ErrName err = LoadFromFile(layout, nullptr, nullptr, kUITypeTable);
    FitDialogToText(this, kIdTitle, kTitleOrnamentLeft, kTitleOrnamentRight);
    ModifyStyle(DLG_MODAL | WS_VISIBLE, 0, 0);
    CUITemplateDialog::Open();
    // One-line rows as wide as the list (its layout's SINGLE style).
    if (CUISList* list = List()) {
        list->SetRenderer(DrawSavedGameRow, nullptr);
        // The row texts are heap copies made by StrDuplicate, so the list needs this function to
        // free them. It is set before FillList adds the first row.
        list->SetFreeItem(FreeItemText);
    }
    return err;
}

// Null when the layout has no such list, which callers check for.
CUISList* CZRUIGameFileDlg::List() { return GetControlAs<CUISList>(kFileDlgList); }

// Reads the name back from the row text: "Camp|3/5/2004(09:07)" gives "Camp". An empty result
// means that no usable row is selected.
std::string CZRUIGameFileDlg::SelectedName() {
    CUISList* list = List();
    const TListItem* item = list ? list->Item(list->GetFirstSelected()) : nullptr;
    if (!item || !item->text) return {};
    const char* bar = std::strchr(item->text, '|');
    return bar ? std::string(item->text, static_cast<size_t>(bar - item->text)) : std::string(item->text);
}

// The folder already ends in a slash: "profiles/default/" and "Camp" give
// "profiles/default/Camp.adv" for an adventure.
std::string CZRUIGameFileDlg::PathOf(const std::string& name) const {
    return m_Folder + name + "." + GameFileExtension(m_Kind);
}

// Rebuilds the rows from the disk without selecting one; callers choose the row and refresh the
// picture and buttons themselves.
void CZRUIGameFileDlg::FillList() {
    CUISList* list = List();
    if (!list) return;
    // The old value is kept and put back, rather than simply cleared, so a caller that had already
    // silenced notices stays silenced.
    const bool saved = NotifySwitch();
    SetNotifySwitch(true);
    list->RemoveItems(0, list->ItemCount(), 0);
    for (const TSavedGameFile& f : ListSavedGames(m_Folder, GameFileExtension(m_Kind))) {
        const std::string row = SavedGameRowText(f.name, f.hasTime ? &f.time : nullptr);
        char* text = StrDuplicate(row.c_str());
        if (!text || list->AddItem(text, nullptr, 0, 0, list->ItemCount(), 0)) {
            // The list did not take this text, so it is freed here, wrapped in a temporary item
            // because FreeItemText expects one. Filling then stops, and the rows added so far
            // remain.
            if (text) {
                TListItem dropped;
                dropped.text = text;
                FreeItemText(list, &dropped);
            }
            break;
        }
    }
    list->SetItemCount(list->ItemCount(), 1);
    list->Invalidate(nullptr, 0);
    SetNotifySwitch(saved);
}

// m_Shown borrows the image that m_Picture owns, so it is cleared before the old image goes. With
// no selection or an unreadable picture it stays null, and ShowThumbnail then shows nothing.
void CZRUIGameFileDlg::LoadThumbnail() {
    m_Shown = nullptr;
    m_Picture.reset();
    const std::string name = SelectedName();
    if (name.empty()) return;
    ErrName err = nullptr;
    std::unique_ptr<CBitmap> bitmap(ReadBitmapPath((PathOf(name) + ".bmp").c_str(), &err, false));
    if (err) bitmap.reset();
    m_Picture = SlImageOf(std::move(bitmap));
    m_Shown = m_Picture.get();
}

// Replaces the picture control each time instead of updating it. The control is deleted before its
// successor is made, and none is made when m_Shown is null.
void CZRUIGameFileDlg::ShowThumbnail() {
    delete m_PictureControl;
    m_PictureControl = nullptr;
    CWindow* frame = FindChild(kFileDlgPicture);
    if (m_Shown && frame) {
        const TRect16& f = frame->Rect();
        // Two pixels inside the frame's corner. With a frame at left 10 and a picture 100 wide the
        // control runs from 12 to 111, which is 100 columns with both ends counted.
        const TRect16 r{static_cast<int16_t>(f.left + 2), static_cast<int16_t>(f.top + 2),
                        static_cast<int16_t>(f.left + 1 + kGamePictureWidth), static_cast<int16_t>(f.top + 1 + kGamePictureHeight)};
        m_PictureControl = new CUIImgButton(this, r, WS_VISIBLE, 0, 0);
        m_PictureControl->SetImage(m_Shown, "AAAAA");
    }
    Invalidate(nullptr, 0);
}

ErrName CZRUIGameFileDlg::DeleteSelected() {
    CUISList* list = List();
    if (!list) return nullptr;
    const int32_t index = list->GetFirstSelected();
    const std::string name = SelectedName();
    if (index < 0 || name.empty()) return nullptr;
    const std::string path = PathOf(name);
    // The picture goes first. If it is missing, that is no obstacle, but another failure stops
    // here with the game file still in place.
    ErrName err = FileDelete((path + ".bmp").c_str());
    if (err && err != ERR_NOTFOUND && err != ERR_FILENOTFOUND) return err;
    if ((err = FileDelete(path.c_str()))) return err;
    FillList();
    const int32_t count = static_cast<int32_t>(list->ItemCount());
    // Keeps the selection at the same place in the list. After deleting index 3 of four rows,
    // three remain and min(3, 2) selects the new last one.
    if (count > 0) list->SelectSingle(std::min(index, count - 1), 1, 1);
    // Called directly because an emptied list selects nothing, and the picture and buttons must
    // still follow.
    OnSelectionChanged();
    return nullptr;
}

void CZRUIGameFileDlg::OnSelectionChanged() { ShowThumbnail(); }

// Hides this dialog and returns at once. The answer arrives later in OnEvent as
// kConfirmAnswerEvent, with p1 zero for yes and userValue in p2.
void CZRUIGameFileDlg::Ask(const char* question, intptr_t userValue) {
    ModifyStyle(0, WS_VISIBLE, 1);
    auto* confirm = new CZRUIConfirm(Parent(), userValue);
    confirm->LoadTemplate();
    confirm->Show(SlTr(question), this);
    confirm->ModifyStyle(WS_VISIBLE, 0, 1);
}

// Undoes the hiding done by Ask. Being visible is not enough: the modal state and the focus have
// to be taken back from the confirm dialog as well.
void CZRUIGameFileDlg::Reappear() {
    ModifyStyle(WS_VISIBLE, 0, 1);
    if (CDesktop* desktop = Desktop()) {
        desktop->SetModal(this);
        desktop->SetFocus(this);
    }
}

// Handles what both dialogs share. The derived handlers look at an event first and pass the rest
// here, and what is left goes on to the template dialog.
intptr_t CZRUIGameFileDlg::OnEvent(TEvent* event) {
    auto* source = static_cast<CWindow*>(event->source);
    if (event->code == BN_CLICK && source && source->Parent() == this && !source->HasStyle(WS_DISABLED)) {
        switch (source->GetId()) {
        case kFileDlgDelete:
            if (!SelectedName().empty()) Ask("Delete this saved game?", kAskDelete);
            return 0;
        case kFileDlgCancel:
            Close(0);
            return 0;
        default: break;
        }
    }
    if (event->code == kConfirmAnswerEvent && source == this && event->p2 == kAskDelete) {
        // On yes the file is deleted and a failure reported while this dialog is still hidden; it
        // comes back after either answer.
        if (event->p1 == 0) ShowFileError(DeleteSelected());
        Reappear();
        return 0;
    }
    if (event->code == LN_SELCHANGED && source == List()) {
        OnSelectionChanged();
        return 0;
    }
    return CUITemplateDialog::OnEvent(event);
}

// ---- saving ----

CZRUISaveGameMenu::CZRUISaveGameMenu(CWindow* desktop, const std::string& folder, int32_t kind, int32_t mode)
    : CZRUIGameFileDlg(desktop, folder, kind, mode) {
    g_SaveDialog = this;
}

CZRUISaveGameMenu::~CZRUISaveGameMenu() {
    if (g_SaveDialog == this) g_SaveDialog = nullptr;
    m_Shown = nullptr;
    // The control may be showing the image in m_Screen, so it is deleted before that image is
    // released.
    delete m_PictureControl;
    m_PictureControl = nullptr;
    m_Screen.reset();
}

// Offers the newest save's name for overwriting: row 0 is copied into the name field and selected.
// The screen picture is made up front, so it exists before a row's own picture takes its place on
// display.
ErrName CZRUISaveGameMenu::Begin(int32_t) {
    const ErrName err = Start(kSaveGameLayout);
    FillList();
    MakeScreenThumbnail();
    ShowThumbnail();
    CUITextW* field = GetControlAs<CUITextW>(kFileDlgName);
    if (field) field->SetFilter(kSaveNameFilter);
    CUISList* list = List();
    if (list && list->ItemCount() > 0) {
        if (field) {
            const bool saved = NotifySwitch();
            // Silenced because the TN_CHANGED handler treats a changed text as typing and would
            // drop the selection.
            SetNotifySwitch(true);
            const TListItem* first = list->Item(0);
            const char* bar = first && first->text ? std::strchr(first->text, '|') : nullptr;
            const std::string name = bar ? std::string(first->text, static_cast<size_t>(bar - first->text)) : std::string(first && first->text ? first->text : "");
            field->SetText(name.c_str(), 1);
            SetNotifySwitch(saved);
        }
        list->SelectSingle(0, 1, 1);
    }
    if (CDesktop* desktop = Desktop(); desktop && field) desktop->SetFocus(field);
    if (m_Mode != kFileDlgMainMenu) CentreOnDesktop(this);
    SlEnable(this, kFileDlgDelete, false);
    return err;
}

// Takes the picture once and keeps it in m_Screen, so later calls merely switch the display back
// to it. If the capture failed, the next call tries again.
void CZRUISaveGameMenu::MakeScreenThumbnail() {
    if (!m_Screen) m_Screen = SlImageOf(MakeGamePicture());
    m_Shown = m_Screen.get();
    m_ScreenShown = true;
}

void CZRUISaveGameMenu::LoadThumbnail() {
    m_Shown = nullptr;
    CUISList* list = List();
    // Records that the display now belongs to a saved game, so that typing a new name knows it
    // must switch back to the screen picture.
    if (list && list->GetFirstSelected() >= 0) m_ScreenShown = false;
    CZRUIGameFileDlg::LoadThumbnail();
}

// A selected row puts its name in the field, shows its saved picture and allows deleting. With no
// row the field is left alone, the running game's picture returns and Delete is disabled.
void CZRUISaveGameMenu::OnSelectionChanged() {
    CUISList* list = List();
    if (list && list->GetFirstSelected() >= 0) {
        if (CUITextW* field = GetControlAs<CUITextW>(kFileDlgName)) {
            const bool saved = NotifySwitch();
            SetNotifySwitch(true);
            field->SetText(SelectedName().c_str(), 1);
            SetNotifySwitch(saved);
        }
        LoadThumbnail();
        SlEnable(this, kFileDlgDelete, true);
    } else {
        SlEnable(this, kFileDlgDelete, false);
        if (!m_ScreenShown) MakeScreenThumbnail();
    }
    ShowThumbnail();
}

std::string CZRUISaveGameMenu::TypedName() {
    // Zeroed, so a layout without the name field gives an empty name, which CheckSaveName refuses.
    char name[kNameBytes] = {};
    if (CUITextW* field = GetControlAs<CUITextW>(kFileDlgName)) field->GetText(name, sizeof name);
    return name;
}

// Reads and checks the field again, because after an overwrite question it runs from a later event
// than the first check.
ErrName CZRUISaveGameMenu::Save() {
    const std::string name = TypedName();
    if (ErrName err = CheckSaveName(name)) return err;
    // The display may be showing the selected save's old picture; the file must get the running
    // game's. If none could be made, the game is saved without one.
    MakeScreenThumbnail();
    return SaveRunningGameAs(PathOf(name), m_Kind, m_Screen ? m_Screen->Bitmap() : nullptr);
}

void CZRUISaveGameMenu::SaveOrAsk() {
    const std::string name = TypedName();
    // A refused name is told before anything is asked or written.
    if (ErrName err = CheckSaveName(name)) {
        ShowFileError(err);
        return;
    }
    // An existing file leads to a question, and the save then follows from the answer in OnEvent.
    // Otherwise it is saved here and now.
    if (FileExists(PathOf(name).c_str())) Ask("Overwrite this file?", kAskOverwrite);
    else AfterSave(Save());
}

// After a failure the dialog stays open so that another name can be tried.
void CZRUISaveGameMenu::AfterSave(ErrName err) {
    ShowFileError(err);
    if (err) return;
    // Set before closing, because the destructor uses the mode to decide between taking and
    // forgetting the pending menu.
    m_Mode = kFileDlgDone;
    Close(0);
}

intptr_t CZRUISaveGameMenu::OnEvent(TEvent* event) {
    auto* source = static_cast<CWindow*>(event->source);
    if (event->code == BN_CLICK && source && source->Parent() == this && source->GetId() == kFileDlgAction &&
        !source->HasStyle(WS_DISABLED)) {
        SaveOrAsk();
        return 0;
    }
    // Selecting a row has copied its name into the field, so a double click amounts to saving over
    // that game, with the usual question.
    if (event->code == LN_DBLCLICKED && source == List()) {
        SaveOrAsk();
        return 0;
    }
    if (event->code == kConfirmAnswerEvent && source == this && event->p2 == kAskOverwrite) {
        if (event->p1 != 0) {
            Reappear();
        } else {
            // The dialog is brought back before saving, so if the save fails it is there to try
            // again.
            Reappear();
            AfterSave(Save());
        }
        return 0;
    }
    // Typing means that the field no longer stands for the selected row. The row is deselected
    // silently, and the picture and the Delete button are then set here by hand.
    if (event->code == TN_CHANGED && source && source->GetId() == kFileDlgName) {
        if (CUISList* list = List(); list && list->GetFirstSelected() >= 0) {
            const bool saved = NotifySwitch();
            SetNotifySwitch(true);
            list->SelectItem(list->GetFirstSelected(), 0, 0, 1);
            SetNotifySwitch(saved);
        }
        if (!m_ScreenShown) {
            MakeScreenThumbnail();
            ShowThumbnail();
        }
        SlEnable(this, kFileDlgDelete, false);
        return 0;
    }
    return CZRUIGameFileDlg::OnEvent(event);
}

// ---- loading ----

CZRUILoadGameMenu::CZRUILoadGameMenu(CWindow* desktop, const std::string& folder, int32_t kind, int32_t mode)
    : CZRUIGameFileDlg(desktop, folder, 0, mode) {
    (void)kind;
    // The base was given kind 0, which is no real kind, so the first kind reported by the combo
    // differs from m_Kind and is not ignored by OnEvent.
    g_LoadDialog = this;
}

CZRUILoadGameMenu::~CZRUILoadGameMenu() {
    if (g_LoadDialog == this) g_LoadDialog = nullptr;
}

// Fills the kind combo, picks a kind and lets TakeKind fill the list. A layout error is returned
// but does not stop the set-up.
ErrName CZRUILoadGameMenu::Begin(int32_t kind) {
    const ErrName err = Start(kLoadGameLayout);
    CUIComboBox* combo = GetControlAs<CUIComboBox>(kFileDlgKind);
    if (combo && combo->List()) {
        CUISList* rows = combo->List();
        rows->RemoveItems(0, rows->ItemCount(), 0);
        const char* names[] = {"Adventure", "Scenario", "Replay"};
        for (uint32_t i = 0; i < 3; ++i) {
            // Position and kind differ by one: Adventure is row 0 and kind 1, Scenario row 1 and
            // kind 2, Replay row 2 and kind 3.
            char* text = StrDuplicate(SlTr(names[i]));
            if (text) rows->AddItem(text, nullptr, i + 1, 0, i, 0);
        }
        rows->SetFreeItem(FreeItemText);
        rows->SetItemCount(rows->ItemCount(), 1);
    }
    CentreOnDesktop(this);
    // From the main menu the requested kind gives way to that of the newest save, unless a replay
    // was asked for.
    if (m_Mode == kFileDlgMainMenu && kind != kGameFileReplay) {
        const int32_t newest = NewestSaveKind(m_Folder);
        const bool saved = NotifySwitch();
        // The combo is set silently since TakeKind is called directly below; otherwise the list
        // could be filled twice.
        SetNotifySwitch(true);
        if (combo) combo->SetSelection(newest - 1, 1);
        SetNotifySwitch(saved);
        TakeKind(newest);
    } else {
        // Here the notice is wanted: for a replay, kind 3 selects row 2, and CBN_SELCHANGE brings
        // back 2, which OnEvent turns into kind 3 for TakeKind.
        if (combo) combo->SetSelection(kind - 1, 1);
        // Without the combo (a layout that lacks it) the kind is taken at once.
        if (!combo) TakeKind(kind);
    }
    return err;
}

// m_Kind has to change before FillList, which takes the file extension from it.
void CZRUILoadGameMenu::TakeKind(int32_t kind) {
    m_Kind = kind;
    FillList();
    if (CUISList* list = List(); list && list->ItemCount() > 0) {
        // The first row is selected silently, and the single call at the end then loads its
        // picture and sets the buttons. That call is also needed when the list is empty.
        const bool saved = NotifySwitch();
        SetNotifySwitch(true);
        list->SelectSingle(0, 1, 1);
        SetNotifySwitch(saved);
    }
    OnSelectionChanged();
}

// Load and Delete both need a row, so they are disabled together when none is selected.
void CZRUILoadGameMenu::OnSelectionChanged() {
    CUISList* list = List();
    const bool selected = list && list->GetFirstSelected() >= 0;
    SlEnable(this, kFileDlgAction, selected);
    SlEnable(this, kFileDlgDelete, selected);
    LoadThumbnail();
    ShowThumbnail();
}

ErrName CZRUILoadGameMenu::Load() {
    const std::string name = SelectedName();
    if (name.empty()) return ERR_UNKNOWN;
    if (m_Kind != kGameFileAdventure && m_Kind != kGameFileScenario && m_Kind != kGameFileReplay) return ERR_UNKNOWN;
    // Leaves before the front end is touched, so a refused file keeps the main menu running.
    if (ErrName err = RequestSavedGameLoad(PathOf(name), m_Kind)) return err;
    // From the main menu the front end ends, and the game loop starts with the load.
    if (m_Mode == kFileDlgMainMenu) {
        GetShell().editorMode = false;
        if (CZRUIMenuFrame* frame = GetMenuFrame()) frame->SetGameChosen(nullptr);
    }
    return nullptr;
}

// Closes only when the request was accepted; after an error the player can choose another file.
void CZRUILoadGameMenu::LoadAndReport() {
    const ErrName err = Load();
    ShowFileError(err);
    if (!err) Close(0);
}

intptr_t CZRUILoadGameMenu::OnEvent(TEvent* event) {
    auto* source = static_cast<CWindow*>(event->source);
    if (event->code == BN_CLICK && source && source->Parent() == this && source->GetId() == kFileDlgAction &&
        !source->HasStyle(WS_DISABLED)) {
        LoadAndReport();
        return 0;
    }
    if (event->code == LN_DBLCLICKED && source == List()) {
        LoadAndReport();
        return 0;
    }
    if (event->code == CBN_SELCHANGE && source && source->GetId() == kFileDlgKind) {
        const int32_t kind = static_cast<int32_t>(event->p1) + 1;
        // p1 is the combo row, so -1 becomes kind 0 and is ignored. The present kind is ignored
        // too, which keeps the list and its selection as they are.
        if (kind >= kGameFileAdventure && kind <= kGameFileReplay && kind != m_Kind) TakeKind(kind);
        return 0;
    }
    return CZRUIGameFileDlg::OnEvent(event);
}

// ---- opening ----

ErrName ShowSaveGameDialog(int32_t kind, int32_t mode) {
    // Kind 0 is the one case reported as an error. Null is also returned when there is no desktop
    // or a save dialog is already open, so it does not prove that a new one appeared.
    if (kind == 0) return ERR_BADPARAMS;
    CWindow* desktop = SlDialogDesktop(mode);
    if (!desktop) return nullptr;
    if (g_SaveDialog) return nullptr;
    auto* dialog = new CZRUISaveGameMenu(desktop, SlProfileFolder(), kind, mode);
    // A layout error is logged and the dialog stays; it is reached afterwards through
    // g_SaveDialog.
    if (ErrName err = dialog->Begin(kind)) LogMessage("%s: %s", kSaveGameLayout, err);
    return nullptr;
}

// Follows the same rules as ShowSaveGameDialog, with its own pointer, so an open save dialog does
// not block it.
ErrName ShowLoadGameDialog(int32_t kind, int32_t mode) {
    if (kind == 0) return ERR_BADPARAMS;
    CWindow* desktop = SlDialogDesktop(mode);
    if (!desktop) return nullptr;
    if (g_LoadDialog) return nullptr;
    auto* dialog = new CZRUILoadGameMenu(desktop, SlProfileFolder(), kind, mode);
    if (ErrName err = dialog->Begin(kind)) LogMessage("%s: %s", kLoadGameLayout, err);
    return nullptr;
}

CZRUISaveGameMenu* GetSaveGameDialog() { return g_SaveDialog; }
CZRUILoadGameMenu* GetLoadGameDialog() { return g_LoadDialog; }

// Deleting null does nothing, and each destructor clears its own pointer, so a second call finds
// nothing left to delete.
void CloseGameFileDialogs() {
    delete g_SaveDialog;
    delete g_LoadDialog;
}

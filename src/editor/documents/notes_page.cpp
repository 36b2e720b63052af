/*
 * Fills the notes branches of the explorers from a note registry and runs the page that edits one
 * note. Items and pages hold just a map flag and a note number; a page finds its note again
 * through Note(), because positions in the registry's list shift when notes are deleted.
 * ReadDocument copies the note into the controls and WriteDocument copies the controls back,
 * converting between code page 1252 in the note and UTF-8 in the controls. OnEvent marks the
 * note's key as changed, or makes the note first on the "New note" page.
 */
#include "editor/documents/notes_page.h"

#include "editor/documents/editor_hooks.h"
#include "editor/documents/explorer.h"
#include "editor/documents/named_units_page.h"
#include "editor/documents/page_controls.h"
#include "editor/tools/edit_game.h"
#include "engine/core/cp1252.h"
#include "engine/core/view_projection.h"
#include "engine/files/language_list.h"
#include "engine/files/text_table.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_combo.h"
#include "engine/ui/ui_list.h"
#include "engine/ui/ui_text.h"
#include "scenario/note_log.h"
#include "scenario/notes.h"
#include "view/map_view.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

const char kNotesLayout[] = "EditorIni/AdvNotes.ini";
const char kSortNotesSection[] = "SortNotes";
const char kReindexNotesSection[] = "reind_notes";

namespace notes_page_detail {

// Every text of the page is read into 511 bytes.
constexpr size_t kNoteTextLimit = 511;

const char* NotesTr(const char* key) {
    // Without a language list or a main table the key itself is the text, so the caption stays
    // readable.
    CTextTable* table = GetLanguageList() ? GetLanguageList()->GetMainTable() : nullptr;
    return table ? table->Translate(key) : key;
}

// The item text of an identifier (kept in the notes' encoding).
std::string NoteItemText(const std::string& id) { return id.empty() ? std::string(NotesTr("Unnamed")) : Cp1252ToUtf8(id); }

std::string NoteFieldText(CUIDialog* page, uint32_t id) {
    const std::string utf8 = page_controls::ReadText(page, id, kNoteTextLimit);
    std::string out;
    Utf8ToCp1252(utf8.data(), utf8.size(), out);
    return out;
}

void SetNoteFieldText(CUIDialog* page, uint32_t id, const std::string& text) {
    page_controls::WriteText(page, id, Cp1252ToUtf8(text));
}

std::string NoteComboText(CUIDialog* page) {
    auto* combo = page->GetControlAs<CUIComboBox>(kIdNoteMap);
    if (!combo || !combo->Edit()) return {};
    std::string buffer(kNoteTextLimit + 1, '\0');
    combo->Edit()->GetText(buffer.data(), static_cast<uint32_t>(buffer.size()));
    // Cuts the zero filling after the text; otherwise the conversion would take in all 512 bytes.
    buffer.resize(std::strlen(buffer.c_str()));
    std::string out;
    Utf8ToCp1252(buffer.data(), buffer.size(), out);
    return out;
}

void SetNoteComboText(CUIDialog* page, const std::string& text) {
    auto* combo = page->GetControlAs<CUIComboBox>(kIdNoteMap);
    if (combo && combo->Edit()) combo->Edit()->SetText(Cp1252ToUtf8(text).c_str(), 1);
}

void NoteEnable(CWindow* w, bool enabled) {
    // The first mask is the style to set and the second the style to clear, so enabling passes 0
    // and WS_DISABLED.
    if (w) w->ModifyStyle(enabled ? 0u : uint32_t{WS_DISABLED}, enabled ? uint32_t{WS_DISABLED} : 0u, 1);
}

CUIAdvPropertyDlg* NoteHolderOf(CUIDialog* holder) { return ZrCast<CUIAdvPropertyDlg>(holder); }

}  // namespace notes_page_detail

using namespace notes_page_detail;
using namespace page_controls;

CZRNoteRegistry* NoteRegistry(int32_t mapFlag) { return mapFlag ? GetMapNoteRegistry() : GetGameNoteRegistry(); }

// The key serves as item name, as last part of the item's path and as section name, so all of them
// must be built here. The longest result is 5 letters, 10 digits and the terminator, 16 of the 32
// bytes.
std::string NoteKey(int32_t mapFlag, int32_t number) {
    char key[32];
    std::snprintf(key, sizeof key, "%cnote%u", mapFlag ? 'l' : 'g', static_cast<unsigned>(number));
    return key;
}

const char* NotesBranchPath(int32_t mapFlag) { return mapFlag ? "CurMap/notes" : "notes"; }

TPoint NoteViewPoint(const TRect& visible, const TRect& limits) {
    int32_t cx = (visible.left + visible.right) / 2;
    int32_t cy = (visible.top + visible.bottom) / 2;
    // With visible 0..640 and the left limit at 0, cx goes from 320 to (0 + 320) / 2 = 160. Were
    // the right limit 640 as well, the next line would make it (640 + 160) / 2 = 400, so the order
    // of the steps shows in the result.
    if (visible.left == limits.left) cx = (visible.left + cx) / 2;
    if (visible.right == limits.right) cx = (visible.right + cx) / 2;
    if (visible.top == limits.top) cy = (visible.top + cy) / 2;
    if (visible.bottom == limits.bottom) cy = (visible.bottom + cy) / 2;
    return TPoint{cx, cy};
}

// ---- items ----

const char CUIAdvNoteBrowseable::s_ClassName[] = "CUIAdvNoteBrowseable";
void* CUIAdvNoteBrowseable::IsKindOf(const char* className) {
    // Compares addresses, not letters: the caller has to pass this very array, and another string
    // with the same text falls through to the base class.
    if (className == s_ClassName) return this;
    return CUIAdvBrowseable::IsKindOf(className);
}

// Number 0 ignores `text`, so callers may pass null with it, and hands the base no key. The
// temporary string behind c_str() lives until the base constructor returns.
CUIAdvNoteBrowseable::CUIAdvNoteBrowseable(const char* text, int32_t mapFlag, int32_t number)
    : CUIAdvBrowseable(number ? text : "New note", kNotesLayout, number ? NoteKey(mapFlag, number).c_str() : nullptr,
                       number != 0),
      m_MapFlag(mapFlag ? 1 : 0),
      m_Number(number) {}

CUIAdvPropertyPage* CUIAdvNoteBrowseable::CreatePage(CUIDialog* holder) {
    // The page takes its own copy of the flag and number. When "New note" turns into a note,
    // CreateNote therefore updates both the page and the item.
    return new CUIAdvNotePage(holder, this, m_MapFlag, m_Number);
}

// The three values change together: a page created later takes the number, path lookups go by the
// name, and the tree shows the text.
void CUIAdvNoteBrowseable::BecomeNote(int32_t number, const char* text) {
    m_Number = number;
    SetName(NoteKey(m_MapFlag, number).c_str());
    SetText(text);
}

// ---- the branch ----

void BuildNotesBranch(CUITreeBrowser* browser, CUIAdvBrowseable* parent, int32_t mapFlag) {
    if (!browser) return;
    auto* branch = RegisterTreeItem(new CUIAdvBranchBrowseable("Notes", "notes", &DeleteAllNotes));
    browser->AddItem(branch, parent, kAddLastChild);
    // Without a registry the branch still appears, holding just "New note".
    if (const CZRNoteRegistry* notes = NoteRegistry(mapFlag))
        for (const auto& [note, id] : notes->List())
            browser->AddItem(RegisterTreeItem(new CUIAdvNoteBrowseable(NoteItemText(id).c_str(), mapFlag, note->number)),
                             branch, kAddLastChild);
    browser->AddItem(RegisterTreeItem(new CUIAdvNoteBrowseable(nullptr, mapFlag, 0)), branch, kAddLastChild);
    // The sort leaves "New note" at the end, although by its letters it would stand before
    // "Unnamed".
    browser->SortChildren(branch, true);
}

void DeleteAllNotes(CUIAdvBrowseable* branch) {
    // The handler is given only the branch, so the parent's name decides: below "CurMap" it is the
    // map's registry, otherwise the adventure's, also when there is no branch or parent.
    int32_t mapFlag = 0;
    if (auto* parent = branch ? ZrCast<CUIAdvBrowseable>(static_cast<CObject*>(branch->GetParent())) : nullptr)
        if (parent->GetName() == "CurMap") mapFlag = 1;
    // The notes go before their items. A page still open on one then gets null from Note(), and
    // its WriteDocument leaves the registry alone.
    if (CZRNoteRegistry* notes = NoteRegistry(mapFlag)) notes->EditList().clear();
    RemoveChildrenByPath(NotesBranchPath(mapFlag), true);
    SetEditorModified(true);
}

namespace notes_page_detail {
// A branch builder receives no map flag, so each branch has a function of its own that fixes it.
void BuildGameNotesBranch(CUITreeBrowser* browser, CUIAdvBrowseable* parent) { BuildNotesBranch(browser, parent, 0); }
void BuildMapNotesBranch(CUITreeBrowser* browser, CUIAdvBrowseable* parent) { BuildNotesBranch(browser, parent, 1); }
}  // namespace notes_page_detail

void InstallNotesPages() {
    SetBranchBuilder(TExplorerBranch::GameNotes, &BuildGameNotesBranch);
    SetBranchBuilder(TExplorerBranch::MapNotes, &BuildMapNotesBranch);
    // One handler serves both branches, since it works out the registry from the branch it is
    // given.
    SetBranchDeleteAll(TExplorerBranch::GameNotes, &DeleteAllNotes);
    SetBranchDeleteAll(TExplorerBranch::MapNotes, &DeleteAllNotes);
}

// ---- the page ----

const char CUIAdvNotePage::s_ClassName[] = "CUIAdvNotePage";
void* CUIAdvNotePage::IsKindOf(const char* className) {
    if (className == s_ClassName) return this;
    return CUIAdvPropertyPage::IsKindOf(className);
}

CUIAdvNotePage::CUIAdvNotePage(CUIDialog* holder, CUIAdvBrowseable* item, int32_t mapFlag, int32_t number)
    : CUIAdvPropertyPage(holder, item, kPageAutoApplyMs), m_Number(number), m_MapFlag(mapFlag ? 1 : 0) {
    FindIndex();
}

// m_Index is a cached list position. A number that is not in the list gives the list's size, which
// Note() treats as no note.
void CUIAdvNotePage::FindIndex() {
    const CZRNoteRegistry* notes = NoteRegistry(m_MapFlag);
    m_Index = notes ? notes->FindListNumber(m_Number) : 0;
}

CZRNote* CUIAdvNotePage::Note() {
    if (IsNewNote()) return nullptr;
    CZRNoteRegistry* notes = NoteRegistry(m_MapFlag);
    if (!notes) return nullptr;
    auto& list = notes->EditList();
    // The cached position holds only while the entry there still has the page's number. Example: a
    // page on note 3 at index 2 of {1, 2, 3}; once note 1 is erased the list has two entries, and
    // the search gives index 1.
    if (m_Index >= list.size() || list[m_Index].first->number != m_Number) FindIndex();
    return m_Index < list.size() ? list[m_Index].first.get() : nullptr;
}

ErrName CUIAdvNotePage::OpenPanel() {
    if (IsNewNote())
        for (uint32_t id : {kIdNoteDelete, kIdNoteClearLocation, kIdNoteGoTo}) NoteEnable(FindChild(id), false);
    if (auto* combo = GetControlAs<CUIComboBox>(kIdNoteMap); combo && combo->List()) {
        CUISList* list = combo->List();
        // The converted name dies with its statement, so each item gets a heap copy from
        // StrDuplicate; FreeItemText is the list's function for releasing these copies.
        list->SetFreeItem(FreeItemText);
        // Emptied first, so that opening the panel again does not list the maps twice.
        list->RemoveItems(0, list->ItemCount(), 0);
        if (const CZREditGame* game = GetEditGame())
            for (const auto& entry : game->mapTable)
                list->AddItem(StrDuplicate(Cp1252ToUtf8(entry.second).c_str()), nullptr, 0, 0, list->ItemCount(), 0);
        list->SetItemCount(list->ItemCount(), 0);
    }
    const ErrName err = CUIAdvPropertyPage::OpenPanel();
    UpdateGoButton();
    RefreshControls();
    return err;
}

// Judges by the name in the combo, not by note->map, so a name being typed counts before it is
// written. With "Forest" in folder "1" as the current map, "Forest" enables the button, while
// "Coast" in folder "2" does not.
void CUIAdvNotePage::UpdateGoButton() {
    bool enabled = false;
    if (const CZRNote* note = Note(); note && note->HasLocation()) {
        const std::string map = NoteComboText(this);
        const CZREditGame* game = GetEditGame();
        enabled = !map.empty() && game && MapFolderOfName(map) == game->GetCurrentMapName();
    }
    NoteEnable(FindChild(kIdNoteGoTo), enabled);
}

void CUIAdvNotePage::ReadDocument() {
    CZRNoteRegistry* notes = NoteRegistry(m_MapFlag);
    // Note() has to run before m_Index is used below, because it corrects a stale index.
    if (CZRNote* note = Note(); note && notes) {
        SetNoteFieldText(this, kIdNoteId, notes->EditList()[m_Index].second);
        SetNoteFieldText(this, kIdNoteText, note->text);
        SetNoteFieldText(this, kIdNoteIcon, note->icon);
        // The map name is shown only together with a location; without one the combo is blanked,
        // whatever note->map holds.
        if (!note->HasLocation()) {
            WriteText(this, kIdNoteLocation, "");
            SetNoteComboText(this, "");
        } else {
            char location[40];
            std::snprintf(location, sizeof location, "%d,%d", static_cast<int>(note->location.x),
                          static_cast<int>(note->location.y));
            WriteText(this, kIdNoteLocation, location);
            SetNoteComboText(this, note->map);
        }
    }
    UpdateGoButton();
    CUIAdvPropertyPage::ReadDocument();
}

void CUIAdvNotePage::WriteDocument() {
    CZRNoteRegistry* notes = NoteRegistry(m_MapFlag);
    // This call also refreshes m_Index for the line that fetches the identifier. The location is
    // not written here: the set and clear buttons change it in the note directly.
    CZRNote* note = Note();
    if (note && notes) {
        std::string& id = notes->EditList()[m_Index].second;
        const std::string typed = NoteFieldText(this, kIdNoteId);
        // Renaming and sorting the trees is done only for a changed identifier; edits of the text
        // or icon leave the items alone.
        if (typed != id) {
            id = typed;
            const std::string path = std::string(NotesBranchPath(m_MapFlag)) + "/" + Key();
            RenameItemByPath(path.c_str(), NoteItemText(id).c_str());
            SortChildrenByPath(NotesBranchPath(m_MapFlag), true);
            // Marked before the base class writes, so the same write announces this section after
            // the note's key.
            SetModified(kSortNotesSection);
        }
        note->text = NoteFieldText(this, kIdNoteText);
        // The text is saved as it stands in the file: the edited one.
        note->original = note->text;
        note->icon = NoteFieldText(this, kIdNoteIcon);
        note->map = NoteComboText(this);
    }
    UpdateGoButton();
    CUIAdvPropertyPage::WriteDocument();
}

void CUIAdvNotePage::CreateNote() {
    if (!IsNewNote()) return;
    CZRNoteRegistry* notes = NoteRegistry(m_MapFlag);
    if (!notes) return;
    auto& list = notes->EditList();
    // Numbers follow the last entry and gaps are not filled: a list holding only note 7 gives 8,
    // an empty one 1.
    const int32_t number = notes->LastListNumber() + 1;
    auto note = std::make_unique<CZRNote>();
    note->number = number;
    list.emplace_back(std::move(note), std::string());
    // Number and index must both be set before UpdateGoButton and WriteDocument, which reach the
    // new note through Note().
    m_Number = number;
    m_Index = list.size() - 1;
    NoteEnable(FindChild(kIdNoteClearLocation), true);
    NoteEnable(FindChild(kIdNoteDelete), true);
    UpdateGoButton();

    // Read before the item is renamed; an empty field gives "Unnamed".
    const std::string text = NoteItemText(NoteFieldText(this, kIdNoteId));
    auto* item = ZrCast<CUIAdvNoteBrowseable>(AdvItem());
    CBrowseable* branch = item ? item->GetParent() : nullptr;
    if (item) item->BecomeNote(number, text.c_str());
    CUIAdvPropertyDlg* holder = NoteHolderOf(m_Holder);
    CUITreeBrowser* ownBrowser = holder ? holder->GetBrowser() : nullptr;
    // In this page's own tree the selected item itself becomes the note, so only a fresh "New
    // note" has to be added behind it.
    if (ownBrowser && branch) {
        ownBrowser->AddItem(RegisterTreeItem(new CUIAdvNoteBrowseable(nullptr, m_MapFlag, 0)), branch, kAddLastChild);
        ownBrowser->Invalidate(nullptr, 0);
    }
    const int32_t mapFlag = m_MapFlag;
    // The other explorers get a new item in front of their "New note". Returning null for this
    // page's own branch avoids a second item for the same note.
    AddItemByPath(
        NotesBranchPath(m_MapFlag),
        [&](CUIAdvBrowseable* parent) -> CUIAdvBrowseable* {
            if (parent == branch) return nullptr;
            return new CUIAdvNoteBrowseable(text.c_str(), mapFlag, number);
        },
        kPathAddBeforeLast);
    SetEditorModified(true);
    // The identifier field already holds the typed text: writing it stores it as the note's.
    WriteDocument();
    // WriteDocument sorts only when the typed identifier is not empty. This covers a note begun
    // with its text or icon, whose item reads "Unnamed".
    if (ownBrowser && branch) ownBrowser->SortChildren(branch, true);
}

void CUIAdvNotePage::DeleteNote() {
    if (IsNewNote()) return;
    CZRNoteRegistry* notes = NoteRegistry(m_MapFlag);
    // Note() in the condition brings m_Index up to date just before the erase, so the entry
    // removed is the page's own.
    if (notes && Note()) notes->EditList().erase(notes->EditList().begin() + static_cast<std::ptrdiff_t>(m_Index));
    // Built while m_Number still holds the note's number; after the reset below Key() would end in
    // 0 and match no item.
    const std::string path = std::string(NotesBranchPath(m_MapFlag)) + "/" + Key();
    // The page goes with its item: it writes nothing more.
    m_Dirty = false;
    m_Pending.clear();
    m_Number = 0;
    RemoveItemByPath(path.c_str(), false);
    BroadcastSectionChanged(this, kReindexNotesSection);
}

void CUIAdvNotePage::SetNoteLocationFromView() {
    CZRNote* note = Note();
    if (!note) return;
    const CZREditGame* game = GetEditGame();
    note->map = game ? MapNameOfFolder(game->GetCurrentMapName()) : std::string();
    TRect visible{0, 0, 0, 0};
    if (!GetEditorHooks().ViewRect(&visible.left, &visible.top, &visible.right, &visible.bottom)) return;
    // Without a view of its own the limits are the visible rectangle's: the point moves towards
    // no edge.
    TRect limits{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    if (const CZRView* view = GetMapView()) limits = view->GetBounds();
    const TPoint v = NoteViewPoint(visible, limits);
    note->location = CZRView::ScreenToMap(v.x, v.y);
    // The new map name must reach the combo before the next write, because WriteDocument takes
    // note->map from there and would otherwise store the old name.
    ReadDocument();
    SetModified(Key());
    UpdateGoButton();
    RefreshControls();
}

void CUIAdvNotePage::GoToLocation() {
    const CZRNote* note = Note();
    if (!note || !note->HasLocation()) return;
    IZREditorHooks& hooks = GetEditorHooks();
    int32_t l = 0, t = 0, r = 0, b = 0;
    if (!hooks.ViewRect(&l, &t, &r, &b)) return;
    const TPoint v = MapToViewPoint(note->location.x, note->location.y);
    // Shifts the whole rectangle by the distance from its centre to the point, which keeps its
    // size. For 1000..1639 the centre is 1319; a point at 1500 gives dx = 181 and the new range
    // 1181..1820.
    const int32_t dx = v.x - (l + r) / 2, dy = v.y - (t + b) / 2;
    hooks.ScrollViewTo(l + dx, t + dy, r + dx, b + dy);
}

void CUIAdvNotePage::ClearLocation() {
    CZRNote* note = Note();
    if (!note) return;
    // (-1, -1) stands for no location. note->map is left as it is here: ReadDocument blanks the
    // combo, and the next write stores the empty name.
    note->location = TPoint{-1, -1};
    ReadDocument();
    SetModified(Key());
    UpdateGoButton();
    RefreshControls();
}

void CUIAdvNotePage::OnChange(bool fromMapCombo) {
    if (IsNewNote()) {
        // CreateNote writes the controls itself, so this first change needs no SetModified.
        CreateNote();
        return;
    }
    SetModified(Key());
    if (fromMapCombo) UpdateGoButton();
}

void CUIAdvNotePage::OnSectionChanged(const std::string& section) {
    // A "New note" page skips the key test, as number 0 belongs to no note. After a deletion
    // elsewhere only the cached index is renewed; the controls still show the right note.
    if (!IsNewNote() && section == Key()) ReadDocument();
    else if (section == kReindexNotesSection) FindIndex();
    else if (section == kSortNotesSection) SortChildrenByPath(NotesBranchPath(m_MapFlag), true);
}

intptr_t CUIAdvNotePage::OnEvent(TEvent* event) {
    const uint32_t id = EventSourceId(event);
    const uint32_t code = event->code;
    // The location field is left out because WriteDocument does not read it: a change of its text
    // is no edit.
    if ((code == TN_CHANGED || code == CBN_EDITCHANGE || code == kPageComboSelected) && id != kIdNoteLocation) {
        // The two combo codes count as the map combo whatever id comes with them.
        OnChange(id == kIdNoteMap || code != TN_CHANGED);
    } else if (code == BN_CLICK) {
        switch (id) {
            case kIdNoteSetLocation:
                // SetNoteLocationFromView does nothing without a note, so one has to exist first.
                if (IsNewNote()) CreateNote();
                SetNoteLocationFromView();
                return 0;
            case kIdNoteGoTo:
                GoToLocation();
                return 0;
            case kIdNoteClearLocation:
                ClearLocation();
                return 0;
            case kIdNoteDelete:
                DeleteNote();
                return 0;
            default:
                break;
        }
    }
    return CUIAdvPropertyPage::OnEvent(event);
}

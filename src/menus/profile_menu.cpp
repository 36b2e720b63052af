/*
 * Shows the player profiles in a list with the statistics of the selected one, and lets the player
 * create, rename, delete and choose them. Row i of the list stands for m_Profiles[i]; the one
 * exception is a new row still being named, whose index equals m_Profiles.size(). Names are edited
 * in a text control laid over the row, and commands first commit an open edit so that rows and
 * profiles agree again. Choosing a profile moves it out of m_Profiles, makes it the current one
 * and switches to the main menu.
 */
#include "menus/profile_menu.h"

#include "engine/files/language_list.h"
#include "engine/files/text_table.h"
#include "engine/graphics/desktop.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_list.h"
#include "engine/ui/ui_text.h"
#include "menus/main_menu.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>

namespace profile_menu_detail {

constexpr int kLabelCount = 14;
// The position in this table is the index that ProfileStatisticsRows passes to ProfileLabel, so
// inserting or reordering a key puts wrong labels on the rows.
const char* const kLabelKeys[kLabelCount] = {
    "Rank",       "Single player games", "Multiplayer games", "Game time",    "OUT FOR LUNCH",
    "Favorite nation", "Favorite unit",  "Resources spent",   "OUT FOR DINNER", "Units eliminated",
    "Units lost", "Health spent for rituals", "Most experienced unit", "Maximum number of units"};

std::vector<std::string> g_Labels;
const std::string kNoLabel;

// Without a main text table the key itself is shown, so keys have to be readable text.
const char* Tr(const char* key, const char* context = nullptr) {
    CTextTable* t = GetLanguageList()->GetMainTable();
    return t ? t->Translate(key, context) : key;
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// The percentage is left out when there are no games. With 4 games and 75 the untranslated row
// ends in "4 (75% won)".
std::string GamesRow(const std::string& label, uint32_t games, uint32_t winPercent) {
    if (!games) return Format("%s: %u", label.c_str(), 0u);
    return Format("%s: %u (%d%% %s)", label.c_str(), games, static_cast<int>(winPercent), Tr("won"));
}

}  // namespace profile_menu_detail

using namespace profile_menu_detail;

ZR_IMPLEMENT_CLASS(CZRUIProfile, CZRUIMenu, "CZRUIProfile")

void PrepareProfileLabels() {
    g_Labels.clear();
    for (const char* key : kLabelKeys) g_Labels.emplace_back(Tr(key, "infolist"));
}

void FreeProfileLabels() { g_Labels.clear(); }

// The reference points into g_Labels and is good until the labels are prepared again or freed.
// Before PrepareProfileLabels, or for an index out of range, it is the empty kNoLabel.
const std::string& ProfileLabel(int index) {
    return index >= 0 && static_cast<size_t>(index) < g_Labels.size() ? g_Labels[static_cast<size_t>(index)] : kNoLabel;
}

std::vector<std::string> ProfileStatisticsRows(const CZRPlayerProfile& profile) {
    const TZRProfileSummary& s = profile.stats;
    // Handing out c_str() works because ProfileLabel returns a reference to a stored string; with
    // a returned copy the pointer would dangle before Format reads it.
    const auto L = [](int i) { return ProfileLabel(i).c_str(); };
    std::vector<std::string> rows;
    // At least 1, so an empty history does not divide by zero in the average: a total of 900 over
    // 3 games shows 300.
    const uint64_t games = s.Games() ? s.Games() : 1;
    rows.push_back(Format("%s: %.50s (%s %" PRId64 ")", L(0), s.rank.c_str(), Tr("military rating"),
                          static_cast<int64_t>(s.totalMilitary / games)));
    rows.push_back(GamesRow(ProfileLabel(1), s.singleGames, s.singleWinPercent));
    rows.push_back(GamesRow(ProfileLabel(2), s.multiGames, s.multiWinPercent));
    // Milliseconds to whole hours, rounded down: 5400000 shows as 1.
    rows.push_back(Format("%s: %" PRId64 " %s", L(3), static_cast<int64_t>(s.totalDuration / 3600000),
                          Tr("hours", "infolist")));
    static const char* const kNations[] = {"Gaul", "Roman", "random"};
    if (s.favoritePeople >= 0 && s.favoritePeople < 3)
        rows.push_back(Format("%s: %.50s (%d%%)", L(5), Tr(kNations[s.favoritePeople], "race"),
                              static_cast<int>(s.favoritePercent)));
    else
        rows.push_back(Format("%s: %.50s", L(5), Tr("unknown", "race")));
    rows.push_back(Format("%s: %.50s", L(6), profile.favourite.c_str()));
    rows.push_back(Format("%s: %" PRId64 " %s, %" PRId64 " %s", L(7), static_cast<int64_t>(s.totalFood), Tr("food"),
                          static_cast<int64_t>(s.totalGold), Tr("gold")));
    rows.push_back(Format("%s: %" PRId64, L(9), static_cast<int64_t>(s.totalKilled)));
    rows.push_back(Format("%s: %" PRId64, L(10), static_cast<int64_t>(s.totalLost)));
    rows.push_back(Format("%s: %" PRId64, L(11), static_cast<int64_t>(s.totalSacrificed)));
    if (!s.bestUnit.empty())
        rows.push_back(Format("%s: %.50s (%s %" PRIu32 ")", L(12), s.bestUnit.c_str(), Tr("Level", "maxlevel"),
                              s.highestLevel));
    else
        rows.push_back(Format("%s: %s", L(12), Tr("Unknown", "maxunits")));
    rows.push_back(Format("%s: %d", L(13), static_cast<int>(s.largestArmy)));
    return rows;
}

void ShowProfileStatistics(CUISList* list, CUITextW* name, const CZRPlayerProfile* profile) {
    if (list) {
        // Set before the rows are removed, since each row's text is a StrDuplicate copy that
        // FreeItemText has to release.
        list->SetFreeItem(FreeItemText);
        list->RemoveItems(0, list->ItemCount(), 1);
    }
    if (!profile) {
        if (name) name->SetText("", 1);
        return;
    }
    if (name) name->SetText(profile->name.c_str(), 1);
    if (!list) return;
    for (const std::string& row : ProfileStatisticsRows(*profile))
        list->AddItem(StrDuplicate(row.c_str()), nullptr, 0, 0, list->ItemCount(), 1);
}

CZRUIProfile::~CZRUIProfile() {
    if (CDesktop* desktop = Desktop()) {
        if (desktop->GetCapture() == this) desktop->SetCapture(nullptr);
        // Only a window known to outlive the menu gets the focus back.
        if (m_PreviousFocus && m_PreviousFocus == GetMenuFrame()) desktop->SetFocus(m_PreviousFocus);
    }
    m_Profiles.clear();
    // Leaving the menu in whatever way stores the current profile as the default. SelectProfile
    // sets the new one before it switches menus, so that is the one stored.
    if (CZRPlayerProfile* current = GetCurrentPlayerProfile()) SaveDefaultProfile(current);
}

CUISList* CZRUIProfile::List() { return GetControlAs<CUISList>(kProfileList); }

bool CZRUIProfile::Editing() const {
    // The editor's visibility is the only record of an open edit. StartNameEdit and EndNameEdit
    // change it, and no separate flag has to be kept in step.
    CWindow* editor = const_cast<CZRUIProfile*>(this)->GetControl(kProfileEditor, CUITextW::s_ClassName);
    return editor && editor->HasStyle(WS_VISIBLE);
}

void CZRUIProfile::EnableButton(uint32_t id, bool enable) {
    if (CWindow* b = GetControl(id, CUIButton::s_ClassName)) b->ModifyStyle(enable ? 0u : uint32_t{WS_DISABLED}, enable ? uint32_t{WS_DISABLED} : 0u, 1);
}

ErrName CZRUIProfile::LoadMenuTemplate() {
    m_Profiles.clear();
    EnumerateProfiles(&m_Profiles);
    const ErrName err = LoadLayout(kProfileMenuLayout);
    if (CUITextW* name = GetControlAs<CUITextW>(kProfileName)) name->SetText("", 1);
    if (CWindow* editor = GetControl(kProfileEditor, CUITextW::s_ClassName)) editor->ModifyStyle(0, WS_VISIBLE, 0);
    if (CWindow* frame = FindChild(kProfileEditFrame)) frame->ModifyStyle(0, WS_VISIBLE, 0);
    FillProfileList();
    // The current profile is a separate object from the entries just read, so it is found by its
    // path; row 0 is taken when none matches.
    int32_t row = 0;
    if (const CZRPlayerProfile* current = GetCurrentPlayerProfile())
        for (size_t i = 0; i < m_Profiles.size(); ++i)
            if (m_Profiles[i]->path == current->path) row = static_cast<int32_t>(i);
    if (CUISList* list = List(); list && list->ItemCount()) list->SelectSingle(row, 0, 1);
    UpdateProfileView();
    return err;
}

void CZRUIProfile::Open() {
    CZRUIMenu::Open();
    if (CDesktop* desktop = Desktop()) {
        m_PreviousFocus = desktop->GetFocus();
        if (CUISList* list = List()) desktop->SetFocus(list);
    }
}

void CZRUIProfile::FillProfileList() {
    CUISList* list = List();
    if (!list) return;
    list->SetFreeItem(FreeItemText);
    // This also drops a new row that never became a profile and restores a name blanked by
    // StartNameEdit. Callers select a row again afterwards.
    list->RemoveItems(0, list->ItemCount(), 1);
    for (const auto& p : m_Profiles) list->AddItem(StrDuplicate(p->name.c_str()), nullptr, 0, 0, list->ItemCount(), 1);
}

void CZRUIProfile::UpdateProfileView() {
    CUISList* list = List();
    // m_Selected follows the list only here, so this has to run after a selection change and
    // before code that uses the new row. For a row without a profile GetProfileAt gives null and
    // the statistics are cleared.
    m_Selected = list ? list->GetFirstSelected() : -1;
    ShowProfileStatistics(GetControlAs<CUISList>(kProfileStats), GetControlAs<CUITextW>(kProfileName),
                          GetProfileAt(m_Profiles, m_Selected));
    // The last profile cannot be deleted: the menu could then only be left with none.
    if (!Editing()) {
        EnableButton(kProfileRename, true);
        EnableButton(kProfileSelect, true);
        EnableButton(kProfileDelete, list && list->ItemCount() > 1);
    }
}

void CZRUIProfile::StartNameEdit() {
    CUISList* list = List();
    auto* editor = GetControlAs<CUITextW>(kProfileEditor);
    if (!list || !editor || m_Selected < 0) return;
    TRect16 row;
    if (list->GetItemRect(m_Selected, &row)) return;
    row.right = static_cast<int16_t>(row.right + 4);
    editor->UseDefaultCharFilter();
    editor->SetRect(row, 1, 1);
    editor->ModifyStyle(WS_VISIBLE, 0, 1);
    TListItem* item = list->Item(m_Selected);
    // The editor takes the text before the row is blanked below; in the other order the edit would
    // open empty.
    editor->SetText(item && item->text ? item->text : "", 1);
    editor->SelectAll();
    if (CDesktop* desktop = Desktop()) desktop->SetFocus(editor);
    if (CWindow* frame = FindChild(kProfileEditFrame)) {
        // The frame lies 2 outside the widened row: a row from 10 to 110 is edited from 10 to 114
        // and framed from 8 to 116.
        const TRect16 around{static_cast<int16_t>(row.left - 2), static_cast<int16_t>(row.top - 2),
                             static_cast<int16_t>(row.right + 2), static_cast<int16_t>(row.bottom + 2)};
        frame->SetRect(around, 1, 1);
        frame->ModifyStyle(WS_VISIBLE, 0, 1);
    }
    if (item) {
        FreeItemText(list, item);
        item->text = StrDuplicate("");
        list->InvalidateItem(m_Selected);
    }
    EnableButton(kProfileDelete, false);
}

bool CZRUIProfile::EndNameEdit(std::string* text) {
    auto* editor = GetControlAs<CUITextW>(kProfileEditor);
    // Answering false when no edit is open lets CommitNameEdit be called before any command
    // without checking first.
    if (!editor || !editor->HasStyle(WS_VISIBLE)) return false;
    if (text) {
        char buffer[257] = {};
        editor->GetText(buffer, sizeof buffer);
        *text = buffer;
    }
    // Hidden before the focus moves to the list, so a TN_FOCUSLOST caused by that move finds no
    // open edit and does not commit the name a second time, or commit one that Escape has just
    // dropped.
    editor->ModifyStyle(0, WS_VISIBLE, 1);
    if (CWindow* frame = FindChild(kProfileEditFrame)) frame->ModifyStyle(0, WS_VISIBLE, 1);
    // Provisional: both callers go on to UpdateProfileView, which disables the button again when
    // one row is left.
    EnableButton(kProfileDelete, true);
    if (CDesktop* desktop = Desktop(); desktop && List()) desktop->SetFocus(List());
    return true;
}

bool CZRUIProfile::CommitNameEdit() {
    std::string text;
    if (!EndNameEdit(&text)) return false;
    // Taken before CreateProfile lengthens the list, because a row at or past this count is a new
    // one. With 3 profiles the new row is 3: success makes 4 profiles and keeps row 3, while an
    // empty name or a failure goes back to row 2. An empty name on an existing row leaves that
    // profile as it was.
    const int32_t existing = static_cast<int32_t>(m_Profiles.size());
    int32_t row = m_Selected;
    if (!text.empty()) {
        if (row >= 0 && row < existing) {
            RenameProfileAt(&m_Profiles, row, text.c_str());
        } else if (!CreateProfile(&m_Profiles, text.c_str())) {
            row = static_cast<int32_t>(m_Profiles.size()) - 1;
        } else {
            row = existing - 1;
        }
    } else if (row < 0 || row >= existing) {
        row = existing - 1;
    }
    FillProfileList();
    if (CUISList* list = List(); list && row >= 0 && static_cast<uint32_t>(row) < list->ItemCount()) {
        list->SelectSingle(row, 0, 1);
        list->EnsureVisible(row, 0, 1);
    }
    UpdateProfileView();
    return true;
}

void CZRUIProfile::SelectProfile() {
    // Committing first turns a row still being named into a real profile, so m_Selected can be
    // used as an index into m_Profiles.
    CommitNameEdit();
    if (!GetProfileAt(m_Profiles, m_Selected)) return;
    // Ownership passes from the list to the current profile. The later entries move up, so the old
    // index is dropped.
    SetCurrentPlayerProfile(TakeProfileAt(&m_Profiles, m_Selected));
    m_Selected = -1;
    if (CZRUIMenuFrame* frame = GetMenuFrame()) frame->SwitchMenu(new CZRUIMainMenu());
}

intptr_t CZRUIProfile::OnEvent(TEvent* event) {
    CWindow* editor = GetControl(kProfileEditor, CUITextW::s_ClassName);
    CWindow* list = GetControl(kProfileList, CUISList::s_ClassName);
    const bool fromEditor = editor && event->source == static_cast<void*>(editor);
    const bool fromList = list && event->source == static_cast<void*>(list);
    switch (event->code) {
    case TN_FOCUSLOST:
    case TN_ENTER:
        if (fromEditor) CommitNameEdit();
        break;
    case TN_ESCAPE:
        if (fromEditor && EndNameEdit(nullptr)) {
            FillProfileList();
            // A dropped new row gives the selection back to the last profile.
            const int32_t row = std::min(m_Selected, static_cast<int32_t>(m_Profiles.size()) - 1);
            if (CUISList* l = List(); l && row >= 0) l->SelectSingle(row, 0, 1);
            UpdateProfileView();
        }
        break;
    case LN_SELCHANGED:
        if (fromList) {
            // Commit before the view update: m_Selected still names the row that was edited, and
            // taking the new selection first would rename the wrong profile.
            CommitNameEdit();
            UpdateProfileView();
        }
        break;
    case LN_DBLCLICKED:
        if (fromList) SelectProfile();
        break;
    case BN_CLICK: {
        CWindow* source = static_cast<CWindow*>(event->source);
        if (!source || source->Parent() != this || source->HasStyle(WS_DISABLED)) break;
        switch (source->GetId()) {
        case kProfileNew:
            CommitNameEdit();
            if (CUISList* l = List()) {
                const uint32_t at = l->ItemCount();
                // The empty row has no profile behind it yet. Its index equals m_Profiles.size(),
                // which is how CommitNameEdit knows to create one.
                l->AddItem(StrDuplicate(""), nullptr, 0, 0, at, 1);
                l->SelectSingle(static_cast<int32_t>(at), 0, 1);
                l->EnsureVisible(static_cast<int32_t>(at), 0, 1);
                // Puts the new row into m_Selected, which StartNameEdit reads to place the editor.
                UpdateProfileView();
                StartNameEdit();
            }
            break;
        case kProfileRename:
            CommitNameEdit();
            StartNameEdit();
            break;
        case kProfileDelete: {
            CommitNameEdit();
            if (m_Profiles.size() < 2) break;
            const int32_t row = m_Selected;
            const CZRPlayerProfile* gone = GetProfileAt(m_Profiles, row);
            if (!gone) break;
            // Deleting the current profile makes the one that takes its row current.
            const bool wasCurrent = GetCurrentPlayerProfile() && GetCurrentPlayerProfile()->path == gone->path;
            // Destroys the profile that gone points to, so wasCurrent had to be worked out before
            // this call.
            DeleteProfileAt(&m_Profiles, row);
            FillProfileList();
            // The following profile moves up into the same row; after the last of 3 (row 2) is
            // deleted, row 1 is taken.
            const int32_t next = std::min(row, static_cast<int32_t>(m_Profiles.size()) - 1);
            if (CUISList* l = List(); l && next >= 0) l->SelectSingle(next, 0, 1);
            if (wasCurrent) {
                // The list keeps its own entry, so the current profile becomes a second object
                // read from the file. If that read fails there is no current profile.
                std::unique_ptr<CZRPlayerProfile> copy;
                if (const CZRPlayerProfile* p = GetProfileAt(m_Profiles, next)) {
                    copy = std::make_unique<CZRPlayerProfile>();
                    if (copy->Read(p->path.c_str())) copy.reset();
                }
                SetCurrentPlayerProfile(std::move(copy));
            }
            UpdateProfileView();
            break;
        }
        case kProfileSelect:
            SelectProfile();
            break;
        default:
            break;
        }
        break;
    }
    default:
        break;
    }
    return CZRUIMenu::OnEvent(event);
}

void CZRUIProfile::OnKey(uint32_t code, uint32_t keyHigh, uint32_t keyLow) {
    // Key presses reach the menu passed up from the focused control; an edit sees its own
    // Enter and Escape first.
    const uint32_t base = code % EV_PARENT_OFFSET;
    // Outside an edit, Escape chooses the selected profile just as Enter does. During an edit both
    // keys go to the base class instead.
    if (base == EV_KEYDOWN && (keyHigh == kKeyEnter || keyHigh == kKeyEscape) && !Editing()) {
        SelectProfile();
        return;
    }
    CZRUIMenu::OnKey(code, keyHigh, keyLow);
}

void CZRUIProfile::OnMouse(uint32_t code, TPoint16 point) {
    // A press outside the editor commits the name before the base class handles the click, so a
    // button or row under the pointer acts on the finished list. The editor's edges count as
    // inside.
    if (code % EV_PARENT_OFFSET == EV_LBUTTONDOWN && Editing()) {
        CWindow* editor = FindChild(kProfileEditor);
        const TRect16& r = editor->Rect();
        if (point.x < r.left || point.x > r.right || point.y < r.top || point.y > r.bottom) CommitNameEdit();
    }
    CZRUIMenu::OnMouse(code, point);
}

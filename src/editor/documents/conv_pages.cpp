/*
 * Puts a Conversations branch for the game and one for the map into the explorer tree and runs the
 * page that edits one conversation file. A tree item carries a file path and a scope and creates
 * its page; an item without a path is the "New conversation" entry, whose page makes the file on
 * the first edit. The page holds the conversation in m_Doc, with m_Doc.current as the phrase on
 * show. ReadDocument loads it into the controls, CommitConversationPage copies the controls back,
 * and WriteDocument commits and saves. OnSectionChanged reloads or resorts when a section naming
 * this file or the sort order comes in.
 */
#include "editor/documents/conv_pages.h"

#include "editor/documents/page_controls.h"
#include "editor/documents/editor_hooks.h"
#include "editor/documents/explorer.h"
#include "editor/tools/edit_game.h"
#include "engine/core/cp1252.h"
#include "engine/files/file.h"
#include "engine/files/language_list.h"
#include "engine/files/mounts.h"
#include "engine/files/text_table.h"
#include "engine/graphics/desktop.h"
#include "engine/graphics/event_codes.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_combo.h"
#include "engine/ui/ui_list.h"
#include "engine/ui/ui_template_dialog.h"
#include "engine/ui/ui_text.h"
#include "ingame/action_table.h"
#include "menus/setup_catalogues.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include <strings.h>

const char kConverseLayout[] = "EditorIni/AdvConverse.ini";
// Section name for a change in the order of the tree items. OnSectionChanged answers it with a
// resort only, while "conv" plus a file path makes the page of that file read it again.
const char kSortConvSection[] = "SortConv";

namespace conv_pages_detail {

constexpr char kConvSuffix[] = ".conv.xml";
// The terminating zero is taken off, so the length is 9.
constexpr size_t kConvSuffixLength = sizeof kConvSuffix - 1;
// Highest number, inclusive, that NextConversationPath notes or tries. It also bounds the size of
// the table of used numbers there.
constexpr uint32_t kMaxNewNumber = 16777215;
// Modes run from 0 to 6. OpenPanel adds them in that order, so a combo's row index is the mode
// value stored in the document.
constexpr int32_t kConvModeCount = 7;
constexpr int32_t kCheckScriptAction = 25;

// Without a language list or main table the key itself is returned, so keys are written as
// readable English text.
const char* Tr(const char* key) {
    CTextTable* table = GetLanguageList() ? GetLanguageList()->GetMainTable() : nullptr;
    return table ? table->Translate(key) : key;
}


// The whole text of a field, whatever its length, in the document's encoding and without the
// list's font switch byte.
std::string FieldText(CUITextW* field) {
    if (!field) return {};
    // Three bytes for each unit of length plus four spare: a length of 10 gives 34 bytes. A cp1252
    // character needs at most three bytes in UTF-8.
    std::vector<char> buffer(static_cast<size_t>(field->Length()) * 3 + 4, '\0');
    // An error from GetText gives an empty string, the same result as a missing field.
    if (field->GetText(buffer.data(), static_cast<uint32_t>(buffer.size()))) return {};
    std::string out;
    Utf8ToCp1252(buffer.data(), std::strlen(buffer.data()), out);
    return StripFontSwitches(out);
}

// Counterpart of FieldText: the document holds cp1252 and the controls take UTF-8, so text is
// converted on the way in and on the way out.
void SetField(CUITextW* field, const std::string& text) {
    if (field) field->SetText(Cp1252ToUtf8(text).c_str(), 1);
}

// ModifyStyle takes the bits to set first and the bits to clear second. Enable passes them the
// other way round because its style bit means disabled.
void Show(CWindow* w, bool shown) {
    if (w) w->ModifyStyle(shown ? uint32_t{WS_VISIBLE} : 0u, shown ? 0u : uint32_t{WS_VISIBLE}, 1);
}
void Enable(CWindow* w, bool enabled) {
    if (w) w->ModifyStyle(enabled ? 0u : uint32_t{WS_DISABLED}, enabled ? uint32_t{WS_DISABLED} : 0u, 1);
}


// Callers test the result for null and then go without the dialog's remembered page or its tree.
CUIAdvPropertyDlg* HolderOf(CUIDialog* holder) { return ZrCast<CUIAdvPropertyDlg>(holder); }

// A conversation's key is its file path, which holds "/" itself: the item is looked up below the
// branch by its whole key rather than through a path.
template <class Fn> void ForEachConversationItem(int32_t scope, const std::string& key, Fn fn) {
    const std::vector<CUIAdvPropertyDlg*> dialogs = OpenPropertyDialogs();
    // Each open property dialog has its own tree, so the same conversation can have an item in
    // several of them.
    for (CUIAdvPropertyDlg* dialog : dialogs) {
        CUITreeBrowser* browser = dialog->GetBrowser();
        auto* branch = ZrCast<CUITreeBrowseable>(FindBrowseableByPath(browser, ConversationBranchPath(scope)));
        if (!branch) continue;
        for (CUITreeBrowseable* c = branch->FirstChildItem(); c; c = c->NextItem()) {
            if (key == c->GetKey()) {
                fn(browser, branch, c);
                // The loop must end here: the callback may have removed the item, as kIdConvDelete
                // does, and c->NextItem() would then read a dead object.
                break;
            }
        }
    }
}

}  // namespace conv_pages_detail

using namespace conv_pages_detail;
using namespace page_controls;

// Scope 1 is the current map and any other value the current game. This is the folder on disk;
// ConversationBranchPath gives the matching place in the tree, which is spelled differently.
const char* ConversationFolder(int32_t scope) {
    return scope == 1 ? "CurrentMap/Conversations" : "CurrentGame/Conversations";
}

const char* ConversationBranchPath(int32_t scope) { return scope == 1 ? "CurMap/Conversations" : "Conversations"; }

bool IsConversationFileName(const char* name) {
    if (!name) return false;
    const size_t n = std::strlen(name);
    // The name must be longer than the suffix, so a bare ".conv.xml" is refused. Letter case
    // doesn't matter.
    return n > kConvSuffixLength && strcasecmp(name + n - kConvSuffixLength, kConvSuffix) == 0;
}

// Gives the path with the lowest free number: with cnv0, cnv1 and cnv3 present the result ends in
// "/cnv2.conv.xml". A folder that can't be listed leaves the table empty, and the search then
// starts at 0 with the file check alone. The result is empty when no number is free.
std::string NextConversationPath(const char* folder) {
    // One listing of the folder gives the names in use; the first free number follows.
    std::vector<bool> used;
    TFindData fd;
    for (ErrName err = FileFindFirst(&fd, folder); !err; err = FileFindNext(&fd)) {
        if (!fd.name || strncasecmp(fd.name, "cnv", 3) != 0 || !IsConversationFileName(fd.name)) continue;
        // What stands between prefix and suffix: "cnv12.conv.xml" has 14 characters, and 14 - 3 -
        // 9 leaves 2, "12". The length can't go below zero, since a name that passes both tests
        // has at least 12 characters.
        const std::string digits(fd.name + 3, std::strlen(fd.name) - 3 - kConvSuffixLength);
        // At most eight digits are let through, which keeps std::stoul within range and so from
        // throwing.
        if (digits.empty() || digits.size() > 8 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
        // "cnv07" doesn't occupy 7, because the name made for 7 is "cnv7".
        if (digits.size() > 1 && digits[0] == '0') continue;
        const unsigned long n = std::stoul(digits);
        if (n > kMaxNewNumber) continue;
        if (used.size() <= n) used.resize(n + 1, false);
        used[n] = true;
    }
    FileFindClose(&fd);
    for (uint32_t n = 0; n <= kMaxNewNumber; ++n) {
        // Numbers past the end of the table were not seen in the listing and count as free.
        if (n < used.size() && used[n]) continue;
        char name[32];
        std::snprintf(name, sizeof name, "/cnv%u.conv.xml", n);
        const std::string path = std::string(folder) + name;
        // A file that appeared since the listing is still not taken.
        if (!FileExists(path.c_str())) return path;
    }
    // CreateConversationFile takes an empty path as a sign to give up and leaves the page without
    // a file.
    return {};
}

// ---- items ----

const char CUIAdvConverseBrowseable::s_ClassName[] = "CUIAdvConverseBrowseable";
// The class name is compared by address, not by its letters, so callers must pass the s_ClassName
// member itself.
void* CUIAdvConverseBrowseable::IsKindOf(const char* className) {
    if (className == s_ClassName) return this;
    return CUIAdvBrowseable::IsKindOf(className);
}

// A null path makes the "New conversation" entry: the text is ignored, and the last base argument
// tells whether the item stands for a file.
CUIAdvConverseBrowseable::CUIAdvConverseBrowseable(const char* text, const char* path, int32_t scope)
    : CUIAdvBrowseable(path ? text : "New conversation", kConverseLayout, path, path != nullptr), m_Scope(scope) {}

CUIAdvPropertyPage* CUIAdvConverseBrowseable::CreatePage(CUIDialog* holder) {
    // An item without a name passes a null path, which the page keeps as an empty m_Path.
    return new CUIAdvConversePage(holder, this, HasName() ? GetName().c_str() : nullptr, m_Scope);
}

// ---- the branch ----

void BuildConversationsBranch(CUITreeBrowser* browser, CUIAdvBrowseable* parent, int32_t scope) {
    if (!browser) return;
    auto* branch = RegisterTreeItem(new CUIAdvBranchBrowseable("Conversations", "Conversations", &DeleteAllConversations));
    browser->AddItem(branch, parent, kAddLastChild);
    const char* folder = ConversationFolder(scope);
    TFindData fd;
    // Declared outside the loop because its last value decides below whether the branch is sorted.
    ErrName err = FileFindFirst(&fd, folder);
    for (; !err; err = FileFindNext(&fd)) {
        if (!fd.name || (fd.attributes & FILE_ATTR_DIRECTORY) || !IsConversationFileName(fd.name)) continue;
        const std::string path = std::string(folder) + "/" + fd.name;
        std::string name;
        // A file whose entry can't be read gets no item in the tree.
        if (!ReadConversationEntry(path.c_str(), &name)) continue;
        const std::string text = name.empty() ? std::string(Tr("Unnamed")) : Cp1252ToUtf8(name);
        browser->AddItem(RegisterTreeItem(new CUIAdvConverseBrowseable(text.c_str(), path.c_str(), scope)), branch,
                         kAddLastChild);
    }
    FileFindClose(&fd);
    // The "New conversation" entry goes in after the files. CreateConversationFile inserts items
    // in other trees before the last one for this reason.
    browser->AddItem(RegisterTreeItem(new CUIAdvConverseBrowseable(nullptr, nullptr, scope)), branch, kAddLastChild);
    // Sorted only if the listing ran to its end; any other error leaves the items in the order
    // they were found.
    if (err == ERR_NOMOREFILES) browser->SortChildren(branch, true);
}

void DeleteAllConversations(CUIAdvBrowseable* branch) {
    int32_t scope = 0;
    // The branch callback gets no scope, so it is worked out from the parent item: "CurMap" means
    // the map, and anything else, a missing parent included, means the game.
    if (auto* parent = branch ? ZrCast<CUIAdvBrowseable>(static_cast<CObject*>(branch->GetParent())) : nullptr)
        if (parent->GetName() == "CurMap") scope = 1;
    const char* folder = ConversationFolder(scope);
    // Paths are gathered first and deleted after the listing is closed, so the folder doesn't
    // change while it is being walked.
    std::vector<std::string> doomed;
    TFindData fd;
    for (ErrName err = FileFindFirst(&fd, folder); !err; err = FileFindNext(&fd))
        if (fd.name && !(fd.attributes & FILE_ATTR_DIRECTORY) && IsConversationFileName(fd.name))
            doomed.push_back(std::string(folder) + "/" + fd.name);
    FileFindClose(&fd);
    for (const std::string& path : doomed) FileDelete(path.c_str());
    RemoveChildrenByPath(ConversationBranchPath(scope), true);
    SetEditorModified(true);
}

namespace conv_pages_detail {
// A branch builder receives only the browser and the parent, so one wrapper for each scope
// supplies the missing argument.
void BuildGameBranch(CUITreeBrowser* browser, CUIAdvBrowseable* parent) { BuildConversationsBranch(browser, parent, 0); }
void BuildMapBranch(CUITreeBrowser* browser, CUIAdvBrowseable* parent) { BuildConversationsBranch(browser, parent, 1); }
}  // namespace conv_pages_detail

void InstallConversationPages() {
    SetBranchBuilder(TExplorerBranch::GameConversations, &BuildGameBranch);
    SetBranchBuilder(TExplorerBranch::MapConversations, &BuildMapBranch);
}

// ---- the page ----

const char CUIAdvConversePage::s_ClassName[] = "CUIAdvConversePage";
void* CUIAdvConversePage::IsKindOf(const char* className) {
    if (className == s_ClassName) return this;
    return CUIAdvPropertyPage::IsKindOf(className);
}

// A null path becomes an empty one, and any scope but 1 is stored as 0, so m_Scope holds 0 or 1
// only.
CUIAdvConversePage::CUIAdvConversePage(CUIDialog* holder, CUIAdvBrowseable* item, const char* path, int32_t scope)
    : CUIAdvPropertyPage(holder, item, kPageAutoApplyMs), m_Path(path ? path : ""), m_Scope(scope == 1 ? 1 : 0) {}

ErrName CUIAdvConversePage::OpenPanel() {
    if (m_Scope == 0 && !FileExists("CurrentGame/Conversations")) FileMkDir("CurrentGame/", "Conversations");
    // The rows must be in the combos before a mode is selected by its index, which the code below
    // does for a new conversation.
    TCatalogueRows modes;
    for (int32_t m = 0; m < kConvModeCount; ++m) modes.push_back({Tr(ConvModeText(m)), std::to_string(m)});
    FillCatalogueCombo(GetControlAs<CUIComboBox>(kIdConvFollowupMode), modes, false);
    FillCatalogueCombo(GetControlAs<CUIComboBox>(kIdConvStartupMode), modes, false);
    m_Doc.current = 0;
    // A conversation without a file has nothing to read, so the starting mode is set both in the
    // document and in the combo. Deleting stays off until CreateConversationFile turns it on.
    if (!HasFile()) {
        m_Doc.conv.startup = kConvFirst;
        if (auto* startup = GetControlAs<CUIComboBox>(kIdConvStartupMode)) startup->SetSelection(kConvFirst, 0);
        Enable(FindChild(kIdConvDelete), false);
    }
    const ErrName err = CUIAdvPropertyPage::OpenPanel();
    if (auto* list = GetControlAs<CUISList>(kIdConvPhraseList)) list->SelectSingle(0, 0, 1);
    ShowPhraseTab(m_Doc.HasPhrases());
    UpdateCounter();
    RefreshControls();
    CUIAdvPropertyDlg* holder = HolderOf(m_Holder);
    // A new conversation opens on page 3. An existing one opens on the page last used in this
    // dialog, as noted by Retire, or on page 1 if the holder is not a property dialog.
    ShowPage(!HasFile() ? 3u : static_cast<uint32_t>(holder ? holder->m_ConversationPage : 1));
    UpdateNavigation();
    return err;
}

void CUIAdvConversePage::Retire() {
    // The page number is kept in the dialog because this object goes away. A page without a file
    // is skipped, so its fixed page 3 doesn't replace the remembered one.
    if (!m_Retired && HasFile())
        if (CUIAdvPropertyDlg* holder = HolderOf(m_Holder)) holder->m_ConversationPage = static_cast<int32_t>(Page());
    CUIAdvPropertyPage::Retire();
}

void CUIAdvConversePage::ReadDocument() {
    if (HasFile()) {
        // The reload comes first, as the three calls after it display what m_Doc then holds.
        m_Doc.Reload(m_Path.c_str());
        FillPhraseList();
        ShowPhrase();
        ShowConversation();
    }
    CUIAdvPropertyPage::ReadDocument();
}

void CUIAdvConversePage::WriteDocument() {
    CUIAdvPropertyPage::WriteDocument();
    if (!HasFile()) return;
    // Takes up what is still only in the controls, so the file gets the text as typed.
    CommitConversationPage();
    m_WriteError = WriteConversationFileAt(m_Doc.conv, m_Path.c_str());
    if (m_WriteError) {
        char text[512];
        std::snprintf(text, sizeof text, "%s: %s", Tr("Could not write the conversation"), m_WriteError);
        SetMessage(text);
    }
}

// Copies the controls into m_Doc. The phrase fields go to the phrase at m_Doc.current, so this
// must run while the controls still show that phrase; after current has moved, the text would land
// in another one. With no current phrase only the conversation's own fields are copied.
void CUIAdvConversePage::CommitConversationPage() {
    if (CZRConvPhrase* phrase = m_Doc.CurrentPhrase()) {
        phrase->label = FieldText(GetControlAs<CUITextW>(kIdConvLabel));
        phrase->choice_text = FieldText(GetControlAs<CUITextW>(kIdConvChoiceText));
        phrase->text = FieldText(GetControlAs<CUITextW>(kIdConvText));
        phrase->followup_phrases = FieldText(GetControlAs<CUITextW>(kIdConvFollowups));
        phrase->condition = FieldText(GetControlAs<CUITextW>(kIdConvCondition));
        phrase->action = FieldText(GetControlAs<CUITextW>(kIdConvAction));
        phrase->return_script = FieldText(GetControlAs<CUITextW>(kIdConvReturn));
        phrase->comments = FieldText(GetControlAs<CUITextW>(kIdConvPhraseComments));
        // A negative selection means no row is chosen, and the stored mode is then kept. The
        // starting mode below follows the same rule.
        if (auto* mode = GetControlAs<CUIComboBox>(kIdConvFollowupMode))
            if (mode->GetSelection() >= 0) phrase->followup = mode->GetSelection();
        if (auto* actor = GetControlAs<CUIComboBox>(kIdConvActor)) {
            // The typed text is used rather than the selected row, so a name that is not in the
            // list yet can be entered.
            const std::string name = FieldText(actor->Edit());
            m_Doc.SetPhraseActor(name.c_str(), m_Doc.current);
            // The actor list follows the document's actors.
            TCatalogueRows rows;
            for (size_t i = 0; i < m_Doc.conv.actors.size(); ++i)
                rows.push_back({Cp1252ToUtf8(m_Doc.conv.actors[i]), std::to_string(i)});
            // This runs on each text change, so the combo is refilled only when the actors differ
            // from those last shown. The cursor is read before the refill and put back after it,
            // which lets typing go on at the same place.
            if (m_ShownActors != m_Doc.conv.actors) {
                m_ShownActors = m_Doc.conv.actors;
                const int32_t cursor = actor->Edit() ? actor->Edit()->Cursor() : 0;
                FillCatalogueCombo(actor, rows, false);
                if (!name.empty()) {
                    int32_t at = 0;
                    for (size_t i = 0; i < m_Doc.conv.actors.size(); ++i)
                        if (m_Doc.conv.actors[i] == name) at = static_cast<int32_t>(i);
                    actor->SetSelection(at, 0);
                    if (actor->Edit()) actor->Edit()->SetCursor(cursor, 1, 0);
                }
            }
        }
    }
    m_Doc.conv.name = FieldText(GetControlAs<CUITextW>(kIdConvName));
    m_Doc.conv.startup_phrases = FieldText(GetControlAs<CUITextW>(kIdConvStartupPhrases));
    m_Doc.conv.comments = FieldText(GetControlAs<CUITextW>(kIdConvComments));
    if (auto* startup = GetControlAs<CUIComboBox>(kIdConvStartupMode))
        if (startup->GetSelection() >= 0) m_Doc.conv.startup = startup->GetSelection();
    if (auto* restore = GetControlAs<CUIButton>(kIdConvRestoreView)) m_Doc.conv.restore_view = restore->ToggleState() ? 1 : 0;
}

// The text goes to the control as it is, without the cp1252 conversion of SetField, so it must not
// be document text in cp1252.
void CUIAdvConversePage::SetMessage(const std::string& text) {
    if (auto* line = GetControlAs<CUITextW>(kIdConvMessage)) line->SetText(text.c_str(), 1);
}

// Shows the message for a pass as well as a failure. On a failure it also moves the cursor and the
// focus to the script at fault.
void CUIAdvConversePage::ShowScriptFailure(const TZRConvScriptCheck& check) {
    SetMessage(check.message);
    if (check.passed) return;
    // Indexed by check.script, so the order must match the EZRConvScript values. OnKey keeps the
    // same table and casts its index to that type.
    static const uint32_t kFields[] = {kIdConvCondition, kIdConvAction, kIdConvReturn};
    auto* field = GetControlAs<CUITextW>(kFields[check.script]);
    if (!field) return;
    // A negative line means no position is known, and the cursor stays put. A known line without a
    // column goes to column 0.
    if (check.line >= 0) field->GoToLine(check.line, check.column < 0 ? 0 : check.column, 1, 0);
    if (m_Desktop) m_Desktop->SetFocus(field);
}

bool CUIAdvConversePage::CheckAllScripts() {
    CommitConversationPage();
    const CZRConvPhrase* phrase = m_Doc.CurrentPhrase();
    // With no phrase there is nothing to check, which counts as passed.
    if (!phrase) return true;
    const TZRConvScriptCheck check = CheckAllConvScripts(*phrase);
    ShowScriptFailure(check);
    return check.passed;
}

// Rebuilds the whole list from the document while keeping the scroll position and the selected
// phrase.
void CUIAdvConversePage::FillPhraseList() {
    auto* list = GetControlAs<CUISList>(kIdConvPhraseList);
    if (!list) return;
    const int32_t first = list->ItemCount() ? list->FirstItem() : 0;
    list->RemoveItems(0, list->ItemCount(), 0);
    m_Rows.clear();
    // Rows are all built before the first is added, and m_Rows isn't touched again until the next
    // fill, so the c_str() pointers given to the list stay valid as long as its items do.
    for (const CZRConvPhrase& phrase : m_Doc.conv.phrases) m_Rows.push_back(Cp1252ToUtf8(BuildPhraseRow(m_Doc.conv, phrase)));
    for (size_t i = 0; i < m_Rows.size(); ++i)
        list->AddItem(m_Rows[i].c_str(), nullptr, 0, 0, static_cast<uint32_t>(i), 0);
    // If fewer rows remain than the old first visible one, the list goes back to the top: first 10
    // with 8 rows left becomes 0.
    list->LayoutItems(first < static_cast<int32_t>(list->ItemCount()) ? first : 0, 0, 1, 1);
    SelectCurrentRow();
}

void CUIAdvConversePage::SelectCurrentRow() {
    auto* list = GetControlAs<CUISList>(kIdConvPhraseList);
    if (!list || !m_Doc.HasPhrases()) return;
    list->SelectSingle(m_Doc.current, 0, 1);
    list->EnsureVisible(m_Doc.current, 0, 1);
}

void CUIAdvConversePage::UpdateCounter() {
    char text[32];
    if (m_Doc.HasPhrases())
        std::snprintf(text, sizeof text, "%d/%d", static_cast<int>(m_Doc.current + 1),
                      static_cast<int>(m_Doc.conv.phrases.size()));
    else
        std::snprintf(text, sizeof text, "0/0");
    if (auto* counter = GetControlAs<CUITextW>(kIdConvCounter)) counter->SetText(text, 1);
}

void CUIAdvConversePage::UpdateNavigation() {
    Enable(FindChild(kIdConvPrevious), m_Doc.current > 0);
    // Adding 1 before comparing turns the button off on the last phrase: for current 4 of 5, 5 < 5
    // is false.
    Enable(FindChild(kIdConvNext),
           m_Doc.HasPhrases() && static_cast<size_t>(m_Doc.current) + 1 < m_Doc.conv.phrases.size());
}

void CUIAdvConversePage::ShowPhraseTab(bool shown) { Show(FindChild(kIdConvPhraseTab), shown); }

void CUIAdvConversePage::ShowPhrase() {
    UpdateNavigation();
    // With no phrases the fields keep their old content; callers hide the phrase tab in that case.
    if (!m_Doc.HasPhrases()) return;
    // The document may have become shorter since current was set, for example through a reload, so
    // an index past the end goes back to the first phrase.
    if (static_cast<size_t>(m_Doc.current) >= m_Doc.conv.phrases.size()) m_Doc.current = 0;
    const CZRConvPhrase& p = m_Doc.conv.phrases[static_cast<size_t>(m_Doc.current)];
    // OnEvent drops change codes while this is set. Without it, a change raised by filling one
    // field would commit the others, still holding the previous phrase, into this one.
    m_Showing = true;
    SetField(GetControlAs<CUITextW>(kIdConvLabel), p.label);
    SetField(GetControlAs<CUITextW>(kIdConvChoiceText), p.choice_text);
    SetField(GetControlAs<CUITextW>(kIdConvText), p.text);
    SetField(GetControlAs<CUITextW>(kIdConvFollowups), p.followup_phrases);
    SetField(GetControlAs<CUITextW>(kIdConvCondition), p.condition);
    SetField(GetControlAs<CUITextW>(kIdConvAction), p.action);
    SetField(GetControlAs<CUITextW>(kIdConvReturn), p.return_script);
    SetField(GetControlAs<CUITextW>(kIdConvPhraseComments), p.comments);
    if (auto* mode = GetControlAs<CUIComboBox>(kIdConvFollowupMode)) mode->SetSelection(p.followup, 0);
    if (auto* actor = GetControlAs<CUIComboBox>(kIdConvActor)) {
        TCatalogueRows rows;
        for (size_t i = 0; i < m_Doc.conv.actors.size(); ++i) rows.push_back({Cp1252ToUtf8(m_Doc.conv.actors[i]), std::to_string(i)});
        FillCatalogueCombo(actor, rows, false);
        // Noted so that the next commit sees the same actors and leaves the combo alone.
        m_ShownActors = m_Doc.conv.actors;
        actor->SetSelection(p.actor, 0);
    }
    m_Showing = false;
    RefreshControls();
}

void CUIAdvConversePage::ShowConversation() {
    SetField(GetControlAs<CUITextW>(kIdConvName), m_Doc.conv.name);
    SetField(GetControlAs<CUITextW>(kIdConvComments), m_Doc.conv.comments);
    SetField(GetControlAs<CUITextW>(kIdConvStartupPhrases), m_Doc.conv.startup_phrases);
    std::string actors;
    // Joined for display, as in "Anna; Ben". The field is output only: no commit reads it, and
    // OnEvent ignores its changes.
    for (size_t i = 0; i < m_Doc.conv.actors.size(); ++i) actors += (i ? "; " : "") + m_Doc.conv.actors[i];
    if (auto* field = GetControlAs<CUITextW>(kIdConvActors)) {
        const int32_t cursor = field->Cursor();
        SetField(field, actors);
        field->SetCursor(cursor, 1, 0);
    }
    if (auto* startup = GetControlAs<CUIComboBox>(kIdConvStartupMode)) startup->SetSelection(m_Doc.conv.startup, 0);
    if (auto* restore = GetControlAs<CUIButton>(kIdConvRestoreView))
        restore->SetToggleState(m_Doc.conv.restore_view != 0 ? 1 : 0, 1);
    RefreshControls();
}

void CUIAdvConversePage::SortOwnBranch() {
    SortChildrenByPath(ConversationBranchPath(m_Scope), true);
}

// Turns the "New conversation" item into a real one: picks a path, names the item, saves the file,
// then adds a fresh "New conversation" entry here and the new conversation to other open trees.
// Does nothing if the page already has a file.
void CUIAdvConversePage::CreateConversationFile() {
    if (HasFile()) return;
    const std::string path = NextConversationPath(ConversationFolder(m_Scope));
    if (path.empty()) return;
    // Set before anything else because WriteDocument saves nothing without a file and the item
    // takes its name from this path.
    m_Path = path;
    CUIAdvBrowseable* item = AdvItem();
    CBrowseable* branch = item ? item->GetParent() : nullptr;
    CommitConversationPage();
    if (item) {
        item->SetName(m_Path.c_str());
        const std::string text = m_Doc.conv.name.empty() ? std::string(Tr("Unnamed")) : Cp1252ToUtf8(m_Doc.conv.name);
        item->SetText(text.c_str());
    }
    Enable(FindChild(kIdConvDelete), true);
    CUIAdvPropertyDlg* holder = HolderOf(m_Holder);
    CUITreeBrowser* ownBrowser = holder ? holder->GetBrowser() : nullptr;
    if (ownBrowser && branch) {
        // The old entry now stands for the new file, so the branch needs another one for the next
        // conversation.
        ownBrowser->AddItem(RegisterTreeItem(new CUIAdvConverseBrowseable(nullptr, nullptr, m_Scope)), branch, kAddLastChild);
        ownBrowser->SortChildren(branch, true);
    }
    SetModified(kSortConvSection);
    WriteDocument();
    const std::string text = item ? item->GetText() : std::string();
    const std::string filePath = m_Path;
    const int32_t scope = m_Scope;
    AddItemByPath(
        ConversationBranchPath(m_Scope),
        [&](CUIAdvBrowseable* parent) -> CUIAdvBrowseable* {
            // This tree already shows the conversation through the renamed item; returning null
            // adds no second one. Other trees get a new item ahead of their own "New conversation"
            // entry.
            if (parent == branch) return nullptr;
            return new CUIAdvConverseBrowseable(text.c_str(), filePath.c_str(), scope);
        },
        kPathAddBeforeLast);
    SortOwnBranch();
}

void CUIAdvConversePage::OnSectionChanged(const std::string& section) {
    // Both sides are the same string only for the same file, such as
    // "convCurrentGame/Conversations/cnv2.conv.xml".
    if (HasFile() && section == "conv" + m_Path) ReadDocument();
    else if (section == kSortConvSection) SortOwnBranch();
}

void CUIAdvConversePage::OnChange(uint32_t id, bool textChange) {
    // A message about a script no longer fits once one of the three scripts is edited.
    if (id == kIdConvCondition || id == kIdConvAction || id == kIdConvReturn) SetMessage("");
    // The first edit creates the file, and that call commits and saves what was typed, so nothing
    // is left to do here.
    if (!HasFile()) {
        CreateConversationFile();
        return;
    }
    CommitConversationPage();
    if (id == kIdConvName) {
        const std::string text = m_Doc.conv.name.empty() ? std::string(Tr("Unnamed")) : Cp1252ToUtf8(m_Doc.conv.name);
        // Renames the item in each open tree, not just in the one this page belongs to. The widest
        // row is worked out again because the new text may be longer or shorter.
        ForEachConversationItem(m_Scope, m_Path, [&](CUITreeBrowser* browser, CUITreeBrowseable*, CUITreeBrowseable* item) {
            item->SetText(text.c_str());
            browser->RecomputeWidest();
            browser->Invalidate(nullptr, 0);
        });
        SetModified(kSortConvSection);
        SortOwnBranch();
    }
    FillPhraseList();
    // Skipped while typing, since it would write the text back into the very field being edited.
    if (!textChange) ShowConversation();
    SetModified("conv" + m_Path);
}

intptr_t CUIAdvConversePage::OnEvent(TEvent* event) {
    const uint32_t id = EventSourceId(event);
    const uint32_t code = event->code;
    if ((code == LN_CLICKED || code == LN_DBLCLICKED) && id == kIdConvPhraseList) {
        SetMessage("");
        const int32_t row = static_cast<int32_t>(event->p1);
        // A row outside the list leaves the current phrase as it was, and ShowPhrase then simply
        // shows it again.
        if (row >= 0 && static_cast<size_t>(row) < m_Doc.conv.phrases.size()) m_Doc.current = row;
        ShowPhrase();
        if (code == LN_CLICKED) UpdateCounter();
        else ShowPage(2);
        return 0;
    }
    if (code == BN_CLICK) {
        switch (id) {
            case kIdConvMoveUp:
            case kIdConvMoveDown:
                if (id == kIdConvMoveUp ? m_Doc.MovePhraseUp() : m_Doc.MovePhraseDown()) {
                    FillPhraseList();
                    UpdateCounter();
                    UpdateNavigation();
                    SetModified("conv" + m_Path);
                }
                return 0;
            case kIdConvNewPhrase:
            case kIdConvInsert:
                // Only kIdConvNewPhrase can start from nothing: it shows the hidden tab and
                // creates the file. kIdConvInsert without a file stops at the check below, as does
                // a creation that found no free path.
                if (id == kIdConvNewPhrase && !m_Doc.HasPhrases()) ShowPhraseTab(true);
                if (id == kIdConvNewPhrase && !HasFile()) CreateConversationFile();
                if (!HasFile()) return 0;
                // The controls still show the old phrase, so they are saved before the insert
                // changes the list.
                CommitConversationPage();
                m_Doc.InsertPhrase();
                FillPhraseList();
                ShowPhrase();
                UpdateCounter();
                SetModified("conv" + m_Path);
                return 0;
            case kIdConvDeletePhrase:
                // No commit comes first: the fields belong to the phrase being deleted. ShowPhrase
                // then fills them from whichever phrase is current.
                if (m_Doc.DeletePhrase()) {
                    FillPhraseList();
                    ShowPhrase();
                    UpdateCounter();
                    if (!m_Doc.HasPhrases()) ShowPhraseTab(false);
                    if (HasFile()) SetModified("conv" + m_Path);
                }
                return 0;
            case kIdConvCheck:
                CheckAllScripts();
                return 0;
            case kIdConvPrevious:
            case kIdConvNext: {
                const int32_t next = m_Doc.current + (id == kIdConvNext ? 1 : -1);
                // Covers both ends: stepping back from 0 gives -1, and stepping on from the last
                // gives the phrase count.
                if (next < 0 || static_cast<size_t>(next) >= m_Doc.conv.phrases.size()) return 0;
                // Must come before current is changed, because the commit writes to the phrase at
                // current.
                CommitConversationPage();
                m_Doc.current = next;
                ShowPhrase();
                SelectCurrentRow();
                UpdateCounter();
                return 0;
            }
            case kIdConvDelete:
                if (HasFile()) {
                    FileDelete(m_Path.c_str());
                    // Path and scope are copied to locals because m_Path is cleared below and the
                    // page may be gone before the loop over the trees ends.
                    const std::string path = m_Path;
                    const int32_t scope = m_Scope;
                    // Pending changes are dropped and the path emptied so that closing the page
                    // can't write the deleted file again.
                    m_Dirty = false;
                    m_Pending.clear();
                    m_Path.clear();
                    SetEditorModified(true);
                    // The page goes with its item: nothing of the page is used after this.
                    ForEachConversationItem(scope, path, [](CUITreeBrowser* browser, CUITreeBrowseable* branch,
                                                           CUITreeBrowseable* item) {
                        // The selection moves before the item is removed: to the item before it,
                        // or to the branch if it was the first. With A, B and C, deleting B
                        // selects A, and deleting A selects the branch.
                        if (browser->GetSelected() == item) {
                            CUITreeBrowseable* previous = nullptr;
                            for (CUITreeBrowseable* c = branch->FirstChildItem(); c && c != item; c = c->NextItem())
                                previous = c;
                            browser->SelectItem((previous ? previous : branch)->Node());
                        }
                        browser->RemoveItem(item);
                    });
                }
                return 0;
            case kIdConvRestoreView:
                // A toggle raises a click and none of the change codes handled below, so it is
                // passed on by hand as a change that isn't typing.
                OnChange(id, false);
                return 0;
            default:
                break;
        }
    }
    if (!m_Showing && (code == TN_CHANGED || code == CBN_SELCHANGE || code == CBN_EDITCHANGE)) {
        // The page fills these three itself, so a change in them is not an edit of the
        // conversation.
        if (id == kIdConvMessage || id == kIdConvActors || id == kIdConvCounter) return 0;
        // Only picking a row counts as a finished change; typing in a combo's edit field is
        // treated like other typing.
        OnChange(id, code != CBN_SELCHANGE);
        return 0;
    }
    return CUIAdvPropertyPage::OnEvent(event);
}

void CUIAdvConversePage::OnKey(uint32_t code, uint32_t keyHigh, uint32_t keyLow) {
    // The key release may arrive directly or with the parent offset added. The lookup below uses
    // plain EV_KEYUP for both.
    const bool release = code == EV_KEYUP || code == EV_KEYUP + EV_PARENT_OFFSET;
    CWindowSystem* keys = m_Desktop ? m_Desktop->WindowSystem() : nullptr;
    if (release && GetActionTable().LookupKey(EV_KEYUP, static_cast<int32_t>(keyHigh), static_cast<int32_t>(keyLow),
                                              keys) == kCheckScriptAction) {
        if (Page() != 2) ShowPage(2);
        // The check reads the phrase in the document, so the typed script has to be stored there
        // first.
        CommitConversationPage();
        CWindow* focus = m_Desktop ? m_Desktop->GetFocus() : nullptr;
        const CZRConvPhrase* phrase = m_Doc.CurrentPhrase();
        static const uint32_t kFields[] = {kIdConvCondition, kIdConvAction, kIdConvReturn};
        // k is at once the index of the field and the script kind, so only the script that has the
        // focus is checked.
        for (int32_t k = 0; k < 3; ++k) {
            if (!focus || focus != FindChild(kFields[k])) continue;
            if (!phrase) return;
            TZRConvScriptCheck check = CheckConvScript(*phrase, static_cast<EZRConvScript>(k), true);
            // ShowScriptFailure picks its field by this value, so it is set to the script just
            // checked.
            check.script = static_cast<EZRConvScript>(k);
            ShowScriptFailure(check);
            return;
        }
        // The focus was in none of the script fields: it goes to the condition, and the next
        // release of the key there runs the check.
        if (m_Desktop) m_Desktop->SetFocus(FindChild(kIdConvCondition));
        return;
    }
    CUIAdvPropertyPage::OnKey(code, keyHigh, keyLow);
}

/*
 * Keeps the editor's script sequences, for the game and for the current map, in step across three
 * places: the record list, one script file per sequence, and the tree items of the open property
 * dialogs. A scope number picks the list, folder and branch, and a sequence's script path ties its
 * record, file and item together. The first edit on the blank "New sequence" item creates all
 * three; later edits mark a section as modified, and WriteDocument stores them. Pages learn of
 * each other's changes through section names, and look up their record again by path because list
 * positions shift.
 */
#include "editor/documents/seq_pages.h"

#include "editor/documents/editor_hooks.h"
#include "editor/documents/explorer.h"
#include "editor/documents/page_controls.h"
#include "editor/tools/edit_game.h"
#include "engine/core/cp1252.h"
#include "engine/files/file.h"
#include "engine/files/file_utils.h"
#include "engine/files/language_list.h"
#include "engine/files/mounts.h"
#include "engine/files/text_table.h"
#include "engine/graphics/desktop.h"
#include "engine/graphics/event_codes.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_template_dialog.h"
#include "engine/ui/ui_text.h"
#include "ingame/action_table.h"
#include "game/map/sequence_manager.h"
#include "script/code_block.h"
#include "script/script_compile.h"
#include "session/game_desc.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <strings.h>

const char kSequenceLayout[] = "EditorIni/AdvSequence.ini";
const char kSortSeqSection[] = "SortSeq";
const char kReindexSeqSection[] = "reidx_seq";

namespace seq_pages_detail {

constexpr char kSeqScriptSuffix[] = ".zs";
// sizeof counts the closing zero byte, so one is taken off: ".zs" gives 3.
constexpr size_t kSeqScriptSuffixLength = sizeof kSeqScriptSuffix - 1;
constexpr uint32_t kMaxSeqNumber = 16777215;
constexpr int32_t kSeqCheckAction = 25;
constexpr char kSeqSectionPrefix[] = "seq";
// The default character filter of text fields ("-" refuses what follows) without ";".
constexpr char16_t kPrerequisitesFilter[] = u"-&|^%<>~@#$";

// The key doubles as the fallback text, so callers get something to show even when no language
// list or main table is loaded.
const char* SeqTr(const char* key) {
    CTextTable* table = GetLanguageList() ? GetLanguageList()->GetMainTable() : nullptr;
    return table ? table->Translate(key) : key;
}


// The whole text of a field, whatever its length, as UTF-8.
std::string SeqFieldUtf8(CUITextW* field) {
    if (!field) return {};
    // Three bytes for each counted unit, plus four spare for the closing zero: a length of 5 gives
    // a 19-byte buffer. A failed read yields an empty string, the same as an empty field.
    std::vector<char> buffer(static_cast<size_t>(field->Length()) * 3 + 4, '\0');
    if (field->GetText(buffer.data(), static_cast<uint32_t>(buffer.size()))) return {};
    return std::string(buffer.data());
}

// A field's text in the records' encoding.
std::string SeqFieldText(CUITextW* field) {
    const std::string utf8 = SeqFieldUtf8(field);
    std::string out;
    Utf8ToCp1252(utf8.data(), utf8.size(), out);
    return out;
}

// ModifyStyle takes the styles to set first and those to clear second, so exactly one of the two
// carries the flag. A null window is accepted, which lets callers pass FindChild results straight
// in.
void SeqShow(CWindow* w, bool shown) {
    if (w) w->ModifyStyle(shown ? uint32_t{WS_VISIBLE} : 0u, shown ? 0u : uint32_t{WS_VISIBLE}, 1);
}
// The flag works the other way round from SeqShow: enabling a control means clearing WS_DISABLED.
void SeqEnable(CWindow* w, bool enabled) {
    if (w) w->ModifyStyle(enabled ? 0u : uint32_t{WS_DISABLED}, enabled ? uint32_t{WS_DISABLED} : 0u, 1);
}

CUIAdvPropertyDlg* SeqHolderOf(CUIDialog* holder) { return ZrCast<CUIAdvPropertyDlg>(holder); }

// Records hold names in Windows-1252 while the tree shows UTF-8. A nameless sequence still needs a
// visible label, but its record's name stays empty.
std::string SeqItemText(const std::string& name) { return name.empty() ? std::string(SeqTr("Unnamed")) : Cp1252ToUtf8(name); }

// A sequence's key is its script path, which holds "/" itself: the item is looked up below the
// branch by its whole key rather than through a path.
template <class Fn> void ForEachSequenceItem(int32_t scope, const std::string& key, Fn fn) {
    const std::vector<CUIAdvPropertyDlg*> dialogs = OpenPropertyDialogs();
    for (CUIAdvPropertyDlg* dialog : dialogs) {
        CUITreeBrowser* browser = dialog->GetBrowser();
        auto* branch = ZrCast<CUITreeBrowseable>(FindBrowseableByPath(browser, SequenceBranchPath(scope)));
        if (!branch) continue;
        for (CUITreeBrowseable* c = branch->FirstChildItem(); c; c = c->NextItem()) {
            if (key == c->GetKey()) {
                fn(browser, branch, c);
                // Leaving the loop right after the callback matters: DeleteSequence removes the
                // item inside it, so c must not be used for NextItem afterwards. At most one item
                // per dialog is handled.
                break;
            }
        }
    }
}

// Writes the bytes to a temporary file beside the target and renames it over the target; a
// failure leaves the target as it was.
ErrName ReplaceSeqFile(const std::string& target, const std::string& bytes) {
    // Refused before any file is opened, so the target keeps its old content.
    if (bytes.size() > UINT32_MAX) return ERR_WRITEFAIL;
    return WriteFileReplacing(target.c_str(), [&](CFile* file) { return WriteText(file, bytes); });
}

// Makes the scope's folder when it is missing.
void MakeSequenceFolder(int32_t scope) {
    const char* folder = SequenceFolder(scope);
    if (FileExists(folder)) return;
    FileMkDir(scope == kSequencesOfGame ? "CurrentGame/" : "CurrentMap/", "sequences");
}

// The last line of the compiler's messages ("source(line, column): text").
std::string LastSeqCompileMessage() {
    // For "a\nb\n" the trailing break is skipped, leaving end at 3; the search back from 2 finds
    // the break at 1, and the result is "b". With no earlier break the text is taken from its
    // start.
    const std::string& all = GetLastCompileMessages();
    size_t end = all.size();
    while (end > 0 && (all[end - 1] == '\n' || all[end - 1] == '\r')) --end;
    const size_t start = all.rfind('\n', end == 0 ? 0 : end - 1);
    const size_t from = start == std::string::npos ? 0 : start + 1;
    return all.substr(from, end - from);
}

// The 1-based "(line, column)" of a message's position prefix; false when it has none.
bool SeqMessagePosition(const std::string& message, int32_t* line, int32_t* column) {
    const size_t colon = message.find(':');
    const size_t open = message.rfind('(', colon);
    if (colon == std::string::npos || open == std::string::npos) return false;
    char* end = nullptr;
    const long l = std::strtol(message.c_str() + open + 1, &end, 10);
    if (!end || *end != ',') return false;
    const long c = std::strtol(end + 1, &end, 10);
    if (!end || *end != ')') return false;
    *line = static_cast<int32_t>(l);
    *column = static_cast<int32_t>(c);
    return true;
}

}  // namespace seq_pages_detail

using namespace seq_pages_detail;
using namespace page_controls;

const char* SequenceFolder(int32_t scope) {
    return scope == kSequencesOfGame ? "CurrentGame/sequences" : "CurrentMap/sequences";
}

const char* SequenceBranchPath(int32_t scope) { return scope == kSequencesOfGame ? "Sequences" : "CurMap/Sequences"; }

// Null when no game is being edited, which callers must check. Otherwise it points at the game's
// own list, so changes through it take effect directly.
TZRSequenceList* SequenceList(int32_t scope) {
    CZREditGame* game = GetEditGame();
    if (!game) return nullptr;
    return scope == kSequencesOfGame ? &game->GameSequences() : &game->MapSequences();
}

// Guards each deletion and overwrite of a script, because a record may name a file outside the
// scope's folder. "CurrentMap/sequences/seq0.zs" passes for the map; the same path under the
// game's folder, a path in a subfolder, or a bare ".zs" does not.
bool IsOwnSequenceScript(int32_t scope, const std::string& path) {
    // The slash is part of the prefix, so a folder whose name merely begins with "sequences" does
    // not match.
    const std::string folder = std::string(SequenceFolder(scope)) + "/";
    // Files are found without regard to the case of their names, so neither is the folder.
    if (path.size() <= folder.size() + kSeqScriptSuffixLength || strncasecmp(path.c_str(), folder.c_str(), folder.size()) != 0)
        return false;
    const std::string name = path.substr(folder.size());
    if (strcasecmp(name.c_str() + name.size() - kSeqScriptSuffixLength, kSeqScriptSuffix) != 0) return false;
    const std::string stem = name.substr(0, name.size() - kSeqScriptSuffixLength);
    if (stem.empty() || stem == "." || stem == "..") return false;
    // Once the folder is cut off, only a plain file name may remain: a separator or colon would
    // lead to another place, and control characters are refused as well. The unsigned type keeps
    // bytes from 0x80 up from counting as negative and failing the first test.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return false;
    return true;
}

std::string NextSequencePath(const char* folder) {
    // One listing of the folder gives the names in use; the first free number follows.
    std::vector<bool> used;
    TFindData fd;
    for (ErrName err = FileFindFirst(&fd, folder); !err; err = FileFindNext(&fd)) {
        if (!fd.name || strncasecmp(fd.name, "seq", 3) != 0) continue;
        const size_t n = std::strlen(fd.name);
        // The name must be longer than "seq" and ".zs" together, so at least one character is left
        // for the number. "seq12.zs" has 8 characters, which leaves 2 for "12".
        if (n <= 3 + kSeqScriptSuffixLength || strcasecmp(fd.name + n - kSeqScriptSuffixLength, kSeqScriptSuffix) != 0) continue;
        const std::string digits(fd.name + 3, n - 3 - kSeqScriptSuffixLength);
        // At most eight digits go to stoul, so it can neither overflow nor meet a non-digit; the
        // limit below then bounds the size of the table.
        if (digits.size() > 8 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
        // Generated names carry no leading zeros, so "seq07.zs" does not occupy number 7, while
        // "seq0.zs" does occupy 0.
        if (digits.size() > 1 && digits[0] == '0') continue;
        const unsigned long number = std::stoul(digits);
        if (number > kMaxSeqNumber) continue;
        if (used.size() <= number) used.resize(number + 1, false);
        used[number] = true;
    }
    FileFindClose(&fd);
    // Gaps are filled first: with 0, 1 and 3 in use, the result ends in "/seq2.zs". Numbers past
    // the end of the table were not listed and count as free. When no number is left the path is
    // empty, and CreateSequence then gives up.
    for (uint32_t number = 0; number <= kMaxSeqNumber; ++number) {
        if (number < used.size() && used[number]) continue;
        char name[32];
        std::snprintf(name, sizeof name, "/seq%u.zs", number);
        const std::string path = std::string(folder) + name;
        // A file that appeared since the listing is still not taken.
        if (!FileExists(path.c_str())) return path;
    }
    return {};
}

TZRSeqScriptCheck CheckSequenceText(const std::string& text) {
    TZRSeqScriptCheck check;
    const std::string prelude = BuildSequencePrelude();
    // The prelude opens a block that the added brace closes. The brace stands on a line of its own
    // so that a script ending in a line comment cannot swallow it.
    const std::string source = prelude + text + "\n}";
    uint32_t size = 0;
    uint8_t* block = CompileScript(source.c_str(), "void", &size);
    if (block) {
        // Only the compiler's verdict is wanted, so the code block is freed at once and nothing is
        // run.
        FreeCodeBlock(block);
        check.message = SeqTr("Compiled successfully");
        return check;
    }
    check.passed = false;
    std::string message = LastSeqCompileMessage();
    int32_t line = 0, column = 0;
    if (SeqMessagePosition(message, &line, &column)) {
        // The prelude takes no line of its own: lines are the script's, and on the first line
        // the prelude's characters come before the script's.
        if (line == 1) column -= static_cast<int32_t>(prelude.size());
        check.line = line > 0 ? line - 1 : 0;
        check.column = column > 0 ? column - 1 : 0;
        const int32_t lines = static_cast<int32_t>(std::count(text.begin(), text.end(), '\n'));
        if (check.line > lines) check.line = lines;  // the closing brace's line
    }
    const size_t colon = message.find(':');
    // Drops the position, the colon and the blank after it, leaving only the text to be looked up
    // for translation. The minimum covers a message that ends right at its colon.
    if (colon != std::string::npos) message.erase(0, std::min(message.size(), colon + 2));
    check.message = SeqTr(message.c_str());
    return check;
}

// ---- items ----

const char CUIAdvSequenceBrowseable::s_ClassName[] = "CUIAdvSequenceBrowseable";
// The class name is compared by address, not by content, so a caller must pass s_ClassName itself;
// an equal string stored elsewhere does not match here.
void* CUIAdvSequenceBrowseable::IsKindOf(const char* className) {
    if (className == s_ClassName) return this;
    return CUIAdvBrowseable::IsKindOf(className);
}

// A null path makes the blank item from which a sequence is created: it ignores the text given and
// gets the "New sequence" label. CreatePage then hands the page a null path too, which is how the
// page knows it has no file yet.
CUIAdvSequenceBrowseable::CUIAdvSequenceBrowseable(const char* text, const char* path, int32_t scope)
    : CUIAdvBrowseable(path ? text : "New sequence", kSequenceLayout, path, path != nullptr), m_Scope(scope) {}

CUIAdvPropertyPage* CUIAdvSequenceBrowseable::CreatePage(CUIDialog* holder) {
    return new CUIAdvSequencePage(holder, this, HasName() ? GetName().c_str() : nullptr, m_Scope);
}

// ---- the branch ----

void BuildSequencesBranch(CUITreeBrowser* browser, CUIAdvBrowseable* parent, int32_t scope) {
    if (!browser) return;
    auto* branch = RegisterTreeItem(new CUIAdvBranchBrowseable("Sequences", "Sequences", &DeleteAllSequences));
    browser->AddItem(branch, parent, kAddLastChild);
    if (const TZRSequenceList* list = SequenceList(scope))
        for (const TZRSequenceRecord& r : *list)
            browser->AddItem(RegisterTreeItem(new CUIAdvSequenceBrowseable(SeqItemText(r.name).c_str(), r.script.c_str(), scope)),
                             branch, kAddLastChild);
    // The blank item goes in last, after the recorded sequences. CreateSequence relies on that
    // place when it adds items to other dialogs before the last one.
    browser->AddItem(RegisterTreeItem(new CUIAdvSequenceBrowseable(nullptr, nullptr, scope)), branch, kAddLastChild);
    browser->SortChildren(branch, true);
}

void DeleteAllSequences(CUIAdvBrowseable* branch) {
    int32_t scope = kSequencesOfGame;
    // The branch does not store its scope, so it is read from the parent: under "CurMap" it is the
    // map's, otherwise, also for a null branch, the game's.
    if (auto* parent = branch ? ZrCast<CUIAdvBrowseable>(static_cast<CObject*>(branch->GetParent())) : nullptr)
        if (parent->GetName() == "CurMap") scope = kSequencesOfMap;
    if (TZRSequenceList* list = SequenceList(scope)) {
        // The files go first, since the paths are known only from the records that clear() drops.
        // Scripts outside the scope's own folder stay on disk.
        for (const TZRSequenceRecord& r : *list)
            if (IsOwnSequenceScript(scope, r.script)) FileDelete(r.script.c_str());
        list->clear();
    }
    RemoveChildrenByPath(SequenceBranchPath(scope), true);
    SetEditorModified(true);
}

namespace seq_pages_detail {
// A branch builder is a plain function without a scope argument, so each scope needs its own small
// function to register.
void BuildGameSeqBranch(CUITreeBrowser* browser, CUIAdvBrowseable* parent) {
    BuildSequencesBranch(browser, parent, kSequencesOfGame);
}
void BuildMapSeqBranch(CUITreeBrowser* browser, CUIAdvBrowseable* parent) {
    BuildSequencesBranch(browser, parent, kSequencesOfMap);
}
}  // namespace seq_pages_detail

void InstallSequencesPages() {
    SetBranchBuilder(TExplorerBranch::GameSequences, &BuildGameSeqBranch);
    SetBranchBuilder(TExplorerBranch::MapSequences, &BuildMapSeqBranch);
}

// ---- the page ----

const char CUIAdvSequencePage::s_ClassName[] = "CUIAdvSequencePage";
void* CUIAdvSequencePage::IsKindOf(const char* className) {
    if (className == s_ClassName) return this;
    return CUIAdvPropertyPage::IsKindOf(className);
}

CUIAdvSequencePage::CUIAdvSequencePage(CUIDialog* holder, CUIAdvBrowseable* item, const char* path, int32_t scope)
    : CUIAdvPropertyPage(holder, item, kSequencePageAutoApplyMs),
      m_Path(path ? path : ""),
      m_Scope(scope == kSequencesOfGame ? kSequencesOfGame : kSequencesOfMap) {}

// Without a match the index ends up equal to the list's size, which Record() treats as no record.
// Paths are compared exactly here, including their case.
void CUIAdvSequencePage::FindRecord() {
    m_Index = kNoSequenceIndex;
    const TZRSequenceList* list = SequenceList(m_Scope);
    if (!list || !HasFile()) return;
    size_t i = 0;
    while (i < list->size() && (*list)[i].script != m_Path) ++i;
    m_Index = static_cast<uint32_t>(i);
}

// The stored index is only a shortcut: when another page deletes a sequence, the later ones move
// down, so the path at that position is checked and searched again if it differs. The pointer
// leads into the list and must not be kept across an insertion or removal.
TZRSequenceRecord* CUIAdvSequencePage::Record() {
    TZRSequenceList* list = SequenceList(m_Scope);
    if (!list || !HasFile()) return nullptr;
    if (m_Index >= list->size() || (*list)[m_Index].script != m_Path) FindRecord();
    return m_Index < list->size() ? &(*list)[m_Index] : nullptr;
}

ErrName CUIAdvSequencePage::OpenPanel() {
    // Only the game's scope is prepared on opening; the map's folder is made when a sequence is
    // first created. The file gets an empty root element, and an existing one is left alone.
    if (m_Scope == kSequencesOfGame && !FileExists(SequenceFolder(kSequencesOfGame))) {
        MakeSequenceFolder(kSequencesOfGame);
        const char* file = SequencesFilePath(kSequencesOfGame);
        if (!FileExists(file)) ReplaceSeqFile(file, "<sequences></sequences>");
    }
    if (HasFile()) {
        FindRecord();
    } else {
        SeqEnable(FindChild(kIdSeqDelete), false);
        SetToggle(this, kIdSeqAutorun, true);  // a new record may run by itself
    }
    // The default filter of text fields, but ";" separates the prerequisites' names.
    if (auto* prerequisites = GetControlAs<CUITextW>(kIdSeqPrerequisites))
        if (prerequisites->UseDefaultCharFilter()) prerequisites->SetFilter(kPrerequisitesFilter);
    const ErrName err = CUIAdvPropertyPage::OpenPanel();
    RefreshControls();
    ShowPrerequisites();
    CUIAdvPropertyDlg* holder = SeqHolderOf(m_Holder);
    if (HasFile()) {
        // The holder remembers which page was last in view, stored by Retire, so moving from one
        // sequence to the next keeps the same page open. A blank item starts on page 1 instead,
        // and does not change the remembered value.
        const uint32_t page = static_cast<uint32_t>(holder ? holder->m_SequencePage : 2);
        ShowPage(page);
        if (page == 2 && m_Desktop) m_Desktop->SetFocus(FindChild(kIdSeqScript));
    } else {
        ShowPage(1);
    }
    return err;
}

void CUIAdvSequencePage::Retire() {
    // Stored before the base class retires the page, and skipped for a page already retired or one
    // without a file.
    if (!m_Retired && HasFile())
        if (CUIAdvPropertyDlg* holder = SeqHolderOf(m_Holder)) holder->m_SequencePage = static_cast<int32_t>(Page());
    CUIAdvPropertyPage::Retire();
}

// Prerequisites are shown only while autorun is on. Hiding them does not clear the field, so
// WriteDocument still stores its text.
void CUIAdvSequencePage::ShowPrerequisites() {
    const bool shown = Toggled(this, kIdSeqAutorun);
    for (uint32_t id : {kIdSeqPrerequisites, kIdSeqPrerequisitesCaption, kIdSeqPrerequisitesFrame})
        SeqShow(FindChild(id), shown);
}

void CUIAdvSequencePage::SetMessage(const std::string& text) { WriteText(this, kIdSeqMessage, text); }

void CUIAdvSequencePage::ShowCursorPosition() {
    auto* script = GetControlAs<CUITextW>(kIdSeqScript);
    if (!script) return;
    int32_t x = 0, line = 0, column = 0, right = 0;
    script->GetCharPos(script->Cursor(), &x, &line, &column, &right);
    char text[32];
    std::snprintf(text, sizeof text, "%d,%d", static_cast<int>(line + 1), static_cast<int>(column + 1));
    if (ReadText(this, kIdSeqPosition, 31) != text) WriteText(this, kIdSeqPosition, text);
}

void CUIAdvSequencePage::ReadDocument() {
    if (TZRSequenceRecord* r = Record()) {
        WriteText(this, kIdSeqName, Cp1252ToUtf8(r->name));
        WriteText(this, kIdSeqPrerequisites, Cp1252ToUtf8(r->prerequisites));
        SetToggle(this, kIdSeqAutorun, r->autorunAllowed != 0);
        std::string script;
        ErrName err = nullptr;
        uint32_t size = 0;
        if (std::unique_ptr<char[]> bytes = ReadWholeFile(m_Path.c_str(), &err, &size)) script.assign(bytes.get(), size);
        auto* field = GetControlAs<CUITextW>(kIdSeqScript);
        m_ScriptKept = false;
        if (field) {
            // The field is read back and compared with the file's bytes, since SetText may have
            // cut or altered them. While m_ScriptKept is set, WriteDocument leaves the file alone
            // but still stores the name, prerequisites and autorun.
            field->SetText(script.c_str(), 1);
            // A text the field cannot hold whole (too long, a zero byte, not UTF-8) is not
            // written back over its file.
            m_ScriptKept = SeqFieldUtf8(field) != script;
        }
        SetMessage(m_ScriptKept ? SeqTr("The script does not fit the page; its file is left as it is") : "");
        ShowPrerequisites();
    }
    CUIAdvPropertyPage::ReadDocument();
}

void CUIAdvSequencePage::WriteDocument() {
    CUIAdvPropertyPage::WriteDocument();
    TZRSequenceRecord* r = Record();
    if (!r) return;
    // Everything is read from the controls before a file is touched.
    const std::string script = SeqFieldUtf8(GetControlAs<CUITextW>(kIdSeqScript));
    const std::string prerequisites = SeqFieldText(GetControlAs<CUITextW>(kIdSeqPrerequisites));
    const std::string name = SeqFieldText(GetControlAs<CUITextW>(kIdSeqName));
    m_WriteError = nullptr;
    if (!m_ScriptKept && IsOwnSequenceScript(m_Scope, m_Path)) {
        // A failed write is shown on the page and kept in m_WriteError, but the record below is
        // updated all the same.
        m_WriteError = ReplaceSeqFile(m_Path, script);
        if (m_WriteError) {
            char text[512];
            std::snprintf(text, sizeof text, "%s: %s", SeqTr("Could not write the script"), m_WriteError);
            SetMessage(text);
        }
    }
    r->prerequisites = prerequisites;
    r->autorunAllowed = Toggled(this, kIdSeqAutorun) ? 1 : 0;
    // Compared before the assignment, so the tree is relabelled and sorted only when the name
    // really changed. Each open dialog has its own item for the sequence, and all of them get the
    // new text.
    const bool renamed = r->name != name;
    r->name = name;
    if (renamed) {
        const std::string text = SeqItemText(name);
        ForEachSequenceItem(m_Scope, m_Path, [&](CUITreeBrowser* browser, CUITreeBrowseable*, CUITreeBrowseable* item) {
            item->SetText(text.c_str());
            browser->RecomputeWidest();
            browser->Invalidate(nullptr, 0);
        });
        SortOwnBranch();
    }
}

void CUIAdvSequencePage::SortOwnBranch() { SortChildrenByPath(SequenceBranchPath(m_Scope), true); }

void CUIAdvSequencePage::CreateSequence() {
    if (HasFile()) return;
    TZRSequenceList* list = SequenceList(m_Scope);
    if (!list) return;
    MakeSequenceFolder(m_Scope);
    const std::string path = NextSequencePath(SequenceFolder(m_Scope));
    if (path.empty()) return;
    TZRSequenceRecord record;
    record.name = SeqFieldText(GetControlAs<CUITextW>(kIdSeqName));
    record.script = path;
    record.autorunAllowed = 1;
    // The record must be in the list and m_Path set before WriteDocument is called further down,
    // because that finds its record by path and writes the script to it.
    list->push_back(record);
    m_Index = static_cast<uint32_t>(list->size() - 1);
    m_Path = path;
    const std::string text = SeqItemText(record.name);
    CUIAdvBrowseable* item = AdvItem();
    CBrowseable* branch = item ? item->GetParent() : nullptr;
    // The blank item the user was editing turns into the new sequence's item, so this page stays
    // attached to it. A fresh blank item then takes its place in the same branch.
    if (item) {
        item->SetName(m_Path.c_str());
        item->SetText(text.c_str());
    }
    CUIAdvPropertyDlg* holder = SeqHolderOf(m_Holder);
    CUITreeBrowser* ownBrowser = holder ? holder->GetBrowser() : nullptr;
    if (ownBrowser && branch)
        ownBrowser->AddItem(RegisterTreeItem(new CUIAdvSequenceBrowseable(nullptr, nullptr, m_Scope)), branch, kAddLastChild);
    const std::string filePath = m_Path;
    const int32_t scope = m_Scope;
    AddItemByPath(
        SequenceBranchPath(m_Scope),
        [&](CUIAdvBrowseable* parent) -> CUIAdvBrowseable* {
            // This dialog's branch already has the converted item, so null is returned to add
            // nothing there; the other dialogs get a new item.
            if (parent == branch) return nullptr;
            return new CUIAdvSequenceBrowseable(text.c_str(), filePath.c_str(), scope);
        },
        kPathAddBeforeLast);
    // Needed here because the record already has its final name: WriteDocument sees no renaming
    // and does not sort.
    SortOwnBranch();
    SeqEnable(FindChild(kIdSeqDelete), true);
    WriteDocument();
    // Announced with the next apply; it also marks the document modified.
    SetModified(kSortSeqSection);
}

void CUIAdvSequencePage::DeleteSequence() {
    if (!HasFile()) return;
    TZRSequenceList* list = SequenceList(m_Scope);
    // Called only to bring m_Index up to date, since the erase below goes by position and an old
    // index could hit another sequence.
    Record();
    if (IsOwnSequenceScript(m_Scope, m_Path)) FileDelete(m_Path.c_str());
    if (list && m_Index < list->size()) list->erase(list->begin() + m_Index);
    // Copied because m_Path is cleared before the items are looked up by it.
    const std::string path = m_Path;
    const int32_t scope = m_Scope;
    // The page goes with its item: it writes nothing more.
    m_Dirty = false;
    m_Pending.clear();
    m_Path.clear();
    m_Index = kNoSequenceIndex;
    ForEachSequenceItem(scope, path, [](CUITreeBrowser* browser, CUITreeBrowseable* branch, CUITreeBrowseable* item) {
        // The selection moves off the item before it is removed, to the sibling just before it, or
        // to the branch itself when the item comes first.
        if (browser->GetSelected() == item) {
            CUITreeBrowseable* previous = nullptr;
            for (CUITreeBrowseable* c = branch->FirstChildItem(); c && c != item; c = c->NextItem()) previous = c;
            browser->SelectItem((previous ? previous : branch)->Node());
        }
        browser->RemoveItem(item);
    });
    // Records behind the erased one have moved down by one, so the other pages are told to find
    // theirs again.
    BroadcastSectionChanged(this, kReindexSeqSection);
}

bool CUIAdvSequencePage::CheckSequenceScript() {
    auto* field = GetControlAs<CUITextW>(kIdSeqScript);
    // Checks the text in the field, not the file, so edits not yet stored are covered. On failure
    // the cursor goes to the reported place and the field takes the focus.
    const TZRSeqScriptCheck check = CheckSequenceText(SeqFieldUtf8(field));
    SetMessage(check.message);
    if (!check.passed && field) {
        if (check.line >= 0) field->GoToLine(check.line, check.column < 0 ? 0 : check.column, 1, 0);
        if (m_Desktop) m_Desktop->SetFocus(field);
        ShowCursorPosition();
    }
    return check.passed;
}

void CUIAdvSequencePage::OnChange() {
    // The section name is "seq" followed by the script path, so only pages showing the same
    // sequence reread it in OnSectionChanged. Without a file, the first change creates the
    // sequence instead.
    if (HasFile()) SetModified(kSeqSectionPrefix + m_Path);
    else CreateSequence();
}

void CUIAdvSequencePage::OnSectionChanged(const std::string& section) {
    if (HasFile() && section == kSeqSectionPrefix + m_Path) ReadDocument();
    else if (section == kReindexSeqSection) FindRecord();
    else if (section == kSortSeqSection) SortOwnBranch();
}

intptr_t CUIAdvSequencePage::OnEvent(TEvent* event) {
    const uint32_t id = EventSourceId(event);
    const uint32_t code = event->code;
    // The message and position fields are written by the page itself; counting their changes as
    // edits would mark the sequence modified, or create one, without the user typing anything.
    if (code == TN_CHANGED && id != kIdSeqMessage && id != kIdSeqPosition) {
        // The message from the last check no longer fits an edited script and is cleared, but the
        // notice that the file is left as it is stays while that holds.
        if (id == kIdSeqScript && !m_ScriptKept) SetMessage("");
        OnChange();
    } else if (code == BN_CLICK && id == kIdSeqDelete) {
        DeleteSequence();
        // The click is not passed on, because the page's item has just been removed from the tree.
        return 0;
    } else if (code == BN_CLICK && id == kIdSeqAutorun) {
        ShowPrerequisites();
        OnChange();
    } else if (code == BN_CLICK && id == kIdSeqCheck) {
        CheckSequenceScript();
    } else if (code != kPageTimerEvent) {
        ShowCursorPosition();
    }
    return CUIAdvPropertyPage::OnEvent(event);
}

void CUIAdvSequencePage::OnKey(uint32_t code, uint32_t keyHigh, uint32_t keyLow) {
    const bool release = code == EV_KEYUP || code == EV_KEYUP + EV_PARENT_OFFSET;
    CWindowSystem* keys = m_Desktop ? m_Desktop->WindowSystem() : nullptr;
    // The lookup uses the plain key-up code even when a child passed the key on with the parent
    // offset, so the shortcut also works while a field has the focus.
    if (release && GetActionTable().LookupKey(EV_KEYUP, static_cast<int32_t>(keyHigh), static_cast<int32_t>(keyLow),
                                              keys) == kSeqCheckAction) {
        // The script's page comes up first, so that the focus and cursor set by a failed check
        // land in a visible field.
        if (Page() != 2) ShowPage(2);
        CheckSequenceScript();
        return;
    }
    CUIAdvPropertyPage::OnKey(code, keyHigh, keyLow);
}

/*
 * Edits dialog templates as plain text and shows the dialog the text describes. InsertControlText
 * and JumpTarget work on a string alone, by line offsets, and CUIDialogEditDlg passes its text
 * control's content to them. OpenFile switches from browsing to editing; later changes of the text
 * post a delayed refresh that deletes the preview window and builds a new one. m_Mode decides
 * which buttons and keys count, and m_Loading tells a loaded text from an edited one. AskToSave
 * runs before the text is given up for another file, a folder or closing.
 */
#include "editor/tools/dialog_edit_dlg.h"

#include "editor/tools/dev_lists.h"
#include "editor/tools/save_dialogs.h"
#include "editor/tools/script_edit_dlg.h"
#include "engine/core/hash_ini.h"
#include "engine/core/log.h"
#include "engine/core/text.h"
#include "engine/files/file_utils.h"
#include "engine/files/mounts.h"
#include "engine/graphics/desktop.h"
#include "engine/graphics/event_codes.h"
#include "engine/graphics/window_system.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_list.h"
#include "engine/ui/ui_template.h"
#include "engine/ui/ui_template_loaders.h"
#include "engine/ui/ui_text.h"
#include "game/objects/obj_script_types.h"
#include "script/game/script_modules.h"
#include "script/module_natives.h"
#include "script/script_engine.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

namespace dialog_edit_detail {

const char kCaption[] = "Dialog Editor";
constexpr uint32_t kKeyF2 = 0x71;
constexpr uint32_t kKeyS = 'S';
// Passed to PostEvent after a text change, so the preview is rebuilt later and not inside the
// change event itself.
constexpr int32_t kRefreshDelay = 200;

// Offsets into the text that was split, so they hold just until that text changes.
struct TLine {
    size_t start, end;  // end: before the line break
};

// Gives at least one line, even for an empty text, and a text that ends in a line break gets an
// empty last line. "a\r\nb" gives {0, 1} and {3, 4}.
std::vector<TLine> SplitLines(const std::string& text) {
    std::vector<TLine> lines;
    size_t start = 0;
    for (;;) {
        const size_t nl = text.find('\n', start);
        size_t end = nl == std::string::npos ? text.size() : nl;
        const size_t next = nl == std::string::npos ? std::string::npos : nl + 1;
        // The '\r' is left out of the line, while `next` was already taken from the '\n', so the
        // following line still starts in the right place.
        if (end > start && text[end - 1] == '\r') --end;
        lines.push_back({start, end});
        if (next == std::string::npos) break;
        start = next;
    }
    return lines;
}

std::string Trim(const std::string& s) {
    // The casts below matter for non-ASCII text: std::isspace is undefined for a negative char.
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

std::string LineText(const std::string& text, const TLine& l) { return text.substr(l.start, l.end - l.start); }

// The section name of a header line ("[name]"), or false.
bool HeaderName(const std::string& line, std::string* name) {
    const std::string t = Trim(line);
    if (t.size() < 2 || t[0] != '[') return false;
    // What follows the first ']' is ignored, so "[OK] ; note" names OK. "[]" counts as a header
    // with an empty name.
    const size_t close = t.find(']');
    if (close == std::string::npos) return false;
    *name = t.substr(1, close - 1);
    return true;
}

bool EndsWithNoCase(const std::string& s, const char* suffix) {
    const size_t n = std::strlen(suffix);
    // The length test comes first, or the pointer would land before the start of a short string.
    return s.size() >= n && StrCompareNoCase(s.c_str() + s.size() - n, suffix) == 0;
}

// The control named by a line of the control list: the part before "=", trimmed.
std::string ListedName(const std::string& line) {
    std::string t = line;
    // What stays is the part before the first ';' or '=': "OK= ; main" gives "OK", and a line that
    // starts with ';' gives an empty name.
    const size_t semi = t.find(';');
    if (semi != std::string::npos) t.resize(semi);
    const size_t eq = t.find('=');
    if (eq != std::string::npos) t.resize(eq);
    return Trim(t);
}

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The position of `word` in `line` as a whole word (ASCII case ignored), or npos.
size_t FindWord(const std::string& line, const std::string& word) {
    // An empty word would otherwise match beside the first non-word character.
    if (word.empty()) return std::string::npos;
    for (size_t i = 0; i + word.size() <= line.size(); ++i) {
        if (StrCompareNoCase(line.substr(i, word.size()).c_str(), word.c_str()) != 0) continue;
        // Letters, digits and '_' on either side rule a match out: "OK" is found in "OK=" but not
        // in "BOOK=" or "OK_2=".
        const bool before = i == 0 || !IsWordChar(line[i - 1]);
        const bool after = i + word.size() == line.size() || !IsWordChar(line[i + word.size()]);
        if (before && after) return i;
    }
    return std::string::npos;
}

// Up to `count` integers of a value "a, b, c"; false when fewer were found.
bool ReadInts(const char* value, int32_t* out, int count) {
    if (!value) return false;
    const char* p = value;
    for (int i = 0; i < count; ++i) {
        while (*p == ' ' || *p == '\t' || *p == ',') ++p;
        char* end = nullptr;
        // Base 0 reads decimal and 0x numbers alike, so "0x2005" gives 8197. When no number
        // follows, the values read so far stay in `out` and the rest keep what the caller put
        // there.
        const long v = std::strtol(p, &end, 0);
        if (end == p) return false;
        out[i] = static_cast<int32_t>(v);
        p = end;
    }
    return true;
}

// A key of a control's section, or of the section it names as its "Template".
const char* ControlValue(const CHashIni& ini, const std::string& section, const char* key) {
    // The control's own value wins. The template is followed one step: a "Template" key inside the
    // named section is not looked at.
    if (const char* v = ini.GetValue(section.c_str(), key)) return v;
    if (const char* base = ini.GetValue(section.c_str(), "Template")) return ini.GetValue(base, key);
    return nullptr;
}

int DialogEditorN(CScriptStack&, const ScriptOperand&) {
    OpenDialogEditor(kDialogEditDefaultFolder);
    return kNativeDone;
}

int DialogEditorFolderN(CScriptStack& st, const ScriptOperand&) {
    std::string folder;
    {
        // The text is copied out in its own block, so the argument object is gone before the
        // editor opens.
        const ScriptStrArg arg(st);
        folder = arg.Text() ? arg.Text() : "";
    }
    OpenDialogEditor(folder);
    return kNativeDone;
}

// Registration order, frozen.
const TModuleNative kDialogEditorNatives[] = {
    SigNative(DialogEditorN, "_DialogEditor", "void"),
    SigNative(DialogEditorFolderN, "_DialogEditor", "void, str folder"),
    SigNative(DialogEditorN, "_de", "void"),
};

// The preview tells the editor when it goes (the user may close it).
class CDialogPreview : public CUITemplateDialog {
public:
    CDialogPreview(CWindow* parent, CUITemplateDialog** owner)
        : CUITemplateDialog(parent, TRect16{0, 0, 0, 0}, 0), m_Owner(owner) {}
    // The comparison with `this` leaves the owner's pointer alone when it already holds another
    // preview.
    ~CDialogPreview() override {
        if (m_Owner && *m_Owner == this) *m_Owner = nullptr;
    }

private:
    CUITemplateDialog** m_Owner;
};

}  // namespace dialog_edit_detail

using namespace dialog_edit_detail;

// All checks and offsets are done before the first insert, which is why a refusal leaves the text
// as it was and why the offsets in `lines` are still right when they are used.
const char* InsertControlText(std::string* text, const std::string& controlTemplate, const TControlInsert& in) {
    if (Trim(in.name).empty() || Trim(in.relative).empty()) return kInsertFieldsMessage;
    const std::string name = Trim(in.name), relative = Trim(in.relative);
    CHashIni ini(100, 1000);
    ini.ReadText(text->data(), text->size());
    // The lookup ignores case, so "title" collides with an existing [Title].
    if (ini.FindSection(name.c_str())) return kInsertExistsMessage;
    if (!ini.FindSection(relative.c_str())) return kInsertFailedMessage;

    int32_t r[4] = {0, 0, 0, 0};
    if (!ReadInts(ControlValue(ini, relative, "RectWH"), r, 4)) return kInsertFailedMessage;
    // The rectangle is required but the alignments are optional: where a value is missing from the
    // control and its template, the preset {0, 1, 0} stays.
    int32_t h[3] = {0, 1, 0}, v[3] = {0, 1, 0};
    ReadInts(ControlValue(ini, relative, "HAlign"), h, 3);
    ReadInts(ControlValue(ini, relative, "VAlign"), v, 3);
    const int32_t d = in.distance;
    int32_t left = r[0], top = r[1], width = r[2], height = r[3];
    // Both comparisons are strict, so a tie such as {1, 1, 0} is left as it is.
    auto middleLargest = [](const int32_t* a) { return a[1] > a[0] && a[1] > a[2]; };
    // The new control takes the relative one's size and is shifted by that size plus the distance;
    // placement 4 shrinks it on all sides instead. From 10, 100, 80, 20 with distance 4, placement
    // 1 gives top 100 + 20 + 4 = 124. An alignment of {0, 1, 0} turns into {0, 0, 1} above or left
    // and {1, 0, 0} below or right.
    switch (in.placement) {
    case 0:
        top -= height + d;
        if (middleLargest(v)) std::swap(v[1], v[2]);
        break;
    case 1:
        top += height + d;
        if (middleLargest(v)) std::swap(v[0], v[1]);
        break;
    case 2:
        left -= width + d;
        if (middleLargest(h)) std::swap(h[1], h[2]);
        break;
    case 3:
        left += width + d;
        if (middleLargest(h)) std::swap(h[0], h[1]);
        break;
    case 4:
        left += d, top += d, width -= 2 * d, height -= 2 * d;
        break;
    default:
        return kInsertFailedMessage;
    }

    // The lines of the text: the control list, the relative control's line in it and the
    // section after the relative control's.
    const std::vector<TLine> lines = SplitLines(*text);
    size_t listHeader = lines.size();
    // The control list is the first section whose name ends in "bjects", in upper or lower case,
    // such as [Dlg Objects].
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string n;
        if (HeaderName(LineText(*text, lines[i]), &n) && EndsWithNoCase(n, "bjects")) {
            listHeader = i;
            break;
        }
    }
    if (listHeader == lines.size()) return kInsertFailedMessage;
    size_t relativeLine = lines.size();
    std::vector<std::string> listed;
    for (size_t i = listHeader + 1; i < lines.size(); ++i) {
        std::string n;
        if (HeaderName(LineText(*text, lines[i]), &n)) break;
        const std::string line = LineText(*text, lines[i]);
        const std::string control = ListedName(line);
        if (!control.empty()) listed.push_back(control);
        // The first line that mentions the relative control is kept, but the loop runs on to the
        // end of the list because `listed` is needed for the id below.
        if (relativeLine == lines.size() && FindWord(line, relative) != std::string::npos) relativeLine = i;
    }
    if (relativeLine == lines.size()) return kInsertFailedMessage;  // BADPARAMS: not listed
    size_t relativeSection = lines.size(), following = lines.size();
    // The first header with the relative control's name is found, then the next header of whatever
    // name. The new section goes in front of that one, so it lands right behind the relative
    // control's section.
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string n;
        if (!HeaderName(LineText(*text, lines[i]), &n)) continue;
        if (relativeSection == lines.size()) {
            if (StrCompareNoCase(n.c_str(), relative.c_str()) == 0) relativeSection = i;
        } else {
            following = i;
            break;
        }
    }
    if (following == lines.size()) return kInsertFailedMessage;  // INVALIDFORMAT: no section follows

    // One more than the largest id of a plain control on the page, 0x2002 on a page without
    // one. Ids with a kind byte (title 0x1007F, closing buttons, radio groups, page tabs) are
    // not counted: one more than the title would make a closing button.
    uint32_t id = 0;
    // An id holds the page in its top byte and the kind in the next one. With page 0, 0x2005 leads
    // to 0x2006, while 0x1007F is passed over because its kind byte is 1. A control without an
    // "Id" of its own is passed over too.
    for (const std::string& control : listed) {
        int32_t value = 0;
        if (!ReadInts(ini.GetValue(control.c_str(), "Id"), &value, 1)) continue;
        const uint32_t u = static_cast<uint32_t>(value);
        if (((u >> 16) & 0xFF) != 0) continue;
        if ((u >> 24) == static_cast<uint32_t>(in.page) && u + 1 > id) id = u + 1;
    }
    if (id == 0) id = 0x2002;

    char tail[256];
    // The buffer is large enough for extreme values: a %d prints at most 11 characters and the id
    // 8, which makes 171 characters in all.
    std::snprintf(tail, sizeof tail, "RectWH = %d, %d, %d, %d\nHAlign = %d, %d, %d\nVAlign = %d, %d, %d\nId = 0x%X\n\n", left,
                  top, width, height, h[0], h[1], h[2], v[0], v[1], v[2], id);
    std::string entry = controlTemplate;
    // Without this break, the "RectWH" line would be glued to the last line of a control template
    // that does not end in one.
    if (!entry.empty() && entry.back() != '\n') entry += '\n';
    const std::string section = "[" + name + "]\n" + entry + tail;
    const std::string relativeText = LineText(*text, lines[relativeLine]);
    // The new list entry copies the relative line's style: it gets a "=" when that line has one.
    const std::string listEntry = name + (relativeText.find('=') != std::string::npos ? "=" : "");

    // The later position first, so the earlier one stays where it was found.
    const size_t sectionAt = lines[following].start;
    size_t listAt = relativeLine + 1 < lines.size() ? lines[relativeLine + 1].start : text->size();
    std::string listInsert = listEntry + "\n";
    // The relative line is the last one and has no line break after it, so the entry brings its
    // own break in front and goes to the end of the text.
    if (relativeLine + 1 >= lines.size()) listInsert = "\n" + listEntry;
    // Inserting at the earlier place first would shift the later offset by the length of the
    // inserted text. The else branch serves templates whose control sections stand before the
    // list.
    if (sectionAt >= listAt) {
        text->insert(sectionAt, section);
        text->insert(listAt, listInsert);
    } else {
        text->insert(listAt, listInsert);
        text->insert(sectionAt, section);
    }
    return nullptr;
}

// The section that holds the cursor decides the direction: a line of the control list leads to
// that control's header, and another section leads to its name in the list. The results are
// written just on success.
bool JumpTarget(const std::string& text, size_t cursor, size_t* start, size_t* end) {
    const std::vector<TLine> lines = SplitLines(text);
    size_t at = 0;
    while (at + 1 < lines.size() && lines[at + 1].start <= cursor) ++at;
    std::string section;
    size_t header = lines.size();
    for (size_t i = at + 1; i-- > 0;)
        if (HeaderName(LineText(text, lines[i]), &section)) {
            header = i;
            break;
        }
    if (header == lines.size()) return false;
    if (EndsWithNoCase(section, " objects")) {
        const std::string control = ListedName(LineText(text, lines[at]));
        // A blank or comment line names no control, and the list's own header is not an entry.
        if (control.empty() || at == header) return false;
        for (size_t i = 0; i < lines.size(); ++i) {
            std::string n;
            if (HeaderName(LineText(text, lines[i]), &n) && StrCompareNoCase(n.c_str(), control.c_str()) == 0) {
                *start = lines[i].start;
                *end = lines[i].end;
                return true;
            }
        }
        return false;
    }
    // Just the first control list is searched. A section that it does not name, such as the
    // dialog's own [Dlg], leads nowhere.
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string n;
        if (!HeaderName(LineText(text, lines[i]), &n) || !EndsWithNoCase(n, "bjects")) continue;
        for (size_t k = i + 1; k < lines.size(); ++k) {
            std::string m;
            const std::string line = LineText(text, lines[k]);
            if (HeaderName(line, &m)) break;
            // Start and end are set equal below, so Jump places the cursor at the name without
            // selecting it.
            const size_t w = FindWord(line, section);
            if (w != std::string::npos) {
                *start = *end = lines[k].start + w;
                return true;
            }
        }
        return false;
    }
    return false;
}

CUIDialogEditDlg::CUIDialogEditDlg(CWindow* desktop, const std::string& folder)
    : CUITemplateDialog(desktop, TRect16{500, 80, 1000, 690}, 0) {
    // A failed load is logged and construction goes on, so the control pointers fetched below can
    // be null.
    if (ErrName err = LoadFromFile(kDialogEditTemplate, nullptr, nullptr, kUITypeTable))
        LogMessage("Could not load %s: %s", kDialogEditTemplate, err);
    m_List = GetControlAs<CUISList>(kDlgEditList);
    m_Text = GetControlAs<CUITextW>(kDlgEditText);
    m_Title = GetControlAs<CUITextW>(kIdTitle);
    m_PathField = GetControlAs<CUITextW>(kDlgEditPath);
    // FillList adds texts made by StrDuplicate, which the list has to free, so the free function
    // is set before the first fill.
    if (m_List) m_List->SetFreeItem(FreeItemText);
    Open();
    SetRect(TRect16{500, 80, 1000, 690}, 1, 1);
    // m_Path holds the folder while browsing and the whole file path while editing.
    m_Path = folder;
    SetPathField(folder);
    FillList(folder);
    AddCreateButtons();
    UpdateTitle();
    ModifyStyle(WS_VISIBLE, 0, 1);
    if (desktop) desktop->BringChildToTop(this, 1);
}

// The preview is a child of the editor's parent, so the editor has to delete it itself. Its
// destructor writes to m_Preview, which still exists while this body runs. If the user has closed
// the preview, the pointer is null and nothing happens.
CUIDialogEditDlg::~CUIDialogEditDlg() { delete m_Preview; }

// Writes a template text in memory, one section for each ".tml" file, and loads each section as a
// button. A button's id is kDlgEditCreateFirst plus the file's index; OnEvent lists the folder
// again to turn the id back into a name, so both places must filter alike.
void CUIDialogEditDlg::AddCreateButtons() {
    std::vector<std::string> names;
    for (const std::string& n : ListFolderNames(kControlTemplateFolder))
        if (EndsWithNoCase(n, ".tml")) names.push_back(n.substr(0, n.size() - 4));
    std::string ini;
    for (size_t n = 0; n < names.size(); ++n) {
        // Two columns, with rows 21 apart: button 3 stands at x = 213, y = 237 + 21 = 258.
        const int32_t x = n % 2 == 0 ? 121 : 213, y = 237 + 21 * static_cast<int32_t>(n / 2);
        char section[512];
        std::snprintf(section, sizeof section,
                      "[Create%zu]\nType=ImageButton\nId=0x%X\nRectWH=%d, %d, 85, 18\nText=Create %s\nFont=%s\n"
                      "XFrames=4\nImageType=CBAAD\nColorLeft=220, 210, 170\nColorRight=40, 36, 24\nColorFill=90, 82, 58\n"
                      "FontColor=240, 236, 210\n",
                      n, static_cast<unsigned>(kDlgEditCreateFirst + n), x, y, names[n].c_str(), kDialogEditButtonFont);
        ini += section;
    }
    CHashIni table(32, 128);
    table.ReadText(ini.data(), ini.size());
    for (size_t n = 0; n < names.size(); ++n) {
        const std::string section = "Create" + std::to_string(n);
        CUITemplate reader(&table, "Create Params", section.c_str());
        CWindow* slot = nullptr;
        // A button that fails is left out without shifting the others, since ids come from `n` and
        // not from the number of buttons made.
        if (ErrName err = LoadControl(&slot, this, &reader, kUITypeTable)) {
            LogMessage("Dialog editor: cannot make the button for %s (%s)", names[n].c_str(), err);
            continue;
        }
        ++m_CreateButtons;
    }
}

void CUIDialogEditDlg::SetPathField(const std::string& text) {
    if (m_PathField) SetControlText(m_PathField, text);
}

std::string CUIDialogEditDlg::PathField() const { return GetControlText(m_PathField); }

std::string CUIDialogEditDlg::GetTitle() const {
    if (m_Mode != kEditing) return kCaption;
    return std::string(kCaption) + " (" + m_Path + ")" + (m_Modified ? " *" : "");
}

void CUIDialogEditDlg::UpdateTitle() {
    if (m_Title) m_Title->SetText(GetTitle().c_str(), 1);
}

void CUIDialogEditDlg::Message(const char* text) {
    m_LastMessage = text ? text : "";
    ShowEditorMessage(text);
}

// True means that the caller may give up the text. "Yes" counts just when the save worked, "No"
// drops the modified mark, and any other answer keeps everything as it is.
bool CUIDialogEditDlg::AskToSave() {
    if (m_Mode != kEditing || !m_Modified) return true;
    const int32_t answer = AskYesNoCancel("Save changes?");
    if (answer == kAnswerYes) return Save() == nullptr;
    if (answer == kAnswerNo) {
        m_Modified = false;
        UpdateTitle();
        return true;
    }
    return false;
}

bool CUIDialogEditDlg::FillList(const std::string& folder) {
    if (!m_List || !IsMountedPattern(folder)) return false;
    std::string path = folder;
    TFindData fd;
    const ErrName err = FileFindFirst(&fd, path.c_str());
    FileFindClose(&fd);
    // An empty folder is not a failure; the list is then simply emptied.
    if (err && err != ERR_NOMOREFILES) return false;
    // Old items go after the folder has been probed, so a failed call leaves the list alone.
    m_List->RemoveItems(0, m_List->ItemCount(), 0);
    for (const std::string& name : ListFolderNames(path))
        if (EndsWithNoCase(name, ".ini")) m_List->AddItem(StrDuplicate(name.c_str()), nullptr, 0, 0, m_List->ItemCount(), 0);
    m_List->SetItemCount(m_List->ItemCount(), 1);
    return true;
}

bool CUIDialogEditDlg::OpenFile(const std::string& path) {
    // The path is checked before the question, so a refused path does not ask about saving. The
    // field then shows the current path again.
    if (!IsMountedPattern(path) || !AskToSave()) {
        SetPathField(m_Path);
        return false;
    }
    ErrName err = nullptr;
    uint32_t size = 0;
    std::unique_ptr<char[]> data = ReadWholeFile(path.c_str(), &err, &size);
    if (!data) {
        LogMessage("Dialog editor: cannot read %s (%s)", path.c_str(), err ? err : "");
        Message("Error loading INI file");
        SetPathField(m_Path);
        return false;
    }
    m_Path = path;
    SetPathField(path);
    // Must be set before the text is replaced: OnEvent uses up the resulting TN_CHANGED by this
    // flag, without marking the file modified or posting a refresh.
    m_Loading = true;
    SetControlText(m_Text, std::string(data.get(), size));
    m_Modified = false;
    // Path and mode come before RebuildPreview, which takes the section names from m_Path and
    // builds nothing while browsing.
    m_Mode = kEditing;
    ShowPage(2);
    RebuildPreview();
    UpdateTitle();
    return true;
}

ErrName CUIDialogEditDlg::Save() {
    // While browsing, m_Path is a folder and there is nothing to write.
    if (m_Mode != kEditing) return ERR_BADPARAMS;
    const std::string text = GetControlText(m_Text);
    // The old file or the new one at every moment, never a cut one.
    const ErrName err = text.size() > UINT32_MAX ? ERR_WRITEFAIL : WriteFileReplacing(m_Path.c_str(), [&](CFile* file) {
        return file->Write(text.data(), static_cast<uint32_t>(text.size()));
    });
    // m_Modified stays set on failure, so AskToSave answers false and the caller keeps the unsaved
    // text.
    if (err) {
        Message("Error saving INI file");
        return err;
    }
    m_Modified = false;
    UpdateTitle();
    return nullptr;
}

void CUIDialogEditDlg::RebuildPreview() {
    // Left greater than right marks "no earlier preview". Otherwise the old window's place and
    // page are carried over, so a refresh does not move the dialog the user is looking at.
    TRect16 rect{1, 1, 0, 0};
    uint32_t page = 1;
    if (m_Preview) {
        rect = m_Preview->Rect();
        page = m_Preview->Page() ? m_Preview->Page() : 1;
        delete m_Preview;  // clears m_Preview
    }
    // The old preview is already gone here, so a call in browsing mode just removes it.
    if (m_Mode != kEditing) return;
    std::string name, params;
    TemplateNamesFromPath(m_Path.c_str(), &name, &params);
    const std::string text = GetControlText(m_Text);
    CHashIni ini(100, 1000);
    ini.ReadText(text.data(), text.size());
    CUITemplate reader(&ini, params.c_str(), name.c_str());
    if (reader.Section().empty()) return;
    auto* preview = new CDialogPreview(Parent(), &m_Preview);
    // Stored before loading. A load error is logged and the window is still opened with what could
    // be made.
    m_Preview = preview;
    if (ErrName err = preview->LoadTemplate(&reader, kUITypeTable)) LogMessage("Dialog editor: preview of %s: %s", m_Path.c_str(), err);
    preview->Open();
    if (rect.left <= rect.right) preview->SetRect(rect, 1, 1);
    else preview->SetRect(OffsetRect16(preview->Rect(), 50, 100), 1, 1);
    preview->ShowPage(page);
    preview->ModifyStyle(WS_VISIBLE, 0, 1);
    // The new preview was opened last, so the editor is raised again to stay in front of it.
    if (Parent()) Parent()->BringChildToTop(this, 1);
}

void CUIDialogEditDlg::Jump() {
    if (!m_Text) return;
    const std::string text = GetControlText(m_Text);
    size_t start = 0, end = 0;
    // A negative cursor would turn into a huge size_t, hence the lower limit of 0.
    if (!JumpTarget(text, static_cast<size_t>(std::max(0, m_Text->Cursor())), &start, &end)) return;
    m_Text->SetCursor(static_cast<int32_t>(start), 0, 0);
    if (end > start) m_Text->SetCursor(static_cast<int32_t>(end), 1, 1);
    m_Text->EnsureVisible(m_Text->Cursor(), 1);
}

void CUIDialogEditDlg::InsertFromTemplate(const std::string& name) {
    if (m_Mode != kEditing) return;
    const std::string path = std::string(kControlTemplateFolder) + name + ".tml";
    ErrName err = nullptr;
    uint32_t size = 0;
    std::unique_ptr<char[]> data = ReadWholeFile(path.c_str(), &err, &size);
    if (!data) {
        Message(kNoTemplateMessage);
        return;
    }
    TControlInsert in;
    in.name = GetControlText(GetControlAs<CUITextW>(kDlgEditName));
    in.relative = GetControlText(GetControlAs<CUITextW>(kDlgEditRelative));
    // An empty or non-numeric field gives 0, here and for the page.
    in.distance = std::atoi(GetControlText(GetControlAs<CUITextW>(kDlgEditDistance)).c_str());
    in.page = std::atoi(GetControlText(GetControlAs<CUITextW>(kDlgEditPage)).c_str());
    const int32_t radio = GetRadioIndex(kDlgEditPlacement);
    // The radio index starts at 1 and placements at 0: index 3 gives placement 2, to the left.
    // With nothing chosen, the control goes below.
    in.placement = radio > 0 ? radio - 1 : 1;
    std::string text = GetControlText(m_Text);
    if (const char* message = InsertControlText(&text, std::string(data.get(), size), in)) {
        Message(message);
        return;
    }
    // m_Loading is not set here, so the change counts as an edit and marks the file modified.
    SetControlText(m_Text, text);
    RebuildPreview();
}

intptr_t CUIDialogEditDlg::OnEvent(TEvent* event) {
    auto* source = static_cast<CWindow*>(event->source);
    const uint32_t id = source ? source->GetId() : 0;
    switch (event->code) {
    case LN_SELCHANGED:
        if (m_List && source == m_List && m_Mode == kBrowsing) {
            const TListItem* item = m_List->Item(m_List->GetFirstSelected());
            if (item && item->text) {
                std::string folder = m_Path;
                // A folder may have been given without its last slash: "dlgs" and "Dlg.ini" make
                // "dlgs/Dlg.ini". An empty path gets no slash.
                if (!folder.empty() && folder.back() != '/') folder += '/';
                OpenFile(folder + item->text);
            }
        }
        break;
    case TN_CHANGED:
        if (m_Text && source == m_Text) {
            // The change that comes from loading clears m_Loading and does nothing else. The first
            // real edit sets the mark and the title; later ones just post another refresh.
            if (!m_Loading) PostEvent(this, kDlgEditRefresh, 0, 0, kRefreshDelay);
            if (m_Modified || m_Loading) {
                m_Loading = false;
            } else {
                m_Modified = true;
                UpdateTitle();
            }
        }
        break;
    case TN_ENTER:
        if (m_PathField && source == m_PathField) {
            const std::string path = Trim(PathField());
            // A final slash means a folder to list; anything else is opened as a file.
            if (!path.empty() && path.back() == '/') {
                // The question comes first, so "Cancel" leaves the list untouched. The mode is
                // switched before RebuildPreview so that this call removes the preview.
                if (AskToSave() && FillList(path)) {
                    m_Path = path;
                    m_Mode = kBrowsing;
                    ShowPage(1);
                    RebuildPreview();
                    UpdateTitle();
                } else {
                    SetPathField(m_Path);
                }
            } else {
                OpenFile(path);
            }
            return 0;
        }
        break;
    case kDlgEditRefresh:
        RebuildPreview();
        return 0;
    case BN_CLICK:
        if (id >= kIdCloseFirst && id <= kIdCloseLast) {
            // Returning here keeps the click from the base class, so the dialog stays open;
            // otherwise the base class handles the closing.
            if (!AskToSave()) return 0;
            break;
        }
        if (id >= kDlgEditCreateFirst && id <= kDlgEditCreateLast && m_Mode == kEditing) {
            // The buttons follow the control templates in search order.
            std::vector<std::string> names;
            for (const std::string& n : ListFolderNames(kControlTemplateFolder))
                if (EndsWithNoCase(n, ".tml")) names.push_back(n.substr(0, n.size() - 4));
            const size_t n = id - kDlgEditCreateFirst;
            // The folder is listed anew at each click, so the index may be past the end when files
            // have gone since the buttons were made.
            if (n < names.size()) InsertFromTemplate(names[n]);
            return 0;
        }
        if (id == kDlgEditParent) {
            // Cuts the last part off: "dlgs/Dlg.ini" gives "dlgs/", "a/b/" gives "a/", and "dlgs/"
            // gives an empty path.
            std::string path = m_Path;
            if (!path.empty() && path.back() == '/') path.pop_back();
            const size_t slash = path.find_last_of('/');
            path = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
            if (AskToSave() && FillList(path)) {
                m_Path = path;
                m_Mode = kBrowsing;
                SetPathField(path);
                ShowPage(1);
                RebuildPreview();
                UpdateTitle();
            } else {
                SetPathField(m_Path);
            }
            return 0;
        }
        if (id == kDlgEditSave && m_Mode == kEditing) {
            // The result can be ignored because Save shows its own message on failure.
            Save();
            return 0;
        }
        if (id == kDlgEditJump && m_Mode == kEditing) {
            Jump();
            return 0;
        }
        break;
    default:
        break;
    }
    return CUITemplateDialog::OnEvent(event);
}

void CUIDialogEditDlg::OnKey(uint32_t code, uint32_t keyHigh, uint32_t keyLow) {
    if ((code == EV_KEYDOWN || code == EV_KEYDOWN + EV_PARENT_OFFSET) && m_Mode == kEditing) {
        CWindowSystem* ws = Desktop() ? Desktop()->WindowSystem() : nullptr;
        // Without a window system Ctrl counts as not pressed, so saving by key is off while F2
        // still works.
        const bool ctrl = ws && ws->IsKeyDown(kVirtualKeyCtrl);
        if (keyHigh == kKeyF2) {
            Jump();
            return;
        }
        if (ctrl && (keyHigh == kKeyS || keyHigh == 's')) {
            Save();
            return;
        }
    }
    CUITemplateDialog::OnKey(code, keyHigh, keyLow);
}

CUIDialogEditDlg* OpenDialogEditor(const std::string& folder) {
    // Wildcards are refused apart from the mount check, because file names are appended to this
    // folder to form the path to open.
    if (!IsMountedPattern(folder) || folder.find_first_of("*?") != std::string::npos) {
        LogMessage("_DialogEditor: the folder '%s' is not inside the mounts", folder.c_str());
        return nullptr;
    }
    CWindow* desktop = GetEditorUI().desktop;
    if (!desktop) return nullptr;
    return new CUIDialogEditDlg(desktop, folder);
}

uint32_t RegisterDialogEditorFunctions(CScriptEngine& engine) {
    return RegisterModuleNatives(engine, "RegisterDialogEditorFunctions", kDialogEditorNatives);
}

void FillDialogEditorModuleSlot() { FillScriptModuleSlot(kDialogEditModuleIndex, RegisterDialogEditorFunctions); }

const TModuleNative* GetDialogEditorNatives(size_t* count) {
    *count = std::size(kDialogEditorNatives);
    return kDialogEditorNatives;
}

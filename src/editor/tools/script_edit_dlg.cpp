/*
 * A window that lists the .zs scripts of a folder and lets the user edit, check, save and run
 * them. OpenScriptEditor, also reached from scripts as _ScriptEditor, makes the dialog; OnEvent
 * then turns list, text and button events into OpenItem, Check and Save. A script's first line is
 * a // comment holding its signature, and CheckScriptText compiles the rest against it. m_Current
 * names the open script, m_Modified says whether its text has unsaved edits, and m_Loading keeps a
 * load from counting as an edit.
 */
#include "editor/tools/script_edit_dlg.h"

#include "editor/tools/dev_lists.h"
#include "editor/tools/save_dialogs.h"
#include "engine/core/log.h"
#include "engine/core/memory.h"
#include "engine/core/text.h"
#include "engine/files/file_utils.h"
#include "engine/files/mounts.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_list.h"
#include "engine/ui/ui_template_loaders.h"
#include "engine/ui/ui_text.h"
#include "game/objects/obj_script_types.h"
#include "script/code_block.h"
#include "script/game/script_modules.h"
#include "script/interpreter.h"
#include "script/module_natives.h"
#include "script/script_compile.h"
#include "script/script_compiler.h"
#include "script/script_engine.h"
#include "script/token_generator.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

namespace script_edit_detail {

// A longer description is cut to this many bytes before it is parsed.
constexpr size_t kMaxDescription = 254;
// Counted in UTF-16 units: the least room a text control gets once its buffer has to grow.
constexpr int32_t kMinTextRoom = 65536;
const char kCaption[] = "Script Editor";

// The length is tested first, so the offset cannot go below zero. For "A.ZS" and ".zs" the compare
// starts at 4 - 3 = 1.
bool EndsWithNoCase(const std::string& name, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return name.size() >= n && StrCompareNoCase(name.c_str() + name.size() - n, suffix) == 0;
}

int ScriptEditorN(CScriptStack&, const ScriptOperand&) {
    OpenScriptEditor(kScriptEditDefaultFolder);
    return kNativeDone;
}

int ScriptEditorFolderN(CScriptStack& st, const ScriptOperand&) {
    std::string folder;
    {
        const ScriptStrArg arg(st);
        // Copied because the argument object ends with this block, before the editor opens. A null
        // text becomes the empty folder name.
        folder = arg.Text() ? arg.Text() : "";
    }
    OpenScriptEditor(folder);
    return kNativeDone;
}

// Registration order, frozen.
const TModuleNative kScriptEditorNatives[] = {
    SigNative(ScriptEditorN, "_ScriptEditor", "void"),
    SigNative(ScriptEditorFolderN, "_ScriptEditor", "void, str folder"),
};

}  // namespace script_edit_detail

using namespace script_edit_detail;

// A UTF-16 unit takes at most three bytes in UTF-8, and the four extra bytes hold the terminator:
// 10 units get 34 bytes. A missing control or a failed conversion gives an empty string.
std::string GetControlText(const CUITextW* text) {
    if (!text || !text->Text()) return {};
    std::vector<char> out(static_cast<size_t>(text->Length()) * 3 + 4);
    if (text->GetText(out.data(), static_cast<uint32_t>(out.size()))) return {};
    return out.data();
}

// Replaces the text and gives the control a larger buffer first if it needs one. Null means
// success.
ErrName SetControlText(CUITextW* text, const std::string& utf8) {
    if (!text) return ERR_BADPARAMS;
    // UTF-8 never takes fewer bytes than UTF-16 units, so its length is room enough.
    const size_t need = utf8.size() + 1;
    if (need > static_cast<size_t>(text->Limit())) {
        // Twice the need leaves room for typing. With a limit of 100, a text of 200 bytes needs
        // 201, doubled to 402 and raised to 65536 units; one of 100000 bytes gets 200002.
        const size_t room = std::max<size_t>(need * 2, kMinTextRoom);
        // Keeps both the unit count and the byte count, which is twice as large, within int32_t.
        if (room > INT32_MAX / 2) return ERR_ALLOCFAIL;
        // Allocated before the old buffer is freed, so when memory runs out the control keeps its
        // text.
        auto* buffer = static_cast<char16_t*>(GetMemoryManager()->Alloc(room * 2));
        if (!buffer) return ERR_ALLOCFAIL;
        if (text->Text()) GetMemoryManager()->Free(const_cast<char16_t*>(text->Text()));
        if (ErrName err = text->Create(buffer, static_cast<int32_t>(room), text->Font(), nullptr, 4096)) return err;
    }
    return text->SetText(utf8.c_str(), 1);
}

// Takes the text in steps: the // line, its signature, the compile of the body and, if asked, the
// run. Each failure returns with its own message, and ok is set only after a successful compile.
TScriptCheck CheckScriptText(const std::string& text, bool run) {
    TScriptCheck result;
    result.message = "Compilation successful";
    // Without a line break find_first_of gives npos, and the minimum turns that into the length of
    // the text.
    const size_t lineEnd = std::min(text.find_first_of("\r\n"), text.size());
    const size_t slash = text.find('/');
    // The first slash of the text must begin the // on the first line. Blanks before it do no
    // harm, but "a/b // void" is refused, since its first slash is followed by a letter.
    if (slash == std::string::npos || slash + 1 >= lineEnd || text[slash + 1] != '/') {
        result.message = kFirstLineMessage;
        return result;
    }
    size_t d = slash + 2;
    while (d < lineEnd && text[d] == ' ') ++d;
    // For "// void" the slash is at 0, d moves from 2 to 3 over the blank, and the line ends at 7,
    // which leaves the 4 characters "void".
    const std::string description = text.substr(d, std::min(lineEnd - d, kMaxDescription));
    CScriptCompiler* compiler = GetScriptEngine().Compiler();
    ScriptSignature signature;
    if (!compiler || !compiler->ParseSignature(description.c_str(), signature)) {
        result.message = "Incorrect script description";
        return result;
    }
    // The body starts after the first line's break (CR LF and LF CR are one break).
    size_t body = lineEnd;
    if (body < text.size()) {
        const char c = text[body];
        ++body;
        // A second break character is skipped only if it differs from the first: in "\n\n" the
        // second one is an empty line of the body and must be kept, or the reported lines would be
        // off by one.
        if (body < text.size() && (text[body] == '\r' || text[body] == '\n') && text[body] != c) ++body;
    }
    const std::string source = text.substr(body);
    CTokenGenerator gen(source.c_str(), source.size(), false, 1);
    uint32_t size = 0;
    uint8_t* block = compiler->CompileBlock(gen, &size, compiler->log.get(), signature);
    if (!block) {
        // The line breaks at the end are cut so that the message does not end in blank lines.
        std::string messages = GetLastCompileMessages();
        while (!messages.empty() && (messages.back() == '\n' || messages.back() == '\r')) messages.pop_back();
        result.message = messages.empty() ? "Compilation failed" : messages;
        uint32_t line = 0, column = 0;
        gen.GetPosition(&line, &column);
        // The tokenizer counts the body's lines from 1: line n of the body is line n of the
        // whole text counted from 0.
        result.line = static_cast<int32_t>(line);
        // The column becomes one less for GoToLine, 5 giving 4, and 0 stays 0 instead of going
        // negative.
        result.column = column > 0 ? static_cast<int32_t>(column) - 1 : 0;
        return result;
    }
    result.ok = true;
    if (run) {
        // Refused only for a run; a plain check of the same script succeeds.
        if (signature.returnType != 0) {
            result.message = "Cannot run non-void script";
            result.ok = false;
        } else {
            RunScriptCodeArgs(block, nullptr, 0);
            result.ran = true;
        }
    }
    // The compiled block belongs to this function and is freed after the run, also when the run
    // was refused.
    FreeCodeBlock(block);
    return result;
}

CUIScriptEditDlg::CUIScriptEditDlg(CWindow* desktop, const std::string& folder)
    : CUITemplateDialog(desktop, TRect16{100, 100, 740, 580}, 0), m_Folder(folder) {
    if (ErrName err = LoadFromFile(kScriptEditTemplate, nullptr, nullptr, kUITypeTable))
        LogMessage("Could not load %s: %s", kScriptEditTemplate, err);
    // A control the template lacks stays null, which the other methods test before they use it.
    m_List = GetControlAs<CUISList>(kScriptEditList);
    m_Text = GetControlAs<CUITextW>(kScriptEditText);
    m_Title = GetControlAs<CUITextW>(kIdTitle);
    m_Messages = GetControlAs<CUITextW>(kScriptEditMessages);
    if (m_List) {
        // The rows hold copies made with StrDuplicate, and the list frees them through this
        // function.
        m_List->SetFreeItem(FreeItemText);
        m_List->RemoveItems(0, m_List->ItemCount(), 0);
        for (const std::string& name : ListFolderNames(m_Folder))
            if (EndsWithNoCase(name, ".zs")) m_List->AddItem(StrDuplicate(name.c_str()), nullptr, 0, 0, m_List->ItemCount(), 0);
        m_List->SetItemCount(m_List->ItemCount(), 1);
    }
    Open();
    SetRect(TRect16{100, 100, 740, 580}, 1, 1);
    UpdateTitle();
    ModifyStyle(WS_VISIBLE, 0, 1);
    if (desktop) desktop->BringChildToTop(this, 1);
}

// Empty when the list, the row or its text is missing.
std::string CUIScriptEditDlg::ItemName(int32_t index) const {
    const TListItem* item = m_List ? m_List->Item(index) : nullptr;
    return item && item->text ? item->text : "";
}

// Adds the slash only where it is needed, and an empty folder gives the bare name. The caller has
// to check that a script is open.
std::string CUIScriptEditDlg::CurrentPath() const {
    std::string path = m_Folder;
    if (!path.empty() && path.back() != '/') path += '/';
    return path + ItemName(m_Current);
}

// With an edited script "a.zs" this gives "Script Editor (a.zs) *"; with none open the brackets
// are empty.
std::string CUIScriptEditDlg::GetTitle() const {
    const std::string name = m_Current >= 0 ? ItemName(m_Current) : std::string();
    return std::string(kCaption) + " (" + name + ")" + (m_Modified ? " *" : "");
}

void CUIScriptEditDlg::UpdateTitle() {
    if (m_Title) m_Title->SetText(GetTitle().c_str(), 1);
}

// True means the current text may be replaced. No gives up the edits by clearing the flag, while
// Cancel or a failed save returns false.
bool CUIScriptEditDlg::AskToSave() {
    if (m_Current < 0 || !m_Modified) return true;
    const int32_t answer = AskYesNoCancel("Save changes?");
    if (answer == kAnswerYes) return Save() == nullptr;
    if (answer == kAnswerNo) {
        m_Modified = false;
        return true;
    }
    return false;
}

// False also when the row is already open or does not exist, so it does not always mean an error.
bool CUIScriptEditDlg::OpenItem(int32_t index) {
    if (index == m_Current || !m_List || !m_List->Item(index)) return false;
    if (!AskToSave()) {
        // The user stays with the old script, so its row is selected again. OnEvent ignores a
        // selection equal to m_Current, so this does not open it anew.
        m_List->SelectItem(-1, 0, 0, 0);
        if (m_Current >= 0) m_List->SelectItem(m_Current, 1, 0, 1);
        return false;
    }
    // CurrentPath cannot be used here, as m_Current still names the old script.
    std::string path = m_Folder;
    if (!path.empty() && path.back() != '/') path += '/';
    path += ItemName(index);
    ErrName err = nullptr;
    uint32_t size = 0;
    std::unique_ptr<char[]> data = ReadWholeFile(path.c_str(), &err, &size);
    // Set before the text goes in, so that OnEvent takes the change notice for a load and not for
    // an edit.
    m_Loading = true;
    if (!data || SetControlText(m_Text, std::string(data.get(), size))) {
        LogMessage("Script editor: cannot read %s (%s)", path.c_str(), err ? err : "");
        // With no current script Save refuses, so the emptied text cannot be written over the file
        // that failed to load.
        m_Current = -1;
        SetControlText(m_Text, "");
        m_Modified = false;
        UpdateTitle();
        ShowEditorMessage("Error loading script");
        return false;
    }
    // Moves on only once the new text is in the control, because Save writes that text to the file
    // m_Current names.
    m_Current = index;
    m_Modified = false;
    UpdateTitle();
    return true;
}

ErrName CUIScriptEditDlg::Save() {
    if (m_Current < 0) return ERR_BADPARAMS;
    const std::string text = GetControlText(m_Text);
    // The old file or the new one at every moment, never a cut one.
    const ErrName err = text.size() > UINT32_MAX ? ERR_WRITEFAIL : WriteFileReplacing(CurrentPath().c_str(), [&](CFile* file) {
        return file->Write(text.data(), static_cast<uint32_t>(text.size()));
    });
    if (err) {
        // The modified flag stays set after a failure, so the edits are asked about again.
        ShowEditorMessage("Error saving script");
        return err;
    }
    m_Modified = false;
    UpdateTitle();
    return nullptr;
}

// Works on the text in the control, so unsaved edits are checked and run too. The cursor moves
// only if the result names a line.
TScriptCheck CUIScriptEditDlg::Check(bool run) {
    const TScriptCheck result = CheckScriptText(GetControlText(m_Text), run);
    if (result.line >= 0 && m_Text) m_Text->GoToLine(result.line, result.column, 1, 0);
    if (m_Messages) SetControlText(m_Messages, result.message);
    return result;
}

// A handled button returns 0 and stays here; the other events go on to the base dialog.
intptr_t CUIScriptEditDlg::OnEvent(TEvent* event) {
    auto* source = static_cast<CWindow*>(event->source);
    const uint32_t id = source ? source->GetId() : 0;
    switch (event->code) {
    case LN_SELCHANGED:
        if (m_List && source == m_List) {
            const int32_t index = m_List->GetFirstSelected();
            // Selecting nothing gives a negative index and is ignored, as is the row already open.
            if (index >= 0 && index != m_Current) OpenItem(index);
        }
        break;
    case TN_CHANGED:
        if (m_Text && source == m_Text) {
            // Only the first edit after a load or a save marks the text and redraws the title. The
            // notice of a load ends the loading state instead.
            if (!m_Modified && !m_Loading) {
                m_Modified = true;
                UpdateTitle();
            } else {
                m_Loading = false;
            }
        }
        break;
    case TN_ENTER:
        if (m_Text && source == m_Text) Check(false);
        break;
    case BN_CLICK:
        if (id == kScriptEditCheck) {
            Check(false);
            return 0;
        }
        if (id == kScriptEditSave) {
            Save();
            return 0;
        }
        if (id == kScriptEditRun) {
            Check(true);
            return 0;
        }
        // Asked before the base dialog sees the click, since that is what closes the window.
        // Returning 0 on Cancel or a failed save keeps it open, and No falls through to the close.
        if (id >= kIdCloseFirst && id <= kIdCloseLast && m_Current >= 0 && m_Modified) {
            const int32_t answer = AskYesNoCancel("Save changes?");
            if (answer == kAnswerCancel) return 0;
            if (answer == kAnswerYes && Save()) return 0;
        }
        break;
    default:
        break;
    }
    return CUITemplateDialog::OnEvent(event);
}

CUIScriptEditDlg* OpenScriptEditor(const std::string& folder) {
    // The folder becomes the front part of the script paths, so wildcards are refused although the
    // other test is made for patterns.
    if (!IsMountedPattern(folder) || folder.find_first_of("*?") != std::string::npos) {
        LogMessage("_ScriptEditor: the folder '%s' is not inside the mounts", folder.c_str());
        return nullptr;
    }
    CWindow* desktop = GetEditorUI().desktop;
    if (!desktop) return nullptr;
    return new CUIScriptEditDlg(desktop, folder);
}

uint32_t RegisterScriptEditorFunctions(CScriptEngine& engine) {
    return RegisterModuleNatives(engine, "RegisterScriptEditorFunctions", kScriptEditorNatives);
}

// Puts the registration function into the module's slot; the natives are registered when that
// function is called with an engine.
void FillScriptEditorModuleSlot() { FillScriptModuleSlot(kScriptEditModuleIndex, RegisterScriptEditorFunctions); }

// Count must not be null. The table is static, so the caller does not free it.
const TModuleNative* GetScriptEditorNatives(size_t* count) {
    *count = std::size(kScriptEditorNatives);
    return kScriptEditorNatives;
}

/*
 * Implements the native list functions scripts call: each takes its string arguments off the
 * script stack, builds a plain std::string and pushes it back as a new script string. The folder
 * functions share one path, in which a pattern is checked, searched, filtered and joined. The
 * chooser is different, as it spans many calls: the first opens a dialog in a table shared by the
 * whole program, and later ones poll it through an id kept on the script stack. The native table
 * at the end of the namespace ties these functions to their script names and signatures.
 */
#include "editor/tools/dev_lists.h"

#include "editor/tools/choose_dlg.h"
#include "editor/tools/save_dialogs.h"
#include "engine/core/le.h"
#include "engine/core/text.h"
#include "engine/files/mounts.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "script/builtin_types.h"
#include "script/game/script_modules.h"
#include "script/module_natives.h"
#include "script/script_engine.h"
#include "script/script_string.h"
#include "session/basic_game.h"

#include <fnmatch.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>

namespace dev_lists_detail {

// Owns the open dialogs; a waiting script holds only the key.
std::map<uint32_t, std::unique_ptr<CZRChooser>> g_Choosers;
uint32_t g_NextChooser = 1;

std::string Join(const std::vector<std::string>& names) {
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i) out += '\n';
        out += names[i];
    }
    return out;
}

// The size check comes first because the subtraction would otherwise point before the start of the
// name. For "a.txt" and ".TXT" the comparison starts at offset 5 - 4 = 1.
bool EndsWithNoCase(const std::string& name, const std::string& suffix) {
    return name.size() >= suffix.size() && StrCompareNoCase(name.c_str() + name.size() - suffix.size(), suffix.c_str()) == 0;
}

void PushStr(CScriptStack& st, const std::string& text) { PushScriptStr(st, NewScriptString(text.c_str())); }

// Stack on entry: caption, items, the 4-byte state, the first-call byte.
int ChooseN(CScriptStack& st, const ScriptOperand&) {
    // Offsets count down from the stack top: the flag is 1 byte, the state's 4 bytes start at 5,
    // and the two strings lie below. Nothing is popped until the dialog is done, so each repeated
    // call finds the same layout.
    const uint8_t* first = st.Top(1);
    uint8_t* state = st.Top(5);
    if (!first || !state) return kNativeAbort;
    if (*first) {
        const uint8_t* items = st.Top(5 + kStrValueSize);
        const uint8_t* caption = st.Top(5 + 2 * kStrValueSize);
        if (!items || !caption) return kNativeAbort;
        // Choosers whose scripts are gone (ended, killed) would stay for ever.
        std::erase_if(g_Choosers, [](const auto& kv) { return !kv.second || kv.second->IsClosed(); });
        const uint32_t id = g_NextChooser++;
        // Skips 0 when the counter wraps, so no dialog ever gets id 0.
        if (g_NextChooser == 0) g_NextChooser = 1;
        g_Choosers[id] = std::make_unique<CZRChooser>(
            GetEditorUI().desktop, ScriptStringText(ScriptStringFromIndex(LoadLE32(caption))),
            ScriptStringText(ScriptStringFromIndex(LoadLE32(items))));
        StoreLE32(state, id);
        return kNativeAgain;
    }
    std::string answer;
    auto it = g_Choosers.find(LoadLE32(state));
    if (it != g_Choosers.end() && it->second) {
        if (!it->second->IsClosed()) return kNativeAgain;
        // Copied out before the erase below destroys the chooser.
        answer = it->second->GetChoice();
    }
    if (it != g_Choosers.end()) g_Choosers.erase(it);
    // Removes the flag and state (1 + 4 bytes), then items, then caption, so the answer takes the
    // place of all the operands.
    st.Drop(5);
    ReleaseScriptString(PopScriptStr(st));
    ReleaseScriptString(PopScriptStr(st));
    PushStr(st, answer);
    return kNativeDone;
}

int ListClassesN(CScriptStack& st, const ScriptOperand&) {
    PushStr(st, ListClasses());
    return kNativeDone;
}

int ListFolderN(CScriptStack& st, const ScriptOperand&) {
    // The text is copied so that it outlives the argument object, whose scope ends before the
    // result is pushed.
    std::string pattern;
    {
        const ScriptStrArg arg(st);
        pattern = arg.Text() ? arg.Text() : "";
    }
    PushStr(st, ListFolder(pattern));
    return kNativeDone;
}

int ListFolderExN(CScriptStack& st, const ScriptOperand&) {
    std::string pattern, suffix;
    {
        // The last argument lies on top of the stack, so the suffix is read before the pattern.
        const ScriptStrArg s(st);
        suffix = s.Text() ? s.Text() : "";
        const ScriptStrArg p(st);
        pattern = p.Text() ? p.Text() : "";
    }
    PushStr(st, ListFolderEx(pattern, suffix));
    return kNativeDone;
}

int ListTerrainsN(CScriptStack& st, const ScriptOperand&) {
    PushStr(st, ListTerrains());
    return kNativeDone;
}

// Must agree with the 4-byte load and store in ChooseN and with its offsets and Drop(5).
constexpr uint16_t kChooseStateSize = 4;

// Registration order, frozen.
const TModuleNative kDevListNatives[] = {
    TModuleNative{ChooseN, "_Choose", 0, 0, nullptr, true, kChooseStateSize, "str, str caption, str items"},
    SigNative(ListClassesN, "_ListClasses", "str"),
    SigNative(ListFolderN, "_ListFolder", "str, str pattern"),
    SigNative(ListFolderExN, "_ListFolderEx", "str, str pattern, str suffix"),
    SigNative(ListTerrainsN, "_ListTerrains", "str"),
};

}  // namespace dev_lists_detail

using namespace dev_lists_detail;

bool IsMountedPattern(const std::string& pattern) {
    if (!pattern.empty() && pattern[0] == '/') return false;
    if (pattern.find('\\') != std::string::npos) return false;
    size_t start = 0;
    // Checks whole components, so "a/../b" is refused but "a..b" passes. With "a/..", the first
    // pass ends at 1, and the second compares from 2 to 4 and refuses.
    while (start <= pattern.size()) {
        const size_t end = std::min(pattern.find('/', start), pattern.size());
        if (pattern.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}

std::vector<std::string> ListFolderNames(const std::string& pattern) {
    std::vector<std::string> names;
    if (!IsMountedPattern(pattern)) return names;
    std::string folder = pattern, mask;
    const size_t slash = pattern.find_last_of('/');
    const std::string last = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
    if (last.find_first_of("*?") != std::string::npos) {
        folder = slash == std::string::npos ? std::string() : pattern.substr(0, slash + 1);
        mask = last;
    }
    TFindData fd;
    for (ErrName err = FileFindFirst(&fd, folder.c_str()); !err; err = FileFindNext(&fd)) {
        if (!fd.name) continue;
        if (!mask.empty() && fnmatch(mask.c_str(), fd.name, FNM_CASEFOLD) != 0) continue;
        names.emplace_back(fd.name);
    }
    FileFindClose(&fd);
    return names;
}

std::string ListClasses() {
    std::vector<std::string> names;
    CZRSCRegistry* registry = GetSCRegistry();
    if (!registry) return {};
    // An entry whose key differs from the class's own name is passed over.
    for (const auto& [key, cls] : registry->GetClassMap())
        if (cls && key == cls->GetName() && cls->GetEntity()) names.push_back(cls->GetName());
    std::sort(names.begin(), names.end());
    return Join(names);
}

std::string ListFolder(const std::string& pattern) { return Join(ListFolderNames(pattern)); }

std::string ListFolderEx(const std::string& pattern, const std::string& suffix) {
    std::vector<std::string> names = ListFolderNames(pattern);
    std::erase_if(names, [&](const std::string& n) { return !EndsWithNoCase(n, suffix); });
    return Join(names);
}

std::string ListTerrains() {
    std::string out;
    const CZRBasicGame* game = GetCurrentGame();
    if (!game) return out;
    // The second bound limits the index even if the game's count is larger.
    for (int32_t i = 0; i < game->terrainLayerCount && i < kTerrainLayerCount; ++i) out += game->terrainLayers[i].display + "\n";
    return out;
}

uint32_t RegisterDevListFunctions(CScriptEngine& engine) {
    return RegisterModuleNatives(engine, "RegisterDevListFunctions", kDevListNatives);
}

void FillDevListsModuleSlot() { FillScriptModuleSlot(kDevListsModuleIndex, RegisterDevListFunctions); }

const TModuleNative* GetDevListNatives(size_t* count) {
    *count = std::size(kDevListNatives);
    return kDevListNatives;
}

// The table keeps ownership; the pointer dies once the script collects its answer, a later _Choose
// sweeps closed dialogs, or CloseChooseDialogs runs.
CZRChooser* FindChooseDialog(uint32_t id) {
    auto it = g_Choosers.find(id);
    return it == g_Choosers.end() ? nullptr : it->second.get();
}

// A script still waiting finds no entry on its next call and gets "". The id counter runs on, so
// old ids are not reused at once.
void CloseChooseDialogs() { g_Choosers.clear(); }

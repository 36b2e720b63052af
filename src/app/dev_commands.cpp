/*
 * Implements the developer commands that scripts and the console can call, and the table that
 * registers them. Natives take their arguments off the script stack, act on the world, the current
 * game or the presentation, print the outcome on the console and return a status to the script
 * engine. Named files go through DevFilePath, which wants the developer switch on and a plain file
 * name, and several commands ask RefusedInNetworkGame before they act. Counters, open dump
 * choosers and the editor's hooks live in file-wide variables, so they carry over from one call to
 * the next.
 */
#include "app/dev_commands.h"

#include "app/application.h"
#include "app/console.h"
#include "app/cursor_manager.h"
#include "app/dev_commands_world.h"
#include "app/dev_tool_commands.h"
#include "app/game_presentation.h"
#include "engine/core/le.h"
#include "engine/core/profiler.h"
#include "engine/core/scope_trace.h"
#include "engine/files/file.h"
#include "engine/files/language_list.h"
#include "engine/files/mounts.h"
#include "engine/files/text_table.h"
#include "engine/graphics/bmp_file.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/desktop.h"
#include "engine/graphics/window_system.h"
#include "game/objects/map_obj.h"
#include "game/objects/obj_script_types.h"
#include "game/world/ports/editor.h"
#include "game/world/ports/network.h"
#include "game/world/world.h"
#include "game/movement/pathfinder.h"
#include "game/movement/smart_pathfinder_init.h"
#include "object/persist_stream_bin.h"
#include "object/persist_stream_text.h"
#include "ingame/game_windows.h"
#include "ingame/ingame_chat.h"
#include "ingame/user_input.h"
#include "script/builtin_types.h"
#include "script/environment.h"
#include "script/game/script_modules.h"
#include "script/module_natives.h"
#include "script/script_compiler.h"
#include "script/script_engine.h"
#include "script/script_string.h"
#include "session/basic_game.h"
#include "session/game_loop.h"
#include "session/presentation.h"
#include "view/map_view.h"
#include "view/view_window.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace dev_commands_detail {

// While this is null, DevSwitchOn asks ChatPromptSwitch instead.
bool (*g_SwitchSource)() = nullptr;
// Counts the offsets handed out by NextAdvExplorerOffset and stops at 10.
int32_t g_AdvExplorers = 0;
// The number the next frame name tries first. It also moves past names that were found taken.
int32_t g_Frames = 0;

CZRConsoleLines& Console() { return GetWorld().Console(); }

// The cast gives null when the current presentation is of another type, so callers test the result
// before using it.
CZRGamePresentation* Presentation() { return dynamic_cast<CZRGamePresentation*>(&GetPresentation()); }

bool DevSwitchOn() { return g_SwitchSource ? g_SwitchSource() : ChatPromptSwitch(); }

// Returns a copy because the argument object ends with this function. A null string becomes an
// empty one.
std::string PopText(CScriptStack& st) {
    const ScriptStrArg arg(st);
    return arg.Text() ? arg.Text() : "";
}

void PushText(CScriptStack& st, const std::string& text) { PushScriptStr(st, NewScriptString(text.c_str())); }

// ---- Printing and files ----

// The value on the scope trace while it prints, so that a crash inside shows what was printed.
void PrintScoped(const std::string& value) {
    CScopeTrace* trace = GetScopeTrace();
    TScopeRecord record;
    if (trace) trace->Enter(record, ("pr " + value).c_str());
    // The value goes in as an argument, not as the format, so a percent sign in script text prints
    // as itself.
    Console().Print("%s", value.c_str());
    if (trace) trace->Leave(record);
}

int PrStrN(CScriptStack& st, const ScriptOperand&) {
    PrintScoped(PopText(st));
    return kNativeDone;
}
int PrIntN(CScriptStack& st, const ScriptOperand&) {
    PrintScoped(std::to_string(st.PopI32()));
    return kNativeDone;
}
// A script bool takes one byte on the stack, so it is popped as a byte and not as an int.
int PrBoolN(CScriptStack& st, const ScriptOperand&) {
    PrintScoped(st.PopU8() != 0 ? "true" : "false");
    return kNativeDone;
}

// Clears two places: the world's stored console lines and, where the presentation has a console,
// that one too.
int ClsN(CScriptStack&, const ScriptOperand&) {
    Console().Clear();
    if (CZRGamePresentation* p = Presentation())
        if (CZRConsole* c = p->GetConsole()) c->Clear();
    return kNativeDone;
}

// The last parameter lies on top of the stack, so the text is popped before the file name.
// Swapping the two pops would exchange them.
int AppendFileN(CScriptStack& st, const ScriptOperand&) {
    const std::string text = PopText(st);
    const std::string name = PopText(st);
    std::string path;
    if (!DevFilePath("AppendFile", name, &path)) return kNativeDone;
    // The first try may create the file. If it gives nothing, the second opens without
    // FILE_CREATE, and only when both fail is the command given up.
    std::unique_ptr<CFile> f = FileOpen(path.c_str(), FILE_READ | FILE_WRITE | FILE_CREATE);
    if (!f) f = FileOpen(path.c_str(), FILE_READ | FILE_WRITE);
    if (!f) {
        Console().Print("AppendFile: cannot open '%s'", path.c_str());
        return kNativeDone;
    }
    // Moving to the current size makes the write append. Empty text writes nothing, though the
    // file has been opened and perhaps created by then.
    if (f->Seek(static_cast<int32_t>(f->GetSize()), FILE_SEEK_BEGIN) == nullptr && !text.empty())
        (void)f->Write(text.data(), static_cast<uint32_t>(text.size()));
    return kNativeDone;
}

int PrintMemStatsN(CScriptStack&, const ScriptOperand&) {
    // The shared heap keeps no per-kind counts; the script strings are the one live count there is.
    Console().Print("Memory statistics:");
    Console().Print("Script strings: %u", ScriptStringLiveCount());
    return kNativeDone;
}

// Without an input controller the position prints as (0,0).
int MousePosN(CScriptStack&, const ScriptOperand&) {
    CZRUserInput* input = GetUserInputController();
    const TPoint p = input ? input->GetMouseWindowPos() : TPoint{0, 0};
    Console().Print("Mouse position: (%d,%d)", p.x, p.y);
    return kNativeDone;
}

// The script expects a string on the stack, so when none can be made the call aborts instead of
// returning with nothing pushed.
int ClockN(CScriptStack& st, const ScriptOperand&) {
    ScriptStringBlock* text = NewScriptString(FormatDevClock(GetWorld().GetGameTime()).c_str());
    if (!text) return kNativeAbort;
    PushScriptStr(st, text);
    return kNativeDone;
}

int DumpFuncToXMLN(CScriptStack&, const ScriptOperand&) {
    std::string path;
    if (!DevFilePath("DumpFuncToXML", "dump_try.xml", &path)) return kNativeDone;
    if (ErrName err = GetScriptEngine().DumpFunctionsXML(path.c_str()))
        Console().Print("DumpFuncToXML: %s", err);
    else
        Console().Print("DumpFuncToXML: done.");
    return kNativeDone;
}

// Null without a language list; TTest and TTestf test for it and still print a line.
CTextTable* GameTexts() {
    CZRLanguageList* languages = GetLanguageList();
    return languages ? languages->GetMainTable() : nullptr;
}

int TTestN(CScriptStack& st, const ScriptOperand&) {
    const std::string text = PopText(st);
    CTextTable* table = GameTexts();
    const char* result = table ? table->Translate(text.c_str(), "") : nullptr;
    // Without a table, or when Translate answers null, the source text is shown as its own
    // translation.
    Console().Print("Translation: [%s] -> [%s]", text.c_str(), result ? result : text.c_str());
    return kNativeDone;
}

int TTestfN(CScriptStack&, const ScriptOperand&) {
    Console().Print("Translatef test: This is the [s2] ([d1]) test ");
    // The placeholders carry numbers and stand out of order, with 2 before 1 and 4 before 3.
    const char* format = "This is the %s2 (%d1) %s4 %s3 test";
    char buffer[512];
    CTextTable* table = GameTexts();
    const char* result = table ? table->Translatef(buffer, sizeof buffer, format, {1, "First", "Second", "Third"}) : nullptr;
    Console().Print("Result: [%s]", result ? result : "");
    return kNativeDone;
}

// One body serves both variables: N picks the key and the name in the message. The value is popped
// before the network check, so a refused call leaves the stack just as an accepted one does.
template <int N> int CvarSetN(CScriptStack& st, const ScriptOperand&) {
    const int32_t value = st.PopI32();
    const char* key = N == 1 ? "/cvar1" : "/cvar2";
    if (RefusedInNetworkGame(N == 1 ? "cvar1" : "cvar2")) return kNativeDone;
    if (CZREnvironment* env = GetEnvironment()) env->WriteInt(key, value);
    return kNativeDone;
}
// Reading is not refused in a network game. Without an environment the answer is 0, so the script
// still gets its int.
template <int N> int CvarGetN(CScriptStack& st, const ScriptOperand&) {
    CZREnvironment* env = GetEnvironment();
    st.PushI32(env ? env->ReadInt(N == 1 ? "/cvar1" : "/cvar2") : 0);
    return kNativeDone;
}

// ---- Session ----

int QuitN(CScriptStack&, const ScriptOperand&) {
    if (CWindowSystem* ws = GetAppWindowSystem()) ws->Quit();
    return kNativeDone;
}

int SwitchN(CScriptStack&, const ScriptOperand&) {
    if (!RefusedInNetworkGame("switch")) RequestTestMap();
    return kNativeDone;
}

int PauseN(CScriptStack&, const ScriptOperand&) {
    if (CZRBasicGame* game = GetCurrentGame()) game->TogglePause(1);
    return kNativeDone;
}

// Common path of the four Save and Load commands. A null name means the form without an argument,
// for which DevSaveName supplies "test.svg". Only loading is refused in a network game. For
// example, Save("a") asks for "a.svg" in the game and for "Scenarios/a" in the editor.
void RequestSaveOrLoad(const char* command, const char* name, bool load) {
    if (load && RefusedInNetworkGame(command)) return;
    // Tested here as well as in DevFilePath, because the form without a name never gets there.
    if (!DevSwitchOn()) {
        Console().Print("%s: the developer switch is off", command);
        return;
    }
    std::string path;
    // Only the check of the name matters here. The path it builds is not used, since the request
    // is made from the name itself.
    if (name && !DevFilePath(command, name, &path)) return;
    const std::string request = DevSaveName(name, GetShell().editorMode);
    if (load)
        RequestLoadGame(request.c_str());
    else
        RequestSaveGame(request.c_str());
}

int SaveN(CScriptStack&, const ScriptOperand&) {
    RequestSaveOrLoad("Save", nullptr, false);
    return kNativeDone;
}
int LoadN(CScriptStack&, const ScriptOperand&) {
    RequestSaveOrLoad("Load", nullptr, true);
    return kNativeDone;
}
int SaveNameN(CScriptStack& st, const ScriptOperand&) {
    // The temporary string lives until the whole call has returned, so the pointer stays good for
    // as long as it is used.
    RequestSaveOrLoad("Save", PopText(st).c_str(), false);
    return kNativeDone;
}
int LoadNameN(CScriptStack& st, const ScriptOperand&) {
    RequestSaveOrLoad("Load", PopText(st).c_str(), true);
    return kNativeDone;
}

int ChMapN(CScriptStack& st, const ScriptOperand&) {
    // Popped before the network check, so that the argument is off the stack even when the command
    // is refused.
    const std::string map = PopText(st);
    if (!RefusedInNetworkGame("ChMap")) RequestChangeMap(map.c_str());
    return kNativeDone;
}

int SaveEditN(CScriptStack&, const ScriptOperand&) {
    CZRBasicGame* game = GetCurrentGame();
    if (!GetShell().editorMode || !game) {
        Console().Print("SaveEdit: available only in the editor");
        return kNativeDone;
    }
    // Calls the game's Save directly with a fixed name, while the Save command goes through
    // RequestSaveGame.
    if (ErrName err = game->Save("Scenarios/KelMap")) Console().Print("SaveEdit: %s", err);
    return kNativeDone;
}

int DesyncN(CScriptStack&, const ScriptOperand&) {
    std::string path;
    if (!DevFilePath("Desync", "desync_test.txt", &path)) return kNativeDone;
    CZRBasicGame* game = GetCurrentGame();
    // Tested before the file is opened. FILE_REPLACE is among the flags below, so a call without a
    // game must not get that far and disturb an earlier dump.
    if (!game) {
        Console().Print("Desync: no game");
        return kNativeDone;
    }
    std::unique_ptr<CFile> f = FileOpen(path.c_str(), FILE_WRITE | FILE_CREATE | FILE_REPLACE);
    if (!f) {
        Console().Print("Desync: cannot write '%s'", path.c_str());
        return kNativeDone;
    }
    if (ErrName err = game->DumpSeeds(f.get())) Console().Print("Desync: %s", err);
    else Console().Print("Desync: written to '%s'", path.c_str());
    return kNativeDone;
}

// The editor's tools are not part of this program's in-game build.
void EditorOnly(const char* command) { Console().Print("%s: not available outside the editor", command); }

// The position of a name here is also its slot in g_EditorCommands, so the two arrays must keep
// the same order.
constexpr const char* kEditorOnly[] = {"TestAdventure", "TestAdventureDebug", "TestSave", "TestLoad", "Explorer"};

// Runs at compile time for the table rows. An unknown name yields the array size, which the
// static_assert in EditorOnlyN rejects, so a misspelt row fails to build.
constexpr size_t EditorOnlyIndex(const char* name) {
    for (size_t i = 0; i < std::size(kEditorOnly); ++i)
        if (std::string_view(kEditorOnly[i]) == name) return i;
    return std::size(kEditorOnly);
}

// A slot stays null until SetEditorCommand fills it, and until then its command only prints that
// it needs the editor.
TEditorCommandFn g_EditorCommands[std::size(kEditorOnly)] = {};

// A native is not told under which name it was called, so each command gets its own instance with
// its slot number built in.
template <size_t I> int EditorOnlyN(CScriptStack&, const ScriptOperand&) {
    static_assert(I < std::size(kEditorOnly));
    if (TEditorCommandFn f = g_EditorCommands[I]) f();
    else EditorOnly(kEditorOnly[I]);
    return kNativeDone;
}
TEditorAtFn g_AdvExplorerOpener = nullptr;
TEditorBytesFn g_UndoMemoryQuery = nullptr;

int AdvExplorerN(CScriptStack&, const ScriptOperand&) {
    // The offset is taken before the opener is tried, so a call that opens nothing also moves the
    // next one along.
    const int32_t at = NextAdvExplorerOffset();
    if (!g_AdvExplorerOpener || !g_AdvExplorerOpener(at, at))
        Console().Print("AdvExplorer: not available outside the editor (%d,%d)", at, at);
    return kNativeDone;
}
int UndoMemoryN(CScriptStack&, const ScriptOperand&) {
    uint64_t bytes = 0;
    // Without a query, or when the query answers false, the byte count is not used. The count is
    // capped because it prints as an int: 3000000000 bytes would show as 2147483647.
    if (g_UndoMemoryQuery && g_UndoMemoryQuery(&bytes))
        Console().Print("Undo system uses %d byte(s) of memory", static_cast<int>(std::min<uint64_t>(bytes, INT32_MAX)));
    else
        Console().Print("[error] Accessible only in *editor* mode");
    return kNativeDone;
}

// ---- Display ----

CZRView* View() {
    // Null when the presentation is of another type or has no view, so callers test it.
    CZRGamePresentation* p = Presentation();
    return p ? p->GetView() : nullptr;
}

void RedrawDesktop() {
    CZRGamePresentation* p = Presentation();
    if (CDesktop* d = p ? p->GetDesktop() : nullptr) d->Invalidate(nullptr, 1);
}

int BlackN(CScriptStack&, const ScriptOperand&) {
    CZRGamePresentation* p = Presentation();
    // The black frame is requested before the desktop is invalidated, so the request already
    // stands when the redraw comes.
    if (CZRViewWindow* w = p ? p->GetViewWindow() : nullptr) w->RequestBlackFrame();
    RedrawDesktop();
    return kNativeDone;
}
int InvalidateAllToggleN(CScriptStack&, const ScriptOperand&) {
    CZRViewWindow::ToggleRedrawEveryFrame();
    return kNativeDone;
}
int ToggleInvRectsN(CScriptStack&, const ScriptOperand&) {
    CZRViewWindow::ToggleDirtyOutlines();
    return kNativeDone;
}
int RenderN(CScriptStack&, const ScriptOperand&) {
    // Paints at once, while Invalidate and F5 go through the view's RedrawAll.
    if (CZRGamePresentation* p = Presentation()) (void)p->PaintView();
    return kNativeDone;
}
int RedrawViewN(CScriptStack&, const ScriptOperand&) {
    if (CZRView* v = View()) v->RedrawAll();
    return kNativeDone;
}
int RedrawAllN(CScriptStack&, const ScriptOperand&) {
    RedrawDesktop();
    return kNativeDone;
}

int ScreenShotN(CScriptStack&, const ScriptOperand&) {
    std::string path;
    // The name given here is only a sample that passes the check. The call is made for the
    // developer switch, and the real name comes from NextDevFrameName below.
    if (!DevFilePath("ScreenShot", "frame0000.bmp", &path)) return kNativeDone;
    CZRGamePresentation* p = Presentation();
    std::unique_ptr<CBitmap> shot(p ? CopyScreen(p->GetDesktop()) : nullptr);
    if (!shot) {
        Console().Print("ScreenShot: no screen");
        return kNativeDone;
    }
    // Asked for only once there is a picture, so a failed shot does not use up a frame number.
    const std::string name = NextDevFrameName();
    if (ErrName err = WriteBitmapPath(name.c_str(), shot.get(), -1)) Console().Print("ScreenShot: %s", err);
    return kNativeDone;
}

// The path finder into "pfsave.sav"; loading one back would replace the world's finder under the
// objects that use it, so only saving is offered.
int PFPersistN(CScriptStack& st, const ScriptOperand&) {
    const bool save = st.PopU8() != 0;
    if (!save && RefusedInNetworkGame("PFPersist")) return kNativeDone;
    std::string path;
    if (!DevFilePath("PFPersist", "pfsave.sav", &path)) return kNativeDone;
    if (!save) {
        Console().Print("PFPersist: loading the path finder is not available");
        return kNativeDone;
    }
    // Tested before the stream is opened, so that a world without a path finder does not touch an
    // earlier save.
    if (!GetWorld().GetPathfinder()) {
        Console().Print("PFPersist: no path finder");
        return kNativeDone;
    }
    // Opening, writing and closing all run inside PersistCatch, so a failure in any of them comes
    // back as an error name to print.
    const ErrName err = PersistCatch([&] {
        CZRPersistStreamSave stream;
        stream.Open(path.c_str());
        PersistPathfinder(stream);
        stream.Close();
    });
    if (err) Console().Print("PFPersist: %s", err);
    else Console().Print("PFPersist: saved to '%s'", path.c_str());
    return kNativeDone;
}

int ProfileStartN(CScriptStack&, const ScriptOperand&) {
    // Starting without a profiler tells the user where to turn it on; stopping without one stays
    // silent.
    if (CProfiler* profiler = CProfiler::Get()) profiler->Start();
    else Console().Print("ProfileStart: the profiler is not on (the [profile] section of Config.ini)");
    return kNativeDone;
}
int ProfileStopN(CScriptStack&, const ScriptOperand&) {
    if (CProfiler* profiler = CProfiler::Get()) profiler->Stop();
    return kNativeDone;
}

int BuildSPFN(CScriptStack&, const ScriptOperand&) {
    if (RefusedInNetworkGame("BuildSPF")) return kNativeDone;
    if (ErrName err = RunPathfinderInit()) Console().Print("BuildSPF: %s", err);
    return kNativeDone;
}

int DiplomacyN(CScriptStack&, const ScriptOperand&) {
    TZRGameWindowContext context;
    CZRBasicGame* game = GetCurrentGame();
    // True only when there is a current game and it is an adventure.
    context.adventure = game && game->adventure;
    OpenDiplomacyWindow(context);
    return kNativeDone;
}

int SetCursorN(CScriptStack& st, const ScriptOperand&) {
    SetGameCursor(PopText(st).c_str());
    return kNativeDone;
}

// DumpObj's choosers by the id its 4-byte state keeps (the state is saved with the game, so it
// holds no address; a saved id finds no chooser after loading and the script goes on).
std::map<uint32_t, std::unique_ptr<IZRChooser>> g_DumpChoosers;
// Starts at 1 and skips 0 when it wraps, so 0 is never given out as an id.
uint32_t g_NextDumpChooser = 1;

// The first selected object's values as the dump stream writes them, one per line.
std::string DumpSelectedObject() {
    // Without an input controller or a selection the chooser shows a short notice in place of a
    // dump.
    CZRUserInput* input = GetUserInputController();
    CZRMapObj* obj = input ? input->GetFirstSelected() : nullptr;
    if (!obj) return "no object selected";
    std::string text;
    CZRPersistStreamDump dump(text);
    // The stream writes into text as it goes, so after a failure the values written so far stay
    // and the error follows in brackets. If nothing was written, the next line strips the leading
    // line break and only the bracketed error is left.
    if (ErrName err = PersistCatch([&] { obj->Persist(dump); })) text += std::string("\n(") + err + ")";
    if (!text.empty() && text[0] == '\n') text.erase(0, 1);
    return text;
}

// Latent: its 4 bytes of state and the call byte lie on top of the stack and go with the call.
// The first call shows the dump in a chooser; the later ones wait until the user has closed it.
int DumpObjN(CScriptStack& st, const ScriptOperand&) {
    // Four bytes of state plus one call byte make 5. Top(1) points at the call byte and Top(5) at
    // the first state byte, so the state lies just beneath the call byte.
    constexpr uint32_t kFrame = 4 + 1;
    const uint8_t* first = st.Top(1);
    uint8_t* state = st.Top(kFrame);
    if (!first || !state) return kNativeAbort;
    if (*first) {
        // Closed choosers are cleared out on each new dump, since a script that ended early never
        // comes back to erase its own entry.
        std::erase_if(g_DumpChoosers, [](const auto& kv) { return !kv.second || kv.second->IsClosed(); });
        const uint32_t id = g_NextDumpChooser++;
        if (g_NextDumpChooser == 0) g_NextDumpChooser = 1;
        // A null chooser is stored as well. The next call then finds the entry, erases it and
        // ends.
        g_DumpChoosers[id] = GetWorld().Ports().editor->OpenChooser("Selected Object", DumpSelectedObject().c_str(), 1);
        // Written in a fixed byte order and read back with LoadLE32, so the state does not depend
        // on the machine.
        StoreLE32(state, id);
        return kNativeAgain;
    }
    auto it = g_DumpChoosers.find(LoadLE32(state));
    if (it != g_DumpChoosers.end()) {
        // Waiting leaves the five bytes on the stack, because the next call reads the id from them
        // again.
        if (it->second && !it->second->IsClosed()) return kNativeAgain;
        if (it->second) it->second->Close();
        g_DumpChoosers.erase(it);
    }
    // Reached when the chooser is closed, null or not found; only now does the frame leave the
    // stack.
    st.Drop(kFrame);
    return kNativeDone;
}

// Stands behind several command names that do no work, so scripts that use them still compile and
// run.
int NothingN(CScriptStack&, const ScriptOperand&) { return kNativeDone; }

// Registration order, frozen.
const TModuleNative kDevCommands[] = {
    SigNative(AppendFileN, "AppendFile", "void, str file, str string"),
    SigNative(PrStrN, "pr", "void, str n"),
    SigNative(PrIntN, "pr", "void, int n"),
    SigNative(PrBoolN, "pr", "void, bool b"),
    SigNative(ClsN, "cls", "void"),
    SigNative(QuitN, "quit", "void"),
    SigNative(SwitchN, "switch", "void"),
    SigNative(BlackN, "_Black", "void"),
    SigNative(dev_world_commands::PlaceN, "_Place", "void, str cls, int x, int y"),
    SigNative(InvalidateAllToggleN, "_InvalidateAllToggle", "void"),
    SigNative(ToggleInvRectsN, "_ToggleInvRects", "void"),
    SigNative(SetCursorN, "_SetCursor", "void, str name"),
    SigNative(ProfileStartN, "ProfileStart", "void"),
    SigNative(ProfileStopN, "ProfileStop", "void"),
    SigNative(NothingN, "PerlinTest", "void"),
    SigNative(ShrinkEntitiesN, "ShrinkEntities", "void"),
    SigNative(ReloadConstIniN, "ReloadConstIni", "void"),
    SigNative(BuildSPFN, "BuildSPF", "void"),
    SigNative(BuildRLEMMapN, "BuildRLEMMap", "void"),
    SigNative(PrintMemStatsN, "PrintMemStats", "void"),
    TModuleNative{DumpObjN, "DumpObj", 0, 0, nullptr, true, 4, "void", kNativeLocal},
    SigNative(dev_world_commands::MakePassableN, "MakePassable", "void"),
    SigNative(dev_world_commands::SetPlayerN, "SetPlayer", "void, int playerID"),
    SigNative(dev_world_commands::CurPlayerN, "CurPlayer", "int", kNativeLocal),
    SigNative(dev_world_commands::ToggleFogN, "ToggleFog", "void"),
    SigNative(dev_world_commands::ExploreAllN, "ExploreAll", "void"),
    SigNative(RedrawViewN, "Invalidate", "void"),
    SigNative(RenderN, "Render", "void"),
    SigNative(ScreenShotN, "ScreenShot", "void"),
    SigNative(dev_world_commands::DebugSelectedN, "DebugSelected", "void"),
    SigNative(SaveN, "Save", "void"),
    SigNative(dev_world_commands::ExportObjsN, "ExportObjs", "void, str name"),
    SigNative(dev_world_commands::ExportTerrainN, "ExportTerrain", "void, str name"),
    SigNative(LoadN, "Load", "void"),
    SigNative(SaveNameN, "Save", "void, str name"),
    SigNative(LoadNameN, "Load", "void, str name"),
    SigNative(ChMapN, "ChMap", "void, str Map"),
    SigNative(MousePosN, "MousePos", "void", kNativeLocal),
    SigNative(ConvN, "Conv", "void"),
    SigNative(ToggleVisN, "ToggleVis", "void"),
    SigNative(dev_world_commands::SpawnN, "Spawn", "void, int our, int enemy"),
    SigNative(dev_world_commands::RemoveDecorsN, "RemoveDecors", "void"),
    SigNative(EditorOnlyN<EditorOnlyIndex("Explorer")>, "Explorer", "void"),
    SigNative(DlgN, "Dlg", "void, str INI_name"),
    SigNative(dev_world_commands::DumpStatsN, "DumpStats", "void, Obj unit"),
    SigNative(dev_world_commands::SelUnitN, "selu", "Unit", kNativeLocal),
    SigNative(dev_world_commands::SelBuildingN, "selb", "Building", kNativeLocal),
    SigNative(dev_world_commands::SelSettlementN, "sels", "Settlement", kNativeLocal),
    SigNative(dev_world_commands::SelSquadN, "selsq", "Squad", kNativeLocal),
    SigNative(DesyncN, "Desync", "void"),
    SigNative(PFPersistN, "PFPersist", "void, bool save"),
    SigNative(dev_world_commands::AddFDN, "AddFD", "void"),
    SigNative(dev_world_commands::RemFDN, "RemFD", "void"),
    SigNative(dev_world_commands::RebuildPassN, "RebuildPass", "void"),
    SigNative(SplashN, "Splash", "void, str sIni, str sSection"),
    SigNative(RedrawViewN, "F5", "void"),
    SigNative(dev_world_commands::FlatTerrainN, "FlatTerrain", "void"),
    SigNative(PauseN, "Pause", "void"),
    SigNative(EditorOnlyN<EditorOnlyIndex("TestLoad")>, "TestLoad", "void"),
    SigNative(EditorOnlyN<EditorOnlyIndex("TestSave")>, "TestSave", "void"),
    SigNative(DiplomacyN, "sd", "void"),
    SigNative(RedrawAllN, "_RedrawAll", "void"),
    SigNative(dev_world_commands::InsDecorN, "InsDecor", "void, int x, int y, int decor"),
    SigNative(dev_world_commands::DelDecorN, "DelDecor", "void, int x, int y"),
    SigNative(dev_world_commands::PreLitN, "PreLit", "void"),
    SigNative(dev_world_commands::DeepWaterN, "DeepWater", "void, int Level, int Step, int Size"),
    SigNative(dev_world_commands::RayOfLightN, "RayOfLight", "void, int X, int Y, int Z, int Ambient"),
    SigNative(DumpFuncToXMLN, "DumpFuncToXML", "void"),
    SigNative(dev_world_commands::UnitScriptsRunningN, "USR", "void"),
    SigNative(dev_world_commands::ToggleLDN, "ToggleLD", "void"),
    SigNative(dev_world_commands::ChangeFormationN, "ChangeFormation", "void, str name"),
    SigNative(UndoMemoryN, "UndoMemory", "void"),
    SigNative(AdvExplorerN, "AdvExplorer", "void"),
    SigNative(AdvExplorerN, "ae", "void"),
    SigNative(TTestN, "TTest", "void, str teststr"),
    SigNative(TTestfN, "TTestf", "void"),
    SigNative(SaveEditN, "SaveEdit", "void"),
    SigNative(NothingN, "EdgeOfForever", "void"),
    SigNative(EditorOnlyN<EditorOnlyIndex("TestAdventure")>, "TestAdventure", "void"),
    SigNative(EditorOnlyN<EditorOnlyIndex("TestAdventureDebug")>, "TestAdventureDebug", "void"),
    SigNative(dev_world_commands::SettlementCountN, "SettlementCount", "void"),
    SigNative(dev_world_commands::LSAN, "LSA", "void"),
    SigNative(dev_world_commands::GAIKAFDN, "GAIKAFD", "void"),
    SigNative(dev_world_commands::EnemySquadsN, "ESG", "void, int idPlayer1, int idPlayer2"),
    SigNative(dev_world_commands::GAIKAScriptN, "GS", "void, int idPlayer"),
    SigNative(CvarSetN<1>, "cvar1", "void, int nNewValue"),
    SigNative(CvarGetN<1>, "cvar1", "int"),
    SigNative(CvarSetN<2>, "cvar2", "void, int nNewValue"),
    SigNative(CvarGetN<2>, "cvar2", "int"),
    SigNative(dev_world_commands::TogglePtDrawN, "TogglePtDraw", "void, int ptTypeToToggle"),
    SigNative(dev_world_commands::ViewDirtyN, "DisablePtDraw", "void"),
    SigNative(dev_world_commands::ViewDirtyN, "EnablePtDraw", "void"),
    SigNative(dev_world_commands::GetAnimStateN, "Unit::GetAnimState", "int, Unit u"),
    SigNative(dev_world_commands::ClearDecorsN, "ClearDecors", "void"),
    SigNative(NothingN, "GenTransTables", "void"),
    SigNative(dev_world_commands::GetItemN, "GetItem", "void, str sItemID"),
    SigNative(dev_world_commands::PlayersAllyN, "_PlayersAlly", "void, int p1, int p2"),
    SigNative(dev_world_commands::PlayersShareControlN, "_PlayersShareControl", "void, int p1, int p2"),
    SigNative(dev_world_commands::PlayersShareViewN, "_PlayersShareView", "void, int p1, int p2"),
    SigNative(dev_world_commands::PlayersShareSupportN, "_PlayersShareSupport", "void, int p1, int p2"),
    SigNative(dev_world_commands::PlayersMakeEnemiesN, "_PlayersMakeEnemies", "void, int p1, int p2"),
    SigNative(dev_world_commands::ChangeSeasonN, "_chs", "void, str season"),
    SigNative(dev_world_commands::SetNextSeasonN, "_SetNextSeason", "void, str season"),
    SigNative(NothingN, "IngameDebugSelected", "void"),
    SigNative(dev_world_commands::MapPointN, "gmp", "void", kNativeLocal),
    SigNative(dev_world_commands::BlurTerrainN, "BlurTerrain", "void, int i"),
    SigNative(dev_world_commands::ShowFlatTerrainN, "ShowFlatTerrain", "void"),
    SigNative(ClockN, "clock", "str"),
    SigNative(dev_world_commands::DbgSelN, "_DbgSel", "void"),
};

// Adding or removing a row stops the build until this number is changed too. It does not notice
// two rows that changed places.
static_assert(std::size(kDevCommands) == 109);

}  // namespace dev_commands_detail

// Answers false for null or for a name outside kEditorOnly. A null function empties the slot, and
// the command goes back to its message. The null test must come first, because comparing a string
// view with a null pointer is undefined.
bool SetEditorCommand(const char* name, TEditorCommandFn fn) {
    using namespace dev_commands_detail;
    if (!name) return false;
    for (size_t i = 0; i < std::size(kEditorOnly); ++i)
        if (std::string_view(kEditorOnly[i]) == name) {
            g_EditorCommands[i] = fn;
            return true;
        }
    return false;
}

// Null takes the hook out again, and AdvExplorer then prints its message.
void SetAdvExplorerOpener(TEditorAtFn fn) { dev_commands_detail::g_AdvExplorerOpener = fn; }
void SetUndoMemoryQuery(TEditorBytesFn fn) { dev_commands_detail::g_UndoMemoryQuery = fn; }

using namespace dev_commands_detail;

// Hours, minutes and seconds, with the rest of a second cut off. For example, 3725000 ms is 3725 s
// and gives "1:02:05". Hours do not roll over into days: the largest input gives "1193:02:47",
// well within the buffer.
std::string FormatDevClock(uint32_t ms) {
    const uint32_t s = ms / 1000;
    char text[32];
    std::snprintf(text, sizeof text, "%u:%02u:%02u", s / 3600, s / 60 % 60, s % 60);
    return text;
}

// Null gives "test.svg" in both modes. In the editor "a" becomes "Scenarios/a" with no suffix
// added. In the game "a" becomes "a.svg", while "a.b" stays as it is because it already has a dot.
std::string DevSaveName(const char* name, bool editMode) {
    if (!name) return "test.svg";
    if (editMode) return std::string("Scenarios/") + name;
    std::string out = name;
    if (out.find('.') == std::string::npos) out += ".svg";
    return out;
}

std::string NextDevFrameName() {
    // Numbered names never overwrite: a name that exists is skipped.
    char name[64] = "";
    for (int guard = 0; guard < 10000; ++guard) {
        // The counter moves on with each try, so a name found taken is not tried again. With
        // frame0000 and frame0001 present, a count of 0 ends at frame0002 and the next call starts
        // at 3.
        std::snprintf(name, sizeof name, "%sframe%04d.bmp", kDevCommandFolder, g_Frames++);
        if (!FileExists(name)) break;
    }
    return name;
}

// Moves each window 25 further than the last, beginning at 10: 10, 35, 60 and so on. The tenth
// call gives 235, and from the eleventh on the answer stays at 260 until ResetDevCommandState.
int32_t NextAdvExplorerOffset() {
    const int32_t at = 25 * g_AdvExplorers + 10;
    if (g_AdvExplorers < 10) ++g_AdvExplorers;
    return at;
}

// Puts the two counters back to zero and resets the tool commands. The switch source, the editor
// hooks and the open choosers are left as they are.
void ResetDevCommandState() {
    g_AdvExplorers = 0;
    g_Frames = 0;
    ResetDevToolCommandState();
}

// Gate for commands that name a file. On false the reason has already been printed and path is
// unchanged, so the caller just returns. On true path holds kDevCommandFolder followed by the
// name.
bool DevFilePath(const char* command, const std::string& name, std::string* path) {
    if (!DevSwitchOn()) {
        Console().Print("%s: the developer switch is off", command);
        return false;
    }
    // The name must stay inside the command folder, hence no slash, backslash, colon or double
    // dot. "a.txt" passes, while "../a" and also "a..b" are refused. The cast to unsigned keeps
    // bytes above 127 from turning negative and being counted as control characters.
    const bool plain = !name.empty() && name.size() < 128 && name.find_first_of("/\\:") == std::string::npos &&
                       name.find("..") == std::string::npos &&
                       std::none_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 32; });
    if (!plain) {
        Console().Print("%s: '%s' is not a plain file name", command, name.c_str());
        return false;
    }
    *path = std::string(kDevCommandFolder) + name;
    return true;
}

// True means that the message is printed and the caller must stop before changing anything.
bool RefusedInNetworkGame(const char* command) {
    if (!GetWorld().Ports().network->HasConnectedPeers()) return false;
    Console().Print("%s is not available in a network game", command);
    return true;
}

// Null brings back ChatPromptSwitch as the source.
void SetDevCommandSwitchSource(bool (*source)()) { g_SwitchSource = source; }

// The table is constant and lives as long as the program, so the caller may keep the pointer and
// must not free it.
const TModuleNative* GetDevCommands(size_t* count) {
    *count = std::size(kDevCommands);
    return kDevCommands;
}

uint32_t RegisterDevCommands(CScriptEngine& engine) {
    // `selsq` answers the computer players' squad type; a program without them leaves it out,
    // as nothing could call it.
    bool isRef = false;
    // The script types must be in the compiler before this runs. Without a compiler, without
    // "Squad", or with "Squad" as a reference type, the row is left out.
    const bool haveSquad = engine.Compiler() && engine.Compiler()->FindType("Squad", &isRef) && !isRef;
    if (haveSquad) return RegisterModuleNatives(engine, "RegisterDevCommands", kDevCommands);
    // The remaining rows are copied in table order, so dropping one does not rearrange the others.
    std::vector<TModuleNative> rows;
    for (const TModuleNative& row : kDevCommands)
        if (std::strcmp(row.name, "selsq") != 0) rows.push_back(row);
    return RegisterModuleNatives(engine, "RegisterDevCommands", std::span<const TModuleNative>(rows));
}

// Hands over the function itself, so nothing is registered here; that takes a call with an engine.
void FillDevCommandModuleSlot() { FillScriptModuleSlot(kDevCommandModuleIndex, RegisterDevCommands); }

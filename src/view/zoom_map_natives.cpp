/*
 * Gives scripts control of the minimap window and the zoom map. A native takes its arguments off
 * the script stack, passes them to a Script function or straight to the zoom map, and reports that
 * the script may go on. FillViewScriptModuleSlots stores two callbacks in the module list, and
 * each callback registers its own table of natives with an engine. The desktop and the way
 * commands are sent come from ZoomMapHooks, so the same code also runs without a window.
 */
#include "view/zoom_map_natives.h"

#include "engine/core/log.h"
#include "engine/graphics/desktop.h"
#include "game/world/world.h"
#include "net/cmd_classes.h"
#include "script/builtin_types.h"
#include "script/module_natives.h"
#include "script/script_engine.h"
#include "game/objects/obj_script_types.h"
#include "script/game/script_modules.h"
#include "session/basic_game.h"
#include "view/map_pictures.h"
#include "view/map_view.h"
#include "view/minimap.h"
#include "view/zoom_map.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

namespace zoom_map_natives_detail {

constexpr size_t kMaxPictureName = 128;
// The user's screenshots folder (the program mounts it in the user's data folder).
constexpr const char kPictureFolder[] = "screenshots/";

// Limits the value instead of cutting off its high bits: 40000 becomes 32767, where a bare cast
// would give -25536 and put the edge on the other side.
int16_t NativeClamp16(int32_t v) {
    return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX));
}

TRect16 DesktopRect() {
    CWindow* d = ZoomMapHooks().desktop;
    // Without a desktop the result is the whole 16-bit range, so clipping against it changes
    // nothing.
    return d ? d->Rect() : TRect16{INT16_MIN, INT16_MIN, INT16_MAX, INT16_MAX};
}

int MiniMapN(CScriptStack&, const ScriptOperand&) {
    ScriptMiniMap();
    return kNativeDone;
}

int SetMiniMapRectN(CScriptStack& st, const ScriptOperand&) {
    TRect r;
    // Arguments leave the stack in reverse order, so the side pushed last, the bottom, comes
    // first. Popping in another order would swap the sides.
    r.bottom = st.PopI32();
    r.right = st.PopI32();
    r.top = st.PopI32();
    r.left = st.PopI32();
    ScriptSetMiniMapRect(r);
    return kNativeDone;
}

int BuildMiniMapN(CScriptStack& st, const ScriptOperand&) {
    // The argument is copied and released before the render runs.
    std::string name;
    {
        const ScriptStrArg arg(st);
        // A null text becomes the empty string, because a std::string cannot be built from null.
        // ScriptBuildMiniMap then treats it as a request for the zoom map's picture.
        name = arg.Text() ? arg.Text() : "";
    }
    ScriptBuildMiniMap(name.c_str());
    return kNativeDone;
}

int ToggleZoomMapN(CScriptStack&, const ScriptOperand&) {
    if (CZRZoomMap* z = GetZoomMap()) z->Toggle();
    return kNativeDone;
}
int ShowZoomMapN(CScriptStack&, const ScriptOperand&) {
    if (CZRZoomMap* z = GetZoomMap()) z->Show();
    return kNativeDone;
}
int HideZoomMapN(CScriptStack&, const ScriptOperand&) {
    if (CZRZoomMap* z = GetZoomMap()) z->Hide();
    return kNativeDone;
}

// The rectangle counts as one argument in the table although SetMiniMapRectN pops four integers
// for it.
const uint16_t kRect[] = {kTypeRect};
const uint16_t kStr[] = {kTypeStr};

// Registration order, frozen.
const TModuleNative kMiniMapNatives[] = {
    {MiniMapN, "MiniMap", 0, 0, nullptr},
    {SetMiniMapRectN, "SetMiniMapRect", 0, 1, kRect},
};
const TModuleNative kZoomMapNatives[] = {
    {BuildMiniMapN, "BuildMiniMap", 0, 1, kStr},
    {ToggleZoomMapN, "ToggleZoomMap", 0, 0, nullptr},
    {ShowZoomMapN, "ShowZoomMap", 0, 0, nullptr},
    {HideZoomMapN, "HideZoomMap", 0, 0, nullptr},
};

}  // namespace zoom_map_natives_detail

using namespace zoom_map_natives_detail;

uint32_t RegisterMiniMapScriptFunctions(CScriptEngine& engine) {
    RegisterModuleNatives(engine, "RegisterMiniMapScriptFunctions", kMiniMapNatives);
    return 0;
}

uint32_t RegisterZoomMapScriptFunctions(CScriptEngine& engine) {
    RegisterModuleNatives(engine, "RegisterZoomMapScriptFunctions", kZoomMapNatives);
    return 0;
}

void FillViewScriptModuleSlots() {
    // Only the function pointers are stored here. The natives themselves are registered when a
    // callback is run with an engine.
    FillScriptModuleSlot(kMiniMapModuleIndex, RegisterMiniMapScriptFunctions);
    FillScriptModuleSlot(kZoomMapModuleIndex, RegisterZoomMapScriptFunctions);
}

// The count is written without a check, so the caller must pass a valid pointer. The rows are
// static and stay valid while the program runs.
const TModuleNative* GetMiniMapNatives(size_t* count) {
    *count = std::size(kMiniMapNatives);
    return kMiniMapNatives;
}
const TModuleNative* GetZoomMapNatives(size_t* count) {
    *count = std::size(kZoomMapNatives);
    return kZoomMapNatives;
}

void ScriptMiniMap() {
    // The window's existence is the open state: deleting it makes GetMiniMap return null, so the
    // next call opens a new one. Closing returns before the message is made.
    if (CZRMiniMap* m = GetMiniMap()) {
        delete m;
        return;
    }
    TZoomMapHooks& hooks = ZoomMapHooks();
    // Without a desktop (a run without a window) there is nothing to open and nothing to tell.
    if (!hooks.desktop) return;
    // One branch below disposes of the command: the hook takes it if set, otherwise the current
    // game, and with neither it is deleted here. It must not be used after that.
    auto* cmd = new CZRCmdMessage();
    cmd->message = kMiniMapCheatMessage;
    TGameState& state = GetWorld().State();
    cmd->BindToPlayer(state.GetPlayer(state.localPlayer));
    if (hooks.sendCommand) hooks.sendCommand(cmd);
    else if (CZRBasicGame* game = GetCurrentGame()) game->SendCmd(cmd);
    else delete cmd;
    auto* minimap = new CZRMiniMap(hooks.desktop);  // the window belongs to the desktop
    hooks.desktop->BringChildToTop(minimap, 1);
}

void ScriptSetMiniMapRect(const TRect& r) {
    const TRect16 d = DesktopRect();
    // This is a reference to the stored rectangle, so the values also serve a minimap that is
    // opened later.
    TRect16& g = MiniMapRect();
    // The sides are brought into 16 bits first and then clipped to the desktop. On a 1024 x 768
    // desktop {-50, 10, 2000, 300} is stored as {0, 10, 1023, 300}.
    g = TRect16{NativeClamp16(r.left), NativeClamp16(r.top), NativeClamp16(r.right), NativeClamp16(r.bottom)};
    g.left = std::max(g.left, d.left);
    g.top = std::max(g.top, d.top);
    g.right = std::min(g.right, d.right);
    g.bottom = std::min(g.bottom, d.bottom);
    // An open minimap moves there at its own size.
    if (GetMiniMap()) SetMiniMapRect(g.left, g.top);
}

bool IsPlainPictureName(const char* name) {
    if (!name || !*name) return false;
    const size_t n = std::strlen(name);
    if (n > kMaxPictureName) return false;
    // Two dots in a row are refused anywhere in the name, so "x..y" fails as well as "../up.bmp".
    if (std::strstr(name, "..")) return false;
    for (size_t i = 0; i < n; ++i) {
        // Plain char may be signed. Without the cast, bytes from 0x80 up would be negative, count
        // as below 0x20 and make names with such letters fail.
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c == '/' || c == '\\' || c == ':' || c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

bool ScriptBuildMiniMap(const char* name) {
    // A null or empty name selects the zoom map. It has to be sorted out before the name check,
    // which refuses an empty name.
    const bool toZoomMap = !name || !*name;
    if (!toZoomMap && !IsPlainPictureName(name)) {
        LogMessage("BuildMiniMap: \"%s\" is not a plain file name; nothing written", name);
        return false;
    }
    CZRMap* map = GetCurrentMap();
    CZRView* view = GetMapView();
    // The zoom map is required only when the picture is meant for it; a named file needs just the
    // map and the view.
    if (!map || !view || (toZoomMap && !GetZoomMap())) return false;
    // The empty path tells the renderer to hand over the picture instead of writing a file. A name
    // is used as given: "fordvale" becomes "screenshots/fordvale", with no extension added here.
    const std::string path = toZoomMap ? std::string() : std::string(kPictureFolder) + name;
    if (ErrName err = RenderMapToBMP(*map, *view, path.c_str())) {
        LogMessage("BuildMiniMap: %s", err);
        return false;
    }
    return true;
}

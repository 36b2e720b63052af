#include "app/dev_tool_commands.h"

#include "app/dev_commands.h"
#include "app/game_presentation.h"
#include "app/splash_screen.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/bmp_file.h"
#include "engine/graphics/desktop.h"
#include "engine/ui/ui_template_dialog.h"
#include "engine/ui/ui_template_loaders.h"
#include "game/objects/combat_rules.h"
#include "game/objects/obj_script_types.h"
#include "game/buildings/building.h"
#include "game/units/catapult.h"
#include "game/units/experience.h"
#include "game/units/projectile.h"
#include "game/units/ship.h"
#include "game/world/ports/visible.h"
#include "game/world/world.h"
#include "script/script_value.h"
#include "session/basic_game.h"
#include "session/game_loop.h"
#include "session/presentation.h"
#include "view/entity_library.h"
#include "view/map_view.h"
#include "view/zrImage/image_container.h"

#include <algorithm>
#include <string>
#include <unordered_set>

namespace dev_tool_commands_detail {

// Set: the next ToggleVis hides the drawables.
bool g_HideDrawablesNext = true;
// The drawables the last hiding call hid.
std::unordered_set<const CZRVisible*> g_HiddenByToggle;

CZRConsoleLines& ToolConsole() { return GetWorld().Console(); }

CZRGamePresentation* ToolPresentation() { return dynamic_cast<CZRGamePresentation*>(&GetPresentation()); }

CDesktop* ToolDesktop() {
    CZRGamePresentation* p = ToolPresentation();
    return p ? p->GetDesktop() : nullptr;
}

std::string ToolPopText(CScriptStack& st) {
    const ScriptStrArg arg(st);
    return arg.Text() ? arg.Text() : "";
}

// Whether the developer switch lets `command` write its files (a console line when not).
bool ToolSwitchAllowsFiles(const char* command) {
    std::string path;
    return DevFilePath(command, "probe", &path);
}

}  // namespace dev_tool_commands_detail

using namespace dev_tool_commands_detail;

std::string DevIconName(const std::string& iconPath) {
    static const std::string kPrefix = "assets/minimap/";
    if (iconPath.size() <= kPrefix.size() || iconPath.compare(0, kPrefix.size(), kPrefix) != 0) return std::string();
    std::string name = iconPath.substr(kPrefix.size());
    std::replace(name.begin(), name.end(), '/', '_');
    std::replace(name.begin(), name.end(), '\\', '_');
    return name;
}

bool DevDrawablesHideNext() { return g_HideDrawablesNext; }

void ResetDevToolCommandState() {
    g_HideDrawablesNext = true;
    g_HiddenByToggle.clear();
}

int ShrinkEntitiesN(CScriptStack&, const ScriptOperand&) {
    if (!ToolSwitchAllowsFiles("ShrinkEntities")) return kNativeDone;
    // The builder's own paths lie in the game data; the icons go to the developer folder instead.
    int32_t failed = 0;
    const int32_t written = BuildMinimapEntityIcons("assets/", [&failed](const std::string& iconPath, CBitmap* icon) -> ErrName {
        std::string path;
        const std::string name = DevIconName(iconPath);
        const ErrName err = name.empty() || !DevFilePath("ShrinkEntities", name, &path)
                                ? ERR_BADPARAMS
                                : WriteBitmapPath(path.c_str(), icon, 1);
        if (err) ++failed;
        return err;
    });
    ToolConsole().Print("ShrinkEntities: %d icons written to '%s'", written, kDevCommandFolder);
    if (failed) ToolConsole().Print("ShrinkEntities: %d icons could not be written", failed);
    return kNativeDone;
}

int ReloadConstIniN(CScriptStack&, const ScriptOperand&) {
    if (RefusedInNetworkGame("ReloadConstIni")) return kNativeDone;
    // The kept copies that their next use reads again; values read once at a game's start stay
    // until the next game.
    ResetCombatConstants();
    ResetUnitConstants();
    ResetBuildingConstants();
    ResetProjectileConstants();
    ResetCatapultConstants();
    ResetShipSettings();
    ToolConsole().Print("ReloadConstIni: the game constants are read again from data/zrConst.ini");
    return kNativeDone;
}

int BuildRLEMMapN(CScriptStack&, const ScriptOperand&) {
    if (!ToolSwitchAllowsFiles("BuildRLEMMap")) return kNativeDone;
    // The conversion writes new files and renames them over the old ones, so the container this
    // program maps stays whole for the images already read from it; images read from now on
    // resolve in the new one.
    ConvertRLEImagesToMMP();
    std::shared_ptr<const CZRMappedBlobFile> container = CZRMappedBlobFile::Open(kImageContainerName);
    const bool mapped = container != nullptr;
    SetImageContainer(std::move(container));
    ToolConsole().Print(mapped ? "BuildRLEMMap: done, '%s' mapped" : "BuildRLEMMap: no container written ('%s')",
                        kImageContainerName);
    return kNativeDone;
}

int ConvN(CScriptStack&, const ScriptOperand&) {
    // The conversation's scripts and moves belong to the shared game.
    if (RefusedInNetworkGame("Conv")) return kNativeDone;
    CZRBasicGame* game = GetCurrentGame();
    // A waiting line, as if typed: the conversation window goes with the line when it ends.
    if (!game || game->Prompt("RunConv(\"test\");")) ToolConsole().Print("Conv: the conversation cannot start");
    return kNativeDone;
}

int ToggleVisN(CScriptStack&, const ScriptOperand&) {
    const bool hide = g_HideDrawablesNext;
    g_HideDrawablesNext = !g_HideDrawablesNext;
    CZRGamePresentation* p = ToolPresentation();
    CZRView* view = p ? p->GetView() : nullptr;
    std::unordered_set<const CZRVisible*> hidden;
    std::swap(hidden, g_HiddenByToggle);
    if (!view) return kNativeDone;
    // A drawable has one link per layer: each is told once. Showing again brings back only the
    // drawables the last call hid (compared by address, never reached through the old set), so
    // those hidden for reasons of their own stay hidden.
    std::unordered_set<const CZRVisible*> seen;
    for (TZRVisibleIter it = view->FirstVisible(); view->IsVisibleIterValid(it); view->NextVisible(&it)) {
        CZRVisible* owner = view->VisibleAt(it)->owner;
        if (!owner || !seen.insert(owner).second) continue;
        if (hide && !owner->IsHidden()) {
            owner->SetHidden(true);
            g_HiddenByToggle.insert(owner);
        } else if (!hide && hidden.count(owner)) {
            owner->SetHidden(false);
        }
    }
    return kNativeDone;
}

int DlgN(CScriptStack& st, const ScriptOperand&) {
    const std::string name = ToolPopText(st);
    std::string path;
    if (!DevFilePath("Dlg", name, &path)) return kNativeDone;
    CDesktop* desktop = ToolDesktop();
    if (!desktop) {
        ToolConsole().Print("Dlg: no desktop");
        return kNativeDone;
    }
    auto* dialog = new CUITemplateDialog(desktop, kEmptyRect16, 0);
    if (ErrName err = dialog->LoadFromFile(path.c_str(), nullptr, nullptr, kUITypeTable)) {
        ToolConsole().Print("Dlg: %s: %s", path.c_str(), err);
        delete dialog;
        return kNativeDone;
    }
    dialog->Open();
    dialog->SetRect(TRect16{500, 500, 819, 699}, 1, 1);
    return kNativeDone;
}

int SplashN(CScriptStack& st, const ScriptOperand&) {
    const std::string section = ToolPopText(st);
    const std::string name = ToolPopText(st);
    std::string path;
    if (!DevFilePath("Splash", name, &path)) return kNativeDone;
    CDesktop* desktop = ToolDesktop();
    if (!desktop) {
        ToolConsole().Print("Splash: no desktop");
        return kNativeDone;
    }
    if (IsSplashRunning()) {
        ToolConsole().Print("Splash: a splash screen is showing");
        return kNativeDone;
    }
    // The window runs the sequence on its own events and deletes itself at the end; the game
    // goes on meanwhile instead of waiting inside this call.
    new CSplashScreenWnd(desktop, path.c_str(), section.c_str());
    desktop->Invalidate(nullptr, 1);
    return kNativeDone;
}

/*
 * Gives scripts a set of developer functions. Each native takes its arguments from the script
 * stack, calls an engine or local helper and pushes a result if its signature has one. The hero
 * tools share HeroClasses: one reports average animation figures, the other rewrites the timings
 * to a fixed table. A table binds the natives to their script names and signatures, and
 * registration passes it to the engine, without the area lookup when its script type is missing.
 */
#include "ingame/dev_natives.h"

#include "engine/files/file.h"
#include "engine/files/mounts.h"
#include "game/entity/entity.h"
#include "game/map/decors.h"
#include "game/map/map.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/world/ports/network.h"
#include "game/world/world.h"
#include "ingame/user_input.h"
#include "script/module_natives.h"
#include "script/script_engine.h"
#include "script/game/script_modules.h"
#include "session/basic_game.h"
#include "session/game_natives.h"
#include "view/map_overlays.h"

#include <algorithm>
#include <cstdio>
#include <span>
#include <vector>

namespace dev_natives_detail {

constexpr int kHeroRows = Entity::kAnimCount;

// The standard hero timing: (row, duration, action time; 0 keeps the row's).
struct TEqualRow {
    int32_t row;
    uint32_t duration, actionTime;
};
// Animation rows not listed here keep their timing.
constexpr TEqualRow kEqualRows[] = {
    {0, 695, 0}, {4, 892, 375}, {8, 14234, 0}, {12, 1361, 0}, {17, 406, 0}, {18, 380, 0}, {19, 1716, 705},
};

void WriteText(CFile& f, const std::string& text) { f.Write(text.data(), static_cast<uint32_t>(text.size())); }

// The classes of the registry that are "Hero" or derive from it and have animations, sorted by
// name; aliases (keys that are not the class's own name) are left out.
std::vector<std::pair<CZRScriptClass*, Entity*>> HeroClasses() {
    // The pairs only borrow classes and entities that the registry leads to. Sorting makes the
    // report's order independent of the map's.
    std::vector<std::pair<CZRScriptClass*, Entity*>> out;
    CZRSCRegistry* registry = GetSCRegistry();
    if (!registry) return out;
    for (const auto& [key, cls] : registry->GetClassMap()) {
        if (!cls || key != cls->GetName()) continue;
        if (cls->GetName() != "Hero" && !cls->IsHeirOf("Hero")) continue;
        Entity* entity = cls->GetEntity();
        if (!entity || entity->animCount <= 0) continue;
        out.emplace_back(cls, entity);
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first->GetName() < b.first->GetName(); });
    return out;
}

// Null until SetGameTranslationExport is called; GenTransGame then just prints a message.
GameTranslationExportFn g_TranslationExport = nullptr;

int GenTransGameN(CScriptStack& st, const ScriptOperand&) {
    std::string language;
    {
        // The text is copied while the argument object lives, and the inner block ends that object
        // before the export runs. A null text becomes an empty language.
        const ScriptStrArg arg(st);
        language = arg.Text() ? arg.Text() : "";
    }
    if (g_TranslationExport)
        g_TranslationExport(language);
    else
        GetWorld().Console().Print("GenTransGame: the translation export is not part of this program");
    return kNativeDone;
}

int MousePtmN(CScriptStack& st, const ScriptOperand&) {
    CZRUserInput* input = GetUserInputController();
    // A point is pushed even without a controller, because the script expects a result on the
    // stack.
    PushScriptPoint(st, input ? input->GetMouseMapPos() : TPoint{0, 0});
    return kNativeDone;
}

int GetGAIKAN(CScriptStack& st, const ScriptOperand&) {
    const TPoint p = PopScriptPoint(st);
    st.PushI32(static_cast<int32_t>(LookupOverlayArea(p.x, p.y)));
    return kNativeDone;
}

int GotoN(CScriptStack& st, const ScriptOperand&) {
    // Arguments come off in reverse order: Goto(100, 200) yields 200 first, as y.
    const int32_t y = st.PopI32();
    const int32_t x = st.PopI32();
    CenterViewOn(TPoint{x, y}, false);
    return kNativeDone;
}

int ToggleFDN(CScriptStack&, const ScriptOperand&) {
    ToggleMapOverlay(DrawPassGridOverlay);
    return kNativeDone;
}

int CatchN(CScriptStack& st, const ScriptOperand&) {
    // Resolving the handle is the whole point: a developer sets a breakpoint here.
    (void)ResolveObjRef(st.PopRef());
    return kNativeDone;
}

int ClampToMapN(CScriptStack& st, const ScriptOperand&) {
    PushScriptPoint(st, ClampToMap(PopScriptPoint(st)));
    return kNativeDone;
}

int RemakeVisN(CScriptStack&, const ScriptOperand&) {
    if (CZRMap* map = GetWorld().GetMap()) RebuildVisibleDecors(*map);
    return kNativeDone;
}

int HeroStatsN(CScriptStack&, const ScriptOperand&) {
    // The success flag is dropped, so a script cannot tell that the file failed to open.
    WriteHeroStats();
    return kNativeDone;
}

int EqualHeroesN(CScriptStack&, const ScriptOperand&) {
    // The result is dropped here too; in a network game the console message is the only sign of
    // refusal.
    EqualizeHeroes();
    return kNativeDone;
}

}  // namespace dev_natives_detail

using namespace dev_natives_detail;

// The last valid coordinate is the size minus one: on a map 6400 wide, 7000 becomes 6399 and -5
// becomes 0. Without a map the point comes back unchanged.
TPoint ClampToMap(TPoint p) {
    const CZRMap* map = GetWorld().GetMap();
    if (!map) return p;
    const int32_t r = static_cast<int32_t>(map->GetWidth()), b = static_cast<int32_t>(map->GetHeight());
    p.x = p.x < 0 ? 0 : std::min(p.x, r - 1);
    p.y = p.y < 0 ? 0 : std::min(p.y, b - 1);
    return p;
}

// Stretches or shrinks an animation to a new total while keeping the frames' proportions: 100,
// 200, 100 scaled to 1000 becomes 250, 500, 250. False means the animation was left untouched.
bool RescaleAnimation(TEntityAnim& anim, uint32_t duration, uint32_t actionTime) {
    // The frame count is limited to the size of the duration array, so a larger count cannot lead
    // past its end.
    const int32_t frames = std::clamp(anim.frames, 0, static_cast<int32_t>(anim.frameDurations.size()));
    int64_t sum = 0;
    for (int32_t i = 0; i < frames; ++i) sum += anim.frameDurations[i];
    // Without frame time there is nothing to share out (and nothing to divide by).
    if (frames == 0 || sum <= 0) return false;
    int64_t scaled = 0;
    for (int32_t i = 0; i < frames; ++i) {
        if (anim.frameDurations[i] == 0) continue;
        // The product is 64-bit to avoid overflow. The division rounds down, so the new durations
        // may add up to less than the total.
        anim.frameDurations[i] = static_cast<int32_t>(int64_t{duration} * anim.frameDurations[i] / sum);
        scaled += anim.frameDurations[i];
    }
    // The rounding remainder goes to the frame before the last, or to the only one, so the sum is
    // exact. Three frames of 1 scaled to 100 become 33 each, and the missing 1 makes them 33, 34,
    // 33.
    anim.frameDurations[frames == 1 ? 0 : frames - 2] += static_cast<int32_t>(int64_t{duration} - scaled);
    anim.duration = duration;
    if (actionTime != 0) anim.actionTime = actionTime;
    return true;
}

// The class list goes to the file and the averages to the console. False means only that the file
// could not be opened.
bool WriteHeroStats() {
    std::unique_ptr<CFile> f = FileOpen(kHeroStatsFile, FILE_WRITE | FILE_CREATE | FILE_REPLACE);
    if (!f) return false;
    double frames[kHeroRows] = {}, defDuration[kHeroRows] = {}, duration[kHeroRows] = {}, actTime[kHeroRows] = {};
    int32_t classes = 0;
    for (const auto& [cls, entity] : HeroClasses()) {
        char line[256];
        // A line too long for the buffer is cut short and then loses its line break as well.
        std::snprintf(line, sizeof line, "class: %s   entity: %s\n", cls->GetName().c_str(), entity->name.c_str());
        WriteText(*f, line);
        for (int32_t row = 0; row < kHeroRows; ++row) {
            const TEntityAnim* anim = entity->GetAnim(row);
            // A class without this row adds nothing but still counts in the divisor: 10 frames in
            // one of two classes are reported as 5.00.
            if (!anim) continue;
            frames[row] += anim->frames;
            defDuration[row] += anim->defaultDuration;
            duration[row] += anim->duration;
            actTime[row] += anim->actionTime;
        }
        ++classes;
    }
    f.reset();
    // Averages need a running game for the console and at least one class to divide by; the file
    // is already complete by now.
    if (!GetCurrentGame() || classes == 0) return true;
    for (int32_t row = 0; row < kHeroRows; ++row) {
        if (frames[row] == 0) continue;
        GetWorld().Console().Print("animation: %d   frames: %0.2f  def_duration: %0.2f  duration: %0.2f  act_time: %0.2f", row,
                                   frames[row] / classes, defDuration[row] / classes, duration[row] / classes,
                                   actTime[row] / classes);
    }
    return true;
}

bool EqualizeHeroes() {
    // The timings are changed in this computer's memory only, which would put it out of step with
    // connected peers. The network port must be set, as it is used without a null test.
    if (GetWorld().Ports().network->HasConnectedPeers()) {
        GetWorld().Console().Print("EqualHeroes is not available in a network game");
        return false;
    }
    for (const auto& [cls, entity] : HeroClasses()) {
        (void)cls;
        for (const TEqualRow& r : kEqualRows) {
            if (r.row < 0 || r.row >= kHeroRows || !entity->HasAnim(r.row)) continue;
            // Running this again changes nothing more: the sum then equals the wanted duration, so
            // each frame scales to itself. Classes that share an entity are covered by the same
            // rule.
            RescaleAnimation(*entity->MutableAnim(r.row), r.duration, r.actionTime);
        }
    }
    return true;
}

void SetGameTranslationExport(GameTranslationExportFn fn) { g_TranslationExport = fn; }

namespace dev_natives_detail {

// Registration order, frozen.
const TModuleNative kDevNatives[] = {
    SigNative(GenTransGameN, "GenTransGame", "void, str Language"),
    SigNative(MousePtmN, "MousePtm", "point", kNativeLocal),
    SigNative(GetGAIKAN, "point::GetGAIKA", "GAIKA, point pt"),
    SigNative(GotoN, "Goto", "void, int x, int y"),
    SigNative(ToggleFDN, "ToggleFD", "void"),
    SigNative(CatchN, "Catch", "void, Obj o"),
    SigNative(ClampToMapN, "point::ClampToMap", "point, point pt"),
    SigNative(RemakeVisN, "RemakeVis", "void"),
    SigNative(HeroStatsN, "HeroStats", "void"),
    SigNative(EqualHeroesN, "EqualHeroes", "void"),
};
// The index of point::GetGAIKA in the table above. It must follow any row added or removed before
// that one, or registration would drop the wrong function.
constexpr size_t kGaikaRow = 2;

}  // namespace dev_natives_detail

// Hands out the whole static table, including the area lookup, even where registration leaves that
// row out.
const TModuleNative* GetDevNatives(size_t* count) {
    *count = std::size(kDevNatives);
    return kDevNatives;
}

uint32_t RegisterDevScriptFunctions(CScriptEngine& engine) {
    // The area lookup needs the computer player's script type; without it (no computer players
    // in this program) the function is left out, as nothing could call it.
    bool isRef = false;
    // A missing compiler counts as a missing type, and a reference type of that name does not
    // qualify.
    const bool haveGaika = engine.Compiler() && engine.Compiler()->FindType("GAIKA", &isRef) && !isRef;
    if (haveGaika) return RegisterModuleNatives(engine, "RegisterDevScriptFunctions", kDevNatives);
    // The table is constant, so the row is removed from a copy; the others keep their order.
    std::vector<TModuleNative> rows(std::begin(kDevNatives), std::end(kDevNatives));
    rows.erase(rows.begin() + kGaikaRow);
    return RegisterModuleNatives(engine, "RegisterDevScriptFunctions", std::span<const TModuleNative>(rows));
}

// Passes the registration function itself to the module slot and does not call it here.
void FillDevScriptModuleSlot() { FillScriptModuleSlot(kDevModuleIndex, RegisterDevScriptFunctions); }

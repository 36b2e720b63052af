/*
 * Decides which parts of the in-game bars apply to the current selection, and runs a bar that
 * fades in and out and keeps its controls refreshed. The free functions read show conditions from
 * a template and test them against the selected class, the first selected object and its owner's
 * relation to the local player. The bar re-arms its own refresh timer, which FrameTick polls, and
 * passes refreshes, events and keys down to its child controls. Show and Hide only record the
 * start of a fade; DrawOverlay advances the brightness from the clock and finishes the change, so
 * a fade progresses only while the bar is being drawn.
 */
#include "ingame/interface_wnd.h"

#include "engine/core/log.h"
#include "engine/core/text.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/dc.h"
#include "engine/graphics/desktop.h"
#include "engine/graphics/window_system.h"
#include "engine/ui/ui_control.h"
#include "engine/ui/ui_template.h"
#include "engine/ui/ui_template_loaders.h"
#include "game/buildings/building.h"
#include "game/buildings/settlement.h"
#include "game/objects/map_obj.h"
#include "game/objects/script_class.h"
#include "game/objects/script_obj.h"
#include "game/world/player.h"
#include "game/world/world.h"
#include "ingame/help_topic.h"
#include "ingame/user_input.h"
#include "session/game_time.h"

#include <algorithm>

namespace {

struct TFlagKey {
    const char* key;
    uint32_t bit;
};
// ShowAll takes the top bit, so a set of flags containing it is negative as int32_t, which is what
// TestShowFlags checks.
constexpr TFlagKey kFlagKeys[] = {
    {"ShowCeaseFire", 0x1}, {"ShowSupport", 0x4}, {"ShowCover", 0x8},
    {"ShowVision", 0x10},   {"ShowControl", 0x20}, {"ShowAll", 0x80000000u},
};
constexpr TFlagKey kKindKeys[] = {
    {"holder", 0x01}, {"queue", 0x02}, {"items", 0x04}, {"thumbnail", 0x10},
    {"health", 0x20}, {"armyhealth", 0x40}, {"empty", 0x80},
};

// Scales the three channels of a 16-bit pixel by brightness / 256.
uint32_t ScalePixel(uint32_t p, int32_t brightness, bool is565) {
    const uint32_t b = static_cast<uint32_t>(brightness);
    if (is565) {
        const uint32_t r = ((p >> 11) & 0x1F) * b / 256, g = ((p >> 5) & 0x3F) * b / 256, bl = (p & 0x1F) * b / 256;
        return (r << 11) | (g << 5) | bl;
    }
    const uint32_t r = ((p >> 10) & 0x1F) * b / 256, g = ((p >> 5) & 0x1F) * b / 256, bl = (p & 0x1F) * b / 256;
    return (r << 10) | (g << 5) | bl;
}

}  // namespace

// ---- The selection as the bars see it ----

CZRScriptClass* SelectionInterfaceClass() {
    CZRUserInput* input = GetUserInputController();
    return input ? input->GetSelectionClass() : nullptr;
}

CZRMapObj* FirstSelectedObject() {
    CZRUserInput* input = GetUserInputController();
    return input ? input->GetFirstSelected() : nullptr;
}

int32_t LocalPlayerIndex() { return GetWorld().State().localPlayer; }

void SetGameHelpLine(const std::string& text) {
    CZRUserInput* input = GetUserInputController();
    if (input && input->GetHost()) input->GetHost()->SetStatusText(text);
}

void LogControlFailure(const char* message) { LogMessage("%s", message); }

// ---- Show conditions ----

int32_t ReadShowFlags(CUITemplate* reader) {
    uint32_t flags = 0;
    std::string value;
    for (const TFlagKey& k : kFlagKeys)
        if (!reader->GetString(k.key, &value) && StrCompareNoCase(value.c_str(), "yes") == 0) flags |= k.bit;
    return static_cast<int32_t>(flags);
}

void ReadShowCondition(CUITemplate* reader, TZRShowCondition* condition) {
    condition->flags = ReadShowFlags(reader);
    std::string value;
    uint32_t kinds = 0;
    bool anyKind = false;
    // Only the presence of a kind key counts; its text is ignored.
    for (const TFlagKey& k : kKindKeys) {
        if (reader->GetString(k.key, &value)) continue;
        kinds |= k.bit;
        anyKind = true;
    }
    // -1 means no demand on kinds, and TestShowCondition then skips that check.
    condition->kinds = anyKind ? static_cast<int32_t>(kinds) : -1;
    int32_t index = -1;
    // Without a "Value" key, condition->value keeps whatever the caller put there.
    if (reader->GetSignedLong("Value", &index)) condition->value = index;
}

// Passes if any flag matches the owner's relation bits towards the local player, or if ShowAll is
// set. Failing both, a selected building still passes when its settlement has canbecaptured equal
// to 0, whatever the flags are. With nothing selected, only ShowAll passes.
bool TestShowFlags(int32_t flags) {
    CZRMapObj* first = FirstSelectedObject();
    if (first) {
        auto* so = ZrCast<CZRScriptObj>(static_cast<CObject*>(first));
        CZRPlayer* owner = so ? GetWorld().State().GetPlayer(so->GetPlayer()) : nullptr;
        if (owner && (static_cast<uint32_t>(flags) & owner->GetRelation(LocalPlayerIndex())) != 0) return true;
    }
    if (flags < 0) return true;
    if (!first || !(first->dwFlags & kMapObjBuilding)) return false;
    auto* building = ZrCast<CZRBuilding>(static_cast<CObject*>(first));
    auto* settlement = building ? dynamic_cast<CZRSettlement*>(building->GetSettlement()) : nullptr;
    return settlement && settlement->canbecaptured == 0;
}

int32_t InterfaceKinds(const CZRScriptClass* cls) {
    // A root class whose file names no kinds keeps the defaults: thumbnail and health.
    return cls->m_interface == kUnsetInt ? (kIfaceThumb | kIfaceHealth) : cls->m_interface;
}

bool TestShowCondition(const TZRShowCondition& condition) {
    CZRScriptClass* cls = SelectionInterfaceClass();
    if (!cls) return false;
    // All the requested kinds must be present: a condition of 0x30 fails for a class offering just
    // 0x10.
    if (condition.kinds != -1 && (condition.kinds & InterfaceKinds(cls)) != condition.kinds) return false;
    int32_t flags = condition.flags;
    if (condition.value != -1) {
        if (condition.value < 0 || condition.value >= kInfoValueCount) return false;
        // A condition tied to an info value uses that value's visibility mask in place of its own
        // flags.
        flags = static_cast<int32_t>(cls->GetInfoValue(condition.value).visibilityMask);
    }
    return TestShowFlags(flags);
}

// ---- The bar ----

const char CZRInterfaceWnd::s_ClassName[] = "CZRInterfaceWnd";

void* CZRInterfaceWnd::IsKindOf(const char* className) {
    // Compares addresses, not text, so callers must pass s_ClassName itself.
    if (className == s_ClassName) return static_cast<void*>(this);
    return CUITemplateDialog::IsKindOf(className);
}

CZRInterfaceWnd::CZRInterfaceWnd(CWindow* parent, const TRect16& rect, const char* templatePath)
    : CUITemplateDialog(parent, rect, 0) {
    if (templatePath && templatePath[0]) m_LoadError = LoadFromFile(templatePath, nullptr, nullptr, kZRUITypeTable);
}

// The game's millisecond clock: the platform's, or the simulated one of a scripted run, so that a
// run's pictures do not depend on how fast the machine draws them.
uint32_t CZRInterfaceWnd::Now() const { return GameMsNow(); }

uint32_t CZRInterfaceWnd::FrameNumber() const { return m_Desktop ? m_Desktop->FrameCount() : 0; }

// The refresh lives in a due time and a flag instead of the event queue, so at most one set here
// is pending and a new call replaces the old due time. Other codes go through the queue.
void CZRInterfaceWnd::PostToSelf(uint32_t code, uint32_t delayMs) {
    if (code == kUIEvtRefresh) {
        m_RefreshDue = Now() + delayMs;
        m_RefreshArmed = true;
        return;
    }
    PostEvent(this, code, 0, 0, delayMs);
}

void CZRInterfaceWnd::CancelOwn(uint32_t code) {
    if (code == kUIEvtRefresh) m_RefreshArmed = false;
    if (CEventQueue* q = EventQueue()) q->CancelEvents(static_cast<CWindow*>(this), code);
}

void CZRInterfaceWnd::FrameTick() {
    // The signed difference survives wraparound of the millisecond clock: with now at 0xFFFFFFF0
    // and due at 5 it is -21, so the refresh is not yet due.
    if (!m_RefreshArmed || static_cast<int32_t>(Now() - m_RefreshDue) < 0) return;
    // Must be cleared before OnEvent, which arms the next refresh; clearing it afterwards would
    // stop the cycle.
    m_RefreshArmed = false;
    TEvent event;
    event.code = kUIEvtRefresh;
    OnEvent(&event);
}

void CZRInterfaceWnd::SendToControls(uint32_t code, intptr_t p1, intptr_t p2) {
    for (CWindow* c = m_FirstChild; c;) {
        // The next sibling is fetched first because a handler may remove the control it runs on.
        CWindow* next = c->Next();
        UiSendEvent(this, c, code, p1, p2);
        c = next;
    }
}

void CZRInterfaceWnd::SetControlsVisible(bool visible) {
    for (CWindow* c = m_FirstChild; c; c = c->Next()) c->ModifyStyle(visible ? uint32_t{WS_VISIBLE} : 0u, visible ? 0u : uint32_t{WS_VISIBLE}, 1);
}

void CZRInterfaceWnd::Show() {
    if (m_Shown) return;
    m_Shown = 1;
    m_FadeStart = Now();
    // Starting from the current brightness lets a fade reversed halfway continue without a jump.
    m_StartBrightness = m_Brightness;
    m_Fading = 1;
    // Above zero the controls are still visible from an unfinished fade-out, so they need
    // switching on and refreshing only from full dark.
    if (m_Brightness == 0) {
        SetControlsVisible(true);
        SendToControls(kUIEvtRefresh, 0, 0);
    }
    Invalidate(nullptr, 0);
}

void CZRInterfaceWnd::Hide() {
    // Ignored unless the bar carries the kBarInactive style. The controls stay visible until
    // DrawOverlay reaches zero brightness.
    if (!m_Shown || !(GetStyle() & kBarInactive)) return;
    m_Shown = 0;
    m_FadeStart = Now();
    m_StartBrightness = m_Brightness;
    m_Fading = 1;
    Invalidate(nullptr, 0);
}

void CZRInterfaceWnd::Open() {
    // Drops a refresh left from before, so that opening starts a full new period.
    CancelOwn(kUIEvtRefresh);
    CUITemplateDialog::Open();
    SetControlsVisible(m_Shown != 0);
    ModifyStyle(m_Shown ? uint32_t{WS_VISIBLE} : 0u, m_Shown ? 0u : uint32_t{WS_VISIBLE}, 1);
    PostToSelf(kUIEvtRefresh, m_RefreshPeriod);
}

intptr_t CZRInterfaceWnd::OnEvent(TEvent* event) {
    const uint32_t code = event->code;
    if (code == kUIEvtRefresh) {
        if (m_Shown) SendToControls(kUIEvtRefresh, 0, 0);
        // Re-armed even while hidden, so the cycle is still running when the bar is shown again.
        PostToSelf(kUIEvtRefresh, m_RefreshPeriod);
        return 0;
    }
    if (code >= kUIEvtFirst && code <= kUIEvtLast) {
        SendToControls(code, event->p1, event->p2);
        return 0;
    }
    return CUITemplateDialog::OnEvent(event);
}

void CZRInterfaceWnd::OnKey(uint32_t code, uint32_t keyHigh, uint32_t keyLow) {
    if (code < EV_KEYDOWN || code > EV_FOCUSLOST) return;
    for (CWindow* c = m_FirstChild; c;) {
        CWindow* next = c->Next();
        c->OnKey(code, keyHigh, keyLow);
        c = next;
    }
}

void CZRInterfaceWnd::OpenHelpFromConstant(const char* key) {
    CZRUserInput* input = GetUserInputController();
    std::string topic;
    if (input && input->GetHost() && input->GetHost()->ConstantText("GamePlay", key, &topic))
        ShowHelpTopic(topic.c_str());
}

void CZRInterfaceWnd::OnMouse(uint32_t code, TPoint16 point) {
    switch (code) {
    case MN_ENTER + EV_PARENT_OFFSET: {
        // The enter notice comes from a child, so the control is looked up by position. One
        // without help text clears the line.
        auto* control = ZrCast<CUIControl>(ChildFromPoint(point));
        if (!control) return;
        const char* help = control->GetHelpText();
        SetGameHelpLine(help ? help : "");
        return;
    }
    case MN_LEAVE + EV_PARENT_OFFSET: SetGameHelpLine(""); return;
    case EV_RBUTTONDOWN: OpenHelpFromConstant(HelpKey()); return;
    default: return;
    }
}

void CZRInterfaceWnd::HintFor(CWindow* control) {
    // Only the control under the pointer may change the help line, so others cannot overwrite its
    // text.
    if (!m_Desktop || !control || m_Desktop->GetHover() != control) return;
    auto* c = ZrCast<CUIControl>(control);
    const char* help = c ? c->GetHelpText() : nullptr;
    SetGameHelpLine(help ? help : "");
}

void CZRInterfaceWnd::DrawOverlay(CDC* dc, const TRect16& clip) {
    (void)clip;
    if (!m_Fading) return;
    const uint32_t frame = FrameNumber();
    // Brightness moves once per frame, so several draws in one frame share the same level.
    if (frame != m_BrightnessFrame) {
        const int32_t elapsed = static_cast<int32_t>(Now() - m_FadeStart);
        if (m_Shown) {
            // One step per millisecond, capped at 256: from 100, after 50 ms, showing gives 150
            // and hiding gives 50.
            m_Brightness = m_StartBrightness + std::min(std::max(elapsed, 0), 256 - m_StartBrightness);
        } else if (elapsed >= 0) {
            m_Brightness = m_StartBrightness - std::min(m_StartBrightness, elapsed);
        }
        m_BrightnessFrame = frame;
    }
    if (m_Brightness > 0 && m_Brightness < 256) {
        CBitmap* target = dc ? dc->GetBitmap() : nullptr;
        if (target && target->BitsPerPixel() == 16) {
            const bool is565 = target->Type() == PIXEL_565;
            const TRect16 r = m_Rect;
            // The rectangle's right and bottom edges are inclusive.
            for (int32_t y = r.top; y <= r.bottom; ++y) {
                for (int32_t x = r.left; x <= r.right; ++x) {
                    const uint32_t p = dc->GetPixel(x, y);
                    if (p == kNoPixel) continue;
                    dc->SetPixel(x, y, ScalePixel(p, m_Brightness, is565));
                }
            }
        }
        // Requests the next draw, without which the fade would stall at this level.
        Invalidate(nullptr, 0);
        return;
    }
    if (m_Shown && m_Brightness >= 256) {
        m_Brightness = 256;
        m_Fading = 0;
        return;
    }
    if (!m_Shown && m_Brightness <= 0) {
        m_Brightness = 0;
        // Controls are switched off only once fully dark, so they remain visible throughout the
        // fade-out.
        SetControlsVisible(false);
        m_Fading = 0;
        Invalidate(nullptr, 0);
        return;
    }
    // Reached when the fade has not moved yet, at 0 while showing or 256 while hiding; another
    // draw is needed to advance it.
    Invalidate(nullptr, 0);
}

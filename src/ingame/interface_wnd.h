// interface_wnd.h -- the interface bars' window: a template dialog that fades in and out as a
// whole, refreshes its controls on a timer while shown, puts the hint of the control under the
// pointer into the game's help line and passes the interface's own event family on to every
// control. The upper bar is one; the command bar derives it.
//
// Also the show condition by which the bars' controls decide on each refresh whether they are
// visible: the kinds of the selection's interface class, the relation that the owner of the
// first selected object grants the local player, or a value entry of the class.
//
// What runs here (value scripts, verifiers) runs on this computer only while painting and
// refreshing: it reads the game and never changes it.
#pragma once

#include "engine/ui/ui_template_dialog.h"

#include <cstdint>
#include <string>

class CUITemplate;
class CZRScriptClass;
class CZRMapObj;
struct TUITypeEntry;

// The interface event family; every code from kUIEvtFirst to kUIEvtLast that reaches a bar goes
// on to all of its controls.
enum : uint32_t {
    kUIEvtFirst = 0x17050000,
    kUIEvtRefresh = 0x17050001,
    kUIEvtSelection = 0x17050002,  // p1 0: a full change of the selection
    kUIEvtArmyJoin = 0x17050005,   // p1: the handle of the unit that joined the selected hero's army
    kUIEvtArmyLeave = 0x17050006,  // p1: the handle of the unit that left it
    kUIEvtItemUsed = 0x17050007,   // p1: the handle of the item that was used
    kUIEvtLast = 0x170500FF,
};

// Style bits the bars use.
constexpr uint32_t kBarInactive = 0x100;

struct TZRShowCondition {
    int32_t flags = static_cast<int32_t>(0x80000000u);  // relation bits; bit 31: always
    int32_t value = -1;                                 // value entry whose flags count instead
    int32_t kinds = -1;                                 // interface kinds the class must all have
};

// Fills the condition from the control's section ("ShowCeaseFire" ... "ShowAll", the kind keys,
// "Value").
void ReadShowCondition(CUITemplate* reader, TZRShowCondition* condition);
// The show flags alone: the sum of the flags whose key is "yes" (any case).
int32_t ReadShowFlags(CUITemplate* reader);
// Whether a control with the condition shows for the current selection.
bool TestShowCondition(const TZRShowCondition& condition);
// The relation part alone (no class, no kinds).
bool TestShowFlags(int32_t flags);

// The interface kinds of a class (the defaults for a class that names none).
int32_t InterfaceKinds(const CZRScriptClass* cls);

// What the bars read of the selection: the controller's interface class and objects (none
// outside a game).
CZRScriptClass* SelectionInterfaceClass();
CZRMapObj* FirstSelectedObject();
int32_t LocalPlayerIndex();

// The game's help line (the controller's status text); nothing outside a game.
void SetGameHelpLine(const std::string& text);

// The game's control types (the engine's types and the bars' own), ended by a null name.
extern const TUITypeEntry kZRUITypeTable[];

class CZRInterfaceWnd : public CUITemplateDialog {
public:
    static const char s_ClassName[];
    void* IsKindOf(const char* className) override;

    // Builds the dialog over the rectangle and loads the template (none for an empty path);
    // LoadError tells how the load went.
    CZRInterfaceWnd(CWindow* parent, const TRect16& rect, const char* templatePath);

    void Show();
    void Hide();
    void Open() override;
    intptr_t OnEvent(TEvent* event) override;
    void OnKey(uint32_t code, uint32_t keyHigh, uint32_t keyLow) override;
    void OnMouse(uint32_t code, TPoint16 point) override;
    // The fade, after the bar and its controls are painted.
    void DrawOverlay(CDC* dc, const TRect16& clip) override;

    // Puts the control's help text into the help line when it is the hovered control.
    void HintFor(CWindow* control);

    // Runs the refresh when its time on the game's clock has come; the game calls it every frame,
    // so that the bars change at the same frames however fast the frames are drawn.
    void FrameTick();
    void SetRefreshPeriod(uint32_t ms) { m_RefreshPeriod = ms; }
    uint32_t RefreshPeriod() const { return m_RefreshPeriod; }
    bool IsShown() const { return m_Shown != 0; }
    bool IsFading() const { return m_Fading != 0; }
    int32_t Brightness() const { return m_Brightness; }
    ErrName LoadError() const { return m_LoadError; }

    // Sends the event at once to every control of the bar.
    void SendToControls(uint32_t code, intptr_t p1, intptr_t p2);

protected:
    // The millisecond clock (the game's) and the frame counter (the desktop's) the fade reads,
    // and the bar's own posts: the refresh waits on the game's clock for FrameTick, every other
    // event goes through the window system's queue.
    virtual uint32_t Now() const;
    virtual uint32_t FrameNumber() const;
    virtual void PostToSelf(uint32_t code, uint32_t delayMs);
    virtual void CancelOwn(uint32_t code);
    // The help topic that a right click on the bar opens ("GamePlay" constant name).
    virtual const char* HelpKey() const { return "UpperInterfaceHelp"; }
    void OpenHelpFromConstant(const char* key);
    void SetControlsVisible(bool visible);

    int32_t m_Shown = 1;
    int32_t m_Fading = 0;
    int32_t m_Brightness = 0;
    int32_t m_StartBrightness = 0;
    uint32_t m_FadeStart = 0;
    uint32_t m_BrightnessFrame = 0xFFFFFFFFu;
    uint32_t m_RefreshPeriod = 200;
    bool m_RefreshArmed = false;
    uint32_t m_RefreshDue = 0;
    ErrName m_LoadError = nullptr;
};

// The loaders' failure line: after a line break, when logging is on.
void LogControlFailure(const char* message);

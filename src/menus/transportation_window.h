// transportation_window.h -- the inn map ("gameini/common/transportation.ini"): the adventure's
// global map with an icon for every inn, opened when the party uses an inn.
//
// The inns come from their records in the environment store (game/buildings/inn.h), one per slot
// that holds a record; a record's state says how it shows: 1 open, 2 closed, 3 not shown (neither
// drawn nor hit); other values draw like a closed inn and travel like an open one. The inn that
// opened the window is the current one. Clicking an open inn of the same map moves the party
// there at once and closes the window; an inn of another map asks the game loop for the change
// of maps, which closes the window (CloseTransportationWindow). A right click, Escape or a click
// on the current inn cancels. The game stays paused while the window is open.
//
// Pictures: "CurrentGame//global_map.bmp" (key colour: its pixel (0, 0)) and the four icons under
// "assets/interface/" (key colour: the open icon's pixel (0, 0)); a picture that does not load
// is not drawn, and without the open icon no inn can be hit.
#pragma once

#include "engine/core/geometry.h"
#include "engine/ui/ui_template_dialog.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CBitmap;
class CZRBuilding;

constexpr char kTransportationLayout[] = "gameini/common/transportation.ini";
constexpr char kGlobalMapPicture[] = "CurrentGame//global_map.bmp";
constexpr char kInnEnabledIcon[] = "assets/interface/inn_enabled.bmp";
constexpr char kInnDisabledIcon[] = "assets/interface/inn_disabled.bmp";
constexpr char kInnThisIcon[] = "assets/interface/inn_this.bmp";
constexpr char kInnSelectedIcon[] = "assets/interface/inn_selected.bmp";
constexpr uint32_t kTransportationStatus = 4097;
constexpr uint32_t kTransportationMapArea = 4098;
// The largest part of the global map that is drawn.
constexpr int32_t kGlobalMapMaxWidth = 640, kGlobalMapMaxHeight = 480;

constexpr char kInnPromptText[] = "Select an inn to visit or rightclick to cancel.";
constexpr char kInnCancelText[] = "Click this inn (%s1) to cancel.";
constexpr char kInnVisitText[] = "Click to visit this inn (%s1).";
constexpr char kInnClosedText[] = "This inn (%s1) is closed.";

struct TZRInnEntry {
    int32_t index = -1;  // the record's slot
    TPoint pos;
    int32_t state = 0;
    std::string name, displayName, mapFolder, mapDisplayName;
};

// The inns with a record, in slot order.
std::vector<TZRInnEntry> CollectInns();

class CZRUITransportationWnd : public CUITemplateDialog {
public:
    // `innIndex`: the record slot of the inn that opens the window.
    CZRUITransportationWnd(CWindow* desktop, int32_t innIndex);
    ~CZRUITransportationWnd() override;

    void Start();
    void DrawMap(CDC* dc);
    void OnMouse(uint32_t code, TPoint16 point) override;
    void OnKey(uint32_t code, uint32_t keyHigh, uint32_t keyLow) override;

    const std::vector<TZRInnEntry>& Inns() const { return m_Inns; }
    int32_t CurrentInn() const { return m_Current; }
    int32_t HotInn() const { return m_Hot; }
    const std::string& StatusText() const { return m_Status; }
    // The map's top-left pixel on the desktop: one inside the map area control.
    TPoint16 MapOrigin() const;

private:
    // The icon area of an inn on the desktop (the open icon's size centred on its position).
    TRect16 IconRect(const TZRInnEntry& inn) const;
    void SetStatus(const std::string& text);
    void Hover(TPoint16 point);
    void Click();
    using CUIDialog::Close;
    void Close();

    int32_t m_InnIndex = -1;
    std::unique_ptr<CBitmap> m_Map, m_Enabled, m_Disabled, m_This, m_Selected;
    int32_t m_MapKey = -1, m_IconKey = -1;
    std::vector<TZRInnEntry> m_Inns;
    int32_t m_Current = -1;
    int32_t m_Hot = -1;
    std::string m_Status;
    CWindow* m_View = nullptr;  // draws the map inside the map area; a child of the dialog
    bool m_Closing = false;
};

// Opens the window for the inn (a town hall of an "Inn" class) unless one is open; the open
// window or null.
CZRUITransportationWnd* OpenTransportationWindow(CZRBuilding* inn);
CZRUITransportationWnd* GetTransportationWindow();
// Deletes the open window (the game loop's change of maps).
void CloseTransportationWindow();

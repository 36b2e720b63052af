// inn_pos_dlg.h -- the inn positions dialog: the adventure's global map with every inn's icon,
// where a click places the current inn for the travel screen.
//
// The dialog shows the adventure's global map "CurrentGame/global_map.bmp" (a blank 640 x 480
// picture when the adventure has none) in its picture area, every inn record's icon at its position and the current inn's
// icon above them. A left click inside the picture moves the current inn there; the first
// placement gives it the state 3. The record is written when the dialog closes, and only then
// is the document marked modified, when a click placed the inn.
//
// A record's position (0, 0), the one a new record is given, counts as not placed: such an inn
// shows no icon until it is placed.
#pragma once

#include "engine/core/geometry.h"
#include "engine/graphics/bitmap.h"
#include "engine/ui/ui_template_dialog.h"

#include <cstdint>
#include <string>
#include <vector>

class CZRBuilding;
class CZRTownHall;

extern const char kInnPosLayout[];      // "editorini/AdvInnPos.ini"
extern const char kInnIconImage[];      // "assets/interface/inn_enabled.bmp"
extern const char kInnCurrentImage[];   // "assets/interface/inn_this.bmp"

enum : uint32_t {
    kIdInnPicture = 0x1001,
    kIdInnClose = 0x10082,
};
constexpr int32_t kInnMapWidth = 640;
constexpr int32_t kInnMapHeight = 480;
// The state of an inn placed for the first time.
constexpr int32_t kInnPlacedState = 3;

struct TInnPosEntry {
    int32_t x = 0;
    int32_t y = 0;
    int32_t state = 0;
};

class CUIAdvInnPosDlg : public CUITemplateDialog {
public:
    // Laid out, opened and shown on the desktop; the building gets an inn record when it has
    // none.
    CUIAdvInnPosDlg(CWindow* desktop, CZRTownHall* hall);
    // Writes the position and state when the inn has a position.
    ~CUIAdvInnPosDlg() override;

    void DrawOverlay(CDC* dc, const TRect16& clip) override;
    void OnMouse(uint32_t code, TPoint16 point) override;

    // A left click at a desktop point: inside the picture area (edges included) the current inn
    // moves there; answers whether it did.
    bool PlaceAt(TPoint16 point);

    // The picture area in desktop coordinates.
    TRect16 PictureArea();
    const std::string& InnPath() const { return m_Path; }
    const std::vector<TInnPosEntry>& Inns() const { return m_Inns; }
    int32_t CurrentIndex() const { return m_Current; }
    bool HasPosition() const { return m_HasPosition; }
    TPoint Position() const { return m_Position; }
    int32_t State() const { return m_State; }
    CBitmap* GlobalMap() const { return m_Map; }

private:
    void DrawIcon(CDC* dc, CBitmap* icon, const TRect16& area, int32_t x, int32_t y);

    CZRTownHall* m_Hall;
    CBitmap* m_Map = nullptr;
    CBitmap* m_Icon = nullptr;
    CBitmap* m_ThisIcon = nullptr;
    std::string m_Path;
    std::vector<TInnPosEntry> m_Inns;
    int32_t m_Current = -1;
    TPoint m_Position{0, 0};
    int32_t m_State = 0;
    bool m_HasPosition = false;
    bool m_Placed = false;
    uint32_t m_IconKey = kNoPixel;
    uint32_t m_MapKey = kNoPixel;
};

// The dialog for an inn's town hall; nothing in a scenario or for a building that is no town
// hall. Answers the dialog or null.
CUIAdvInnPosDlg* OpenInnPositionsDialogFor(CZRBuilding* building);
// Registers the dialog with the explorers' notifications.
void InstallInnPositionsDialog();

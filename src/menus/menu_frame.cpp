#include "menus/menu_frame.h"

#include "engine/core/hash_ini.h"
#include "engine/graphics/desktop.h"
#include "engine/ui/ui_template_loaders.h"
#include "engine/ui/ui_text.h"
#include "menus/player_profile.h"
#include "menus/profile_menu.h"
#include "session/game_settings.h"

namespace menu_frame_detail {

CZRUIMenuFrame* g_Frame = nullptr;

// Whether `w` is `root` or lies below it; compares addresses only, so a window that is gone is
// never touched.
bool InTree(const CWindow* root, const CWindow* w) {
    if (root == w) return true;
    for (const CWindow* c = root->FirstChild(); c; c = c->Next())
        if (InTree(c, w)) return true;
    return false;
}

}  // namespace menu_frame_detail

using namespace menu_frame_detail;

ZR_IMPLEMENT_CLASS(CZRUIMenuFrame, CUITemplateDialog, "CZRUIMenuFrame")
ZR_IMPLEMENT_CLASS(CZRUIMenu, CUITemplateDialog, "CZRUIMenu")

CZRUIMenuFrame* GetMenuFrame() { return g_Frame; }
void SetMenuFrame(CZRUIMenuFrame* frame) { g_Frame = frame; }

void CentreOnDesktop(CWindow* window) {
    CDesktop* desktop = window ? window->Desktop() : nullptr;
    if (!desktop) return;
    const TRect16& d = desktop->Rect();
    const TRect16& r = window->Rect();
    const int32_t dx = (d.left + d.right) / 2 - (r.left + r.right) / 2;
    const int32_t dy = (d.top + d.bottom) / 2 - (r.top + r.bottom) / 2;
    const TRect16 moved{static_cast<int16_t>(r.left + dx), static_cast<int16_t>(r.top + dy),
                        static_cast<int16_t>(r.right + dx), static_cast<int16_t>(r.bottom + dy)};
    window->SetRect(moved, 1, 1);
}

CZRUIMenuFrame::CZRUIMenuFrame(CWindow* desktop, std::unique_ptr<TZRBasicGameSettings>* settingsOut)
    : CUITemplateDialog(desktop, desktop ? desktop->Rect() : kEmptyRect16, WS_VISIBLE), m_SettingsOut(settingsOut) {
    PrepareProfileLabels();
    m_Settings = std::make_unique<CHashIni>(32, 128);
    m_Settings->Load(kUserSettingsFile);
}

CZRUIMenuFrame::~CZRUIMenuFrame() {
    FreeProfileLabels();
    // Whatever happened in the menus; a failed save keeps the old file.
    SaveIniReplacing(*m_Settings, kUserSettingsFile);
    m_Settings.reset();
    if (g_Frame == this) g_Frame = nullptr;
    // The focus goes back to the window that had it before the frame, when that still exists.
    if (CDesktop* desktop = Desktop(); desktop && m_SavedFocus && !InTree(this, m_SavedFocus) && InTree(desktop, m_SavedFocus))
        desktop->SetFocus(m_SavedFocus);
    // The menus go with the other children in the base destructors.
    m_Menu = nullptr;
}

void CZRUIMenuFrame::Open() {
    CUITemplateDialog::Open();
    if (CDesktop* desktop = Desktop()) {
        SetRect(desktop->Rect(), 1, 1);
        m_SavedFocus = desktop->GetFocus();
    }
}

void CZRUIMenuFrame::SwitchMenu(CZRUIMenu* menu) {
    PostEvent(this, kMenuSwitchEvent, reinterpret_cast<intptr_t>(menu), 0, 0);
}

void CZRUIMenuFrame::SetGameChosen(std::unique_ptr<TZRBasicGameSettings> settings) {
    m_Result = 1;
    if (m_SettingsOut) *m_SettingsOut = std::move(settings);
}

intptr_t CZRUIMenuFrame::OnEvent(TEvent* event) {
    if (event->code == kMenuSwitchEvent) {
        auto* next = reinterpret_cast<CZRUIMenu*>(event->p1);
        // A menu that could not be made leaves the current one on the screen.
        if (next && next != m_Menu) {
            // Hidden first, so that the area it leaves is drawn again.
            if (m_Menu) m_Menu->ModifyStyle(0, WS_VISIBLE, 1);
            delete m_Menu;
            m_Menu = next;
            next->LoadMenuTemplate();
            next->Open();
            CentreOnDesktop(next);
            next->ModifyStyle(WS_VISIBLE, 0, 1);
            CDesktop* desktop = Desktop();
            CWindow* focus = desktop ? desktop->GetFocus() : nullptr;
            // A menu that put the focus on one of its own controls keeps it there.
            bool inside = false;
            for (CWindow* w = focus; w && !inside; w = w->Parent()) inside = w == next;
            if (desktop && !(focus && ZrCast<CUITextW>(focus)) && !inside) desktop->SetFocus(next);
        }
    }
    return CUITemplateDialog::OnEvent(event);
}

CZRUIMenu::CZRUIMenu() : CUITemplateDialog(GetMenuFrame(), kEmptyRect16, 0) {}

ErrName CZRUIMenu::LoadLayout(const char* path) { return LoadFromFile(path, nullptr, nullptr, kUITypeTable); }

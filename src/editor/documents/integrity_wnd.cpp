#include "editor/documents/integrity_wnd.h"

#include "editor/documents/editor_hooks.h"
#include "editor/documents/integrity_driver.h"
#include "editor/documents/tree_browser.h"
#include "editor/tools/edit_game.h"
#include "editor/tools/save_dialogs.h"
#include "engine/core/log.h"
#include "engine/graphics/desktop.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_list.h"
#include "session/game_loop.h"
#include "session/presentation.h"

const char kIntegrityTestLayout[] = "EditorIni/TestWnd.ini";

namespace integrity_wnd_detail {

// The list the running test writes into; set only while RunIntegrityTestWindow runs the test.
CUISList* g_FillList = nullptr;
// The window while it is shown.
CIntegrityTestWnd* g_Shown = nullptr;

}  // namespace integrity_wnd_detail

CIntegrityTestWnd::CIntegrityTestWnd(CWindow* parent, const TRect16& rect, uint32_t style)
    : CUITemplateDialog(parent, rect, style) {}

CIntegrityTestWnd::~CIntegrityTestWnd() {
    using namespace integrity_wnd_detail;
    if (g_Shown == this) g_Shown = nullptr;
    if (m_List && g_FillList == m_List) g_FillList = nullptr;
}

void CIntegrityTestWnd::Open() {
    CUITemplateDialog::Open();
    m_List = GetControlAs<CUISList>(kIntegrityTestList);
    if (!m_List) return;
    // One line of text a row; each row owns its copy of the text.
    m_List->SetRenderer(ListDrawIconLeft, ListMeasureIconLeft);
    m_List->SetFreeItem(FreeItemText);
}

intptr_t CIntegrityTestWnd::OnEvent(TEvent* event) {
    auto* source = static_cast<CWindow*>(event->source);
    const uint32_t id = source ? source->GetId() : 0;
    if (event->code == BN_CLICK && (id == kIntegrityTestGoOn || id == kIntegrityTestClose)) {
        ModifyStyle(0, WS_VISIBLE, 1);
        if (id == kIntegrityTestGoOn) RequestTestMap();
        // Close deletes the window: nothing of it may be touched after.
        Close(0);
        return 0;
    }
    return CUITemplateDialog::OnEvent(event);
}

CIntegrityTestWnd* GetIntegrityTestWnd() { return integrity_wnd_detail::g_Shown; }

void ReportToTestWindow(const char* line, const char*, int32_t severity) {
    CUISList* list = integrity_wnd_detail::g_FillList;
    if (!list) return;
    const std::string text = IntegrityLineText(line, severity);
    list->AddItem(StrDuplicate(text.c_str()), nullptr, 0, 0, list->ItemCount(), 1);
}

int32_t RunIntegrityTestWindow() {
    using namespace integrity_wnd_detail;
    IZRIntegrityHost* host = GetIntegrityHost();
    if (!host || !host->Editing()) return 0;
    GetPresentation().SetCursor("wait");
    if (CZREditGame* game = GetEditGame())
        if (ErrName err = game->SaveGameFiles()) LogMessage("The integrity test reads older files (%s)", err);

    // Without a window to show, the lines go to the debug trace, and only a clean test lets the
    // map test start.
    auto withoutWindow = [] {
        int32_t count = 0;
        TestAdventureIntegrity(&count, ReportToDebugTrace);
        GetPresentation().SetCursor("default");
        return count ? 1 : 0;
    };
    auto* desktop = ZrCast<CDesktop>(GetEditorUI().desktop);
    if (!desktop) return withoutWindow();

    auto* wnd = new CIntegrityTestWnd(desktop, kIntegrityTestRect, 0);
    ErrName err = wnd->LoadFromFile(kIntegrityTestLayout, nullptr, nullptr, EditorTemplateTypes());
    if (!err) wnd->Open();
    // A window without its list or its buttons would hold the editor modal with no way out.
    if (err || !wnd->List() || !wnd->FindChild(kIntegrityTestGoOn) || !wnd->FindChild(kIntegrityTestClose)) {
        LogMessage("Could not load %s: %s", kIntegrityTestLayout, err ? err : "a control is missing");
        delete wnd;
        return withoutWindow();
    }
    wnd->SetRect(kIntegrityTestRect, 1, 1);
    // Hidden while it fills.
    wnd->ModifyStyle(0, WS_VISIBLE, 0);
    desktop->BringChildToTop(wnd, 0);

    int32_t count = 0;
    g_FillList = wnd->List();
    TestAdventureIntegrity(&count, ReportToTestWindow);
    g_FillList = nullptr;

    if (count == 0) {
        GetPresentation().SetCursor("default");
        delete wnd;
        return 0;
    }
    g_Shown = wnd;
    wnd->ModifyStyle(WS_VISIBLE | DLG_MODAL, 0, 1);
    desktop->SetFocus(wnd);
    desktop->SetModal(wnd);
    wnd->Invalidate(nullptr, 0);
    GetPresentation().SetCursor("default");
    return 1;
}

// The editor's hooks reach the window through these defaults.
int32_t IZREditorHooks::RunIntegrityTestWindow() { return ::RunIntegrityTestWindow(); }
bool IZREditorHooks::IntegrityWindowOpen() { return GetIntegrityTestWnd() != nullptr; }

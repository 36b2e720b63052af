// integrity_wnd.h -- the integrity test's report window, opened by the editor's test-map command.
//
// The window is made hidden, filled by the test (one row per report line, in report order) and
// shown only when something counted was reported; otherwise it goes unseen and the map test
// starts. While it is shown it is the desktop's modal window and the editor's keys are off. Its
// two buttons close it: one goes on to test the map anyway, the other stays in the editor.
#pragma once

#include "engine/ui/ui_template_dialog.h"

#include <cstdint>

class CUISList;

extern const char kIntegrityTestLayout[];  // "EditorIni/TestWnd.ini"
constexpr uint32_t kIntegrityTestList = 0x6000;
constexpr uint32_t kIntegrityTestGoOn = 0x5001;
constexpr uint32_t kIntegrityTestClose = 0x5002;
// Where the window stands on the desktop.
constexpr TRect16 kIntegrityTestRect{40, 50, 640, 650};

class CIntegrityTestWnd : public CUITemplateDialog {
public:
    CIntegrityTestWnd(CWindow* parent, const TRect16& rect, uint32_t style);
    ~CIntegrityTestWnd() override;

    // Opens the dialog and finds its list (null when the layout has none).
    void Open() override;
    intptr_t OnEvent(TEvent* event) override;

    CUISList* List() const { return m_List; }

private:
    CUISList* m_List = nullptr;
};

// The shown report window, or null.
CIntegrityTestWnd* GetIntegrityTestWnd();
